// io/ds_list.h: the list container, a growable array of script values addressed from 0.
//
// Slots at or above count hold a released value: real 0 where storage was never used or a delete
// vacated it, undefined after a clear; set can extend the list over them as they are. Elements
// carrying VALUE_MARK_MAP or VALUE_MARK_LIST own that nested container: clearing destroys it.
#pragma once
#include <cstdint>

#include "io/ds_ops.h"
#include "runtime/value.h"

struct DsList {
    const DsOps* ops;
    int32_t count;
    int32_t capacity;
    ScriptValue* items;
};

/// The largest count a list may reach; set refuses indices at or above it like negative ones.
inline constexpr int32_t DS_LIST_MAX_COUNT = 1 << 26;

/// A new empty list (its operations table set).
DsList* ds_list_new_detached();
void ds_list_init(DsList* list);
/// Releases every element (destroying nested containers) and frees the storage and the object.
void ds_list_free(DsList* list);

void ds_list_add(DsList* list, const ScriptValue* value);
/// Index 0 to count inclusive; other indices do nothing.
void ds_list_insert(DsList* list, int64_t index, const ScriptValue* value);
/// Index 0 to count − 1; other indices do nothing.
void ds_list_replace(DsList* list, int64_t index, const ScriptValue* value);
/// Writes at any reachable index, extending the list. A negative index, or one at or above
/// DS_LIST_MAX_COUNT, raises a runtime error and changes nothing; false then. `old` (when given,
/// holding a releasable value) receives the slot's previous content.
bool ds_list_set(DsList* list, int64_t index, const ScriptValue* value, ScriptValue* old);
/// Index 0 to count − 1; other indices do nothing.
void ds_list_delete(DsList* list, int64_t index);
/// First index whose element compares equal at g_value_epsilon, else −1.
int32_t ds_list_find_index(const DsList* list, const ScriptValue* value);
/// The element's slot, or null outside 0 to count − 1.
ScriptValue* ds_list_item(DsList* list, int64_t index);
int32_t ds_list_size(const DsList* list);
bool ds_list_empty(const DsList* list);
/// Releases every element, destroying the nested containers it owns (under the container lock);
/// storage stays.
void ds_list_clear(DsList* list);
/// Becomes a copy of `source` (null clears). The copy holds plain ids: markers are cleared.
void ds_list_copy(DsList* list, const DsList* source);
/// Stable insertion sort at g_value_epsilon; descending reverses equal elements.
void ds_list_sort(DsList* list, bool ascending);
/// 8 × count swaps of elements random_int(count), random_int(count), drawn in that order.
void ds_list_shuffle(DsList* list);
