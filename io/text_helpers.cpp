// io/text_helpers.cpp: small text and size helpers.
#include "io/text_helpers.h"

#include "platform/message_box.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/utf8.h"

int32_t text_hash_to_newline(char* text)
{
    if (!text) return 0;
    if (g_format.new_systems) return utf8_length(text);
    const char* read = text;
    char* write = text;
    int32_t count = 0;
    while (*read) {
        // Tested before the bare '#', so an escaped one is consumed as a pair and never reaches
        // the line-feed branch.
        if (read[0] == '\\' && read[1] == '#') {
            *write++ = '#';
            read += 2;
        } else if (read[0] == '#') {
            *write++ = '\n';
            ++read;
        } else {
            const char* start = read;
            const uint32_t code_point = utf8_decode_next(read);
            const ptrdiff_t used = read - start;
            // Writing no more bytes than were read keeps write at or behind read, so the in-place
            // rewrite cannot overwrite text still to be decoded.
            if (utf8_encoded_length(code_point) <= used) {
                utf8_encode(write, code_point);
            } else {
                for (const char* p = start; p < read; ++p) *write++ = *p;
            }
        }
        ++count;
    }
    *write = 0;
    return count;
}

size_t next_power_of_two(size_t n)
{
    // Stepping down first lets an exact power map to itself: 8 becomes 7 and returns 8, while 9
    // becomes 8, fills to 15 and returns 16. Zero wraps to all ones and back to 0.
    --n;
    for (size_t shift = 1; shift < sizeof(size_t) * 8; shift <<= 1) n |= n >> shift;
    return n + 1;
}

bool hex_digit_is(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool vertex_copy_needs_swap() { return false; }

void wait_us_forward(int64_t microseconds) { time_wait_us(microseconds); }

void message_box_fixed() { message_box_show("This feature is not available."); }
