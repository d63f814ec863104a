// vm/stdlib/stdlib_setup.cpp: building the standard objects in their fixed order.
#include "vm/stdlib/stdlib_setup.h"

#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "vm/stdlib/array_prototype.h"
#include "vm/stdlib/boolean_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/function_prototype.h"
#include "vm/stdlib/global_object.h"
#include "vm/stdlib/json_object.h"
#include "vm/stdlib/math_object.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/number_object.h"
#include "vm/stdlib/object_constructor.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/regexp_object.h"
#include "vm/stdlib/date_object.h"
#include "vm/stdlib/string_object.h"

// Wires the runtime to the script library and then builds the standard objects one after another.
// Control runs straight through one function: hooks first, then the set-ups that make the
// prototypes, then the shared function settings, then the remaining objects. The two prototype
// pointers are the state these steps share, so the order of calls matters.
ScriptObject* g_object_prototype = nullptr;
ScriptObject* g_function_prototype = nullptr;

void stdlib_setup()
{
    g_property_engine_hooks.throw_type_error = script_throw_type_error;
    g_property_engine_hooks.throw_range_error = script_throw_range_error;
    g_to_object_wrapper = primitive_wrapper_make;

    function_object_setup();
    global_object_setup();
    object_setup();

    FunctionStandardSet& standard = g_function_standard;
    // Copies the pointer as it stands now, so this block must follow object_setup; placed earlier,
    // it would record a null prototype.
    standard.object_prototype = g_object_prototype;
    standard.get_own = object_hook_get_own;
    standard.delete_own = object_hook_delete;
    standard.define_own = object_define_own_property;
    standard.has_instance = function_has_instance;
    standard.construct_plain = construct_plain_object;
    standard.object_class_name = OBJECT_CLASS_NAME;
    standard.arguments_class_name = ARGUMENTS_CLASS_NAME;
    standard.builtin_function = builtin_function_object_new;

    // From here on the set-ups run with both prototypes and the shared function settings in place.
    array_object_setup();
    string_object_setup();
    math_object_setup();
    boolean_object_setup();
    error_classes_setup();
    number_object_setup();
    date_object_setup();
    regexp_object_setup();
    json_object_setup();
}
