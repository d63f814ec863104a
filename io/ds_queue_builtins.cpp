// io/ds_queue_builtins.cpp: the queue built-ins.
#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_queue.h"
#include "io/ds_text_form.h"

namespace {

// Exposes queues to scripts by id. Handlers for an existing queue resolve their first argument
// through this helper and do nothing further when it gives null. Create publishes a new queue in
// g_ds_queues, and destroy takes it out again. The rest forward to the ds_queue routines and store
// any answer in result, and the table at the end binds them to their script names.
DsQueue* queue_arg(const ScriptValue* args) { return ds_arg_container(g_ds_queues, args); }

DS_BUILTIN(builtin_ds_queue_create) { ds_result_real(result, ds_publish(g_ds_queues, ds_queue_new_detached())); }

DS_BUILTIN(builtin_ds_queue_destroy)
{
    DsQueue* queue = queue_arg(args);
    if (!queue) return;
    // The id stops resolving before the queue is deleted, so nothing can reach it by id during the
    // release of its values.
    ds_slot_free(g_ds_queues, arg_int(args, 0));
    ds_queue_free(queue);
}

DS_BUILTIN(builtin_ds_queue_clear)
{
    if (DsQueue* queue = queue_arg(args)) ds_queue_clear(queue);
}

DS_BUILTIN(builtin_ds_queue_copy)
{
    DsQueue* dest = queue_arg(args);
    if (!dest) return;
    // Nothing is copied unless the source id in argument 1 resolves as well.
    if (DsQueue* source = ds_arg_container(g_ds_queues, args, 1)) ds_queue_copy(dest, source);
}

DS_BUILTIN(builtin_ds_queue_size)
{
    if (DsQueue* queue = queue_arg(args)) ds_result_real(result, ds_queue_size(queue));
}

DS_BUILTIN(builtin_ds_queue_empty)
{
    if (DsQueue* queue = queue_arg(args)) ds_result_flag(result, ds_queue_empty(queue));
}

DS_BUILTIN(builtin_ds_queue_enqueue)
{
    // Argument 0 is the id and the others are enqueued from left to right: (id, 5, 6) adds 5 and
    // then 6, and an id alone adds nothing.
    if (DsQueue* queue = queue_arg(args))
        for (int32_t i = 1; i < argc; ++i) ds_queue_enqueue(queue, &args[i]);
}

DS_BUILTIN(builtin_ds_queue_dequeue)
{
    // The returned pointer leads into the queue's storage, so the value is copied into result
    // before anything else can change the queue.
    if (DsQueue* queue = queue_arg(args)) ds_result_copy(result, ds_queue_dequeue(queue));
}

DS_BUILTIN(builtin_ds_queue_head)
{
    if (DsQueue* queue = queue_arg(args)) ds_result_copy(result, ds_queue_head(queue));
}

DS_BUILTIN(builtin_ds_queue_tail)
{
    if (DsQueue* queue = queue_arg(args)) ds_result_copy(result, ds_queue_tail(queue));
}

DS_BUILTIN(builtin_ds_queue_write)
{
    if (DsQueue* queue = queue_arg(args)) ds_result_text(result, ds_queue_write_text(queue));
}

DS_BUILTIN(builtin_ds_queue_read)
{
    if (DsQueue* queue = queue_arg(args)) ds_queue_read_text(queue, arg_string(args, 1), ds_arg_legacy(argc, args));
}

// ds_queue_enqueue is registered with BUILTIN_ARGC_ANY because its handler loops over argc.
const DsBuiltinSpec QUEUE[] = {
    {"ds_queue_create", builtin_ds_queue_create, 0},
    {"ds_queue_destroy", builtin_ds_queue_destroy, 1},
    {"ds_queue_clear", builtin_ds_queue_clear, 1},
    {"ds_queue_copy", builtin_ds_queue_copy, 2},
    {"ds_queue_size", builtin_ds_queue_size, 1},
    {"ds_queue_empty", builtin_ds_queue_empty, 1},
    {"ds_queue_enqueue", builtin_ds_queue_enqueue, BUILTIN_ARGC_ANY},
    {"ds_queue_dequeue", builtin_ds_queue_dequeue, 1},
    {"ds_queue_head", builtin_ds_queue_head, 1},
    {"ds_queue_tail", builtin_ds_queue_tail, 1},
    {"ds_queue_write", builtin_ds_queue_write, 1},
    {"ds_queue_read", builtin_ds_queue_read, 2},
};

}  // namespace

// The table and handlers are local to this file, so scripts get these functions only through this
// call.
void ds_queue_builtins_register() { ds_register_table(QUEUE); }
