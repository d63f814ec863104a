// vm/stdlib/object_constructor.h: the Object constructor, its natives and the natives of the Object prototype.
//
// The natives read a missing argument as undefined. Those that need an object and get
// something else throw a TypeError; the property natives define through the first define hook
// of the object's chain (so array elements go through the array's hook), and a refused
// definition throws a TypeError.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The class-name text of the Object prototype (not the plain objects' one).
extern const char* const OBJECT_PROTOTYPE_CLASS_NAME;

/// Makes the Object prototype (g_object_prototype, which becomes the Function prototype's
/// prototype), the Object constructor with its 13 natives, the prototype's 6 natives and its
/// `constructor`, and binds `Object` on the global object.
void object_setup();

#define OBJECT_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// Object called as a function: an argument other than undefined and null converted to an
/// object; otherwise a new plain object.
OBJECT_NATIVE(object_constructor_call);
/// new Object(value): a number, text or bool becomes its wrapper object, an object itself;
/// anything else, or no argument, a new plain object.
OBJECT_NATIVE(object_constructor_construct);

OBJECT_NATIVE(object_get_prototype_of);
OBJECT_NATIVE(object_get_own_property_descriptor);
OBJECT_NATIVE(object_get_own_property_names);
OBJECT_NATIVE(object_create);
OBJECT_NATIVE(object_define_property);
OBJECT_NATIVE(object_define_properties);
OBJECT_NATIVE(object_seal);
OBJECT_NATIVE(object_freeze);
OBJECT_NATIVE(object_prevent_extensions);
OBJECT_NATIVE(object_is_sealed);
OBJECT_NATIVE(object_is_frozen);
OBJECT_NATIVE(object_is_extensible);
OBJECT_NATIVE(object_keys);

/// "[object <class name>]" of self ("[object Undefined]" without one).
OBJECT_NATIVE(object_proto_to_string);
OBJECT_NATIVE(object_proto_to_locale_string);
OBJECT_NATIVE(object_proto_value_of);
OBJECT_NATIVE(object_proto_has_own_property);
OBJECT_NATIVE(object_proto_is_prototype_of);
/// Answers the real 1 or 0, not a boolean.
OBJECT_NATIVE(object_proto_property_is_enumerable);
