// tests/io/builtin_call.h: calling a registered built-in by its script name as the interpreter
// would, with arguments made from C++ values, and reading back its result and whether it raised
// a runtime error.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace builtin_call {

struct Arg {
    ScriptValue v;
    Arg(double d) { value_set_released(&v); value_set_real(&v, d); }
    Arg(int i) : Arg(double(i)) {}
    Arg(const char* t) { value_set_released(&v); value_set_string(&v, t); }
    Arg(const std::string& t) : Arg(t.c_str()) {}
    Arg(const Arg& o) { value_set_released(&v); value_copy(&v, &o.v); }
    ~Arg() { value_clear(&v); }
};

struct Result {
    ScriptValue v;
    bool error = false;
    Result() { value_set_released(&v); }
    Result(Result&& o) noexcept : v(o.v), error(o.error) { value_set_released(&o.v); }
    ~Result() { value_clear(&v); }
    double real() const { return value_as_real(&v); }
    bool is_text() const { return value_kind(&v) == VALUE_STRING; }
    std::string text() const { return is_text() && value_get_text(&v) ? value_get_text(&v)->text : "?"; }
};

/// Errors are trapped (they set flags and return) while the guard lives.
struct TrapErrors {
    TrapErrors() { g_no_dialogs = true; g_errors_trapped = 1; clear(); }
    ~TrapErrors() { g_errors_trapped = 0; clear(); }
    static void clear() { g_error_happened = 0; g_error_shown = 0; g_error_abort_pending = 0; }
};

inline Result call(const char* name, std::initializer_list<Arg> args)
{
    BuiltinFunction function = nullptr;
    int32_t argc = 0;
    Result r;
    const bool found = builtin_entry_get(builtin_find(name), nullptr, &function, &argc);
    EXPECT_TRUE(found) << name;
    if (!found) return r;
    EXPECT_EQ(argc, int32_t(args.size())) << name;
    std::vector<ScriptValue> values;
    for (const Arg& a : args) values.push_back(a.v);
    TrapErrors::clear();
    function(&r.v, nullptr, nullptr, int32_t(values.size()), values.data());
    r.error = g_error_happened != 0 || g_error_shown != 0;
    TrapErrors::clear();
    return r;
}

}  // namespace builtin_call
