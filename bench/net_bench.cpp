// bench/net_bench.cpp: receiving framed packets. A python3 client sends 10^5 framed 64-byte
// packets, or 100 packets of 1 MB in 16 KB writes, to the player's raw server and to a python3
// asyncio server that splits the stream alike; `ratio` is the player's packet rate over
// python's (above 1: the player is faster). The 1 MB stream also goes to socat into /dev/null
// for a byte-rate ratio, and one packet of 64 MB (against 16 MB) in 64 KB writes shows that
// holding an incomplete packet stays linear (`ratio` near 4 for four times the bytes). Over
// loopback that figure also holds python's and the kernel's share, so the same packets are also
// fed to the splitter in process, 64 KB at a time, where only the player's holding is timed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "bench/support/timing.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "net/net_builtins.h"
#include "net/net_events.h"
#include "net/net_poll.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "platform/child_process.h"
#include "runtime/builtin_registry.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"

namespace {

const char* const CLIENT = R"(
import socket, struct, sys, time
port, count, size, write = (int(a) for a in sys.argv[1:5])
packet = struct.pack("<III", 0xDEADC0DE, 12, size) + bytes(size)
for _ in range(50):
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.02)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
start = time.time()
if write == 0:
    s.sendall(packet * count)
else:
    for _ in range(count):
        for at in range(0, len(packet), write):
            s.sendall(packet[at:at + write])
s.shutdown(socket.SHUT_WR)
s.recv(1)
print(time.time() - start, flush=True)
)";

const char* const PY_SERVER = R"(
import asyncio, struct, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
class Splitter(asyncio.Protocol):
    def connection_made(self, transport):
        self.held, self.packets, self.start, self.transport = bytearray(), 0, time.time(), transport
    def data_received(self, data):
        self.held += data
        at = 0
        while len(self.held) - at >= 12:
            magic, header, length = struct.unpack_from("<III", self.held, at)
            if len(self.held) - at < 12 + length: break
            at += 12 + length
            self.packets += 1
        del self.held[:at]
        if self.packets == count:
            print(time.time() - self.start, flush=True)
            self.transport.close()
            loop.stop()
loop = asyncio.new_event_loop()
server = loop.run_until_complete(loop.create_server(Splitter, "127.0.0.1", port))
print("ready", flush=True)
loop.run_forever()
)";

int free_port()
{
    static int next = 47100;
    return next++;
}

bool start(ChildProcess& child, const char* code, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {python_path(), "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return child_process_start(child, argv);
}

int g_packets = 0;
std::chrono::steady_clock::time_point g_first_event;

// Seconds the player took from the connection to the last of `count` packets.
double player_seconds(int count, int size, int write)
{
    if (builtin_find("buffer_create") < 0) buffer_builtins_register();
    if (builtin_find("network_create_socket") < 0) net_builtins_register();
    const int port = free_port();
    NetServer* server = net_server_new(false);
    server->raw = true;
    server->slot = net_socket_slot_alloc();
    g_net_sockets[server->slot].server = server;
    if (net_server_start(server, 0, port, 4, false) != 0) return 0;
    g_packets = 0;
    // The first event is the connect: the time runs from there to the last packet.
    const WorldServices saved_services = g_world_services;
    g_world_services.event_perform_all = [](int32_t, int32_t) {
        if (g_packets++ == 0) g_first_event = std::chrono::steady_clock::now();
    };
    ChildProcess client;
    start(client, CLIENT, {std::to_string(port), std::to_string(count), std::to_string(size), std::to_string(write)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (g_packets < count + 1 && std::chrono::steady_clock::now() < deadline) net_poll();
    const double seconds = bench_seconds_since(g_first_event);
    net_close_all();
    child_process_stop(client);
    g_world_services = saved_services;
    return seconds;
}

double python_seconds(int count, int size, int write)
{
    const int port = free_port();
    ChildProcess server, client;
    start(server, PY_SERVER, {std::to_string(port), std::to_string(count)});
    while (server.output.find("ready") == std::string::npos && !child_process_poll(server))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    start(client, CLIENT, {std::to_string(port), std::to_string(count), std::to_string(size), std::to_string(write)});
    while (!child_process_poll(server)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child_process_stop(client);
    const size_t line = server.output.find('\n');
    return std::stod(server.output.substr(line + 1));
}

double socat_seconds(int count, int size, int write)
{
    const int port = free_port();
    ChildProcess sink, client;
    child_process_start(sink, {"socat", "-u", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr", "OPEN:/dev/null"});
    start(client, CLIENT, {std::to_string(port), std::to_string(count), std::to_string(size), std::to_string(write)});
    while (!child_process_poll(client)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child_process_stop(sink);
    return std::stod(client.output);
}

void compare(benchmark::State& state, int count, int size, int write, bool with_socat)
{
    double player = 0, python = 0, socat = 0;
    for (auto _ : state) {
        player = player_seconds(count, size, write);
        python = python_seconds(count, size, write);
        if (with_socat && program_on_path("socat")) socat = socat_seconds(count, size, write);
        state.SetIterationTime(player);
    }
    state.counters["player_packets_per_s"] = count / player;
    state.counters["python_packets_per_s"] = count / python;
    state.counters["ratio"] = python / player;
    if (socat > 0) state.counters["socat_byte_ratio"] = socat / player;
}

void BM_SmallPacketsVsPythonAsyncio(benchmark::State& state) { compare(state, 100000, 64, 0, false); }
void BM_MegabytePacketsVsPythonAsyncioAndSocat(benchmark::State& state) { compare(state, 100, 1 << 20, 16384, true); }

void BM_HoldingStaysLinear(benchmark::State& state)
{
    double small = 0, large = 0;
    for (auto _ : state) {
        small = player_seconds(1, 16 << 20, 65536);
        large = player_seconds(1, 64 << 20, 65536);
        state.SetIterationTime(large);
    }
    state.counters["ratio"] = large / small;
}

// Seconds the splitter takes for one framed packet of `size` bytes arriving 64 KB at a time.
double splitter_seconds(const std::vector<uint8_t>& packet)
{
    NetSocket* socket = net_socket_new(0);
    const auto begin = std::chrono::steady_clock::now();
    for (size_t at = 0; at < packet.size(); at += 65536)
        net_stream_route(socket, nullptr, packet.data() + at, std::min<size_t>(65536, packet.size() - at));
    const double seconds = bench_seconds_since(begin);
    delete socket;
    return seconds;
}

// Seconds the splitter takes for `count` copies of one framed packet arriving `write` bytes at
// a time.
double splitter_stream_seconds(const std::vector<uint8_t>& packet, int count, size_t write)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) stream.insert(stream.end(), packet.begin(), packet.end());
    NetSocket* socket = net_socket_new(0);
    const auto begin = std::chrono::steady_clock::now();
    for (size_t at = 0; at < stream.size(); at += write)
        net_stream_route(socket, nullptr, stream.data() + at, std::min(write, stream.size() - at));
    const double seconds = bench_seconds_since(begin);
    delete socket;
    return seconds;
}

std::vector<uint8_t> framed_packet(uint32_t size)
{
    std::vector<uint8_t> packet(12 + size_t(size), 0);
    net_write_u32(packet.data(), NET_PACKET_MAGIC);
    net_write_u32(packet.data() + 4, NET_PACKET_HEADER_SIZE);
    net_write_u32(packet.data() + 8, size);
    return packet;
}

void BM_HoldingStaysLinearInProcess(benchmark::State& state)
{
    // A fixed threshold: otherwise the allocator serves blocks up to 32 MB from memory it has
    // already touched once it saw them freed, but 64 MB ones always from fresh pages, and on a
    // machine where first touches are dear the ratio shows that, not the splitter.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    const std::vector<uint8_t> small_packet = framed_packet(16 << 20), large_packet = framed_packet(64 << 20);
    std::vector<double> small, large;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            small.push_back(splitter_seconds(small_packet));
            large.push_back(splitter_seconds(large_packet));
        }
        state.SetIterationTime(bench_median(large));
    }
    state.counters["small_ms"] = bench_median(small) * 1e3;
    state.counters["large_ms"] = bench_median(large) * 1e3;
    state.counters["ratio"] = bench_median(large) / bench_median(small);
}

// The splitter alone on the megabyte stream: 100 packets of 1 MB in 16 KB pieces.
void BM_MegabytePacketsInProcess(benchmark::State& state)
{
    const std::vector<uint8_t> packet = framed_packet(1 << 20);
    std::vector<double> runs;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) runs.push_back(splitter_stream_seconds(packet, 100, 16384));
        state.SetIterationTime(bench_median(runs));
    }
    state.counters["packets_per_s"] = 100 / bench_median(runs);
}

BENCHMARK(BM_SmallPacketsVsPythonAsyncio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabytePacketsVsPythonAsyncioAndSocat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingStaysLinear)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabytePacketsInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingStaysLinearInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
