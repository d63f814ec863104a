// tests/net/service_fixture.h: the online-service tests' fixture: the fake library opened for
// its state, the service started against it, built-ins called by name, and every posted
// online-service event captured as a flat map of texts.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "io/async_request.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "net/service_builtin.h"
#include "net/service_core.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/text_buffer.h"
#include "runtime/value.h"
#include "tests/net/service_fake.h"
#include "world/hooks/hook_install.h"

namespace service_test {

using Event = std::map<std::string, std::string>;

// A value as text: reals with %.17g, 64-bit integers as "#n", texts quoted, a nested list of
// maps as "[{k=v,...},...]".
inline std::string value_text(const ScriptValue* v);

inline Event map_snapshot(int64_t id)
{
    Event out;
    DsMap* m = ds_map_get(id);
    if (!m) return out;
    for (DsMapEntry* e = ds_map_first_key(m); e; e = ds_map_next_key(m, &e->key)) {
        const std::string key = value_kind(&e->key) == VALUE_STRING ? e->key.text->text : value_text(&e->key);
        out[key] = value_text(&e->value);
        if (key == "results") {
            std::string list = "[";
            DsList* l = ds_slot_get(g_ds_lists, int64_t(e->value.real));
            for (int32_t i = 0; l && i < ds_list_size(l); ++i) {
                const Event item = map_snapshot(int64_t(ds_list_item(l, i)->real));
                list += "{";
                for (const auto& [k, v] : item) list += k + "=" + v + ",";
                list += "}";
            }
            out[key] = list + "]";
        }
    }
    return out;
}

inline std::string value_text(const ScriptValue* v)
{
    char buf[64];
    switch (value_kind(v)) {
    case VALUE_STRING: return "'" + std::string(v->text ? v->text->text : "") + "'";
    case VALUE_INT64: std::snprintf(buf, sizeof buf, "#%lld", static_cast<long long>(v->i64)); return buf;
    case VALUE_REAL: std::snprintf(buf, sizeof buf, "%.17g", v->real); return buf;
    case VALUE_UNDEFINED: return "undefined";
    default: std::snprintf(buf, sizeof buf, "kind%d", int(value_kind(v))); return buf;
    }
}

inline std::vector<Event>& events()
{
    static std::vector<Event> list;
    return list;
}

inline void capture_event(int32_t number)
{
    if (number == SERVICE_EVENT_NUMBER) events().push_back(map_snapshot(g_async_map));
}

// The fake's three control entry points, through the test's own handle on the library.
struct Fake {
    void* handle = nullptr;
    FakeState* (*state)() = nullptr;
    void (*reset)() = nullptr;
    void (*notify)(int32_t, const void*, int32_t) = nullptr;
    bool open()
    {
        handle = dlopen(SERVICE_FAKE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        state = reinterpret_cast<FakeState* (*)()>(dlsym(handle, "fake_service_state"));
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_service_reset"));
        notify = reinterpret_cast<void (*)(int32_t, const void*, int32_t)>(dlsym(handle, "fake_service_notify"));
        return state && reset && notify;
    }
};

// Lines written to the debug and error channels while it lives.
struct LogCapture {
    TextBufferChannel debug, error;
    OutputChannel* saved_debug = g_log_debug;
    OutputChannel* saved_error = g_log_error;
    LogCapture()
    {
        text_builder_init(debug);
        text_builder_init(error);
        g_log_debug = &debug;
        g_log_error = &error;
    }
    ~LogCapture()
    {
        g_log_debug = saved_debug;
        g_log_error = saved_error;
    }
    static int lines(const TextBufferChannel& c)
    {
        int n = 0;
        for (size_t i = 0; i < c.length; ++i) n += c.text[i] == '\n';
        return n;
    }
    std::string debug_text() const { return debug.text ? debug.text : ""; }
};

// Calls the registered built-in `name` with the arguments (taken over and released).
inline ScriptValue call(const char* name, std::vector<ScriptValue> args = {})
{
    ScriptValue result;
    value_set_released(&result);
    value_set_real(&result, 0);
    const int32_t index = builtin_find(name);
    EXPECT_GE(index, 0) << name;
    if (index >= 0) {
        g_errors_trapped = 1;
        g_error_shown = 0;
        g_builtins.entries[index].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(g_error_shown, 0) << name;
        g_errors_trapped = 0;
    }
    for (ScriptValue& a : args) value_clear(&a);
    return result;
}

inline ScriptValue real(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}
inline ScriptValue int64(int64_t i)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_int64(&v, i);
    return v;
}
inline ScriptValue text(const char* t)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_string(&v, t);
    return v;
}

// The result as text (see value_text), released.
inline std::string result_text(ScriptValue v)
{
    std::string s = value_text(&v);
    value_clear(&v);
    return s;
}
inline double result_real(ScriptValue v)
{
    const double d = value_kind(&v) == VALUE_REAL ? v.real : -12345;
    value_clear(&v);
    return d;
}

// The fake opened and reset, the service family registered against it (and so started).
class ServiceTest : public ::testing::Test {
protected:
    Fake fake;
    FakeState* state = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(fake.open()) << dlerror();
        fake.reset();
        state = fake.state();
        setenv(SERVICE_LIBRARY_ENV, SERVICE_FAKE_LIBRARY, 1);
        g_async_hooks.event_fire = capture_event;
        events().clear();
        g_service_shutdown_wait_us = 0;
        g_service_app_id = -int32_t(state->app_id);  // development mode: no file written
    }
    void TearDown() override
    {
        // As the player ends: shut-down runs whether or not the service started, and forgets the run.
        service_shutdown();
        async_requests_reset();
        builtins_free();
        g_service_app_id = 0;
        // The event hook this fixture took over goes back to what the player fills in at start-up.
        hooks_install();
        unsetenv(SERVICE_LIBRARY_ENV);
        if (fake.handle) dlclose(fake.handle);
    }
    // Registers the family (which starts the service).
    void start()
    {
        builtins_free();
        builtins_register_service();
    }
    // One game step's update followed by the asynchronous phase; the events it posted.
    std::vector<Event> step(int times = 1)
    {
        events().clear();
        for (int i = 0; i < times; ++i) {
            service_update();
            async_events_dispatch();
        }
        return events();
    }
};

}  // namespace service_test
