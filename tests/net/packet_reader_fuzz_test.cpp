// tests/net/packet_reader_fuzz_test.cpp: every reader of peer bytes (packet splitter, frame
// parser, upgrade request and response, handshake messages, reliable header) fed valid input
// with bytes changed and cut at random places, by fixed seeds: under the sanitizers nothing may
// read or write out of bounds, hold more than the limits, or deliver more than it was given.
#include <sys/socket.h>

#include <random>

#include "net/handshake.h"
#include "net/packet_framing.h"
#include "net/websocket.h"
#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

// Each test builds well-formed bytes with framed() and frame(), damages them with mutate() and
// hands them over through in_pieces() or in one call. Every round makes a new socket object,
// except in the datagram test, where one socket serves all rounds. The expectations compare what
// was delivered, held or pointed to with the size of the damaged input, or check that counters and
// result codes stay in range. All random choices come from the one generator in the fixture, so
// adding or removing a draw changes all input after it.
class ReaderFuzz : public NetFixture {
protected:
    std::mt19937 random{20261215};

    std::string mutate(std::string bytes)
    {
        // Zero changes come up in about one round of four, and the input then stays valid. The
        // client test depends on this when it expects some upgrades to succeed.
        const int changes = int(random() % 4);
        for (int i = 0; i < changes && !bytes.empty(); ++i) {
            // The loop condition has just ruled out an empty string, so the remainder never
            // divides by zero. Since at is below the size, an inserted byte lands before an
            // existing one, never after the last.
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = char(random()); break;
            case 1: bytes.erase(at, 1); break;
            default: bytes.insert(at, 1, char(random())); break;
            }
        }
        return bytes;
    }
    // Hands the bytes to `feed` in pieces of random sizes.
    void in_pieces(const std::string& bytes, const std::function<void(const uint8_t*, size_t)>& feed)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            // The + 1 makes each piece 1 to 40 bytes long, so the loop moves on every time. The
            // minimum trims the last piece: with 7 bytes left and 20 drawn, n is 7.
            const size_t n = std::min(bytes.size() - at, size_t(random() % 40) + 1);
            feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
            at += n;
        }
    }
    size_t delivered_bytes() const
    {
        size_t n = 0;
        for (const Event& e : g_events) n += e.data.size();
        return n;
    }
};

std::string framed(const std::string& payload)
{
    std::string h(12, '\0');
    net_write_u32(reinterpret_cast<uint8_t*>(&h[0]), NET_PACKET_MAGIC);
    // The second word is 12, the length of this header itself; the third counts the payload alone.
    // framed("data") is therefore 16 bytes long with 4 in its last word.
    net_write_u32(reinterpret_cast<uint8_t*>(&h[4]), 12);
    net_write_u32(reinterpret_cast<uint8_t*>(&h[8]), uint32_t(payload.size()));
    return h + payload;
}

std::string frame(uint8_t opcode, const std::string& payload, bool fin = true, bool masked = false)
{
    std::vector<uint8_t> out;
    const uint8_t key[4] = {1, 2, 3, 4};
    net_websocket_frame_build(out, opcode, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                              masked ? key : nullptr);
    // The top bit of a WebSocket frame's first byte marks the final fragment. Clearing it turns
    // 0x82 into 0x02, a binary message that continues in a later frame.
    if (!fin) out[0] &= 0x7F;
    return std::string(out.begin(), out.end());
}

TEST_F(ReaderFuzz, SplitterAndFrameParserOfStreamSockets)
{
    for (const int kind : {0, 6})
        for (int round = 0; round < 300; ++round) {
            g_events.clear();
            NetSocket* s = net_socket_new(kind);
            s->slot = 5;
            std::string input;
            for (int i = 0; i < 4; ++i) {
                const std::string p = framed(std::string(random() % 200, 'p'));
                // For kind 6 the second packet is cut 5 bytes into its 12-byte header and a ping
                // goes between the two fragments, so the header has to be joined across frames
                // with a control frame in the middle. Packets 0 and 2 are masked and packet 3 is
                // not, which covers both forms.
                input += kind == 6 ? (i == 1 ? frame(2, p.substr(0, 5), false, true) + frame(9, "ping") +
                                                   frame(0, p.substr(5), true, true)
                                             : frame(2, p, true, i % 2 == 0))
                                   : p;
            }
            input = mutate(input);
            NetPollGuard guard;
            in_pieces(input, [&](const uint8_t* b, size_t n) {
                if (!s->dead) net_stream_route(s, nullptr, b, n);
            });
            EXPECT_LE(delivered_bytes(), input.size());
            // The three buffers are added up, so a length word damaged into a huge number must not
            // make them grow past the bytes that arrived.
            EXPECT_LE(s->held.size() + s->frame_held.size() + s->message.size(), input.size());
            net_socket_free(s);
        }
}

TEST_F(ReaderFuzz, UpgradeRequestsAndHandshakeRepliesAtAServer)
{
    const int server_id = int(call("network_create_server", {6, free_port(), 8}).real);
    NetServer* server = g_net_sockets[server_id].server;
    const std::string request = "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    std::string reply(16, '\0');
    net_write_u32(reinterpret_cast<uint8_t*>(&reply[0]), NET_REPLY_WORD_A);
    net_write_u32(reinterpret_cast<uint8_t*>(&reply[4]), NET_REPLY_WORD_B);
    net_write_u32(reinterpret_cast<uint8_t*>(&reply[8]), 16);
    for (int round = 0; round < 300; ++round) {
        NetPollGuard guard;
        NetSocket* client = net_socket_new(6);
        // The client is put together by hand, without a connection. Owner, slot, table entry,
        // master set and count are all filled in because dropping the client has to undo them and
        // bring the count back to 0.
        client->owner = server;
        client->state = NET_STATE_AWAIT_UPGRADE;
        client->slot = net_socket_slot_alloc();
        ASSERT_GE(client->slot, 0);
        g_net_sockets[client->slot].socket = client;
        g_net_sockets[client->slot].server_client = true;
        server->master.add(client);
        ++server->client_count;
        const std::string input = mutate(request + frame(2, reply, true, true) + frame(2, framed("data"), true, true));
        in_pieces(input, [&](const uint8_t* b, size_t n) {
            if (!client->dead) net_stream_route(client, server, b, n);
        });
        // Damaged input may already have made the reader drop the client. Checking dead first
        // keeps this to one drop per client, whichever side did it.
        if (!client->dead) net_server_drop_client(server, client);
        EXPECT_EQ(server->client_count, 0);
    }
}

TEST_F(ReaderFuzz, UpgradeResponsesGreetingsAndAcknowledgementsAtAClient)
{
    const std::string accept = net_websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ==");
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
    std::string ack(12, '\0');
    net_write_u32(reinterpret_cast<uint8_t*>(&ack[0]), NET_ACK_WORD_C);
    net_write_u32(reinterpret_cast<uint8_t*>(&ack[4]), NET_ACK_WORD_D);
    net_write_u32(reinterpret_cast<uint8_t*>(&ack[8]), 12);
    int upgraded = 0;
    for (int round = 0; round < 200; ++round) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        NetSocket* s = net_socket_new(6);
        s->fd = pair[0];
        s->websocket_accept = accept;
        const std::string input =
            mutate(response + frame(2, std::string(NET_GREETING, NET_GREETING_SIZE)) + frame(2, ack));
        // The response may come in pieces: the check waits (3) until its head is whole.
        int r = 3;
        in_pieces(input, [&](const uint8_t* b, size_t n) {
            if (s->fd < 0) return;  // refused: the socket was closed
            // MSG_NOSIGNAL turns a write to a closed peer into an error result; a SIGPIPE would
            // end the whole test process.
            ASSERT_EQ(send(pair[1], b, n, MSG_NOSIGNAL), ssize_t(n));
            if (r == 3) r = net_websocket_upgrade_check(s, 0, true);
        });
        if (r == 3 && s->fd >= 0) r = net_websocket_upgrade_check(s, 0, true);
        EXPECT_TRUE(r >= 0 && r <= 3);
        // Only result 2 goes on to the next stage, which reads the greeting and acknowledgement
        // already waiting in the socket. Its result is ignored, since damaged bytes may rightly be
        // refused.
        if (r == 2 && s->fd >= 0) {
            ++upgraded;
            net_handshake_ack_check(s, 0);
        }
        if (s->fd >= 0) close(s->fd);
        // Setting fd to -1 keeps a later step from closing the same number again, when it may
        // already belong to another file.
        s->fd = -1;
        close(pair[1]);
        net_socket_free(s);
    }
    EXPECT_GT(upgraded, 0);  // unchanged inputs still get through
}

TEST_F(ReaderFuzz, ReliableHeaders)
{
    const int slot = int(call("network_create_socket", {1}).real);
    for (int round = 0; round < 2000; ++round) {
        const std::string body(random() % 64, 'r');
        const std::vector<uint8_t> d =
            net_reliable_build(uint8_t(random() % 4), uint32_t(random()), reinterpret_cast<const uint8_t*>(body.data()),
                               body.size());
        const std::string input = mutate(std::string(d.begin(), d.end()));
        const uint8_t* payload = nullptr;
        size_t length = 0;
        if (net_reliable_receive(slot, reinterpret_cast<const uint8_t*>(input.data()), input.size(), "127.0.0.1", 9,
                                 &payload, &length)) {
            // The payload must be a range inside the input. Its end may equal the input's end, as
            // it does for an empty body.
            EXPECT_GE(payload, reinterpret_cast<const uint8_t*>(input.data()));
            EXPECT_LE(payload + length, reinterpret_cast<const uint8_t*>(input.data()) + input.size());
        }
    }
}

}  // namespace
