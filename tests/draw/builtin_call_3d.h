// tests/draw/builtin_call_3d.h: calling the 3D family's built-ins by name from tests, with matrix
// arrays and the error text they leave.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/builtins_3d.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/script_values.h"

namespace call3d {

using script_values::real;

/// The text of the last shown error ("" for none); lets the next aborting error be shown too.
inline std::string last_error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;
    return t;
}

/// A one-row array of the given reals.
inline ScriptValue array(const std::vector<double>& reals)
{
    ScriptValue v{};
    value_set_released(&v);
    value_make_real_array_from(&v, int32_t(reals.size()), reals.data());
    return v;
}

/// Registers the family afresh for one generation of games.
inline void register_family(bool newer)
{
    builtins_free();
    g_format.new_systems = newer;
    builtin_registration_3d();
}

/// Calls a built-in by name; the arguments are released; the result starts as -12345.
inline ScriptValue call(const char* name, std::vector<ScriptValue> args)
{
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    BuiltinFunction f = nullptr;
    if (i >= 0) builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    value_set_real(&result, -12345);
    g_current_function_name = name;
    if (f) f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_release(&a);
    return result;
}

inline double call_real(const char* name, std::vector<ScriptValue> args)
{
    ScriptValue r = call(name, std::move(args));
    const double d = value_kind(&r) == VALUE_REAL ? r.real : -99999;
    value_release(&r);
    return d;
}

/// The first row of an array result; empty when the result is not an array.
inline std::vector<double> call_array(const char* name, std::vector<ScriptValue> args)
{
    ScriptValue r = call(name, std::move(args));
    std::vector<double> out;
    if (value_kind(&r) == VALUE_ARRAY && r.array && r.array->row_count >= 1)
        for (int i = 0; i < r.array->rows[0].count; ++i) out.push_back(r.array->rows[0].items[i].real);
    value_release(&r);
    return out;
}

inline std::vector<ScriptValue> reals(const std::vector<double>& v)
{
    std::vector<ScriptValue> out;
    for (double d : v) out.push_back(real(d));
    return out;
}

}  // namespace call3d
