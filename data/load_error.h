// data/load_error.h: the load error of the data file and the loader's log lines.
#pragma once

#include <string>

// Loader log lines, written to the info and debug log channels; `g_load_log_quiet`
// silences them (tests that load thousands of images in-process set it).
void load_log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void load_log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void load_log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern bool g_load_log_quiet;

// Records why the data file cannot be loaded. The first error of a load is
// kept (later ones are usually consequences); readers answer false after
// calling it. Always answers false so readers can `return load_error_set(...)`.
bool load_error_set(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool load_error_pending();
const std::string& load_error_text();
void load_error_clear();

// A long load asks now and then whether the process was asked to quit (a signal, the window's
// close button): `load_quit_requested` pumps the window's messages and asks the run state; on a
// request it sets the load error (so the reader in progress stops with false) and remembers that
// the load was stopped rather than refused: `load_stopped_by_quit`, cleared with the load error.
bool load_quit_requested();
bool load_stopped_by_quit();

// Shows the load error of the named file (message box, or standard error
// when no window system is available). Does not end the process.
void load_error_show(const char* file_name);
