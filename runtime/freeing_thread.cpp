// runtime/freeing_thread.cpp: the background thread that releases the slots of dead script objects.
//
// Reference counts of texts and arrays change on the main thread only: the thread moves every
// slot value holding such a reference onto a hand-back list, frees the rest, and the main thread
// releases the handed-back values when it takes the batch's results (gc_return_free_batches).
//
// Pacing: releasing a large batch competes with the main thread for memory bandwidth and the
// global lock, so after each batch the thread rests for a smoothed share of the time left until
// the next batch is expected (the time between batch starts, at most 40 ms counted).
#include "runtime/freeing_thread.h"

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/worker_thread.h"

// The longest interval between batch starts the pacing takes into account, in microseconds.
constexpr int64_t FREE_PACING_MAX_US = 40000;
// A pause longer than this share of the time left is cut to it at once...
constexpr double FREE_PACING_K1 = 0.5;
// ...while shorter pauses move towards the time left by this share per batch.
constexpr double FREE_PACING_K2 = 0.25;
constexpr const char* FREE_THREAD_NAME = "object freeing";

WorkerThread* g_gc_free_thread = nullptr;
std::atomic<int32_t> g_gc_queued_batches{0};
std::atomic<int32_t> g_gc_finished_batches{0};

namespace {

ScriptObject** s_queue = nullptr;
int32_t s_queue_count = 0;
int32_t s_queue_capacity = 0;
// Written by whoever releases a batch, read by the main thread after the wait.
ScriptObject* s_freed_head = nullptr;
ScriptObject* s_freed_tail = nullptr;
ScriptValue* s_slots_head = nullptr;
ScriptValue* s_slots_tail = nullptr;
// Values whose references the batch dropped, released by the main thread after the wait.
ScriptValue* s_handed_back = nullptr;
int32_t s_handed_back_count = 0;
int32_t s_handed_back_capacity = 0;
// The main thread sleeps here while a batch is in flight.
std::mutex s_done_mutex;
std::condition_variable s_done;

int64_t now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool batch_waiting()
{
    return g_gc_finished_batches.load(std::memory_order_acquire) < g_gc_queued_batches.load(std::memory_order_acquire);
}

void hand_back(const ScriptValue& value)
{
    if (s_handed_back_count == s_handed_back_capacity) {
        const int32_t grown = s_handed_back_capacity ? s_handed_back_capacity * 2 : 64;
        s_handed_back = static_cast<ScriptValue*>(mem_realloc(s_handed_back, sizeof(ScriptValue) * size_t(grown)));
        s_handed_back_capacity = grown;
    }
    s_handed_back[s_handed_back_count++] = value;
}

// Main thread, after the wait: drops the references the last batch handed back.
void release_handed_back()
{
    for (int32_t i = 0; i < s_handed_back_count; ++i) value_release(&s_handed_back[i]);
    s_handed_back_count = 0;
}

// Releases the queued objects' slots and chains the records and slots on the freed lists; the
// values holding references go onto the hand-back list.
void release_batch()
{
    for (int32_t i = 0; i < s_queue_count; ++i) {
        ScriptObject* object = s_queue[i];
        // Poisoned since the sweep queued it: nothing but this thread may touch it now.
        object_record_unpoison(object);
        object_slots_hand_over(object, hand_back);
        object_release_slots(object, false, &s_slots_head, &s_slots_tail);
        object->outer_scope = nullptr;
        object->class_name = nullptr;
        if (!s_freed_head) s_freed_tail = object;
        object->next_free = s_freed_head;
        s_freed_head = object;
        object_record_poison(object);
    }
}

void batch_finished()
{
    {
        std::lock_guard<std::mutex> hold(s_done_mutex);
        g_gc_finished_batches.fetch_add(1, std::memory_order_release);
    }
    s_done.notify_all();
}

}  // namespace

int gc_free_thread(WorkerThread* worker)
{
    int64_t previous_start = -1;
    int64_t pause = 0;
    bool paused_before = false;
    while (!worker_thread_stop_requested(worker)) {
        if (!batch_waiting()) {
            worker_thread_wait_until(worker, batch_waiting, -1);
            continue;
        }
        const int64_t now = now_us();
        int64_t deadline = -1;
        if (previous_start >= 0) {
            const int64_t interval = now - previous_start;
            deadline = now + (interval < FREE_PACING_MAX_US ? interval : FREE_PACING_MAX_US);
        }
        previous_start = now;
        release_batch();
        batch_finished();
        if (deadline >= 0) {
            const int64_t remaining = deadline - now_us();
            if (!paused_before) {
                pause = 0;
                paused_before = true;
            } else if (double(pause) > double(remaining) * FREE_PACING_K1) {
                pause = int64_t(double(remaining) * FREE_PACING_K1);
            } else {
                pause = pause + int64_t(double(remaining - pause) * FREE_PACING_K2);
            }
            if (pause < 0) pause = 0;
            // Rest without polling; only a stop request cuts the rest short.
            if (pause > 0) worker_thread_wait_until(worker, [] { return false; }, pause);
        }
    }
    return 0;
}

void gc_free_thread_start()
{
    if (g_gc_free_thread) return;
    auto* worker = new WorkerThread();
    if (!worker_thread_start(worker, gc_free_thread, FREE_THREAD_NAME, THREAD_PRIORITY_HIGH)) {
        delete worker;
        return;
    }
    g_gc_free_thread = worker;
}

void gc_free_thread_stop()
{
    if (!g_gc_free_thread) return;
    worker_thread_stop(g_gc_free_thread);
    delete g_gc_free_thread;
    g_gc_free_thread = nullptr;
    gc_thread_wait();  // releases any batch the thread left on this thread
    release_handed_back();
}

bool gc_free_thread_in_use()
{
    return g_gc_use_free_thread && g_gc_free_thread && g_gc_free_thread->thread;
}

void gc_free_queue_push(ScriptObject* object)
{
    if (!object) return;
    if (s_queue_count == s_queue_capacity) {
        const int32_t grown = s_queue_capacity ? s_queue_capacity * 2 : 1;
        s_queue = static_cast<ScriptObject**>(mem_realloc(s_queue, sizeof(ScriptObject*) * size_t(grown)));
        s_queue_capacity = grown;
    }
    s_queue[s_queue_count++] = object;
    // Dead from here on: a read through a stale pointer is reported (sanitizer build).
    object_record_poison(object);
}

// Inspection for tests: the freeing thread's queue.
int32_t gc_free_queue_count() { return s_queue_count; }

void gc_free_batch_publish()
{
    g_gc_queued_batches.fetch_add(1, std::memory_order_release);
    if (g_gc_free_thread) worker_thread_wake(g_gc_free_thread);
}

void gc_thread_wait()
{
    if (!batch_waiting()) return;
    if (!g_gc_free_thread) {
        // No thread to hand the batch to (it was stopped): release it here.
        release_batch();
        g_gc_finished_batches.store(g_gc_queued_batches.load(std::memory_order_acquire), std::memory_order_release);
        return;
    }
    std::unique_lock<std::mutex> hold(s_done_mutex);
    s_done.wait(hold, [] { return !batch_waiting(); });
}

void gc_return_free_batches()
{
    release_handed_back();
    if (s_freed_head && s_freed_tail) {
        s_freed_tail->next_free = g_object_free_list;
        g_object_free_list = s_freed_head;
        s_freed_head = s_freed_tail = nullptr;
    }
    if (s_slots_head && s_slots_tail) {
        *reinterpret_cast<ScriptValue**>(s_slots_tail) = g_returned_slots;
        g_returned_slots = s_slots_head;
        s_slots_head = s_slots_tail = nullptr;
    }
    s_queue_count = 0;
}
