// io/ds_builtin_support.h: what every container built-in shares: the signature, the container of
// argument 0 (or the container-missing error), results, and each family's registration table.
#pragma once
#include <cstdint>
#include <string>

#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

/// Defines a container built-in with the uniform built-in signature.
#define DS_BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] const ScriptValue* args)

/// One registration: script name, function, declared argument count (BUILTIN_ARGC_ANY: any).
struct DsBuiltinSpec {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
};

/// Text of the error raised when a push or add is given no value after the container id.
extern const char* const DS_NO_VALUE_TEXT;

/// The container that argument i names; null, after the container-missing error, when none.
template <typename T>
T* ds_arg_container(const DsSlotTable<T>& table, const ScriptValue* args, int32_t i = 0)
{
    T* container = ds_slot_get(table, arg_int(args, i));
    if (!container) runtime_error(DS_MISSING_TEXT, false);
    return container;
}

/// The result becomes a copy of `v` (kind word whole), or undefined for null.
inline void ds_result_copy(ScriptValue* result, const ScriptValue* v)
{
    if (v) value_copy(result, v);
    else value_clear(result);
}
/// The same with the marker byte of the kind word cleared.
inline void ds_result_copy_plain(ScriptValue* result, const ScriptValue* v)
{
    ds_result_copy(result, v);
    result->kind &= VALUE_KIND_MASK;
}
inline void ds_result_real(ScriptValue* result, double d) { value_set_real(result, d); }
inline void ds_result_flag(ScriptValue* result, bool b) { value_set_real(result, b ? 1.0 : 0.0); }
inline void ds_result_text(ScriptValue* result, const std::string& text) { value_set_string(result, text.c_str()); }

/// The read built-ins' optional third argument, read as an integer: legacy when above 0.
inline bool ds_arg_legacy(int32_t argc, const ScriptValue* args) { return argc >= 3 && arg_int(args, 2) > 0; }

/// Registers a family table in order.
template <size_t N>
void ds_register_table(const DsBuiltinSpec (&table)[N])
{
    for (const DsBuiltinSpec& b : table) builtin_register(b.name, b.function, b.argc);
}
