// io/ds_stack_builtins.cpp: the stack built-ins.
#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_stack.h"
#include "io/ds_text_form.h"

namespace {

// Exposes the stack container to scripts. Each built-in except create resolves the id in its first
// argument through stack_arg and does nothing more when that yields null. The work is then passed
// to the stack functions or, for write and read, to the text form, and the ds_result helpers carry
// most answers back. The table at the end binds script names to handlers and is what registration
// hands over.
DsStack* stack_arg(const ScriptValue* args) { return ds_arg_container(g_ds_stacks, args); }

DS_BUILTIN(builtin_ds_stack_create)
{
    const int32_t id = ds_stack_slot_alloc();
    // The slot is null until this store, so no other stack allocation may come between the two
    // lines.
    g_ds_stacks.slots[id] = ds_stack_new_detached();
    ds_result_real(result, id);
}

DS_BUILTIN(builtin_ds_stack_destroy)
{
    DsStack* stack = stack_arg(args);
    if (!stack) return;
    // The id is retired before the stack is deleted, so a lookup made while its elements are
    // released no longer finds it.
    ds_slot_free(g_ds_stacks, arg_int(args, 0));
    ds_stack_free(stack);
}

DS_BUILTIN(builtin_ds_stack_clear)
{
    if (DsStack* stack = stack_arg(args)) ds_stack_clear(stack);
}

DS_BUILTIN(builtin_ds_stack_copy)
{
    DsStack* dest = stack_arg(args);
    if (!dest) return;
    if (DsStack* source = ds_arg_container(g_ds_stacks, args, 1)) ds_stack_copy(dest, source);
}

DS_BUILTIN(builtin_ds_stack_size)
{
    if (DsStack* stack = stack_arg(args)) ds_result_real(result, stack->count);
}

DS_BUILTIN(builtin_ds_stack_empty)
{
    if (DsStack* stack = stack_arg(args)) ds_result_flag(result, stack->count == 0);
}

DS_BUILTIN(builtin_ds_stack_push)
{
    DsStack* stack = stack_arg(args);
    if (!stack) return;
    if (argc < 2) {
        runtime_error(DS_NO_VALUE_TEXT, false);
        return;
    }
    // Values go on from left to right, so pushing 1, 2, 3 leaves 3 on top.
    for (int32_t i = 1; i < argc; ++i) ds_stack_push(stack, &args[i]);
}

DS_BUILTIN(builtin_ds_stack_pop)
{
    DsStack* stack = stack_arg(args);
    if (!stack) return;
    // A successful pop moves the element straight into result; an empty stack leaves result
    // untouched, so it is cleared here.
    if (!ds_stack_pop(stack, result)) value_clear(result);
}

DS_BUILTIN(builtin_ds_stack_top)
{
    if (DsStack* stack = stack_arg(args)) ds_result_copy(result, ds_stack_top(stack));
}

DS_BUILTIN(builtin_ds_stack_write)
{
    if (DsStack* stack = stack_arg(args)) ds_result_text(result, ds_stack_write_text(stack));
}

DS_BUILTIN(builtin_ds_stack_read)
{
    // The success flag is dropped: a text that cannot be read leaves the stack as it was.
    if (DsStack* stack = stack_arg(args)) ds_stack_read_text(stack, arg_string(args, 1), ds_arg_legacy(argc, args));
}

const DsBuiltinSpec STACK[] = {
    {"ds_stack_create", builtin_ds_stack_create, 0},
    {"ds_stack_destroy", builtin_ds_stack_destroy, 1},
    {"ds_stack_clear", builtin_ds_stack_clear, 1},
    {"ds_stack_copy", builtin_ds_stack_copy, 2},
    {"ds_stack_size", builtin_ds_stack_size, 1},
    {"ds_stack_empty", builtin_ds_stack_empty, 1},
    {"ds_stack_push", builtin_ds_stack_push, BUILTIN_ARGC_ANY},
    {"ds_stack_pop", builtin_ds_stack_pop, 1},
    {"ds_stack_top", builtin_ds_stack_top, 1},
    {"ds_stack_write", builtin_ds_stack_write, 1},
    {"ds_stack_read", builtin_ds_stack_read, 2},
};

}  // namespace

void ds_stack_builtins_register() { ds_register_table(STACK); }
