// platform/stack_guard.h: the native stack-overflow guard of the interpreter (an alternate signal stack and a SIGSEGV handler).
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
