// io/ds_priority.cpp: the priority queue.
#include "io/ds_priority.h"

#include "io/value_compare.h"
#include "runtime/memory.h"

namespace {

// Keeps values and priorities in two parallel arrays, where index i in both makes up one entry,
// and finds entries by scanning from index 0. Adding appends at count; removing fills the hole
// with the last entry, so the order of the arrays is not the order of insertion. Both arrays are
// grown together, and slots from count up to capacity must stay fit to be cleared, since clearing
// and copying walk the whole capacity. Destruction goes through the operations table to the
// deleting function, which needs no separate free because the clear already frees both arrays.
void priority_delete_self(void* self, int32_t flag)
{
    auto* pq = static_cast<DsPriorityQueue*>(self);
    ds_priority_clear(pq);
    if (flag & 1) delete pq;
}

const DsOps PRIORITY_OPS = {priority_delete_self};

void grow(ScriptValue** array, int32_t* capacity, int32_t to)
{
    // mem_grow takes a void**, which a ScriptValue** does not convert to, hence the local pointer
    // that is written back afterwards.
    void* block = *array;
    mem_grow(&block, sizeof(ScriptValue) * static_cast<size_t>(to), __FILE__, __LINE__);
    *array = static_cast<ScriptValue*>(block);
    *capacity = to;
}

// Equality is within g_value_epsilon, so a nearly equal real matches too; with duplicates the
// lowest index wins, and -1 means no match.
int32_t find_value(const DsPriorityQueue* pq, const ScriptValue* value)
{
    for (int32_t i = 0; i < pq->count; ++i)
        if (value_compare(&pq->values[i], value, g_value_epsilon) == 0) return i;
    return -1;
}

// Index of the highest (sign 1) or lowest (sign −1) priority; ties keep the lowest index.
int32_t select(const DsPriorityQueue* pq, int32_t sign)
{
    // Needs at least one entry: with none it would still return 0, so callers test count first.
    int32_t best = 0;
    // Multiplying by sign turns the same test into a search for the minimum. The strict comparison
    // keeps the earlier index on ties: priorities 2, 5, 5 with sign 1 select index 1.
    for (int32_t i = 1; i < pq->count; ++i)
        if (value_compare(&pq->priorities[i], &pq->priorities[best], g_value_epsilon) * sign > 0) best = i;
    return best;
}

// Releases entry i and moves the last entry into its slot.
void remove_at(DsPriorityQueue* pq, int32_t i)
{
    value_clear(&pq->values[i]);
    value_clear(&pq->priorities[i]);
    const int32_t last = pq->count - 1;
    if (i != last) {
        // A plain struct assignment moves ownership without a second copy, so the old slot is then
        // marked released; otherwise both slots would release the same contents later. With equal
        // priorities A, B, C, removing A puts C at index 0, so C is selected before B.
        pq->values[i] = pq->values[last];
        pq->priorities[i] = pq->priorities[last];
        value_set_released(&pq->values[last]);
        value_set_released(&pq->priorities[last]);
    }
    --pq->count;
}

void delete_selected(DsPriorityQueue* pq, ScriptValue* out, int32_t sign)
{
    value_clear(out);
    // Set before the empty test so that an empty queue yields real 0.
    value_set_real(out, 0);
    if (pq->count == 0) return;
    const int32_t best = select(pq, sign);
    // Copy before removing, because remove_at clears this slot and may put another entry in it.
    value_copy(out, &pq->values[best]);
    remove_at(pq, best);
}

}  // namespace

DsPriorityQueue* ds_priority_new_detached()
{
    auto* pq = new DsPriorityQueue;
    ds_priority_init(pq);
    return pq;
}

// Overwrites the fields without releasing anything, so use it only on an object that holds no
// arrays.
void ds_priority_init(DsPriorityQueue* pq) { *pq = DsPriorityQueue{&PRIORITY_OPS, 0, 0, nullptr, 0, nullptr}; }
void ds_priority_free(DsPriorityQueue* pq) { ds_delete_through_ops(pq); }

void ds_priority_add(DsPriorityQueue* pq, const ScriptValue* value, const ScriptValue* priority)
{
    // value_capacity stands for both arrays, so the two capacities must stay equal. The first add
    // grows them to 16, and the add at count 16 grows them to 32.
    if (pq->count >= pq->value_capacity) {
        grow(&pq->values, &pq->value_capacity, pq->count + 16);
        grow(&pq->priorities, &pq->priority_capacity, pq->count + 16);
    }
    value_copy(&pq->values[pq->count], value);
    value_copy(&pq->priorities[pq->count], priority);
    ++pq->count;
}

void ds_priority_change_priority(DsPriorityQueue* pq, const ScriptValue* value, const ScriptValue* priority)
{
    const int32_t i = find_value(pq, value);
    if (i >= 0) value_copy(&pq->priorities[i], priority);
}

ScriptValue* ds_priority_find_priority(DsPriorityQueue* pq, const ScriptValue* value)
{
    const int32_t i = find_value(pq, value);
    return i >= 0 ? &pq->priorities[i] : nullptr;
}

void ds_priority_delete_value(DsPriorityQueue* pq, const ScriptValue* value)
{
    const int32_t i = find_value(pq, value);
    if (i >= 0) remove_at(pq, i);
}

void ds_priority_delete_max(DsPriorityQueue* pq, ScriptValue* out) { delete_selected(pq, out, 1); }
void ds_priority_delete_min(DsPriorityQueue* pq, ScriptValue* out) { delete_selected(pq, out, -1); }
// The pointer leads into the array, so it is good only until the next change: an add may move the
// storage and a removal may put another entry there.
ScriptValue* ds_priority_find_max(DsPriorityQueue* pq) { return pq->count ? &pq->values[select(pq, 1)] : nullptr; }
ScriptValue* ds_priority_find_min(DsPriorityQueue* pq) { return pq->count ? &pq->values[select(pq, -1)] : nullptr; }
int32_t ds_priority_size(const DsPriorityQueue* pq) { return pq->count; }
bool ds_priority_empty(const DsPriorityQueue* pq) { return pq->count == 0; }

void ds_priority_clear(DsPriorityQueue* pq)
{
    // Runs to capacity, not count, so slots beyond the live entries are released as well. The
    // arrays are freed too, and the next add starts again from null.
    for (int32_t i = 0; i < pq->value_capacity; ++i) value_clear(&pq->values[i]);
    for (int32_t i = 0; i < pq->priority_capacity; ++i) value_clear(&pq->priorities[i]);
    mem_free(pq->values);
    mem_free(pq->priorities);
    pq->values = pq->priorities = nullptr;
    pq->value_capacity = pq->priority_capacity = pq->count = 0;
}

void ds_priority_copy(DsPriorityQueue* pq, const DsPriorityQueue* source)
{
    // Without this test a self-copy would clear its own entries before reading them.
    if (pq == source) return;
    if (!source) {
        ds_priority_clear(pq);
        return;
    }
    for (int32_t i = 0; i < pq->value_capacity; ++i) value_clear(&pq->values[i]);
    for (int32_t i = 0; i < pq->priority_capacity; ++i) value_clear(&pq->priorities[i]);
    if (pq->value_capacity < source->value_capacity) grow(&pq->values, &pq->value_capacity, source->value_capacity);
    if (pq->priority_capacity < source->priority_capacity)
        grow(&pq->priorities, &pq->priority_capacity, source->priority_capacity);
    // Copies the source's full capacity, unused slots included. Storage never shrinks here, and
    // slots beyond the source's capacity stay cleared.
    for (int32_t i = 0; i < source->value_capacity; ++i) value_copy(&pq->values[i], &source->values[i]);
    for (int32_t i = 0; i < source->priority_capacity; ++i) value_copy(&pq->priorities[i], &source->priorities[i]);
    pq->count = source->count;
}
