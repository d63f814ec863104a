// vm/stdlib/standard_objects_pending.cpp: set-ups of the standard objects that are not built yet (see the header).
#include "vm/stdlib/standard_objects_pending.h"

#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

void function_object_setup()
{
    ScriptValue prototype;
    value_set_released(&prototype);
    function_class_object_new(&prototype);  // its prototype is still none: Object sets it
    g_function_prototype = prototype.object;
    stdlib_object_keep(&g_function_prototype);
}

void object_setup()
{
    ScriptObject* prototype = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    prototype->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    prototype->class_name = OBJECT_CLASS_NAME;
    object_hooks_set_standard(prototype);
    g_object_prototype = prototype;
    stdlib_object_keep(&g_object_prototype);
    if (g_function_prototype) {
        g_function_prototype->prototype = g_object_prototype;
        gc_write_barrier(g_function_prototype, g_object_prototype);
    }
}

void array_object_setup() {}
void string_object_setup() {}
void boolean_object_setup() {}
void date_object_setup() {}
