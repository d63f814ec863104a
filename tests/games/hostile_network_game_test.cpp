// tests/games/hostile_network_game_test.cpp: hostile peers against a game's raw server.
//
// Six peers connect: two announce packets of almost 4 GiB, four announce 90 MiB packets (under the
// per-packet limit the options file sets, 100 MiB) and each streams 60 MiB of them as fast as the
// player takes it. The announcements over the limit are refused at once; the held bytes of all
// connections together stay under the default total limit (64 MiB), so the peers whose reads
// pass it are dropped with their disconnect events, and the player's peak memory stays far below
// what holding every announced packet would take. A seventh, well-behaved peer is then served
// a small packet as usual, and the game's steps went on all the while.
// With -debug, the debugger's announcement comes from a socket bound to the loopback address:
// every datagram socket of the player is.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

constexpr uint32_t MAGIC = 0xDEADC0DEu;
constexpr size_t MIB = size_t(1) << 20;

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint8_t> header(uint32_t payload)
{
    std::vector<uint8_t> h(12);
    const uint32_t words[3] = {MAGIC, 12, payload};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b) h[size_t(w * 4 + b)] = uint8_t(words[w] >> (8 * b));
    return h;
}

// A /proc/<pid>/status field in KiB (VmRSS, VmHWM); -1 when unreadable.
long status_kib(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Server on the port; every networking event prints its type, socket and size; the steps are
// counted; the game ends once the game folder holds "stop".
std::string server_game(int port)
{
    return game_listing::GameText("name=hostile_net")
        .builtins("async_map")
        .code("create", "global.steps = 0;\n"
                        "global.server = network_create_server_raw(0, " + std::to_string(port) + ", 10);\n"
                        "debug_message('server ' + string(global.server));\n")
        .code("step", "global.steps = global.steps + 1;\n"
                      "if (file_exists('stop')) {\n"
                      "    debug_message('steps ' + string(global.steps));\n    game_end();\n}\n")
        .code("network", "debug_message('net ' + string(ds_map_find_value(async_map, 'type')));\n"
                         "debug_message('socket ' + string(ds_map_find_value(async_map, 'socket')));\n"
                         "debug_message('size ' + string(ds_map_find_value(async_map, 'size')));\n")
        .lines("ini Network packet_limit_mb 100\n"
               "object host\nevent create 0 create\nevent step 0 step\nevent other 68 network\n"
               "room only speed=60 width=64 height=64\ninstance 0 0 host\n")
        .text();
}

TEST(HostileNetwork, HugeAnnouncementsAndFloodsStayWithinTheHeldLimit)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const int port = free_port();
    const GameResult r = hostile::build("hostile_net", server_game(port));
    ASSERT_TRUE(r.built) << r.build_log;
    // The sanitizer's quarantine would keep freed blocks mapped: a small one keeps the peak honest.
    const hostile::Child child =
        hostile::start(r, "output.txt", {{"ASAN_OPTIONS", hostile::asan_options_with("quarantine_size_mb=16")}});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.wait_for("server ", 1, 60)) << child.output();
    const long base_kib = status_kib(child.pid, "VmRSS");

    std::vector<int> peers;
    for (int i = 0; i < 6; ++i) {
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0) << "peer " << i;
        peers.push_back(fd);
    }
    for (int i = 0; i < 6; ++i) {
        const std::vector<uint8_t> h = header(i < 2 ? 0xFFFFFFF0u : uint32_t(90 * MIB));
        ASSERT_EQ(send(peers[size_t(i)], h.data(), h.size(), MSG_NOSIGNAL), ssize_t(h.size()));
    }
    // The four floods, round robin without blocking, until each sent 60 MiB or was dropped.
    const std::vector<uint8_t> chunk(MIB, 0x5A);
    std::vector<size_t> sent(6, 0);
    std::vector<bool> done(6, false);
    done[0] = done[1] = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
        bool all = true, moved = false;
        for (int i = 2; i < 6; ++i) {
            if (done[size_t(i)]) continue;
            all = false;
            const size_t want = std::min(chunk.size(), 60 * MIB - sent[size_t(i)]);
            const ssize_t n = send(peers[size_t(i)], chunk.data(), want, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent[size_t(i)] += size_t(n);
                moved = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                done[size_t(i)] = true;  // dropped by the player
            }
            if (sent[size_t(i)] >= 60 * MIB) done[size_t(i)] = true;
        }
        if (all) break;
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The player reads what was sent and drops the peers over the limit (at least five, see
    // below: the wait ends there, however long it takes); then the well-behaved peer sends its
    // packet. Whole lines are waited for: "size 5" alone would also be the start of a flood's
    // read size.
    child.wait_for("net 2\n", 5, 60);
    const int good = connect_to(port);
    ASSERT_GE(good, 0);
    std::vector<uint8_t> packet = header(5);
    for (char c : std::string("hello")) packet.push_back(uint8_t(c));
    ASSERT_EQ(send(good, packet.data(), packet.size(), MSG_NOSIGNAL), ssize_t(packet.size()));
    const bool served = child.wait_for("size 5\n", 1, 30);
    const long peak_kib = status_kib(child.pid, "VmHWM");
    {
        std::ofstream stop(r.folder + "/stop");
    }
    const bool ended = child.wait_for("steps ", 1, 30);
    int status = 0;
    waitpid(child.pid, &status, 0);
    for (int fd : peers) close(fd);
    close(good);
    const std::string out = child.output();
    EXPECT_TRUE(served) << out;
    EXPECT_TRUE(ended) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    // Events: the six connects and the good peer's (type 1), and at least five disconnects
    // (type 2): both huge announcements and at least three of the four floods, since only one
    // 60 MiB run fits in 64 MiB.
    int connects = 0, disconnects = 0;
    GameResult printed;
    printed.output = out;
    for (const std::string& t : printed.lines_after("net ")) {
        connects += t == "1";
        disconnects += t == "2";
    }
    EXPECT_EQ(connects, 7) << out;
    EXPECT_GE(disconnects, 5) << out;
    EXPECT_NE(out.find("bytes held by all connections over the limit"), std::string::npos) << out;
    EXPECT_NE(out.find("packet length outside the limits"), std::string::npos) << out;
    // Every announced packet held would be 360 MiB beyond the start; the limit keeps the growth
    // to the held bytes, one read and the vectors' spare room.
    EXPECT_LT(peak_kib - base_kib, long(180 * 1024)) << "start " << base_kib << " KiB, peak " << peak_kib
                                                      << " KiB\n" << out;
}

// The inodes of the process's sockets.
std::set<std::string> socket_inodes(pid_t pid)
{
    std::set<std::string> out;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(e.path(), error).string();
        if (!error && target.compare(0, 8, "socket:[") == 0) out.insert(target.substr(8, target.size() - 9));
    }
    return out;
}

TEST(HostileNetwork, TheDebuggerAnnouncementIsBoundToLoopback)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The test's announcement receiver.
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &length);
    timeval wait{30, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string game =
        game_listing::GameText("name=hostile_beacon")
            .code("create", "game_end();\n")
            .lines("ini Debugger debugger_host 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                   "\nobject o\nevent create 0 create\nroom only speed=60 width=64 height=64\ninstance 0 0 o\n")
            .text();
    const GameResult r = hostile::build("hostile_beacon", game);
    ASSERT_TRUE(r.built) << r.build_log;
    const hostile::Child child = hostile::start(r, "output.txt", {}, {"-debug"});
    ASSERT_GT(child.pid, 0);
    char datagram[256];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(receiver, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    close(receiver);
    // Every datagram socket the player holds, as /proc/<pid>/net/udp lists them (local address
    // and inode).
    const std::set<std::string> mine = socket_inodes(child.pid);
    std::ifstream in("/proc/" + std::to_string(child.pid) + "/net/udp");
    std::string line;
    std::vector<std::string> locals;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (mine.count(inode)) locals.push_back(local.substr(0, 8));
    }
    child.end(SIGKILL);
    ASSERT_GT(n, 12) << child.output();
    EXPECT_EQ(std::string(datagram + 12), "GameDebuggerBeacon");
    ASSERT_FALSE(locals.empty()) << child.output();
    for (const std::string& l : locals) EXPECT_EQ(l, "0100007F") << child.output();
}

}  // namespace
