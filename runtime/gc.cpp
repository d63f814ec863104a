// runtime/gc.cpp: the generational collector of script objects, its root stack and write barrier.
//
// Design notes
// - Four generations share the live-object table as their index space; each keeps the range of
//   table positions holding its objects, so a minor collection sweeps only the front of the table.
// - A collection of generation g marks from g's remembered set and the gathered roots, traversing
//   only objects of generation g or younger (the forced roots themselves excepted), then frees the
//   unmarked objects of generations 0 to g. Collections of 2 and up also age the young objects,
//   merge the young remembered sets upwards and compact the table.
// - Marking uses an explicit work stack, so deep object chains cannot exhaust the native stack;
//   arrays are walked once per collection, which also ends cycles through arrays.
// - Finalisers: an unreachable object with a finaliser is not freed in the collection that finds
//   it. It is kept, together with everything it reaches, and queued; its finaliser runs at the
//   start of the next collection (before marking), after which the object is freed once it is
//   found unreachable again. So a finaliser runs once per object, and an object it makes
//   reachable again (or anything that object references) is never recycled while referenced.
// - Instances are owned by the game world (runtime/instance.h); the sweep never frees one the
//   world still has, even when no root leads to it. An instance the world is done with while
//   values may still name it is retired, and the sweep deletes it once it is unreachable.
// - Property iterators held by values (VALUE_ITERATOR) keep the objects they walk; a value whose
//   iterator was deleted is not followed (runtime/property_iterator.h).
// - Dead objects other than function objects and retired instances are handed to the freeing thread in one batch per
//   collection when it is in use (runtime/freeing_thread.h); otherwise they are released here.
#include "runtime/gc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/address_poison.h"
#include "runtime/freeing_thread.h"
#include "runtime/function_object.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/property_iterator.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"

// Policy tuning. Marked counts at or below T0 never escalate (small heaps collect generation 0).
constexpr int32_t GC_T0_MARKED = 1000;
// An age (in collector epochs) above which remembered young objects call for an older collection.
constexpr int32_t GC_T1_AGE = 64;
// Escalate when the marked count grew by this factor since the reference point.
constexpr float GC_R0_GROWTH = 1.5f;
// Reference ratios below this floor no longer drive escalation.
constexpr float GC_R1_REFERENCE_FLOOR = 0.05f;
// A freed ratio below this ceiling means the young generation mostly survives...
constexpr float GC_R2_FREED_CEILING = 0.1f;
// ...and, relative to the reference ratio, below this it is time to look at older objects.
constexpr float GC_R3_FREED_TO_REFERENCE = 0.5f;
// Decay of the reference ratio on every check, so a stale reference point fades.
constexpr float GC_D_DECAY = 0.95f;
// A generation-1 collection that costs this many times a generation-0 one escalates.
constexpr float GC_E_ELAPSED = 4.0f;
// Starting reference ratio of a generation.
constexpr float GC_DEFAULT_REFERENCE_RATIO = 0.5f;
// Start capacity of each remembered set.
constexpr int32_t GC_REMEMBERED_START = 16;

bool g_gc_enabled = false;
uint32_t g_gc_epoch = 1;
GcGeneration g_gc_generations[GC_GENERATION_COUNT];
bool g_gc_use_free_thread = true;
bool g_gc_use_free_thread_requested = true;
bool g_gc_finalizers_enabled = true;
const char* const GC_FINALIZER_NAME = "__finalize";
const char* const COLLECTOR_LOG_VARIABLE = "PLAYER_COLLECTOR_LOG";
GcRootGatherer g_gc_root_gatherer = nullptr;
GcRootStack g_gc_root_stack;
const char* const GC_STRESS_VARIABLE = "PLAYER_GC_STRESS";
int32_t g_gc_stress_every = 0;
bool g_gc_stress_due = false;

namespace {

// One entry of the marker's work stack: an object or an array, and whether it is forced.
struct MarkItem {
    void* pointer;
    bool is_array;
    bool forced;
};

struct MarkState {
    MarkItem* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint32_t* bitmap = nullptr;   // one bit per live-table position
    int32_t bitmap_words = 0;
    int32_t collected_limit = 4;  // objects of a higher generation are not traversed
    bool force = false;           // the next object given to object_mark is traversed regardless
    int32_t marked = 0;
    // Arrays already walked in this collection: an open-addressing set keyed by pointer.
    ValueArray** arrays = nullptr;
    int32_t array_capacity = 0;
    int32_t array_count = 0;
};

MarkState s_mark;
int32_t s_next_generation = 0;
int32_t s_frame_counter = 0;
// The window of the full collection's sweep.
int32_t s_full_window_start = 0;
int32_t s_full_window_size = 0;
int32_t s_full_window_end = 0;
// A collection is running (finalisers it runs must not start another one).
bool s_collecting = false;
// The collection running is a stress collection, between events: the root stack holds roots.
bool s_stress_running = false;
// Allocations left until the next stress collection is due, and stress collections made.
int32_t s_stress_countdown = 0;
int32_t s_stress_collections = 0;
// Objects whose finaliser runs at the start of the next collection.
ScriptObject** s_pending = nullptr;
int32_t s_pending_count = 0;
int32_t s_pending_capacity = 0;
// Pointers to globals the shut-down clears (prototypes and the like).
ScriptObject** s_forget[64];
int32_t s_forget_count = 0;

// PLAYER_COLLECTOR_LOG set (to anything but empty or 0): one line on the debug channel per
// collection, so a game run can show which collections ran and what they left live.
bool collection_log_on()
{
    static const bool on = [] {
        const char* v = std::getenv(COLLECTOR_LOG_VARIABLE);
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// Marks the span of a collection, finalisers and releases included.
struct CollectionRunning {
    CollectionRunning() { s_collecting = true; }
    ~CollectionRunning() { s_collecting = false; }
};

// Native code that follows the root-stack convention holds objects there: they are roots of a
// stress collection, which runs between events. (At the frame's safe point the stack is empty.)
void gather_root_stack(int generation)
{
    for (int32_t i = 0; i < g_gc_root_stack.count; ++i)
        if (g_gc_root_stack.items[i]) gc_root_list_push(generation, g_gc_root_stack.items[i]);
}

int64_t collector_now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

template <class T>
void grow_array(T*& items, int32_t& capacity, int32_t needed)
{
    if (needed <= capacity) return;
    int32_t grown = capacity ? capacity : 1;
    while (grown < needed) grown *= 2;
    items = static_cast<T*>(mem_realloc(items, sizeof(T) * size_t(grown)));
    capacity = grown;
}

RememberedSet& remembered(int g)
{
    GcGeneration& gen = g_gc_generations[g];
    if (!gen.remembered) {
        gen.remembered = new RememberedSet(GC_REMEMBERED_START);
        remembered_set_init(*gen.remembered);
        gen.reference_ratio = GC_DEFAULT_REFERENCE_RATIO;
        gen.number = g;
    }
    return *gen.remembered;
}

// Empties a remembered set, keeping its capacity.
void remembered_clear(int g)
{
    RememberedSet& set = remembered(g);
    if (set.entries) std::memset(set.entries, 0, sizeof(RememberedSetEntry) * size_t(set.capacity));
    set.count = 0;
}

void mark_push(void* pointer, bool is_array, bool forced)
{
    grow_array(s_mark.items, s_mark.capacity, s_mark.count + 1);
    s_mark.items[s_mark.count++] = {pointer, is_array, forced};
}

// True the first time an array is seen in this collection.
bool array_first_visit(ValueArray* array)
{
    if (s_mark.array_count * 2 >= s_mark.array_capacity) {
        ValueArray** old = s_mark.arrays;
        const int32_t old_capacity = s_mark.array_capacity;
        s_mark.array_capacity = old_capacity ? old_capacity * 2 : 64;
        s_mark.arrays = static_cast<ValueArray**>(mem_alloc(sizeof(ValueArray*) * size_t(s_mark.array_capacity)));
        std::memset(s_mark.arrays, 0, sizeof(ValueArray*) * size_t(s_mark.array_capacity));
        s_mark.array_count = 0;
        for (int32_t i = 0; i < old_capacity; ++i)
            if (old[i]) array_first_visit(old[i]);
        mem_free(old);
    }
    const uint32_t mask = uint32_t(s_mark.array_capacity - 1);
    uint32_t i = uint32_t((reinterpret_cast<uintptr_t>(array) >> 4) * 0x9E3779B1u) & mask;
    while (s_mark.arrays[i]) {
        if (s_mark.arrays[i] == array) return false;
        i = (i + 1) & mask;
    }
    s_mark.arrays[i] = array;
    ++s_mark.array_count;
    return true;
}

void arrays_visited_clear()
{
    if (s_mark.arrays) std::memset(s_mark.arrays, 0, sizeof(ValueArray*) * size_t(s_mark.array_capacity));
    s_mark.array_count = 0;
}

// Calls `f` on every object a property iterator walks: the object of each iterator of its
// chain (the nested ones walk prototypes that the object may no longer lead to) and the walk's
// first object, which shadows the prototypes' names. Deleted iterators are not followed.
template <typename F>
void iterator_objects(const ScriptValue* v, F f)
{
    for (const PropertyIterator* it = property_iterator_live(v->ptr); it; it = it->nested) {
        if (it->object) f(it->object);
        if (it->shadow_check) f(it->shadow_check);
    }
}

// Pushes whatever a value refers to onto the work stack.
void mark_push_value(const ScriptValue* v, bool forced = false)
{
    switch (value_kind(v)) {
    case VALUE_OBJECT:
    case VALUE_ACCESSOR_REF:
        if (v->object) mark_push(v->object, false, forced);
        break;
    case VALUE_ARRAY:
        if (v->array) mark_push(v->array, true, false);
        break;
    case VALUE_ITERATOR:
        iterator_objects(v, [](ScriptObject* o) { mark_push(o, false, false); });
        break;
    default:
        break;
    }
}

void mark_array(ValueArray* array)
{
    if (!array_first_visit(array)) return;
    for (int32_t r = 0; r < array->row_count; ++r) {
        const ValueArrayRow& row = array->rows[r];
        for (int32_t c = 0; c < row.count; ++c) mark_push_value(&row.items[c]);
    }
}

void mark_one(ScriptObject* o, bool forced)
{
    if (!forced && o->generation > s_mark.collected_limit) return;
    if (o->mark_epoch == g_gc_epoch) return;
    o->mark_epoch = g_gc_epoch;
    ++s_mark.marked;
    // The finalised flag stays set: remembered-set entries are conservative roots, so being
    // marked does not prove an object became reachable again, and clearing the flag here ran
    // finalisers of objects that never came back again and again. A finaliser runs once per
    // object (the flag is cleared only when the record is recycled).
    if (o->object_class == OBJECT_FUNCTION) {
        auto* f = static_cast<FunctionObject*>(o);
        mark_push_value(&f->captured_scope);
        mark_push_value(&f->bound_self);
    }
    const int32_t index = o->live_index;
    if (index >= 0 && index < s_mark.bitmap_words * 32) s_mark.bitmap[index >> 5] |= 1u << (index & 31);
    if (o->prototype) mark_push(o->prototype, false, false);
    // A captured locals container keeps the containers it encloses (the scopes of its function).
    if (o->outer_scope) mark_push(o->outer_scope, false, false);
    if (o->map && o->map->entries) {
        const PropertyMap& map = *o->map;
        for (int32_t i = 0; i < map.capacity; ++i)
            if (map.entries[i].hash > 0 && map.entries[i].value) mark_push_value(map.entries[i].value);
    }
    if (o->slots)
        for (int32_t i = 0; i < o->capacity; ++i) mark_push_value(&o->slots[i]);
}

void mark_drain()
{
    while (s_mark.count > 0) {
        const MarkItem item = s_mark.items[--s_mark.count];
        if (item.is_array) mark_array(static_cast<ValueArray*>(item.pointer));
        else mark_one(static_cast<ScriptObject*>(item.pointer), item.forced);
    }
}

// Sizes the bitmap for the live table and clears it.
void bitmap_prepare()
{
    const int32_t words = (g_live_objects.capacity + 31) / 32;
    if (words > s_mark.bitmap_words) {
        mem_free(s_mark.bitmap);
        s_mark.bitmap = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * size_t(words)));
        s_mark.bitmap_words = words;
    }
    if (s_mark.bitmap) std::memset(s_mark.bitmap, 0, sizeof(uint32_t) * size_t(s_mark.bitmap_words));
}

bool bit_set(int32_t index)
{
    return index < s_mark.bitmap_words * 32 && (s_mark.bitmap[index >> 5] >> (index & 31)) & 1u;
}

// Appends to the finaliser-waiting list; a null object is ignored.
void pending_push(ScriptObject* object)
{
    if (!object) return;
    grow_array(s_pending, s_pending_capacity, s_pending_count + 1);
    s_pending[s_pending_count++] = object;
}

// Unreachable objects with a finaliser are kept for this collection, with everything they
// reach, and queued for their finaliser. All of them are queued before any is marked, so a
// chain of finalisable objects is finalised in one round rather than one link per collection.
void keep_finalisable(int32_t lo, int32_t hi, int g)
{
    if (!g_gc_finalizers_enabled) return;
    const int32_t first = s_pending_count;
    for (int32_t i = lo < 0 ? 0 : lo; i <= hi && i < g_live_objects.capacity; ++i) {
        ScriptObject* o = g_live_objects.objects[i];
        if (!o || o->generation > g || bit_set(i)) continue;
        if (gc_finalizer_of(o)) pending_push(o);
    }
    for (int32_t k = first; k < s_pending_count; ++k) {
        s_mark.force = true;
        object_mark(s_pending[k], s_mark.bitmap, s_mark.bitmap_words * 32);
    }
}

// Main-thread side of the hand-over: wait for the freeing thread, run queued finalisers and
// take back what the thread freed.
void drain_freeing_thread()
{
    gc_thread_wait();
    gc_run_pending_finalizers();
    gc_return_free_batches();
}

void remove_from_sets(ScriptObject* object, int up_to)
{
    for (int k = 0; k <= up_to; ++k) remembered_set_remove(remembered(k), object);
}

// Instances belong to the game world, which deletes them; the collector frees only those the
// world retired while values could still name them (instance_delete).
bool world_owned(const ScriptObject* object)
{
    return object->object_class == OBJECT_INSTANCE && !instance_is_retired(static_cast<const Instance*>(object));
}

// Gives a dead object back: a retired instance is deleted (its destructor leaves the live table
// and the remembered sets); anything else is released.
void release_dead(ScriptObject* object)
{
    if (object->object_class == OBJECT_INSTANCE) delete static_cast<Instance*>(object);
    else object_release(object, false);
}

#ifdef PLAYER_ADDRESS_SANITIZER
// The sanitizer build checks every generation collection before it sweeps: an object the marker
// did not traverse (older than the collected generation, or an instance the world keeps) must not
// refer to an unmarked object the sweep would free. Such a reference was stored past the write
// barrier, or with a holder the store did not name; the check names both objects and ends the
// program, so the fault shows at the collection that would free the object, whether or not
// anything reads it afterwards.
[[noreturn]] void report_missed_store(const ScriptObject* holder, const ScriptObject* held, int32_t slot, int g)
{
    const char* name = slot >= 0 ? variable_name_by_id("", -1, VARIABLE_ID_USER_BASE + slot) : "its prototype or scope";
    std::fprintf(stderr,
                 "collector check: an object of generation %d (class %d, %s) at %p holds in %s (slot %d) an object "
                 "of generation %d (class %d, %s) at %p that the generation-%d collection did not mark: it was "
                 "stored past the write barrier\n",
                 holder->generation, int(holder->object_class), holder->class_name ? holder->class_name : "no class name",
                 static_cast<const void*>(holder), name ? name : "?", slot, held->generation, int(held->object_class),
                 held->class_name ? held->class_name : "no class name", static_cast<const void*>(held), g);
    std::fflush(stderr);
    std::abort();
}

void check_old_references(int g)
{
    std::vector<const ValueArray*> arrays;
    for (int32_t i = 0; i < g_live_objects.capacity; ++i) {
        const ScriptObject* o = g_live_objects.objects[i];
        if (!o || bit_set(i)) continue;  // traversed: what it refers to is marked
        if (o->generation <= g && !world_owned(o)) continue;  // dead itself
        int32_t slot = -1;
        auto check = [&](const ScriptObject* r) {
            if (r && r->generation <= g && r->live_index >= 0 && !bit_set(r->live_index) && !world_owned(r))
                report_missed_store(o, r, slot, g);
        };
        arrays.clear();
        auto value = [&](auto& self, const ScriptValue* v) -> void {
            switch (value_kind(v)) {
            case VALUE_OBJECT:
            case VALUE_ACCESSOR_REF: check(v->object); break;
            case VALUE_ITERATOR: iterator_objects(v, check); break;
            case VALUE_ARRAY:
                if (!v->array || std::find(arrays.begin(), arrays.end(), v->array) != arrays.end()) break;
                arrays.push_back(v->array);
                for (int32_t r = 0; r < v->array->row_count; ++r)
                    for (int32_t c = 0; c < v->array->rows[r].count; ++c) self(self, &v->array->rows[r].items[c]);
                break;
            default: break;
            }
        };
        check(o->prototype);
        check(o->outer_scope);
        if (o->object_class == OBJECT_FUNCTION) {
            const auto* f = static_cast<const FunctionObject*>(o);
            value(value, &f->captured_scope);
            value(value, &f->bound_self);
        }
        if (o->map && o->map->entries)
            for (int32_t k = 0; k < o->map->capacity; ++k)
                if (o->map->entries[k].hash > 0 && o->map->entries[k].value) {
                    slot = o->map->entries[k].key;
                    value(value, o->map->entries[k].value);
                }
        if (o->slots)
            for (int32_t k = 0; k < o->capacity; ++k) {
                slot = k;
                value(value, &o->slots[k]);
            }
    }
}
#endif

}  // namespace

// ---------------------------------------------------------------------------------------------
// Root stack and write barrier

ScriptObject* gc_root_push_grow(ScriptObject* object)
{
    GcRootStack& stack = g_gc_root_stack;
    grow_array(stack.items, stack.capacity, stack.count + 1);
    stack.items[stack.count++] = object;
    return object;
}

// Inspection for tests: the collector's root stack.
int32_t gc_root_count() { return g_gc_root_stack.count; }

void gc_write_barrier(ScriptObject* holder, ScriptObject* stored)
{
    if (!g_gc_enabled || !holder || !stored) return;
    const int32_t hg = holder->generation, sg = stored->generation;
    if (hg <= sg) return;
    remembered_set_insert(remembered(sg), stored, stored);
    for (int32_t k = sg + 1; k < hg; ++k) remembered_set_insert(remembered(k), holder, holder);
}

namespace {

// Records `stored`, held through an array by an object of generation `holder_generation`, for
// the collections of every generation from the stored object's own up to the holder's, below
// it: the array's holder cannot be named, so the stored object itself stands where the barrier
// puts the holder.
void remember_through_array(int32_t holder_generation, ScriptObject* stored)
{
    if (!stored || stored->generation >= holder_generation) return;
    for (int32_t k = stored->generation; k < holder_generation; ++k)
        remembered_set_insert(remembered(k), stored, stored);
    if (holder_generation - 1 > stored->generation) stored->flags |= OBJECT_FLAG_REMEMBERED_ABOVE;
}

// The sets an object may be in: up to its own generation, or all of them when it was recorded
// above it.
int remembered_up_to(const ScriptObject* object)
{
    if (object->flags & OBJECT_FLAG_REMEMBERED_ABOVE) return GC_GENERATION_COUNT - 1;
    return object->generation < GC_GENERATION_COUNT ? object->generation : GC_GENERATION_COUNT - 1;
}

// Raises the arrays `value` leads to (itself and the arrays nested in it) to `generation`,
// recording the younger objects they hold; `pending` is the walk's work list.
void hold_value(const ScriptValue* v, int32_t generation, std::vector<ValueArray*>& pending)
{
    switch (value_kind(v)) {
    case VALUE_OBJECT:
    case VALUE_ACCESSOR_REF: remember_through_array(generation, v->object); break;
    case VALUE_ITERATOR:
        iterator_objects(v, [generation](ScriptObject* o) { remember_through_array(generation, o); });
        break;
    case VALUE_ARRAY:
        // Raised before its elements are walked, so an array that holds itself ends the walk.
        if (v->array && v->array->holder_generation < generation) {
            v->array->holder_generation = generation;
            pending.push_back(v->array);
        }
        break;
    default: break;
    }
}

void hold_arrays(std::vector<ValueArray*>& pending, int32_t generation)
{
    while (!pending.empty()) {
        ValueArray* a = pending.back();
        pending.pop_back();
        for (int32_t r = 0; r < a->row_count; ++r)
            for (int32_t c = 0; c < a->rows[r].count; ++c) hold_value(&a->rows[r].items[c], generation, pending);
    }
}

// Every array the object holds in its slots is now held by an object of its generation.
void hold_object_arrays(ScriptObject* object)
{
    std::vector<ValueArray*> pending;
    const int32_t g = object->generation;
    auto slot = [&](const ScriptValue* v) {
        if (value_kind(v) == VALUE_ARRAY) hold_value(v, g, pending);
    };
    if (object->map && object->map->entries)
        for (int32_t i = 0; i < object->map->capacity; ++i)
            if (object->map->entries[i].hash > 0 && object->map->entries[i].value) slot(object->map->entries[i].value);
    if (object->slots)
        for (int32_t i = 0; i < object->capacity; ++i) slot(&object->slots[i]);
    hold_arrays(pending, g);
}

}  // namespace

void gc_array_held(ValueArray* array, int32_t generation)
{
    if (!g_gc_enabled || !array || array->holder_generation >= generation) return;
    std::vector<ValueArray*> pending;
    array->holder_generation = generation;
    pending.push_back(array);
    hold_arrays(pending, generation);
}

void gc_array_element_barrier(int32_t generation, const ScriptValue* element)
{
    if (!g_gc_enabled || generation <= 0) return;
    std::vector<ValueArray*> pending;
    hold_value(element, generation, pending);
    hold_arrays(pending, generation);
}

void gc_array_stored(ValueArray* array)
{
    if (!g_gc_enabled || !array) return;
    const ScriptObject* holder = gc_root_top();
    if (holder && holder->generation > array->holder_generation) gc_array_held(array, holder->generation);
}

void gc_generation_remember(int generation, ScriptObject* object)
{
    if (!object || generation < 0 || generation >= GC_GENERATION_COUNT) return;
    remembered_set_insert(remembered(generation), object, object);
}

// Inspection for tests: whether a generation's remembered set holds an object.
bool gc_generation_remembers(int generation, const ScriptObject* object)
{
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return false;
    return remembered_set_contains(remembered(generation), object);
}

void gc_remembered_remove(ScriptObject* object)
{
    if (!object) return;
    remove_from_sets(object, remembered_up_to(object));
}

void gc_generation_widen(int generation, int32_t live_index)
{
    if (generation < 0 || generation >= GC_GENERATION_COUNT || live_index < 0) return;
    GcGeneration& gen = g_gc_generations[generation];
    if (live_index < gen.lowest_live_index) gen.lowest_live_index = live_index;
    if (live_index > gen.highest_live_index) gen.highest_live_index = live_index;
}

namespace {

// The write barrier for every object `holder` refers to directly; the arrays it holds become
// held at its generation.
void barrier_references(ScriptObject* holder)
{
    auto value = [holder](const ScriptValue* v) {
        switch (value_kind(v)) {
        case VALUE_OBJECT:
        case VALUE_ACCESSOR_REF: gc_write_barrier(holder, v->object); break;
        case VALUE_ITERATOR: iterator_objects(v, [holder](ScriptObject* o) { gc_write_barrier(holder, o); }); break;
        case VALUE_ARRAY: gc_array_held(v->array, holder->generation); break;
        default: break;
        }
    };
    gc_write_barrier(holder, holder->prototype);
    gc_write_barrier(holder, holder->outer_scope);
    if (holder->object_class == OBJECT_FUNCTION) {
        auto* f = static_cast<FunctionObject*>(holder);
        value(&f->captured_scope);
        value(&f->bound_self);
    }
    if (holder->map && holder->map->entries)
        for (int32_t i = 0; i < holder->map->capacity; ++i)
            if (holder->map->entries[i].hash > 0 && holder->map->entries[i].value)
                value(holder->map->entries[i].value);
    if (holder->slots)
        for (int32_t i = 0; i < holder->capacity; ++i) value(&holder->slots[i]);
}

}  // namespace

void gc_object_set_generation(ScriptObject* object, int generation)
{
    if (!object || generation < 0 || generation >= GC_GENERATION_COUNT) return;
    const bool older = generation > object->generation;
    object->generation = generation;
    gc_generation_widen(generation, object->live_index);
    // What the object already refers to was stored while it was younger, past the barrier: an
    // object made older by hand records those references now, or a collection of the younger
    // generations would free them.
    if (older) barrier_references(object);
}

void gc_forget_on_shutdown(ScriptObject** global)
{
    for (int32_t i = 0; i < s_forget_count; ++i)
        if (s_forget[i] == global) return;
    if (s_forget_count < int32_t(sizeof s_forget / sizeof s_forget[0])) s_forget[s_forget_count++] = global;
}

// ---------------------------------------------------------------------------------------------
// Marking

void object_mark(ScriptObject* object, uint32_t* bitmap, int32_t bits)
{
    (void)bitmap;
    (void)bits;  // the marker always works on the collector's own bitmap
    if (!object) return;
    const bool forced = s_mark.force;
    s_mark.force = false;
    mark_push(object, false, forced);
    mark_drain();
}

void gc_mark_value(const ScriptValue* value, uint32_t* bitmap, int32_t bits)
{
    (void)bitmap;
    (void)bits;
    const bool forced = s_mark.force;
    s_mark.force = false;
    mark_push_value(value, forced);
    mark_drain();
}

void gc_mark_value_shallow(const ScriptValue* value, uint32_t* bitmap, int32_t bits)
{
    const uint32_t k = value_kind(value);
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR_REF) || !value->object) return;
    ScriptObject* o = value->object;
    o->mark_epoch = g_gc_epoch;
    const int32_t index = o->live_index;
    if (bitmap && index >= 0 && index < bits) bitmap[index >> 5] |= 1u << (index & 31);
}

void gc_root_list_push(int generation, ScriptObject* object)
{
    if (!object || generation < 0 || generation >= GC_GENERATION_COUNT) return;
    GcGeneration& gen = g_gc_generations[generation];
    grow_array(gen.roots, gen.root_capacity, gen.root_count + 1);
    gen.roots[gen.root_count++] = object;
}

void gc_mark_stack_push_value(const ScriptValue* value, int generation)
{
    const uint32_t k = value_kind(value);
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR_REF) && value->object) {
        gc_root_list_push(generation, value->object);
    } else if (k == VALUE_ITERATOR) {
        iterator_objects(value, [generation](ScriptObject* o) { gc_root_list_push(generation, o); });
    } else if (k == VALUE_ARRAY && value->array && array_first_visit(value->array)) {
        // An array held by a container: its objects are roots too (each array once, so an
        // array that holds itself ends).
        ValueArray* array = value->array;
        for (int32_t r = 0; r < array->row_count; ++r)
            for (int32_t c = 0; c < array->rows[r].count; ++c)
                gc_mark_stack_push_value(&array->rows[r].items[c], generation);
    }
}

ScriptObject* gc_finalizer_of(ScriptObject* object)
{
    if (!object || object->object_class != OBJECT_PLAIN || object->slots) return nullptr;
    if (object->flags & OBJECT_FLAG_FINALISED) return nullptr;
    const ScriptValue* v = object_find_in_chain(object, GC_FINALIZER_NAME);
    if (!v || value_kind(v) != VALUE_OBJECT || !object_is_function(v->object)) return nullptr;
    return v->object;
}

void gc_run_pending_finalizers()
{
    // Finalisers may allocate and collect nothing, but they may queue: take the list first.
    while (s_pending_count > 0) {
        ScriptObject* o = s_pending[--s_pending_count];
        if (o->flags & OBJECT_FLAG_FINALISED) continue;  // already run by an explicit release
        o->flags |= OBJECT_FLAG_FINALISED;
        const ScriptValue* v = object_find_in_chain(o, GC_FINALIZER_NAME);
        if (!v || value_kind(v) != VALUE_OBJECT || !object_is_function(v->object)) continue;
        ScriptValue result;
        value_init_unset(&result);
        gc_root_push(o);
        function_object_call(o, &result, static_cast<FunctionObject*>(v->object), 0, nullptr);
        gc_root_pop();
        value_clear(&result);
    }
}

// Inspection for tests: finalizers waiting to run.
int32_t gc_pending_finalizer_count() { return s_pending_count; }

// ---------------------------------------------------------------------------------------------
// Collections

int64_t gc_collect_generation(int g, int32_t frame_counter, bool gather_roots)
{
    if (!g_gc_enabled || g < 0 || g >= GC_GENERATION_COUNT) return 0;
    const CollectionRunning running;
    // Finalisers run before the epoch moves on, so objects they make are marked normally.
    drain_freeing_thread();
    ++g_gc_epoch;
    g_gc_use_free_thread = g_gc_use_free_thread_requested;
    const bool to_thread = gc_free_thread_in_use();

    GcGeneration& gen = g_gc_generations[g];
    const int64_t start = collector_now_us();
    bitmap_prepare();
    arrays_visited_clear();
    const int32_t bits = s_mark.bitmap_words * 32;
    const int32_t table_count = g_live_objects.count;
    gen.root_count = 0;
    if (gather_roots && g_gc_root_gatherer) g_gc_root_gatherer(g);
    if (s_stress_running) gather_root_stack(g);

    s_mark.marked = 0;
    s_mark.collected_limit = g;
    int32_t max_age = 0;
    RememberedSet& set = remembered(g);
    for (int32_t i = 0; i < set.capacity && set.entries; ++i) {
        if (set.entries[i].hash <= 0 || !set.entries[i].key) continue;
        ScriptObject* o = set.entries[i].key;
        if (o->generation == g) {
            const int32_t age = int32_t(g_gc_epoch - o->creation_epoch);
            if (age > max_age) max_age = age;
        }
        s_mark.force = true;
        object_mark(o, s_mark.bitmap, bits);
    }
    for (int32_t i = 0; i < gen.root_count; ++i) {
        s_mark.force = true;
        object_mark(gen.roots[i], s_mark.bitmap, bits);
    }

    // Sweep range: the union of the ranges of generations 0 to g.
    int32_t lo = INT32_MAX, hi = -1;
    for (int k = 0; k <= g; ++k) {
        if (g_gc_generations[k].lowest_live_index < lo) lo = g_gc_generations[k].lowest_live_index;
        if (g_gc_generations[k].highest_live_index > hi) hi = g_gc_generations[k].highest_live_index;
    }
    if (hi >= g_live_objects.capacity) hi = g_live_objects.capacity - 1;
    keep_finalisable(lo, hi, g);
    s_mark.collected_limit = 4;
#ifdef PLAYER_ADDRESS_SANITIZER
    check_old_references(g);
#endif

    gen.freed_count = 0;
    int32_t seen = 0;
    for (int32_t i = lo < 0 ? 0 : lo; i <= hi && seen < table_count; ++i) {
        if ((i & 31) == 0 && i + 31 <= hi && s_mark.bitmap[i >> 5] == 0xFFFFFFFFu) {
            seen += 32;  // a full word: every position holds a marked object
            i += 31;
            continue;
        }
        ScriptObject* o = g_live_objects.objects[i];
        if (!o) continue;
        ++seen;
        if (bit_set(i) || o->generation > g || world_owned(o)) continue;
        if (o->live_index != i)
            g_log_debug->print("collector: object at live position %d says its index is %d\n", i, o->live_index);
        remove_from_sets(o, g > remembered_up_to(o) ? g : remembered_up_to(o));
        // Function objects and retired instances are deleted here; every other record goes to
        // the freeing thread when it is in use.
        if (o->object_class != OBJECT_FUNCTION && o->object_class != OBJECT_INSTANCE && to_thread) {
            g_live_objects.objects[i] = nullptr;
            --g_live_objects.count;
            if (i < g_live_objects.next_free) g_live_objects.next_free = i;
            o->live_index = -1;
            gc_free_queue_push(o);
        } else {
            release_dead(o);
        }
        ++gen.freed_count;
    }
    if (to_thread) gc_free_batch_publish();

    if (g >= 2) {
        for (int k = g - 2; k >= 0; --k) {
            RememberedSet& from = remembered(k);
            RememberedSet& into = remembered(k + 1);
            for (int32_t i = 0; i < from.capacity && from.entries; ++i)
                if (from.entries[i].hash > 0 && from.entries[i].key)
                    remembered_set_insert(into, from.entries[i].key, from.entries[i].value);
            remembered_clear(k);
        }
        // Age the young objects and compact the table in order.
        for (GcGeneration& r : g_gc_generations) {
            r.lowest_live_index = INT32_MAX;
            r.highest_live_index = -1;
        }
        int32_t next = 0;
        for (int32_t i = 0; i < g_live_objects.capacity; ++i) {
            ScriptObject* o = g_live_objects.objects[i];
            if (!o) continue;
            if (o->generation < g - 1) {
                ++o->generation;
                // The arrays it holds are held by an older object now.
                hold_object_arrays(o);
            }
            if (next != i) {
                g_live_objects.objects[next] = o;
                g_live_objects.objects[i] = nullptr;
                o->live_index = next;
            }
            gc_generation_widen(o->generation, next);
            ++next;
        }
        g_live_objects.next_free = next < g_live_objects.capacity ? next : 0;
    }

    // Statistics.
    const int32_t last = gen.last_collection_frame;
    const int32_t n = s_mark.marked;
    if (last == -1) {
        gen.reference_marked_count = n;
        gen.reference_generation = g;
    } else if (frame_counter > last + 1) {
        gen.reference_generation = g;
        for (int k = g + 1; k < GC_GENERATION_COUNT; ++k) {
            if (g_gc_generations[k].last_collection_frame > last) {
                gen.reference_marked_count = n;
                gen.reference_ratio = n ? float(gen.freed_count) / float(n) : GC_DEFAULT_REFERENCE_RATIO;
                gen.previous_maximum_age = gen.maximum_age;
                gen.reference_generation = k;
            }
        }
    }
    gen.maximum_age = max_age;
    gen.last_collection_frame = frame_counter;
    gen.marked_count = n;
    gen.elapsed_us = collector_now_us() - start;
    if (collection_log_on())
        g_log_debug->print("collector: generation %d at frame %d: %d marked, %d freed, %d live\n", g, frame_counter, n,
                           gen.freed_count, g_live_objects.count);
    return gen.elapsed_us;
}

void gc_frame_policy()
{
    if (!g_gc_enabled) return;
#ifdef PLAYER_ADDRESS_SANITIZER
    // At the start of the step no native code is running: every push was popped. An entry left
    // over would stand as the holder of later stores that name none.
    if (g_gc_root_stack.count != 0) {
        std::fprintf(stderr, "collector check: %d entries left on the GC root stack at the start of the step\n",
                     g_gc_root_stack.count);
        std::fflush(stderr);
        std::abort();
    }
#endif
    const int g = s_next_generation;
    gc_collect_generation(g, s_frame_counter, true);
    g_gc_stress_due = false;  // this collection serves a due stress collection too
    GcGeneration& s = g_gc_generations[g];
    int step = 0;
    if (s.reference_marked_count != 0 && s.marked_count > GC_T0_MARKED) {
        if (float(s.marked_count) / float(s.reference_marked_count) > GC_R0_GROWTH) {
            step = 1;
        } else {
            if (s.marked_count > 0 && s.reference_ratio > GC_R1_REFERENCE_FLOOR) {
                const float f = float(s.freed_count) / float(s.marked_count);
                if (f < GC_R2_FREED_CEILING && f / s.reference_ratio < GC_R3_FREED_TO_REFERENCE) step = 1;
                s.reference_ratio *= GC_D_DECAY;
            }
            if (step == 0 && g == 1 && g_gc_generations[0].elapsed_us > 0 &&
                float(g_gc_generations[1].elapsed_us) / float(g_gc_generations[0].elapsed_us) > GC_E_ELAPSED)
                step = 1;
        }
        if (g < 2 && s.maximum_age > GC_T1_AGE) {
            step = 1;
        } else if (g < 2 && s.reference_generation > g && s.maximum_age >= s.previous_maximum_age) {
            step = s.reference_generation - g + 1;
        }
        if (step > 2) step = 2;
        if (step > 0) {
            if (g + step < GC_GENERATION_COUNT) {
                s_next_generation = g + step;
                ++s_frame_counter;
                return;
            }
            g_gc_generations[3].reference_marked_count = g_gc_generations[3].marked_count;
        }
    }
    s_next_generation = 0;
    ++s_frame_counter;
}

// Inspection for tests: the generation the next collection takes.
int32_t gc_next_generation() { return s_next_generation; }

bool gc_log_on() { return collection_log_on(); }

// ---------------------------------------------------------------------------------------------
// Stress setting

void gc_stress_configure()
{
    const char* v = std::getenv(GC_STRESS_VARIABLE);
    const long every = v ? std::strtol(v, nullptr, 10) : 0;
    g_gc_stress_every = every > 0 ? int32_t(every < INT32_MAX ? every : INT32_MAX) : 0;
    s_stress_countdown = g_gc_stress_every;
    g_gc_stress_due = false;
}

void gc_stress_allocation()
{
    if (--s_stress_countdown > 0) return;
    s_stress_countdown = g_gc_stress_every;
    if (g_gc_enabled) g_gc_stress_due = true;
}

void gc_stress_collect()
{
    // A finaliser that a collection runs may end an event: the collection in progress serves.
    if (s_collecting || !g_gc_enabled) return;
    g_gc_stress_due = false;
    const int g = ++s_stress_collections % 8 == 0 ? 2 : 0;
    s_stress_running = true;
    gc_collect_generation(g, s_frame_counter, true);
    s_stress_running = false;
}

bool gc_collect_full(ScriptObject* query)
{
    if (!g_gc_enabled) return false;
    const CollectionRunning running;
    drain_freeing_thread();
    ++g_gc_epoch;
    bitmap_prepare();
    arrays_visited_clear();
    const int32_t bits = s_mark.bitmap_words * 32;
    s_mark.marked = 0;
    s_mark.collected_limit = 4;
    GcGeneration& scratch = g_gc_generations[3];
    scratch.root_count = 0;
    if (g_gc_root_gatherer) g_gc_root_gatherer(3);
    s_mark.force = true;
    object_mark(g_global_object, s_mark.bitmap, bits);
    // The oldest generation's remembered set holds only the objects kept for the whole game (the
    // global object and the standard library's): a restarted game still needs them.
    RememberedSet& kept = remembered(GC_GENERATION_COUNT - 1);
    for (int32_t i = 0; i < kept.capacity && kept.entries; ++i) {
        if (kept.entries[i].hash <= 0 || !kept.entries[i].key) continue;
        s_mark.force = true;
        object_mark(kept.entries[i].key, s_mark.bitmap, bits);
    }
    for (int32_t i = 0; i < scratch.root_count; ++i) {
        s_mark.force = true;
        object_mark(scratch.roots[i], s_mark.bitmap, bits);
    }
    scratch.root_count = 0;
    if (query) return query->live_index < 0 || !bit_set(query->live_index);

    const int32_t capacity = g_live_objects.capacity;
    if (s_full_window_start == 0) {
        s_full_window_size = capacity;
        s_full_window_end = capacity;
    }
    const int32_t begin = s_full_window_start;
    int32_t end = begin + s_full_window_size;
    if (end > s_full_window_end) end = s_full_window_end;
    if (end > capacity) end = capacity;
    keep_finalisable(begin, end - 1, 3);
    for (int32_t i = begin; i < end; ++i) {
        ScriptObject* o = i < g_live_objects.capacity ? g_live_objects.objects[i] : nullptr;
        if (!o || bit_set(i) || world_owned(o)) continue;
        // Dead objects leave every remembered set before they are recycled.
        remove_from_sets(o, GC_GENERATION_COUNT - 1);
        release_dead(o);
    }
    s_full_window_start = end >= s_full_window_end ? 0 : end;
    if (collection_log_on())
        g_log_debug->print("collector: full: %d marked, %d live\n", s_mark.marked, g_live_objects.count);
    return false;
}

void gc_wait_idle()
{
    drain_freeing_thread();
    g_gc_finalizers_enabled = false;
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < g_live_objects.capacity; ++i) {
            ScriptObject* o = g_live_objects.objects[i];
            if (!o || world_owned(o)) continue;
            release_dead(o);
            again = true;
        }
    }
    for (int g = 0; g < GC_GENERATION_COUNT; ++g) remembered_clear(g);
    g_global_object = nullptr;
    for (int32_t i = 0; i < s_forget_count; ++i) *s_forget[i] = nullptr;
    g_function_standard.object_prototype = nullptr;
    function_object_forget_cached_ids();
    g_gc_finalizers_enabled = true;
}

void gc_generation_reset(GcGeneration& generation)
{
    const int g = int(&generation - g_gc_generations);
    generation.root_count = 0;
    RememberedSet& set = remembered(g);
    remembered_set_free(set);
    remembered_set_init(set);
    generation.lowest_live_index = INT32_MAX;
    generation.highest_live_index = -1;
    generation.last_collection_frame = -1;
    generation.reference_marked_count = 0;
    generation.marked_count = 0;
    generation.freed_count = 0;
    generation.previous_maximum_age = 0;
    generation.maximum_age = 0;
    generation.reference_generation = 0;
    generation.reference_ratio = GC_DEFAULT_REFERENCE_RATIO;
    generation.elapsed_us = 0;
}

void gc_shutdown()
{
    drain_freeing_thread();
    s_next_generation = 0;
    s_frame_counter = 0;
    s_full_window_start = 0;
    for (GcGeneration& g : g_gc_generations) gc_generation_reset(g);
}
