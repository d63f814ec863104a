// world/save/load_function_values.cpp: the function values a loaded game keeps.
#include "world/save/load_function_values.h"

#include <algorithm>

#include "data/room.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/globals_saved_state.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/script_object.h"
#include "runtime/variable_access.h"
#include "runtime/value.h"
#include "world/rooms/room_change.h"
#include "world/save/instance_saved_state.h"

namespace {

// Calls visit(instance) for every instance of the rooms in play, active and deactivated.
template <class Visit>
void instances_visit(Visit visit)
{
    // The current room is added only when the list lacks it, so its instances are visited, and
    // visited once. The visitor must leave the room's instance links alone, as the walk follows
    // them after each call.
    std::vector<Room*> rooms(g_rooms_in_play.begin(), g_rooms_in_play.end());
    if (g_current_room_ptr && std::find(rooms.begin(), rooms.end(), g_current_room_ptr) == rooms.end())
        rooms.push_back(g_current_room_ptr);
    for (Room* room : rooms) {
        if (!room) continue;
        for (RoomInstanceList* list : {&room->active, &room->deactivated})
            for (Instance* i = list->head; i; i = i->room_next) visit(i);
    }
}

// A function bound to an instance record that no longer answers for its id is bound to the
// record that does.
void function_rebind(FunctionObject* function)
{
    // The id is read from the old record, so that record must still be readable here. When no
    // instance has the id now, or the same record still answers for it, the binding stays as it
    // is.
    ScriptValue& bound = function->bound_self;
    if (value_kind(&bound) != VALUE_OBJECT || !object_is_instance(bound.object)) return;
    Instance* const was = static_cast<Instance*>(bound.object);
    Instance* const now = instance_find_by_id(was->id);
    if (!now || now == was) return;
    // Taken before the value is set and put back after, so the binding keeps its attributes. The
    // write barrier then tells the collector that the function refers to another object.
    const uint32_t flags = bound.flags;
    value_set_object(&bound, now);
    value_set_attributes(&bound, flags);
    gc_write_barrier(function, now);
}

// Looks at the holder's own variables below `limit`; a function inside an array or another object
// is not searched for here.
void functions_rebind(ScriptObject* holder, int32_t limit)
{
    object_variables_visit(holder, limit, [](int32_t, ScriptValue* value) {
        if (FunctionObject* f = value_function_object(value)) function_rebind(f);
    });
}

}  // namespace

void instance_functions_collect(InstanceFunctions& out)
{
    // Cleared before the collector test, so a reused list never carries entries of an earlier
    // load.
    out.held.clear();
    if (!g_gc_enabled) return;
    const int32_t limit = instance_variable_slot_count();
    instances_visit([&](Instance* i) {
        object_variables_visit(i, limit, [&](int32_t slot, ScriptValue* value) {
            if (FunctionObject* f = value_function_object(value)) out.held.push_back({i->id, slot, f});
        });
    });
    // The walk goes room by room, not by id, while load_functions_restore finds an id by binary
    // search and needs this order.
    std::stable_sort(out.held.begin(), out.held.end(),
                     [](const InstanceFunctions::Held& a, const InstanceFunctions::Held& b) { return a.id < b.id; });
}

void load_functions_restore(const InstanceFunctions& functions)
{
    if (!g_gc_enabled) return;
    const int32_t limit = instance_variable_slot_count();
    instances_visit([&](Instance* i) {
        // Finds the first entry of this id and takes the run that follows: with entries for ids 7,
        // 7 and 9, instance 7 gets the first two and the loop stops at 9.
        auto it = std::lower_bound(functions.held.begin(), functions.held.end(), i->id,
                                   [](const InstanceFunctions::Held& h, int32_t id) { return h.id < id; });
        for (; it != functions.held.end() && it->id == i->id; ++it) {
            ScriptValue* slot = i->slots ? (it->slot < i->capacity ? &i->slots[it->slot] : nullptr)
                                         : object_slot_lookup(i, it->slot);
            // Only where the saved game held an object: a variable the saved game gave another
            // value (or none) keeps it.
            if (!slot || value_kind(slot) != VALUE_OBJECT || slot->object) continue;
            // The flags are those the load gave the variable, not those it had before, and they
            // outlast the change of object.
            const uint32_t flags = slot->flags;
            value_set_object(slot, it->function);
            value_set_attributes(slot, flags);
            gc_write_barrier(i, it->function);
        }
        // Runs after the loop so that functions just put back are rebound too. The new record is
        // found by id, so it need not have been visited yet.
        functions_rebind(i, limit);
    });
    // The globals hold functions of their own that may be bound to replaced instances; they need
    // only the rebinding.
    if (g_global_object) functions_rebind(g_global_object, globals_count());
}
