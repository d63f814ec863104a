// io/text_helpers.h: small text and size helpers shared across the program: the '#' line-break
// convention of displayed texts, power-of-two sizes, hexadecimal digits, and two forwarders.
#pragma once
#include <cstddef>
#include <cstdint>

/// Rewrites a displayed text in place and answers its number of characters. Unless the data file
/// uses the newer systems, each '#' becomes a line feed and a backslash followed by '#' becomes '#';
/// code points are re-encoded as they are copied. A sequence whose re-encoding would be longer
/// than the bytes it was read from (one cut short by the terminator) is copied as it was, so the
/// text never grows. With the newer systems only the characters are counted. Null gives 0.
int32_t text_hash_to_newline(char* text);

/// The smallest power of two not below n; 0 for 0.
size_t next_power_of_two(size_t n);

/// True for '0'–'9', 'A'–'F' and 'a'–'f'.
bool hex_digit_is(int c);

/// Whether the vertex-buffer copies need a byte-order conversion step: never on this platform.
bool vertex_copy_needs_swap();

/// Waits that many microseconds on the runtime's clock.
void wait_us_forward(int64_t microseconds);

/// Shows the fixed notice text in a message box.
void message_box_fixed();
