// vm/stdlib/global_object.h: the global object's own contents: the value properties, the global functions, the built-ins object and the self reference.
#pragma once

#include "runtime/value.h"

struct ScriptObject;

/// The built-ins object: every registered built-in function as a function object, the
/// built-in named constants (but `global`) and the global built-in variables as accessors.
/// It is the outer scope of the global object, so a global name the global object does not
/// hold is looked up there next.
extern ScriptObject* g_builtins_object;
/// The name under which the global object holds the built-ins object.
extern const char* const BUILTINS_OBJECT_PROPERTY;
/// The name under which the global object holds itself.
extern const char* const GLOBAL_SELF_PROPERTY;

/// The value records `undefined`, `NaN` (the quiet NaN 0x7FFFFFFFFFFFFFFF) and `Infinity`,
/// written each time the global object is set up.
extern ScriptValue g_undefined_value;
extern ScriptValue g_nan_value;
extern ScriptValue g_infinity_value;

/// Fills the global object: `undefined`, `NaN`, `Infinity` (attribute word 0), the eight global
/// functions (6), the built-ins object (1) and `global` (1); gives the global object its shape
/// and makes the built-ins object its outer scope.
void global_object_setup();
