// data/event_map.h: the robin-hood maps of an object definition: event handlers by (event type, number) and children by object index.
//
// Both maps use open addressing with robin-hood displacement: capacity a power of two,
// mask = capacity - 1, the home index of a hash h is h & mask, and an entry's probe
// distance is (capacity + position - (hash & mask)) & mask. A stored hash of 0 marks an
// empty entry. Removal shifts the following run back by one, so no deleted markers are
// ever left behind and a lookup can stop at the first entry it would have displaced.
// The maps grow (doubling) once their count passes capacity x ROBIN_MAP_LOAD_FACTOR.
#pragma once
#include <cstdint>

class EventCode;
struct ObjectDefinition;

/// The 64-bit key of (event type, number): low word the number, high word the type with
/// the number's sign OR-ed in (as any int32 widened to 64 bits).
inline int64_t event_key(int32_t type, int32_t number)
{
    return int64_t(uint64_t(uint32_t(type)) << 32 | uint64_t(int64_t(number)));
}
inline int32_t event_key_type(int64_t key) { return int32_t(uint64_t(key) >> 32); }
inline int32_t event_key_number(int64_t key) { return int32_t(uint32_t(uint64_t(key))); }

/// Hash of an event key: the high 32 bits of the low 64 bits of key x 0x9E3779B97F4A7C55,
/// plus 1, without the sign bit (0 stays the empty mark: a key hashing to 0 stores 1).
int32_t event_key_hash(int64_t key);

struct EventMapEntry {
    EventCode* handler;  ///< one reference held by this map
    int64_t key;
    int32_t hash;  ///< 0: empty
};

/// Handlers by key. Every entry holds one reference on its handler (handlers are shared
/// between the maps of an object and its descendants, never copied). The last key found (or
/// found missing) is remembered with its answer until the map next changes: a pass over many
/// instances of one object asks for the same event again and again.
struct EventMap {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t grow_threshold = 0;
    EventMapEntry* entries = nullptr;
    mutable bool last_valid = false;
    mutable int64_t last_key = 0;
    mutable EventCode* last_handler = nullptr;

    EventMap() = default;
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;
    ~EventMap();
};

/// Counts the changes of every event map (made, emptied, a key added, replaced or removed): who
/// keeps a handler found earlier looks it up again once this has moved.
extern uint32_t g_event_maps_changed;

/// Allocates `capacity` empty entries (rounded up to a power of two, at least 8); any
/// previous content is released first.
void event_map_init(EventMap& map, int32_t capacity);
/// Releases every handler reference and frees the entries; the map is then empty.
void event_map_free(EventMap& map);
/// The handler of the key, or null.
EventCode* event_map_lookup(const EventMap& map, int64_t key);
inline EventCode* event_map_find(const EventMap& map, int64_t key)
{
    if (map.last_valid && map.last_key == key) return map.last_handler;
    return event_map_lookup(map, key);
}
/// Inserts the handler (taking a reference) or, when the key is present, replaces the
/// entry's handler (the old one loses the map's reference) and leaves the count as it was.
void event_map_insert(EventMap& map, int64_t key, EventCode* handler);
/// Doubles the capacity and places every entry again (event_map_insert grows through it once the
/// count reaches the threshold); a map without entries gets its first ones allocated.
void event_map_grow(EventMap& map);
/// Removes the key's entry (releasing its reference); false when the key is absent.
bool event_map_remove(EventMap& map, int64_t key);
/// The next used entry at or after `cursor` in storage order (the cursor moves past it),
/// or null at the end. Entries must not be inserted or removed while walking.
EventMapEntry* event_map_next(const EventMap& map, int32_t& cursor);

struct ChildMapEntry {
    ObjectDefinition* value;
    int32_t key;   ///< child object index
    int32_t hash;  ///< 0: empty
};

/// Children of an object by their object index (the integer hash of the runtime maps).
struct ChildMap {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t grow_threshold = 0;
    ChildMapEntry* entries = nullptr;

    ChildMap() = default;
    ChildMap(const ChildMap&) = delete;
    ChildMap& operator=(const ChildMap&) = delete;
    ~ChildMap();
};

void child_map_init(ChildMap& map, int32_t capacity);
void child_map_free(ChildMap& map);
ObjectDefinition* child_map_find(const ChildMap& map, int32_t key);
void child_map_insert(ChildMap& map, int32_t key, ObjectDefinition* value);
bool child_map_remove(ChildMap& map, int32_t key);
ChildMapEntry* child_map_next(const ChildMap& map, int32_t& cursor);
