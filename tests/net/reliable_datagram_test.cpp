// tests/net/reliable_datagram_test.cpp: reliable datagrams: the checked header, duplicates,
// acknowledgement lists, and 10,000 payloads between two sockets through a python3 relay that
// drops, duplicates, reorders and damages datagrams by a fixed seed.
#include "net/reliable_datagram.h"

#include <arpa/inet.h>

#include "io/ini_file.h"
#include "net/packet_framing.h"
#include "platform/socket.h"
#include "runtime/hash.h"
#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

class Reliable : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        net_reliable_reset();
    }
    void TearDown() override
    {
        net_reliable_reset();
        g_net_reliable_resend_s = 0.5f;
        g_net_reliable_ack_s = 0.1f;
        NetFixture::TearDown();
    }
};

// A plain UDP socket of the test's own that plays the peer; its port.
struct Observer {
    int fd = socket_open_udp();
    int port = 0;
    Observer()
    {
        socket_bind_any(fd, 0);
        socket_set_nonblocking(fd, true);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Observer() { close(fd); }
    /// The datagrams that came: waits (the bound only guards against a hang) until at least
    /// `expected` are in, since the system may hand a loopback datagram over later than its
    /// send returns on a loaded machine, then takes whatever else is waiting.
    std::vector<std::vector<uint8_t>> take(size_t expected)
    {
        std::vector<std::vector<uint8_t>> out;
        uint8_t bytes[65536];
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            uint32_t from = 0;
            uint16_t port_from = 0;
            const long r = socket_receive_from(fd, bytes, sizeof bytes, &from, &port_from, nullptr);
            if (r >= 0) {
                out.emplace_back(bytes, bytes + r);
                continue;
            }
            if (out.size() >= expected || std::chrono::steady_clock::now() >= give_up) break;
            socket_wait_readable(fd, 100);
        }
        return out;
    }
};

std::vector<uint32_t> listed(const std::vector<uint8_t>& d)
{
    std::vector<uint32_t> out;
    for (size_t at = NET_RELIABLE_HEADER_SIZE; at + 4 <= d.size(); at += 4) out.push_back(net_read_u32(d.data() + at));
    return out;
}

TEST_F(Reliable, TheHeaderIsLittleEndianAndCheckedOverEverythingAfterTheCheck)
{
    const uint8_t body[] = {'a', 'b'};
    const std::vector<uint8_t> d = net_reliable_build(1, 0x01020304, body, 2);
    ASSERT_EQ(d.size(), 14u);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4, d.end()),
              (std::vector<uint8_t>{1, 0, 0, 0, 4, 3, 2, 1, 'a', 'b'}));
    EXPECT_EQ(net_read_u32(d.data()), hash_bytes32(d.data() + 4, 10));
}

TEST_F(Reliable, ReceivingFiltersDamageAndDuplicatesAndAcknowledgesEveryCopy)
{
    const int slot = int(call("network_create_socket", {1}).real);
    Observer peer;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    const auto receive = [&](const std::vector<uint8_t>& d) {
        return net_reliable_receive(slot, d.data(), d.size(), "127.0.0.1", peer.port, &payload, &length);
    };
    const uint8_t body[] = {'x', 'y', 'z'};
    std::vector<uint8_t> damaged = net_reliable_build(1, 5, body, 3);
    damaged.back() ^= 1;
    std::vector<uint8_t> plain = net_reliable_build(0, 0, body, 3);
    plain.erase(plain.begin() + 8, plain.begin() + 12);  // kind 0: the payload follows the kind word
    net_write_u32(plain.data(), hash_bytes32(plain.data() + 4, plain.size() - 4));
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool delivered;
        std::string payload;
    };
    const Case cases[] = {
        {"new", net_reliable_build(1, 5, body, 3), true, "xyz"},
        {"duplicate", net_reliable_build(1, 5, body, 3), false, ""},
        {"damaged", damaged, false, ""},
        {"plain", plain, true, "xyz"},
        {"unknown kind", net_reliable_build(7, 6, body, 3), false, ""},
        {"too short", std::vector<uint8_t>(6, 0), false, ""},
        {"sequence 0 is still a number", net_reliable_build(1, 0, body, 1), true, "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receive(c.datagram), c.delivered) << c.name;
        if (c.delivered) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), length), c.payload) << c.name;
        }
    }
    // The acknowledgement list goes out after the interval: the duplicate is listed again (its
    // first acknowledgement may have been lost); the list itself is not kept for resending.
    g_net_reliable_ack_s = 0.0f;
    usleep(2000);
    net_reliable_service();
    const auto got = peer.take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][4], 2);
    EXPECT_EQ(listed(got[0]), (std::vector<uint32_t>{5, 5, 0}));
    EXPECT_EQ(net_reliable_unacknowledged(), 0u);
    // 254 pending numbers send the list at once.
    for (uint32_t s = 100; s < 100 + 254; ++s) receive(net_reliable_build(1, s, body, 1));
    const auto full = peer.take(1);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(listed(full[0]).size(), 254u);
}

TEST_F(Reliable, ResendsStopOnAcknowledgementOrAfterTheirLimit)
{
    g_net_reliable_resend_s = 0.0f;  // due as soon as the clock moves on
    const int slot = int(call("network_create_socket", {1}).real);
    call("network_set_config", {2, slot});
    Observer peer;
    const int32_t b = buffer_of("hello");
    // The sequence counter skips 0; the result counts payload bytes.
    EXPECT_EQ(call("network_send_udp", {slot, "127.0.0.1", peer.port, b, 5}).real, 5);
    EXPECT_EQ(call("network_send_udp", {slot, "127.0.0.1", peer.port, b, 2}).real, 2);
    EXPECT_EQ(net_reliable_unacknowledged(), 2u);
    auto sent = peer.take(2);
    ASSERT_EQ(sent.size(), 2u);
    const uint32_t first = net_read_u32(sent[0].data() + 8), second = net_read_u32(sent[1].data() + 8);
    EXPECT_NE(first, 0u);
    // Acknowledge the first through the socket's own read path: a list from the peer.
    // A number never sent (or already freed) changes nothing.
    uint8_t list[8];
    net_write_u32(list, first);
    net_write_u32(list + 4, 999999);
    const std::vector<uint8_t> ack = net_reliable_build(2, 77, list, 8);
    uint32_t loopback = 0;
    socket_parse_dotted("127.0.0.1", &loopback);
    // The socket was bound by its first send: find its port.
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(g_net_sockets[slot].socket->fd, reinterpret_cast<sockaddr*>(&a), &n);
    socket_send_to(peer.fd, loopback, ntohs(a.sin_port), ack.data(), ack.size());
    ASSERT_TRUE(pump([] { return net_reliable_unacknowledged() == 1; }, 2000));
    EXPECT_TRUE(g_events.empty());  // an acknowledgement list delivers nothing
    // The other is resent, unchanged, until its resend limit.
    g_net_reliable_max_resends = 3;
    for (int i = 0; i < 10; ++i) {
        usleep(2000);
        net_reliable_service();
    }
    EXPECT_EQ(net_reliable_unacknowledged(), 0u);
    sent = peer.take(3);
    EXPECT_EQ(sent.size(), 3u);
    for (const auto& d : sent) EXPECT_EQ(net_read_u32(d.data() + 8), second);
    g_net_reliable_max_resends = 20;
    buffer_destroy(b);
}

TEST_F(Reliable, AReceiverWithReliableModeOffGetsTheDatagramWholeHeaderIncluded)
{
    const int sender = int(call("network_create_socket", {1}).real);
    const int receiver = int(call("network_create_socket_ext", {1, 0}).real);
    call("network_set_config", {2, sender});
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(g_net_sockets[receiver].socket->fd, reinterpret_cast<sockaddr*>(&a), &n);
    const int32_t b = buffer_of("hello");
    EXPECT_EQ(call("network_send_udp", {sender, "127.0.0.1", ntohs(a.sin_port), b, 5}).real, 5);
    ASSERT_TRUE(pump([] { return !g_events.empty(); }, 2000));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, receiver);
    ASSERT_EQ(g_events[0].size, 5 + int(NET_RELIABLE_HEADER_SIZE));
    const std::string& d = g_events[0].data;
    EXPECT_EQ(d.substr(NET_RELIABLE_HEADER_SIZE), "hello");
    EXPECT_EQ(uint8_t(d[4]), 1);  // reliable data
    buffer_destroy(b);
}

TEST_F(Reliable, NamedSettingsTakeOnlyPositiveNumbersUpToTheirCaps)
{
    struct Case {
        const char* name;
        const char* value;
        bool taken;
        float resend, ack;
    };
    const Case cases[] = {
        {"reliable_resend_s", "2.5", true, 2.5f, 0.1f},
        {"reliable_resend_s", "60", true, 60.0f, 0.1f},
        {"reliable_resend_s", "60.5", false, 0.5f, 0.1f},
        {"reliable_ack_s", "10", true, 0.5f, 10.0f},
        {"reliable_ack_s", "11", false, 0.5f, 0.1f},
        {"reliable_ack_s", "0", false, 0.5f, 0.1f},
        {"reliable_ack_s", "-1", false, 0.5f, 0.1f},
        {"reliable_ack_s", "0.2s", false, 0.5f, 0.1f},
        {"reliable_ack_s", "", false, 0.5f, 0.1f},
        {"reliable_ack_s", "nan", false, 0.5f, 0.1f},
        {"reliable_other", "1", false, 0.5f, 0.1f},
    };
    for (const Case& c : cases) {
        g_net_reliable_resend_s = 0.5f;
        g_net_reliable_ack_s = 0.1f;
        EXPECT_EQ(net_reliable_setting(c.name, c.value), c.taken) << c.name << "=" << c.value;
        EXPECT_EQ(g_net_reliable_resend_s, c.resend) << c.name << "=" << c.value;
        EXPECT_EQ(g_net_reliable_ack_s, c.ack) << c.name << "=" << c.value;
    }
    EXPECT_FALSE(net_reliable_setting(nullptr, "1"));
    EXPECT_FALSE(net_reliable_setting("reliable_ack_s", nullptr));

    // The options file's Network section feeds the same hook; a refused value keeps the default.
    g_net_reliable_resend_s = 0.5f;
    g_net_reliable_ack_s = 0.1f;
    IniFile* options = ini_parse_text("[Network]\nreliable_resend_s=3\nreliable_ack_s=99\n");
    net_reliable_settings_from_options(options);
    EXPECT_EQ(g_net_reliable_resend_s, 3.0f);
    EXPECT_EQ(g_net_reliable_ack_s, 0.1f);
    ini_close(options);
    net_reliable_settings_from_options(nullptr);
    g_net_reliable_resend_s = 0.5f;
}

TEST_F(Reliable, AnIdlePeerIsFreedOnlyOnceItsAcknowledgementsAreOut)
{
    const int slot = int(call("network_create_socket", {1}).real);
    Observer peer;
    const uint8_t body[] = {'q'};
    const uint8_t* payload = nullptr;
    size_t length = 0;
    const float idle = g_net_reliable_peer_idle_s;
    g_net_reliable_peer_idle_s = 0.0f;
    g_net_reliable_ack_s = 3600.0f;
    const std::vector<uint8_t> d = net_reliable_build(1, 42, body, 1);
    ASSERT_TRUE(net_reliable_receive(slot, d.data(), d.size(), "127.0.0.1", peer.port, &payload, &length));
    usleep(2000);
    net_reliable_service();
    EXPECT_EQ(net_reliable_peer_count(), 1u);  // its acknowledgement is still owed
    g_net_reliable_ack_s = 0.0f;
    net_reliable_service();
    EXPECT_EQ(net_reliable_peer_count(), 0u);
    const auto got = peer.take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(listed(got[0]), std::vector<uint32_t>{42});
    g_net_reliable_peer_idle_s = idle;
}

const char* const RELAY = R"(
import random, socket, sys, time
a_port, b_port, count_expected = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261215)
r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
r.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
r.bind(("127.0.0.1", 0))
print(r.getsockname()[1], flush=True)
held = None
last = time.time()
forwarded = 0
while True:
    data, (host, port) = r.recvfrom(65536)
    if data == b"quit":
        print(forwarded, round((time.time() - last) * 1000), flush=True)
        break
    dest = ("127.0.0.1", a_port if port == b_port else b_port)
    last = time.time()
    roll = rng.random()
    if roll < 0.10:
        continue                      # dropped
    if roll < 0.15:
        i = rng.randrange(len(data))  # damaged
        data = data[:i] + bytes([data[i] ^ 0x5A]) + data[i + 1:]
    out = [data]
    if rng.random() < 0.05:
        out.append(data)              # duplicated
    if held is None and rng.random() < 0.05:
        held = (out, dest)            # sent after the next one
        continue
    for d in out:
        r.sendto(d, dest); forwarded += 1
    if held is not None:
        for d in held[0]:
            r.sendto(d, held[1]); forwarded += 1
        held = None
)";

TEST_F(Reliable, TenThousandPayloadsThroughALossyRelayArriveExactlyOnce)
{
    g_net_reliable_resend_s = 0.05f;
    g_net_reliable_ack_s = 0.01f;
    const int a_port = free_port(), b_port = free_port();
    const int a = int(call("network_create_socket_ext", {1, a_port}).real);
    const int b = int(call("network_create_socket_ext", {1, b_port}).real);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    call("network_set_config", {2, a});
    call("network_set_config", {2, b});
    const int count = 10000;
    Peer relay;
    ASSERT_TRUE(relay.start(RELAY, {std::to_string(a_port), std::to_string(b_port), std::to_string(count)}));
    ASSERT_TRUE(pump([&] { relay.done(); return relay.child.output.find('\n') != std::string::npos; }));
    const int relay_port = std::stoi(relay.child.output);
    std::vector<int> seen(count, 0);
    int received = 0;
    g_on_event = [&](const Event& e) {
        if (e.type != NET_EVENT_DATA) return;
        EXPECT_EQ(e.id, b) << e.data << " from " << e.port << " a " << a_port << " b " << b_port;
        const int n = std::stoi(e.data.substr(3));
        ASSERT_TRUE(n >= 0 && n < count) << e.data;
        ++seen[size_t(n)];
        ++received;
    };
    int sent = 0;
    const auto start = std::chrono::steady_clock::now();
    while (received < count && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        for (int i = 0; i < 50 && sent < count; ++i, ++sent) {
            char text[16];
            snprintf(text, sizeof text, "msg%05d", sent);
            const int32_t buffer = buffer_of(text);
            EXPECT_EQ(call("network_send_udp", {a, "127.0.0.1", relay_port, buffer, 8}).real, 8);
            buffer_destroy(buffer);
        }
        net_poll();
        usleep(500);
    }
    EXPECT_EQ(received, count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[size_t(i)], 1) << i;
    // Both ends fall silent: every datagram acknowledged, nothing left to send. The last
    // acknowledgements of late copies may still go out in the first moments (later on a loaded
    // machine, where the pumps run late, for which the quiet time leaves a second and a half);
    // after that, for half a second at least, nothing: a resend (every 50 ms) or an
    // acknowledgement list (every 10 ms) still going would show.
    EXPECT_TRUE(pump([] { return net_reliable_unacknowledged() == 0; }, 10000));
    const auto quiet_start = std::chrono::steady_clock::now();
    pump([] { return false; }, 2000);
    Observer quitter;
    uint32_t loopback = 0;
    socket_parse_dotted("127.0.0.1", &loopback);
    socket_send_to(quitter.fd, loopback, uint16_t(relay_port), "quit", 4);
    const std::string out = pump_until_done(relay);
    const int silent_ms = std::stoi(out.substr(out.find(' ', out.find('\n')) + 1));
    const int waited_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   quiet_start).count());
    EXPECT_GE(silent_ms, 500) << out << " waited " << waited_ms;
}

}  // namespace
