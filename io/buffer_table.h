// io/buffer_table.h: the global table through which scripts and other subsystems refer to buffers
// by index.
//
// The table lock guards slot reservation and table growth; lookups and deletion happen on the
// main thread without it.
#pragma once
#include <cstdint>

class Buffer;

/// Takes the first free slot (the table doubles when full, 32 slots at first) and reserves it;
/// the caller stores the buffer with buffer_slot_set.
int32_t buffer_new_slot();
void buffer_slot_set(int32_t index, Buffer* buffer);
/// A new buffer in a new slot; a type outside 0..4 or a size outside 0..BUFFER_SIZE_LIMIT raises
/// the runtime error and answers -1 with no slot claimed; so does a buffer whose memory cannot be
/// had, with a line on the error channel instead of the error.
int32_t buffer_create(int32_t size, int32_t type, int32_t alignment);
/// A BUFFER_FIXED buffer over the memory, alignment 1, used size = size.
int32_t buffer_create_external(uint8_t* memory, int32_t size, bool owns);
/// Enters an existing buffer into a new slot; its index.
int32_t buffer_add(Buffer* buffer);
/// The buffer, or null when the index is out of range or its slot is free (or only reserved).
Buffer* buffer_get(int64_t index);
/// Deletes the buffer and frees its slot (nothing for an invalid index).
void buffer_destroy(int32_t index);
/// The serial of the buffer in the slot (Buffer::serial); 0 when there is none.
uint64_t buffer_serial(int64_t index);
/// Deletes the buffer in the slot only while it is the one with that serial: a buffer handed to a
/// script's event may have been deleted by the script and the slot taken by one of its own.
void buffer_destroy_if_serial(int32_t index, uint64_t serial);
/// Deletes every buffer and forgets the table (shut-down).
void buffer_table_free_all();
int32_t buffer_count_live();
/// The table's slot count.
int32_t buffer_table_capacity();
Buffer* buffer_find_by_data(const void* address);
/// write_raw with element size 1 / write_typed by index; an invalid index raises the runtime
/// error and answers -1.
int32_t buffer_write_raw_by_index(int32_t index, const void* bytes, int32_t count);
struct ScriptValue;
int32_t buffer_write_typed_by_index(int32_t index, int32_t data_type, const ScriptValue* value);
/// The formatted runtime error for an index that names no buffer.
void buffer_index_error(int64_t index);
