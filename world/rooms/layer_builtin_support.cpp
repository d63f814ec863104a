// world/rooms/layer_builtin_support.cpp: the layer family's shared argument handling.
#include "world/rooms/layer_builtin_support.h"

#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_store.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/script_object.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "world/rooms/room_change.h"

#include <string>

// Turns script arguments into the room, layer or element a built-in works on. A built-in takes its
// room from layer_target_room and passes it to the lookups, which answer null for a null room, so
// one null test covers both failures. The target index is shared by the whole family and holds
// until something sets or resets it.
int32_t g_layer_target_room = -1;

Room* layer_target_room()
{
    const int32_t index = g_layer_target_room;
    // A stored index whose room does not exist falls back to the current room without being
    // cleared.
    if (index == -1 || !room_exists(index)) return g_current_room_ptr;
    // A room in play (the current one, or a persistent one left) is addressed live; any other
    // through its template, which the next entry copies.
    if (size_t(index) < g_rooms_in_play.size() && g_rooms_in_play[size_t(index)]) return g_rooms_in_play[size_t(index)];
    return room_get(index);
}

Layer* layer_arg(Room* room, const ScriptValue* args, int32_t i)
{
    if (!room) return nullptr;
    if (value_kind(&args[i]) == VALUE_STRING) return layer_find_by_name(room, arg_string(args, i));
    return layer_find_by_id(room, arg_int(args, i));
}

LayerElement* element_arg(Room* room, const ScriptValue* args, int32_t i, Layer** layer)
{
    if (!room) {
        // Cleared on this path too, so the caller never reads an unset layer pointer.
        if (layer) *layer = nullptr;
        return nullptr;
    }
    return layer_element_find_by_id(room, arg_int(args, i), layer);
}

bool layer_argc_ok(int32_t argc, int32_t want, const char* name)
{
    if (argc == want) return true;
    error_show((std::string(name) + ": wrong number of arguments").c_str(), false);
    return false;
}

void layer_debug(const char* name, const char* what) { g_log_debug->print("%s: %s\n", name, what); }

void layer_element_destroy_any(Room* room, int32_t id)
{
    Layer* layer = nullptr;
    LayerElement* e = room ? layer_element_find_by_id(room, id, &layer) : nullptr;
    if (!e || !layer) return;
    layer_element_remove(room, layer, e, false);
    // Tested after the removal: a dynamic layer that held one element now counts 0 and goes with
    // it.
    if (layer->dynamic && layer->elements.count == 0) layer_destroy(room, layer->id);
}

Instance* layer_instance_of(ScriptObject* object)
{
    return object && object_is_instance(object) ? static_cast<Instance*>(object) : nullptr;
}
