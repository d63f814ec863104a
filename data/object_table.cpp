// data/object_table.cpp: the table of object definitions by index, the OBJT chunk and the link pass (parents, inherited events, collision handlers).
#include "data/object_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/load_error.h"
#include "data/object_definition.h"
#include "runtime/builtin_args.h"
#include "runtime/event_types.h"
#include "runtime/text.h"
#include "data/event_code.h"

ObjectTable g_objects;

namespace {

// Prefix of the names of objects made at run time (followed by the decimal index).
constexpr const char* NEW_OBJECT_PREFIX = "__newobject";

ObjectTableNode* node_find(int32_t index)
{
    if (!g_objects.buckets) return nullptr;
    if (index >= 0 && index < OBJECT_DIRECT_LIMIT)
        return size_t(index) < g_objects.direct.size() ? g_objects.direct[size_t(index)] : nullptr;
    for (ObjectTableNode* n = g_objects.buckets[index & (OBJECT_TABLE_BUCKETS - 1)].first; n; n = n->next)
        if (n->index == index) return n;
    return nullptr;
}

void node_unlink(ObjectTableNode* n)
{
    if (n->index >= 0 && size_t(n->index) < g_objects.direct.size()) g_objects.direct[size_t(n->index)] = nullptr;
    ObjectTableBucket& b = g_objects.buckets[n->index & (OBJECT_TABLE_BUCKETS - 1)];
    (n->previous ? n->previous->next : b.first) = n->next;
    (n->next ? n->next->previous : b.last) = n->previous;
}

void table_destroy()
{
    if (!g_objects.buckets) return;
    for (int32_t b = 0; b < OBJECT_TABLE_BUCKETS; ++b) {
        ObjectTableNode* n = g_objects.buckets[b].first;
        while (n) {
            ObjectTableNode* next = n->next;
            delete n->object;
            delete n;
            n = next;
        }
    }
    delete[] g_objects.buckets;
    g_objects.buckets = nullptr;
    std::vector<ObjectTableNode*>().swap(g_objects.direct);
    g_objects.count = 0;
}

// Pairs collected for the collision spread; kept between calls (256 entries at first).
std::vector<std::pair<EventCode*, ObjectDefinition*>> g_collision_pairs;

// Spreads O's collision handlers over the descendants of the objects they name, then
// takes the parent's collision handlers that O still lacks.
void propagate_one(ObjectDefinition* o)
{
    g_collision_pairs.clear();
    if (g_collision_pairs.capacity() < 256) g_collision_pairs.reserve(256);
    int32_t cursor = 0;
    while (EventMapEntry* e = event_map_next(o->events, cursor)) {
        if (event_key_type(e->key) != EVENT_COLLISION) continue;
        ObjectDefinition* b = object_get(event_key_number(e->key));
        if (b && b->children.count > 0) g_collision_pairs.emplace_back(e->handler, b);
    }
    std::vector<ObjectDefinition*> pending;
    for (auto& [handler, b] : g_collision_pairs) {
        pending.assign(1, b);
        while (!pending.empty()) {
            ObjectDefinition* d = pending.back();
            pending.pop_back();
            int32_t c = 0;
            while (ChildMapEntry* child = child_map_next(d->children, c)) {
                const int64_t key = event_key(EVENT_COLLISION, child->key);
                if (event_map_find(o->events, key)) continue;  // its own handler keeps that subtree
                event_map_insert(o->events, key, handler);
                pending.push_back(child->value);
            }
        }
    }
    if (o->parent) {
        int32_t c = 0;
        while (EventMapEntry* e = event_map_next(o->parent->events, c)) {
            if (event_key_type(e->key) != EVENT_COLLISION || !object_exists(event_key_number(e->key))) continue;
            if (!event_map_find(o->events, e->key)) event_map_insert(o->events, e->key, e->handler);
        }
    }
    o->flags |= OBJECT_COLLISIONS_SPREAD;
}

void propagate_collisions(ObjectDefinition* o)
{
    if (o->flags & OBJECT_COLLISIONS_SPREAD) return;
    // Ancestors first, root down (the chain is free of cycles once the link pass checked it).
    std::vector<ObjectDefinition*> chain;
    for (ObjectDefinition* a = o; a && !(a->flags & OBJECT_COLLISIONS_SPREAD); a = a->parent) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) propagate_one(*it);
}

// A parent chain that comes back to itself would make every later walk loop forever:
// refuse the file instead.
struct CycleCheck {
    std::unordered_map<const ObjectDefinition*, uint8_t> state;  // 1 on the current walk, 2 known good
    bool ok = true;
};

void cycle_check_one(ObjectDefinition* o, void* user)
{
    CycleCheck& check = *static_cast<CycleCheck*>(user);
    if (!check.ok) return;
    std::vector<const ObjectDefinition*> walk;
    for (const ObjectDefinition* a = o; a; a = a->parent) {
        uint8_t& s = check.state[a];
        if (s == 2) break;
        if (s == 1) {
            load_error_set("object %d (%s) is its own ancestor: the parents form a cycle", a->index,
                           a->name ? a->name : "");
            check.ok = false;
            return;
        }
        s = 1;
        walk.push_back(a);
    }
    for (const ObjectDefinition* a : walk) check.state[a] = 2;
}

// How many objects the link pass handles between two looks at a quit request.
constexpr int32_t LINK_QUIT_CHECK_STRIDE = 4096;

// The inherited handlers of every object, ancestors before descendants, so each object copies
// only what its parent's map holds once complete: one pass over the objects for any shape of
// hierarchy. Where a walk meets itself (parent indices the cycle check does not follow), the
// objects of that walk take the per-object walk instead. False when a quit request stopped it.
bool inherit_all()
{
    std::vector<ObjectDefinition*> all;
    all.reserve(size_t(std::max(g_objects.count, 0)));
    object_table_each([](ObjectDefinition* o, void* user) { static_cast<std::vector<ObjectDefinition*>*>(user)->push_back(o); },
                      &all);
    std::unordered_map<const ObjectDefinition*, uint8_t> state;  // 1 on the current walk, 2 complete
    state.reserve(all.size());
    std::vector<ObjectDefinition*> chain;
    int32_t since_check = 0;
    for (ObjectDefinition* o : all) {
        if (state[o] == 2) continue;
        chain.clear();
        ObjectDefinition* a = o;
        for (; a && state[a] == 0; a = object_get(a->parent_index)) {
            state[a] = 1;
            chain.push_back(a);
        }
        if (a && state[a] == 1) {
            for (ObjectDefinition* x : chain) object_inherit_events(x);
        } else {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                if (const ObjectDefinition* parent = object_get((*it)->parent_index)) object_copy_missing_events(*it, parent);
        }
        for (ObjectDefinition* x : chain) state[x] = 2;
        since_check += int32_t(chain.size());
        if (since_check >= LINK_QUIT_CHECK_STRIDE) {
            since_check = 0;
            if (load_quit_requested()) return false;
        }
    }
    return true;
}

}  // namespace

ObjectDefinition* object_get(int32_t index)
{
    ObjectTableNode* n = node_find(index);
    return n ? n->object : nullptr;
}

bool object_exists(int32_t index) { return object_get(index) != nullptr; }

const char* object_name(int32_t index)
{
    const ObjectDefinition* o = object_get(index);
    return o && o->name ? o->name : g_shared_empty_text;
}

int32_t object_find(const char* name)
{
    if (!name || !g_objects.buckets) return -1;
    for (int32_t b = 0; b < OBJECT_TABLE_BUCKETS; ++b)
        for (ObjectTableNode* n = g_objects.buckets[b].first; n; n = n->next)
            if (n->object && n->object->name && std::strcmp(n->object->name, name) == 0) return n->index;
    return -1;
}

int32_t object_count() { return g_objects.count; }

void object_table_clear()
{
    table_destroy();
    g_objects.buckets = new ObjectTableBucket[OBJECT_TABLE_BUCKETS];
    g_objects.count = 0;
}

void object_table_free()
{
    table_destroy();
    g_collision_pairs = {};
}

void object_table_insert(int32_t index, ObjectDefinition* object)
{
    if (!g_objects.buckets) object_table_clear();
    if (ObjectTableNode* old = node_find(index)) {
        node_unlink(old);
        delete old->object;
        delete old;
    }
    ObjectTableNode* n = new ObjectTableNode();
    n->index = index;
    n->object = object;
    ObjectTableBucket& b = g_objects.buckets[index & (OBJECT_TABLE_BUCKETS - 1)];
    n->previous = b.last;
    (b.last ? b.last->next : b.first) = n;
    b.last = n;
    if (index >= 0 && index < OBJECT_DIRECT_LIMIT) {
        if (size_t(index) >= g_objects.direct.size()) g_objects.direct.resize(size_t(index) + 1, nullptr);
        g_objects.direct[size_t(index)] = n;
    }
}

bool object_table_remove(int32_t index)
{
    ObjectTableNode* n = node_find(index);
    if (!n) return false;
    node_unlink(n);
    ObjectDefinition* o = n->object;
    delete n;
    if (o) {
        // Nothing may keep pointing at the definition: its parent's children map and its
        // children's parent pointers let go of it (their parent index stays as it was).
        if (o->parent) child_map_remove(o->parent->children, o->index);
        int32_t cursor = 0;
        while (ChildMapEntry* c = child_map_next(o->children, cursor))
            if (c->value && c->value->parent == o) c->value->parent = nullptr;
        delete o;
    }
    return true;
}

int32_t object_add_empty()
{
    const int32_t index = g_objects.count;
    ObjectDefinition* o = object_init(index);
    char name[48];
    std::snprintf(name, sizeof name, "%s%d", NEW_OBJECT_PREFIX, static_cast<int>(index));
    object_set_name(o, name);
    object_table_insert(index, o);
    g_objects.count = index + 1;
    return index;
}

void object_instance_lists_clear_all()
{
    object_table_each(
        [](ObjectDefinition* o, void*) {
            o->own_instances = {};
            o->instances_with_descendants = {};
        },
        nullptr);
}

void object_table_each(void (*visit)(ObjectDefinition* object, void* user), void* user)
{
    if (!g_objects.buckets) return;
    for (int32_t b = 0; b < OBJECT_TABLE_BUCKETS; ++b)
        for (ObjectTableNode* n = g_objects.buckets[b].first; n; n = n->next)
            if (n->object) visit(n->object, user);
}

bool object_load_chunk(const ImageRegion& r)
{
    if (!g_objects.buckets) object_table_clear();
    uint32_t count;
    if (!region_u32(r, 0, count)) return load_error_set("OBJT chunk too short for its count");
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("OBJT chunk lists %u objects but holds room for %u", count, (r.length - 4) / 4);
    if (count > uint32_t(INT32_MAX)) return load_error_set("OBJT chunk lists too many objects");
    g_objects.count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        if (offset == 0) continue;
        ObjectDefinition* o = object_init(int32_t(i));
        object_table_insert(int32_t(i), o);
        if (!object_load_record(o, r, offset)) return false;
        const char* name;
        if (!region_text(r, image_load_u32(r.image + offset), name))
            return load_error_set("object %u: its name lies outside the file", i);
        object_set_name(o, name);
    }
    return object_link_all();
}

bool object_link_all()
{
    if (!g_objects.buckets) return true;
    // 1. Parents and children.
    object_table_each(
        [](ObjectDefinition* o, void*) {
            if (o->parent_index < 0 || o->parent_index > OBJECT_PARENT_INDEX_MAX) return;
            ObjectDefinition* p = object_get(o->parent_index);
            if (!p) return;
            o->parent = p;
            child_map_insert(p->children, o->index, o);
        },
        nullptr);
    CycleCheck check;
    object_table_each(cycle_check_one, &check);
    if (!check.ok) return false;
    if (load_quit_requested()) return false;
    // 2. Inherited handlers.
    const auto start = std::chrono::steady_clock::now();
    if (!inherit_all()) return false;
    // 3. Collision handlers over the descendants of the other object.
    object_table_each([](ObjectDefinition* o, void*) { propagate_collisions(o); }, nullptr);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    load_log_debug("Object events linked in %lld microseconds", static_cast<long long>(elapsed.count()));
    return true;
}

bool objects_post_load()
{
    load_log_info("Objects: %d", static_cast<int>(g_objects.count));
    return true;
}
