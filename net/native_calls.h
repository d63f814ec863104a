// net/native_calls.h: functions of native shared libraries that game code defines and calls.
//
// A defined function is a library path, an entry name, one kind per argument (1 text, else
// real) and a result kind. Reals go over as double and texts as UTF-8 C texts; the calling
// convention of the definition is accepted and ignored. A library that cannot be loaded (a
// Windows library among them) refuses the definition.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Most arguments of a native function, and most when any of them is a text.
constexpr int32_t EXTCALL_MAX_ARGUMENTS = 16;
constexpr int32_t EXTCALL_MAX_ARGUMENTS_WITH_TEXT = 4;

/// Defines entry `name` of `library` (loading the library once); the new function's id, or -1
/// when refused (a count outside 0 to 16, more than 4 with any text, the library or the entry
/// not found). `kinds` holds `argument_count` kinds (1 text, anything else real).
int32_t extcall_define(const char* library, const char* name, int32_t convention, int32_t argument_count,
                       const int32_t* kinds, bool result_is_text);
/// Calls function `id` with `argument_count` values, writing its result (a real, or a text for a
/// text result). An unknown or freed id, a count other than the defined one or a library that
/// is no longer loaded reports a non-aborting runtime error, calls nothing and writes -1.
/// True when the function was called.
bool extcall_invoke(int32_t id, int32_t argument_count, const ScriptValue* arguments, ScriptValue* result);
/// Frees the library loaded from `library` and forgets its functions (their ids stay unknown).
void extcall_free_library(const char* library);
/// Frees every library and forgets every function (shut-down, tests).
void extcall_reset();
