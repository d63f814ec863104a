// runtime/runtime_globals.cpp: the runtime's start-up state and small utilities several subsystems share.
#include "runtime/runtime_globals.h"

#include <cstring>

#include "runtime/gc.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/script_object.h"
#include "runtime/utf8.h"

int32_t g_unsupported_count = 0;
char g_unsupported_text[1024];

namespace {

// Start capacity of the live-object table.
constexpr int32_t LIVE_TABLE_START = 128;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Code points that UTF-16 cannot carry (surrogates, beyond the last plane) become U+FFFD.
uint32_t sanitise(uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return REPLACEMENT_CHARACTER;
    return cp;
}

}  // namespace

// Part of the runtime's helpers; nothing in the player calls it yet (tests do).
void pointer_array_resize(PointerArray& array, int32_t n)
{
    if (n < 0) n = 0;
    if (n == array.capacity) return;
    void (*free_item)(void*) = array.free_item ? array.free_item : mem_free;
    if (n == 0) {
        for (int32_t i = 0; i < array.capacity; ++i)
            if (array.items[i]) free_item(array.items[i]);
        mem_free(array.items);
        array.items = nullptr;
        array.capacity = 0;
        return;
    }
    array.items = static_cast<void**>(mem_realloc(array.items, sizeof(void*) * size_t(n)));
    for (int32_t i = array.capacity; i < n; ++i) array.items[i] = nullptr;
    array.capacity = n;
}

// UTF-16 conversions for native callers; nothing in the player calls them yet (tests do).
uint16_t* text_widen_to_utf16(const char* text)
{
    if (!text) text = "";
    // A decoded sequence takes at least one byte and gives at most two units.
    const size_t bytes = std::strlen(text);
    auto* out = static_cast<uint16_t*>(mem_alloc(sizeof(uint16_t) * (2 * bytes + 1)));
    size_t n = 0;
    const char* pos = text;
    while (*pos) {
        const uint32_t cp = sanitise(utf8_decode_next(pos));
        if (cp >= 0x10000) {
            out[n++] = uint16_t(0xD800 | ((cp - 0x10000) >> 10));
            out[n++] = uint16_t(0xDC00 | ((cp - 0x10000) & 0x3FF));
        } else {
            out[n++] = uint16_t(cp);
        }
    }
    out[n] = 0;
    return out;
}

char* text_narrow_from_utf16(const uint16_t* text)
{
    size_t units = 0;
    if (text)
        while (text[units]) ++units;
    // Each unit gives at most 3 bytes (a pair gives 4 for 2 units).
    auto* out = static_cast<char*>(mem_alloc(units * 3 + 1));
    char* pos = out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        utf8_encode(pos, sanitise(cp));
    }
    *pos = 0;
    return out;
}

void unsupported_item_report(const char* name)
{
    if (!name) name = "";
    g_log_debug->print("Unsupported: %s\n", name);
    std::strncpy(g_unsupported_text, name, sizeof g_unsupported_text - 1);
    g_unsupported_text[sizeof g_unsupported_text - 1] = 0;
    ++g_unsupported_count;
}

void runtime_globals_init()
{
    random_seed(0);
    instance_id_map_init(g_instance_id_map);
    live_objects_init(LIVE_TABLE_START);
    for (GcGeneration& g : g_gc_generations) {
        if (!g.remembered) gc_generation_reset(g);
    }
}
