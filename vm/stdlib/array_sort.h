// vm/stdlib/array_sort.h: sorting a run of script values with the default order or a script comparison function.
//
// The sort is a quicksort that is not stable. It partitions three ways around the middle
// element, so equal keys end in the middle part and are not sorted again, recurses into the
// smaller side and loops on the larger, so its depth stays logarithmic whatever the input. A
// comparison answers -1, 0 or 1, or one of the two failure codes, which end the sort at once.
#pragma once
#include <cstdint>

struct ScriptValue;
struct FunctionObject;

/// A script exception is pending.
inline constexpr int32_t SORT_EXCEPTION = -4;
/// A value cannot be turned into text, or the comparison function is not a function object.
inline constexpr int32_t SORT_TYPE_ERROR = -5;
/// A conversion or call status as a sort code: 1 (no conversion) gives SORT_TYPE_ERROR,
/// 2 (exception pending) SORT_EXCEPTION, anything else 0.
int32_t array_sort_status(int32_t status);

/// A comparison of two items: -1, 0, 1, or a failure code.
using SortCompare = int32_t (*)(void* context, const ScriptValue* x, const ScriptValue* y);

/// The default order: undefined after everything else (two undefined values are equal),
/// otherwise the texts of both values (ToString) compared as unsigned bytes: -1, 0 or 1, or the
/// failure code of a conversion. A hole compares by its text form like any value.
int32_t array_sort_compare_default(const ScriptValue* x, const ScriptValue* y);
/// A comparison function of a sort, called with no self and (x, y): SORT_TYPE_ERROR when it is
/// not a function object, SORT_EXCEPTION when the call leaves an exception pending; otherwise
/// its result goes through ToNumber and the sign of the number rounded toward zero is the
/// answer, so results strictly between -1 and 1, and NaN, count as equal.
int32_t array_sort_compare_user(const ScriptValue* function, const ScriptValue* x, const ScriptValue* y);

/// Sorts items[left..right] in place, moving the values as raw 16-byte records; each comparison
/// is compare(context, item, pivot). Answers 0, or the first failure code a comparison gave (the
/// items are then in some order, none lost).
int32_t array_sort_range(ScriptValue* items, int32_t left, int32_t right, void* context, SortCompare compare);
