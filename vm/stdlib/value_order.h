// vm/stdlib/value_order.h: the container comparison of two values, reached from the array
// built-ins through a hook because the comparison lives with the containers, above this folder.
#pragma once
#include <cstdint>

struct ScriptValue;

/// The containers' three-way comparison (0 when equal); filled by hooks_install. Empty, every
/// pair counts as different.
extern int32_t (*g_value_order_hook)(const ScriptValue* a, const ScriptValue* b, double epsilon);

inline int32_t value_order(const ScriptValue* a, const ScriptValue* b, double epsilon)
{
    return g_value_order_hook ? g_value_order_hook(a, b, epsilon) : 1;
}
