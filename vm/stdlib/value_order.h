// vm/stdlib/value_order.h: the order of two values as the data-structure containers and the array equality built-in see it.
#pragma once

struct ScriptValue;

/// 0 when the two values count as equal, else negative or positive by their order. Numbers
/// (real, int32, int64, bool) compare by value, equal when their difference is at most
/// `epsilon` (two NaNs are equal, a NaN orders before every other number); texts compare by
/// bytes; undefined and null equal themselves; objects, value arrays and pointers are equal
/// only to the same one (ordered by address); values of different groups order by kind.
int value_compare(const ScriptValue* a, const ScriptValue* b, double epsilon);
