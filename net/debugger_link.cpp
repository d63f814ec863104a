// net/debugger_link.cpp: the debugger link as the runtime sees it (no connection yet).
#include "net/debugger_link.h"

#include <cstring>

namespace {
constexpr size_t LOG_CAPACITY = 32768;
// The last terminator position is index 32766, inside the 32768 bytes.
constexpr size_t LOG_LIMIT = 32766;  // keeps room for the terminator
char s_log[LOG_CAPACITY] = {};
size_t s_log_length = 0;
}  // namespace

const char* g_debugger_error_text = nullptr;

bool debugger_is_connected() { return false; }

void debugger_break_loop() {}

void debugger_log_append(const char* text)
{
    if (text == nullptr)
        return;
    size_t n = strlen(text);
    // Text is taken whole or not at all: with 32760 bytes held, 6 more fit and 7 are dropped.
    if (s_log_length + n > LOG_LIMIT)
        return;
    memcpy(s_log + s_log_length, text, n);
    s_log_length += n;
    // The memcpy leaves out the terminator, so it is written here.
    s_log[s_log_length] = '\0';
}

const char* debugger_log_text() { return s_log; }
size_t debugger_log_length() { return s_log_length; }
void debugger_log_clear()
{
    s_log_length = 0;
    s_log[0] = '\0';
}

bool debugger_show_error(const char* text)
{
    if (!debugger_is_connected()) return false;
    // The text is borrowed, and the pointer is null again before the caller gets control back.
    g_debugger_error_text = text;
    debugger_break_loop();
    g_debugger_error_text = nullptr;
    return true;
}
