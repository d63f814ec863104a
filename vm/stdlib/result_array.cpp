// vm/stdlib/result_array.cpp: array objects for the results of RegExp and JSON natives.
#include "vm/stdlib/result_array.h"

#include "runtime/element_store.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/native_function.h"

// Wraps the Array object's own creation and storing functions so that natives can build arrays and
// set element attributes directly. An array comes from result_array_new, is filled by
// result_array_put and read back through its element store.
void result_array_new(ScriptValue* out, int32_t capacity)
{
    array_object_new(out, nullptr, nullptr, capacity > 0 ? capacity : 0, nullptr);
}

bool result_array_put(ScriptObject* array, int32_t index, const ScriptValue* value, uint32_t attributes)
{
    // The short-circuit matters: a negative index must not reach the unsigned conversion, where it
    // would become a huge one.
    if (index < 0 || !array_object_store_element(array, uint32_t(index), value)) return false;
    // The slot is touched only after a successful store, which guarantees it exists.
    object_element_store(array)->slots[index].flags = attributes;
    return true;
}

// Inspection for tests: a result array's length.
int32_t result_array_length(ScriptObject* array)
{
    ScriptObject* store = array ? object_element_store(array) : nullptr;
    return store ? store->slot_count : 0;
}

const ScriptValue* result_array_element(ScriptObject* array, int32_t i)
{
    ScriptObject* store = array ? object_element_store(array) : nullptr;
    if (!store || i < 0 || i >= store->slot_count) return nullptr;
    return &store->slots[i];
}
