// runtime/script_object.h: collector-managed script objects, their slot storage and the live-object table.
//
// Users never free an object: they take one from object_alloc (or a constructor) and drop their
// references; the collector (runtime/gc.h) finds dead objects and gives them back through
// object_release or the freeing thread. Released objects and map slots are recycled through
// free lists, so the steady state allocates nothing. Objects belong to the main thread; the
// freeing thread only touches objects that no other code can reach.
#pragma once
#include <cstdint>

#include "runtime/robin_map.h"

struct ScriptValue;
struct ScriptObject;

/// The record family of an object (a 32-bit field of every object).
enum ObjectClass : int32_t {
    OBJECT_PLAIN = 0,
    OBJECT_INSTANCE = 1,
    OBJECT_ACCESSOR = 2,  ///< slot 0 getter, slot 1 setter (VALUE_ACCESSOR_REF or unset)
    OBJECT_FUNCTION = 3,
};

/// Fills `out` with the object's own property `name`, or leaves it unset.
///
/// Ownership, the one rule of every get-own hook (the standard hook, the element hooks of array,
/// argument and String objects, and any later one): `out` holds nothing that needs release on
/// entry and is overwritten; what the hook writes is an owned copy, so a text or array found
/// carries its own reference, which the caller drops with value_clear when done. A hook may
/// therefore hand out a value it made on demand, and a caller never needs to know which hook
/// answered.
using ObjectGetOwnHook = void (*)(ScriptObject* object, ScriptValue* out, const char* name);
/// Deletes an own property; `out` becomes a boolean.
using ObjectDeleteHook = void (*)(ScriptObject* object, ScriptValue* out, const char* name, bool strict);
/// Defines an own property (attributes in the value's flags word): 1 done, 0 refused, 2 refused and thrown.
using ObjectDefineOwnHook = int32_t (*)(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag);

/// Object flags word.
enum : uint32_t {
    /// Extensible: new properties may be added. Sealing, freezing and stopping extension clear it;
    /// the properties the object has stay readable and, when writable, writable.
    OBJECT_FLAG_HOLDS_VARIABLES = 1u << 0,
    OBJECT_FLAG_FINALISED = 1u << 1,        ///< its finaliser has run (it runs once per object)
    OBJECT_FLAG_CAPTURED = 1u << 2,         ///< a locals container a function value captured: the collector frees it
    /// The collector recorded the object in the remembered set of a generation older than its own
    /// (it was stored into an array an older object holds): leaving the sets means leaving all four.
    OBJECT_FLAG_REMEMBERED_ABOVE = 1u << 3,
    /// Its flat slots are an array's elements, not variables: no variable access reaches them.
    OBJECT_FLAG_ELEMENT_STORE = 1u << 4,
};

/// A script object: value slots indexed by variable id (flat array or map storage), a prototype,
/// a class-name text and three property hooks (null means inherit from the prototype chain).
struct ScriptObject {
    ScriptObject(int32_t capacity, int32_t initial_kind);
    virtual ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // What every variable access reads comes first, so it shares a cache line with the record's
    // start (an instance's record begins on one).
    ScriptValue* slots = nullptr;          ///< flat slots [capacity]; null with map storage
    PropertyMap* map = nullptr;            ///< map storage (variable id -> slot): own_map, or null
    int32_t slot_count = 0;                ///< flat slots in use
    uint32_t flags = OBJECT_FLAG_HOLDS_VARIABLES;
    int32_t capacity = 0;                  ///< flat slots allocated
    ObjectClass object_class = OBJECT_PLAIN;
    PropertyMap own_map;                   ///< the record `map` names while the object has map storage
    ScriptObject* prototype = nullptr;
    ScriptObject* outer_scope = nullptr;   ///< next object of the variable scope chain
    ScriptObject* next_free = nullptr;     ///< link in the free list of released objects
    void* compiled_pattern = nullptr;      ///< owned regular expression (RegExp objects)
    void* pattern_study = nullptr;         ///< owned study data of that expression
    const char* class_name = nullptr;      ///< constant text naming the class
    ObjectGetOwnHook get_own = nullptr;
    ObjectDeleteHook delete_own = nullptr;
    ObjectDefineOwnHook define_own = nullptr;
    uint32_t visit_stamp = 0;              ///< cycle guard of the value-to-text writer
    uint32_t mark_epoch = 0;
    int32_t generation = 0;                ///< collector generation 0 to 3
    uint32_t creation_epoch = 0;
    int32_t live_index = -1;               ///< position in g_live_objects; -1 while not registered
    int32_t initial_kind = 0;              ///< kind word given to every new slot
    int32_t reserved = 0;
};

/// Every registered object by live index; the collector's index space.
struct LiveObjectTable {
    ScriptObject** objects = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t next_free = 0;  ///< search cursor for the next registration
};
extern LiveObjectTable g_live_objects;

/// Map-storage slots come from 1 MB blocks; the pool never gives blocks back.
struct SlotPool {
    void* blocks = nullptr;        ///< newest block; each starts with a link to the previous one
    ScriptValue* free_chain = nullptr;
    int32_t in_use = 0;
    int32_t free_count = 0;
};
extern SlotPool g_slot_pool;
inline constexpr int32_t SLOT_POOL_BLOCK_SLOTS = 65535;

/// Released map slots, linked through their first word.
extern ScriptValue* g_returned_slots;
/// Released objects, linked through next_free.
extern ScriptObject* g_object_free_list;
/// The global object: outermost scope of global code (made by the loader).
extern ScriptObject* g_global_object;

/// Registers an object in the live table; answers its index (grows the table by 3/2).
int32_t live_object_register(ScriptObject* object);
/// Clears the object's live-table position (when registered); live index becomes -1.
void live_object_remove(ScriptObject* object);
/// Sets the live-table capacity at start-up (128 entries); later registrations grow it.
void live_objects_init(int32_t capacity);

/// A plain object of n slots whose new slots get kind k; flat: a flat slot array of n slots.
/// Reuses the head of the free list when there is one. Registered in generation 0.
ScriptObject* object_alloc(int32_t n, int32_t initial_kind, bool flat);
/// Gives an object back: function objects are deleted; other objects run their finaliser
/// (when enabled and present), release their slots and go onto the free list.
void object_release(ScriptObject* object, bool keep_map);
/// Releases every slot value, frees the flat slots and map storage (the map stays empty with
/// keep_map when its capacity is 8); map slots go onto the given list or g_returned_slots.
void object_release_slots(ScriptObject* object, bool keep_map, ScriptValue** list_head = nullptr,
                          ScriptValue** list_tail = nullptr);
/// A released record waiting on a free list: everything but its next-free link is unaddressable
/// (address-sanitizer build; nothing otherwise), so a read through a stale pointer is reported.
void object_record_poison(ScriptObject* object);
/// Makes the whole record addressable again (before it is reused, handed over or deleted).
void object_record_unpoison(ScriptObject* object);
/// Moves every slot value that holds a reference (a text, an array, an owned pointer) to
/// `take`, which takes over the reference, and leaves the slot undefined. The freeing thread
/// does this before object_release_slots, so that reference counts change on the main thread only.
void object_slots_hand_over(ScriptObject* object, void (*take)(const ScriptValue& value));
/// The end of a locals container's code: releases it at once (out of the remembered sets first),
/// unless a function value captured it as its scope, which leaves it to the collector so that
/// the function can outlive the code that made it.
void object_release_locals(ScriptObject* locals);
/// Deletes every object on the free list (run-state shut-down).
void object_free_list_clear();
/// Number of objects on the free list.
int32_t object_free_list_count();

/// Flat slot id when there is a flat array, else the map slot (created when missing).
ScriptValue* object_slot_at(ScriptObject* object, int32_t id);
/// Map storage: the slot of id, created (with the initial kind) when missing.
ScriptValue* object_slot_for_id(ScriptObject* object, int32_t id);
/// Map storage lookup without creating a slot; null when absent.
ScriptValue* object_slot_lookup(ScriptObject* object, int32_t id);
/// The slot of a variable name, registering the name when new.
ScriptValue* object_slot_by_name(ScriptObject* object, const char* name);
/// The slot of a variable name without registering it; null when the name is unknown.
ScriptValue* object_find_slot(ScriptObject* object, const char* name);
/// Whether the object's map holds the name with a slot that is not unset.
bool object_has_own_variable(ScriptObject* object, const char* name);
/// Flags bit 0: the object takes new variables (it is extensible).
bool object_has_variables(const ScriptObject* object);
/// Whether variable accesses reach the object's slots: every object but an element store.
inline bool object_variables_reachable(const ScriptObject* object)
{
    return !(object->flags & OBJECT_FLAG_ELEMENT_STORE);
}
/// Gives the object an empty map of capacity 8.
void object_map_storage_init(ScriptObject* object);

/// Adds one 1 MB block of slots to the pool.
void slot_pool_grow(SlotPool* pool);
/// Pushes a slot that lies inside one of the pool's blocks back onto the free chain.
bool slot_pool_release(ScriptValue* slot);
/// Pushes a slot onto the given list (the first pushed becomes the tail) or g_returned_slots.
void slot_list_push(ScriptValue* slot, ScriptValue** list_head, ScriptValue** list_tail);

/// Setters by name: do nothing unless flags bit 0 is set; store the value in the name's slot
/// (registering the name) with `attributes` as the slot's flags word.
void object_set_text(ScriptObject* object, const char* name, const char* text, uint32_t attributes);
void object_set_value(ScriptObject* object, const char* name, const ScriptValue* value, uint32_t attributes);
void object_set_int(ScriptObject* object, const char* name, int32_t value, uint32_t attributes);
void object_set_real(ScriptObject* object, const char* name, double value, uint32_t attributes);
void object_set_object(ScriptObject* object, const char* name, ScriptObject* value, uint32_t attributes);
void object_set_pointer(ScriptObject* object, const char* name, void* value, uint32_t attributes);
void object_set_int64(ScriptObject* object, const char* name, int64_t value, uint32_t attributes);
void object_set_bool(ScriptObject* object, const char* name, bool value, uint32_t attributes);
void object_set_null(ScriptObject* object, const char* name, uint32_t attributes);

/// Looks up a property through the prototype chain by map storage; null when absent or unset.
ScriptValue* object_find_in_chain(ScriptObject* object, const char* name);

/// One kind of asset for asset_names_object_build: how many indices it has and the name at an
/// index (null or empty where no asset exists).
struct AssetNameSource {
    int32_t (*count)() = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
/// Makes the global object of a load: `slots` slots of map storage whose new slots read unset,
/// no outer scope, in the oldest generation. Under the collector it also joins the oldest
/// generation's remembered set, so that every collection of that generation marks from it (and
/// through it every global variable), and the object-freeing thread starts. Answers the object,
/// which is also g_global_object.
ScriptObject* global_object_create(int32_t slots);

/// Name of the global-object property that holds the asset-name object.
extern const char* const ASSET_NAMES_PROPERTY;
/// Builds the object that maps every asset name to its index (real values, attribute word 1),
/// walking the kinds in the order given (the loader passes object definitions, sprites, legacy
/// sounds, audio sounds, backgrounds, paths, fonts, timelines, scripts, rooms, shaders), and
/// stores it on g_global_object under ASSET_NAMES_PROPERTY. `prototype` and the hooks are the
/// standard ones of plain objects. Does nothing unless the collector is on; answers the object.
ScriptObject* asset_names_object_build(const AssetNameSource* kinds, int32_t kind_count, ScriptObject* prototype,
                                       const char* class_name, ObjectGetOwnHook get_own,
                                       ObjectDeleteHook delete_own, ObjectDefineOwnHook define_own);
