// tests/platform/socket_test.cpp: the POSIX socket layer: descriptors past 1023, datagrams of
// length 0, sends to a peer that has gone, the end of a stream told from a pause, waits that
// signals do not lengthen, and name lookups that may be given up.
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// A connected pair over loopback: the client and the accepted end.
void connected_pair(int& client, int& accepted)
{
    const int listener = socket_open_tcp();
    ASSERT_TRUE(socket_bind_any(listener, 0));
    ASSERT_TRUE(socket_listen(listener, 4));
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    client = socket_open_tcp();
    uint32_t loopback = 0;
    ASSERT_TRUE(socket_parse_dotted("127.0.0.1", &loopback));
    ASSERT_EQ(socket_connect(client, loopback, ntohs(a.sin_port)), 0);
    accepted = socket_accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(listener);
}

TEST(PlatformSocket, DescriptorsPast1023AreWaitedOnSafely)
{
    const long limit = socket_raise_descriptor_limit();
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    EXPECT_EQ(rlim_t(limit), r.rlim_cur);
    if (limit <= 1600) GTEST_SKIP() << "descriptor limit " << limit;
    int client = -1, accepted = -1;
    connected_pair(client, accepted);
    const int high = dup2(accepted, 1500);
    ASSERT_EQ(high, 1500);
    EXPECT_EQ(socket_wait_readable(high, 0), 0);
    ASSERT_EQ(socket_send(client, "ping", 4), 4);
    EXPECT_EQ(socket_wait_readable(high, 1000), 1);
    const int fds[2] = {client, high};
    int ready[2] = {-1, -1};
    EXPECT_EQ(socket_poll_readable(fds, 2, ready), 1);
    EXPECT_EQ(ready[0], high);
    EXPECT_EQ(socket_pending(high), 4u);
    for (int fd : {client, accepted, high}) close(fd);
}

TEST(PlatformSocket, AnEmptyDatagramIsReadAndTheNextOneFollows)
{
    const int a = socket_open_udp(), b = socket_open_udp();
    ASSERT_TRUE(socket_bind_any(b, 0));
    ASSERT_TRUE(socket_set_nonblocking(b, true));
    sockaddr_in where{};
    socklen_t n = sizeof where;
    getsockname(b, reinterpret_cast<sockaddr*>(&where), &n);
    uint32_t loopback = 0;
    socket_parse_dotted("127.0.0.1", &loopback);
    ASSERT_EQ(socket_send_to(a, loopback, ntohs(where.sin_port), "", 0), 0);
    ASSERT_EQ(socket_send_to(a, loopback, ntohs(where.sin_port), "hello", 5), 5);
    ASSERT_EQ(socket_wait_readable(b, 1000), 1);
    EXPECT_EQ(socket_pending(b), 0u);  // only the next datagram counts, and it is empty
    char bytes[16];
    uint32_t from = 0;
    uint16_t port = 0;
    size_t full = 0;
    EXPECT_EQ(socket_receive_from(b, bytes, sizeof bytes, &from, &port, &full), 0);
    EXPECT_EQ(from, loopback);
    ASSERT_EQ(socket_wait_readable(b, 1000), 1);
    EXPECT_EQ(socket_pending(b), 5u);
    // A datagram longer than the room is cut, and its length told.
    EXPECT_EQ(socket_receive_from(b, bytes, 3, &from, &port, &full), 3);
    EXPECT_EQ(full, 5u);
    EXPECT_EQ(socket_receive_from(b, bytes, sizeof bytes, &from, &port, &full), -1);
    EXPECT_TRUE(socket_would_block());
    close(a);
    close(b);
}

TEST(PlatformSocket, APeerThatLeftEndsTheStreamAndSendsFailWithoutASignal)
{
    int client = -1, accepted = -1;
    connected_pair(client, accepted);
    EXPECT_FALSE(socket_peer_closed(accepted));  // quiet, not ended
    socket_shutdown_close(client);
    ASSERT_EQ(socket_wait_readable(accepted, 1000), 1);
    EXPECT_TRUE(socket_peer_closed(accepted));
    // The first send may still be taken; a later one fails with EPIPE instead of killing us.
    long r = 0;
    for (int i = 0; i < 10 && r >= 0; ++i) {
        r = socket_send(accepted, "x", 1);
        usleep(10000);
    }
    EXPECT_EQ(r, -1);
    close(accepted);
}

TEST(PlatformSocket, AddressesAndRandomBytes)
{
    uint32_t a = 0;
    EXPECT_TRUE(socket_parse_dotted("10.0.0.255", &a));
    EXPECT_EQ(a, 0x0A0000FFu);
    EXPECT_FALSE(socket_parse_dotted("10.0.0", &a));
    EXPECT_FALSE(socket_parse_dotted("localhost", &a));
    EXPECT_TRUE(socket_lookup_host("localhost", &a));
    EXPECT_EQ(a >> 24, 127u);
    char text[16];
    socket_address_text(0xC0A80001u, text);
    EXPECT_STREQ(text, "192.168.0.1");
    uint8_t x[16] = {}, y[16] = {};
    ASSERT_TRUE(socket_random_bytes(x, sizeof x));
    ASSERT_TRUE(socket_random_bytes(y, sizeof y));
    EXPECT_NE(memcmp(x, y, sizeof x), 0);
}

// A wait on a socket that stays idle, with a signal every 20 ms: each interrupted poll goes on for
// what is left, so the wait ends on time.
TEST(PlatformSocket, SignalsDoNotLengthenAWait)
{
    int client = -1, accepted = -1;
    connected_pair(client, accepted);
    struct sigaction quiet = {}, saved = {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &saved), 0);
    std::atomic<bool> done{false};
    const pthread_t waiter = pthread_self();
    // For 2.5 s at most: a wait started again on each signal would last 2.8 s, not for ever.
    std::thread signaller([&] {
        for (int i = 0; i < 125 && !done; ++i) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int ready = socket_wait_readable(client, 300);
    const auto waited = std::chrono::steady_clock::now() - start;
    done = true;
    signaller.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(ready, 0);
    // Well before a wait started again would end, with seconds for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    close(client);
    close(accepted);
}

// A lookup its caller may give up answers as a plain one while the caller waits; given up at
// once, it returns without waiting for the resolver, whose thread ends on its own.
TEST(PlatformSocket, ALookupThatMayBeGivenUp)
{
    uint32_t a = 0;
    EXPECT_TRUE(socket_lookup_host("localhost", &a, [] { return false; }));
    EXPECT_EQ(a >> 24, 127u);
    const auto start = std::chrono::steady_clock::now();
    socket_lookup_host("localhost", &a, [] { return true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(socket_lookup_host("", &a, [] { return false; }));
}

}  // namespace
