// data/load_error.cpp: the load error of the data file and the loader's log lines.
#include "data/load_error.h"

#include <cstdarg>
#include <cstdio>

#include "platform/message_box.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

// Silences the three log functions only; errors are still recorded and can still be shown.
bool g_load_log_quiet = false;

namespace {

std::string g_error_text;
bool g_error_pending = false;
bool g_stopped_by_quit = false;

// Lines are cut to 1023 characters. The finished text is passed on as an argument, so a percent
// sign in it is not read as a format again. A null channel drops the line.
void log_line(OutputChannel* channel, const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    if (channel) channel->print("%s\n", line);
}

}  // namespace

void load_log_info(const char* format, ...)
{
    if (g_load_log_quiet) return;
    va_list args;
    va_start(args, format);
    log_line(g_log_info, format, args);
    va_end(args);
}

void load_log_debug(const char* format, ...)
{
    if (g_load_log_quiet) return;
    va_list args;
    va_start(args, format);
    log_line(g_log_debug, format, args);
    va_end(args);
}

void load_log_error(const char* format, ...)
{
    if (g_load_log_quiet) return;
    va_list args;
    va_start(args, format);
    log_line(g_log_error, format, args);
    va_end(args);
}

// Returns false in every case, so a loader can record the error and fail in one statement.
bool load_error_set(const char* format, ...)
{
    // The first error is kept; later ones are usually its consequences.
    if (g_error_pending) return false;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_error_text = text;
    g_error_pending = true;
    return false;
}

bool load_error_pending() { return g_error_pending; }

const std::string& load_error_text() { return g_error_text; }

// Also forgets a stop by quit, so the next load asks afresh.
void load_error_clear()
{
    g_error_text.clear();
    g_error_pending = false;
    g_stopped_by_quit = false;
}

bool load_quit_requested()
{
    // Once seen, the quit request sticks until load_error_clear, and messages are no longer pumped
    // here.
    if (g_stopped_by_quit) return true;
    run_state_pump_messages();
    if (!run_state_quit_requested()) return false;
    // If an error is already pending its text stays, but the stop is still noted below.
    load_error_set("loading stopped: the program was asked to quit");
    g_stopped_by_quit = true;
    return true;
}

bool load_stopped_by_quit() { return g_stopped_by_quit; }

void load_error_show(const char* file_name)
{
    const char* what = g_error_pending ? g_error_text.c_str() : "unknown error";
    char text[2048];
    std::snprintf(text, sizeof text, "Cannot load the game data file \"%s\": %s", file_name ? file_name : "", what);
    message_box_show(text);
}
