// io/ds_queue.h: the queue container (first in, first out) with lazy compaction.
//
// The queue holds items[head] to items[tail − 1]. Slots below head keep dequeued values and slots
// from tail up may keep stale copies after a compaction; all are released when overwritten or on
// clear. Compaction runs on dequeue once head is above 16 and above tail / 2.
#pragma once
#include <cstdint>

#include "io/ds_ops.h"
#include "runtime/value.h"

struct DsQueue {
    const DsOps* ops;
    int32_t tail;
    int32_t head;
    int32_t capacity;
    ScriptValue* items;
};

DsQueue* ds_queue_new_detached();
void ds_queue_init(DsQueue* queue);
/// Clears, frees the storage and the object.
void ds_queue_free(DsQueue* queue);
void ds_queue_enqueue(DsQueue* queue, const ScriptValue* value);
/// The head element's slot (the caller copies it before the next change), or null when empty.
ScriptValue* ds_queue_dequeue(DsQueue* queue);
ScriptValue* ds_queue_head(DsQueue* queue);
ScriptValue* ds_queue_tail(DsQueue* queue);
int32_t ds_queue_size(const DsQueue* queue);
bool ds_queue_empty(const DsQueue* queue);
/// Releases every slot up to capacity; head, tail and capacity 0, storage kept for reuse.
void ds_queue_clear(DsQueue* queue);
/// Becomes a copy of `source`, dequeued slots included (null clears).
void ds_queue_copy(DsQueue* queue, const DsQueue* source);
