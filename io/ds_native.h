// io/ds_native.h: creating and filling containers from native code (asynchronous events, the
// network layer, the online service, gestures, operating-system events, extensions) without
// script calls. Routines that reach maps take the container lock themselves.
#pragma once
#include <cstdint>

struct ScriptValue;

extern "C" {
/// Builds a private 256-bucket map from `count` triples (const char* key, double real, const char*
/// text or null): each inserted unless an equal key is present, valued by the text when given,
/// else the real. Then publishes it in a map slot (under the lock) and returns its id.
int32_t ds_map_create_from_pairs(int32_t count, ...);
}

/// Lock: insert (text → text) / (text → real) unless the key is present. A missing map does nothing.
void ds_map_add_text_text(int64_t id, const char* key, const char* value);
void ds_map_add_text_real(int64_t id, const char* key, double value);
/// True when the key is not null, the id names a live map and the pair was inserted or its key
/// was present already (the first value is kept); false otherwise (nothing raised).
bool ds_map_add_real_variadic(int64_t id, const char* key, double value);
/// Lock: a new 256-bucket map in a new slot; its id.
int32_t ds_map_new();
/// Lock: insert (text key → value) unless present; a missing map raises the container-missing error.
void ds_map_put_real(int64_t id, const char* key, double value);
void ds_map_put_real_int(int64_t id, const char* key, int32_t value);
void ds_map_put_int64(int64_t id, const char* key, int64_t value);
void ds_map_put_text(int64_t id, const char* key, const char* value);
/// As put, with the list id marked as a nested list the map then owns.
void ds_map_put_list(int64_t id, const char* key, int64_t list_id);
/// Lock: clear the map / destroy it and free its slot; a missing map raises the error.
void ds_map_clear_by_index(int64_t id);
void ds_map_destroy_by_index(int64_t id);
/// Lock: destroys the map in slot `id` only while it is still the map whose serial is `serial`
/// (a map a script made in the slot after destroying that one is the script's); nothing when
/// `serial` is 0.
void ds_map_destroy_if_serial(int64_t id, uint64_t serial);

int32_t ds_list_new();
/// Appends a VALUE_INT64; a missing list raises the container-missing error.
void ds_list_add_int64(int64_t id, int64_t value);
/// Appends the map id as a real marked as a nested map (the list then owns it).
void ds_list_add_map(int64_t id, int64_t map_id);
void ds_list_clear_by_index(int64_t id);

int32_t ds_queue_new();
/// Enqueues `count` pairs (double real, const char* text or null): the text when given, else the
/// real. A negative id does nothing; a missing queue raises the container-missing error.
void ds_queue_enqueue_values(int64_t id, int32_t count, ...);
/// `out` (holding a releasable value) becomes a copy of the dequeued value, or undefined when the
/// queue is empty or the id is negative; a missing queue raises the container-missing error.
void ds_queue_dequeue_value(int64_t id, ScriptValue* out);
/// The queue's size; 0 for a negative id, and 0 after the container-missing error for a missing one.
int32_t ds_queue_size_by_index(int64_t id);
