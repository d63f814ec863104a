// net/native_calls.h: functions of native shared libraries that game code defines and calls.
//
// A defined function is a library path, an entry name, one kind per argument (1 text, else
// real) and a result kind. Reals go over as double and texts as UTF-8 C texts; the calling
// convention of the definition is accepted and ignored. A library that cannot be loaded (a
// Windows library among them) refuses the definition.
//
// Where a library is loaded from: a name that exists in the game folder is loaded from there,
// any other name as given (a bare name through the system's search). A library whose real path
// (links followed) lies inside the save folder is refused: that folder holds what the game and
// its downloads write, never code to run.
#pragma once
#include <cstdint>
#include <string>

struct ScriptValue;

/// Most arguments of a native function, and most when any of them is a text.
constexpr int32_t EXTCALL_MAX_ARGUMENTS = 16;
constexpr int32_t EXTCALL_MAX_ARGUMENTS_WITH_TEXT = 4;
/// An entry whose name contains this text is called once at definition with the four runtime
/// entry points (`ExtcallCallbacks` order): post an event, map from pairs, add a real, add a text.
constexpr const char* EXTCALL_CALLBACK_MARKER = "RegisterCallbacks";

/// Set by the start-up option that blocks extensions: no native function is called while it is
/// set (a call answers the real 0).
extern bool g_native_calls_disabled;

/// Defines entry `name` of `library` (loading the library once); the new function's id, or -1
/// when refused (a count outside 0 to 16, more than 4 with any text, the library or the entry
/// not found, a library inside the save folder), with one log line. `kinds` holds
/// `argument_count` kinds (1 text, anything else real).
int32_t extcall_define(const char* library, const char* name, int32_t convention, int32_t argument_count,
                       const int32_t* kinds, bool result_is_text);
/// Calls function `id` with `argument_count` values, writing its result (a real, or a text for a
/// text result). An unknown or freed id, a count other than the defined one or a library that
/// is no longer loaded reports a non-aborting runtime error, calls nothing and writes -1.
/// True when the function was called. A text argument given a pointer value goes over as the
/// raw pointer; any other value as its text form.
bool extcall_invoke(int32_t id, int32_t argument_count, const ScriptValue* arguments, ScriptValue* result);
/// Frees the library loaded from `library` (as given at definition or resolved) and forgets its
/// functions (their ids stay unknown). A later definition loads it again.
void extcall_free_library(const char* library);
/// Frees every library still loaded (the shut-down step, after the last native call); the
/// functions on them are forgotten.
void extcall_free_all();
/// Frees every library and forgets every function (tests).
void extcall_reset();
/// Bytes an argument list takes on a 32-bit stack: 8 per real, 4 per text.
int32_t extcall_arg_bytes(int32_t argument_count, const int32_t* kinds);
/// The library path a definition of `library` loads: the game folder's file when it exists,
/// else the name as given; empty when that path lies inside the save folder.
std::string extcall_library_path(const char* library);
