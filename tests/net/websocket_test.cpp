// tests/net/websocket_test.cpp: WebSocket against outside judges: RFC 6455's accept example,
// Debian's wsproto parsing the frames built here (and building frames parsed here), and Debian's
// websockets library as server and client of raw and handshake sockets of kind 6.
#include "net/websocket.h"

#include <random>

#include "io/digest_builtins.h"
#include "net/packet_framing.h"
#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

// Byte i is (i * 7 + n) & 0xFF, so pattern(125) starts 125, 132, 139. Starting from n lets
// payloads of different lengths differ from their first byte in most cases. The Python scripts
// below repeat the formula, so both sides must change together.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + n) & 0xFF);
    return s;
}

// Two lower-case digits per byte, high half first: 0xE8 gives "e8". The loop variable is unsigned
// because a negative char would index before the digit table.
std::string hex(const std::string& bytes)
{
    static const char D[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += D[c >> 4];
        out += D[c & 15];
    }
    return out;
}

// Receives each finished message from the frame parser, with the result vector as context. The
// bytes are copied, so the results outlive the socket that parse_in_pieces frees before it
// returns.
bool collect(void* context, const uint8_t* bytes, size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// Feeds the bytes to the frame parser of a fresh client-side socket in pieces of random sizes.
std::vector<std::string> parse_in_pieces(const std::string& bytes, uint32_t seed)
{
    NetSocket* s = net_socket_new(NET_SOCKET_WEBSOCKET);
    std::vector<std::string> messages;
    std::mt19937 random(seed);
    size_t at = 0;
    while (at < bytes.size()) {
        // Pieces are 1 to 70000 bytes: the + 1 guarantees progress and the min stops at the end of
        // the input. One piece can hold several small frames, while a 200000-byte payload spans at
        // least three. The seed fixes the cuts, so a failure can be repeated.
        const size_t n = std::min(bytes.size() - at, size_t(random() % 70000) + 1);
        net_websocket_frame_parse(s, reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, collect, &messages);
        at += n;
    }
    net_socket_free(s);
    net_free_destroyed();
    return messages;
}

TEST(WebSocketFrames, TheAcceptValueOfRfc6455)
{
    // The key is 16 bytes in base64 and the answer is a 20-byte SHA-1 digest in base64. The
    // upgrade requests further down send this same key.
    EXPECT_EQ(net_websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Both sides of each change in the frame head: up to 125 the length sits in the second byte, 126
// to 65535 use two more bytes, and 65536 upwards use eight more. The wsproto script in the next
// test lists the same lengths by hand and in the same order.
const size_t LENGTHS[] = {0, 1, 125, 126, 65535, 65536, 200000};

TEST(WebSocketFrames, WsprotoParsesEveryFrameBuiltHere)
{
    std::string frames;
    for (const bool masked : {false, true})
        for (size_t n : LENGTHS) {
            std::vector<uint8_t> out;
            // The last key byte follows the length (125 gives 0x7D, 200000 gives 0x40), so the
            // mask varies between frames yet is the same on every run.
            const uint8_t key[4] = {0x12, 0x34, 0x56, uint8_t(n)};
            const std::string p = pattern(n);
            // Opcode 2 is a binary frame; a null key asks for an unmasked one. With the unmasked
            // pass first, the file holds seven unmasked frames followed by seven masked ones.
            net_websocket_frame_build(out, 2, reinterpret_cast<const uint8_t*>(p.data()), n, masked ? key : nullptr);
            // The length form follows the payload length.
            const uint8_t form = out[1] & 0x7F;
            // The low seven bits hold the length itself or a marker: 125 gives 125, 126 and 65535
            // give 126, 65536 gives 127. The top bit, checked next, says whether a mask key
            // follows.
            EXPECT_EQ(form, n <= 125 ? n : n <= 65535 ? 126 : 127) << n;
            EXPECT_EQ((out[1] & 0x80) != 0, masked);
            frames.append(reinterpret_cast<const char*>(out.data()), out.size());
        }
    const std::string dir = make_temp_dir("ws-frames");
    ASSERT_TRUE(write_file_bytes(dir + "/frames", frames.data(), frames.size()));
    std::string out;
    // The split point is the end of the unmasked half: compute it, then compare.
    size_t unmasked = 0;
    // The payloads add up to 331323 bytes and the unmasked heads to 3 * 2 + 2 * 4 + 2 * 10 = 34,
    // so the split is at 331357. A masked head would be four bytes longer.
    for (size_t n : LENGTHS) unmasked += n + (n <= 125 ? 2 : n <= 65535 ? 4 : 10);
    // The role decides what wsproto accepts: as a client it rejects masked frames, as a server
    // unmasked ones. Each half therefore goes to the opposite role. Printing a digest in place of
    // the payload keeps the output to one short line per frame.
    ASSERT_TRUE(python_run_code(R"(
import hashlib, sys
from wsproto.frame_protocol import FrameProtocol
data = open(sys.argv[1], "rb").read()
half = int(sys.argv[2])
for client, part in ((True, data[:half]), (False, data[half:])):
    p = FrameProtocol(client=client, extensions=[])
    p.receive_bytes(part)
    for f in p.received_frames():
        print(f.opcode.value, f.frame_finished, len(f.payload), hashlib.sha1(bytes(f.payload)).hexdigest())
)",
                                {dir + "/frames", std::to_string(unmasked)}, out));
    std::string expected;
    // One pass for each half: once unmasked, the payloads are the same, so both halves must print
    // identical lines.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t n : LENGTHS) {
            const std::string p = pattern(n);
            expected += "2 True " + std::to_string(n) + " " + sha1_hex(p.data(), p.size()) + "\n";
        }
    EXPECT_EQ(out, expected);
}

TEST(WebSocketFrames, FramesBuiltByWsprotoParseHereInAnyPieces)
{
    // Whole messages of every length form, masked and not, then one message in three fragments
    // with a ping between them, a pong, and a text frame.
    std::string out;
    // wsproto masks what it sends as a client and not what it sends as a server, so the two rounds
    // cover both forms. The bytes are printed as hex to pass through standard output as plain
    // text.
    ASSERT_TRUE(python_run_code(R"(
import sys
from wsproto.frame_protocol import FrameProtocol
out = b""
for client in (True, False):
    p = FrameProtocol(client=client, extensions=[])
    for n in (0, 1, 125, 126, 65535, 65536, 200000):
        out += p.send_data(bytes((i * 7 + n) & 255 for i in range(n)), fin=True)
    out += p.send_data(b"frag1-", fin=False)
    out += p.ping(b"are you there")
    out += p.send_data(b"frag2-", fin=False)
    out += p.send_data(b"frag3", fin=True)
    out += p.pong(b"yes")
    out += p.send_data("text", fin=True)
sys.stdout.write(out.hex())
)",
                                {}, out));
    std::string bytes;
    for (size_t i = 0; i + 1 < out.size(); i += 2) bytes += char(std::stoi(out.substr(i, 2), nullptr, 16));
    std::vector<std::string> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t n : LENGTHS) expected.push_back(pattern(n));
        // The ping sits between the first two fragments, so this entry holds only if a control
        // frame neither breaks the assembly nor shows up as a message. The pong likewise leaves no
        // entry.
        expected.push_back("frag1-frag2-frag3");
        expected.push_back("text");
    }
    for (uint32_t seed : {1u, 2u, 3u}) EXPECT_EQ(parse_in_pieces(bytes, seed), expected) << seed;
}

TEST(WebSocketFrames, UnsupportedOpcodesAndCloseEndTheReadAndOversizeFramesAreRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> messages;
    };
    // Builds a normal unmasked frame, then overwrites its first byte with the one given. That
    // allows heads with a cleared final bit, such as 0x00, which a plain build call has no
    // argument for.
    const auto frame = [](uint8_t first, const std::string& payload) {
        std::vector<uint8_t> out;
        net_websocket_frame_build(out, first & 0x0F, reinterpret_cast<const uint8_t*>(payload.data()),
                                  payload.size(), nullptr);
        out[0] = first;
        return std::string(out.begin(), out.end());
    };
    // 0x82 is a final binary frame, 0x83 a reserved opcode, and 0x88 a close, here with status
    // 1000. In the continuation case 0x00 leaves the message open and 0x80 ends it, giving "xy".
    // The two oversize heads announce 2^32 bytes and a length with its top bit set; their explicit
    // size of 10 is needed because the literals contain zero bytes.
    const Case cases[] = {
        {"reserved opcode drops the rest", frame(0x82, "a") + frame(0x83, "b") + frame(0x82, "c"), {"a"}},
        {"close drops the rest", frame(0x82, "a") + frame(0x88, "\x03\xe8") + frame(0x82, "c"), {"a"}},
        {"continuation with no start", frame(0x00, "x") + frame(0x80, "y"), {"xy"}},
        {"length past the limit", std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10), {}},
        {"64-bit length with the top bit", std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_in_pieces(c.bytes, 7), c.messages) << c.name;
}

class WebSocketPeers : public NetFixture {};

// Listens on port 0, so the system picks a free port, and prints it as the first line for the test
// to read. In handshake mode it greets first and checks the first 12 bytes of the reply before
// acknowledging; then it echoes each message. Its second argument is how many seconds it serves.
const char* const PY_SERVER = R"(
import asyncio, struct, sys, websockets
mode = sys.argv[1]
async def handler(ws):
    if mode == "handshake":
        await ws.send(b"NetHandshakeHello\0")
        reply = await ws.recv()
        if reply[:12] != struct.pack("<III", 0x3174656E, 0x796C7072, 16):
            return
        await ws.send(struct.pack("<III", 0x316B6361, 0x6B6F6B6F, 12))
    async for message in ws:
        await ws.send(message)
async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None, compression=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(float(sys.argv[2]))
asyncio.run(main())
)";

// PY_CLIENT repeats these sizes by hand.
const size_t PEER_SIZES[] = {0, 125, 126, 65535, 65536, 1000000};

TEST_F(WebSocketPeers, APlayerClientTalksToAWebsocketsServer)
{
    for (const char* mode : {"raw", "handshake", "raw-nonblocking", "handshake-nonblocking"}) {
        g_events.clear();
        const bool handshake = std::string(mode).rfind("handshake", 0) == 0;
        const bool nonblocking = std::string(mode).find("nonblocking") != std::string::npos;
        Peer peer;
        // The server's 20 seconds start after it has printed its port, so a slow Python start does
        // not use them up, but all transfers of one mode must fit in them.
        ASSERT_TRUE(peer.start(PY_SERVER, {handshake ? "handshake" : "raw", "20"}));
        // The server's start (a python3 import) takes seconds on a loaded machine.
        ASSERT_TRUE(pump([&] { peer.done(); return peer.child.output.find('\n') != std::string::npos; }, 20000));
        const int port = std::stoi(peer.child.output);
        const int s = int(call("network_create_socket", {6}).real);
        call("network_set_config", {1, nonblocking ? 1 : 0});
        ASSERT_EQ(call(handshake ? "network_connect" : "network_connect_raw", {s, "127.0.0.1", port}).real, 0)
            << mode;
        // The 0 from a non-blocking connect only says that it has begun. The outcome comes as an
        // event, which has to arrive before anything is sent.
        if (nonblocking) {
            ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_NONBLOCKING).empty(); })) << mode;
            EXPECT_EQ(events_of(NET_EVENT_NONBLOCKING)[0].succeeded, 1) << mode;
        }
        // Events are kept for the whole mode, so this counts the echoes already checked and is the
        // index of the next one.
        size_t seen = 0;
        for (size_t n : PEER_SIZES)
            for (const bool framed : {false, true}) {
                const std::string p = pattern(n);
                const int32_t b = buffer_of(p);
                const double sent = call(framed ? "network_send_packet" : "network_send_raw", {s, b, int(n)}).real;
                EXPECT_GT(sent, double(n)) << n;  // a frame head (and, framed, the packet header) besides
                ASSERT_TRUE(pump([&] { return events_of(NET_EVENT_DATA).size() > seen; })) << mode << " " << n;
                const Event e = events_of(NET_EVENT_DATA)[seen++];
                EXPECT_EQ(e.id, s);
                // A packet's echo comes back with its header, yet the event must hold the bare
                // payload, just as for a raw send. Comparing to a bool keeps a mismatch from
                // printing up to a million bytes.
                EXPECT_TRUE(e.data == p) << mode << " " << n << " framed " << framed;
                buffer_destroy(b);
            }
        call("network_destroy", {s});
    }
}

// A failed assert or a timeout ends in the except branch and prints a "failed:" line, so the test
// sees the reason where it expects "ok". The list is sent as one message in three fragments and
// must be echoed whole. Awaiting the ping's result requires a pong from the player within five
// seconds.
const char* const PY_CLIENT = R"(
import asyncio, hashlib, struct, sys, websockets
mode, port = sys.argv[1], int(sys.argv[2])
async def main():
    # The player leaves close frames unanswered: do not wait long for an answer.
    async with websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, compression=None,
                                  close_timeout=0.2) as ws:
        if mode == "handshake":
            greeting = await ws.recv()
            assert greeting == b"NetHandshakeHello\0", greeting
            await ws.send(struct.pack("<IIII", 0x3174656E, 0x796C7072, 16, 0))
            ack = await ws.recv()
            assert ack == struct.pack("<III", 0x316B6361, 0x6B6F6B6F, 12), ack
        for n in (0, 125, 126, 65535, 65536, 1000000):
            data = bytes((i * 7 + n) & 255 for i in range(n))
            await ws.send(data)
            assert await ws.recv() == data, n
        await ws.send([b"frag1-", b"frag2-", b"frag3"])
        assert await ws.recv() == b"frag1-frag2-frag3"
        await asyncio.wait_for(await ws.ping(b"ping"), 5)
        await ws.send(b"after the ping")
        assert await ws.recv() == b"after the ping"
        print("ok", flush=True)
try:
    asyncio.run(main())
except Exception as e:
    print("failed:", repr(e)[:200], flush=True)
)";

TEST_F(WebSocketPeers, AWebsocketsClientTalksToAPlayerServer)
{
    for (const char* mode : {"raw", "handshake"}) {
        g_events.clear();
        const int port = free_port();
        const bool handshake = std::string(mode) == "handshake";
        const int server = int(call(handshake ? "network_create_server" : "network_create_server_raw", {6, port, 4}).real);
        ASSERT_GE(server, 0);
        // The player's half of the echo runs inside the data event: each message goes back as one
        // raw send, including the empty one.
        g_on_event = [](const Event& e) {
            if (e.type != NET_EVENT_DATA) return;
            const int32_t b = buffer_of(e.data);
            call("network_send_raw", {e.id, b, int(e.data.size())});
            buffer_destroy(b);
        };
        Peer peer;
        ASSERT_TRUE(peer.start(PY_CLIENT, {mode, std::to_string(port)}));
        EXPECT_EQ(pump_until_done(peer, 20000), "ok\n") << mode;
        EXPECT_EQ(events_of(NET_EVENT_CONNECT).size(), 1u) << mode;
        // Waiting for the disconnect keeps it from landing among the next mode's events.
        ASSERT_TRUE(pump([] { return !events_of(NET_EVENT_DISCONNECT).empty(); })) << mode;
        call("network_destroy", {server});
    }
}

TEST_F(WebSocketPeers, UpgradeRequestsAreHeldToTheirBlankLineAndCheckedAsTheyCome)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool upgraded;
    };
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // The three pieces are cut after "GET" and again after "Upgrade: websocket", just before its
    // line end. The lower-case request also lacks a version line and is still upgraded. The last
    // head is 20005 bytes without a blank line, and must lead to a close instead of an endless
    // wait.
    const Case cases[] = {
        {"in one piece", {good}, true},
        {"in three pieces", {good.substr(0, 3), good.substr(3, 40), good.substr(43)}, true},
        {"lower-case names", {"GET / HTTP/1.1\r\nupgrade: WebSocket\r\nconnection: upgrade\r\nsec-websocket-key: " +
                              key + "\r\n\r\n"},
         true},
        {"no key", {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"}, false},
        {"not GET", {"POST / HTTP/1.1\r\n\r\n"}, false},
        {"upgrade to something else", {"GET / HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n"}, false},
        {"a head that never ends", {"GET /" + std::string(20000, 'a')}, false},
    };
    const int port = free_port();
    const int server = int(call("network_create_server_raw", {6, port, 4}).real);
    for (const Case& c : cases) {
        g_events.clear();
        std::string code = "import socket, sys, time\ns = socket.create_connection(('127.0.0.1', " +
                           std::to_string(port) + "))\n";
        // Hex spares the script any quoting of line ends, and the pause makes it likely that the
        // pieces arrive in separate reads.
        for (const std::string& piece : c.pieces) code += "s.sendall(bytes.fromhex('" + hex(piece) + "')); time.sleep(0.05)\n";
        // Reads until a blank line or the end of the connection, then prints the status line, or
        // "closed" if nothing came. If neither happens within five seconds the script fails and
        // prints neither.
        code += "s.settimeout(5)\ngot = b''\nwhile True:\n    more = s.recv(4096)\n    if not more or b'\\r\\n\\r\\n' in got + more: "
                "got += more; break\n    got += more\nprint(got.split(b'\\r\\n')[0].decode() if got else 'closed')\n";
        Peer peer;
        ASSERT_TRUE(peer.start(code));
        const std::string out = pump_until_done(peer);
        EXPECT_EQ(out, c.upgraded ? "HTTP/1.1 101 Switching Protocols\n" : "closed\n") << c.name;
        EXPECT_EQ(events_of(NET_EVENT_CONNECT).size(), c.upgraded ? 1u : 0u) << c.name;
        // The condition is never true, so this polls for its full limit and lets the server notice
        // that the client has gone. Seven clients pass through a server that takes four.
        pump([] { return false; }, 30);
    }
    call("network_destroy", {server});
}

// The response is well formed except that its accept value is fixed instead of computed from the
// request's key. The last recv holds the connection open, so the connect cannot fail merely
// because the server hung up.
const char* const BAD_RESPONSE_SERVER = R"(
import socket, sys
l = socket.socket(); l.bind(("127.0.0.1", 0)); l.listen(1)
print(l.getsockname()[1], flush=True)
c, _ = l.accept()
request = b""
while b"\r\n\r\n" not in request: request += c.recv(4096)
c.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          b"Sec-WebSocket-Accept: s3pPLMBUCPogdHeX5H+xOsmo+xo=\r\n\r\n")
c.recv(10)
)";

TEST_F(WebSocketPeers, AResponseWithTheWrongAcceptValueFailsTheConnect)
{
    Peer peer;
    ASSERT_TRUE(peer.start(BAD_RESPONSE_SERVER));
    ASSERT_TRUE(pump([&] { peer.done(); return peer.child.output.find('\n') != std::string::npos; }));
    const int s = int(call("network_create_socket", {6}).real);
    // On a blocking connect the upgrade is part of the call, so the wrong value shows as -1 here
    // and not as a later event.
    EXPECT_EQ(call("network_connect_raw", {s, "127.0.0.1", std::stoi(peer.child.output)}).real, -1);
    pump_until_done(peer);
}

}  // namespace
