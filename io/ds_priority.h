// io/ds_priority.h: the priority queue, an unordered array of (value, priority) entries with
// linear-scan selection by value_compare at g_value_epsilon. Ties select the lowest index; a
// removal moves the last entry into the freed slot.
#pragma once
#include <cstdint>

#include "io/ds_ops.h"
#include "runtime/value.h"

struct DsPriorityQueue {
    const DsOps* ops;
    int32_t count;
    int32_t value_capacity;
    ScriptValue* values;
    int32_t priority_capacity;
    ScriptValue* priorities;
};

DsPriorityQueue* ds_priority_new_detached();
void ds_priority_init(DsPriorityQueue* pq);
/// Clears and frees the object.
void ds_priority_free(DsPriorityQueue* pq);
void ds_priority_add(DsPriorityQueue* pq, const ScriptValue* value, const ScriptValue* priority);
/// The first entry whose value compares equal gets the new priority; none: nothing.
void ds_priority_change_priority(DsPriorityQueue* pq, const ScriptValue* value, const ScriptValue* priority);
/// The priority slot of the first entry whose value compares equal, or null.
ScriptValue* ds_priority_find_priority(DsPriorityQueue* pq, const ScriptValue* value);
void ds_priority_delete_value(DsPriorityQueue* pq, const ScriptValue* value);
/// `out` (holding a releasable value) gets the selected value, or real 0 when empty.
void ds_priority_delete_max(DsPriorityQueue* pq, ScriptValue* out);
void ds_priority_delete_min(DsPriorityQueue* pq, ScriptValue* out);
/// The selected entry's value slot, or null when empty.
ScriptValue* ds_priority_find_max(DsPriorityQueue* pq);
ScriptValue* ds_priority_find_min(DsPriorityQueue* pq);
int32_t ds_priority_size(const DsPriorityQueue* pq);
bool ds_priority_empty(const DsPriorityQueue* pq);
/// Releases every slot of both arrays and frees them.
void ds_priority_clear(DsPriorityQueue* pq);
/// Becomes a copy of `source` (null clears).
void ds_priority_copy(DsPriorityQueue* pq, const DsPriorityQueue* source);
