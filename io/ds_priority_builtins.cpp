// io/ds_priority_builtins.cpp: the priority-queue built-ins.
#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_priority.h"
#include "io/ds_text_form.h"

namespace {

// Exposes priority queues to scripts by id. Each handler that works on an existing queue turns its
// first argument into a queue through this helper, and on null returns without touching result.
// Otherwise it passes the remaining arguments to the matching ds_priority routine and stores the
// answer in result. Create publishes a new queue in g_ds_priorities and returns its slot number,
// which scripts pass back until destroy frees the slot. The table at the end ties script names to
// handlers and is handed over by the register function.
DsPriorityQueue* pq_arg(const ScriptValue* args) { return ds_arg_container(g_ds_priorities, args); }

DS_BUILTIN(builtin_ds_priority_create)
{
    // The queue is fully initialised before it gets a slot, so its id never refers to a half-built
    // object.
    ds_result_real(result, ds_publish(g_ds_priorities, ds_priority_new_detached()));
}

DS_BUILTIN(builtin_ds_priority_destroy)
{
    DsPriorityQueue* pq = pq_arg(args);
    if (!pq) return;
    // The slot is emptied before the queue is deleted, so the id no longer leads to it while its
    // values are being released.
    ds_slot_free(g_ds_priorities, arg_int(args, 0));
    ds_priority_free(pq);
}

DS_BUILTIN(builtin_ds_priority_clear)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_clear(pq);
}

DS_BUILTIN(builtin_ds_priority_copy)
{
    DsPriorityQueue* dest = pq_arg(args);
    if (!dest) return;
    // The source id is argument 1. Both ids must resolve before the destination is changed, so a
    // bad source leaves it as it was.
    if (DsPriorityQueue* source = ds_arg_container(g_ds_priorities, args, 1)) ds_priority_copy(dest, source);
}

DS_BUILTIN(builtin_ds_priority_size)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_real(result, pq->count);
}

DS_BUILTIN(builtin_ds_priority_empty)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_flag(result, pq->count == 0);
}

DS_BUILTIN(builtin_ds_priority_add)
{
    // Argument 1 is the value and argument 2 its priority. Adding an equal value again makes a
    // second entry, since no search is done.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_add(pq, &args[1], &args[2]);
}

DS_BUILTIN(builtin_ds_priority_change_priority)
{
    // Changes just the first entry with an equal value; a value that is not found leaves the queue
    // unchanged.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_change_priority(pq, &args[1], &args[2]);
}

DS_BUILTIN(builtin_ds_priority_find_priority)
{
    // The lookup may give null when no entry matches, and ds_result_copy receives that null as it
    // is.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_copy(result, ds_priority_find_priority(pq, &args[1]));
}

DS_BUILTIN(builtin_ds_priority_delete_value)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_delete_value(pq, &args[1]);
}

DS_BUILTIN(builtin_ds_priority_delete_min)
{
    // result is used directly as the output slot, so it must hold something that can be released
    // on entry. An empty queue gives real 0 here, whereas the find handlers pass on a null
    // pointer.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_delete_min(pq, result);
}

DS_BUILTIN(builtin_ds_priority_find_min)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_copy(result, ds_priority_find_min(pq));
}

DS_BUILTIN(builtin_ds_priority_delete_max)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_delete_max(pq, result);
}

DS_BUILTIN(builtin_ds_priority_find_max)
{
    // Leaves the entry in place, so repeated calls without a change in between select the same
    // one.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_copy(result, ds_priority_find_max(pq));
}

DS_BUILTIN(builtin_ds_priority_write)
{
    if (DsPriorityQueue* pq = pq_arg(args)) ds_result_text(result, ds_priority_write_text(pq));
}

DS_BUILTIN(builtin_ds_priority_read)
{
    // The legacy flag of priority queues is read as a boolean.
    if (DsPriorityQueue* pq = pq_arg(args)) ds_priority_read_text(pq, arg_string(args, 1), argc >= 3 && arg_bool(args, 2));
}

// The number beside a handler is its argument count, with the queue id included: ds_priority_add
// has 3, for id, value and priority. Keep it in line with the args indexes the handler reads.
const DsBuiltinSpec PRIORITY[] = {
    {"ds_priority_create", builtin_ds_priority_create, 0},
    {"ds_priority_destroy", builtin_ds_priority_destroy, 1},
    {"ds_priority_clear", builtin_ds_priority_clear, 1},
    {"ds_priority_copy", builtin_ds_priority_copy, 2},
    {"ds_priority_size", builtin_ds_priority_size, 1},
    {"ds_priority_empty", builtin_ds_priority_empty, 1},
    {"ds_priority_add", builtin_ds_priority_add, 3},
    {"ds_priority_change_priority", builtin_ds_priority_change_priority, 3},
    {"ds_priority_find_priority", builtin_ds_priority_find_priority, 2},
    {"ds_priority_delete_value", builtin_ds_priority_delete_value, 2},
    {"ds_priority_delete_min", builtin_ds_priority_delete_min, 1},
    {"ds_priority_find_min", builtin_ds_priority_find_min, 1},
    {"ds_priority_delete_max", builtin_ds_priority_delete_max, 1},
    {"ds_priority_find_max", builtin_ds_priority_find_max, 1},
    {"ds_priority_write", builtin_ds_priority_write, 1},
    {"ds_priority_read", builtin_ds_priority_read, 2},
};

}  // namespace

void ds_priority_builtins_register() { ds_register_table(PRIORITY); }
