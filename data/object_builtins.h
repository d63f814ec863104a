// data/object_builtins.h: the script built-ins that query and change object definitions.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Rebuilds the game world's per-event object lists after a change of handlers or parents.
/// The game world installs its rebuild here; by default nothing is rebuilt.
extern void (*g_object_event_lists_rebuild)();

/// Registers the object block of the asset built-ins (24 registrations, 22 with the newer
/// systems: the depth getter and setter only exist without them).
void builtins_register_objects();

#define OBJECT_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
OBJECT_BUILTIN(builtin_object_get_name);
OBJECT_BUILTIN(builtin_object_exists);
OBJECT_BUILTIN(builtin_object_get_sprite);
OBJECT_BUILTIN(builtin_object_get_flag1);
OBJECT_BUILTIN(builtin_object_get_flag2);
OBJECT_BUILTIN(builtin_object_get_depth);
OBJECT_BUILTIN(builtin_object_set_depth);
OBJECT_BUILTIN(builtin_object_get_flag4);
OBJECT_BUILTIN(builtin_object_get_mask);
OBJECT_BUILTIN(builtin_object_get_parent);
OBJECT_BUILTIN(builtin_object_get_physics);
OBJECT_BUILTIN(builtin_object_is_ancestor);
OBJECT_BUILTIN(builtin_object_set_sprite);
OBJECT_BUILTIN(builtin_object_set_flag1);
OBJECT_BUILTIN(builtin_object_set_flag2);
OBJECT_BUILTIN(builtin_object_set_flag4);
OBJECT_BUILTIN(builtin_object_set_mask);
OBJECT_BUILTIN(builtin_object_set_parent);
OBJECT_BUILTIN(builtin_object_set_flag16);
OBJECT_BUILTIN(builtin_object_add);
OBJECT_BUILTIN(builtin_object_delete);
OBJECT_BUILTIN(builtin_object_event_touch);
OBJECT_BUILTIN(builtin_object_event_add_stub);
#undef OBJECT_BUILTIN
