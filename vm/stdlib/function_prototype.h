// vm/stdlib/function_prototype.h: the Function prototype with toString, apply, call and bind, and the Function constructor.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The class-name text of the Function prototype (not the Function class name, so its own
/// toString refuses it).
extern const char* const FUNCTION_PROTOTYPE_CLASS_NAME;
/// The most arguments apply passes: the most one call carries (the call word's 16-bit count).
/// An array-like whose `length` is larger throws a RangeError.
inline constexpr int32_t FUNCTION_APPLY_MAX_ARGUMENTS = 65535;

/// The first step of the standard library set-up: makes the Function prototype (stored in
/// g_function_prototype before anything else, so every native made afterwards takes it), its
/// four methods, `length` and `constructor`, and binds the Function constructor on the global
/// object.
void function_object_setup();

/// The Function prototype called as a function: the result becomes undefined.
void function_proto_native(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);
/// The Function constructor, called or constructed: there is no run-time compiler, so it does
/// nothing (the result stays as it was).
void function_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                          const ScriptValue* args);

/// Function.prototype.toString: "function NAME() { [script code] }" for a function made from a
/// script (its code's name), "function NAME() { [native code] }" for a native (the name it is
/// bound or registered under; empty when it has none). Only functions are accepted as self.
void function_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
/// Function.prototype.apply (this value, array-like of arguments).
void function_proto_apply(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                          const ScriptValue* args);
/// Function.prototype.call (this value, arguments...).
void function_proto_call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
/// Function.prototype.bind (this value, arguments...): a bound function.
void function_proto_bind(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);

/// The this-value rule of apply, call and bind: an object argument gives its object, a primitive
/// its wrapper object, anything else (undefined, null, a missing argument, or a primitive without
/// a wrapper) the global object.
ScriptObject* function_this_object(int32_t argc, const ScriptValue* args);
