// io/ds_queue.cpp: the queue container.
#include "io/ds_queue.h"

#include "runtime/memory.h"

namespace {

// Stores a first-in, first-out queue in one array, with live items from head up to tail. Enqueue
// writes at tail and grows the array when needed; dequeue only advances head, and now and then
// moves the live items back to the start. Clearing releases the values but keeps the block, so
// this deleting function has to free it separately before it deletes the object.
void queue_delete_self(void* self, int32_t flag)
{
    auto* queue = static_cast<DsQueue*>(self);
    ds_queue_clear(queue);
    mem_free(queue->items);
    queue->items = nullptr;
    if (flag & 1) delete queue;
}

const DsOps QUEUE_OPS = {queue_delete_self};

// After a clear, capacity is 0 while items may still point to a block, which is then passed to
// mem_grow again.
void grow_to(DsQueue* queue, int32_t capacity)
{
    void* items = queue->items;
    mem_grow(&items, sizeof(ScriptValue) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    queue->items = static_cast<ScriptValue*>(items);
    queue->capacity = capacity;
}

}  // namespace

DsQueue* ds_queue_new_detached()
{
    auto* queue = new DsQueue;
    ds_queue_init(queue);
    return queue;
}

void ds_queue_init(DsQueue* queue) { *queue = DsQueue{&QUEUE_OPS, 0, 0, 0, nullptr}; }
void ds_queue_free(DsQueue* queue) { ds_delete_through_ops(queue); }

void ds_queue_enqueue(DsQueue* queue, const ScriptValue* value)
{
    // Growth depends on tail, not on the live count, so dequeued slots below head still take up
    // room until a compaction.
    if (queue->tail >= queue->capacity) grow_to(queue, queue->tail + 16);
    ScriptValue* slot = &queue->items[queue->tail];
    value_clear(slot);
    value_copy(slot, value);
    ++queue->tail;
}

ScriptValue* ds_queue_dequeue(DsQueue* queue)
{
    if (queue->head == queue->tail) return nullptr;
    ScriptValue* result = &queue->items[queue->head];
    ++queue->head;
    // With tail 33, the dequeue that makes head 17 moves items 17 to 32 down to 0 to 15 and sets
    // tail to 16. The result stays at index 16, which the next enqueue overwrites.
    if (queue->head > 16 && queue->head > queue->tail / 2) {
        const int32_t live = queue->tail - queue->head;
        for (int32_t i = 0; i < live; ++i) value_copy(&queue->items[i], &queue->items[queue->head + i]);
        queue->tail -= queue->head;
        queue->head = 0;
    }
    return result;  // at or above the new tail: not overwritten by the compaction
}

ScriptValue* ds_queue_head(DsQueue* queue) { return queue->head == queue->tail ? nullptr : &queue->items[queue->head]; }
ScriptValue* ds_queue_tail(DsQueue* queue) { return queue->head == queue->tail ? nullptr : &queue->items[queue->tail - 1]; }
int32_t ds_queue_size(const DsQueue* queue) { return queue->tail - queue->head; }
bool ds_queue_empty(const DsQueue* queue) { return queue->tail == queue->head; }

void ds_queue_clear(DsQueue* queue)
{
    // This loop needs the old capacity, so it must run before capacity is set to 0.
    for (int32_t i = 0; i < queue->capacity; ++i) value_clear(&queue->items[i]);
    queue->tail = 0;
    queue->head = 0;
    queue->capacity = 0;
}

void ds_queue_copy(DsQueue* queue, const DsQueue* source)
{
    if (queue == source) return;
    if (!source) {
        ds_queue_clear(queue);
        return;
    }
    for (int32_t i = 0; i < queue->capacity; ++i) value_clear(&queue->items[i]);
    if (queue->capacity < source->capacity) grow_to(queue, source->capacity);
    for (int32_t i = 0; i < source->capacity; ++i) value_copy(&queue->items[i], &source->items[i]);
    // Slots were copied index for index, so head and tail carry over unchanged.
    queue->tail = source->tail;
    queue->head = source->head;
}
