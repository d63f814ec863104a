// runtime/log.cpp: the log channels: one formatting per line, copied to the console, the debugger link and log files.
#include "runtime/log.h"

#include <cstdio>
#include <cstring>

#include "runtime/format_flags.h"
#include "runtime/number_text.h"

void (*g_log_debugger_append)(const char* line) = nullptr;

namespace {

LogChannel s_debug_channel(0);
LogChannel s_error_channel(0);
LogChannel s_info_verbose_channel(1);  // the verbose option pairs the info channel with file B
OutputChannel s_silent_channel;

// Writes the text to standard output with every CR LF and LF CR pair folded into one LF.
void console_write_folded(const char* text, size_t length)
{
    char out[LOG_LINE_MAX + 1];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if ((c == '\r' && i + 1 < length && text[i + 1] == '\n') ||
            (c == '\n' && i + 1 < length && text[i + 1] == '\r')) {
            out[n++] = '\n';
            ++i;
        } else {
            out[n++] = c;
        }
    }
    fwrite(out, 1, n, stdout);
}

}  // namespace

OutputChannel* g_log_info = &s_silent_channel;
OutputChannel* g_log_debug = &s_debug_channel;
OutputChannel* g_log_error = &s_error_channel;

bool g_log_console_off = false;
bool g_log_to_debugger = false;
bool g_log_to_system_debugger = false;
bool g_log_file_a_on = false;
bool g_log_file_b_on = false;
char g_log_file_a_path[4096] = {};
char g_log_file_b_path[4096] = {};

void OutputChannel::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void OutputChannel::vprint(const char*, va_list) {}

void LogChannel::vprint(const char* format, va_list args)
{
    log_vprintf(this, format, args);
}

// Formats into a log channel; nothing in the player calls it yet (the log helpers format themselves).
void log_printf(LogChannel* channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(channel, format, args);
    va_end(args);
}

void log_vprintf(LogChannel* channel, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    CLocaleScope c_locale;  // numbers in log lines never follow the process locale
    const bool console = !g_log_console_off;
    if (!g_format.new_systems && console) {
        // The old layout prints straight to the console: no length limit, line ends untouched.
        va_list copy;
        va_copy(copy, args);
        vfprintf(stdout, format, copy);
        va_end(copy);
    }

    char line[LOG_LINE_MAX + 1];
    int wanted = vsnprintf(line, sizeof line, format, args);
    if (wanted < 0)
        return;
    size_t length = strlen(line);

    if (g_log_to_debugger && g_log_debugger_append)
        g_log_debugger_append(line);
    if (g_log_to_system_debugger) {
        // The closest thing to a system debug-output stream here is standard error.
        fwrite(line, 1, length, stderr);
    }

    const uint8_t selector = channel != nullptr ? channel->file_selector : 0;
    const char* path = nullptr;
    if (selector == 1 && g_log_file_b_on)
        path = g_log_file_b_path;
    else if (selector == 0 && g_log_file_a_on)
        path = g_log_file_a_path;
    if (path != nullptr && path[0] != '\0') {
        // Opened and closed per line so that every line is on disk when the call returns.
        if (FILE* f = fopen(path, "ab")) {
            fwrite(line, 1, length, f);
            fclose(f);
        }
    }

    if (g_format.new_systems && console)
        console_write_folded(line, length);
    fflush(stdout);
}

void log_set_verbose(bool verbose)
{
    g_log_info = verbose ? static_cast<OutputChannel*>(&s_info_verbose_channel) : &s_silent_channel;
}

void log_set_file(int selector, const char* path)
{
    char* target = selector == 1 ? g_log_file_b_path : g_log_file_a_path;
    bool& on = selector == 1 ? g_log_file_b_on : g_log_file_a_on;
    if (path == nullptr || path[0] == '\0') {
        target[0] = '\0';
        on = false;
        return;
    }
    snprintf(target, sizeof g_log_file_a_path, "%s", path);
    on = true;
}

int32_t text_find_position(const char* needle, const char* text)
{
    if (needle == nullptr || text == nullptr)
        return 0;
    const char* at = strstr(text, needle);
    return at != nullptr ? static_cast<int32_t>(at - text) + 1 : 0;
}
