// io/ds_map.cpp: the map container.
#include "io/ds_map.h"

#include <algorithm>
#include <atomic>

#include "io/ds_nested.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/text.h"
#include "vm/text_helpers.h"

namespace {

// Scripts choose the bucket count; it only trades memory for chain length, so a request past
// DS_MAP_MAX_BUCKETS gets that many rather than an allocation that cannot succeed.
int32_t bucket_count_for(int32_t requested)
{
    int32_t n = 1;
    while (n < requested && n < DS_MAP_MAX_BUCKETS) n <<= 1;
    return n;
}

// Lookup slots a new map starts with; they double whenever the count passes them.
constexpr int32_t INDEX_SLOTS_FIRST = 16;
constexpr int32_t INDEX_SLOTS_MAX = 1 << 30;

DsMapTable* table_new(int32_t buckets)
{
    const int32_t n = bucket_count_for(buckets);
    auto* table = new DsMapTable;
    table->buckets = new DsMapBucket[n]();
    table->mask = n - 1;
    table->count = 0;
    table->index = new DsMapNode*[INDEX_SLOTS_FIRST]();
    table->index_mask = INDEX_SLOTS_FIRST - 1;
    table->number_keys = 0;
    return table;
}

// Adds a node at the end of its lookup slot's chain, so nodes of one hash keep their order.
void index_link(DsMapTable* t, DsMapNode* node)
{
    node->index_next = nullptr;
    DsMapNode** at = &t->index[node->hash & static_cast<uint32_t>(t->index_mask)];
    while (*at) at = &(*at)->index_next;
    *at = node;
}

void index_unlink(DsMapTable* t, DsMapNode* node)
{
    for (DsMapNode** at = &t->index[node->hash & static_cast<uint32_t>(t->index_mask)]; *at; at = &(*at)->index_next)
        if (*at == node) {
            *at = node->index_next;
            return;
        }
}

// Doubles the lookup slots and relinks every node in iteration order (nodes of one hash share a
// bucket, so their order is kept).
void index_grow(DsMapTable* t)
{
    const int32_t slots = (t->index_mask + 1) * 2;
    delete[] t->index;
    t->index = new DsMapNode*[size_t(slots)]();
    t->index_mask = slots - 1;
    for (int32_t b = 0; b <= t->mask; ++b)
        for (DsMapNode* n = t->buckets[b].head; n; n = n->next) index_link(t, n);
}

bool is_number(const ScriptValue* v)
{
    const uint32_t k = value_kind(v);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

void node_free(DsMapNode* node)
{
    value_release(&node->entry.key);
    value_release(&node->entry.value);
    delete node;
}

// Appends a new node holding copies of key and value at the tail of its bucket.
DsMapNode* append(DsMapTable* t, uint32_t hash, const ScriptValue* key, const ScriptValue* value)
{
    auto* node = new DsMapNode;
    node->hash = hash;
    value_set_released(&node->entry.key);
    value_set_released(&node->entry.value);
    value_copy(&node->entry.key, key);
    value_copy(&node->entry.value, value);
    DsMapBucket& b = t->buckets[hash & static_cast<uint32_t>(t->mask)];
    node->prev = b.tail;
    node->next = nullptr;
    if (b.tail) b.tail->next = node; else b.head = node;
    b.tail = node;
    ++t->count;
    if (is_number(key)) ++t->number_keys;
    if (t->count > t->index_mask + 1 && t->index_mask + 1 < INDEX_SLOTS_MAX)
        index_grow(t);  // relinks the new node too
    else
        index_link(t, node);
    return node;
}

// The first node, in insertion order among those of its hash, whose key equals `key`.
DsMapNode* find_node(const DsMapTable* t, const ScriptValue* key, uint32_t hash)
{
    for (DsMapNode* n = t->index[hash & static_cast<uint32_t>(t->index_mask)]; n; n = n->index_next)
        if (n->hash == hash && value_compare(&n->entry.key, key, g_value_epsilon) == 0) return n;
    return nullptr;
}

// Frees every node, releasing keys and values; nested containers are left alone.
void free_nodes(DsMapTable* t)
{
    for (int32_t b = 0; b <= t->mask; ++b) {
        for (DsMapNode* n = t->buckets[b].head; n;) {
            DsMapNode* next = n->next;
            node_free(n);
            n = next;
        }
        t->buckets[b] = DsMapBucket{nullptr, nullptr};
    }
    std::fill(t->index, t->index + t->index_mask + 1, nullptr);
    t->count = 0;
    t->number_keys = 0;
}

DsMapNode* first_node(const DsMapTable* t)
{
    for (int32_t b = 0; b <= t->mask; ++b)
        if (t->buckets[b].head) return t->buckets[b].head;
    return nullptr;
}

// The node after `n` in iteration order.
DsMapNode* following(const DsMapTable* t, const DsMapNode* n)
{
    if (n->next) return n->next;
    for (int32_t b = static_cast<int32_t>(n->hash & static_cast<uint32_t>(t->mask)) + 1; b <= t->mask; ++b)
        if (t->buckets[b].head) return t->buckets[b].head;
    return nullptr;
}

// The node before `n` in iteration order.
DsMapNode* preceding(const DsMapTable* t, const DsMapNode* n)
{
    if (n->prev) return n->prev;
    for (int32_t b = static_cast<int32_t>(n->hash & static_cast<uint32_t>(t->mask)) - 1; b >= 0; --b)
        if (t->buckets[b].tail) return t->buckets[b].tail;
    return nullptr;
}

// True when a text can equal a number key: one of the parsers the comparison reads a text with
// (as a real, an integer or a boolean) finds a number in it.
bool text_may_equal_number(const char* text)
{
    bool failed = false;
    text_to_real_checked(text, false, failed);
    if (!failed) return true;
    text_to_int_checked(text, false, failed);
    if (!failed) return true;
    text_to_bool_checked(text, false, failed);
    return !failed;
}

// True when every key of the map that compares equal to `key` has `key`'s hash, so the lookup
// index finds the first of them. Texts compare by their bytes and hash by them, unless a number
// key could equal the text; undefined equals only undefined, arrays and pointers only themselves.
// An empty text also equals a text value without characters, whose hash differs.
bool hash_finds_every_equal(const DsMapTable* t, const ScriptValue* key)
{
    switch (value_kind(key)) {
    case VALUE_STRING: {
        const char* text = key->text ? key->text->text : nullptr;
        return text && *text && (t->number_keys == 0 || !text_may_equal_number(text));
    }
    case VALUE_UNDEFINED: case VALUE_ARRAY: case VALUE_PTR:
        return true;
    default:
        return false;
    }
}

// The first node in iteration order whose key equals `key` (value_compare (key, node's key)).
// Nodes of one hash lie in one bucket in insertion order, and the lookup index keeps that order.
const DsMapNode* first_equal(const DsMapTable* t, const ScriptValue* key)
{
    if (hash_finds_every_equal(t, key)) {
        const uint32_t hash = value_hash(key);
        for (const DsMapNode* n = t->index[hash & static_cast<uint32_t>(t->index_mask)]; n; n = n->index_next)
            if (n->hash == hash && value_compare(key, &n->entry.key, g_value_epsilon) == 0) return n;
        return nullptr;
    }
    for (const DsMapNode* n = first_node(t); n; n = following(t, n))
        if (value_compare(key, &n->entry.key, g_value_epsilon) == 0) return n;
    return nullptr;
}

}  // namespace

DsMap* ds_map_new_detached(int32_t buckets)
{
    auto* map = new DsMap{nullptr};
    ds_map_init_buckets(map, buckets);
    return map;
}

void ds_map_init(DsMap* map) { ds_map_init_buckets(map, 256); }

void ds_map_init_buckets(DsMap* map, int32_t buckets)
{
    static std::atomic<uint64_t> serials{0};
    map->table = table_new(buckets);
    map->serial = ++serials;
}

uint64_t ds_map_serial(int64_t id)
{
    const DsMap* m = ds_map_get(id);
    return m ? m->serial : 0;
}

void ds_map_clear(DsMap* map)
{
    DsLockGuard guard;
    DsMapTable* t = map->table;
    if (!t || !ds_clear_begin(map)) return;
    for (DsMapNode* n = first_node(t); n; n = following(t, n)) ds_nested_destroy(&n->entry.value);
    free_nodes(t);
    ds_clear_end(map);
}

void ds_map_destroy(DsMap* map)
{
    ds_map_clear(map);
    if (!map->table) return;
    delete[] map->table->buckets;
    delete[] map->table->index;
    delete map->table;
    map->table = nullptr;
}

void ds_map_delete_handle(DsMap* map)
{
    if (!map) return;
    ds_map_destroy(map);
    delete map;
}

DsMapEntry* ds_map_find(DsMap* map, const ScriptValue* key)
{
    DsMapNode* n = find_node(map->table, key, value_hash(key));
    return n ? &n->entry : nullptr;
}

bool ds_map_exists(DsMap* map, const ScriptValue* key) { return ds_map_find(map, key) != nullptr; }

bool ds_map_insert(DsMap* map, const ScriptValue* key, const ScriptValue* value)
{
    const uint32_t h = value_hash(key);
    if (find_node(map->table, key, h)) return false;
    append(map->table, h, key, value);
    return true;
}

void ds_map_append_absent(DsMap* map, const ScriptValue* key, const ScriptValue* value)
{
    append(map->table, value_hash(key), key, value);
}

bool ds_map_add_named_pair(DsMap* map, const char* key, double real, const char* text)
{
    ScriptValue k, v;
    value_set_released(&k);
    value_set_released(&v);
    value_set_string(&k, key);
    if (text) value_set_string(&v, text); else value_set_real(&v, real);
    const bool added = ds_map_insert(map, &k, &v);
    value_release(&k);
    value_release(&v);
    return added;
}

void ds_map_replace(DsMap* map, const ScriptValue* key, const ScriptValue* value, ScriptValue* old)
{
    const uint32_t h = value_hash(key);
    if (DsMapNode* n = find_node(map->table, key, h)) {
        if (old) value_copy(old, &n->entry.value);
        map->table->number_keys += int32_t(is_number(key)) - int32_t(is_number(&n->entry.key));
        value_copy(&n->entry.key, key);
        value_copy(&n->entry.value, value);
        return;
    }
    if (old) value_copy(old, value);
    append(map->table, h, key, value);
}

bool ds_map_set(DsMap* map, const ScriptValue* key, const ScriptValue* value)
{
    const uint32_t h = value_hash(key);
    if (DsMapNode* n = find_node(map->table, key, h)) {
        value_copy(&n->entry.value, value);
        return true;
    }
    append(map->table, h, key, value);
    return false;
}

bool ds_map_delete(DsMap* map, const ScriptValue* key)
{
    DsMapTable* t = map->table;
    const uint32_t h = value_hash(key);
    DsMapNode* n = find_node(t, key, h);
    if (!n) return false;
    DsMapBucket& b = t->buckets[h & static_cast<uint32_t>(t->mask)];
    if (n->prev) n->prev->next = n->next; else b.head = n->next;
    if (n->next) n->next->prev = n->prev; else b.tail = n->prev;
    index_unlink(t, n);
    if (is_number(&n->entry.key)) --t->number_keys;
    node_free(n);
    --t->count;
    return true;
}

void ds_map_copy(DsMap* map, const DsMap* source)
{
    DsMapTable* t = map->table;
    if (map == source) return;
    free_nodes(t);
    const DsMapTable* s = source->table;
    for (DsMapNode* n = first_node(s); n; n = following(s, n)) {
        DsMapNode* copy = append(t, n->hash, &n->entry.key, &n->entry.value);
        copy->entry.key.kind &= VALUE_KIND_MASK;
        copy->entry.value.kind &= VALUE_KIND_MASK;
    }
}

int32_t ds_map_size(const DsMap* map) { return map->table->count; }
bool ds_map_empty(const DsMap* map) { return map->table->count == 0; }

DsMapEntry* ds_map_first_key(DsMap* map)
{
    DsMapNode* n = first_node(map->table);
    return n ? &n->entry : nullptr;
}

DsMapEntry* ds_map_last_key(DsMap* map)
{
    const DsMapTable* t = map->table;
    for (int32_t b = t->mask; b >= 0; --b)
        if (t->buckets[b].tail) return &t->buckets[b].tail->entry;
    return nullptr;
}

// Next and previous follow the first entry in iteration order whose key equals the given one
// (value_compare only, as the walk does not hash), so they see numeric texts as their numbers.
DsMapEntry* ds_map_next_key(DsMap* map, const ScriptValue* key)
{
    const DsMapTable* t = map->table;
    const DsMapNode* n = first_equal(t, key);
    DsMapNode* after = n ? following(t, n) : nullptr;
    return after ? &after->entry : nullptr;
}

DsMapEntry* ds_map_prev_key(DsMap* map, const ScriptValue* key)
{
    const DsMapTable* t = map->table;
    const DsMapNode* n = first_equal(t, key);
    DsMapNode* before = n ? preceding(t, n) : nullptr;
    return before ? &before->entry : nullptr;
}

DsMapEntry* ds_map_iter_next(DsMapIterator* it)
{
    const DsMapTable* t = it->table;
    for (int32_t b = it->bucket; t && b >= 0 && b <= t->mask; ++b)
        if (t->buckets[b].head) {
            it->bucket = b;
            it->node = t->buckets[b].head;
            return &it->node->entry;
        }
    it->bucket = -1;
    it->node = nullptr;
    return nullptr;
}
