// platform/process_signals.h: the operating system's requests to end the process (SIGINT, SIGTERM), counted for the main loop to poll.
//
// The handlers only count: the main loop's message pump reads the count and treats a new
// request like the window's close button, so the game ends through its game-end path, and
// script code that runs at the time is stopped at its next message pump.
#pragma once
#include <cstdint>

/// Installs the handlers of SIGINT and SIGTERM (once per process; later calls do nothing).
void process_signals_install();

/// How many SIGINT and SIGTERM requests the process has received so far.
uint32_t process_quit_requests();
