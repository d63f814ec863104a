// gfx/gfx_log.cpp: writes the graphics layer's lines to standard error.
#include "gfx/gfx_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
int g_gfx_errors = 0;
}

void gfx_log_error(const char* format, ...)
{
    ++g_gfx_errors;
    va_list args;
    va_start(args, format);
    std::fputs("graphics: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void gfx_log_info(const char* format, ...)
{
    (void)format;  // information lines stay silent until the log channels are wired in
}

int gfx_log_error_count() { return g_gfx_errors; }
