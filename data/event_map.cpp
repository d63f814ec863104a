// data/event_map.cpp: the robin-hood maps of an object definition: event handlers by (event type, number) and children by object index.
#include "data/event_map.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "runtime/robin_map.h"
#include "data/event_code.h"

// Runs two hash tables on one set of templates: event handlers by event key, on which the table
// holds references, and child definitions by object index, on which it holds none. An insert looks
// the key up, grows the table if the threshold is reached and then places the item; a removal
// finds the entry and closes the gap behind it. The event side wraps its changes so that they also
// move g_event_maps_changed and drop the map's remembered lookup, which event_map_lookup fills
// again.
int32_t event_key_hash(int64_t key)
{
    const uint64_t product = uint64_t(key) * 0x9E3779B97F4A7C55ull;
    // Key 1 gives the high word 0x9E3779B9; adding 1 and dropping the sign bit leaves 0x1E3779BA,
    // which is home index 2 in a table of 8.
    const int32_t h = int32_t((uint32_t(product >> 32) + 1u) & 0x7FFFFFFFu);
    // A high word of 0x7FFFFFFF ends up as 0 above, and storing that would make a used entry look
    // empty.
    return h != 0 ? h : 1;
}

namespace {

inline int32_t child_key_hash(int32_t key) { return robin_stored_hash(int_key_hash(key)); }

int32_t round_capacity(int32_t capacity)
{
    // 20 becomes 32, while zero or a negative number becomes 8. The upper bound in the loop keeps
    // the shift from overflowing.
    int32_t c = 8;
    while (c < capacity && c < (1 << 29)) c <<= 1;
    return c;
}

// The two maps differ only in their entry, their key hash and what an entry holds a
// reference on; these traits say how.
struct EventTraits {
    using Map = EventMap;
    using Entry = EventMapEntry;
    using Key = int64_t;
    using Value = EventCode*;
    static int32_t hash(int64_t key) { return event_key_hash(key); }
    static Value value(const Entry& e) { return e.handler; }
    static void set_value(Entry& e, Value v) { e.handler = v; }
    static void retain(Value v) { event_code_retain(v); }
    static void release(Value v) { event_code_release(v); }
    static void grow(Map& m) { event_map_grow(m); }
};

struct ChildTraits {
    using Map = ChildMap;
    using Entry = ChildMapEntry;
    using Key = int32_t;
    using Value = ObjectDefinition*;
    static int32_t hash(int32_t key) { return child_key_hash(key); }
    static Value value(const Entry& e) { return e.value; }
    static void set_value(Entry& e, Value v) { e.value = v; }
    // The map does not own object definitions, so freeing it or removing a key leaves them alive.
    static void retain(Value) {}
    static void release(Value) {}
    static void grow(Map& m);
};

// Overwrites the entries pointer without freeing it: callers free the old block first or keep
// their own pointer to it, as map_grow does.
template <class T>
void map_allocate(typename T::Map& m, int32_t capacity)
{
    m.capacity = round_capacity(capacity);
    m.mask = m.capacity - 1;
    m.count = 0;
    m.grow_threshold = int32_t(float(m.capacity) * ROBIN_MAP_LOAD_FACTOR);
    m.entries = static_cast<typename T::Entry*>(std::calloc(size_t(m.capacity), sizeof(typename T::Entry)));
    if (!m.entries) throw std::bad_alloc();
}

// Capacity is left as it was, so an insert after a free allocates the same size again. Calling it
// twice is harmless, since the entries are null by then.
template <class T>
void map_free(typename T::Map& m)
{
    if (m.entries)
        for (int32_t i = 0; i < m.capacity; ++i)
            if (m.entries[i].hash > 0) T::release(T::value(m.entries[i]));
    std::free(m.entries);
    m.entries = nullptr;
    m.count = 0;
}

template <class T>
int32_t map_find_index(const typename T::Map& m, typename T::Key key)
{
    if (!m.entries) return -1;
    const int32_t h = T::hash(key);
    int32_t pos = h & m.mask;
    for (int32_t probes = 0;; ++probes) {
        const typename T::Entry& e = m.entries[pos];
        if (e.hash == 0) return -1;
        // In a table of 8, an entry with hash 14 at position 1 has home 6, so its distance is (8 +
        // 1 - 6) & 7 = 3.
        const int32_t distance = (m.capacity + pos - (e.hash & m.mask)) & m.mask;
        // Had the key been present, it would have displaced this entry, which is closer to its
        // home. The test also ends the search in a full table, because no distance exceeds the
        // mask.
        if (probes > distance) return -1;
        if (e.hash == h && e.key == key) return pos;
        pos = (pos + 1) & m.mask;
    }
}

// Places an item whose key is absent; its reference is already accounted for.
template <class T>
void map_place(typename T::Map& m, typename T::Key key, int32_t hash, typename T::Value value)
{
    typename T::Entry item{};
    T::set_value(item, value);
    item.key = key;
    item.hash = hash;
    int32_t pos = hash & m.mask;
    int32_t distance = 0;
    for (;;) {
        typename T::Entry& e = m.entries[pos];
        if (e.hash == 0) {
            e = item;
            return;
        }
        const int32_t existing = (m.capacity + pos - (e.hash & m.mask)) & m.mask;
        // The item further from home takes the slot. An item at distance 2 meeting an entry at
        // distance 1 swaps with it, and the displaced entry travels on, reaching the next slot at
        // distance 2.
        if (existing < distance) {
            std::swap(e, item);
            distance = existing;
        }
        pos = (pos + 1) & m.mask;
        ++distance;
    }
}

template <class T>
void map_grow(typename T::Map& m)
{
    typename T::Entry* old = m.entries;
    const int32_t old_capacity = m.capacity;
    const int32_t count = m.count;
    map_allocate<T>(m, old_capacity * 2);
    // Stored hashes do not depend on the capacity, so they are used again as they are. References
    // move along with the entries, with no retain or release.
    for (int32_t i = 0; i < old_capacity; ++i)
        if (old[i].hash > 0) map_place<T>(m, old[i].key, old[i].hash, T::value(old[i]));
    // map_allocate set the count to 0 and map_place does not touch it.
    m.count = count;
    std::free(old);
}

template <class T>
void map_insert(typename T::Map& m, typename T::Key key, typename T::Value value)
{
    if (!m.entries) map_allocate<T>(m, m.capacity);
    const int32_t found = map_find_index<T>(m, key);
    // Retaining comes before the release below: if the same handler is inserted again, its count
    // cannot drop to zero in between.
    T::retain(value);
    if (found >= 0) {
        typename T::Value old = T::value(m.entries[found]);
        T::set_value(m.entries[found], value);
        T::release(old);
        return;
    }
    // Reached only for a new key, so replacing a handler never grows the table. Growing must come
    // before placing, which depends on the new mask.
    if (m.count >= m.grow_threshold) T::grow(m);
    map_place<T>(m, key, T::hash(key), value);
    ++m.count;
}

template <class T>
bool map_remove(typename T::Map& m, typename T::Key key)
{
    int32_t pos = map_find_index<T>(m, key);
    if (pos < 0) return false;
    // Saved now because the shift may overwrite this entry.
    typename T::Value old = T::value(m.entries[pos]);
    // Backward shift: every following entry that is away from its home moves back one.
    for (;;) {
        const int32_t next = (pos + 1) & m.mask;
        typename T::Entry& e = m.entries[next];
        // An entry already at its home must stay: moved back, it would lie before the point where
        // its lookup starts.
        if (e.hash == 0 || ((m.capacity + next - (e.hash & m.mask)) & m.mask) == 0) break;
        m.entries[pos] = e;
        pos = next;
    }
    // After a shift this slot still holds a copy of the last entry moved, so it has to be emptied.
    m.entries[pos] = typename T::Entry{};
    --m.count;
    // Released last, when the table is whole again, since this may delete the handler.
    T::release(old);
    return true;
}

// A walk starts with the cursor at 0; a negative cursor ends it at once.
template <class T>
typename T::Entry* map_next(const typename T::Map& m, int32_t& cursor)
{
    if (!m.entries) return nullptr;
    while (cursor >= 0 && cursor < m.capacity) {
        typename T::Entry* e = &m.entries[cursor++];
        if (e->hash > 0) return e;
    }
    return nullptr;
}

// Defined down here because its body needs map_grow declared first.
void ChildTraits::grow(ChildMap& m) { map_grow<ChildTraits>(m); }

}  // namespace

uint32_t g_event_maps_changed = 0;

EventMap::~EventMap() { event_map_free(*this); }

void event_map_init(EventMap& map, int32_t capacity)
{
    ++g_event_maps_changed;
    // The remembered handler may be deleted by the release that follows.
    map.last_valid = false;
    map_free<EventTraits>(map);
    map_allocate<EventTraits>(map, capacity);
}
void event_map_free(EventMap& map)
{
    ++g_event_maps_changed;
    map.last_valid = false;
    map_free<EventTraits>(map);
}
// Called by the inline event_map_find in event_map.h when its one-entry cache misses.
EventCode* event_map_lookup(const EventMap& map, int64_t key)
{
    const int32_t i = map_find_index<EventTraits>(map, key);
    EventCode* const handler = i < 0 ? nullptr : map.entries[i].handler;
    // A missing key is remembered as well, with a null handler, so repeated questions about an
    // unhandled event skip the search.
    map.last_key = key;
    map.last_handler = handler;
    map.last_valid = true;
    return handler;
}
void event_map_insert(EventMap& map, int64_t key, EventCode* handler)
{
    // An insert that also grows the map moves this counter twice, so its holders can compare it
    // for a difference but not read it as a number of inserts.
    ++g_event_maps_changed;
    map.last_valid = false;
    map_insert<EventTraits>(map, key, handler);
}
void event_map_grow(EventMap& map)
{
    // Every entry moves to a new position: a walk's cursor taken before means nothing after.
    ++g_event_maps_changed;
    map.last_valid = false;
    // Without entries the present capacity is allocated, not twice that.
    if (!map.entries) map_allocate<EventTraits>(map, map.capacity);
    else map_grow<EventTraits>(map);
}
bool event_map_remove(EventMap& map, int64_t key)
{
    // Moves even when the key turns out to be absent, which costs holders one needless lookup.
    ++g_event_maps_changed;
    map.last_valid = false;
    return map_remove<EventTraits>(map, key);
}
EventMapEntry* event_map_next(const EventMap& map, int32_t& cursor) { return map_next<EventTraits>(map, cursor); }

ChildMap::~ChildMap() { child_map_free(*this); }

void child_map_init(ChildMap& map, int32_t capacity)
{
    map_free<ChildTraits>(map);
    map_allocate<ChildTraits>(map, capacity);
}
void child_map_free(ChildMap& map) { map_free<ChildTraits>(map); }
// Inspection for tests; the link pass walks the child map with child_map_next.
ObjectDefinition* child_map_find(const ChildMap& map, int32_t key)
{
    const int32_t i = map_find_index<ChildTraits>(map, key);
    return i < 0 ? nullptr : map.entries[i].value;
}
void child_map_insert(ChildMap& map, int32_t key, ObjectDefinition* value) { map_insert<ChildTraits>(map, key, value); }
bool child_map_remove(ChildMap& map, int32_t key) { return map_remove<ChildTraits>(map, key); }
ChildMapEntry* child_map_next(const ChildMap& map, int32_t& cursor) { return map_next<ChildTraits>(map, cursor); }
