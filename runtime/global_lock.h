// runtime/global_lock.h: the process-wide recursive lock.
//
// Reference counts of texts and arrays no longer take it: they change on the main thread only
// (the object-freeing thread hands its releases back, runtime/freeing_thread.h). The lock stays
// for code that must serialise with another thread; it is recursive, and held only briefly.
#pragma once
#include <atomic>
#include "runtime/thread.h"

/// The global lock; null until created. It is never destroyed.
extern std::atomic<NamedMutex*> g_global_lock;

/// Creates the lock when it does not exist yet (safe to race: exactly one mutex is kept).
void global_lock_create();

/// Creates the lock when needed, then blocks until the calling thread owns it.
inline void global_lock_enter()
{
    NamedMutex* lock = g_global_lock.load(std::memory_order_acquire);
    if (!lock) [[unlikely]] {
        global_lock_create();
        lock = g_global_lock.load(std::memory_order_acquire);
    }
    lock->enter();
}

/// Unlocks once; only after an enter on the same thread.
inline void global_lock_leave()
{
    g_global_lock.load(std::memory_order_relaxed)->leave();
}

/// Scope guard for the global lock.
struct GlobalLockGuard {
    GlobalLockGuard() { global_lock_enter(); }
    ~GlobalLockGuard() { global_lock_leave(); }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
};
