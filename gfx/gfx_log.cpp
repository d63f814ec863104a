// gfx/gfx_log.cpp: the graphics layer's lines, written through the program's log channels.
#include "gfx/gfx_log.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/log.h"

namespace {
int g_gfx_errors = 0;

void write_line(OutputChannel* channel, const char* format, va_list args)
{
    if (!channel) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    channel->print("graphics: %s\n", text);
}
}  // namespace

void gfx_log_error(const char* format, ...)
{
    ++g_gfx_errors;
    va_list args;
    va_start(args, format);
    write_line(g_log_error, format, args);
    va_end(args);
}

void gfx_log_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(g_log_info, format, args);
    va_end(args);
}

void gfx_log_debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(g_log_debug, format, args);
    va_end(args);
}

// Inspection for tests: how many device errors were logged.
int gfx_log_error_count() { return g_gfx_errors; }
