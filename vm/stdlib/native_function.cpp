// vm/stdlib/native_function.cpp: the recipe of the standard library's function objects, plain objects, accessors, and the callability and instance-of tests.
#include "vm/stdlib/native_function.h"

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// The shape every standard function object shares, whatever it runs.
FunctionObject* function_shape_new()
{
    // Storage is sized by the instance-variable name table, and unused slots start as unset.
    FunctionObject* f = function_object_new(g_instance_variable_names.capacity, VALUE_UNSET);
    f->prototype = g_function_prototype;
    // The prototype is stored straight into the field, so the collector has to be told of the new
    // reference by hand.
    gc_write_barrier(f, g_function_prototype);
    f->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    f->class_name = FUNCTION_CLASS_NAME;
    object_hooks_set_standard(f);
    // Assigned after the standard hooks, so nothing that call sets can replace it.
    f->has_instance = function_has_instance;
    return f;
}

// Slot 0 is the getter and slot 1 the setter. The slot must be fresh: its old content is
// overwritten without being released.
void native_accessor_slot_set(ScriptObject* accessor, int32_t index, FunctionObject* f)
{
    ScriptValue* slot = &accessor->slots[index];
    // Clears the whole payload first, so no stale bytes remain beside a pointer narrower than it.
    slot->bits = 0;
    slot->function = f;
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR_REF;
    gc_write_barrier(accessor, f);
}

}  // namespace

FunctionObject* native_function_object_new(NativeFunction native, int32_t length, bool constructible)
{
    FunctionObject* f = function_shape_new();
    f->native = native;
    // A negative length counts as no slots read, while the `length` property below keeps the
    // number as given: -1 gives native_reads 0 and `length` -1.
    f->native_reads = length > 0 ? length : 0;
    f->construct = constructible ? construct_plain_object : nullptr;
    object_set_int(f, "length", length, 0);
    return f;
}

FunctionObject* builtin_function_object_new(int32_t index)
{
    BuiltinEntry* entry = nullptr;
    if (!builtin_entry_get(index, &entry, nullptr, nullptr) || !entry->function) return nullptr;
    FunctionObject* f = native_function_object_new(entry->function, entry->argc, false);
    // Replaces the value derived from the argument count, as an entry can read a different number
    // of slots than it registers.
    f->native_reads = entry->reads;
    f->native_name = entry->name;  // the table keeps its entries until the objects are released
    return f;
}

ScriptObject* plain_object_new()
{
    ScriptObject* o = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    o->prototype = g_object_prototype;
    gc_write_barrier(o, g_object_prototype);
    o->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    o->class_name = OBJECT_CLASS_NAME;
    object_hooks_set_standard(o);
    return o;
}

void construct_plain_object(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_object(result, plain_object_new());
}

void function_class_object_new(ScriptValue* out)
{
    value_set_object(out, function_shape_new());
}

ScriptObject* accessor_object_new(NativeFunction getter, NativeFunction setter)
{
    ScriptObject* accessor = object_alloc(2, VALUE_UNSET, true);
    accessor->object_class = OBJECT_ACCESSOR;
    // Making the getter and setter allocates, and until the return only this local refers to the
    // accessor, so it is rooted against a collection in between.
    gc_root_push(accessor);
    if (getter) native_accessor_slot_set(accessor, 0, native_function_object_new(getter, 0, false));
    if (setter) native_accessor_slot_set(accessor, 1, native_function_object_new(setter, 0, false));
    gc_root_pop();
    return accessor;
}

int32_t function_has_instance(ScriptObject* function, const ScriptValue* value)
{
    // Tested before the function's `prototype`, so a non-object value answers 0 even where an
    // object would get 2.
    if (value_kind(value) != VALUE_OBJECT || !value->object || !function) return 0;
    const ScriptValue* p = object_slot_at(function, prototype_slot_id());
    if (!p || value_kind(p) != VALUE_OBJECT || !p->object) return 2;
    // Starts at the value's prototype, not the value itself, so a function's `prototype` object
    // does not count as its own instance. With a chain of A then B and B as the function's
    // `prototype`, the second step returns 1.
    for (ScriptObject* o = value->object->prototype; o; o = o->prototype)
        if (o == p->object) return 1;
    return 0;
}

bool value_is_callable(const ScriptValue* value)
{
    switch (value_kind(value)) {
    case VALUE_OBJECT: return object_is_function(value->object);
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_INT32:
    case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL: case VALUE_UNSET:
        return false;
    default:
        runtime_error_fmt("a value of kind %u cannot be called", unsigned(value_kind(value)));
        return false;
    }
}

void stdlib_object_keep(ScriptObject** global)
{
    if (!global || !*global) return;
    // Comes before the collector check, so the variable is registered for clearing even while
    // collection is switched off.
    gc_forget_on_shutdown(global);
    if (!g_gc_enabled) return;
    gc_object_set_generation(*global, GC_GENERATION_COUNT - 1);
    // An old object can point to younger ones, such as methods added after this call. The
    // remembered set lets a collection of a younger generation find those references.
    gc_generation_remember(GC_GENERATION_COUNT - 1, *global);
}
