// tests/net/socket_table_test.cpp: the socket table as scripts use it through the networking
// built-ins: slots and their limits, servers and their clients, connects that fail, settings,
// and scripts that destroy a socket or server from inside its own event.
#include "platform/socket.h"
#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

class SocketTable : public NetFixture {};

TEST_F(SocketTable, TheTableHolds1024AndHandsOutTheLowestFreeSlot)
{
    for (int i = 0; i < NET_SLOT_COUNT; ++i) ASSERT_EQ(call("network_create_socket", {0}).real, i);
    const Result full = call("network_create_socket", {0});
    EXPECT_TRUE(full.error);
    EXPECT_EQ(full.real, -1);
    call("network_destroy", {7});
    call("network_destroy", {700});
    EXPECT_EQ(call("network_create_socket", {1}).real, 7);
    EXPECT_EQ(call("network_create_socket", {0}).real, 700);
    // Ids outside the table or free are ignored.
    call("network_destroy", {-1});
    call("network_destroy", {5000});
}

TEST_F(SocketTable, MisuseRaisesAnErrorAndCreatesNothing)
{
    struct Case {
        const char* name;
        std::function<Result()> run;
        double result;
    };
    const int port = free_port();
    const Case cases[] = {
        {"1015 clients", [&] { return call("network_create_server", {0, port, 1015}); }, -1},
        {"no clients", [&] { return call("network_create_server_raw", {0, port, 0}); }, -1},
        {"server of kind 2", [&] { return call("network_create_server", {2, port, 4}); }, -1},
        {"socket of kind 2", [] { return call("network_create_socket", {2}); }, -1},
        {"negative id to connect", [] { return call("network_connect", {-1, "127.0.0.1", 1}); }, 0},
        {"unknown setting", [] { return call("network_set_config", {9, 0}); }, -1},
        {"broadcast of no buffer", [] { return call("network_send_broadcast", {0, 1, 999, 1}); }, -1},
    };
    for (const Case& c : cases) {
        const Result r = c.run();
        EXPECT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.real, c.result) << c.name;
    }
    for (const NetSlot& slot : g_net_sockets) EXPECT_FALSE(slot.used);
    const Result ok = call("network_create_server", {0, port, NET_MAX_CLIENTS});
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(ok.real, 0);
}

TEST_F(SocketTable, ConnectsThatCannotSucceedGiveMinusOneOrTheFailureEvent)
{
    // A port nobody listens on refuses at once; a host that does not resolve fails before any
    // connect is tried.
    const int closed_port = free_port();
    for (const bool nonblocking : {false, true}) {
        call("network_set_config", {1, nonblocking ? 1 : 0});
        const int s = int(call("network_create_socket", {0}).real);
        EXPECT_EQ(call("network_connect_raw", {s, "no-such-host.invalid", 80}).real, -1) << nonblocking;
        EXPECT_EQ(call("network_connect", {s, "no-such-host.invalid", 80}).real, -1) << nonblocking;
        g_events.clear();
        const double r = call("network_connect_raw", {s, "127.0.0.1", closed_port}).real;
        if (!nonblocking) {
            EXPECT_EQ(r, -1);
            continue;
        }
        EXPECT_EQ(r, 0);
        ASSERT_TRUE(pump([] { return !g_events.empty(); }));
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].type, NET_EVENT_NONBLOCKING);
        EXPECT_EQ(g_events[0].socket, s);
        EXPECT_EQ(g_events[0].succeeded, 0);
        EXPECT_EQ(g_events[0].port, closed_port);
        EXPECT_EQ(g_events[0].ip, "127.0.0.1");
    }
    // An id that names no socket, or a server, is not connected.
    EXPECT_EQ(call("network_connect_raw", {900, "127.0.0.1", closed_port}).real, -1);
    EXPECT_EQ(call("network_resolve", {"localhost"}).text, "127.0.0.1");
    EXPECT_EQ(call("network_resolve", {"10.1.2.3"}).text, "10.1.2.3");
    EXPECT_EQ(call("network_resolve", {"no-such-host.invalid"}).text, "");
}

TEST_F(SocketTable, AUdpSocketConnectedRawStillNeverWaitsForDatagrams)
{
    // A connect leaves its socket blocking; a datagram read must still come back when nothing
    // is left (the alarm ends the run instead of a hang).
    const int udp = int(call("network_create_socket", {1}).real);
    const int peer = socket_open_udp();
    ASSERT_TRUE(socket_bind_any(peer, 0));
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &n);
    ASSERT_EQ(call("network_connect_raw", {udp, "127.0.0.1", ntohs(a.sin_port)}).real, 0);
    n = sizeof a;
    getsockname(g_net_sockets[udp].socket->fd, reinterpret_cast<sockaddr*>(&a), &n);
    uint32_t loopback = 0;
    socket_parse_dotted("127.0.0.1", &loopback);
    ASSERT_EQ(socket_send_to(peer, loopback, ntohs(a.sin_port), "hi", 2), 2);
    alarm(10);
    EXPECT_TRUE(pump([] { return !g_events.empty(); }, 2000));
    for (int i = 0; i < 3; ++i) net_poll();
    alarm(0);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].data, "hi");
    close(peer);
}

TEST_F(SocketTable, Kinds4And5ReadTheirTcpBytesWhole)
{
    // They hold a TCP socket but are read with the datagram kinds: each read is one packet.
    for (const int kind : {4, 5}) {
        g_events.clear();
        const int listener = socket_open_tcp();
        ASSERT_TRUE(socket_bind_any(listener, 0));
        ASSERT_TRUE(socket_listen(listener, 1));
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        const int s = int(call("network_create_socket", {kind}).real);
        ASSERT_EQ(call("network_connect_raw", {s, "127.0.0.1", ntohs(a.sin_port)}).real, 0) << kind;
        uint32_t from = 0;
        uint16_t from_port = 0;
        const int peer = socket_accept(listener, &from, &from_port);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(socket_send(peer, "hello", 5), 5);
        alarm(10);
        EXPECT_TRUE(pump([] { return !g_events.empty(); }, 2000)) << kind;
        for (int i = 0; i < 3; ++i) net_poll();
        alarm(0);
        ASSERT_EQ(g_events.size(), 1u) << kind;
        EXPECT_EQ(g_events[0].id, s);
        EXPECT_EQ(g_events[0].data, "hello") << kind;
        EXPECT_EQ(g_events[0].ip, "127.0.0.1");
        call("network_destroy", {s});
        close(peer);
        close(listener);
    }
}

TEST_F(SocketTable, SettingsActOnSocketsOnly)
{
    const int port = free_port();
    const int server = int(call("network_create_server_raw", {1, port, 4}).real);
    const int udp = int(call("network_create_socket", {1}).real);
    call("network_set_config", {2, server});
    EXPECT_FALSE(g_net_sockets[server].server->listener->reliable);
    call("network_set_config", {2, udp});
    EXPECT_TRUE(g_net_sockets[udp].socket->reliable);
    call("network_set_config", {3, udp});
    EXPECT_FALSE(g_net_sockets[udp].socket->reliable);
    EXPECT_EQ(call("network_set_config", {4, udp}).real, 0);
    EXPECT_EQ(call("network_set_timeout", {udp, 250, 300}).real, 0);
    EXPECT_EQ(g_net_sockets[udp].socket->receive_timeout_ms, 250);
    EXPECT_EQ(call("network_set_timeout", {server, 10, 10}).real, 0);
    EXPECT_EQ(call("network_set_timeout", {600, 10, 10}).real, 0);
}

const char* const CLIENTS_PEER = R"(
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(count):
    held.append(socket.create_connection(("127.0.0.1", port)))
last = held[-1]
last.settimeout(10)
got = b""
while True:
    more = last.recv(64)
    if not more: break
    got += more
print(got.decode(), flush=True)
for s in held[:-1]:
    s.sendall(b"hi")
time.sleep(0.5)
)";

TEST_F(SocketTable, AServerTakesItsMaximumAndRefusesTheNextClient)
{
    const int port = free_port();
    const int server = int(call("network_create_server_raw", {0, port, NET_MAX_CLIENTS}).real);
    Peer peer;
    ASSERT_TRUE(peer.start(CLIENTS_PEER, {std::to_string(port), std::to_string(NET_MAX_CLIENTS + 1)}));
    // The refused client is told so and closed; the others stay and can send.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The line may come in more than one read.
    while (peer.child.output.find('\n') == std::string::npos && !peer.done() &&
           std::chrono::steady_clock::now() < end)
        net_poll();
    EXPECT_EQ(peer.child.output, "NOROOM\n");
    EXPECT_EQ(events_of(NET_EVENT_CONNECT).size(), size_t(NET_MAX_CLIENTS));
    EXPECT_EQ(g_net_sockets[server].server->client_count, NET_MAX_CLIENTS);
    // What the clients sent stays readable after they close: a loaded machine may poll it only
    // after the peer has ended.
    while (events_of(NET_EVENT_DATA).size() < size_t(NET_MAX_CLIENTS) && std::chrono::steady_clock::now() < end)
        net_poll();
    const std::vector<Event> data = events_of(NET_EVENT_DATA);
    EXPECT_EQ(data.size(), size_t(NET_MAX_CLIENTS));
    for (const Event& e : data) EXPECT_EQ(e.data, "hi");
}

// Three packets in one write, and a fourth in a later read: sent only once the file named by the
// second argument shows that the player has read the first three, however late it reads.
const char* const SENDER = R"(
import os, socket, struct, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
def pk(p): return struct.pack("<III", 0xDEADC0DE, 12, len(p)) + p
time.sleep(0.1)
s.sendall(pk(b"one") + pk(b"two") + pk(b"three"))
deadline = time.time() + 60
while not os.path.exists(sys.argv[2]) and time.time() < deadline:
    time.sleep(0.01)
s.sendall(pk(b"four"))
time.sleep(0.3)
)";

TEST_F(SocketTable, AScriptThatDestroysItsSocketOrServerInAnEventEndsThatRead)
{
    for (const bool destroy_server : {false, true}) {
        g_events.clear();
        const int port = free_port();
        const int server = int(call("network_create_server_raw", {0, port, 4}).real);
        const std::string read_mark = make_temp_dir("socket_table") + "/read";
        g_on_event = [&](const Event& e) {
            if (e.type != NET_EVENT_DATA) return;
            call("network_destroy", {destroy_server ? server : e.id});
            write_file_bytes(read_mark, "", 0);
        };
        Peer peer;
        ASSERT_TRUE(peer.start(SENDER, {std::to_string(port), read_mark}));
        pump_until_done(peer);
        const std::vector<Event> data = events_of(NET_EVENT_DATA);
        if (destroy_server) {
            // The client stays in its slot as a plain socket and goes on reading.
            ASSERT_EQ(data.size(), 2u);
            EXPECT_EQ(data[1].data, "four");
            EXPECT_FALSE(g_net_sockets[data[0].id].server_client);
        } else {
            ASSERT_EQ(data.size(), 1u);
        }
        EXPECT_EQ(data[0].data, "one");
        EXPECT_TRUE(events_of(NET_EVENT_DISCONNECT).empty());
        net_close_all();
    }
}

}  // namespace
