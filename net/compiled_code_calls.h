// net/compiled_code_calls.h: what native game code calls: built-ins, scripts and extension
// functions with arrays of value pointers, variables through targets with error reports, and
// with-blocks over instances. The player exports them for the native libraries a game loads
// (a value is the 16-byte ScriptValue of runtime/value.h); the interpreter never calls them.
// They run on the main thread, from inside a native call the game made.
#pragma once
#include <cstdint>

#include "runtime/native_export.h"

struct ScriptObject;
struct ScriptValue;
struct Instance;

/// First function id of extension functions in compiled code.
constexpr int32_t COMPILED_EXTENSION_ID_BASE = 500000;

/// Calls extension function `id` - 500000 with copies (references taken) of the n values.
NATIVE_EXPORT void native_call_extension(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t n,
                                         int32_t id, ScriptValue** values);
/// Calls built-in `index` with 16-byte copies of the n values (no references), its name as the
/// running function's for the call; the result's content is released first. An unknown index
/// calls nothing.
NATIVE_EXPORT void native_call_builtin(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t n,
                                       int32_t index, ScriptValue** values);
/// Sets the result to real 0 and runs script `index` with the n arguments: its byte code (as a
/// script call; the arguments are copied), or its native entry (a native script with the result
/// and arguments, a precompiled code entry with self and other). No script: nothing runs.
NATIVE_EXPORT void native_call_script(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t n,
                                      int32_t index, ScriptValue** args);
/// Reads variable `id` (with `index`) of the target `specifier` into `result`; a failed read is a
/// formatted runtime error naming what was read.
NATIVE_EXPORT void native_variable_get(int32_t specifier, int32_t id, int32_t index, ScriptValue* result);

/// A with-block of compiled code: the saved self and other, and for three or more targets the
/// list {null, the targets except the first one taken} walked backwards from `cursor`.
struct NativeWithIterator {
    ScriptObject* saved_self = nullptr;
    ScriptObject* saved_other = nullptr;
    Instance** list = nullptr;  ///< owned; null when none
    int32_t cursor = 0;         ///< index of the entry taken last
};
/// Enters a with-block over `target` from `self` and `other` (both updated: self is the first
/// target, other the old self). Answers the number of targets: 0 none, -1 a specifier not handled.
NATIVE_EXPORT int32_t native_with_begin(NativeWithIterator* it, ScriptObject** self, ScriptObject** other,
                                        int32_t target);
/// Takes the next target into `self`; false when there is none left.
NATIVE_EXPORT bool native_with_next(NativeWithIterator* it, ScriptObject** self);
/// Frees the list and gives back the saved self and other.
NATIVE_EXPORT void native_with_end(NativeWithIterator* it, ScriptObject** self, ScriptObject** other);
