// io/base64.cpp: standard base64 (RFC 4648 alphabet, '=' padding).
#include "io/base64.h"

#include <array>
#include <cstring>

namespace {

// Turns bytes into base64 text and back, using the alphabet and an inverse table built from it at
// compile time. The string form of the encoder sizes its buffer and hands the work to the pointer
// form. Decoding collects 6-bit values into groups of four. The length function shares its lookup
// but not its walk: it checks characters only in the last group.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each character; -1 for characters outside the alphabet ('=' included).
constexpr std::array<int8_t, 256> DECODE = [] {
    std::array<int8_t, 256> table{};
    for (int8_t& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[uint8_t(ALPHABET[i])] = int8_t(i);
    return table;
}();

// The cast keeps a char above 127, negative where char is signed, from indexing before the table.
inline int value_of(char c) { return DECODE[uint8_t(c)]; }

}  // namespace

void base64_encode(const void* bytes, size_t count, char* output)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = ALPHABET[v >> 18];
        *out++ = ALPHABET[(v >> 12) & 63];
        *out++ = ALPHABET[(v >> 6) & 63];
        *out++ = ALPHABET[v & 63];
    }
    // The missing low bits are zero: the single byte 0x4D gives v = 0x4D0000, so indexes 19 and
    // 16, and the text "TQ==".
    if (count - i == 1) {
        const uint32_t v = uint32_t(in[i]) << 16;
        *out++ = ALPHABET[v >> 18];
        *out++ = ALPHABET[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (count - i == 2) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        *out++ = ALPHABET[v >> 18];
        *out++ = ALPHABET[(v >> 12) & 63];
        *out++ = ALPHABET[(v >> 6) & 63];
        *out++ = '=';
    }
    *out = 0;
}

std::string base64_encode(const void* bytes, size_t count)
{
    std::string out(base64_encoded_size(count), '\0');
    base64_encode(bytes, count, out.data());
    // Drops the terminating zero, which the size counts and the string does not need; for count 0
    // it is the only character.
    out.pop_back();
    return out;
}

size_t base64_decode(const char* text, size_t capacity, uint8_t* output, bool terminate)
{
    if (!output || capacity == 0) return 0;
    const size_t room = terminate ? capacity - 1 : capacity;
    size_t written = 0;
    // Bytes beyond the room are dropped, so written never passes room and the final zero still
    // fits.
    auto put = [&](uint8_t b) {
        if (written < room) output[written++] = b;
    };
    uint32_t bits = 0;
    int held = 0;  // characters of the current group
    for (const char* p = text ? text : ""; *p; ++p) {
        const int v = value_of(*p);
        if (v < 0) break;
        bits = bits << 6 | uint32_t(v);
        if (++held == 4) {
            put(uint8_t(bits >> 16));
            put(uint8_t(bits >> 8));
            put(uint8_t(bits));
            bits = 0;
            held = 0;
        }
    }
    // A cut last group: 2 characters carry one byte, 3 carry two.
    if (held == 2) {
        // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >>
        // 4 is 77.
        put(uint8_t(bits >> 4));
    } else if (held == 3) {
        put(uint8_t(bits >> 10));
        put(uint8_t(bits >> 2));
    }
    if (terminate) output[written] = 0;
    return written;
}

size_t base64_decoded_length(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) return 0;
    // For "TWFuTQ", length 6 rounds up to 8: 3 bytes for the first group, then one for 'Q', 4 in
    // all.
    const size_t n = (length + 3) / 4 * 4;
    size_t bytes = (n - 4) / 4 * 3;
    for (size_t i = n - 4 + 1; i < length && value_of(text[i]) >= 0; ++i) ++bytes;
    return bytes;
}
