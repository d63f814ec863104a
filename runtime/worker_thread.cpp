// runtime/worker_thread.cpp: the record behind every background thread: stop request, lock and a wake-up signal.
#include "runtime/worker_thread.h"

#include <chrono>

namespace {

// The thread entry: records the running thread, then runs the body.
void worker_entry(void* argument)
{
    auto* worker = static_cast<WorkerThread*>(argument);
    // The thread id is written before the release store, so a reader that sees started as true
    // through an acquire load also sees native.
    worker->native = pthread_self();
    worker->started.store(true, std::memory_order_release);
    worker->result = worker->body(worker);
}

}  // namespace

WorkerThread::WorkerThread() : lock(mutex_create("worker thread")) {}

WorkerThread::~WorkerThread()
{
    // The join must come before mutex_destroy, because the body may use the lock until it returns.
    worker_thread_stop(this);
    mutex_destroy(lock);
}

bool worker_thread_start(WorkerThread* worker, WorkerBody body, const char* name, int32_t priority)
{
    if (!worker || !body || worker->thread) return false;
    worker->stop_request.store(false, std::memory_order_release);
    worker->body = body;
    worker->thread = thread_start(worker_entry, worker, name, priority);
    return worker->thread != nullptr;
}

void worker_thread_stop(WorkerThread* worker)
{
    if (!worker || !worker->thread) return;
    // The flag is set before the wake. The other way round, a body in worker_thread_wait_until
    // could wake, find no request and sleep again, and the join would not end.
    worker->stop_request.store(true, std::memory_order_release);
    worker_thread_wake(worker);
    thread_join(worker->thread);
    worker->thread = nullptr;
    worker->started.store(false, std::memory_order_release);
}

void worker_thread_wake(WorkerThread* worker)
{
    {
        std::lock_guard<std::mutex> hold(worker->wake_mutex);
        ++worker->wake_count;
    }
    worker->wake_signal.notify_all();
}

bool worker_thread_wait(WorkerThread* worker, int64_t timeout_us)
{
    std::unique_lock<std::mutex> hold(worker->wake_mutex);
    // Comparing with the count at entry filters out spurious wake-ups: the condition holds only if
    // worker_thread_wake has run since, or a stop was requested.
    const uint64_t seen = worker->wake_count;
    auto woken = [&] { return worker->wake_count != seen || worker_thread_stop_requested(worker); };
    if (timeout_us < 0) {
        worker->wake_signal.wait(hold, woken);
        return true;
    }
    return worker->wake_signal.wait_for(hold, std::chrono::microseconds(timeout_us), woken);
}
