// net/extensions.h: the functions of the game's extension packages (data/extension_packages.h):
// binding them to native functions after load, calling them from byte code (FunctionId 500000 +
// id), and running every file's init and final function at game start and end.
#pragma once
#include <cstdint>

/// A package of this name is dropped at binding: the name is reserved for the runtime's own.
constexpr const char* EXTENSION_RESERVED_PACKAGE = "CoreRuntime";
/// The FunctionId of extension function id 0.
constexpr int32_t EXTENSION_FUNCTION_BASE = 500000;

/// Binds every declared function (the first post-load step): each becomes a native function
/// (net/native_calls.h) of its file's library; one that cannot be defined stays bound and
/// answers the real 0. Registers every file's constants. Answers true.
bool extension_bind_all();
/// Forgets the binding (tests, a new load).
void extension_binding_clear();

/// Index of the first extension function with that script name, or -1.
int32_t extension_find_id(const char* name);
/// Declared argument count of the first extension function with that id, or -100 (unknown).
int32_t extension_arg_count(int32_t index);

struct ScriptValue;
/// Calls extension function `index` with the arguments, writing its result (the real 0 when its
/// native function could not be defined or the count differs from the declared one); false for
/// an index no function declared.
bool extension_call(int32_t index, int32_t argc, const ScriptValue* args, ScriptValue* result);

/// Runs every file's init (final) function in package and file order: a script of that name when
/// one exists, else the package's extension function of that name. A script that fails, or a
/// name that is neither, shows an aborting error and answers false at once.
bool extension_init_all();
bool extension_final_all();
