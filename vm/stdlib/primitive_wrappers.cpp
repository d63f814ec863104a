// vm/stdlib/primitive_wrappers.cpp: ToObject of primitives through the wrapper objects that exist.
#include "vm/stdlib/primitive_wrappers.h"

#include "runtime/convert.h"
#include "runtime/value.h"
#include "vm/stdlib/boolean_object.h"
#include "vm/stdlib/string_object.h"

const char* const PRIMITIVE_VALUE_PROPERTY = "[[PrimitiveValue]]";

int32_t primitive_wrapper_make(ScriptValue* dst, const ScriptValue* primitive)
{
    if (value_kind(primitive) == VALUE_STRING) {
        value_set_object(dst, string_object_new(primitive));
        return CONVERT_DONE;
    }
    if (value_kind(primitive) == VALUE_BOOL) {
        value_set_object(dst, boolean_object_new(primitive->real != 0.0));
        return CONVERT_DONE;
    }
    return CONVERT_NONE;
}
