// vm/stdlib/array_generic.cpp: `length` and the element-named properties of any object, for the generic Array natives.
#include "vm/stdlib/array_generic.h"

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/error_classes.h"

// Lets a native treat an object as an array: it reads or writes `length`, and reads, tests,
// assigns or deletes properties named by the decimal text of an index. IndexName builds that text
// on the native stack, and the name then goes to the property engine. Errors from those property
// calls travel through g_exception_pending and not through return values, so a caller has to test
// it between steps.
bool generic_this(ScriptObject* self)
{
    if (self) return true;
    script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
    return false;
}

uint32_t generic_length(ScriptObject* object)
{
    ScriptValue length;
    object_get_property_value(object, &length, "length");
    if (value_kind(&length) == VALUE_UNSET) value_set_released(&length);
    // A pending exception gives 0, so a loop over the count does nothing even before the caller
    // tests the flag.
    const uint32_t n = g_exception_pending ? 0 : arg_uint(&length, 0);
    value_clear(&length);
    return n;
}

void generic_put_length(ScriptObject* object, double length)
{
    ScriptValue value;
    value_set_released(&value);
    value_set_real(&value, length);
    object_put(object, &value, "length", true);
}

bool generic_present(ScriptObject* object, int64_t index)
{
    const IndexName name(index);
    ScriptValue found;
    const bool present = object_get_property(object, &found, name.text) != VALUE_UNSET;
    value_clear(&found);
    return present;
}

void generic_get_raw(ScriptObject* object, int64_t index, ScriptValue* out)
{
    const IndexName name(index);
    object_get_property_value(object, out, name.text);
}

void generic_get(ScriptObject* object, int64_t index, ScriptValue* out)
{
    generic_get_raw(object, index, out);
    if (value_kind(out) == VALUE_UNSET) value_set_released(out);
}

void generic_put(ScriptObject* object, int64_t index, const ScriptValue* value)
{
    const IndexName name(index);
    ScriptValue copy;
    value_set_released(&copy);
    value_copy(&copy, value);
    // The attribute word belongs to the property the value was read from and must not travel with
    // an assignment.
    copy.flags = 0;
    object_put(object, &copy, name.text, true);
    value_clear(&copy);
}

void generic_delete(ScriptObject* object, int64_t index)
{
    const IndexName name(index);
    ObjectDeleteHook hook = nullptr;
    // The nearest delete hook on the prototype chain is chosen, but it is called on the object
    // itself.
    for (ScriptObject* o = object; o && !hook; o = o->prototype) hook = o->delete_own;
    ScriptValue out;
    value_set_released(&out);
    if (hook) hook(object, &out, name.text, true);
    else object_hook_delete(object, &out, name.text, true);
}
