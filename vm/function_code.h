// vm/function_code.h: running the byte code of a function object.
#pragma once
#include <cstdint>

struct FunctionObject;
struct ScriptObject;
struct ScriptValue;

/// Runs a byte-code function for self with a fresh locals object whose outer scope is the
/// function's captured scope. Missing arguments up to the function's length read undefined.
/// The code is the one stored with the function object when it was made from a script. An
/// accessor part (`accessor`) gets no arguments object and keeps self rooted while it runs.
/// This is what runtime/function_object calls through its code hooks.
void vm_function_code_run(FunctionObject* f, ScriptObject* self, ScriptValue* result, int32_t argc,
                          const ScriptValue* args, bool accessor);
