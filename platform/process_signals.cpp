// platform/process_signals.cpp: SIGINT and SIGTERM handlers that count quit requests.
#include "platform/process_signals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<uint32_t> g_requests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the handler may only touch lock-free atomics");
bool g_installed = false;

void on_quit_signal(int) { g_requests.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

void process_signals_install()
{
    if (g_installed) return;
    g_installed = true;
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

uint32_t process_quit_requests() { return g_requests.load(std::memory_order_relaxed); }
