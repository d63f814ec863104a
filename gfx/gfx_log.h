// gfx/gfx_log.h: the graphics layer's error and information lines.
#pragma once

/// One error line (a trailing newline is added).
void gfx_log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// One information line (start-up progress); silent unless information logging is on.
void gfx_log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// One debug line (failures the player recovers from, such as a picture that cannot be saved).
void gfx_log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Number of error lines written so far (tests use it to see that a failure was reported).
int gfx_log_error_count();
