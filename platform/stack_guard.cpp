// platform/stack_guard.cpp: SIGSEGV on an alternate stack, recognising faults in the guard region of the main thread's stack.
#include "platform/stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Bytes below the lowest address of the main thread's stack (and just above it)
// that count as the guard region: the kernel's guard gap is at least one page and
// a big frame can jump well past it.
constexpr uintptr_t GUARD_BELOW = uintptr_t(1) << 20;
constexpr uintptr_t GUARD_ABOVE = uintptr_t(64) << 10;
// The alternate stack: big enough for the handler even under the sanitizers.
constexpr size_t ALT_STACK_SIZE = size_t(256) << 10;

volatile sig_atomic_t g_installed = 0;
StackGuardLabel g_label = nullptr;
uintptr_t g_stack_low = 0;   // lowest address of the main thread's stack
uintptr_t g_stack_high = 0;
struct sigaction g_previous;
bool g_segv_handled = false;  // on_segv is the SIGSEGV handler (g_previous holds the one before)
void* g_alt_stack = nullptr;  // kept reachable: the kernel uses it for the whole process
CrashReport g_crash_report = nullptr;
volatile sig_atomic_t g_crashing = 0;

void write_text(const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

// A fault the crash report takes: reported once, then the process ends with status 1. A fault
// inside the report itself ends it at once.
void crash(int signal, siginfo_t* info)
{
    if (g_crashing) _exit(1);
    g_crashing = 1;
    g_crash_report(signal, info ? info->si_addr : nullptr);
    _exit(1);
}

void on_crash(int signal, siginfo_t* info, void*) { crash(signal, info); }

void on_segv(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const char* running = g_label ? g_label() : nullptr;
    const bool in_guard = g_installed && address + GUARD_BELOW >= g_stack_low && address < g_stack_low + GUARD_ABOVE;
    if (running && in_guard) {
        write_text("FATAL ERROR: stack overflow while running ");
        write_text(*running ? running : "<unnamed code>");
        write_text("\n");
        _exit(1);
    }
    if (g_crash_report) crash(signal, info);
    // Not ours: hand the fault to whoever handled it before.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) {
            g_previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default action: restore it and let the fault happen again.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGSEGV, &dfl, nullptr);
}

// The alternate signal stack of the main thread: made once, it lives for the whole process.
bool alt_stack_ready()
{
    if (g_alt_stack) return true;
    stack_t alt;
    std::memset(&alt, 0, sizeof alt);
    alt.ss_sp = std::malloc(ALT_STACK_SIZE);
    if (!alt.ss_sp) return false;
    alt.ss_size = ALT_STACK_SIZE;
    if (sigaltstack(&alt, nullptr) != 0) {
        std::free(alt.ss_sp);
        return false;
    }
    g_alt_stack = alt.ss_sp;
    return true;
}

bool handler_install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, previous) == 0;
}

// One SIGSEGV handler serves the overflow guard and the crash report, whichever comes first.
bool segv_handler_ready()
{
    if (g_segv_handled) return true;
    if (!alt_stack_ready() || !handler_install(SIGSEGV, on_segv, &g_previous)) return false;
    g_segv_handled = true;
    return true;
}

}  // namespace

void stack_guard_install(StackGuardLabel label)
{
    g_label = label;
    if (g_installed) return;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* stack_addr = nullptr;
    size_t stack_size = 0;
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    g_stack_low = reinterpret_cast<uintptr_t>(stack_addr);
    g_stack_high = g_stack_low + stack_size;
    if (!segv_handler_ready()) return;
    g_installed = 1;
}

bool crash_handlers_install(CrashReport report)
{
    if (!report) return false;
    g_crash_report = report;
    if (!segv_handler_ready()) return false;
    bool all = true;
    for (int signal : {SIGBUS, SIGFPE, SIGABRT}) all = handler_install(signal, on_crash, nullptr) && all;
    return all;
}
