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

/// Items of the game the runtime does not support: a debug line per report, the last name kept.
extern int32_t g_unsupported_count;
extern char g_unsupported_text[1024];
/// Reports one unsupported item by name.
void unsupported_item_report(const char* name);

/// Gives the runtime's own globals their first state: the random generator seeded with 0, the
/// instance id map's buckets, the live-object table (128 entries) and the collector's generation
/// records. The process entry calls it once, before anything else; safe to call again (tests).
void runtime_globals_init();
