// io/ds_ops.h: the operations table that lists, stacks, queues and priority queues begin with.
//
// Only the first operation exists: the deleting destructor, called with flag 1 to release every
// held value, free the storage and free the object. Destroying through the table lets shut-down
// and nested-container destruction delete any of these kinds by one call.
#pragma once
#include <cstdint>

struct DsOps {
    void (*delete_self)(void* self, int32_t flag);
};

/// Deletes a container whose first member is its operations table.
template <typename T>
void ds_delete_through_ops(T* container)
{
    if (container) container->ops->delete_self(container, 1);
}
