// runtime/thread.h: named recursive mutexes and named threads.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

/// A recursive mutex with a name (for diagnostics). A thread that holds it may enter again;
/// each enter is matched by one leave.
class NamedMutex {
public:
    explicit NamedMutex(const char* name) : m_name(name ? name : "") {}
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    void enter() { m_mutex.lock(); }
    bool try_enter() { return m_mutex.try_lock(); }
    void leave() { m_mutex.unlock(); }
    const char* name() const { return m_name.c_str(); }

private:
    std::recursive_mutex m_mutex;
    std::string m_name;
};

/// Creates a named mutex (never null); destroy it with mutex_destroy.
NamedMutex* mutex_create(const char* name);
/// Blocks until the calling thread owns the mutex (re-entrant).
void mutex_enter(NamedMutex* mutex);
/// True when the calling thread now owns the mutex, without blocking.
bool mutex_try_enter(NamedMutex* mutex);
/// Unlocks once.
void mutex_leave(NamedMutex* mutex);
/// Destroys a mutex that no thread holds; null does nothing.
void mutex_destroy(NamedMutex* mutex);

/// Scope guard for a named mutex.
struct NamedMutexGuard {
    explicit NamedMutexGuard(NamedMutex* mutex) : m_mutex(mutex) { m_mutex->enter(); }
    ~NamedMutexGuard() { m_mutex->leave(); }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;
private:
    NamedMutex* m_mutex;
};

/// Thread priorities accepted by thread_start.
enum ThreadPriority : int32_t {
    THREAD_PRIORITY_LOW = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_HIGH = 1,
};

using ThreadEntry = void (*)(void* argument);
struct ThreadHandle;

/// Starts `entry(argument)` on a new thread named `name` (cut to the system's 15 bytes).
/// Null when the thread cannot be started. The priority is a scheduling hint: normal threads
/// cannot raise their priority on Linux, so it is recorded but not applied.
ThreadHandle* thread_start(ThreadEntry entry, void* argument, const char* name, int32_t priority);
/// Waits until the thread's entry has returned, then frees the handle; null does nothing.
/// Stopping a thread is cooperative: its owner asks it to stop (for example through the
/// WorkerThread stop flag) and then joins it.
void thread_join(ThreadHandle* thread);
/// Whether the thread's entry is still running.
bool thread_is_running(const ThreadHandle* thread);
/// The name given at start.
const char* thread_name(const ThreadHandle* thread);
/// Names the calling thread (as shown by debuggers and ps; cut to 15 bytes).
void thread_set_current_name(const char* name);
