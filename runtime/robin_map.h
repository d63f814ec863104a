// runtime/robin_map.h: open-addressing hash maps with robin-hood insertion and backward-shift removal.
//
// One design, three key types: StrMap (text keys: variable names, built-in variable
// table, sprite names), PropertyMap (variable id to value slot: an object's map storage)
// and RememberedSet (object pointers: one per collector generation).
//
// Invariants shared by every map of the family:
// - capacity is a power of two, mask = capacity - 1, home index of a hash h is h & mask;
// - an entry whose hash is 0 (or negative) is empty; stored hashes are in 1 .. 2^31 - 1;
// - an entry at index i with hash h sits (capacity + i - (h & mask)) & mask places after
//   its home index (its probe distance), and every entry between its home and it has a
//   probe distance at least as large as its own distance there (robin-hood order), so a
//   lookup stops at the first entry it would have displaced;
// - removal shifts the following run back by one, so no tombstone is ever left.
// Lookups always compare the keys as well as the hashes, so two keys with equal hashes
// never answer for each other.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Fraction of a map's entries that may be used before the next insertion doubles it.
/// Must stay below 7/8 so that a map of capacity 8 always keeps one empty entry, which
/// ends every probe sequence.
inline constexpr float ROBIN_MAP_LOAD_FACTOR = 0.75f;

// --- Hashes -------------------------------------------------------------------------

/// MurmurHash3 in its x86 32-bit form over `len` bytes.
uint32_t murmur3_x86_32(const void* data, size_t len, uint32_t seed);
/// The hash of a text key: MurmurHash3 x86_32, seed 0, over the bytes without the NUL.
uint32_t string_key_hash(const char* text);
/// The hash of an integer key (variable ids, room maps).
inline uint32_t int_key_hash(int32_t key) { return uint32_t(key) * 0x9E3779B1u + 1u; }
// Hash and equality of integer keys; nothing in the player calls these yet.
inline uint32_t slot_key_hash(int32_t key) { return int_key_hash(key); }
/// The hash of an object pointer: MurmurHash3's 64-bit finaliser over the whole address, so
/// that objects allocated one after another (a few dozen bytes apart) get unrelated hashes and
/// a remembered set of many young neighbours does not pile them into one probe run.
inline uint32_t pointer_key_hash(const void* p)
{
    uint64_t x = uint64_t(uintptr_t(p));
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return uint32_t(x);
}

/// The hash an entry stores: the key's hash without its sign bit. A key whose hash would
/// be 0 (the empty mark) stores 1 instead; lookups compare keys, so it stays distinct.
inline int32_t robin_stored_hash(uint32_t h)
{
    int32_t s = int32_t(h & 0x7FFFFFFFu);
    return s != 0 ? s : 1;
}

/// Byte-wise equality of two NUL-terminated texts: 1 when equal, else 0.
int text_equal(const char* a, const char* b);
inline int int_key_equal(int32_t a, int32_t b) { return a == b; }

// --- Records --------------------------------------------------------------------------

struct StrMapEntry {
    intptr_t value;   // an index or a pointer, as the owner decides
    const char* key;  // not owned: the caller keeps the text alive while it is in the map
    int32_t hash;     // 0: empty
};
struct PropertyMapEntry {
    ScriptValue* value;  // the 16-byte value slot
    int32_t key;         // variable id
    int32_t hash;        // 0: empty
};
struct RememberedSetEntry {
    ScriptObject* value;  // the same object as the key
    ScriptObject* key;
    int32_t hash;         // 0: empty
};

/// Frees entry storage of a map (null allowed).
void robin_map_storage_free(void* entries);

/// The map record shared by the family. Set `capacity` (rounded up to a power of two of at
/// least 8) and call the map's init; the destructor frees the
/// entries. A map whose entries were never allocated answers every lookup with -1 and
/// allocates them (at its capacity, or 8) on its first insertion.
template <class Entry>
struct RobinMap {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t grow_threshold = 0;
    Entry* entries = nullptr;

    RobinMap() = default;
    explicit RobinMap(int32_t start_capacity) : capacity(start_capacity) {}
    RobinMap(const RobinMap&) = delete;
    RobinMap& operator=(const RobinMap&) = delete;
    RobinMap(RobinMap&& o) noexcept { take(o); }
    RobinMap& operator=(RobinMap&& o) noexcept
    {
        if (this != &o) { robin_map_storage_free(entries); take(o); }
        return *this;
    }
    ~RobinMap() { robin_map_storage_free(entries); }

  private:
    void take(RobinMap& o)
    {
        capacity = o.capacity; count = o.count; mask = o.mask; grow_threshold = o.grow_threshold;
        entries = o.entries;
        o.entries = nullptr; o.count = 0; o.mask = 0; o.grow_threshold = 0;
    }
};

struct StrMap : RobinMap<StrMapEntry> { using RobinMap::RobinMap; };
struct PropertyMap : RobinMap<PropertyMapEntry> { using RobinMap::RobinMap; };
struct RememberedSet : RobinMap<RememberedSetEntry> { using RobinMap::RobinMap; };

/// Cursor of strmap_next_counted: the storage index and how many used entries were seen.
struct RobinCursor {
    int32_t index = 0;
    int32_t visited = 0;
};

// --- Operations -----------------------------------------------------------------------

/// Allocates `capacity` zeroed entries (capacity rounded up to a power of two, at least 8),
/// sets mask, count 0 and the threshold. Earlier entries are not freed.
void strmap_init(StrMap& m);
void property_map_init(PropertyMap& m);
void remembered_set_init(RememberedSet& m);
/// Frees the entries and empties the map; the capacity is kept for a later init.
void strmap_free(StrMap& m);
void property_map_free(PropertyMap& m);
void remembered_set_free(RememberedSet& m);

/// Entry index of the key, or -1. Text keys are compared byte-wise.
int32_t strmap_find(const StrMap& m, const char* key);
/// The same lookup as strmap_find (both compare the texts).
int32_t strmap_find_slot(const StrMap& m, const char* key);
inline int32_t property_map_find(const PropertyMap& m, int32_t key);
int32_t remembered_set_find(const RememberedSet& m, const ScriptObject* key);
/// Index of the first entry with the key's hash (not comparing the pointer), or -1.
int32_t remembered_set_find_hash(const RememberedSet& m, const ScriptObject* key);

/// Inserts, or replaces the value of the entry with the same key. A StrMap key is the same
/// when it is the same text pointer: the same text in another buffer makes a second entry.
void strmap_insert(StrMap& m, const char* key, intptr_t value);
void property_map_insert(PropertyMap& m, int32_t key, ScriptValue* value);
void remembered_set_insert(RememberedSet& m, ScriptObject* key, ScriptObject* value);

/// Doubles the capacity and re-inserts every entry in storage order (called by insert).
void strmap_grow(StrMap& m);
void property_map_grow(PropertyMap& m);
void remembered_set_grow(RememberedSet& m);

/// Removes the entry at `index` by backward shift (nothing for an index outside the map
/// or an empty entry).
void strmap_remove_at(StrMap& m, int32_t index);
void remembered_set_remove_at(RememberedSet& m, int32_t index);
/// Removes the object when present; nothing for null or an absent object.
void remembered_set_remove(RememberedSet& m, ScriptObject* object);
/// True when the object is non-null and the set holds it (whole-pointer comparison).
bool remembered_set_contains(const RememberedSet& m, const ScriptObject* object);

/// Next used entry at or after `cursor` in storage order, or null at the end; the cursor
/// moves past it and its key is written to `key`.
StrMapEntry* strmap_next(const StrMap& m, int32_t& cursor, const char*& key);
/// Like strmap_next, and takes the returned entry out of the map (hash 0, count - 1)
/// without moving any other entry. Only for emptying a map completely: the entry's
/// value and key stay readable until the next insertion.
StrMapEntry* strmap_next_remove(StrMap& m, int32_t& cursor, const char*& key);
/// Like strmap_next, but stops as soon as `count` entries were visited.
StrMapEntry* strmap_next_counted(const StrMap& m, RobinCursor& cursor, const char*& key);
/// The n-th used entry (from 0) in storage order, or null.
StrMapEntry* strmap_entry_at(const StrMap& m, int32_t n, const char*& key);
/// The value slot of the n-th used entry (from 0) in storage order, or null when n is
/// negative or not below count.
ScriptValue* property_map_entry_at(const PropertyMap& m, int32_t n, int32_t& key);
/// Storage-order iteration over any map of the family (property maps, remembered sets).
template <class Entry>
inline Entry* robin_map_next(const RobinMap<Entry>& m, int32_t& cursor)
{
    for (int32_t i = cursor < 0 ? 0 : cursor; i < m.capacity && m.entries; ++i) {
        if (m.entries[i].hash > 0) { cursor = i + 1; return &m.entries[i]; }
    }
    cursor = m.capacity;
    return nullptr;
}

// --- Inline lookup core -----------------------------------------------------------------

/// Probes from the home index of `h`; `match` tells whether an entry with hash h is the key.
template <class Entry, class Match>
inline int32_t robin_map_find(const RobinMap<Entry>& m, int32_t h, Match match)
{
    const Entry* e = m.entries;
    if (!e) [[unlikely]] return -1;
    const int32_t mask = m.mask;
    int32_t i = h & mask;
    for (int32_t steps = 0;; ++steps) {
        const int32_t eh = e[i].hash;
        if (eh <= 0) return -1;
        if (eh == h && match(e[i])) return i;
        if (steps > ((i - (eh & mask)) & mask)) return -1;
        i = (i + 1) & mask;
    }
}

inline int32_t property_map_find(const PropertyMap& m, int32_t key)
{
    return robin_map_find(m, robin_stored_hash(int_key_hash(key)),
                          [key](const PropertyMapEntry& e) { return e.key == key; });
}
