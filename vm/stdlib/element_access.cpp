// vm/stdlib/element_access.cpp: element names, element reads and stores by key, and the element hooks of argument objects.
#include "vm/stdlib/element_access.h"

#include "runtime/convert.h"
#include "runtime/builtin_args.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/stdlib/array_object.h"

namespace {

// The element count of a store: its slot count, never past its allocated slots.
int32_t store_element_count(const ScriptObject* store)
{
    if (!store || !store->slots) return 0;
    // Taking the smaller of the two keeps index checks inside the allocated slots even when the
    // slot count is larger.
    return store->slot_count < store->capacity ? store->slot_count : store->capacity;
}

// `out` (holding nothing) becomes an owned copy of element `index`, or undefined for a hole and
// for an index at or past the length.
void read_element_or_undefined(ScriptObject* store, int64_t index, ScriptValue* out)
{
    // Set first, so the early return for an index out of range already leaves undefined behind.
    value_set_released(out);
    if (index < 0 || index >= store_element_count(store)) return;
    const ScriptValue* element = &store->slots[index];
    if (value_kind(element) != VALUE_UNSET) value_copy(out, element);
}

const char* key_text(const ScriptValue* key)
{
    return key->text && key->text->text ? key->text->text : "";
}

// Pairs push and pop across all return paths. Copying is forbidden because a copy would pop a
// second time; guards must end in reverse order of creation, which scoping ensures.
struct RootGuard {
    explicit RootGuard(ScriptObject* o) { gc_root_push(o); }
    ~RootGuard() { gc_root_pop(); }
    RootGuard(const RootGuard&) = delete;
    RootGuard& operator=(const RootGuard&) = delete;
};

}  // namespace

bool element_name_index(const char* name, uint32_t* index)
{
    if (!name) return false;
    uint64_t value = 0;
    for (const char* p = name; *p; ++p) {
        // A sign, a dot or a letter makes it an ordinary property name. Leading zeros are
        // accepted, so "007" gives index 7.
        if (*p < '0' || *p > '9') return false;
        // Past the limit the value only needs to stay past it: stop growing instead of wrapping.
        if (value < ELEMENT_LIMIT) value = value * 10 + uint64_t(*p - '0');
    }
    *index = value < ELEMENT_LIMIT ? uint32_t(value) : ELEMENT_LIMIT;
    // A number at or past the limit also answers true, with the index set to ELEMENT_LIMIT, so a
    // caller has to compare against the limit before using it as a slot.
    return true;
}

bool array_object_get_or_get_property(const ScriptValue* array, const ScriptValue* key, ScriptValue* out)
{
    // On each path that answers false, `out` is left untouched.
    if (array->kind != VALUE_OBJECT || !array->object) return false;
    ScriptObject* object = array->object;
    if (!object_is_array(object)) {
        if (value_kind(key) != VALUE_STRING) return false;
        ScriptValue* slot = object_find_slot(object, key_text(key));
        if (!slot || value_kind(slot) == VALUE_UNSET) return false;
        value_copy(out, slot);
        return true;
    }
    ScriptObject* store = object_element_store(object);
    int64_t index;
    switch (value_kind(key)) {
    case VALUE_UNDEFINED:
        value_set_released(out);
        return true;
    case VALUE_REAL:
        // Reads truncate the key, so 1.9 reads element 1, whereas array_object_set_or_put refuses
        // such a key.
        index = real_to_int64_trunc(key->real);
        break;
    case VALUE_STRING: {
        uint32_t i = 0;
        // A name that is not a number, such as "length", is no element and is reported as not
        // handled.
        if (!element_name_index(key_text(key), &i)) return false;
        index = i;
        break;
    }
    default:
        index = arg_int(key, 0);
        break;
    }
    read_element_or_undefined(store, index, out);
    // A hole or an index past the end still counts as answered, with undefined in `out`.
    return true;
}

bool array_object_set_or_put(const ScriptValue* array, const ScriptValue* key, const ScriptValue* value)
{
    if (array->kind != VALUE_OBJECT || !array->object || !object_is_array(array->object) ||
        value_kind(key) != VALUE_REAL)
        return false;
    const double d = key->real;
    const int64_t index = real_to_int64_trunc(d);
    // Accepts whole numbers from 0 up: 1.5 truncates to 1 and no longer equals the key, NaN equals
    // nothing, and -0.0 passes as index 0.
    if (index < 0 || double(index) != d) return false;
    return array_object_put_index(object_element_store(array->object), index, value);
}

ScriptValue* arguments_element(ScriptObject* object, int32_t number)
{
    ScriptObject* store = object_element_store(object);
    if (number < 0 || number >= store_element_count(store)) return nullptr;
    // Points into the store itself, so writes through it change the element, and it stays valid as
    // long as the slots are not moved. A hole gives a pointer too, to an unset value; null means
    // out of range.
    return &store->slots[number];
}

void arguments_hook_get(ScriptObject* object, ScriptValue* out, const char* name)
{
    value_init_unset(out);
    if (!object || !name) return;
    RootGuard root(nullptr);
    uint32_t index = 0;
    if (element_name_index(name, &index)) {
        // The limit is checked before the cast to int32_t, since ELEMENT_LIMIT itself stands for
        // any larger number.
        const ScriptValue* element = index < ELEMENT_LIMIT ? arguments_element(object, int32_t(index)) : nullptr;
        if (element) {
            // A hole leaves `out` unset and ends the lookup here; an index outside the store goes
            // on to the object's own properties.
            if (value_kind(element) != VALUE_UNSET) value_copy(out, element);
            return;
        }
    }
    object_hook_get_own(object, out, name);
}

void arguments_put_by_name(ScriptObject* object, const char* name, ScriptValue* value)
{
    if (!object || !name || !value) return;
    RootGuard root(object);
    uint32_t index = 0;
    if (element_name_index(name, &index) && index < ELEMENT_LIMIT) {
        if (ScriptValue* element = arguments_element(object, int32_t(index))) {
            // Holds the element store as well as the object while the copy replaces what the slot
            // contained.
            RootGuard store(object_element_store(object));
            // Read before the copy, so these are still the incoming flags even if `value` is the
            // very slot being written.
            const uint32_t flags = value->flags;
            value_copy(element, value);
            element->flags = flags & ~uint32_t(VALUE_FLAG_OWNED);
            return;
        }
    }
    // Other names, and indices outside the store, become properties of the object; a store by name
    // does not lengthen the elements.
    object_define_via_hook(object, name, value, false);
}

void element_access_setup()
{
    // The two functions are reached through these hooks, so element reads and stores by name on
    // argument objects take this route once setup has run.
    g_function_standard.arguments_get_own = arguments_hook_get;
    g_property_engine_hooks.arguments_put_by_name = arguments_put_by_name;
}
