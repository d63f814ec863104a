// platform/stack_guard.h: the native stack-overflow guard of the interpreter (an alternate signal
// stack and a SIGSEGV handler), and the crash handlers of native faults on the same stack.
//
// When the main thread's stack overflows while script code runs, the handler writes
// a report naming the running code to standard error with async-signal-safe calls
// and ends the process with exit status 1. Any other fault, or an overflow while no
// script runs, goes to the handler that was installed before (the default action,
// or the sanitizer's). Under AddressSanitizer the handler needs
// ASAN_OPTIONS=allow_user_segv_handler=1.
#pragma once

/// Answers the name of the code now running, or null when none runs. Called from
/// the signal handler: it must only read memory (no locks, no allocation).
using StackGuardLabel = const char* (*)();

/// Installs the guard once for the process (later calls only replace the label).
/// Must be called on the main thread.
void stack_guard_install(StackGuardLabel label);

/// Reports a native fault (the signal and the faulting address, null when none) and returns; the
/// process then ends with exit status 1. Runs on the alternate signal stack, inside the handler.
using CrashReport = void (*)(int signal, const void* address);

/// Installs handlers of SIGSEGV, SIGBUS, SIGFPE and SIGABRT on the alternate stack that call
/// `report` and end the process with status 1 (a fault inside the report ends it at once). A
/// stack overflow of script code is still reported by the guard. False when a handler could not
/// be installed. Must be called on the main thread.
bool crash_handlers_install(CrashReport report);
