// vm/stdlib/global_object.cpp: the global object's own contents and the built-ins object behind it.
#include "vm/stdlib/global_object.h"

#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

// Fills the global object in one pass and builds a second object behind it for the registered
// built-ins. The value properties and global functions go straight onto the global object;
// built-in functions, named constants and variable accessors go onto the built-ins object. The two
// are then linked twice, by a property and by the outer scope, so a name the global object lacks
// is found in the second. Both stay rooted while the allocating steps run.
ScriptObject* g_builtins_object = nullptr;
const char* const BUILTINS_OBJECT_PROPERTY = "builtins";
const char* const GLOBAL_SELF_PROPERTY = "global";

ScriptValue g_undefined_value{};
ScriptValue g_nan_value{};
ScriptValue g_infinity_value{};

namespace {

// With no bit set, a property is neither enumerable, writable nor configurable, so scripts cannot
// replace `undefined`, `NaN` or `Infinity`.
constexpr uint32_t GLOBAL_ATTRIBUTES_NONE = 0;
constexpr uint32_t ATTRIBUTES_FUNCTION = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t ATTRIBUTES_LISTED = VALUE_FLAG_ENUMERABLE;

struct GlobalFunction {
    const char* name;
    NativeFunction native;
};
constexpr GlobalFunction GLOBAL_FUNCTIONS[] = {
    {"isNaN", global_is_nan},
    {"isFinite", global_is_finite},
    {"parseInt", global_parse_int},
    {"parseFloat", global_parse_float},
    {"decodeURI", native_not_supported},
    {"decodeURIComponent", native_not_supported},
    {"encodeURI", native_not_supported},
    {"encodeURIComponent", native_not_supported},
};

// Overwrites the record without releasing what it held, so it suits only records that own nothing,
// such as the three constants here.
void value_record_write(ScriptValue* record, uint32_t kind, uint64_t bits)
{
    record->bits = bits;
    record->flags = 0;
    record->kind = kind;
}

// The shape of the global object and of the built-ins object: the Object prototype (none
// while the set-up runs: Object comes next), the Object class name, flags bit 0, plain hooks.
void plain_shape_give(ScriptObject* object)
{
    object->prototype = g_object_prototype;
    // The prototype is stored directly in the field, so the collector has to be told of the new
    // reference here.
    gc_write_barrier(object, g_object_prototype);
    object->class_name = OBJECT_CLASS_NAME;
    // The bit is added with OR so that flags the object already carries survive.
    object->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    object_hooks_set_standard(object);
}

FunctionObject* bind_function(ScriptObject* holder, const char* name, NativeFunction native, int32_t length,
                              uint32_t attributes)
{
    FunctionObject* f = native_function_object_new(native, length, false);
    object_set_object(holder, name, f, attributes);
    return f;
}

}  // namespace

// Does nothing without a global object. The return comes before the first root push, so pushes and
// pops stay balanced on both paths.
void global_object_setup()
{
    ScriptObject* global = g_global_object;
    if (!global) return;
    gc_root_push(global);

    value_record_write(&g_undefined_value, VALUE_UNDEFINED, 0);
    object_set_value(global, "undefined", &g_undefined_value, GLOBAL_ATTRIBUTES_NONE);
    // An exponent of all ones with a non-zero fraction is a NaN; the same exponent with a zero
    // fraction, as below, is positive infinity.
    value_record_write(&g_nan_value, VALUE_REAL, 0x7FFFFFFFFFFFFFFFull);
    object_set_value(global, "NaN", &g_nan_value, GLOBAL_ATTRIBUTES_NONE);
    value_record_write(&g_infinity_value, VALUE_REAL, 0x7FF0000000000000ull);
    object_set_value(global, "Infinity", &g_infinity_value, GLOBAL_ATTRIBUTES_NONE);

    for (const GlobalFunction& g : GLOBAL_FUNCTIONS)
        bind_function(global, g.name, g.native, 0, ATTRIBUTES_FUNCTION)->native_name = g.name;

    plain_shape_give(global);
    ScriptValue builtins;
    value_set_released(&builtins);
    value_make_object(&builtins);
    g_builtins_object = builtins.object;
    plain_shape_give(g_builtins_object);
    stdlib_object_keep(&g_builtins_object);
    // The object is not yet reachable from the global object, and the loops below allocate, so it
    // needs a root of its own.
    gc_root_push(g_builtins_object);

    // Every registered built-in, with its registered argument count as `length`.
    for (int32_t i = 0; i < g_builtins.count; ++i)
        if (FunctionObject* f = builtin_function_object_new(i))
            object_set_object(g_builtins_object, g_builtins.entries[i].name, f, ATTRIBUTES_LISTED);
    // The named constants (copies of their values), but the one that would hide the global
    // object's own `global`.
    for (int32_t i = 0; i < g_constant_names.count; ++i) {
        const char* name = g_constant_names.names[i];
        // The null test must come first, because strcmp cannot take a null name.
        if (!name || std::strcmp(name, GLOBAL_SELF_PROPERTY) == 0) continue;
        object_set_value(g_builtins_object, name, &g_constant_names.values[i], ATTRIBUTES_LISTED);
    }
    // The global built-in variables, as accessors over their routines.
    int32_t count = 0;
    const BuiltinVariableEntry* variables = g_instance_world.builtin_variables(&count);
    // The table pointer is tested in the loop condition, so a null table skips the loop whatever
    // the count.
    for (int32_t i = 0; variables && i < count; ++i) {
        const BuiltinVariableEntry& v = variables[i];
        if (!v.name || !v.getter || !instance_builtin_variable_excluded(v.name)) continue;
        ScriptObject* accessor = accessor_object_from_routines(v.getter, v.setter);
        object_set_object(g_builtins_object, v.name, accessor, ATTRIBUTES_LISTED);
    }

    object_set_object(global, BUILTINS_OBJECT_PROPERTY, g_builtins_object, ATTRIBUTES_LISTED);
    object_set_object(global, GLOBAL_SELF_PROPERTY, global, ATTRIBUTES_LISTED);
    global->outer_scope = g_builtins_object;
    // The chain of scopes ends here; a link back to the global object would make it circular.
    g_builtins_object->outer_scope = nullptr;
    gc_root_pop();
    gc_root_pop();
}
