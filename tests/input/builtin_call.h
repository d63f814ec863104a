// tests/input/builtin_call.h: calling registered built-ins by name with plain arguments, and
// reading what they answer and what they log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace input_test {

inline ScriptValue real(double d)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

inline ScriptValue text(const std::string& s)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_string(&v, s.c_str());
    return v;
}

/// Calls the first built-in of that name (its arguments are released); the result starts as real 0,
/// as the interpreter leaves it. A name that is not registered fails the test.
inline ScriptValue call(const char* name, std::vector<ScriptValue> args = {})
{
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    BuiltinFunction f = nullptr;
    builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    value_set_real(&result, 0);
    g_current_function_name = name;
    if (f) f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_release(&a);
    return result;
}

inline double call_real(const char* name, std::vector<ScriptValue> args = {})
{
    ScriptValue r = call(name, std::move(args));
    EXPECT_EQ(value_kind(&r), VALUE_REAL) << name;
    const double d = value_kind(&r) == VALUE_REAL ? r.real : -12345;
    value_release(&r);
    return d;
}

inline std::string call_text(const char* name, std::vector<ScriptValue> args = {})
{
    ScriptValue r = call(name, std::move(args));
    EXPECT_EQ(value_kind(&r), VALUE_STRING) << name;
    std::string s;
    if (value_kind(&r) == VALUE_STRING && r.text && r.text->text) s.assign(r.text->text, size_t(r.text->length));
    value_release(&r);
    return s;
}

/// Collects one log channel's output while it lives.
struct LogCapture {
    explicit LogCapture(OutputChannel*& channel) : channel(channel), saved(channel) { channel = &buffer; }
    ~LogCapture() { channel = saved; }
    std::string text() const { return buffer.text ? std::string(buffer.text, buffer.length) : std::string(); }
    OutputChannel*& channel;
    OutputChannel* saved;
    TextBufferChannel buffer;
};

}  // namespace input_test
