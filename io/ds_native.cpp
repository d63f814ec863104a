// io/ds_native.cpp: the native container interface.
#include "io/ds_native.h"

#include <cstdarg>

#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// A value that releases what it holds at the end of the scope.
struct Temp {
    // The value is owned by this scope: the constructor gives the destructor a defined state to
    // release even if no setter ran.
    ScriptValue v;
    Temp() { value_set_released(&v); }
    ~Temp() { value_release(&v); }
    // Copying is deleted because two Temps with the same held value would each release it.
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
};

// k is released when this returns, and callers release value soon after, so the map has to keep
// its own copies of both.
void insert_text_key(DsMap* map, const char* key, const ScriptValue* value)
{
    Temp k;
    value_set_string(&k.v, key);
    ds_map_insert(map, &k.v, value);
}

// Call with the container lock held, and keep holding it while the returned pointer is in use.
DsMap* map_or_error(int64_t id)
{
    DsMap* map = ds_slot_get(g_ds_maps, id);
    if (!map) runtime_error(DS_MISSING_TEXT, false);
    return map;
}

// The lookup and the insert share one hold of the lock, so the map cannot be destroyed between
// them by another thread that takes the lock.
void put(int64_t id, const char* key, const ScriptValue* value)
{
    DsLockGuard guard;
    if (DsMap* map = map_or_error(id)) insert_text_key(map, key, value);
}

// A negative id gives null without an error, while an id of 0 or more with no live queue raises
// one; callers only have to test for null.
DsQueue* queue_or_error(int64_t id)
{
    if (id < 0) return nullptr;
    DsQueue* queue = ds_slot_get(g_ds_queues, id);
    if (!queue) runtime_error(DS_MISSING_TEXT, false);
    return queue;
}

// The caller holds the lock, so no other thread takes the slot before the map is stored.
int32_t publish_map(DsMap* map)
{
    const int32_t id = ds_map_slot_alloc();
    g_ds_maps.slots[id] = map;
    return id;
}

}  // namespace

// Variadic arguments are not converted to the expected type, so callers must pass a real double
// (0.0, not 0) and a typed null pointer for the text. The map is filled without the lock, which is
// taken only to publish it.
int32_t ds_map_create_from_pairs(int32_t count, ...)
{
    DsMap* map = ds_map_new_detached();  // private to this thread until published
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        ds_map_add_named_pair(map, key, real, text);
    }
    va_end(args);
    DsLockGuard guard;
    return publish_map(map);
}

void ds_map_add_text_text(int64_t id, const char* key, const char* value)
{
    DsLockGuard guard;
    // A null text would make the pair take the real 0 instead, so null becomes an empty string
    // here.
    if (DsMap* map = ds_slot_get(g_ds_maps, id)) ds_map_add_named_pair(map, key, 0, value ? value : "");
}

void ds_map_add_text_real(int64_t id, const char* key, double value)
{
    DsLockGuard guard;
    if (DsMap* map = ds_slot_get(g_ds_maps, id)) ds_map_add_named_pair(map, key, value, nullptr);
}

bool ds_map_add_real_variadic(int64_t id, const char* key, double value)
{
    // A null key is turned away before the lock is taken.
    if (!key) return false;
    DsLockGuard guard;
    DsMap* map = ds_slot_get(g_ds_maps, id);
    if (!map) return false;
    ds_map_add_named_pair(map, key, value, nullptr);
    return true;
}

int32_t ds_map_new()
{
    DsLockGuard guard;
    return publish_map(ds_map_new_detached());
}

// The value is built before put takes the lock and released after put has dropped it, which keeps
// the locked stretch short.
void ds_map_put_real(int64_t id, const char* key, double value)
{
    Temp v;
    value_set_real(&v.v, value);
    put(id, key, &v.v);
}

// A double holds each int32_t exactly, so going through the real version loses nothing.
void ds_map_put_real_int(int64_t id, const char* key, int32_t value) { ds_map_put_real(id, key, value); }

// Kept as a 64-bit integer because a double is exact only up to 2^53: 9007199254740993 would
// become 9007199254740992.
void ds_map_put_int64(int64_t id, const char* key, int64_t value)
{
    Temp v;
    value_set_int64(&v.v, value);
    put(id, key, &v.v);
}

void ds_map_put_text(int64_t id, const char* key, const char* value)
{
    Temp v;
    value_set_string(&v.v, value);
    put(id, key, &v.v);
}

void ds_map_put_list(int64_t id, const char* key, int64_t list_id)
{
    Temp v;
    value_set_real(&v.v, static_cast<double>(list_id));
    // The mark is added to the kind and the number stays a real, so a stored 7.0 with this mark
    // leads ds_nested_destroy to list slot 7.
    v.v.kind |= VALUE_MARK_LIST;
    put(id, key, &v.v);
}

void ds_map_clear_by_index(int64_t id)
{
    DsLockGuard guard;
    if (DsMap* map = map_or_error(id)) ds_map_clear(map);
}

void ds_map_destroy_by_index(int64_t id)
{
    DsLockGuard guard;
    DsMap* map = map_or_error(id);
    if (!map) return;
    // The slot is emptied before the map is deleted, so a nested marker that leads back to this id
    // during the deletion finds nothing to destroy again. The narrowing cast is fine because the
    // lookup has already accepted the id.
    ds_slot_free(g_ds_maps, int32_t(id));
    ds_map_delete_handle(map);
}

void ds_map_destroy_if_serial(int64_t id, uint64_t serial)
{
    DsLockGuard guard;
    // The serial test and the destruction happen under one hold of the lock, so the slot cannot
    // change hands in between. ds_map_destroy_by_index takes the lock again, so the lock must
    // allow the same thread to enter twice.
    if (serial != 0 && ds_map_serial(id) == serial) ds_map_destroy_by_index(id);
}

int32_t ds_list_new()
{
    const int32_t id = ds_list_slot_alloc();
    g_ds_lists.slots[id] = ds_list_new_detached();
    return id;
}

void ds_list_add_int64(int64_t id, int64_t value)
{
    DsList* list = ds_list_get_checked(id);
    if (!list) return;
    Temp v;
    value_set_int64(&v.v, value);
    ds_list_add(list, &v.v);
}

void ds_list_add_map(int64_t id, int64_t map_id)
{
    DsList* list = ds_list_get_checked(id);
    if (!list) return;
    Temp v;
    value_set_real(&v.v, static_cast<double>(map_id));
    ds_list_add(list, &v.v);
    // The mark goes on the stored element, which is the last one straight after the add, and not
    // on the temporary.
    list->items[list->count - 1].kind |= VALUE_MARK_MAP;
}

void ds_list_clear_by_index(int64_t id)
{
    if (DsList* list = ds_list_get_checked(id)) ds_list_clear(list);
}

int32_t ds_queue_new() { return ds_publish(g_ds_queues, ds_queue_new_detached()); }

// Both halves of a pair are read on each pass even though one is ignored, which keeps the argument
// list in step. With count 2, the arguments 0.0, "a", 3.5, null enqueue "a" and then 3.5.
void ds_queue_enqueue_values(int64_t id, int32_t count, ...)
{
    DsQueue* queue = queue_or_error(id);
    if (!queue) return;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        Temp v;
        if (text) value_set_string(&v.v, text);
        else value_set_real(&v.v, real);
        ds_queue_enqueue(queue, &v.v);
    }
    va_end(args);
}

void ds_queue_dequeue_value(int64_t id, ScriptValue* out)
{
    // Clearing first means each early exit below leaves out undefined.
    value_clear(out);
    DsQueue* queue = queue_or_error(id);
    if (!queue) return;
    // The dequeued value still sits in the queue's own storage, where a later enqueue may
    // overwrite it, so it is copied at once.
    if (const ScriptValue* v = ds_queue_dequeue(queue)) value_copy(out, v);
}

int32_t ds_queue_size_by_index(int64_t id)
{
    const DsQueue* queue = queue_or_error(id);
    return queue ? ds_queue_size(queue) : 0;
}
