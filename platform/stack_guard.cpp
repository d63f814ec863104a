// platform/stack_guard.cpp: SIGSEGV on an alternate stack, recognising faults in the guard region of the main thread's stack.
#include "platform/stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
void* g_alt_stack = nullptr;  // kept reachable: the kernel uses it for the whole process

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

void on_segv(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const char* running = g_label ? g_label() : nullptr;
    const bool in_guard = address + GUARD_BELOW >= g_stack_low && address < g_stack_low + GUARD_ABOVE;
    if (running && in_guard) {
        write_text("FATAL ERROR: stack overflow while running ");
        write_text(*running ? running : "<unnamed code>");
        write_text("\n");
        _exit(1);
    }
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

    // The alternate stack lives for the whole process.
    stack_t alt;
    std::memset(&alt, 0, sizeof alt);
    alt.ss_sp = std::malloc(ALT_STACK_SIZE);
    if (!alt.ss_sp) return;
    alt.ss_size = ALT_STACK_SIZE;
    if (sigaltstack(&alt, nullptr) != 0) {
        std::free(alt.ss_sp);
        return;
    }
    g_alt_stack = alt.ss_sp;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_segv;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &g_previous) != 0) return;
    g_installed = 1;
}
