// tests/net/handshake_test.cpp: the connection handshake between a client and a server of the
// same process, blocking and not, and against python3 peers that speak it right or wrong.
#include "net/handshake.h"

#include "net/packet_framing.h"
#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

// The suite name is part of the two-process test: TwoPlayersConnectBlockingAndNot starts its child
// with the filter Handshake.OtherPlayerServes, so renaming the class or that case must be matched
// there.
class Handshake : public NetFixture {};

TEST_F(Handshake, AClientConnectsToItsOwnServerBlockingOrNot)
{
    for (const bool nonblocking : {false, true}) {
        // The checks below index events from 0 and wait for a total of two data events, so nothing
        // may be left over from the blocking pass.
        g_events.clear();
        const int port = free_port();
        const int server = int(call("network_create_server", {0, port, 4}).real);
        ASSERT_GE(server, 0);
        // The mode is set without naming a socket, and before the client is created and connected.
        call("network_set_config", {1, nonblocking ? 1 : 0});
        const int client = int(call("network_create_socket", {0}).real);
        // A blocking connect keeps this process's server answering while it waits.
        ASSERT_EQ(call("network_connect", {client, "127.0.0.1", port}).real, 0) << nonblocking;
        // In this mode the 0 from network_connect means just that the attempt began. The outcome
        // comes later as an event carrying the client's socket and succeeded = 1; a blocking
        // connect posts no such event.
        if (nonblocking) {
            ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_NONBLOCKING).empty(); }));
            EXPECT_EQ(events_of(NET_EVENT_NONBLOCKING)[0].succeeded, 1);
            EXPECT_EQ(events_of(NET_EVENT_NONBLOCKING)[0].socket, client);
        } else {
            EXPECT_TRUE(events_of(NET_EVENT_NONBLOCKING).empty());
        }
        ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_CONNECT).empty(); }));
        // The event's id is the listening server, while its socket is the accepted connection.
        // That second number is what the server side must use to send to this client.
        const Event connect = events_of(NET_EVENT_CONNECT)[0];
        EXPECT_EQ(connect.id, server);
        EXPECT_EQ(connect.port, port);
        // Packets go both ways once connected.
        const int32_t b = buffer_of("ping");
        // The return value counts framing as well as payload: 4 bytes of "ping" plus a 12-byte
        // header make 16, and the 2-byte packet sent back below gives 14.
        EXPECT_EQ(call("network_send_packet", {client, b, 4}).real, 16);
        ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_DATA).empty(); }));
        EXPECT_EQ(events_of(NET_EVENT_DATA)[0].data, "ping");
        EXPECT_EQ(events_of(NET_EVENT_DATA)[0].id, connect.socket);
        EXPECT_EQ(call("network_send_packet", {connect.socket, b, 2}).real, 14);
        // The first data event is still in the list, so the wait is for a total of two and the
        // answer is read at index 1.
        ASSERT_TRUE(pump([] { return events_of(NET_EVENT_DATA).size() == 2; }));
        EXPECT_EQ(events_of(NET_EVENT_DATA)[1].data, "pi");
        EXPECT_EQ(events_of(NET_EVENT_DATA)[1].id, client);
        call("network_destroy", {client});
        call("network_destroy", {server});
        buffer_destroy(b);
    }
}

TEST_F(Handshake, ARawConnectToAHandshakeServerIsDroppedAtItsFirstPacket)
{
    const int port = free_port();
    const int server = int(call("network_create_server", {0, port, 4}).real);
    const int client = int(call("network_create_socket", {0}).real);
    ASSERT_EQ(call("network_connect_raw", {client, "127.0.0.1", port}).real, 0);
    // The server counts the connection as soon as it is accepted, before any handshake is
    // complete, so the count must first reach 1 for its return to 0 to mean a drop.
    ASSERT_TRUE(pump([&] { return g_net_sockets[server].server->client_count == 1; }));
    const int32_t b = buffer_of("data");
    // With its 12-byte header this packet is 16 bytes, as long as a handshake reply, but its
    // content is not one.
    call("network_send_packet", {client, b, 4});
    ASSERT_TRUE(pump([&] { return g_net_sockets[server].server->client_count == 0; }));
    // The client only saw the greeting, as data; the server posted nothing.
    pump([] { return false; }, 50);
    // Exactly one event also proves that a peer dropped before finishing the handshake causes
    // neither a connect nor a disconnect event.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, NET_EVENT_DATA);
    // The length is passed explicitly because the greeting ends in a zero byte that belongs to it:
    // 17 letters and the zero make 18 bytes.
    EXPECT_EQ(g_events[0].data, std::string(NET_GREETING, NET_GREETING_SIZE));
}

// A python server that speaks the handshake as the mode says, then echoes one packet.
const char* const SERVER_PEER = R"(
import socket, struct, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", port)); l.listen(4)
print("ready", flush=True)
c, _ = l.accept()
c.settimeout(5)
greeting = b"NetHandshakeHello\0"
if mode == "silent":
    time.sleep(1.0); sys.exit(0)
if mode == "bad-greeting":
    c.sendall(b"NetHandshakeHellx\0"); time.sleep(0.1); sys.exit(0)
if mode == "split":
    c.sendall(greeting[:5]); time.sleep(0.2); c.sendall(greeting[5:])
else:
    c.sendall(greeting)
reply = b""
while len(reply) < 16: reply += c.recv(16 - len(reply))
print(reply.hex(), flush=True)
ack = struct.pack("<III", 0x316B6361, 0x6B6F6B6F, 12)
if mode == "bad-ack":
    ack = struct.pack("<III", 0x316B6361, 0x6B6F6B6F, 13)
if mode == "split":
    c.sendall(ack[:7]); time.sleep(0.2); c.sendall(ack[7:])
else:
    c.sendall(ack)
time.sleep(0.1)
)";

TEST_F(Handshake, APythonServerThatSpeaksItRightOrWrong)
{
    // Each row is run against a fresh peer. The split rows deliver greeting and acknowledgement in
    // two pieces, so the client has to gather partial reads in both modes.
    struct Case {
        const char* mode;
        bool nonblocking;
        bool succeeds;
    };
    const Case cases[] = {
        {"good", false, true},          {"good", true, true},       {"split", false, true},
        {"split", true, true},          {"bad-greeting", false, false}, {"bad-ack", false, false},
        {"bad-ack", true, false},       {"silent", true, false},
    };
    // These are the four little-endian 32-bit words of the client's reply as hex, 16 bytes in all;
    // the third word, 16, therefore reads 10000000. CLIENT_PEER packs the same words by hand, so a
    // change of the reply must be made in both.
    const std::string reply_hex = "6e657431" "72706c79" "10000000" "00000000";
    for (const Case& c : cases) {
        g_events.clear();
        // The limit lies between two pauses of the peer: the split mode needs about 0.2 + 0.2 =
        // 0.4 s and must still succeed, while the silent mode holds the connection open for 1 s,
        // so its failure comes from the timeout and not from a close.
        g_net_connect_timeout_ms = 600;
        call("network_set_config", {1, c.nonblocking ? 1 : 0});
        const int port = free_port();
        Peer peer;
        ASSERT_TRUE(peer.start(SERVER_PEER, {c.mode, std::to_string(port)}));
        // The peer prints "ready" after listen, so waiting for its first output keeps the connect
        // from being refused by a port that is not open yet. done() is called for its effect on
        // the collected output; its result is not used.
        ASSERT_TRUE(pump([&] { peer.done(); return !peer.child.output.empty(); })) << c.mode;
        const int s = int(call("network_create_socket", {0}).real);
        const double r = call("network_connect", {s, "127.0.0.1", port}).real;
        if (c.nonblocking) {
            EXPECT_EQ(r, 0) << c.mode;
            ASSERT_TRUE(pump([] { return !g_events.empty(); })) << c.mode;
            // Success and failure alike give the client one event, told apart by its succeeded
            // field.
            ASSERT_EQ(g_events.size(), 1u) << c.mode;
            EXPECT_EQ(g_events[0].type, NET_EVENT_NONBLOCKING);
            EXPECT_EQ(g_events[0].succeeded, c.succeeds ? 1 : 0) << c.mode;
        } else {
            EXPECT_EQ(r, c.succeeds ? 0 : -1) << c.mode;
        }
        const std::string out = pump_until_done(peer);
        // The silent and bad-greeting peers exit before reading a reply, so they have none to
        // print. A bad-ack peer has already received a correct reply, which is why it is still
        // checked here.
        if (std::string(c.mode) != "silent" && std::string(c.mode) != "bad-greeting") {
            EXPECT_EQ(out, "ready\n" + reply_hex + "\n") << c.mode;
        }
        call("network_destroy", {s});
    }
}

// A python client that sends the reply as the mode says and reports what came back.
const char* const CLIENT_PEER = R"(
import socket, struct, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
c = socket.create_connection(("127.0.0.1", port)); c.settimeout(5)
greeting = b""
while len(greeting) < 18: greeting += c.recv(18 - len(greeting))
print(greeting[:17].decode(), flush=True)
length = 16 if mode == "good" else 17
c.sendall(struct.pack("<IIII", 0x3174656E, 0x796C7072, length, 0))
ack = c.recv(64)
print(ack.hex() if ack else "closed", flush=True)
)";

TEST_F(Handshake, AServerAcknowledgesARightReplyAndDropsAWrongOne)
{
    const int port = free_port();
    const int server = int(call("network_create_server", {0, port, 4}).real);
    // One server handles both passes, so its client count must be back to 0 after the accepted
    // client as well as after the refused one.
    for (const bool good : {true, false}) {
        g_events.clear();
        Peer peer;
        // The bad client differs in a single word of its reply: it declares a length of 17 where
        // 16 is right, and sends the same 16 bytes.
        ASSERT_TRUE(peer.start(CLIENT_PEER, {good ? "good" : "bad", std::to_string(port)}));
        const std::string out = pump_until_done(peer);
        // The acknowledgement is three little-endian words, the last of them 12, hence 0c000000. A
        // refused client reads an empty result instead, which is how Python reports a closed
        // connection, and prints "closed".
        EXPECT_EQ(out, std::string("NetHandshakeHello\n") + (good ? "61636b316f6b6f6b0c000000\n" : "closed\n"));
        // A predicate that stays false makes pump run out its limit, leaving time for the
        // disconnect after the peer's exit and for any unwanted late event.
        pump([] { return false; }, 50);
        // Only the right reply gives a connect event (and later its disconnect).
        EXPECT_EQ(events_of(NET_EVENT_CONNECT).size(), good ? 1u : 0u);
        EXPECT_EQ(events_of(NET_EVENT_DISCONNECT).size(), good ? 1u : 0u);
        EXPECT_EQ(g_net_sockets[server].server->client_count, 0);
    }
}

}  // namespace

namespace {

// The other player: run as a second process of this program by the test below (skipped when run
// on its own). It serves the handshake on the port it is given and answers each "ping" packet
// with "pong" until it has answered two.
TEST_F(Handshake, OtherPlayerServes)
{
    // Without the variable the case skips itself, so an ordinary run of the whole suite does not
    // wait for a player that won't come.
    const char* port = getenv("NET_TEST_SERVE_PORT");
    if (!port) GTEST_SKIP() << "run by TwoPlayersConnectBlockingAndNot";
    const int server = int(call("network_create_server", {0, atoi(port), 4}).real);
    ASSERT_GE(server, 0);
    int answered = 0;
    // The handler answers from inside the pump below. It replies to e.id, the connection the
    // packet came in on, and holds answered by reference, so it depends on this test's frame being
    // alive.
    g_on_event = [&](const Event& e) {
        if (e.type != NET_EVENT_DATA || e.data != "ping") return;
        const int32_t b = buffer_of("pong");
        call("network_send_packet", {e.id, b, 4});
        buffer_destroy(b);
        ++answered;
    };
    printf("serving\n");
    // The parent reads this through redirected output, where stdout is normally buffered; without
    // the flush it would not see "serving" and would not start connecting.
    fflush(stdout);
    EXPECT_TRUE(pump([&] { return answered == 2; }, 20000));
    // Pumping a little longer after the second answer keeps the process from exiting while the
    // last "pong" may still be on its way.
    pump([] { return false; }, 200);
}

TEST_F(Handshake, TwoPlayersConnectBlockingAndNot)
{
    const int port = free_port();
    // The child inherits the environment, so the port has to be set before it starts. It is unset
    // right afterwards so that OtherPlayerServes still skips if it runs later in this process.
    setenv("NET_TEST_SERVE_PORT", std::to_string(port).c_str(), 1);
    ChildProcess other;
    char self[4096] = {};
    // readlink writes no terminator: the zeroed array and the size less one keep the path a valid
    // C string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The child runs the one case it names: the GoogleTest shard this process may be running in
    // is not passed on to it.
    const bool started = child_process_start(other, {"env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", self,
                                                     "--gtest_filter=Handshake.OtherPlayerServes"});
    unsetenv("NET_TEST_SERVE_PORT");
    ASSERT_TRUE(started);
    // Up to 20000 polls a millisecond apart give the child about 20 s to start, and the loop ends
    // as soon as its server is announced.
    for (int i = 0; i < 20000 && other.output.find("serving") == std::string::npos; ++i) {
        child_process_poll(other);
        usleep(1000);
    }
    ASSERT_NE(other.output.find("serving"), std::string::npos) << other.output;
    // Each pass sends one "ping" to the same child, which makes up the two answers it waits for
    // before it ends. Changing the number of passes means changing that count too.
    for (const bool nonblocking : {false, true}) {
        g_events.clear();
        call("network_set_config", {1, nonblocking ? 1 : 0});
        const int s = int(call("network_create_socket", {0}).real);
        ASSERT_EQ(call("network_connect", {s, "127.0.0.1", port}).real, 0) << nonblocking;
        if (nonblocking) {
            ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_NONBLOCKING).empty(); }));
            ASSERT_EQ(events_of(NET_EVENT_NONBLOCKING)[0].succeeded, 1);
        }
        const int32_t b = buffer_of("ping");
        EXPECT_EQ(call("network_send_packet", {s, b, 4}).real, 16);
        buffer_destroy(b);
        ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_DATA).empty(); })) << nonblocking;
        EXPECT_EQ(events_of(NET_EVENT_DATA)[0].data, "pong");
        call("network_destroy", {s});
    }
    for (int i = 0; i < 10000 && !child_process_poll(other); ++i) usleep(1000);
    // Looking for one passed test also rules out a child that merely skipped its case, since
    // GoogleTest does not count a skipped test as passed.
    EXPECT_NE(other.output.find("[  PASSED  ] 1 test"), std::string::npos) << other.output;
    child_process_stop(other);
}

}  // namespace

namespace {

TEST_F(Handshake, AScriptThatDestroysTheConnectingSocketWhileItWaitsEndsTheConnect)
{
    const int port = free_port();
    ASSERT_GE(call("network_create_server", {0, port, 4}).real, 0);
    const int client = int(call("network_create_socket", {0}).real);
    // The server's connect event runs inside the client's blocking wait.
    g_on_event = [&](const Event& e) {
        // The handler destroys the client while network_connect is still using it further up the
        // same call stack, so the connect has to notice on resuming that its socket is gone.
        if (e.type == NET_EVENT_CONNECT) call("network_destroy", {client});
    };
    EXPECT_EQ(call("network_connect", {client, "127.0.0.1", port}).real, -1);
    EXPECT_FALSE(g_net_sockets[client].used);
    // The one connect event shows that the server had accepted the handshake, so the -1 above
    // comes from the destruction and not from a refused connection.
    EXPECT_EQ(events_of(NET_EVENT_CONNECT).size(), 1u);
}

}  // namespace
