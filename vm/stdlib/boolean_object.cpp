// vm/stdlib/boolean_object.cpp: the Boolean standard object.
#include "vm/stdlib/boolean_object.h"

#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/stdlib_setup.h"

// Builds the script-visible Boolean class and answers calls on it. Setup makes the prototype,
// hangs the two methods and the constructor on it, and publishes the constructor on the global
// object. Prototype and instances come from the same shape helper, which stores the bool as an own
// property, and the two methods check the class name and read that property back. Setup has to run
// before an instance is made, because new objects take their prototype from the global pointer it
// fills.
const char* const BOOLEAN_CLASS_NAME = "Boolean";
const char* const BOOLEAN_NO_VALUE_TEXT = "[Boolean without a value]";
ScriptObject* g_boolean_prototype = nullptr;

namespace {

constexpr uint32_t ATTRIBUTES_NONE = 0;
constexpr uint32_t ATTRIBUTES_PROTOTYPE_SLOT = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
const char* const MSG_TO_STRING = "Boolean.prototype.toString called on something that is not a Boolean object";
const char* const MSG_VALUE_OF = "Boolean.prototype.valueOf called on something that is not a Boolean object";

// A plain object with the Boolean class name holding `value` as its primitive value.
ScriptObject* boolean_shape_new(ScriptObject* prototype, bool value)
{
    ScriptObject* o = plain_object_new();
    // Rooted until the value is stored, so a collection during the property store cannot free an
    // object that nothing else refers to yet.
    gc_root_push(o);
    o->prototype = prototype;
    // The prototype field is assigned directly, so the collector has to be told about the new
    // reference here.
    gc_write_barrier(o, prototype);
    o->class_name = BOOLEAN_CLASS_NAME;
    object_set_bool(o, PRIMITIVE_VALUE_PROPERTY, value, ATTRIBUTES_NONE);
    gc_root_pop();
    return o;
}

// The primitive value found in the object's own storage (no prototype chain): unset when none.
ScriptValue own_primitive(ScriptObject* self)
{
    ScriptValue found;
    object_hook_get_own(self, &found, PRIMITIVE_VALUE_PROPERTY);
    return found;
}

void bind_method(ScriptObject* holder, const char* name, NativeFunction native)
{
    FunctionObject* f = native_function_object_new(native, 0, false);
    f->native_name = name;
    object_set_object(holder, name, f, ATTRIBUTES_NONE);
}

}  // namespace

ScriptObject* boolean_object_new(bool value)
{
    ScriptObject* o = boolean_shape_new(g_boolean_prototype, value);
    // The shape helper has already popped its own root, so the object is rooted again while its
    // prototype slot is filled.
    gc_root_push(o);
    object_prototype_slot_fill(o, g_object_prototype);
    gc_root_pop();
    return o;
}

void boolean_object_setup()
{
    ScriptObject* prototype = boolean_shape_new(g_object_prototype, false);
    g_boolean_prototype = prototype;
    // Registered before the methods are bound, since binding creates function objects and the
    // prototype is reachable through this global alone at that point.
    stdlib_object_keep(&g_boolean_prototype);
    bind_method(prototype, "toString", boolean_proto_to_string);
    bind_method(prototype, "valueOf", boolean_proto_value_of);

    FunctionObject* constructor = native_function_object_new(boolean_constructor_call, 0, false);
    gc_root_push(constructor);
    constructor->native_name = BOOLEAN_CLASS_NAME;
    // Two entry points: a plain call produces a primitive bool, while `new` goes through this one
    // and produces an object.
    constructor->construct = boolean_constructor_construct;
    object_set_object(constructor, "prototype", prototype, ATTRIBUTES_PROTOTYPE_SLOT);
    // Links the constructor to the prototype in the other direction, so it stays reachable after
    // the root is popped even when there is no global object to bind it on.
    object_set_object(prototype, "constructor", constructor, ATTRIBUTES_NONE);
    if (g_global_object) object_set_object(g_global_object, BOOLEAN_CLASS_NAME, constructor, ATTRIBUTES_NONE);
    gc_root_pop();
}

void boolean_constructor_call(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // The count is tested first, so args is not read when no argument was passed.
    value_set_bool(result, argc >= 1 && value_to_bool(&args[0]));
}

void boolean_constructor_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                   const ScriptValue* args)
{
    const bool b = argc >= 1 && value_to_bool(&args[0]);
    value_set_object(result, boolean_object_new(b));
}

void boolean_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    // The prototype carries the same class name and holds false, so calling the method on the
    // prototype itself passes this test and gives "false".
    if (!object_class_is(self, BOOLEAN_CLASS_NAME)) {
        script_throw_type_error(MSG_TO_STRING);
        return;
    }
    ScriptValue found = own_primitive(self);
    if (value_kind(&found) == VALUE_UNSET) {
        value_set_string(result, BOOLEAN_NO_VALUE_TEXT);
        return;
    }
    // Either zero is false; any other double, NaN included, is true.
    value_set_string(result, found.real != 0.0 || found.real != found.real ? "true" : "false");
    // Released after the text is chosen, because the choice reads the number in it.
    value_clear(&found);
}

void boolean_proto_value_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!object_class_is(self, BOOLEAN_CLASS_NAME)) {
        script_throw_type_error(MSG_VALUE_OF);
        return;
    }
    ScriptValue found = own_primitive(self);
    // Without a stored value the result is left exactly as the caller passed it in.
    if (value_kind(&found) == VALUE_UNSET) return;
    value_set_bool(result, found.bits != 0);  // any bit set, so -0.0 is true
    value_clear(&found);
}
