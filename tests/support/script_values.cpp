/*
 * Builds one script value per call: a local is set to the released state, which reads as
 * undefined, then a setter gives it its kind and it is returned by value.
 */
#include "tests/support/script_values.h"

namespace script_values {

ScriptValue real(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

// The bytes pass as a C string, so the text ends at the first zero byte.
ScriptValue text(const std::string& bytes)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_string(&v, bytes.c_str());
    return v;
}

ScriptValue int32(int32_t i)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_int32(&v, i);
    return v;
}

ScriptValue int64(int64_t i)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_int64(&v, i);
    return v;
}

ScriptValue boolean(bool b)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_bool(&v, b);
    return v;
}

ScriptValue undefined()
{
    ScriptValue v;
    value_set_released(&v);
    return v;
}

ScriptValue null()
{
    ScriptValue v;
    value_set_released(&v);
    value_set_null(&v);
    return v;
}

}  // namespace script_values
