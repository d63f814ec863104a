// vm/stdlib/array_object.cpp: making array objects, their element hooks and the store under a property name.
#include "vm/stdlib/array_object.h"

#include "runtime/element_store.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/exceptions.h"
#include "vm/stdlib/element_access.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

// Builds array objects and answers reads and definitions on them by property name. A name that is
// an element index goes to the array's element store, and other names go to the ordinary property
// code. array_object_new installs the two hooks on each array it makes. array_hook_put and
// array_put_by_name both write elements through array_object_store_element, which can grow the
// store, so a slot pointer taken before such a write must not be used after it.
ScriptObject* g_array_prototype = nullptr;

namespace {

constexpr uint32_t ATTRIBUTES_LENGTH = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t ATTRIBUTES_ELEMENT = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
constexpr int32_t LITERAL_MIN_CAPACITY = 8;

// The `length` accessor every array shares: its getter and setter work on whichever array they
// are called for. Made with the first array after each set-up of the standard library.
ScriptObject* s_length_accessor = nullptr;

ScriptObject* length_accessor()
{
    // One accessor object serves all arrays; it is registered with stdlib_object_keep because this
    // static pointer may be its only holder.
    if (!s_length_accessor) {
        s_length_accessor = accessor_object_new(array_object_length, array_object_length_set);
        stdlib_object_keep(&s_length_accessor);
    }
    return s_length_accessor;
}

int32_t element_count(const ScriptObject* store)
{
    if (!store || !store->slots) return 0;
    // Taking the smaller bound keeps an index below the count inside the allocated slots.
    return store->slot_count < store->capacity ? store->slot_count : store->capacity;
}

}  // namespace

bool array_object_store_element(ScriptObject* array, uint32_t index, const ScriptValue* value)
{
    ScriptValue array_value, key;
    value_set_released(&array_value);
    // The fields are set directly because this value only lends the array to the call; it is not
    // cleared afterwards.
    array_value.object = array;
    array_value.kind = VALUE_OBJECT;
    value_set_released(&key);
    value_set_real(&key, double(index));
    return array_object_set_or_put(&array_value, &key, value);
}

// Only the class text is tested, so a true answer does not promise an element store;
// array_this_store tests for that separately.
bool object_is_array(const ScriptObject* object) { return object_class_is(object, ARRAY_CLASS_NAME); }

void array_object_new(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t capacity, const ScriptValue*)
{
    ScriptObject* accessor = length_accessor();
    ScriptObject* a = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    // Nothing else refers to the new object until the result takes it, so it stays rooted while
    // its properties and store are made.
    gc_root_push(a);
    ScriptObject* prototype = g_array_prototype ? g_array_prototype : g_object_prototype;
    a->prototype = prototype;
    gc_write_barrier(a, prototype);
    a->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    a->class_name = ARRAY_CLASS_NAME;
    a->get_own = array_hook_get;
    a->define_own = array_hook_put;
    a->delete_own = object_hook_delete;
    object_set_object(a, "length", accessor, ATTRIBUTES_LENGTH);
    object_prototype_slot_fill(a, g_object_prototype);
    object_element_store_set(a, element_store_new(capacity > 0 ? capacity : 0));
    gc_root_pop();
    value_set_object(result, a);
}

void array_object_from_values(ScriptValue* result, int32_t n, const ScriptValue* values)
{
    if (n < 0 || !values) n = 0;
    // Three values get room for 8 elements, twenty get room for 20.
    array_object_new(result, nullptr, nullptr, n > LITERAL_MIN_CAPACITY ? n : LITERAL_MIN_CAPACITY, nullptr);
    ScriptObject* store = object_element_store(result->object);
    gc_root_push(store);
    store->slot_count = n;
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue* element = &store->slots[i];
        value_set_released(element);
        value_copy(element, &values[i]);  // objects pass the barrier with the store as holder
        element->flags = ATTRIBUTES_ELEMENT;
    }
    gc_root_pop();
}

void array_hook_get(ScriptObject* object, ScriptValue* out, const char* name)
{
    uint32_t index = 0;
    if (!element_name_index(name, &index)) {
        object_hook_get_own(object, out, name);
        return;
    }
    value_init_unset(out);
    ScriptObject* store = object_element_store(object);
    if (int64_t(index) >= element_count(store)) return;
    const ScriptValue* element = &store->slots[index];
    if (value_kind(element) != VALUE_UNSET) value_copy(out, element);
}

int32_t array_hook_put(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag)
{
    uint32_t index = 0;
    if (!element_name_index(name, &index)) return object_define_own_property(object, name, value, throw_flag);
    ScriptObject* store = object_element_store(object);
    if (!store) return throw_flag ? 2 : 0;
    const uint32_t word = value->flags & ATTRIBUTES_ELEMENT;
    uint32_t new_word = word;
    const ScriptValue* current = int64_t(index) < element_count(store) ? &store->slots[index] : nullptr;
    const uint32_t current_kind = current ? value_kind(current) : VALUE_UNSET;
    // A hole, an undefined element and an index past the end are treated as new: they need
    // OBJECT_FLAG_HOLDS_VARIABLES, which array_object_new sets, and skip the redefinition check.
    if (current_kind == VALUE_UNSET || current_kind == VALUE_UNDEFINED) {
        if (!(object->flags & OBJECT_FLAG_HOLDS_VARIABLES)) return throw_flag ? 2 : 0;
    } else {
        const int32_t change = property_redefinition(current, value, &new_word);
        // The definition would change nothing, so it counts as done without a store.
        if (change == PROPERTY_REDEFINE_NONE) return 1;
        if (change == PROPERTY_REDEFINE_REFUSED) return throw_flag ? 2 : 0;
    }
    // Past the element limit a RangeError is already on its way: no second error.
    if (!array_object_store_element(object, index, value)) return g_exception_pending ? 0 : (throw_flag ? 2 : 0);
    // The keyed store leaves an existing element's attribute word alone, so the word is written
    // afterwards, through store->slots read afresh.
    store->slots[index].flags = new_word;
    return 1;
}

bool array_put_by_name(ScriptObject* object, const char* name, ScriptValue* value)
{
    uint32_t index = 0;
    // Elements are stored directly and not through array_hook_put, so the value's own attribute
    // word is not applied.
    if (element_name_index(name, &index)) return array_object_store_element(object, index, value);
    return object_define_via_hook(object, name, value, false) == 1;
}
