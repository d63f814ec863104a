// vm/stdlib/string_units.cpp: UTF-16 positions in UTF-8 texts.
#include "vm/stdlib/string_units.h"

#include <cstring>
#include <string>

#include "runtime/utf8.h"
#include "runtime/value.h"

namespace {

// Searches and cuts texts by UTF-16 position and turns units back into UTF-8. Reading and
// searching work on the units kept by the text object; both ways of making a string end in
// value_set_string, either straight from the bytes of an ASCII text or through the
// surrogate-joining loop.
bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

uint16_t utf16_unit_at(const ScriptValue* string, int32_t index)
{
    if (value_kind(string) != VALUE_STRING || index < 0) return 0;
    const Utf16Units units = text_utf16_units(string->text);
    return index < units.count ? utf16_unit(units, index) : 0;
}

int32_t utf16_index_of(const Utf16Units& haystack, const Utf16Units& needle, int32_t start)
{
    if (start < 0) start = 0;
    // Tested before the start check, so an empty needle past the end gives the count and not -1.
    if (needle.count == 0) return start < haystack.count ? start : haystack.count;
    if (start >= haystack.count) return -1;
    const uint16_t first = utf16_unit(needle, 0);
    // A needle longer than the haystack makes the bound negative, so the loop never runs. "na" in
    // "banana" from 3 fails at 3 and matches at 4.
    for (int32_t p = start; p <= haystack.count - needle.count; ++p) {
        if (utf16_unit(haystack, p) != first) continue;
        int32_t i = 1;
        while (i < needle.count && utf16_unit(haystack, p + i) == utf16_unit(needle, i)) ++i;
        if (i == needle.count) return p;
    }
    return -1;
}

void utf16_range_to_text(const Utf16Units& units, ScriptValue* result, int32_t start, int32_t count)
{
    if (start < 0) start = 0;
    if (count < 0 || start >= units.count) count = 0;
    if (count > units.count - start) count = units.count - start;
    if (!units.units) {
        // All ASCII: the units are the bytes.
        const std::string bytes(units.bytes + start, size_t(count));
        value_set_string(result, bytes.c_str());
        return;
    }
    utf16_units_to_text(units.units + start, count, result);
}

void utf16_units_to_text(const uint16_t* units, int32_t count, ScriptValue* result)
{
    std::string out;
    out.reserve(size_t(count > 0 ? count : 0));
    char buffer[4];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        if (high_surrogate(cp) && i + 1 < count) {
            const uint32_t next = units[i + 1];
            // Only the high unit is skipped; the next one is still handled on its own, so D83D
            // 0041 gives "A".
            if (!low_surrogate(next)) continue;  // a high surrogate before anything else is dropped
            // D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
            cp = (cp - 0xD800) * 0x400 + (next - 0xDC00) + 0x10000;
            ++i;
        }
        if (cp == 0) break;
        char* p = buffer;
        utf8_encode(p, cp);
        out.append(buffer, size_t(p - buffer));
    }
    value_set_string(result, out.c_str());
}
