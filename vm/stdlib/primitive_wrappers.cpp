// vm/stdlib/primitive_wrappers.cpp: ToObject of primitives through the wrapper objects that exist.
#include "vm/stdlib/primitive_wrappers.h"

#include "runtime/convert.h"
#include "runtime/value.h"
#include "vm/stdlib/boolean_object.h"
#include "vm/stdlib/number_object.h"
#include "vm/stdlib/string_object.h"

// Picks the wrapper object for a primitive by its kind and stores it in dst; a kind without a
// wrapper leaves dst untouched and answers CONVERT_NONE.
const char* const PRIMITIVE_VALUE_PROPERTY = "[[PrimitiveValue]]";

int32_t primitive_wrapper_make(ScriptValue* dst, const ScriptValue* primitive)
{
    switch (value_kind(primitive)) {
    case VALUE_STRING: value_set_object(dst, string_object_new(primitive)); return CONVERT_DONE;
    // A bool is read from the real field, where anything but 0.0 wraps as true.
    case VALUE_BOOL: value_set_object(dst, boolean_object_new(primitive->real != 0.0)); return CONVERT_DONE;
    case VALUE_REAL: value_set_object(dst, number_object_new(primitive->real)); return CONVERT_DONE;
    case VALUE_INT32: value_set_object(dst, number_object_new(double(primitive->i32))); return CONVERT_DONE;
    // Large values may round: 9007199254740993 becomes 9007199254740992.
    case VALUE_INT64: value_set_object(dst, number_object_new(double(primitive->i64))); return CONVERT_DONE;
    default: return CONVERT_NONE;
    }
}
