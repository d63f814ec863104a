// vm/stdlib/boolean_object.h: the Boolean standard object: its prototype, its two methods and its constructor.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The class-name text of Boolean objects and of the Boolean prototype (the name `Boolean` is
/// bound under).
extern const char* const BOOLEAN_CLASS_NAME;
/// The Boolean prototype (a Boolean object holding false); null until set up.
extern ScriptObject* g_boolean_prototype;
/// What Boolean.prototype.toString answers for a Boolean object without a primitive value.
extern const char* const BOOLEAN_NO_VALUE_TEXT;

/// Makes the prototype, toString, valueOf and the constructor, and binds `Boolean` on the global
/// object.
void boolean_object_setup();
/// A new Boolean object holding `value`.
ScriptObject* boolean_object_new(bool value);

/// `Boolean` called as a function: ToBoolean of argument 0 as a bool (false without one).
void boolean_constructor_call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
/// `new Boolean(x)`: a new Boolean object holding ToBoolean of argument 0.
void boolean_constructor_construct(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                   const ScriptValue* args);
/// Boolean.prototype.toString: "true" or "false" from the Boolean object's own value; anything
/// that is not a Boolean object (a primitive bool included) throws a TypeError.
void boolean_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
/// Boolean.prototype.valueOf: the bool the object holds (true when any bit of it is set).
void boolean_proto_value_of(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
