// runtime/element_store.cpp: the element storage of array and argument objects and the array `length`.
#include "runtime/element_store.h"

#include "runtime/builtin_args.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

// Keeps the elements of array-like objects in a separate store object, found through an internal
// property of the owner. In a store, slot_count is the length and capacity the number of allocated
// slots, so the two move separately. The length accessors and the indexed write both size the
// slots through store_resize, which leaves releasing old values and updating slot_count to its
// callers.
const char* const ELEMENT_STORE_PROPERTY = "[[elements]]";
const char* const ELEMENT_MSG_LIMIT = "the array index or length is past the element limit";

namespace {

// Elements are enumerable, configurable and writable, as assigned properties are.
constexpr uint32_t ELEMENT_WORD = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// The negative start value forces a lookup on first use, even if the epoch already matches.
int32_t s_store_id = -1;
uint32_t s_store_epoch = 0;

}  // namespace

void store_resize(ScriptObject* store, int32_t capacity)
{
    // Capacity 0 still requests room for one value, so the reallocation is never asked for zero
    // bytes.
    const size_t bytes = sizeof(ScriptValue) * size_t(capacity > 0 ? capacity : 1);
    store->slots = static_cast<ScriptValue*>(mem_realloc(store->slots, bytes));
    // Starts at the old capacity, so it must run before the field is updated; when shrinking it
    // does nothing.
    for (int32_t i = store->capacity; i < capacity; ++i) value_init_unset(&store->slots[i]);
    store->capacity = capacity;
}

int32_t element_store_slot_id()
{
    // An id cached under an older epoch may no longer match the name tables, so it is looked up
    // again.
    if (s_store_epoch != g_variable_tables_epoch || s_store_id < 0) {
        s_store_id = instance_variable_slot_get(ELEMENT_STORE_PROPERTY);
        s_store_epoch = g_variable_tables_epoch;
    }
    return s_store_id;
}

ScriptObject* object_element_store(ScriptObject* object)
{
    if (!object || !object->map) return nullptr;
    const int32_t at = property_map_find(*object->map, element_store_slot_id());
    if (at < 0) return nullptr;
    const ScriptValue* slot = object->map->entries[at].value;
    // A slot holding anything but an object counts as having no store.
    return slot && value_kind(slot) == VALUE_OBJECT ? slot->object : nullptr;
}

void object_element_store_set(ScriptObject* object, ScriptObject* store)
{
    ScriptValue* slot = object_slot_for_id(object, element_store_slot_id());
    value_clear(slot);
    slot->object = store;
    slot->kind = VALUE_OBJECT;
    slot->flags = 0;
    gc_write_barrier(object, store);
}

ScriptObject* element_store_new(int32_t capacity)
{
    if (capacity < 0) capacity = 0;
    ScriptObject* store = object_alloc(capacity, VALUE_UNSET, true);
    // The length starts at 0 whatever the capacity.
    store->slot_count = 0;
    // Scripts may be handed a store (the third argument of an array callback): it takes no named
    // properties, and no variable access reaches its slots, which are elements.
    store->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
    store->flags |= OBJECT_FLAG_ELEMENT_STORE;
    return store;
}

bool element_index_from_name(const char* name, uint32_t* index)
{
    if (!name || !*name) return false;
    uint64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        // 2^32 - 1 is the largest array length, so the largest index is one below it.
        if (value >= 0xFFFFFFFFull) return false;
    }
    *index = uint32_t(value);
    return true;
}

void array_object_length(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    ScriptObject* store = object_class_is(self, ARRAY_CLASS_NAME) ? object_element_store(self) : nullptr;
    value_set_real(result, store ? double(uint32_t(store->slot_count)) : 0.0);
}

void array_object_length_set(ScriptValue*, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 1 || !args || !object_class_is(self, ARRAY_CLASS_NAME)) return;
    ScriptObject* store = object_element_store(self);
    if (!store) return;
    const uint32_t length = arg_uint(args, 0);
    if (length > ELEMENT_LIMIT) {
        property_throw_range_error(ELEMENT_MSG_LIMIT);
        return;
    }
    const int32_t n = int32_t(length);
    // Compares with capacity, not length: with length 10 and capacity 15, setting 12 clears slots
    // 12 to 14 and trims the storage to 12.
    if (n < store->capacity) {
        // Values must be cleared before the resize, which drops the slots without releasing them.
        for (int32_t i = n; i < store->capacity; ++i) value_clear(&store->slots[i]);
        store_resize(store, n);
    } else if (n > store->capacity) {
        const int32_t old = store->capacity;
        store_resize(store, n);
        for (int32_t i = old; i < n; ++i) value_set_released(&store->slots[i]);
    }
    store->slot_count = n;
}

bool array_object_put_index(ScriptObject* store, int64_t index, const ScriptValue* value)
{
    if (!store || !value || index < 0) return false;
    // Tested before the index is narrowed to 32 bits; the last accepted index is 16777215.
    if (index >= int64_t(ELEMENT_LIMIT)) {
        property_throw_range_error(ELEMENT_MSG_LIMIT);
        return false;
    }
    // The value may live in the storage that is about to move.
    ScriptValue copy;
    value_set_released(&copy);
    value_copy(&copy, value);
    // Every return after this push must pop the root again; the refusals above come before it.
    gc_root_push(store);
    const int32_t i = int32_t(index);
    const int32_t capacity = store->capacity;
    if (i >= capacity || !store->slots) {
        const int64_t grown = int64_t(capacity) * 3 / 2;
        // From capacity 10, index 10 grows to 15 and index 40 to 41. From capacity 1, half again
        // is still 1, so index 1 takes the i + 1 branch.
        store_resize(store, grown > i ? int32_t(grown) : i + 1);
    }
    if (store->slot_count <= i) {
        // Writing index 6 at length 3 fills slots 3 to 5 where they are unset.
        for (int32_t k = store->slot_count < 0 ? 0 : store->slot_count; k < i; ++k)
            if (value_kind(&store->slots[k]) == VALUE_UNSET) value_set_released(&store->slots[k]);
        store->slot_count = i + 1;
    }
    ScriptValue* element = &store->slots[i];
    const uint32_t present = value_kind(element) != VALUE_UNSET && value_kind(element) != VALUE_UNDEFINED;
    // Worked out before the copy and written back after it, so the incoming value's own flags
    // never decide the element's attributes. An undefined element counts as new and gets the full
    // word.
    const uint32_t word = present ? element->flags & ELEMENT_WORD : ELEMENT_WORD;
    value_copy(element, &copy);
    element->flags = word;
    if (value_kind(&copy) == VALUE_OBJECT) gc_write_barrier(store, copy.object);
    value_clear(&copy);
    gc_root_pop();
    return true;
}
