// runtime/runtime_globals.cpp: the runtime's start-up state and small utilities several subsystems share.
#include "runtime/runtime_globals.h"

#include <cstring>

#include "runtime/gc.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/script_object.h"

// Prepares the state the object and collector code relies on, and holds helpers for owned pointer
// arrays, byte-width text conversion and reports of unsupported items. The array and text helpers
// take their memory from the tracked allocator. Reporting writes through g_log_debug, which must
// be set by then.
int32_t g_unsupported_count = 0;
char g_unsupported_text[1024];

namespace {

// Start capacity of the live-object table.
constexpr int32_t LIVE_TABLE_START = 128;

}  // namespace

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
    // The n = 0 path tests every entry up to capacity, so new ones must be null; growing from 4 to
    // 6 clears entries 4 and 5.
    for (int32_t i = array.capacity; i < n; ++i) array.items[i] = nullptr;
    array.capacity = n;
}

uint16_t* text_widen_to_utf16(const char* text)
{
    if (!text) text = "";
    const size_t n = std::strlen(text);
    auto* out = static_cast<uint16_t*>(mem_alloc(sizeof(uint16_t) * (n + 1)));
    // The signed char cast gives the same result whether plain char is signed or not: byte 0xE9 is
    // -23, stored as 0xFFE9.
    for (size_t i = 0; i < n; ++i) out[i] = uint16_t(int16_t(static_cast<signed char>(text[i])));
    out[n] = 0;
    return out;
}

char* text_narrow_from_utf16(const uint16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    auto* out = static_cast<char*>(mem_alloc(n + 1));
    for (size_t i = 0; i < n; ++i) out[i] = char(text[i] & 0xFF);
    out[n] = '\0';
    return out;
}

void unsupported_item_report(const char* name)
{
    if (!name) name = "";
    g_log_debug->print("Unsupported: %s\n", name);
    // strncpy adds no terminator when the name fills all 1023 bytes, hence the explicit zero after
    // it.
    std::strncpy(g_unsupported_text, name, sizeof g_unsupported_text - 1);
    g_unsupported_text[sizeof g_unsupported_text - 1] = 0;
    ++g_unsupported_count;
}

void runtime_globals_init()
{
    random_seed(0);
    instance_id_map_init(g_instance_id_map);
    // Returns at once if the table is already this large, so a repeated call keeps its entries.
    live_objects_init(LIVE_TABLE_START);
    for (GcGeneration& g : g_gc_generations) {
        if (!g.remembered) gc_generation_reset(g);
    }
}
