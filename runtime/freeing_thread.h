// runtime/freeing_thread.h: the background thread that releases the slots of dead script objects.
//
// Hand-over protocol (two counters, one writer each):
// - the main thread fills the free queue with one collection's dead objects, then publishes it
//   (queued batches + 1, release order) and wakes the thread;
// - the thread releases the queued objects' slots, chains the emptied records and map slots on
//   its two freed lists, then counts the batch finished (release order) and signals the main thread;
// - the main thread touches the queue and the freed lists only after it has seen finished
//   batches reach queued batches (gc_thread_wait, acquire order).
// Both sides sleep on condition variables while there is nothing to do; neither polls.
#pragma once
#include <atomic>
#include <cstdint>

struct ScriptObject;
struct ScriptValue;
struct WorkerThread;

/// The freeing thread; null until started.
extern WorkerThread* g_gc_free_thread;
extern std::atomic<int32_t> g_gc_queued_batches;
extern std::atomic<int32_t> g_gc_finished_batches;

/// Starts the freeing thread once (later calls do nothing while it exists).
void gc_free_thread_start();
/// Stops and joins the freeing thread; batches it had not finished are released on the caller.
void gc_free_thread_stop();
/// Whether dead objects go to the freeing thread: the use flag is set and the thread runs.
bool gc_free_thread_in_use();
/// Appends a dead object (already out of the live table and every remembered set) to the queue;
/// the queue doubles its capacity from 1. A null object is ignored.
void gc_free_queue_push(ScriptObject* object);
/// Objects in the free queue.
int32_t gc_free_queue_count();
/// Publishes the free queue as one batch (queued batches + 1) and wakes the thread.
void gc_free_batch_publish();
/// Waits, sleeping, until the thread has finished every published batch.
void gc_thread_wait();
/// After gc_thread_wait: moves the freed records to the object free list and the freed map
/// slots to the returned-slot list, and empties the free queue.
void gc_return_free_batches();
/// The thread's body.
int gc_free_thread(WorkerThread* worker);
