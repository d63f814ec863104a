// net/debugger_link.h: what the runtime asks of the debugger link.
#pragma once
#include <cstddef>

// Seam: there is no debugger link yet. It never connects, its break loop returns at once,
// and its log buffer only collects text (nothing sends it anywhere). The link's own work
// (listening, the protocol, breakpoints) fills this in.

/// True while a debugger is connected.
bool debugger_is_connected();
/// Holds the game while the debugger shows an error, until it resumes; returns at once here.
void debugger_break_loop();
/// Appends to the link's 32 KB log buffer; text that would pass 32766 bytes is dropped.
void debugger_log_append(const char* text);
/// The log buffer's current text (always zero-terminated) and its length.
const char* debugger_log_text();
size_t debugger_log_length();
/// Empties the log buffer.
void debugger_log_clear();

/// The error text the debugger shows while `debugger_break_loop` runs for an error (null otherwise).
extern const char* g_debugger_error_text;

/// Shows an error in a connected debugger: holds the game with the text as the error text until
/// the debugger resumes. False, doing nothing, when no debugger is connected.
bool debugger_show_error(const char* text);
