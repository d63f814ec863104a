// runtime/robin_map.cpp: growth, insertion, removal and iteration of the robin-hood maps.
#include "runtime/robin_map.h"

#include "runtime/memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Entry storage is zero-filled: a zero hash marks every entry empty.
void* entries_alloc(int32_t capacity, size_t entry_size)
{
    return mem_alloc_tracked(size_t(capacity) * entry_size, "robin_map", __LINE__, MEM_ZERO);
}

// A power of two of at least 8: with the load factor below 7/8 every map then keeps an empty
// entry, which ends every probe sequence.
int32_t round_capacity(int32_t wanted)
{
    int32_t c = 8;
    while (c < wanted && c < (1 << 30)) c <<= 1;
    return c;
}

template <class Entry>
void map_init(RobinMap<Entry>& m)
{
    m.capacity = round_capacity(m.capacity);
    m.entries = static_cast<Entry*>(entries_alloc(m.capacity, sizeof(Entry)));
    m.mask = m.capacity - 1;
    m.count = 0;
    m.grow_threshold = int32_t(float(m.capacity) * ROBIN_MAP_LOAD_FACTOR);
}

template <class Entry>
void map_free(RobinMap<Entry>& m)
{
    mem_free(m.entries);
    m.entries = nullptr;
    m.count = 0;
    m.mask = 0;
    m.grow_threshold = 0;
}

// Places `carried` (a key not in the map), which has probe distance `d` at index `i`,
// without growing and without counting.
template <class Entry>
void place_new(RobinMap<Entry>& m, Entry carried, int32_t i, int32_t d)
{
    Entry* e = m.entries;
    const int32_t mask = m.mask;
    for (;; ++d) {
        if (e[i].hash <= 0) { e[i] = carried; return; }
        const int32_t r = (i - (e[i].hash & mask)) & mask;
        if (r < d) { std::swap(e[i], carried); d = r; }
        i = (i + 1) & mask;
    }
}

template <class Entry>
void map_grow(RobinMap<Entry>& m)
{
    Entry* old = m.entries;
    const int32_t old_capacity = m.capacity;
    m.capacity = old_capacity * 2;
    map_init(m);
    for (int32_t i = 0; i < old_capacity; ++i) {
        if (old[i].hash > 0) { place_new(m, old[i], old[i].hash & m.mask, 0); ++m.count; }
    }
    mem_free(old);
}

// Inserts or, when an entry with the same hash and the same key identity sits where
// the new entry would go, replaces that entry's value and key.
template <class Entry>
void map_insert(RobinMap<Entry>& m, Entry carried)
{
    if (!m.entries) {
        if (m.capacity <= 0) m.capacity = 8;
        map_init(m);
    }
    if (m.count > m.grow_threshold) map_grow(m);
    ++m.count;
    Entry* e = m.entries;
    const int32_t mask = m.mask;
    int32_t i = carried.hash & mask;
    for (int32_t d = 0;; ++d) {
        if (e[i].hash <= 0) { e[i] = carried; return; }
        const int32_t r = (i - (e[i].hash & mask)) & mask;
        if (r < d) {
            // The new key is absent (it would have been found before this entry):
            // the rest is a plain robin-hood placement of the displaced resident.
            std::swap(e[i], carried);
            place_new(m, carried, (i + 1) & mask, r + 1);
            return;
        }
        if (r == d && e[i].hash == carried.hash && e[i].key == carried.key) {
            e[i].value = carried.value;
            e[i].key = carried.key;
            --m.count;
            return;
        }
        i = (i + 1) & mask;
    }
}

template <class Entry>
void map_remove_at(RobinMap<Entry>& m, int32_t i)
{
    if (!m.entries || i < 0 || i >= m.capacity || m.entries[i].hash <= 0) return;
    Entry* e = m.entries;
    const int32_t mask = m.mask;
    for (;;) {
        const int32_t j = (i + 1) & mask;
        if (e[j].hash <= 0 || ((j - (e[j].hash & mask)) & mask) == 0) break;
        e[i] = e[j];
        i = j;
    }
    e[i].hash = 0;
    --m.count;
}

template <class Entry>
Entry* map_entry_at(const RobinMap<Entry>& m, int32_t n)
{
    if (n < 0 || n >= m.count || !m.entries) return nullptr;
    for (int32_t i = 0; i < m.capacity; ++i) {
        if (m.entries[i].hash > 0 && n-- == 0) return &m.entries[i];
    }
    return nullptr;
}

}  // namespace

// --- Hashes ---------------------------------------------------------------------------

uint32_t murmur3_x86_32(const void* data, size_t len, uint32_t seed)
{
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t c1 = 0xcc9e2d51u, c2 = 0x1b873593u;
    uint32_t h = seed;
    const size_t blocks = len / 4;
    for (size_t b = 0; b < blocks; ++b) {
        uint32_t k;
        std::memcpy(&k, p + b * 4, 4);   // little-endian host
        k *= c1;
        k = (k << 15) | (k >> 17);
        k *= c2;
        h ^= k;
        h = (h << 13) | (h >> 19);
        h = h * 5 + 0xe6546b64u;
    }
    const uint8_t* tail = p + blocks * 4;
    uint32_t k = 0;
    switch (len & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = (k << 15) | (k >> 17);
        k *= c2;
        h ^= k;
    }
    h ^= uint32_t(len);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

uint32_t string_key_hash(const char* text)
{
    return text ? murmur3_x86_32(text, std::strlen(text), 0) : 0;
}

int text_equal(const char* a, const char* b)
{
    if (a == b) return 1;
    if (!a || !b) return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

void robin_map_storage_free(void* entries) { mem_free(entries); }

// --- StrMap ---------------------------------------------------------------------------

void strmap_init(StrMap& m) { map_init(m); }
void strmap_free(StrMap& m) { map_free(m); }
// The map family's full set of calls; nothing in the player grows, walks or removes this way yet (tests name some).
void strmap_grow(StrMap& m) { map_grow(m); }
void strmap_remove_at(StrMap& m, int32_t index) { map_remove_at(m, index); }

int32_t strmap_find(const StrMap& m, const char* key)
{
    if (!key) return -1;
    return robin_map_find(m, robin_stored_hash(string_key_hash(key)),
                          [key](const StrMapEntry& e) { return text_equal(e.key, key) != 0; });
}

int32_t strmap_find_slot(const StrMap& m, const char* key) { return strmap_find(m, key); }

void strmap_insert(StrMap& m, const char* key, intptr_t value)
{
    if (!key) return;
    map_insert(m, StrMapEntry{value, key, robin_stored_hash(string_key_hash(key))});
}

StrMapEntry* strmap_next(const StrMap& m, int32_t& cursor, const char*& key)
{
    StrMapEntry* e = robin_map_next(m, cursor);
    if (e) key = e->key;
    return e;
}

StrMapEntry* strmap_next_remove(StrMap& m, int32_t& cursor, const char*& key)
{
    StrMapEntry* e = robin_map_next(m, cursor);
    if (e) {
        key = e->key;
        e->hash = 0;
        --m.count;
    }
    return e;
}

StrMapEntry* strmap_next_counted(const StrMap& m, RobinCursor& cursor, const char*& key)
{
    if (cursor.visited >= m.count) return nullptr;
    StrMapEntry* e = robin_map_next(m, cursor.index);
    if (e) {
        key = e->key;
        ++cursor.visited;
    }
    return e;
}

StrMapEntry* strmap_entry_at(const StrMap& m, int32_t n, const char*& key)
{
    StrMapEntry* e = map_entry_at(m, n);
    if (e) key = e->key;
    return e;
}

// --- PropertyMap ----------------------------------------------------------------------

void property_map_init(PropertyMap& m) { map_init(m); }
// Part of the map family; nothing in the player calls these yet.
void property_map_free(PropertyMap& m) { map_free(m); }
void property_map_grow(PropertyMap& m) { map_grow(m); }

void property_map_insert(PropertyMap& m, int32_t key, ScriptValue* value)
{
    map_insert(m, PropertyMapEntry{value, key, robin_stored_hash(int_key_hash(key))});
}

ScriptValue* property_map_entry_at(const PropertyMap& m, int32_t n, int32_t& key)
{
    PropertyMapEntry* e = map_entry_at(m, n);
    if (!e) return nullptr;
    key = e->key;
    return e->value;
}

// --- RememberedSet --------------------------------------------------------------------

void remembered_set_init(RememberedSet& m) { map_init(m); }
void remembered_set_free(RememberedSet& m) { map_free(m); }
// Part of the map family; nothing in the player calls it yet.
void remembered_set_grow(RememberedSet& m) { map_grow(m); }
void remembered_set_remove_at(RememberedSet& m, int32_t index) { map_remove_at(m, index); }

int32_t remembered_set_find(const RememberedSet& m, const ScriptObject* key)
{
    return robin_map_find(m, robin_stored_hash(pointer_key_hash(key)),
                          [key](const RememberedSetEntry& e) { return e.key == key; });
}

int32_t remembered_set_find_hash(const RememberedSet& m, const ScriptObject* key)
{
    return robin_map_find(m, robin_stored_hash(pointer_key_hash(key)),
                          [](const RememberedSetEntry&) { return true; });
}

void remembered_set_insert(RememberedSet& m, ScriptObject* key, ScriptObject* value)
{
    map_insert(m, RememberedSetEntry{value, key, robin_stored_hash(pointer_key_hash(key))});
}

void remembered_set_remove(RememberedSet& m, ScriptObject* object)
{
    if (!object) return;
    remembered_set_remove_at(m, remembered_set_find(m, object));
}

bool remembered_set_contains(const RememberedSet& m, const ScriptObject* object)
{
    if (!object) return false;
    const int32_t i = remembered_set_find(m, object);
    return i >= 0 && m.entries[i].value != nullptr;
}
