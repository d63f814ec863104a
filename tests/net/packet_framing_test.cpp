// tests/net/packet_framing_test.cpp: cutting stream bytes into packets, and stream and datagram
// sockets against python3 peers on 127.0.0.1: what a script's networking event sees, and what
// the peer gets back.
#include "net/packet_framing.h"

#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

// Three 32-bit fields: magic at offset 0, header size at 4, length at 8. They are written
// little-endian, as the peers' "<III" packs them.
std::string header(uint32_t magic, uint32_t size, uint32_t length)
{
    std::string h(12, '\0');
    net_write_u32(reinterpret_cast<uint8_t*>(&h[0]), magic);
    net_write_u32(reinterpret_cast<uint8_t*>(&h[4]), size);
    net_write_u32(reinterpret_cast<uint8_t*>(&h[8]), length);
    return h;
}

std::string framed(const std::string& payload)
{
    return header(NET_PACKET_MAGIC, 12, uint32_t(payload.size())) + payload;
}

// Checks net_packet_measure alone, with no socket. PACKET gives the bytes to take now, header
// included; HOLD waits for more; REFUSE rejects the announced length.
TEST(PacketMeasure, CutsHoldsOrRefusesTheStartOfARun)
{
    struct Case {
        const char* name;
        std::string bytes;
        NetSplit kind;
        size_t length;  // for PACKET
        bool framed_stream = false;
    };
    // 13 + 14 = 27 bytes, of which the measure must claim just the first 13.
    const std::string two = framed("a") + framed("bb");
    // Runs under 4 bytes cannot show the whole magic, so they are held just when the stream is
    // known to be framed and they match its start. In the row past the limit, 0xFFFFFFF4 + 12 is
    // exactly 2^32, which would wrap to 0 in 32 bits. The debugger rows count the header in the
    // announced total: 12 + 32 bytes make a whole packet of 44, an announced 60 is 16 short and
    // waits, and 10 cannot cover the 44 byte header.
    const Case cases[] = {
        {"whole framed packet first", two, NetSplit::PACKET, 13},
        {"payload 0", framed(""), NetSplit::PACKET, 12},
        {"payload still coming", framed("hello").substr(0, 14), NetSplit::HOLD, 0},
        {"header split after 6 bytes", framed("x").substr(0, 6), NetSplit::HOLD, 0},
        {"header split after 4 bytes", framed("x").substr(0, 4), NetSplit::HOLD, 0},
        {"three bytes of a header", framed("x").substr(0, 3), NetSplit::PACKET, 3},
        {"three bytes of a header in a framed stream", framed("x").substr(0, 3), NetSplit::HOLD, 0, true},
        {"three other bytes in a framed stream", "abc", NetSplit::PACKET, 3, true},
        {"other header size: the whole run", header(NET_PACKET_MAGIC, 99, 5) + "tail", NetSplit::PACKET, 16},
        {"no magic: the whole run", "plain text", NetSplit::PACKET, 10},
        {"length past the limit", header(NET_PACKET_MAGIC, 12, 0xFFFFFFF4u), NetSplit::REFUSE, 0},
        {"debugger packet", header(NET_DEBUGGER_MAGIC, 44, 44) + std::string(32, 'd'), NetSplit::PACKET, 44},
        {"debugger packet incomplete", header(NET_DEBUGGER_MAGIC, 44, 60) + std::string(32, 'd'), NetSplit::HOLD, 0},
        {"debugger total below its header", header(NET_DEBUGGER_MAGIC, 44, 10), NetSplit::REFUSE, 0},
        {"debugger header split", header(NET_DEBUGGER_MAGIC, 44, 44).substr(0, 7), NetSplit::HOLD, 0},
    };
    for (const Case& c : cases) {
        size_t length = 0;
        const NetSplit kind =
            net_packet_measure(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &length, c.framed_stream);
        EXPECT_EQ(int(kind), int(c.kind)) << c.name;
        if (c.kind == NetSplit::PACKET) {
            EXPECT_EQ(length, c.length) << c.name;
        }
    }
}

class StreamSockets : public NetFixture {};

// The peer sends each case as separate writes (each piece of a case, as a rule, reaching the
// player in a read of its own; run together they make the same packets) and waits for the
// player's echo of a case before it sends the next: a run without the packet header is one
// packet as far as the read goes, so a later case must not reach the player in the same read,
// however late the player reads on a loaded machine. It prints its own port and what was echoed.
const char* const STREAM_CLIENT = R"(
import socket, struct, sys, time
port = int(sys.argv[1])
def pk(p): return struct.pack("<III", 0xDEADC0DE, 12, len(p)) + p
raw = struct.pack("<II", 0xDEADC0DE, 99) + b"rawtail"
cases = [
    ([pk(b"hello")[:12], pk(b"hello")[12:]], b"hello"),
    ([pk(b"a") + pk(b"bb")], b"abb"),
    ([pk(b"")], b""),
    ([pk(b"split")[:6], pk(b"split")[6:]], b"split"),
    ([b"xyz"], b"xyz"),
    ([raw], raw),
]
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.settimeout(30)
got = b""
for chunks, echo in cases:
    for i, c in enumerate(chunks):
        if i: time.sleep(0.1)
        s.sendall(c)
    want = len(got) + len(echo)
    while len(got) < want:
        more = s.recv(65536)
        if not more: break
        got += more
print(s.getsockname()[1], got.hex(), flush=True)
s.close()
# Connections that announce more than the player takes are dropped.
for bad in [struct.pack("<III", 0xDEADC0DE, 12, 0xFFFFFFF0) + b"x", struct.pack("<III", 0xBE11C0DE, 44, 10)]:
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(bad)
    s.settimeout(5)
    print("closed" if s.recv(10) == b"" else "open", flush=True)
    s.close()
)";

// The peer opens three connections in turn: the first sends the good cases and waits for each
// echo, the other two announce lengths that are refused. The hook echoes from inside the data
// event, so pumping drives both directions.
TEST_F(StreamSockets, ARawServerCutsReadsIntoPacketsAndDropsPeersPastTheLimits)
{
    const int port = free_port();
    const Result server = call("network_create_server_raw", {0, port, 4});
    ASSERT_GE(server.real, 0);
    g_on_event = [](const Event& e) {
        // An empty payload has nothing to echo, and the peer expects nothing back for it.
        if (e.type != NET_EVENT_DATA || e.data.empty()) return;
        const int32_t b = buffer_of(e.data);
        EXPECT_EQ(call("network_send_raw", {e.id, b, int(e.data.size())}).real, double(e.data.size()));
        buffer_destroy(b);
    };
    Peer peer;
    ASSERT_TRUE(peer.start(STREAM_CLIENT, {std::to_string(port)}));
    const std::string out = pump_until_done(peer);
    // The peer can end before the player has seen its last close, so polling goes on until all
    // three disconnects are in.
    EXPECT_TRUE(pump([] { return events_of(NET_EVENT_DISCONNECT).size() == 3; }));

    // The last case has header size 99 rather than 12, so it is not cut: its 8 leading bytes stay
    // in the data, giving 8 + 7 = 15 bytes.
    const std::vector<std::string> payloads = {"hello", "a", "bb", "", "split", "xyz",
                                               header(NET_PACKET_MAGIC, 99, 0).substr(0, 8) + "rawtail"};
    std::vector<std::string> got;
    for (const Event& e : events_of(NET_EVENT_DATA)) {
        got.push_back(e.data);
        EXPECT_EQ(e.size, int(e.data.size()));
        EXPECT_EQ(e.port, port);
        EXPECT_EQ(e.ip, "127.0.0.1");
    }
    EXPECT_EQ(got, payloads);

    const std::vector<Event> connects = events_of(NET_EVENT_CONNECT), gone = events_of(NET_EVENT_DISCONNECT);
    ASSERT_EQ(connects.size(), 3u);
    ASSERT_EQ(gone.size(), 3u);
    std::string echoed;
    for (const std::string& p : payloads) echoed += p;
    std::string hex;
    // unsigned char keeps a byte such as 0xDE from being sign-extended to ffffffde, of which the 3
    // byte buffer would keep just "ff".
    for (unsigned char c : echoed) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // The first connect event names the peer as the peer sees itself.
    const std::string first_line = out.substr(0, out.find('\n'));
    EXPECT_EQ(first_line, std::to_string(connects[0].remote_port) + " " + hex);
    EXPECT_NE(out.find("closed\nclosed\n"), std::string::npos) << out;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(connects[i].id, int(server.real));
        EXPECT_EQ(connects[i].port, port);
        EXPECT_EQ(connects[i].ip, "127.0.0.1");
        EXPECT_EQ(gone[i].socket, connects[i].socket);
        EXPECT_EQ(gone[i].remote_port, connects[i].remote_port);
    }
    // Their slots are free again.
    EXPECT_FALSE(g_net_sockets[connects[2].socket].used);
}

// Prints its port, sends a framed, an empty and a plain datagram, then prints as hex the next two
// it receives.
const char* const DATAGRAM_PEER = R"(
import socket, struct, sys, time
player = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
s.sendto(struct.pack("<III", 0xDEADC0DE, 12, 3) + b"hdr", ("127.0.0.1", player))
s.sendto(b"", ("127.0.0.1", player))
s.sendto(b"plain", ("127.0.0.1", player))
s.settimeout(5)
for _ in range(2):
    data, _ = s.recvfrom(65536)
    print(data.hex(), flush=True)
)";

// Feeds net_stream_route directly, with no connection behind the socket. The input is 17 + 12 +
// 315 + 13 = 357 bytes; first reads of 4, 7, 10 and so on up to 355, with three step sizes each,
// give 354 runs that put cuts inside headers, inside payloads and on packet boundaries.
TEST_F(StreamSockets, PacketsCutAnywhereAcrossReadsArriveWholeAndInOrder)
{
    // Held bytes start behind a completed packet, and the held run is reused for later ones.
    const std::string payloads[] = {"alpha", "", std::string(300, 'x') + "end", "z"};
    std::string input;
    for (const std::string& p : payloads) input += framed(p);
    // A first read of fewer than 4 bytes is a packet of its own: the stream is not known to be framed.
    for (size_t first = 4; first < input.size(); first += 3)
        for (const size_t step : {size_t(1), size_t(17), size_t(64)}) {
            g_events.clear();
            NetSocket* s = net_socket_new(0);
            s->slot = 5;
            {
                NetPollGuard guard;
                const auto feed = [&](size_t from, size_t to) {
                    net_stream_route(s, nullptr, reinterpret_cast<const uint8_t*>(input.data()) + from, to - from);
                };
                feed(0, first);
                // min trims the last piece: with first 4 and step 64, the last one starts at 324
                // and holds 33 bytes.
                for (size_t at = first; at < input.size(); at += step) feed(at, std::min(input.size(), at + step));
            }
            std::vector<std::string> got;
            for (const Event& e : g_events) got.push_back(e.data);
            ASSERT_EQ(got, std::vector<std::string>(std::begin(payloads), std::end(payloads)))
                << "first read " << first << ", then " << step;
            // The input ends on a packet boundary, so no bytes may be left over.
            EXPECT_TRUE(s->held.empty());
            net_socket_free(s);
        }
}

TEST_F(StreamSockets, DatagramsArriveWithoutTheirHeaderAndGoOutWithOrWithoutOne)
{
    const int port = free_port();
    const Result udp = call("network_create_socket_ext", {1, port});
    ASSERT_GE(udp.real, 0);
    Peer peer;
    ASSERT_TRUE(peer.start(DATAGRAM_PEER, {std::to_string(port)}));
    ASSERT_TRUE(pump([] { return events_of(NET_EVENT_DATA).size() >= 2; }));
    const std::vector<Event> data = events_of(NET_EVENT_DATA);
    ASSERT_EQ(data.size(), 2u);  // the empty datagram does not stop the next one
    EXPECT_EQ(data[0].data, "hdr");
    EXPECT_EQ(data[1].data, "plain");
    // For a datagram the event's port is the sender's, unlike the stream data events above, where
    // it is the server's own. The sends below use it as their target.
    const int peer_port = data[0].port;
    EXPECT_EQ(data[0].ip, "127.0.0.1");

    const int32_t b = buffer_of("pay");
    // 15 is the 12 byte header plus the 3 bytes of "pay"; the raw call adds no header and answers
    // 3.
    EXPECT_EQ(call("network_send_udp", {udp.real, "127.0.0.1", peer_port, b, 3}).real, 15);
    EXPECT_EQ(call("network_send_udp_raw", {udp.real, "localhost", peer_port, b, 3}).real, 3);
    // A size outside the buffer reads nothing.
    EXPECT_EQ(call("network_send_udp_raw", {udp.real, "127.0.0.1", peer_port, b, 4}).real, -1);
    EXPECT_EQ(call("network_send_udp_raw", {udp.real, "127.0.0.1", peer_port, b, -1}).real, -1);
    // The "invalid" top-level domain is reserved and never resolves, so this covers a failed name
    // lookup.
    EXPECT_EQ(call("network_send_udp_raw", {udp.real, "no-such-host.invalid", peer_port, b, 3}).real, -1);
    const std::string out = pump_until_done(peer);
    // The first hex line is header and payload: dec0adde is 0xDEADC0DE little-endian, 0c000000 is
    // 12, 03000000 is 3, and 706179 is "pay".
    EXPECT_EQ(out, std::to_string(peer_port) + "\n" + "dec0adde0c00000003000000706179\n" + "706179\n");
}

}  // namespace

namespace {

// Sends everything in one sendall, 20 bytes a packet, so reads may cut packets anywhere. Shutting
// down the write side marks the end of the stream, and recv then keeps the connection open until
// the player closes it.
const char* const BURST = R"(
import socket, struct, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"".join(struct.pack("<III", 0xDEADC0DE, 12, 8) + b"%08d" % i for i in range(int(sys.argv[2]))))
s.shutdown(socket.SHUT_WR)
s.recv(1)
)";

TEST_F(StreamSockets, ABurstOfPacketsArrivesWholeAndInOrder)
{
    const int port = free_port();
    ASSERT_GE(call("network_create_server_raw", {0, port, 4}).real, 0);
    const int count = 10000;
    Peer peer;
    ASSERT_TRUE(peer.start(BURST, {std::to_string(port), std::to_string(count)}));
    // The disconnect is the sign that the stream has been read to its end, so the packets are
    // counted after it.
    EXPECT_TRUE(pump([] { return !events_of(NET_EVENT_DISCONNECT).empty(); }, 20000));
    const std::vector<Event> data = events_of(NET_EVENT_DATA);
    ASSERT_EQ(data.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        char expected[16];
        // The same format as the peer's, so packet 42 must read 00000042; a lost, doubled or
        // swapped packet shows up at its index.
        snprintf(expected, sizeof expected, "%08d", i);
        ASSERT_EQ(data[size_t(i)].data, expected) << i;
    }
}

}  // namespace
