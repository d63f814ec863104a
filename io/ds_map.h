// io/ds_map.h: the map container, a chained hash map from script values to script values.
//
// Keys are placed by value_hash and matched when their hashes are equal and value_compare gives 0
// at g_value_epsilon. Iteration runs bucket 0 to mask, each chain in insertion order, so the order
// across buckets follows the key hashes. The bucket count is fixed when the map is made, since
// that order is what scripts, saved text forms and the debugger see; lookups go through a second,
// growing index (chains through `index_next`, at most one node per slot on average), so finding a
// key stays cheap however many keys the map holds. A value whose kind word carries VALUE_MARK_MAP
// or VALUE_MARK_LIST makes the map the owner of that nested container: clearing destroys it.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct DsMapEntry {
    ScriptValue key;
    ScriptValue value;
};

struct DsMapNode {
    DsMapNode* prev;
    DsMapNode* next;
    DsMapNode* index_next;  ///< the next node of the same lookup slot, in insertion order
    uint32_t hash;
    DsMapEntry entry;  // owned with the node: one allocation per entry
};

struct DsMapBucket {
    DsMapNode* head;
    DsMapNode* tail;
};

struct DsMapTable {
    DsMapBucket* buckets;
    int32_t mask;
    int32_t count;
    DsMapNode** index;   ///< lookup slots by hash & index_mask
    int32_t index_mask;  ///< slots - 1; the slots double once the count passes them
    int32_t number_keys; ///< entries whose key is a number (real, int32, int64 or bool)
};

struct DsMap {
    DsMapTable* table;
    /// Set when the map is made, from a counter that never repeats: tells a map apart from a later
    /// one that took the same slot (and perhaps the same memory).
    uint64_t serial = 0;
};

/// Debugger-link iterator over a map's chains.
struct DsMapIterator {
    int32_t bucket;
    DsMapNode* node;
    DsMapTable* table;
};

/// The most buckets a map gets, whatever is asked.
constexpr int32_t DS_MAP_MAX_BUCKETS = 1 << 20;

/// A new map with 256 buckets, or with `buckets` buckets (rounded up to a power of two, at least 1,
/// at most DS_MAP_MAX_BUCKETS).
DsMap* ds_map_new_detached(int32_t buckets = 256);
/// Makes the map's table in place: 256 buckets, or `buckets` as ds_map_new_detached rounds them.
void ds_map_init(DsMap* map);
void ds_map_init_buckets(DsMap* map, int32_t buckets);
/// The serial of the map in slot `id` (under the lock); 0 when there is none.
uint64_t ds_map_serial(int64_t id);
/// Empties the map, destroying the nested containers its values own (under the container lock).
void ds_map_clear(DsMap* map);
/// Clears, then frees the table; the caller frees the handle (ds_map_delete_handle does both).
void ds_map_destroy(DsMap* map);
void ds_map_delete_handle(DsMap* map);

DsMapEntry* ds_map_find(DsMap* map, const ScriptValue* key);
bool ds_map_exists(DsMap* map, const ScriptValue* key);
/// True when a new entry was added; false, with nothing changed, when an equal key is present.
bool ds_map_insert(DsMap* map, const ScriptValue* key, const ScriptValue* value);
/// Adds the pair without looking for an equal key: for callers that know the key is absent
/// (a map filled from a source whose keys are unique).
void ds_map_append_absent(DsMap* map, const ScriptValue* key, const ScriptValue* value);
/// Inserts (text key → the text when given, else the real).
bool ds_map_add_named_pair(DsMap* map, const char* key, double real, const char* text);
/// Present: `old` gets the old value, key and value are replaced. Absent: `old` gets the new value
/// and the pair is added. `old` may be null; it must hold a releasable value otherwise.
void ds_map_replace(DsMap* map, const ScriptValue* key, const ScriptValue* value, ScriptValue* old);
/// Present: only the value is replaced (the stored key stays), true. Absent: inserted, false.
bool ds_map_set(DsMap* map, const ScriptValue* key, const ScriptValue* value);
bool ds_map_delete(DsMap* map, const ScriptValue* key);
/// This map becomes a copy of `source`. The copy holds plain ids: nested markers are cleared, so
/// only the source owns its nested containers.
void ds_map_copy(DsMap* map, const DsMap* source);

int32_t ds_map_size(const DsMap* map);
bool ds_map_empty(const DsMap* map);
DsMapEntry* ds_map_first_key(DsMap* map);
DsMapEntry* ds_map_last_key(DsMap* map);
/// The entry after or before the first entry, in iteration order, whose key equals `key` by
/// value_compare alone (so a numeric text finds a number key); null when there is none or it is
/// the last or first. A key whose equals all share its hash (a text no number can equal, a text
/// in a map without number keys, undefined, an array, a pointer) is found through the lookup
/// index; a number is searched for along the iteration, as equality within the tolerance is not
/// a matter of hashes.
DsMapEntry* ds_map_next_key(DsMap* map, const ScriptValue* key);
DsMapEntry* ds_map_prev_key(DsMap* map, const ScriptValue* key);

/// Moves to the first non-empty bucket at or after it->bucket and returns its head entry; at the
/// end (or once bucket is −1) sets bucket −1, node null and returns null. The caller walks the
/// chain through node->next, then advances bucket by one itself.
DsMapEntry* ds_map_iter_next(DsMapIterator* it);
