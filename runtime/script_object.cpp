// runtime/script_object.cpp: collector-managed script objects, their slot storage and the live-object table.
//
// Storage: an object keeps its variables either in a flat slot array indexed by variable id
// (locals of a known size, array element stores) or in map storage, a PropertyMap from variable
// id to a 16-byte slot taken from the slot pool. Released objects go onto g_object_free_list and
// released map slots onto g_returned_slots; both are reused before anything new is allocated.
#include "runtime/script_object.h"

#include <pcre.h>

#include <cstring>

#include "runtime/address_poison.h"
#include "runtime/freeing_thread.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/robin_map.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

LiveObjectTable g_live_objects;
SlotPool g_slot_pool;
ScriptValue* g_returned_slots = nullptr;
ScriptObject* g_object_free_list = nullptr;
ScriptObject* g_global_object = nullptr;
const char* const ASSET_NAMES_PROPERTY = "@@asset_names@@";

namespace {

// A pool block: a link word, then (from the first 16-byte boundary) the slots.
constexpr size_t SLOT_BLOCK_BYTES = size_t(1) << 20;
constexpr size_t SLOT_BLOCK_ALLOC = SLOT_BLOCK_BYTES + 24;
// Map storage starts with room for this many variables.
constexpr int32_t MAP_START_CAPACITY = 8;
// Freshly carved pool memory is filled with this byte so that stale reads stand out.
constexpr int SLOT_FILL_BYTE = 120;

ScriptValue* slot_block_first(void* block)
{
    uintptr_t first = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    first = (first + 15) & ~uintptr_t(15);
    return reinterpret_cast<ScriptValue*>(first);
}

// Links of released slots live in the slot's first word.
ScriptValue*& slot_link(ScriptValue* slot) { return *reinterpret_cast<ScriptValue**>(slot); }

// A released slot keeps its link word addressable; its flags and kind words are poisoned until the
// slot is handed out again, so reading a freed slot's value is reported (sanitizer build).
constexpr size_t SLOT_LINK_BYTES = sizeof(ScriptValue*);
void slot_poison(ScriptValue* slot)
{
    memory_poison(reinterpret_cast<char*>(slot) + SLOT_LINK_BYTES, sizeof(ScriptValue) - SLOT_LINK_BYTES);
}
void slot_unpoison(ScriptValue* slot) { memory_unpoison(slot, sizeof(ScriptValue)); }

// Map storage lives in the object's own record (next to what a variable access reads first), so
// it costs no allocation of its own and no further cache line.
PropertyMap* map_new(ScriptObject* object)
{
    PropertyMap* map = &object->own_map;
    map->capacity = MAP_START_CAPACITY;
    property_map_init(*map);
    return map;
}

// Frees the map's entries; the record stays, empty.
void map_delete(PropertyMap* map) { property_map_free(*map); }

void free_pattern(ScriptObject* object)
{
    if (object->pattern_study) {
        pcre_free_study(static_cast<pcre_extra*>(object->pattern_study));
        object->pattern_study = nullptr;
    }
    if (object->compiled_pattern) {
        pcre_free(object->compiled_pattern);
        object->compiled_pattern = nullptr;
    }
}

// Releases every map slot's value and hands the slot to the given list (or g_returned_slots).
void release_map_slots(PropertyMap* map, ScriptValue** head, ScriptValue** tail)
{
    if (!map || !map->entries) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        PropertyMapEntry& e = map->entries[i];
        if (e.hash <= 0 || !e.value) continue;
        value_clear(e.value);
        slot_list_push(e.value, head, tail);
        e.value = nullptr;
    }
}

void release_flat_slots(ScriptObject* object)
{
    if (object->slots) {
        for (int32_t i = 0; i < object->capacity; ++i) value_clear(&object->slots[i]);
        mem_free(object->slots);
        object->slots = nullptr;
    }
    object->capacity = 0;
    object->slot_count = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

ScriptObject::ScriptObject(int32_t capacity, int32_t initial_kind)
    : slot_count(capacity),
      mark_epoch(g_gc_epoch),
      creation_epoch(g_gc_epoch),
      initial_kind(initial_kind)
{
}

// The destructor body shared by every object kind: gives the map slots back, frees the map,
// releases and frees the flat slots and frees the regular-expression handles.
ScriptObject::~ScriptObject()
{
    // A record deleted while still known to the collector leaves its table position and every
    // remembered set, so nothing can reach it afterwards.
    live_object_remove(this);
    if (g_gc_enabled) gc_remembered_remove(this);
    if (map) {
        release_map_slots(map, nullptr, nullptr);
        map_delete(map);
        map = nullptr;
    }
    release_flat_slots(this);
    free_pattern(this);
}

// ---------------------------------------------------------------------------------------------
// Live-object table

void live_objects_init(int32_t capacity)
{
    if (capacity <= g_live_objects.capacity) return;
    auto* objects = static_cast<ScriptObject**>(mem_realloc(g_live_objects.objects, sizeof(ScriptObject*) * capacity));
    for (int32_t i = g_live_objects.capacity; i < capacity; ++i) objects[i] = nullptr;
    g_live_objects.objects = objects;
    g_live_objects.capacity = capacity;
}

int32_t live_object_register(ScriptObject* object)
{
    gc_allocation_counted();
    LiveObjectTable& t = g_live_objects;
    if (t.count >= t.capacity) {
        int32_t grown = t.capacity < 2 ? 128 : t.capacity * 3 / 2;
        live_objects_init(grown);
    }
    int32_t i = t.next_free < 0 || t.next_free >= t.capacity ? 0 : t.next_free;
    while (t.objects[i]) i = (i + 1 == t.capacity) ? 0 : i + 1;
    t.objects[i] = object;
    ++t.count;
    t.next_free = i;
    object->live_index = i;
    return i;
}

void live_object_remove(ScriptObject* object)
{
    const int32_t i = object->live_index;
    if (i < 0) return;
    LiveObjectTable& t = g_live_objects;
    if (i < t.capacity && t.objects[i] == object) {
        t.objects[i] = nullptr;
        --t.count;
        if (i < t.next_free) t.next_free = i;
    }
    object->live_index = -1;
}

// Registers a new object in generation 0 of the collector.
static void object_register_young(ScriptObject* object)
{
    const int32_t index = live_object_register(object);
    object->generation = 0;
    object->creation_epoch = g_gc_epoch;
    object->mark_epoch = g_gc_epoch;
    if (g_gc_enabled) gc_generation_widen(0, index);
}

ScriptObject* object_alloc(int32_t n, int32_t initial_kind, bool flat)
{
    if (n < 0) n = 0;
    ScriptObject* object = g_object_free_list;
    if (object) {
        object_record_unpoison(object);
        g_object_free_list = object->next_free;
        object->next_free = nullptr;
        object->slot_count = n;
        object->initial_kind = initial_kind;
        object->object_class = OBJECT_PLAIN;
        object->flags = OBJECT_FLAG_HOLDS_VARIABLES;
        object->visit_stamp = 0;
    } else {
        object = new ScriptObject(n, initial_kind);
    }
    object->get_own = nullptr;
    object->delete_own = nullptr;
    object->define_own = nullptr;
    if (flat && !object->slots) {
        object->slots = static_cast<ScriptValue*>(mem_alloc(sizeof(ScriptValue) * (n > 0 ? n : 1)));
        for (int32_t i = 0; i < n; ++i) {
            object->slots[i].bits = 0;
            object->slots[i].flags = 0;
            object->slots[i].kind = uint32_t(initial_kind);
        }
        object->capacity = n;
        object->slot_count = n;
    }
    object_register_young(object);
    return object;
}

// Whether the object would run a finaliser on release: a plain object without flat slots whose
// finaliser has not run since it was last marked, with a function under the finaliser name.
static FunctionObject* release_finalizer(ScriptObject* object)
{
    return static_cast<FunctionObject*>(gc_finalizer_of(object));
}

void object_release(ScriptObject* object, bool keep_map)
{
    if (!object) return;
    if (object->object_class == OBJECT_FUNCTION) {
        live_object_remove(object);
        delete object;
        return;
    }
    // A finaliser may store the object somewhere reachable again, so an object whose finaliser
    // runs here is not recycled now: it stays registered (flagged as finalised) and a later
    // collection releases it once it is unreachable again.
    if (g_gc_finalizers_enabled) {
        if (FunctionObject* finalizer = release_finalizer(object)) {
            object->flags |= OBJECT_FLAG_FINALISED;
            if (object->live_index < 0) object_register_young(object);
            ScriptValue result;
            value_init_unset(&result);
            function_object_call(object, &result, finalizer, 0, nullptr);
            value_clear(&result);
            return;
        }
    }
    live_object_remove(object);
    object->generation = 0;
    object->class_name = nullptr;
    object->prototype = nullptr;
    object_release_slots(object, keep_map);
    object->outer_scope = nullptr;
    object->next_free = g_object_free_list;
    g_object_free_list = object;
    object_record_poison(object);
}

void object_release_locals(ScriptObject* locals)
{
    if (!locals || (locals->flags & OBJECT_FLAG_CAPTURED)) return;
    if (g_gc_enabled) gc_remembered_remove(locals);
    object_release(locals, false);
}

void object_release_slots(ScriptObject* object, bool keep_map, ScriptValue** list_head, ScriptValue** list_tail)
{
    release_flat_slots(object);
    if (PropertyMap* map = object->map) {
        release_map_slots(map, list_head, list_tail);
        if (keep_map && map->capacity == MAP_START_CAPACITY) {
            if (map->entries) std::memset(map->entries, 0, sizeof(PropertyMapEntry) * map->capacity);
            map->count = 0;
        } else {
            map_delete(map);
            object->map = nullptr;
        }
    }
    free_pattern(object);
    object->prototype = nullptr;
}

void object_slots_hand_over(ScriptObject* object, void (*take)(const ScriptValue& value))
{
    auto hand_over = [take](ScriptValue* slot) {
        if (!value_needs_release(slot)) return;
        take(*slot);
        value_set_released(slot);
    };
    for (int32_t i = 0; object->slots && i < object->capacity; ++i) hand_over(&object->slots[i]);
    if (PropertyMap* map = object->map; map && map->entries) {
        for (int32_t i = 0; i < map->capacity; ++i) {
            PropertyMapEntry& e = map->entries[i];
            if (e.hash > 0 && e.value) hand_over(e.value);
        }
    }
}

void object_free_list_clear()
{
    while (ScriptObject* object = g_object_free_list) {
        g_object_free_list = object->next_free;
        object_record_unpoison(object);
        delete object;
    }
}

void object_record_poison(ScriptObject* object)
{
    // Everything but the class-operations word (the undefined-behaviour sanitizer reads it on
    // every member access) and the free-list link, which the lists use while the record waits.
    const char* base = reinterpret_cast<const char*>(object);
    const char* link = reinterpret_cast<const char*>(&object->next_free);
    const char* first = reinterpret_cast<const char*>(&object->slots);
    memory_poison(first, size_t(link - first));
    memory_poison(link + sizeof(object->next_free), sizeof(ScriptObject) - size_t(link - base) - sizeof(object->next_free));
}

void object_record_unpoison(ScriptObject* object) { memory_unpoison(object, sizeof(ScriptObject)); }

int32_t object_free_list_count()
{
    int32_t n = 0;
    for (ScriptObject* o = g_object_free_list; o; o = o->next_free) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Slot pool

void slot_pool_grow(SlotPool* pool)
{
    void* block = mem_alloc(SLOT_BLOCK_ALLOC);
    std::memset(block, SLOT_FILL_BYTE, SLOT_BLOCK_ALLOC);
    *static_cast<void**>(block) = pool->blocks;
    pool->blocks = block;
    ScriptValue* first = slot_block_first(block);
    // Chain the new slots in address order in front of whatever is still free.
    for (int32_t i = 0; i < SLOT_POOL_BLOCK_SLOTS; ++i)
        slot_link(&first[i]) = i + 1 < SLOT_POOL_BLOCK_SLOTS ? &first[i + 1] : pool->free_chain;
    pool->free_chain = first;
    pool->free_count += SLOT_POOL_BLOCK_SLOTS;
}

bool slot_pool_release(ScriptValue* slot)
{
    for (void* block = g_slot_pool.blocks; block; block = *static_cast<void**>(block)) {
        ScriptValue* first = slot_block_first(block);
        if (slot >= first && slot < first + SLOT_POOL_BLOCK_SLOTS) {
            slot_link(slot) = g_slot_pool.free_chain;
            slot_poison(slot);
            g_slot_pool.free_chain = slot;
            ++g_slot_pool.free_count;
            --g_slot_pool.in_use;
            return true;
        }
    }
    return false;
}

void slot_list_push(ScriptValue* slot, ScriptValue** list_head, ScriptValue** list_tail)
{
    if (list_head) {
        if (!*list_head && list_tail) *list_tail = slot;
        slot_link(slot) = *list_head;
        *list_head = slot;
    } else {
        slot_link(slot) = g_returned_slots;
        g_returned_slots = slot;
    }
    slot_poison(slot);
}

// ---------------------------------------------------------------------------------------------
// Slot access

void object_map_storage_init(ScriptObject* object)
{
    object->reserved = 0;
    if (object->map) map_delete(object->map);
    object->map = map_new(object);
}

ScriptValue* object_slot_for_id(ScriptObject* object, int32_t id)
{
    if (!object->map) object_map_storage_init(object);
    PropertyMap& map = *object->map;
    const int32_t at = property_map_find(map, id);
    if (at >= 0) return map.entries[at].value;
    ScriptValue* slot = g_returned_slots;
    if (slot) {
        g_returned_slots = slot_link(slot);
    } else {
        if (!g_slot_pool.free_chain) slot_pool_grow(&g_slot_pool);
        slot = g_slot_pool.free_chain;
        g_slot_pool.free_chain = slot_link(slot);
        ++g_slot_pool.in_use;
        --g_slot_pool.free_count;
    }
    slot_unpoison(slot);
    // Pool memory holds a fill pattern: the attribute word starts clear, not as that pattern.
    slot->bits = 0;
    slot->flags = 0;
    slot->kind = uint32_t(object->initial_kind);
    property_map_insert(map, id, slot);
    return slot;
}

ScriptValue* object_slot_at(ScriptObject* object, int32_t id)
{
    if (object->slots) return id >= 0 && id < object->capacity ? &object->slots[id] : nullptr;
    return object_slot_for_id(object, id);
}

ScriptValue* object_slot_lookup(ScriptObject* object, int32_t id)
{
    if (!object->map) object_map_storage_init(object);
    const int32_t at = property_map_find(*object->map, id);
    return at >= 0 ? object->map->entries[at].value : nullptr;
}

ScriptValue* object_slot_by_name(ScriptObject* object, const char* name)
{
    const int32_t id = variable_slot_get(object, name);
    return id >= 0 ? object_slot_at(object, id) : nullptr;
}

ScriptValue* object_find_slot(ScriptObject* object, const char* name)
{
    const int32_t id = variable_slot_find(object, name);
    return id >= 0 ? object_slot_at(object, id) : nullptr;
}

bool object_has_own_variable(ScriptObject* object, const char* name)
{
    if (!object->map) return false;
    const int32_t id = variable_slot_find(object, name);
    if (id < 0) return false;
    const int32_t at = property_map_find(*object->map, id);
    return at >= 0 && object->map->entries[at].value && value_kind(object->map->entries[at].value) != VALUE_UNSET;
}

bool object_has_variables(const ScriptObject* object) { return object->flags & OBJECT_FLAG_HOLDS_VARIABLES; }

ScriptValue* object_find_in_chain(ScriptObject* object, const char* name)
{
    const int32_t id = variable_slot_find(object, name);
    if (id < 0) return nullptr;
    for (ScriptObject* o = object; o; o = o->prototype) {
        ScriptValue* slot = nullptr;
        if (o->slots) {
            if (id < o->capacity) slot = &o->slots[id];
        } else if (o->map) {
            const int32_t at = property_map_find(*o->map, id);
            if (at >= 0) slot = o->map->entries[at].value;
        }
        if (slot && value_kind(slot) != VALUE_UNSET) return slot;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Setters by name

namespace {

// The slot of `name` on an object that holds variables, its old value released; null otherwise.
ScriptValue* setter_slot(ScriptObject* object, const char* name)
{
    if (!object || !(object->flags & OBJECT_FLAG_HOLDS_VARIABLES)) return nullptr;
    ScriptValue* slot = object_slot_by_name(object, name);
    if (slot && value_needs_release(slot)) value_release(slot);
    return slot;
}

}  // namespace

void object_set_text(ScriptObject* object, const char* name, const char* text, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    value_make_string(slot, text);
    slot->flags = attributes;
}

void object_set_value(ScriptObject* object, const char* name, const ScriptValue* value, uint32_t attributes)
{
    if (!object || !(object->flags & OBJECT_FLAG_HOLDS_VARIABLES)) return;
    ScriptValue* slot = object_slot_by_name(object, name);
    if (!slot) return;
    // The object is the holder of any object the copy stores.
    gc_root_push(object);
    value_copy(slot, value);
    gc_root_pop();
    if (value_kind(value) == VALUE_OBJECT) gc_write_barrier(object, value->object);
    value_set_attributes(slot, attributes);
}

void object_set_int(ScriptObject* object, const char* name, int32_t value, uint32_t attributes)
{
    object_set_real(object, name, double(value), attributes);
}

void object_set_real(ScriptObject* object, const char* name, double value, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->real = value;
    slot->kind = VALUE_REAL;
    slot->flags = attributes;
}

void object_set_object(ScriptObject* object, const char* name, ScriptObject* value, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->bits = 0;
    slot->object = value;
    slot->kind = VALUE_OBJECT;
    slot->flags = attributes;
    gc_write_barrier(object, value);
}

void object_set_pointer(ScriptObject* object, const char* name, void* value, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->ptr = value;
    slot->kind = VALUE_PTR;
    slot->flags = attributes & ~uint32_t(VALUE_FLAG_OWNED);
}

// Typed setters of the object model.
void object_set_int64(ScriptObject* object, const char* name, int64_t value, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->i64 = value;
    slot->kind = VALUE_INT64;
    slot->flags = attributes;
}

void object_set_bool(ScriptObject* object, const char* name, bool value, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->real = value ? 1.0 : 0.0;
    slot->kind = VALUE_BOOL;
    slot->flags = attributes;
}

void object_set_null(ScriptObject* object, const char* name, uint32_t attributes)
{
    ScriptValue* slot = setter_slot(object, name);
    if (!slot) return;
    slot->bits = 0;
    slot->kind = VALUE_NULL;
    slot->flags = attributes;
}

// ---------------------------------------------------------------------------------------------
// Load-time objects

ScriptObject* global_object_create(int32_t slots)
{
    if (g_gc_enabled && gc_log_on())
        g_log_debug->print("collector: game start: %d released objects waiting for reuse\n", object_free_list_count());
    g_global_object = object_alloc(slots, int32_t(VALUE_UNSET), false);
    g_global_object->outer_scope = nullptr;
    gc_object_set_generation(g_global_object, GC_GENERATION_COUNT - 1);
    if (g_gc_enabled) {
        gc_generation_remember(GC_GENERATION_COUNT - 1, g_global_object);
        gc_free_thread_start();
    }
    return g_global_object;
}

ScriptObject* asset_names_object_build(const AssetNameSource* kinds, int32_t kind_count, ScriptObject* prototype,
                                       const char* class_name, ObjectGetOwnHook get_own,
                                       ObjectDeleteHook delete_own, ObjectDefineOwnHook define_own)
{
    if (!g_gc_enabled) return nullptr;
    ScriptObject* names = object_alloc(0, VALUE_UNSET, false);
    names->prototype = prototype;
    gc_write_barrier(names, prototype);
    names->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    names->class_name = class_name;
    names->get_own = get_own;
    names->delete_own = delete_own;
    names->define_own = define_own;
    gc_root_push(names);
    for (int32_t k = 0; k < kind_count; ++k) {
        if (!kinds[k].count || !kinds[k].name) continue;
        const int32_t count = kinds[k].count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = kinds[k].name(i);
            if (!name || !*name) continue;
            ScriptValue index;
            value_init_unset(&index);
            value_set_real(&index, double(i));
            object_set_value(names, name, &index, VALUE_FLAG_ENUMERABLE);
        }
    }
    gc_root_pop();
    if (g_global_object) object_set_object(g_global_object, ASSET_NAMES_PROPERTY, names, VALUE_FLAG_ENUMERABLE);
    return names;
}
