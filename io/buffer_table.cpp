// io/buffer_table.cpp: the buffer table.
#include "io/buffer_table.h"

#include <mutex>

#include "io/buffer.h"
#include "runtime/error.h"
#include "runtime/log.h"

namespace {

// Keeps buffers in a growing array and lets other code reach them by index. A new buffer first
// gets a reserved slot and is then stored in it; lookups treat a reserved slot as empty. Freed
// slots are used again, so an index alone does not identify a buffer over time, and the serial
// functions exist for callers that must tell.
Buffer** g_buffers = nullptr;
int32_t g_buffer_slots = 0;
// Every slot below it is taken: the search for the first free slot starts there, so a game that
// creates many buffers and keeps them does not scan them all each time.
int32_t g_buffer_free_from = 0;
std::mutex g_buffer_table_lock;

// What a reserved slot holds until its buffer is stored: an address that is no buffer.
char g_reserved_marker;
// Only ever compared, and must not be dereferenced or deleted.
Buffer* const RESERVED = reinterpret_cast<Buffer*>(&g_reserved_marker);

}  // namespace

int32_t buffer_new_slot()
{
    std::lock_guard<std::mutex> hold(g_buffer_table_lock);
    for (int32_t i = g_buffer_free_from; i < g_buffer_slots; ++i) {
        if (!g_buffers[i]) {
            g_buffers[i] = RESERVED;
            // All slots up to this one are now taken, which keeps the rule that none below the
            // start of the search is free.
            g_buffer_free_from = i + 1;
            return i;
        }
    }
    const int32_t first = g_buffer_slots;
    const int32_t grown = g_buffer_slots ? 2 * g_buffer_slots : 32;
    // The trailing parentheses set the new slots to null, which marks them as free.
    auto** table = new Buffer*[size_t(grown)]();
    for (int32_t i = 0; i < g_buffer_slots; ++i) table[i] = g_buffers[i];
    delete[] g_buffers;
    g_buffers = table;
    g_buffer_slots = grown;
    // The first new slot goes to the caller: when 32 slots are full, the table grows to 64 and the
    // answer is 32.
    g_buffers[first] = RESERVED;
    g_buffer_free_from = first + 1;
    return first;
}

void buffer_slot_set(int32_t index, Buffer* buffer)
{
    std::lock_guard<std::mutex> hold(g_buffer_table_lock);
    if (index < 0 || index >= g_buffer_slots) return;
    // Storing null gives the slot back, and the search start then drops to it if it was higher.
    g_buffers[index] = buffer;
    if (buffer) buffer->index = index;
    else if (index < g_buffer_free_from) g_buffer_free_from = index;
}

int32_t buffer_add(Buffer* buffer)
{
    // The lock is taken once to reserve and once to store; the reserved mark keeps the slot from
    // being given away in between.
    const int32_t index = buffer_new_slot();
    buffer_slot_set(index, buffer);
    return index;
}

int32_t buffer_create(int32_t size, int32_t type, int32_t alignment)
{
    if (type < BUFFER_FIXED || type > BUFFER_TYPE_4) {
        runtime_error_fmt("buffer_create: illegal buffer type %d", type);
        return -1;
    }
    if (size < 0 || size > BUFFER_SIZE_LIMIT) {
        runtime_error_fmt("buffer_create: illegal size %d (from 0 to %d)", size, BUFFER_SIZE_LIMIT);
        return -1;
    }
    Buffer* b = buffer_construct(size, type, alignment);
    if (b->storage_failed) {
        g_log_error->print("buffer_create: no memory for a buffer of %d bytes\n", size);
        // The buffer has no slot yet, so deleting it leaves the table unchanged.
        delete b;
        return -1;
    }
    return buffer_add(b);
}

int32_t buffer_create_external(uint8_t* memory, int32_t size, bool owns)
{
    Buffer* b = buffer_construct_external(memory, size, BUFFER_FIXED, 1, owns);
    // The memory handed in counts as already filled, so all of it is marked as used.
    b->used_size = b->size;
    return buffer_add(b);
}

Buffer* buffer_get(int64_t index)
{
    // The index is tested in 64 bits, so a large number is refused rather than cut down to a valid
    // slot.
    if (index < 0 || index >= g_buffer_slots) return nullptr;
    Buffer* b = g_buffers[index];
    return b == RESERVED ? nullptr : b;
}

void buffer_destroy(int32_t index)
{
    Buffer* b = buffer_get(index);
    if (!b) return;
    {
        std::lock_guard<std::mutex> hold(g_buffer_table_lock);
        // The slot is emptied before the delete, so a lookup made while the buffer is torn down
        // finds nothing.
        g_buffers[index] = nullptr;
        if (index < g_buffer_free_from) g_buffer_free_from = index;
    }
    // Runs after the lock is released; std::mutex is not recursive, so a destructor that reached
    // the table's locking functions would otherwise block.
    delete b;
}

uint64_t buffer_serial(int64_t index)
{
    const Buffer* b = buffer_get(index);
    return b ? b->serial : 0;
}

void buffer_destroy_if_serial(int32_t index, uint64_t serial)
{
    // If slot 5 held serial 12 and now holds 13, a call with 12 does nothing. Serial 0 stands for
    // no buffer, so it must not match an empty slot.
    if (serial != 0 && buffer_serial(index) == serial) buffer_destroy(index);
}

void buffer_table_free_all()
{
    for (int32_t i = 0; i < g_buffer_slots; ++i) {
        // The marker is not a heap object and must be skipped; deleting null does nothing.
        if (g_buffers[i] != RESERVED) delete g_buffers[i];
    }
    delete[] g_buffers;
    g_buffers = nullptr;
    g_buffer_slots = 0;
    // With the table back at its starting state, the next buffer_new_slot allocates a fresh one.
    g_buffer_free_from = 0;
}

int32_t buffer_count_live()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_buffer_slots; ++i) n += g_buffers[i] != nullptr;
    return n;
}

// Inspection for tests: the buffer table's size and a lookup by data address.
int32_t buffer_table_capacity() { return g_buffer_slots; }

Buffer* buffer_find_by_data(const void* address)
{
    for (int32_t i = 0; i < g_buffer_slots; ++i) {
        Buffer* b = buffer_get(i);
        // Matches only the start of a buffer's storage, not an address inside it.
        if (b && b->data == address) return b;
    }
    return nullptr;
}

void buffer_index_error(int64_t index) { runtime_error_fmt("Illegal buffer index %lld", static_cast<long long>(index)); }

int32_t buffer_write_raw_by_index(int32_t index, const void* bytes, int32_t count)
{
    Buffer* b = buffer_get(index);
    if (!b) {
        buffer_index_error(index);
        return -1;
    }
    return b->write_raw(1, bytes, count);
}

int32_t buffer_write_typed_by_index(int32_t index, int32_t data_type, const ScriptValue* value)
{
    Buffer* b = buffer_get(index);
    if (!b) {
        buffer_index_error(index);
        return -1;
    }
    return b->write_typed(data_type, value);
}
