// vm/stdlib/property_descriptor.cpp: property descriptors in and out of script objects, and the object test of the Object natives.
#include "vm/stdlib/property_descriptor.h"

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/native_function.h"

namespace {

// Translates between descriptor objects as scripts write them and the single encoded value the
// property engine takes. One direction collects the fields into a value and its flags word, the
// other defines them one by one on a new plain object. Both agree that an accessor object keeps
// its getter in slot 0 and its setter in slot 1. The object test at the end stands apart and lends
// out the value it accepts.
constexpr uint32_t WORD_FIELD = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// A field of a descriptor object: false when absent; `out` (holding nothing) an owned copy.
bool field(ScriptObject* descriptor, const char* name, ScriptValue* out)
{
    if (object_get_property(descriptor, out, name) != VALUE_UNSET) return true;
    // An absent field leaves out empty, so callers can clear it on either path.
    value_set_released(out);
    return false;
}

bool field_true(ScriptObject* descriptor, const char* name, bool* present = nullptr)
{
    ScriptValue v;
    const bool found = field(descriptor, name, &v);
    // Presence is reported apart from truth, because "writable: false" sets no bit and yet makes
    // the descriptor a data descriptor.
    if (present) *present = found;
    const bool truth = found && value_to_bool(&v);
    value_clear(&v);
    return truth;
}

// Whether a get or set field may be used: a function or undefined.
bool accessor_part_valid(const ScriptValue* v)
{
    return value_kind(v) == VALUE_UNDEFINED || (value_kind(v) == VALUE_OBJECT && value_is_callable(v));
}

// Slot `index` of the accessor object `out` holds, made when `out` holds none yet.
void accessor_part_set(ScriptValue* out, int32_t index, const ScriptValue* function)
{
    // Get and set share one accessor object, made by whichever part comes first.
    if (!value_is_accessor(out)) {
        ScriptObject* accessor = object_alloc(2, VALUE_UNSET, true);
        accessor->object_class = OBJECT_ACCESSOR;
        out->object = accessor;
        out->kind = VALUE_OBJECT;  // the flags word keeps the attribute bits
        gc_write_barrier(gc_root_top(), accessor);
    }
    // An undefined part leaves its slot unset, but the accessor object exists by now, so {get:
    // undefined} still describes an accessor.
    if (value_kind(function) != VALUE_OBJECT) return;
    ScriptValue* slot = &out->object->slots[index];
    slot->bits = 0;
    slot->function = static_cast<FunctionObject*>(function->object);
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR_REF;
    gc_write_barrier(out->object, function->object);
}

void define_field(ScriptObject* object, const char* name, ScriptValue* value)
{
    // Consumes the value: the caller's variable is empty afterwards and can take the next field.
    value->flags = WORD_FIELD;
    object_define_via_hook(object, name, value, false);
    value_clear(value);
}

void define_bool_field(ScriptObject* object, const char* name, bool b)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_bool(&v, b);
    define_field(object, name, &v);
}

// The getter or setter of an accessor object as an object value, or undefined.
void accessor_function(ScriptValue* out, ScriptObject* accessor, int32_t index)
{
    value_set_released(out);
    const ScriptValue* slot = accessor && accessor->slots && index < accessor->capacity ? &accessor->slots[index] : nullptr;
    if (slot && value_kind(slot) == VALUE_ACCESSOR_REF && slot->function) value_set_object(out, slot->function);
}

}  // namespace

int32_t property_descriptor_from_object(ScriptValue* out, const ScriptValue* descriptor)
{
    if (descriptor->kind != VALUE_OBJECT || !descriptor->object) return 1;
    ScriptObject* d = descriptor->object;
    value_set_released(out);
    bool data = false;
    ScriptValue v;
    if (field(d, "value", &v)) {
        value_copy(out, &v);
        // The copy may bring attribute bits from where the value was stored; they are dropped so
        // that only the descriptor's own fields count.
        out->flags = 0;
        value_clear(&v);
        data = true;
    }
    if (field_true(d, "enumerable")) out->flags |= VALUE_FLAG_ENUMERABLE;
    if (field_true(d, "configurable")) out->flags |= VALUE_FLAG_CONFIGURABLE;
    bool writable_present = false;
    if (field_true(d, "writable", &writable_present)) out->flags |= VALUE_FLAG_WRITABLE;
    if (writable_present) data = true;
    // Comes after value and writable, since data must be settled first. For {value: 1, get: f},
    // data is already true, so get is not valid, out is cleared and the answer is 1.
    for (int32_t index = 0; index < 2; ++index) {
        if (!field(d, index == 0 ? "get" : "set", &v)) continue;
        const bool valid = !data && accessor_part_valid(&v);
        if (valid) accessor_part_set(out, index, &v);
        value_clear(&v);
        if (!valid) {
            value_clear(out);
            return 1;
        }
    }
    return 0;
}

void property_to_descriptor_object(ScriptValue* result, const ScriptValue* property)
{
    const uint32_t kind = value_kind(property);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        value_clear(result);
        return;
    }
    const uint32_t word = property->flags;
    ScriptObject* d = plain_object_new();
    // Only a local refers to the new object while its fields are being defined, so it is rooted
    // until then.
    gc_root_push(d);
    ScriptValue v;
    if (value_is_accessor(property)) {
        accessor_function(&v, property->object, 0);
        define_field(d, "get", &v);
        accessor_function(&v, property->object, 1);
        define_field(d, "set", &v);
    } else {
        value_set_released(&v);
        // The copied attribute bits do not reach the value field, because define_field overwrites
        // them; the reported ones come from word.
        value_copy(&v, property);
        define_field(d, "value", &v);
        define_bool_field(d, "writable", word & VALUE_FLAG_WRITABLE);
    }
    define_bool_field(d, "enumerable", word & VALUE_FLAG_ENUMERABLE);
    define_bool_field(d, "configurable", word & VALUE_FLAG_CONFIGURABLE);
    gc_root_pop();
    value_set_object(result, d);
}

int32_t value_require_object(ScriptValue* out, const ScriptValue* value)
{
    switch (value_kind(value)) {
    case VALUE_OBJECT:
        *out = *value;
        return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        g_log_debug->print("an object was expected, not a number\n");
        return 1;
    case VALUE_STRING:
        g_log_debug->print("an object was expected, not a string\n");
        return 1;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return 1;
    default:
        runtime_error_fmt("an object was expected here");
        return 1;
    }
}
