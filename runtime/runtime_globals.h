// runtime/runtime_globals.h: the runtime's start-up state and small utilities several subsystems share.
#pragma once
#include <cstdint>

/// A growable array of owned item pointers.
struct PointerArray {
    int32_t capacity = 0;
    void** items = nullptr;
    /// Frees one item when the array drops it (tracked memory by default).
    void (*free_item)(void* item) = nullptr;
};

/// Resizes to n entries. n equal to the capacity: nothing. n = 0: frees every item still held,
/// then the items array. Otherwise reallocates to n entries; entries beyond the old capacity
/// start null.
void pointer_array_resize(PointerArray& array, int32_t n);

/// Byte-width conversions (no UTF-8 decoding), each a new tracked allocation freed with mem_free;
/// a null text counts as empty.
/// A 16-bit text of the same length: each byte becomes one unit by sign extension (bytes 0x80 to
/// 0xFF give 0xFF80 to 0xFFFF), then a 0 unit.
uint16_t* text_widen_to_utf16(const char* text);
/// An 8-bit text of the same length: each unit's low byte, then a zero byte. The inverse of
/// text_widen_to_utf16; a unit whose low byte is 0 ends the text there for a reader of C texts.
char* text_narrow_from_utf16(const uint16_t* text);

/// Items of the game the runtime does not support: a debug line per report, the last name kept.
extern int32_t g_unsupported_count;
extern char g_unsupported_text[1024];
/// Reports one unsupported item by name.
void unsupported_item_report(const char* name);

/// Gives the runtime's own globals their first state: the random generator seeded with 0, the
/// instance id map's buckets, the live-object table (128 entries) and the collector's generation
/// records. The process entry calls it once, before anything else; safe to call again (tests).
void runtime_globals_init();
