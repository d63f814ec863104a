// runtime/thread.cpp: named mutexes and named threads over the standard library and pthreads.
#include "runtime/thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

// Shared by the starting thread and the new one, which reads name and writes running through a raw
// pointer. thread_join deletes the handle only after joining, so that pointer stays valid while
// the thread runs.
struct ThreadHandle {
    std::thread thread;
    std::string name;
    int32_t priority = THREAD_PRIORITY_NORMAL;
    std::atomic<bool> running{true};
};

NamedMutex* mutex_create(const char* name) { return new NamedMutex(name); }
void mutex_enter(NamedMutex* mutex) { mutex->enter(); }
bool mutex_try_enter(NamedMutex* mutex) { return mutex->try_enter(); }
void mutex_leave(NamedMutex* mutex) { mutex->leave(); }
void mutex_destroy(NamedMutex* mutex) { delete mutex; }

void thread_set_current_name(const char* name)
{
    // The zeroed last byte stays as the terminator: a 20-byte name keeps its first 15 bytes.
    // pthread_setname_np rejects longer names instead of cutting them.
    char cut[16] = {};
    if (name) std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

ThreadHandle* thread_start(ThreadEntry entry, void* argument, const char* name, int32_t priority)
{
    if (!entry) return nullptr;
    ThreadHandle* handle = new (std::nothrow) ThreadHandle;
    if (!handle) return nullptr;
    handle->name = name ? name : "";
    handle->priority = priority;
    try {
        handle->thread = std::thread([handle, entry, argument] {
            thread_set_current_name(handle->name.c_str());
            entry(argument);
            // Pairs with the acquire load in thread_is_running: a caller that reads false also
            // sees what entry wrote. The handle still has to be joined.
            handle->running.store(false, std::memory_order_release);
        });
    } catch (...) {
        // No thread was started, so nothing else uses the handle.
        delete handle;
        return nullptr;
    }
    return handle;
}

void thread_join(ThreadHandle* thread)
{
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

// Thread inspection for tests: whether it runs and its name.
bool thread_is_running(const ThreadHandle* thread)
{
    return thread && thread->running.load(std::memory_order_acquire);
}

const char* thread_name(const ThreadHandle* thread) { return thread ? thread->name.c_str() : ""; }
