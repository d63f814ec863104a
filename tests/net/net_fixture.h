// tests/net/net_fixture.h: what the network tests share: calling the networking built-ins by
// name, recording each networking event with its map (and its data), pumping the per-step poll,
// and python3 peers run beside the test.
#pragma once
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "net/net_builtins.h"
#include "net/net_events.h"
#include "net/net_poll.h"
#include "net/net_socket.h"
#include "net/reliable_datagram.h"
#include "platform/child_process.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"

namespace net_test {

// Owns one ScriptValue so that a call's braces can mix numbers and strings. The constructors put v
// in the released state before storing into it.
struct Arg {
    ScriptValue v;
    Arg(double d) { value_set_released(&v); value_set_real(&v, d); }
    // Without this overload a literal 0 would be ambiguous: it converts equally well to double and
    // to a null const char pointer.
    Arg(int i) : Arg(double(i)) {}
    Arg(const char* t) { value_set_released(&v); value_set_string(&v, t); }
    Arg(const std::string& t) : Arg(t.c_str()) {}
    // A memberwise copy would leave two destructors clearing the same value, so the copy goes
    // through value_copy.
    Arg(const Arg& o) { value_set_released(&v); value_copy(&v, &o.v); }
    ~Arg() { value_clear(&v); }
};

struct Result {
    double real = 0;
    std::string text;
    bool error = false;
};

/// Calls a built-in by its script name; `error` says whether it raised a runtime error.
inline Result call(const char* name, std::initializer_list<Arg> args)
{
    BuiltinFunction function = nullptr;
    int32_t argc = 0;
    EXPECT_TRUE(builtin_entry_get(builtin_find(name), nullptr, &function, &argc)) << name;
    std::vector<ScriptValue> values;
    // These are plain copies that stay owned by the Args. The Args live until the full call
    // expression ends, so nothing in values is cleared here.
    for (const Arg& a : args) values.push_back(a.v);
    ScriptValue v;
    value_set_released(&v);
    // Cleared before the call so that an earlier error is not blamed on it, and again after
    // reading so that its own does not reach the next call.
    g_error_happened = g_error_shown = g_error_abort_pending = 0;
    function(&v, nullptr, nullptr, int32_t(values.size()), values.data());
    Result r;
    r.error = g_error_happened != 0 || g_error_shown != 0;
    g_error_happened = g_error_shown = g_error_abort_pending = 0;
    if (value_kind(&v) == VALUE_STRING)
        r.text = value_get_text(&v)->text;
    else
        r.real = value_as_real(&v);
    value_clear(&v);
    return r;
}

/// A buffer holding the bytes; its id.
inline int32_t buffer_of(const std::string& bytes)
{
    const int32_t id = buffer_create(int32_t(bytes.size()), BUFFER_GROW, 1);
    if (!bytes.empty()) memcpy(buffer_get(id)->data, bytes.data(), bytes.size());
    return id;
}

/// One networking event as a script would see it.
struct Event {
    // -1 is also what map_real answers for a missing key, so a field the event did not set reads
    // the same as one never filled in.
    int type = -1, id = -1, socket = -1, port = -1, remote_port = -1, size = -1, succeeded = -1;
    std::string ip, data;
};

// Reads straight from the slot table, so map must be the index of a live map. A missing key gives
// -1, which cannot be told from a stored -1.
inline double map_real(int32_t map, const char* key)
{
    ScriptValue k;
    value_set_released(&k);
    value_set_string(&k, key);
    const DsMapEntry* e = ds_map_find(g_ds_maps.slots[map], &k);
    value_clear(&k);
    return e ? value_as_real(&e->value) : -1;
}

inline std::string map_text(int32_t map, const char* key)
{
    ScriptValue k;
    value_set_released(&k);
    value_set_string(&k, key);
    const DsMapEntry* e = ds_map_find(g_ds_maps.slots[map], &k);
    value_clear(&k);
    return e && value_kind(&e->value) == VALUE_STRING ? value_get_text(&e->value)->text : "";
}

/// Every event seen, and what each data event should do besides being recorded.
inline std::vector<Event> g_events;
// Runs inside the event, after it is recorded, while g_async_map still names its map. Leave it
// null to record only.
inline std::function<void(const Event&)> g_on_event;

inline void record_event(int32_t number)
{
    EXPECT_EQ(number, NET_EVENT_NUMBER);
    const int32_t map = g_async_map;
    ASSERT_GE(map, 0);
    Event e;
    e.type = int(map_real(map, "type"));
    e.id = int(map_real(map, "id"));
    e.socket = int(map_real(map, "socket"));
    e.port = int(map_real(map, "port"));
    e.remote_port = int(map_real(map, "remote_port"));
    e.size = int(map_real(map, "size"));
    e.succeeded = int(map_real(map, "succeeded"));
    e.ip = map_text(map, "ip");
    if (e.type == NET_EVENT_DATA) {
        Buffer* b = buffer_get(int64_t(map_real(map, "buffer")));
        EXPECT_NE(b, nullptr);
        if (b) {
            EXPECT_EQ(b->size, e.size);
            e.data.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
        }
    }
    // Recorded before the hook runs, so the hook can find it in g_events. The hook gets the local
    // e, which stays valid if a nested event makes the vector grow.
    g_events.push_back(e);
    if (g_on_event) g_on_event(e);
}

/// A free TCP (and, most likely, UDP) port on this machine.
inline int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The zeroed address has port 0, which asks the system to choose one; getsockname then reads
    // the choice. Closing the socket releases the port for the test to bind, and nothing reserves
    // it in between.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

/// A python3 program running beside the test; its standard output is collected.
struct Peer {
    ChildProcess child;
    bool start(const std::string& code, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {python_path(), "-c", code};
        // With -c, these reach the program from sys.argv[1] on.
        argv.insert(argv.end(), args.begin(), args.end());
        return child_process_start(child, argv);
    }
    bool done() { return child_process_poll(child); }
    // Also ends the child when a failed ASSERT leaves the test early.
    ~Peer() { child_process_stop(child); }
};

/// Runs the per-step poll until `until` holds or `timeout_ms` passes; true when it held.
inline bool pump(const std::function<bool()>& until, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        net_poll();
        if (until()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look after the deadline; with a timeout of 0 it is the only one, and net_poll is
    // not run.
    return until();
}

/// Pumps until the peer ends; its output.
inline std::string pump_until_done(Peer& peer, int timeout_ms = 10000)
{
    // A timeout is recorded as a failure but does not stop the test; the output gathered so far is
    // returned.
    EXPECT_TRUE(pump([&] { return peer.done(); }, timeout_ms)) << "the python peer did not finish";
    return peer.child.output;
}

class NetFixture : public ::testing::Test {
protected:
    WorldServices saved_services;
    void SetUp() override
    {
        // The registry outlasts a single test, so one name stands for its whole set and keeps it
        // from being registered twice.
        if (builtin_find("buffer_create") < 0) buffer_builtins_register();
        if (builtin_find("network_create_socket") < 0) net_builtins_register();
        g_no_dialogs = true;
        g_errors_trapped = 1;
        saved_services = g_world_services;
        g_world_services.event_perform_all = [](int32_t, int32_t number) { record_event(number); };
        g_events.clear();
        g_on_event = nullptr;
    }
    void TearDown() override
    {
        // A hook may capture the test body's locals by reference, and those are gone by now, so it
        // is dropped before anything is closed.
        g_on_event = nullptr;
        net_close_all();
        buffer_shutdown();
        g_world_services = saved_services;
        g_net_nonblocking_connect = false;
        g_net_connect_timeout_ms = 5000;
        g_errors_trapped = 0;
        g_error_happened = g_error_shown = g_error_abort_pending = 0;
    }
    static std::vector<Event> events_of(int type)
    {
        std::vector<Event> out;
        for (const Event& e : g_events)
            if (e.type == type) out.push_back(e);
        return out;
    }
};

}  // namespace net_test
