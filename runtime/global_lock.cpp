// runtime/global_lock.cpp: lazy, race-free creation of the global lock.
#include "runtime/global_lock.h"

std::atomic<NamedMutex*> g_global_lock{nullptr};

void global_lock_create()
{
    if (g_global_lock.load(std::memory_order_acquire)) return;
    NamedMutex* fresh = new NamedMutex("global lock");
    NamedMutex* expected = nullptr;
    // Two threads may race here before start-up created the lock: exactly one mutex is kept.
    if (!g_global_lock.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}
