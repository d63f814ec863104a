// net/native_builtins.h: the built-ins through which game code defines, calls and frees
// functions of native libraries (net/native_calls.h does the work).
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Registers the family in its fixed order (21 built-ins): native_define, native_call,
/// native_free, then native_define0/native_call0 to native_define4/native_call4, then
/// native_define5/native_call5 to native_define8/native_call8. Nothing while native calls are
/// switched off (g_dynamic_calls_off).
void native_builtins_register();

/// library, name, convention, result kind, n, then n argument kinds → id (-1 when refused).
void builtin_native_define(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);
/// id, then the arguments → the function's result (-1 for a negative id).
void builtin_native_call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
/// library path → frees the library and forgets its functions.
void builtin_native_free(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
