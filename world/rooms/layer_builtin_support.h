// world/rooms/layer_builtin_support.h: what the layer family's built-ins share: the room they address,
// finding a layer or an element from an argument, the argument-count check and their debug line.
#pragma once

#include <cstdint>

#include "data/room_layer.h"

struct Room;
struct ScriptValue;
struct ScriptObject;

/// Room index the layer built-ins address; -1 (also at start): the current room.
extern int32_t g_layer_target_room;
/// The layer built-ins address the current room again, as every game starts (each pass of the
/// restart loop).
inline void layer_target_room_reset() { g_layer_target_room = -1; }

/// The room g_layer_target_room names when that room exists, else the current room (may be null).
Room* layer_target_room();
/// A layer argument: by name when the value is a string, else by id.
Layer* layer_arg(Room* room, const ScriptValue* args, int32_t i);
/// An element argument (an id) through the room's element cache and map; its layer into `layer`.
LayerElement* element_arg(Room* room, const ScriptValue* args, int32_t i, Layer** layer = nullptr);
/// The element when it exists and is of that kind, else null.
template <class T>
T* element_of_kind(Room* room, const ScriptValue* args, int32_t i, uint32_t kind, Layer** layer = nullptr)
{
    LayerElement* e = element_arg(room, args, i, layer);
    return e && e->kind == kind ? static_cast<T*>(e) : nullptr;
}
/// False, after reporting "<name>: wrong number of arguments" through error_show (no abort), when
/// `argc` is not `want`.
bool layer_argc_ok(int32_t argc, int32_t want, const char* name);
/// One line "<name>: <what>" to the debug log.
void layer_debug(const char* name, const char* what);
/// Removes the element of that id from its layer whatever its kind (instances are not destroyed)
/// and destroys its layer when that is dynamic and now empty.
void layer_element_destroy_any(Room* room, int32_t id);
/// An instance for a script object, or null.
struct Instance;
Instance* layer_instance_of(ScriptObject* object);

#define LAYER_BUILTIN(name)                                                                                     \
    void name([[maybe_unused]] ScriptValue* result, [[maybe_unused]] ScriptObject* self,                        \
              [[maybe_unused]] ScriptObject* other, [[maybe_unused]] int32_t argc,                              \
              [[maybe_unused]] const ScriptValue* args)
