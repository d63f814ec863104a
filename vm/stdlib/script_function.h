// vm/stdlib/script_function.h: function values made from scripts, and `new` on them.
#pragma once
#include <cstdint>

class CodeObject;
struct FunctionObject;
struct ScriptObject;
struct ScriptValue;

/// A function object that runs `code` (null: a script without code, which runs nothing): the
/// Function prototype and class name, the standard hooks, the instance-of test, the construct
/// hook script_function_construct, `length` (attribute word 0) the code's declared argument
/// count, and a `prototype` object whose `constructor` is the function. `scope`, when not null,
/// is captured as the scope of every call: a locals container captured so belongs to the
/// collector from then on, so the function may outlive the code that made it.
FunctionObject* script_function_object_new(CodeObject* code, ScriptObject* scope);

/// The construct hook of script functions (built-in signature, self the function object): the
/// result becomes a new plain object whose prototype is the function's `prototype` object (none
/// when that is not an object), and the function runs with it as self; what the function
/// returns is discarded, even an object.
void script_function_construct(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                               const ScriptValue* args);
