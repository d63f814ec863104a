// vm/stdlib/native_arguments.h: reading a native's arguments by position, a missing one as undefined.
#pragma once
#include <cstdint>

#include "runtime/value.h"

/// The undefined value a missing argument reads as (never written).
inline const ScriptValue g_missing_argument{{0}, 0, VALUE_UNDEFINED};

/// Argument i of a native call, or undefined when fewer were passed.
inline const ScriptValue* native_argument(int32_t argc, const ScriptValue* args, int32_t i)
{
    return args && i < argc ? &args[i] : &g_missing_argument;
}
