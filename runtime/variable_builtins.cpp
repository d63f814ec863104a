// runtime/variable_builtins.cpp: built-ins that reach global and instance variables by a name known only at run time.
//
// A name is a built-in variable when the built-in variable table knows it (used by its index),
// otherwise a user variable of the object concerned (id 100000 + its slot). On the global
// container only the global built-in variables count as built-ins: the name of an instance's
// built-in variable (speed) is a global variable there, as global.speed is. Reads take the whole
// value (no array index); a read that finds nothing gives undefined.
#include "runtime/variable_builtins.h"

#include <cstring>

#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "runtime/builtin_variables.h"

namespace {

// The built-in variable index of a name, or -1: the world's name index, else the table the
// instances read their built-in variables from.
int32_t builtin_index(const char* name)
{
    const int32_t found = builtin_variable_find(name);
    if (found >= 0) return found;
    int32_t count = 0;
    const BuiltinVariableEntry* table = g_instance_world.builtin_variables(&count);
    for (int32_t i = 0; table && i < count; ++i)
        if (table[i].name && std::strcmp(table[i].name, name) == 0) return i;
    return -1;
}

// Reads `id` of `object` into the result; unset or nothing read becomes undefined.
void read_into(ScriptValue* result, ScriptObject* object, int32_t id)
{
    value_clear(result);
    variable_get_by_id(object, id, ARRAY_INDEX_NONE, result);
    if (value_kind(result) == VALUE_UNSET) value_set_released(result);
}

bool is_set(ScriptObject* object, int32_t id)
{
    ScriptValue out;
    value_init_unset(&out);
    variable_get_by_id(object, id, ARRAY_INDEX_NONE, &out);
    const bool set = value_kind(&out) != VALUE_UNSET;
    value_clear(&out);
    return set;
}

// The id of a name on an object: a built-in index, or 100000 + the slot (created when asked).
int32_t variable_id(ScriptObject* object, const char* name, bool create)
{
    const int32_t b = builtin_index(name);
    if (b >= 0) return b;
    const int32_t slot = create ? variable_slot_get(object, name) : variable_slot_find(object, name);
    return slot < 0 ? -1 : VARIABLE_ID_USER_BASE + slot;
}

// The id of a name on the global container: a built-in variable of the global group by its
// index; any other name, one of an instance built-in variable's included (speed), is the
// container's own variable, as global.speed reads and writes it.
int32_t global_variable_id(const char* name, bool create)
{
    const int32_t b = builtin_index(name);
    if (b >= 0 && builtin_variable_is_global(b)) return b;
    const int32_t slot = create ? variable_slot_get(g_global_object, name) : variable_slot_find(g_global_object, name);
    return slot < 0 ? -1 : VARIABLE_ID_USER_BASE + slot;
}

// The object an instance specifier names: the global container for -5 where allowed, else
// the instance with that id; null when there is none.
ScriptObject* object_for(int32_t id, bool global_allowed)
{
    if (global_allowed && id == VARIABLES_BY_NAME_GLOBAL) return g_global_object;
    return instance_find_by_id(id);
}

bool instance_active(const Instance* instance)
{
    return (instance->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// Setters write a copy of the argument; the argument itself is never changed.
void write_copy(ScriptObject* object, int32_t id, const ScriptValue* value, bool global_user)
{
    ScriptValue copy;
    value_set_released(&copy);
    value_copy(&copy, value);
    if (global_user) global_variable_set(id, ARRAY_INDEX_NONE, &copy);
    else variable_set_by_id(object, id, ARRAY_INDEX_NONE, &copy);
    value_clear(&copy);
}

}  // namespace

void builtin_global_var_exists(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* name = arg_string(args, 0);
    bool exists = false;
    if (g_global_object) {
        const int32_t id = global_variable_id(name, false);
        exists = id >= 0 && is_set(g_global_object, id);
    }
    value_set_bool(result, exists);
}

void builtin_global_var_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* name = arg_string(args, 0);
    const int32_t id = g_global_object ? global_variable_id(name, false) : -1;
    if (id >= VARIABLE_ID_USER_BASE) {
        value_clear(result);
        global_variable_get(id, ARRAY_INDEX_NONE, result);
        if (value_kind(result) == VALUE_UNSET) value_set_released(result);
    } else if (id >= 0) {
        read_into(result, g_global_object, id);
    } else {
        value_set_undefined(result);
    }
}

void builtin_global_var_set(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* name = arg_string(args, 0);
    if (!g_global_object) return;
    const int32_t id = global_variable_id(name, true);
    if (id >= VARIABLE_ID_USER_BASE) write_copy(g_global_object, id, &args[1], true);
    else if (id >= 0) write_copy(g_global_object, id, &args[1], false);
}

void builtin_instance_var_exists(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t target = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    Instance* instance = instance_find_by_id(target);
    bool exists = false;
    if (instance && instance_active(instance)) {
        const int32_t id = variable_id(instance, name, false);
        exists = id >= 0 && is_set(instance, id);
    }
    value_set_bool(result, exists);
}

void builtin_instance_var_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t target = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    Instance* instance = instance_find_by_id(target);
    const int32_t id = instance ? variable_id(instance, name, false) : -1;
    if (id >= 0) read_into(result, instance, id);
    else value_set_undefined(result);
}

void builtin_instance_var_set(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t target = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    Instance* instance = instance_find_by_id(target);
    if (!instance) return;
    const int32_t id = variable_id(instance, name, true);
    if (id >= 0) write_copy(instance, id, &args[2], false);
}

void builtin_instance_var_names(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t target = arg_int(args, 0);
    ScriptObject* object = object_for(target, true);
    value_clear(result);
    value_make_real_array_from(result, 0, nullptr);
    if (!object || !object->map) return;
    const int32_t specifier = target == VARIABLES_BY_NAME_GLOBAL ? VARIABLE_KIND_GLOBAL : VARIABLE_KIND_INSTANCE;
    const int32_t count = object->map->count;
    for (int32_t n = 0; n < count; ++n) {
        int32_t slot = 0;  // map storage is keyed by the user variable's slot
        if (!property_map_entry_at(*object->map, n, slot)) break;
        ScriptValue* element = value_array_element_for_write(result, n);
        if (element) value_set_string(element, variable_name_by_id("", specifier, VARIABLE_ID_USER_BASE + slot));
    }
}

void builtin_instance_var_count(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ScriptObject* object = object_for(arg_int(args, 0), true);
    value_set_real(result, object && object->map ? double(object->map->count) : -1.0);
}

void variables_by_name_register()
{
    builtin_register("global_var_exists", builtin_global_var_exists, 1);
    builtin_register("global_var_get", builtin_global_var_get, 1);
    builtin_register("global_var_set", builtin_global_var_set, 2);
    builtin_register("instance_var_exists", builtin_instance_var_exists, 2);
    builtin_register("instance_var_get", builtin_instance_var_get, 2);
    builtin_register("instance_var_set", builtin_instance_var_set, 3);
    builtin_register("instance_var_names", builtin_instance_var_names, 1);
    builtin_register("instance_var_count", builtin_instance_var_count, 1);
}
