// tests/net/network_game_test.cpp: a written game whose networking event logs each map through a
// test built-in and echoes each data buffer back with network_send_raw, against a python3 peer:
// the events the game sees match what the peer sees, and the peer gets its payloads back.
#include "runtime/builtin_variables.h"
#include "runtime/world_services.h"
#include "tests/net/net_fixture.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/events/event_perform.h"
#include "world/hooks/hook_install.h"

using namespace net_test;

namespace {

// The create event opens a raw server on the port; other event 68 logs the map and, for data
// (type 3), sends the buffer's bytes back to the socket they came from.
std::string game(int port)
{
    std::string declarations;
    for (int32_t i = 0; i < g_builtin_variable_count; ++i)
        declarations += ".builtin " + std::string(builtin_variable_name(i)) + " " + std::to_string(i) + "\n";
    const auto find = [](const char* key) {
        return std::string("push.s \"") + key + "\"\nconv.s.v\npush.v self.async_map\ncall.i ds_map_find_value 2\n";
    };
    return "header name=net systems=1 rooms=0\n"
           "function network_create_server_raw\nfunction network_send_raw\nfunction ds_map_find_value\n"
           "function test_net_log\nfunction test_report\nfunction test_game_end\n"
           "asm\n" + declarations + ".global server\n"
           ".code create\n"
           "push.d 4\nconv.d.v\npush.d " + std::to_string(port) + "\nconv.d.v\npush.d 0\nconv.d.v\n"
           "call.i network_create_server_raw 3\npop.v.v global.server\nexit.i\n"
           ".code net\n"
           "push.v self.async_map\ncall.i test_net_log 1\npush.d 3\nconv.d.v\ncmp.v.v eq\nbf done\n" +
           find("size") + find("buffer") + find("id") +
           "call.i network_send_raw 3\ndiscard.v\n"
           "done:\nexit.i\n"
           "end\n"
           "object host\nevent create 0 create\nevent other 68 net\n"
           "room only speed=1000\ninstance 0 0 host\n";
}

// Records the map it is given as the fixture records events; answers the event type.
void builtin_test_net_log(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    EXPECT_EQ(int32_t(value_as_real(&args[0])), g_async_map);
    record_event(NET_EVENT_NUMBER);
    value_set_real(result, g_events.back().type);
}

const char* const PEER = R"(
import socket, struct, sys, time
def pk(p): return struct.pack("<III", 0xDEADC0DE, 12, len(p)) + p
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(pk(b"one") + pk(b"two"))
time.sleep(0.1)
s.sendall(pk(b"")); time.sleep(0.1)
s.sendall(pk(b"three")[:7]); time.sleep(0.1); s.sendall(pk(b"three")[7:])
s.settimeout(5)
got = b""
while len(got) < 11:
    got += s.recv(64)
print(s.getsockname()[1], got.decode(), flush=True)
s.close()
time.sleep(0.2)
)";

class NetworkGame : public NetFixture {
protected:
    void TearDown() override
    {
        written_game::unload();
        NetFixture::TearDown();
    }
};

TEST_F(NetworkGame, EventsReachTheGameAndItsEchoReachesThePeer)
{
    // The world's hooks as the player installs them at start-up: an earlier case may have left
    // its own (or none) for instance lookups and targets.
    hooks_install();
    builtin_variables_register_all();
    if (builtin_find("test_net_log") < 0) builtin_register("test_net_log", builtin_test_net_log, 1);
    const int port = free_port();
    ASSERT_TRUE(written_game::load(game(port))) << load_error_text();
    g_world_services.event_perform_all = event_perform_all;
    run_start();
    Peer peer;
    ASSERT_TRUE(peer.start(PEER, {std::to_string(port)}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && g_run_flag == 1 &&
           (!peer.done() || events_of(NET_EVENT_DISCONNECT).empty()))
        frame_run();
    const std::string out = peer.child.output;
    ASSERT_EQ(g_events.size(), 6u) << out;
    const Event& connect = g_events[0];
    EXPECT_EQ(out, std::to_string(connect.remote_port) + " onetwothree\n");
    EXPECT_EQ(connect.type, NET_EVENT_CONNECT);
    EXPECT_EQ(connect.id, 0);
    EXPECT_EQ(connect.port, port);
    EXPECT_EQ(connect.ip, "127.0.0.1");
    const std::vector<std::string> payloads = {"one", "two", "", "three"};
    for (size_t i = 0; i < payloads.size(); ++i) {
        const Event& e = g_events[1 + i];
        EXPECT_EQ(e.type, NET_EVENT_DATA);
        EXPECT_EQ(e.id, connect.socket);
        EXPECT_EQ(e.data, payloads[i]);
        EXPECT_EQ(e.ip, "127.0.0.1");
    }
    EXPECT_EQ(g_events[5].type, NET_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[5].socket, connect.socket);
    EXPECT_EQ(g_events[5].remote_port, connect.remote_port);
}

}  // namespace
