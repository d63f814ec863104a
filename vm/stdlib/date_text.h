// vm/stdlib/date_text.h: reading and writing Date time values as text.
#pragma once
#include <cstddef>

/// Reads YYYY-MM-DDTHH:MM:SS:mmm+HH:MM (note the colon before the milliseconds) as far as it goes:
/// missing trailing fields keep 1970-01-01T00:00:00:000, a text that does not start with four
/// digits and '-' reads as time 0. The offset is added to the time.
double date_parse_text(const char* text);
/// Writes `t` (finite) in ISO 8601 extended form, YYYY-MM-DDTHH:MM:SS.mmmZ, with a signed
/// six-digit year outside 0 to 9999. Answers the length written (at most `capacity` - 1).
int date_iso_text(double t, char* out, size_t capacity);
