// io/ds_stack.cpp: the stack container.
#include "io/ds_stack.h"

#include "runtime/memory.h"

namespace {

// Implements a last-in, first-out array of script values that owns what it holds: push copies a
// value in, pop moves the top one out. ds_stack_init must come first, since it installs the
// operations table through which ds_stack_free reaches stack_delete_self. That function clears the
// elements and deletes the object itself only when bit 0 of the flag is set.
void stack_delete_self(void* self, int32_t flag)
{
    auto* stack = static_cast<DsStack*>(self);
    ds_stack_clear(stack);
    if (flag & 1) delete stack;
}

const DsOps STACK_OPS = {stack_delete_self};

// The block may move as it grows, so pointers into items, including one from ds_stack_top, do not
// survive a push that grows.
void grow_to(DsStack* stack, int32_t capacity)
{
    void* items = stack->items;
    mem_grow(&items, sizeof(ScriptValue) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    stack->items = static_cast<ScriptValue*>(items);
    stack->capacity = capacity;
}

}  // namespace

DsStack* ds_stack_new_detached()
{
    auto* stack = new DsStack;
    ds_stack_init(stack);
    return stack;
}

// Overwrites every field without releasing anything, so a stack that already holds elements would
// lose them.
void ds_stack_init(DsStack* stack) { *stack = DsStack{&STACK_OPS, 0, 0, nullptr}; }
void ds_stack_free(DsStack* stack) { ds_delete_through_ops(stack); }

void ds_stack_push(DsStack* stack, const ScriptValue* value)
{
    if (stack->count >= stack->capacity) grow_to(stack, stack->count + 16);
    ScriptValue* slot = &stack->items[stack->count];
    value_clear(slot);
    value_copy(slot, value);
    ++stack->count;
}

bool ds_stack_pop(DsStack* stack, ScriptValue* out)
{
    if (stack->count == 0) return false;
    --stack->count;
    ScriptValue* slot = &stack->items[stack->count];
    value_clear(out);
    *out = *slot;  // the reference moves to the caller
    // The slot gives up its reference here; otherwise the next push, which clears the slot first,
    // would release the caller's value.
    value_set_released(slot);
    return true;
}

ScriptValue* ds_stack_top(DsStack* stack) { return stack->count ? &stack->items[stack->count - 1] : nullptr; }
int32_t ds_stack_size(const DsStack* stack) { return stack->count; }
bool ds_stack_empty(const DsStack* stack) { return stack->count == 0; }

void ds_stack_clear(DsStack* stack)
{
    for (int32_t i = 0; i < stack->count; ++i) value_clear(&stack->items[i]);
    mem_free(stack->items);
    stack->items = nullptr;
    stack->count = 0;
    stack->capacity = 0;
}

void ds_stack_copy(DsStack* stack, const DsStack* source)
{
    if (stack == source) return;
    if (!source) {
        ds_stack_clear(stack);
        return;
    }
    // Works on capacity, not count, so slots above the top must also hold something value_clear
    // and value_copy accept.
    for (int32_t i = 0; i < stack->capacity; ++i) value_clear(&stack->items[i]);
    if (stack->capacity < source->capacity) grow_to(stack, source->capacity);
    for (int32_t i = 0; i < source->capacity; ++i) value_copy(&stack->items[i], &source->items[i]);
    stack->count = source->count;
}
