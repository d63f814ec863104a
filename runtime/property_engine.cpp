// runtime/property_engine.cpp: the standard property hooks, lookup through the prototype chain, definition, deletion and assignment.
#include "runtime/property_engine.h"

#include <cstring>

#include "runtime/element_store.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/robin_map.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

const char* const OBJECT_CLASS_NAME = "Object";
const char* const ARRAY_CLASS_NAME = "Array";
const char* const ARGUMENTS_CLASS_NAME = "Arguments";
const char* const ERROR_CLASS_NAME = "Error";
const char* const FUNCTION_CLASS_NAME = "Function";

const char* const PROPERTY_MSG_DEFINE_REFUSED = "the property cannot be defined";
const char* const PROPERTY_MSG_PUT_REFUSED = "the property cannot be assigned";
const char* const PROPERTY_MSG_DELETE_REFUSED = "the property cannot be deleted";
const char* const PROPERTY_MSG_ACCESSOR_REDEFINED = "an accessor property cannot be redefined with another accessor";

PropertyEngineHooks g_property_engine_hooks;

namespace {

constexpr uint32_t ATTRIBUTE_MASK = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
constexpr uint32_t PLAIN_ASSIGNMENT_WORD = ATTRIBUTE_MASK;

// Variable id of `prototype`, cached with the name-table epoch it was found in.
int32_t s_prototype_id = -1;
uint32_t s_prototype_epoch = 0;

ObjectGetOwnHook nearest_get_own(const ScriptObject* object)
{
    for (const ScriptObject* o = object; o; o = o->prototype)
        if (o->get_own) return o->get_own;
    return nullptr;
}

ObjectDefineOwnHook nearest_define(const ScriptObject* object)
{
    for (const ScriptObject* o = object; o; o = o->prototype)
        if (o->define_own) return o->define_own;
    return nullptr;
}

// The map slot of an id, or null; never creates the map or the slot.
ScriptValue* own_map_slot(const ScriptObject* object, int32_t id)
{
    if (!object->map || id < 0) return nullptr;
    const int32_t at = property_map_find(*object->map, id);
    return at >= 0 ? object->map->entries[at].value : nullptr;
}

// `out` (unset on entry) becomes an owned copy of the slot, when there is one.
void copy_out(ScriptValue* out, const ScriptValue* slot)
{
    if (slot && value_kind(slot) != VALUE_UNSET) value_copy(out, slot);
}

// One object's own property as the standard hook reads it. `id` caches the name's variable id
// across the objects of one walk (-2: not looked up yet); the old-mode global container
// numbers its variables by its own table, so its id is never shared.
void standard_own(ScriptObject* object, ScriptValue* out, const char* name, int32_t& id)
{
    if (!object->map) return;
    const bool own_numbering = !g_gc_enabled && object == g_global_object;
    const int32_t key = (id == -2 || own_numbering) ? variable_slot_get(object, name) : id;
    if (!own_numbering) id = key;
    copy_out(out, own_map_slot(object, key));
}

// One object's own property through its nearest get-own hook (the standard read without one).
void own_property(ScriptObject* object, ScriptValue* out, const char* name, int32_t& id)
{
    const ObjectGetOwnHook hook = nearest_get_own(object);
    if (!hook || hook == object_hook_get_own) standard_own(object, out, name, id);
    else hook(object, out, name);
}

int32_t refusal(bool throw_flag) { return throw_flag ? 2 : 0; }

bool name_is_digits(const char* name)
{
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Stores `value` with the attribute word into a slot the holder owns (old content released).
void slot_store(ScriptObject* holder, ScriptValue* slot, const ScriptValue* value, uint32_t word)
{
    gc_root_push(holder);
    value_copy(slot, value);
    gc_root_pop();
    slot->flags = word;
    if (value_kind(value) == VALUE_OBJECT) gc_write_barrier(holder, value->object);
}

struct RootGuard {
    explicit RootGuard(ScriptObject* o) { gc_root_push(o); }
    ~RootGuard() { gc_root_pop(); }
    RootGuard(const RootGuard&) = delete;
    RootGuard& operator=(const RootGuard&) = delete;
};

}  // namespace

bool object_class_is(const ScriptObject* object, const char* class_name)
{
    if (!object || !object->class_name || !class_name) return false;
    return object->class_name == class_name || std::strcmp(object->class_name, class_name) == 0;
}

void property_throw_type_error(const char* message)
{
    if (g_property_engine_hooks.throw_type_error) g_property_engine_hooks.throw_type_error(message);
    else runtime_error_fmt("TypeError: %s", message);
}

void property_throw_range_error(const char* message)
{
    if (g_property_engine_hooks.throw_range_error) g_property_engine_hooks.throw_range_error(message);
    else runtime_error_fmt("RangeError: %s", message);
}

// ---------------------------------------------------------------------------------------------
// Descriptor predicates

bool value_is_data(const ScriptValue* value) { return value_kind(value) != VALUE_UNSET && !value_is_accessor(value); }

bool value_is_unset(const ScriptValue* value) { return value_kind(value) == VALUE_UNSET; }

// ---------------------------------------------------------------------------------------------
// Lookups

void object_hook_get_own(ScriptObject* object, ScriptValue* out, const char* name)
{
    value_init_unset(out);
    if (!object || !name || !object->map) return;
    int32_t id = -2;
    standard_own(object, out, name, id);
}

uint32_t object_get_property(ScriptObject* object, ScriptValue* out, const char* name)
{
    value_init_unset(out);
    if (!name) return VALUE_UNSET;
    int32_t id = -2;
    for (ScriptObject* o = object; o; o = o->prototype) {
        own_property(o, out, name, id);
        if (value_kind(out) != VALUE_UNSET) return value_kind(out);
    }
    return VALUE_UNSET;
}

void object_get_own_first_hook(ScriptObject* object, ScriptValue* out, const char* name)
{
    value_init_unset(out);
    if (!object || !name) return;
    int32_t id = -2;
    own_property(object, out, name, id);
}

// The object model's [[HasProperty]]; nothing in the player asks it yet.
bool object_has_property(ScriptObject* object, const char* name)
{
    ScriptValue found;
    const bool present = object_get_property(object, &found, name) != VALUE_UNSET;
    value_clear(&found);
    return present;
}

ScriptObject* object_property_holder(ScriptObject* object, const char* name)
{
    if (!name) return nullptr;
    int32_t id = -2;
    for (ScriptObject* o = object; o; o = o->prototype) {
        ScriptValue found;
        value_init_unset(&found);
        own_property(o, &found, name, id);
        const bool present = value_kind(&found) != VALUE_UNSET;
        value_clear(&found);
        if (present) return o;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Definition

int32_t object_define_own_property(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag)
{
    if (!object || !name || !value) return refusal(throw_flag);
    RootGuard root(object);
    const uint32_t word = value->flags & ATTRIBUTE_MASK;
    ScriptValue current;
    object_get_own_first_hook(object, &current, name);
    const uint32_t current_kind = value_kind(&current);

    // No property yet (an undefined one counts as none): a new one, when the object takes them.
    if (current_kind == VALUE_UNSET || current_kind == VALUE_UNDEFINED) {
        if (!(object->flags & OBJECT_FLAG_HOLDS_VARIABLES)) return refusal(throw_flag);
        ScriptValue* slot = object_slot_by_name(object, name);
        if (!slot) return refusal(throw_flag);
        slot_store(object, slot, value, word);
        return 1;
    }

    uint32_t new_word = word;
    const int32_t change = property_redefinition(&current, value, &new_word);
    value_clear(&current);
    if (change == PROPERTY_REDEFINE_NONE) return 1;
    if (change == PROPERTY_REDEFINE_REFUSED) return refusal(throw_flag);

    if (ScriptValue* slot = object_find_slot(object, name)) slot_store(object, slot, value, new_word);
    else object_set_value(object, name, value, new_word);
    return 1;
}

int32_t property_redefinition(const ScriptValue* current, const ScriptValue* value, uint32_t* word_out)
{
    const uint32_t word = value->flags & ATTRIBUTE_MASK;
    const uint32_t current_word = current->flags & ATTRIBUTE_MASK;
    const bool same = value_same(value, current);
    *word_out = word;
    if (value_kind(value) == VALUE_UNSET || (same && word == current_word)) return PROPERTY_REDEFINE_NONE;
    const bool configurable = current_word & VALUE_FLAG_CONFIGURABLE;
    if (!configurable &&
        ((word & VALUE_FLAG_CONFIGURABLE) || ((word & VALUE_FLAG_ENUMERABLE) && !(current_word & VALUE_FLAG_ENUMERABLE))))
        return PROPERTY_REDEFINE_REFUSED;
    if (value_is_data(value) != value_is_data(current)) {
        // Data to accessor or back: only a configurable property changes its kind, and it keeps
        // the enumerable and configurable bits only where both words have them.
        if (!configurable) return PROPERTY_REDEFINE_REFUSED;
        *word_out = (word & ~uint32_t(VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE)) |
                    (word & current_word & (VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE));
    } else if (!value_is_data(value)) {
        // The same accessor again only changes the attribute word (sealing or freezing an object
        // clears its configurable bit): that goes through under the checks above. Another
        // accessor in its place is an error; errors being trapped let the definition go on.
        if (!same) runtime_error_fmt("%s", PROPERTY_MSG_ACCESSOR_REDEFINED);
    } else if (!configurable && !(current_word & VALUE_FLAG_WRITABLE) && ((word & VALUE_FLAG_WRITABLE) || !same)) {
        return PROPERTY_REDEFINE_REFUSED;
    }
    return PROPERTY_REDEFINE_STORE;
}

int32_t object_define_via_hook(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag)
{
    const ObjectDefineOwnHook hook = nearest_define(object);
    return hook ? hook(object, name, value, throw_flag) : object_define_own_property(object, name, value, throw_flag);
}

void object_hooks_set_standard(ScriptObject* object)
{
    object->get_own = object_hook_get_own;
    object->delete_own = object_hook_delete;
    object->define_own = object_define_own_property;
}

// ---------------------------------------------------------------------------------------------
// Deletion

void object_hook_delete(ScriptObject* object, ScriptValue* out, const char* name, bool strict)
{
    value_set_bool(out, false);
    if (!object || !name) return;

    // Elements of arrays and argument objects: a digit-only name is an index into the store (one
    // too large for an index names no element).
    if ((object_class_is(object, ARRAY_CLASS_NAME) || object_class_is(object, ARGUMENTS_CLASS_NAME)) &&
        name_is_digits(name)) {
        uint32_t index = 0;
        ScriptObject* store = object_element_store(object);
        if (element_index_from_name(name, &index) && store && store->slots && index < uint32_t(store->slot_count) &&
            int64_t(index) < store->capacity) {
            value_clear(&store->slots[index]);
            out->real = 1.0;
        }
        return;
    }

    const int32_t id = variable_slot_find(object, name);
    ScriptValue* slot = nullptr;
    if (id >= 0) slot = object->slots ? (id < object->capacity ? &object->slots[id] : nullptr) : own_map_slot(object, id);
    if (!slot || value_kind(slot) == VALUE_UNSET) {
        out->real = 1.0;
        return;
    }
    if (slot->flags & VALUE_FLAG_CONFIGURABLE) {
        value_clear(slot);
        value_init_unset(slot);
        out->real = 1.0;
        return;
    }
    if (strict) property_throw_type_error(PROPERTY_MSG_DELETE_REFUSED);
}

// Whether a delete would succeed; nothing in the player asks before deleting.
bool object_can_delete(ScriptObject* object, const char* name, bool strict)
{
    ScriptValue current;
    object_get_own_first_hook(object, &current, name);
    const bool deletable = value_kind(&current) == VALUE_UNDEFINED || (current.flags & VALUE_FLAG_CONFIGURABLE);
    value_clear(&current);
    if (!deletable && strict) property_throw_type_error(PROPERTY_MSG_DELETE_REFUSED);
    return deletable;
}

// ---------------------------------------------------------------------------------------------
// Assignment

bool object_can_put(ScriptObject* object, const char* name)
{
    if (!object) return false;
    ScriptValue own;
    object_get_own_first_hook(object, &own, name);
    const uint32_t kind = value_kind(&own);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (object->prototype) {
            ScriptValue inherited;
            const uint32_t k = object_get_property(object->prototype, &inherited, name);
            if (k != VALUE_UNSET && k != VALUE_UNDEFINED && !value_is_accessor(&inherited)) {
                const bool writable = inherited.flags & VALUE_FLAG_WRITABLE;
                value_clear(&inherited);
                return writable;
            }
            value_clear(&inherited);
        }
        return object->flags & OBJECT_FLAG_HOLDS_VARIABLES;
    }
    bool answer;
    if (value_is_accessor(&own)) {
        ScriptValue* setter = object_slot_at(own.object, 1);
        answer = setter && value_kind(setter) != VALUE_UNDEFINED && value_kind(setter) != VALUE_UNSET;
    } else {
        answer = own.flags & VALUE_FLAG_WRITABLE;
    }
    value_clear(&own);
    return answer;
}

// The common assignment made short: an own, writable data property of an object whose hooks
// are the standard ones. The general path would find the same slot three times over and store
// the value keeping the property's attribute word; this stores it at once.
static bool put_own_writable(ScriptObject* object, const ScriptValue* value, const char* name)
{
    if (!object->map || value_kind(value) == VALUE_UNSET) return false;
    if (nearest_get_own(object) != object_hook_get_own || nearest_define(object) != object_define_own_property)
        return false;
    if (object_class_is(object, ARRAY_CLASS_NAME) || object_class_is(object, ARGUMENTS_CLASS_NAME)) return false;
    ScriptValue* slot = own_map_slot(object, variable_slot_get(object, name));
    if (!slot || !(slot->flags & VALUE_FLAG_WRITABLE)) return false;
    const uint32_t kind = value_kind(slot);
    if (kind == VALUE_UNSET || kind == VALUE_UNDEFINED || value_is_accessor(slot)) return false;
    slot_store(object, slot, value, slot->flags & ATTRIBUTE_MASK);
    return true;
}

void object_put(ScriptObject* object, ScriptValue* value, const char* name, bool strict)
{
    if (!object || !value || !name) return;
    if (put_own_writable(object, value, name)) return;
    if (!object_can_put(object, name)) {
        if (strict) property_throw_type_error(PROPERTY_MSG_PUT_REFUSED);
        return;
    }
    RootGuard root(object);
    ScriptValue own;
    object_get_own_first_hook(object, &own, name);
    ScriptValue property;
    value_init_unset(&property);
    if (value_kind(&own) == VALUE_UNSET || value_is_accessor(&own)) {
        value_clear(&own);
        ScriptValue found;
        object_get_property(object, &found, name);
        if (value_is_accessor(&found)) {
            accessor_call_setter(object, value, &found);
            value_clear(&found);
            return;
        }
        value_clear(&found);
        value_copy(&property, value);
        property.flags = PLAIN_ASSIGNMENT_WORD;
    } else {
        const uint32_t word = own.flags & ATTRIBUTE_MASK;
        value_clear(&own);
        value_copy(&property, value);
        property.flags = word;
        if (object_class_is(object, ARRAY_CLASS_NAME) && g_property_engine_hooks.array_put_by_name) {
            g_property_engine_hooks.array_put_by_name(object, name, &property);
            value_clear(&property);
            return;
        }
        if (object_class_is(object, ARGUMENTS_CLASS_NAME) && g_property_engine_hooks.arguments_put_by_name) {
            g_property_engine_hooks.arguments_put_by_name(object, name, &property);
            value_clear(&property);
            return;
        }
    }
    // A refusal on the strict path is a TypeError, whoever's define hook refused.
    if (object_define_via_hook(object, name, &property, strict) == 2) property_throw_type_error(PROPERTY_MSG_PUT_REFUSED);
    value_clear(&property);
}

// ---------------------------------------------------------------------------------------------
// Well-known slots

int32_t prototype_slot_id()
{
    if (s_prototype_epoch != g_variable_tables_epoch || s_prototype_id < 0) {
        s_prototype_id = instance_variable_slot_get("prototype");
        s_prototype_epoch = g_variable_tables_epoch;
    }
    return s_prototype_id;
}

ScriptObject* object_prototype_slot_fill(ScriptObject* owner, ScriptObject* object_prototype)
{
    ScriptObject* holder = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    gc_root_push(holder);
    holder->prototype = object_prototype;
    gc_write_barrier(holder, object_prototype);
    holder->class_name = OBJECT_CLASS_NAME;
    object_hooks_set_standard(holder);
    object_set_object(holder, "constructor", owner, VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE);
    if (ScriptValue* slot = object_slot_at(owner, prototype_slot_id())) {
        value_clear(slot);
        slot->object = holder;
        slot->kind = VALUE_OBJECT;
        slot->flags = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
        gc_write_barrier(owner, holder);
    }
    gc_root_pop();
    return holder;
}
