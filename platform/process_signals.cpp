// platform/process_signals.cpp: SIGINT and SIGTERM handlers that count quit requests, and the watchdog that ends a process whose main loop leaves one unanswered.
#include "platform/process_signals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_requests{0};
std::atomic<uint32_t> g_acknowledged{0};
// The write end of the watchdog's wake-up pipe, -1 until the watchdog runs.
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");
bool g_installed = false;
std::atomic<bool> g_watchdog_started{false};

void on_quit_signal(int)
{
    const int saved = errno;
    g_requests.fetch_add(1, std::memory_order_release);
    // A byte on the pipe wakes the watchdog; a full pipe already holds one.
    const int fd = g_wake_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

[[noreturn]] void watchdog_end_process(int32_t grace_ms, int (*exit_status)())
{
    // Lines the game printed are not lost, unless the main thread is writing one right now.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    char line[200];
    const int length = std::snprintf(line, sizeof line,
                                     "The quit request was not answered within %d ms: the player ends now, "
                                     "without the game's end code\n",
                                     static_cast<int>(grace_ms));
    if (length > 0) {
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line, size_t(length));
    }
    _exit(exit_status ? exit_status() : 0);
}

void watchdog_run(int wake, int32_t grace_ms, int (*exit_status)())
{
    using Clock = std::chrono::steady_clock;
    bool waiting = false;
    uint32_t acknowledged_then = 0;
    Clock::time_point deadline;
    for (;;) {
        int timeout_ms = -1;
        if (waiting) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout_ms = left < 0 ? 0 : int(left) + 1;
        }
        pollfd p{wake, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0) {
            char drain[64];
            while (read(wake, drain, sizeof drain) > 0) {
            }
        }
        const uint32_t received = g_requests.load(std::memory_order_acquire);
        const uint32_t acknowledged = g_acknowledged.load(std::memory_order_acquire);
        if (acknowledged == received) {
            waiting = false;
            continue;
        }
        // A request is open: the main thread has the grace period from now, and again whenever
        // it acknowledges an earlier one (it is alive, and a newer request came meanwhile).
        if (!waiting || acknowledged != acknowledged_then) {
            waiting = true;
            acknowledged_then = acknowledged;
            deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
            continue;
        }
        if (Clock::now() >= deadline) watchdog_end_process(grace_ms, exit_status);
    }
}

}  // namespace

void process_signals_install()
{
    if (g_installed) return;
    g_installed = true;
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls resume: the watchdog, not a failed call, ends a main thread that blocks.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

uint32_t process_quit_requests() { return g_requests.load(std::memory_order_acquire); }

// The watchdog reads it when its deadline comes: an answer needs no wake-up.
void process_quit_acknowledge(uint32_t requests) { g_acknowledged.store(requests, std::memory_order_release); }

void process_quit_watchdog_start(int32_t grace_ms, int (*exit_status)())
{
    if (g_watchdog_started.exchange(true)) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "No quit watchdog: the pipe cannot be made\n");
        return;
    }
    g_wake_fd.store(fds[1], std::memory_order_relaxed);
    // The watchdog lives as long as the process: nothing waits for it to end.
    std::thread(watchdog_run, fds[0], grace_ms, exit_status).detach();
    // A request that came before the watchdog is looked at now.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fds[1], &byte, 1);
}
