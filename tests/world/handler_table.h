// tests/world/handler_table.h: an object table set up by hand for the tests of the event passes
// and the input events: objects with parents, and handlers whose code is a native routine that
// hands each run to the test.
//
// This is a mechanism fixture: the passes and walks are what these tests are about, so the table
// they walk is built here instead of from a data file; the games in tests/games load their objects
// and handlers the way the player does.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "data/event_code.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "runtime/event_context.h"
#include "runtime/instance.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"

namespace handler_table {

/// Called for every run of a handler of the table, with the running event's type and number.
inline void (*g_run)(Instance* self, ScriptObject* other, int32_t type, int32_t number) = nullptr;

inline void handler_code(ScriptObject* self, ScriptObject* other)
{
    if (g_run && object_is_instance(self))
        g_run(static_cast<Instance*>(self), other, g_event_context.type, g_event_context.number);
}

inline const NativeCodeEntry HANDLER_CODE{"handler_table", handler_code};

/// A handler owned by `owner` whose code hands its runs to g_run.
inline EventCode* handler_new(int32_t owner)
{
    EventCode* h = new EventCode(owner);
    h->code = new CodeObject();
    h->code->native_entry = &HANDLER_CODE;
    return h;
}

/// A fresh table of objects 0 .. count - 1 without handlers; `parents` gives the parent of each
/// object that has one. Parents are linked directly: a child does not take its parent's handlers
/// (set_handlers gives every object exactly the handlers it is given).
inline void install(int32_t count, const std::map<int32_t, int32_t>& parents = {})
{
    object_table_clear();
    for (int32_t o = 0; o < count; ++o) object_table_insert(o, object_init(o));
    g_objects.count = count;
    for (const auto& [child, parent] : parents) {
        ObjectDefinition* c = object_get(child);
        ObjectDefinition* p = object_get(parent);
        if (!c || !p) continue;
        c->parent = p;
        c->parent_index = parent;
    }
}

/// Gives the objects exactly these handlers {object, type, number} and builds the per-event lists.
inline void set_handlers(const std::set<std::tuple<int32_t, int32_t, int32_t>>& handlers)
{
    for (int32_t o = 0; o < object_count(); ++o) {
        ObjectDefinition* d = object_get(o);
        if (!d) continue;
        std::vector<int64_t> keys;
        int32_t cursor = 0;
        while (const EventMapEntry* e = event_map_next(d->events, cursor)) keys.push_back(e->key);
        for (int64_t key : keys) event_map_remove(d->events, key);
    }
    for (const auto& [object, type, number] : handlers)
        if (ObjectDefinition* d = object_get(object)) event_map_insert(d->events, event_key(type, number), handler_new(object));
    event_lists_build();
}

/// Frees the table.
inline void free()
{
    g_run = nullptr;
    object_table_free();
}

}  // namespace handler_table
