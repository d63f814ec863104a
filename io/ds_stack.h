// io/ds_stack.h: the stack container (last in, first out), laid out like the list.
#pragma once
#include <cstdint>

#include "io/ds_ops.h"
#include "runtime/value.h"

struct DsStack {
    const DsOps* ops;
    int32_t count;
    int32_t capacity;
    ScriptValue* items;  ///< the top is items[count − 1]
};

DsStack* ds_stack_new_detached();
void ds_stack_init(DsStack* stack);
/// Clears and frees the object.
void ds_stack_free(DsStack* stack);
void ds_stack_push(DsStack* stack, const ScriptValue* value);
/// Moves the top element into `out` (released first); false, with `out` untouched, when empty.
bool ds_stack_pop(DsStack* stack, ScriptValue* out);
/// The top element's slot, or null when empty.
ScriptValue* ds_stack_top(DsStack* stack);
int32_t ds_stack_size(const DsStack* stack);
bool ds_stack_empty(const DsStack* stack);
/// Releases the elements and frees the storage.
void ds_stack_clear(DsStack* stack);
/// Becomes a copy of `source` (null clears).
void ds_stack_copy(DsStack* stack, const DsStack* source);
