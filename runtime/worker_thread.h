// runtime/worker_thread.h: the record behind every background thread: stop request, lock and a wake-up signal.
//
// A worker's body never polls: it sleeps in worker_thread_wait until its owner wakes it (work
// arrived, or a stop was requested) or a timeout passes.
#pragma once
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/thread.h"

struct WorkerThread;
/// A worker's body; it returns when worker_thread_stop_requested says so.
using WorkerBody = int (*)(WorkerThread* worker);

struct WorkerThread {
    WorkerThread();   ///< the constructor (thread_object_init): clears everything and creates the lock
    ~WorkerThread();  ///< stops and joins the thread when it still runs; destroys the lock
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    ThreadHandle* thread = nullptr;          ///< set by worker_thread_start
    std::atomic<bool> stop_request{false};   ///< set when the thread is asked to stop
    uint8_t state_a = 0, state_b = 0;        ///< free for the body's own use
    int32_t word_a = 0, word_b = 0;          ///< free for the body's own use
    NamedMutex* lock = nullptr;              ///< for bodies that read shared state under a lock
    WorkerBody body = nullptr;
    std::atomic<bool> started{false};        ///< the body has begun running
    pthread_t native = {};                   ///< the running thread (valid once `started`)
    int result = 0;                          ///< what the body returned
    // The wake-up signal: a generation counter under a mutex, so a wake is never lost.
    std::mutex wake_mutex;
    std::condition_variable wake_signal;
    uint64_t wake_count = 0;
};

/// Starts `body(worker)` on a named thread; false when the thread cannot be started or is
/// running already.
bool worker_thread_start(WorkerThread* worker, WorkerBody body, const char* name, int32_t priority);
/// Asks the body to stop, wakes it and waits for it to return.
void worker_thread_stop(WorkerThread* worker);
/// Whether a stop was requested (read by the body).
inline bool worker_thread_stop_requested(const WorkerThread* worker)
{
    return worker->stop_request.load(std::memory_order_acquire);
}
/// Wakes the body if it is waiting (or makes its next wait return at once).
void worker_thread_wake(WorkerThread* worker);
/// Body side: sleeps until `ready()` is true or a stop is requested, or until `timeout_us`
/// passes (negative: no timeout). `ready` is evaluated under the wake mutex, and producers make
/// their change before calling worker_thread_wake, so a wake-up cannot be lost between the test
/// and the sleep. Answers whether `ready()` or the stop request ended the wait.
template <class Ready>
bool worker_thread_wait_until(WorkerThread* worker, Ready ready, int64_t timeout_us)
{
    std::unique_lock<std::mutex> hold(worker->wake_mutex);
    auto done = [&] { return worker_thread_stop_requested(worker) || ready(); };
    if (timeout_us < 0) {
        worker->wake_signal.wait(hold, done);
        return true;
    }
    return worker->wake_signal.wait_for(hold, std::chrono::microseconds(timeout_us), done);
}
/// Body side: sleeps until woken (any wake after this call starts), a stop is requested or
/// `timeout_us` passes. Answers false on the timeout.
bool worker_thread_wait(WorkerThread* worker, int64_t timeout_us);
