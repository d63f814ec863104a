// platform/process_signals.h: the operating system's requests to end the process (SIGINT, SIGTERM), counted for the main loop to poll, and the watchdog that ends a process whose main loop does not answer them or that gets a second one.
//
// The handlers only count (and wake the watchdog): the main loop's message pump reads the count
// and treats a new request like the window's close button, so the game ends through its game-end
// path, and script code that runs at the time is stopped at its next message pump; the player's
// own waits (sleeps, socket waits, dialogs) look at the count too and return early. The pump then
// acknowledges the requests it has seen. A main thread that does not pump in time (one
// instruction that works for seconds, a call that blocks) cannot end the game that way: once the
// watchdog runs, a request left unacknowledged for its grace period ends the process at once, and
// so does a second request (the user pressing Ctrl-C again) that comes while an earlier one is
// unacknowledged or once the player ends on one it acted on.
#pragma once
#include <cstdint>

/// Installs the handlers of SIGINT and SIGTERM (once per process; later calls do nothing).
void process_signals_install();

/// How many SIGINT and SIGTERM requests the process has received so far.
uint32_t process_quit_requests();

/// The main loop has acted on the first `requests` quit requests (the count it read).
void process_quit_acknowledge(uint32_t requests);

/// Whether a quit request came that the main loop has not acted on yet (any thread may ask).
bool process_quit_unanswered();

/// A thread that answers an unanswered quit request for the main thread (it closes the box the
/// main thread waits in) has just done a piece of that work: the watchdog then gives the main
/// thread another grace period when the current one ends, as it does when the main loop answered
/// a request meanwhile. Any thread may call it.
void process_quit_progress();

/// The player ends on a quit request it acted on (true: its game-end code and shut-down follow), or
/// starts another game (false). While set, a further request ends the process at once, as the
/// watchdog does.
void process_quit_ending(bool ending);

/// The exit status of a process the watchdog ends: 128 plus the number of the signal that asked
/// to quit, as a shell reports a process that signal ended (130 for SIGINT, 143 for SIGTERM), so
/// the caller can tell the game's end code did not run.
int process_quit_watchdog_status(int signal_number);

/// Starts the watchdog (once per process; later calls do nothing): from then on, a quit request
/// that is not acknowledged within `grace_ms` milliseconds ends the process with `_exit` and
/// `process_quit_watchdog_status` of the last request's signal, after a line on standard error
/// that says why; a request that comes while an earlier one is unacknowledged, or while the
/// player ends on one (`process_quit_ending`), ends it the same way at once, with the status of
/// its own signal. The watchdog is a one-shot timer that a request arms, with a real-time signal
/// of its own; no thread waits for the requests.
void process_quit_watchdog_start(int32_t grace_ms);
