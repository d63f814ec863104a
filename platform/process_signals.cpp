// platform/process_signals.cpp: SIGINT and SIGTERM handlers that count quit requests, and the watchdog that ends a process whose main loop leaves one unanswered or that gets a second one.
#include "platform/process_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_requests{0};
std::atomic<uint32_t> g_acknowledged{0};
// Pieces of work other threads did to answer a request for the main thread.
std::atomic<uint32_t> g_progress{0};
// The signal of the latest request (SIGINT or SIGTERM), for the watchdog's exit status.
std::atomic<int> g_last_signal{SIGTERM};
// The player ends on a request it acted on: a further one ends the process at once.
std::atomic<bool> g_ending{false};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the handlers may only touch lock-free atomics");
bool g_installed = false;

// The watchdog: a one-shot timer armed by a quit request, whose signal's handler looks at the
// answers. Everything it touches is set before the timer exists, or is a lock-free atomic.
struct Watchdog {
    std::atomic<bool> on{false};
    std::atomic<bool> armed{false};
    std::atomic<uint32_t> acknowledged_when_armed{0};
    std::atomic<uint32_t> progress_when_armed{0};
    timer_t timer{};
    int32_t grace_ms = 0;
    // The lines on standard error: per reason (the grace period is over, a second request came),
    // one per signal that can ask (SIGINT, SIGTERM).
    char lines[2][2][300] = {};
    int line_lengths[2][2] = {};
};
Watchdog g_watchdog;

enum EndReason { END_GRACE_OVER = 0, END_SECOND_REQUEST = 1 };

// Ends the process at once with the line of `reason` and 128 plus the signal's number
// (async-signal-safe). Standard output is flushed line by line by the log, so what the game
// printed is out.
[[noreturn]] void end_now(EndReason reason, int signal_number)
{
    const int which = signal_number == SIGINT ? 0 : 1;
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, g_watchdog.lines[reason][which], size_t(g_watchdog.line_lengths[reason][which]));
    _exit(process_quit_watchdog_status(signal_number));
}

// The timer's signal: a real-time one, which nothing else in the process uses.
int watchdog_signal() { return SIGRTMIN + 4; }

// Gives the main thread the grace period from now (async-signal-safe).
void watchdog_arm()
{
    g_watchdog.acknowledged_when_armed.store(g_acknowledged.load(std::memory_order_acquire), std::memory_order_relaxed);
    g_watchdog.progress_when_armed.store(g_progress.load(std::memory_order_acquire), std::memory_order_relaxed);
    g_watchdog.armed.store(true, std::memory_order_release);
    itimerspec when{};
    when.it_value.tv_sec = g_watchdog.grace_ms / 1000;
    when.it_value.tv_nsec = long(g_watchdog.grace_ms % 1000) * 1000000L;
    timer_settime(g_watchdog.timer, 0, &when, nullptr);
}

// A request: counted for the main loop, and watched. A second one (the user pressing Ctrl-C
// again) ends the process at once: one that comes while an earlier one is unanswered, or once the
// player ends on one it acted on (its game-end code and shut-down run).
void on_quit_signal(int signal_number)
{
    const int saved = errno;
    g_last_signal.store(signal_number, std::memory_order_relaxed);
    const uint32_t earlier = g_requests.fetch_add(1, std::memory_order_acq_rel);
    if (g_watchdog.on.load(std::memory_order_acquire)) {
        if (earlier != g_acknowledged.load(std::memory_order_acquire) || g_ending.load(std::memory_order_acquire))
            end_now(END_SECOND_REQUEST, signal_number);
        if (!g_watchdog.armed.exchange(true)) watchdog_arm();
    }
    errno = saved;
}

// The grace period is over: nothing to do when every request is answered; another period when the
// main thread answered one meanwhile (it is alive, and a newer request came) or another thread
// did a piece of the answering for it (a box is being closed); else the end.
void on_watchdog_signal(int)
{
    const int saved = errno;
    g_watchdog.armed.store(false, std::memory_order_release);
    const uint32_t received = g_requests.load(std::memory_order_acquire);
    const uint32_t acknowledged = g_acknowledged.load(std::memory_order_acquire);
    if (acknowledged == received) {
        errno = saved;
        return;
    }
    if (acknowledged != g_watchdog.acknowledged_when_armed.load(std::memory_order_relaxed) ||
        g_progress.load(std::memory_order_acquire) != g_watchdog.progress_when_armed.load(std::memory_order_relaxed)) {
        watchdog_arm();
        errno = saved;
        return;
    }
    end_now(END_GRACE_OVER, g_last_signal.load(std::memory_order_relaxed));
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

void process_quit_acknowledge(uint32_t requests) { g_acknowledged.store(requests, std::memory_order_release); }

bool process_quit_unanswered()
{
    return g_acknowledged.load(std::memory_order_acquire) != g_requests.load(std::memory_order_acquire);
}

void process_quit_progress() { g_progress.fetch_add(1, std::memory_order_release); }

void process_quit_ending(bool ending) { g_ending.store(ending, std::memory_order_release); }

int process_quit_watchdog_status(int signal_number) { return 128 + signal_number; }

void process_quit_watchdog_start(int32_t grace_ms)
{
    if (g_watchdog.on.load(std::memory_order_acquire)) return;
    g_watchdog.grace_ms = grace_ms > 0 ? grace_ms : 1;
    // Whole seconds read as such ("5 s"), anything else in milliseconds.
    const bool seconds = g_watchdog.grace_ms % 1000 == 0;
    const int grace = seconds ? g_watchdog.grace_ms / 1000 : g_watchdog.grace_ms;
    const int signals[2] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) {
        const int status = process_quit_watchdog_status(signals[i]);
        char(&over)[300] = g_watchdog.lines[END_GRACE_OVER][i];
        char(&second)[300] = g_watchdog.lines[END_SECOND_REQUEST][i];
        const int lengths[2] = {
            std::snprintf(over, sizeof over,
                          "The quit request was not answered within %d %s: the game did not reach a point where it "
                          "could stop (one long instruction, or a call that blocks). The player ends now, without "
                          "the game's end code, with status %d\n",
                          grace, seconds ? "s" : "ms", status),
            std::snprintf(second, sizeof second,
                          "A second quit request came before the player had ended on the first: it ends now, "
                          "without waiting for the game's end code, with status %d\n",
                          status)};
        for (int reason = 0; reason < 2; ++reason) {
            const int room = int(sizeof over) - 1;
            g_watchdog.line_lengths[reason][i] = lengths[reason] < 0 ? 0 : lengths[reason] < room ? lengths[reason] : room;
        }
    }
    struct sigaction action = {};
    action.sa_handler = on_watchdog_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = watchdog_signal();
    if (sigaction(watchdog_signal(), &action, nullptr) != 0 || timer_create(CLOCK_MONOTONIC, &event, &g_watchdog.timer) != 0) {
        std::fprintf(stderr, "No quit watchdog: its timer cannot be made\n");
        return;
    }
    g_watchdog.on.store(true, std::memory_order_release);
    // A request that came before the watchdog is watched from now.
    if (g_acknowledged.load(std::memory_order_acquire) != g_requests.load(std::memory_order_acquire) &&
        !g_watchdog.armed.exchange(true))
        watchdog_arm();
}
