// io/ds_list.cpp: the list container.
#include "io/ds_list.h"

#include <cstring>

#include "io/ds_nested.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/random.h"

namespace {

// The list is cleared while its storage still stands, because clearing walks the items to destroy
// nested containers. Bit 0 of flag decides whether the object itself is deleted too.
void delete_self(void* self, int32_t flag)
{
    auto* list = static_cast<DsList*>(self);
    ds_list_clear(list);
    mem_free(list->items);
    list->items = nullptr;
    list->capacity = 0;
    if (flag & 1) delete list;
}

const DsOps LIST_OPS = {delete_self};

// Grows the storage to `capacity` slots; new slots read as real 0.
void grow_to(DsList* list, int32_t capacity)
{
    void* items = list->items;
    mem_grow(&items, sizeof(ScriptValue) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    list->items = static_cast<ScriptValue*>(items);
    list->capacity = capacity;
}

// Append growth: by 16 below 128 slots, then by an eighth.
void grow_for_append(DsList* list)
{
    if (list->count < list->capacity) return;
    // At 128 slots both rules give 16, so the step never drops: 112 grows to 128, 128 to 144, and
    // 144 by 18 to 162.
    const int32_t step = list->capacity < 128 ? 16 : list->capacity >> 3;
    grow_to(list, list->count + step);
}

bool in_list(const DsList* list, int64_t index) { return index >= 0 && index < list->count; }

}  // namespace

DsList* ds_list_new_detached()
{
    auto* list = new DsList;
    ds_list_init(list);
    return list;
}

void ds_list_init(DsList* list)
{
    list->ops = &LIST_OPS;
    list->count = 0;
    list->capacity = 0;
    list->items = nullptr;
}

void ds_list_free(DsList* list) { ds_delete_through_ops(list); }

void ds_list_add(DsList* list, const ScriptValue* value)
{
    grow_for_append(list);
    ScriptValue* slot = &list->items[list->count];
    value_clear(slot);
    value_copy(slot, value);
    ++list->count;
}

void ds_list_insert(DsList* list, int64_t index, const ScriptValue* value)
{
    if (index < 0 || index > list->count) return;
    if (list->count >= list->capacity) grow_to(list, list->count + 16);
    ScriptValue* items = list->items;
    // The shift below overwrites the slot at count, so anything it still holds is released first.
    if (value_needs_release(&items[list->count])) value_release(&items[list->count]);
    std::memmove(&items[index + 1], &items[index], sizeof(ScriptValue) * static_cast<size_t>(list->count - index));
    // Zeroing without a release leaves the shifted element as sole owner of what it refers to.
    // With count 3 and index 1, elements 1 and 2 now sit at 2 and 3.
    std::memset(&items[index], 0, sizeof(ScriptValue));
    value_copy(&items[index], value);
    ++list->count;
}

void ds_list_replace(DsList* list, int64_t index, const ScriptValue* value)
{
    if (in_list(list, index)) value_copy(&list->items[index], value);
}

bool ds_list_set(DsList* list, int64_t index, const ScriptValue* value, ScriptValue* old)
{
    if (index < 0 || index >= DS_LIST_MAX_COUNT) {
        runtime_error_fmt("List index %lld is out of range", static_cast<long long>(index));
        return false;
    }
    if (index >= list->count) {
        // On a never used list, index 20 makes count 21 and capacity 37, and slots 0 to 19 read as
        // real 0. The limit checked above keeps this cast within 32 bits.
        list->count = static_cast<int32_t>(index) + 1;
        if (list->count >= list->capacity) grow_to(list, list->count + 16);
    }
    ScriptValue* slot = &list->items[index];
    if (old) value_copy(old, slot);
    value_copy(slot, value);
    return true;
}

void ds_list_delete(DsList* list, int64_t index)
{
    if (!in_list(list, index)) return;
    ScriptValue* items = list->items;
    value_clear(&items[index]);
    std::memmove(&items[index], &items[index + 1], sizeof(ScriptValue) * static_cast<size_t>(list->count - index - 1));
    // After a shift the last slot still duplicates the element moved down from it, so it is
    // zeroed, not released: a release would hit a value still in use.
    std::memset(&items[list->count - 1], 0, sizeof(ScriptValue));  // real 0
    --list->count;
}

int32_t ds_list_find_index(const DsList* list, const ScriptValue* value)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (value_compare(&list->items[i], value, g_value_epsilon) == 0) return i;
    return -1;
}

ScriptValue* ds_list_item(DsList* list, int64_t index) { return in_list(list, index) ? &list->items[index] : nullptr; }
int32_t ds_list_size(const DsList* list) { return list->count; }
bool ds_list_empty(const DsList* list) { return list->count == 0; }

void ds_list_clear(DsList* list)
{
    DsLockGuard guard;
    if (!ds_clear_begin(list)) return;
    const int32_t count = list->count;
    // With count already 0, anything that reaches this list while its nested containers are
    // destroyed sees it empty.
    list->count = 0;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue* v = &list->items[i];
        // Destroying needs the marker and the id, so it comes before the marker bits are masked
        // off and the value cleared.
        ds_nested_destroy(v);
        v->kind &= VALUE_KIND_MASK;
        value_clear(v);
    }
    ds_clear_end(list);
}

void ds_list_copy(DsList* list, const DsList* source)
{
    // Copying a list onto itself would release the values before they are read.
    if (list == source) return;
    if (!source) {
        ds_list_clear(list);
        return;
    }
    // Release every previous value (nested containers stay), then take the source's slots.
    for (int32_t i = 0; i < list->capacity; ++i) value_clear(&list->items[i]);
    if (list->capacity < source->capacity) grow_to(list, source->capacity);
    // Slots past the source's count are copied too, so a later ds_list_set that extends the copy
    // uncovers what the source holds there.
    for (int32_t i = 0; i < source->capacity; ++i) {
        value_copy(&list->items[i], &source->items[i]);
        // Without the marker the copy owns no nested container, so clearing it cannot destroy one
        // the source owns.
        list->items[i].kind &= VALUE_KIND_MASK;
    }
    list->count = source->count;
}

void ds_list_sort(DsList* list, bool ascending)
{
    ScriptValue* items = list->items;
    for (int32_t i = 1; i < list->count; ++i)
        for (int32_t j = i; j >= 1; --j) {
            const int32_t c = value_compare(&items[j - 1], &items[j], g_value_epsilon);
            // Equal elements stop the ascending walk but not the descending one, so equal a, b, c
            // end as c, b, a when descending.
            if (ascending ? c <= 0 : c > 0) break;
            const ScriptValue t = items[j - 1];
            items[j - 1] = items[j];
            items[j] = t;
        }
}

void ds_list_shuffle(DsList* list)
{
    const int32_t n = list->count;
    // An empty list makes no draws. Three elements take 24 steps and 48 draws, and a step with a
    // equal to b still counts.
    for (int64_t step = 0; step < 8LL * n; ++step) {
        const uint32_t a = random_int(n);
        const uint32_t b = random_int(n);
        const ScriptValue t = list->items[a];
        list->items[a] = list->items[b];
        list->items[b] = t;
    }
}
