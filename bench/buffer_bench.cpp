// bench/buffer_bench.cpp: typed buffer access against plain memcpy into a std::vector, and buffer
// compression and decompression of 64 MB against python3's zlib on the same bytes.
//
// Each comparison runs the two sides interleaved (ours, peer, ours, peer, ...) for ROUNDS rounds,
// checks that both sides got the same result, and prints one line with the ratio of the median
// times (peer / ours: above 1 means faster than the peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/buffer.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

namespace {

// Passed to Iterations() below, so each benchmark body runs this many rounds. An odd count makes
// the median a real sample, the third of five after sorting.
constexpr int ROUNDS = 5;
// A multiple of 5, so each element type gets 2,000,000 values: 2,000,000 * (1 + 2 + 4 + 4 + 8) =
// 38,000,000 bytes, which fits the int32_t that used_size is compared as.
constexpr int VALUES = 10000000;
// 67,108,864 bytes. It has to stay within int32_t, because the source size is cast to that for the
// Buffer calls.
constexpr size_t COMPRESS_BYTES = size_t(64) << 20;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Sorts its own copy, so the caller keeps the samples in round order. An even count gives the
// upper of the two middle samples, and an empty list gives 0, which print_ratio takes as nothing
// to print.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times in seconds. Both lists grow together, so the same index in each is the same round.
struct Pair {
    std::vector<double> ours, peer;
};
Pair g_typed, g_compress, g_decompress;
// Set when the two sides of a round disagree; main turns it into exit code 1.
bool g_failed = false;

// The mixed element types, in turn: u8, s16, u32, f32, f64.
const int32_t TYPES[5] = {BUFFER_U8, BUFFER_S16, BUFFER_U32, BUFFER_F32, BUFFER_F64};

std::vector<ScriptValue> g_values;  // one per write
// The same values as g_values at the same index, as native doubles for the peer side.
std::vector<double> g_numbers;

// The fixed seed gives the same data on each run. Every value is exact in the element type its
// index selects, so a write and read back changes nothing and the two sums can be compared with
// ==. The switch cases must stay in the order of TYPES.
void make_values()
{
    std::mt19937 rng(32);
    g_values.resize(VALUES);
    g_numbers.resize(VALUES);
    for (int i = 0; i < VALUES; ++i) {
        double d = 0;
        switch (i % 5) {
        case 0: d = rng() % 256; break;
        // Shifts 0..65535 down to -32768..32767, the full s16 range.
        case 1: d = int(rng() % 65536) - 32768; break;
        case 2: d = rng(); break;
        // Eighths of an integer below 100000 fit a float exactly, for example 99999 / 8 =
        // 12499.875.
        case 3: d = float(int(rng() % 100000)) / 8.0f; break;
        default: d = double(rng()) / 3.0; break;
        }
        g_numbers[size_t(i)] = d;
        value_set_released(&g_values[size_t(i)]);
        value_set_real(&g_values[size_t(i)], d);
    }
}

// One iteration is one round: the whole write and read pass through Buffer, then the same pass
// through the vector. The results are checked only after both clocks have stopped, and a round
// that fails the check adds no times.
void BM_TypedAccessVsVectorMemcpy(benchmark::State& state)
{
    for (auto _ : state) {
        // Ours: typed writes into a growing buffer, then typed reads.
        Clock::time_point start = Clock::now();
        // Starts at 1024 bytes like the vector's reserve below, so both sides pay for growth from
        // the same size.
        std::unique_ptr<Buffer> b(buffer_construct(1024, BUFFER_GROW, 1));
        for (int i = 0; i < VALUES; ++i) b->write_typed(TYPES[i % 5], &g_values[size_t(i)]);
        b->seek(0, 0);
        double ours_sum = 0;
        ScriptValue out;
        value_set_released(&out);
        for (int i = 0; i < VALUES; ++i) {
            b->read_typed(TYPES[i % 5], &out);
            ours_sum += value_as_real(&out);
        }
        // Taken while b is still alive, so freeing the buffer is not counted; the vector's time
        // leaves out its release in the same way.
        const double t_ours = seconds_since(start);

        // The peer: the same values as native numbers, memcpy'd into a growing vector and back.
        start = Clock::now();
        std::vector<uint8_t> v;
        v.reserve(1024);
        for (int i = 0; i < VALUES; ++i) {
            const double d = g_numbers[size_t(i)];
            uint8_t bytes[8];
            size_t n = 0;
            switch (i % 5) {
            // The assignment inside the call sets n and the copy length together; n then tells the
            // append below how far to grow the vector.
            case 0: { const uint8_t x = uint8_t(d); std::memcpy(bytes, &x, n = 1); break; }
            case 1: { const int16_t x = int16_t(d); std::memcpy(bytes, &x, n = 2); break; }
            case 2: { const uint32_t x = uint32_t(d); std::memcpy(bytes, &x, n = 4); break; }
            case 3: { const float x = float(d); std::memcpy(bytes, &x, n = 4); break; }
            default: std::memcpy(bytes, &d, n = 8); break;
            }
            const size_t at = v.size();
            v.resize(at + n);
            std::memcpy(v.data() + at, bytes, n);
        }
        double peer_sum = 0;
        size_t at = 0;
        for (int i = 0; i < VALUES; ++i) {
            switch (i % 5) {
            case 0: { uint8_t x; std::memcpy(&x, v.data() + at, 1); at += 1; peer_sum += x; break; }
            case 1: { int16_t x; std::memcpy(&x, v.data() + at, 2); at += 2; peer_sum += x; break; }
            case 2: { uint32_t x; std::memcpy(&x, v.data() + at, 4); at += 4; peer_sum += x; break; }
            case 3: { float x; std::memcpy(&x, v.data() + at, 4); at += 4; peer_sum += x; break; }
            default: { double x; std::memcpy(&x, v.data() + at, 8); at += 8; peer_sum += x; break; }
            }
        }
        const double t_peer = seconds_since(start);
        // Exact comparison of the doubles works because both sides add the same values in the same
        // order. The byte comparison also requires the buffer to pack its elements without gaps,
        // as the vector does.
        if (ours_sum != peer_sum || b->used_size != int32_t(v.size()) || std::memcmp(b->data, v.data(), v.size()) != 0) {
            state.SkipWithError("the buffer and the vector disagree");
            g_failed = true;
            return;
        }
        g_typed.ours.push_back(t_ours);
        g_typed.peer.push_back(t_peer);
        // Only our side goes into Google Benchmark's own report; the peer's time shows up in
        // print_ratio.
        state.SetIterationTime(t_ours);
    }
}
BENCHMARK(BM_TypedAccessVsVectorMemcpy)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

// Python times zlib.compress and zlib.decompress of the same bytes at the default level and checks
// that our stream inflates to them.
const char* const PYTHON_SCRIPT = R"(import sys, time, zlib
data = open(sys.argv[1], 'rb').read()
start = time.perf_counter()
packed = zlib.compress(data)
compress = time.perf_counter() - start
start = time.perf_counter()
unpacked = zlib.decompress(packed)
decompress = time.perf_counter() - start
ours = zlib.decompress(open(sys.argv[2], 'rb').read())
print(compress, decompress, unpacked == data and ours == data)
)";

// Filled in by main before the benchmarks run, since the python3 command needs all three paths.
std::string g_source_file, g_stream_file, g_script_file;
std::vector<uint8_t> g_source;

// "wb" truncates, so the stream file can be rewritten each round. fclose is checked too, because
// buffered bytes may fail to reach the disk only then.
void write_file(const std::string& path, const void* bytes, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, n, f) != n || std::fclose(f) != 0) std::abort();
}

// mkstemp creates the file and replaces the X's inside name itself. The descriptor is closed at
// once because later code opens the file by path.
std::string make_temp(const char* stem)
{
    std::string name = std::string("/tmp/buffer_bench_") + stem + "_XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
}

// Each round compresses and decompresses with Buffer, then runs python3 on the same source. The
// script takes its own times around the zlib calls, so interpreter start and file reading do not
// count against the peer.
void BM_CompressVsPythonZlib(benchmark::State& state)
{
    std::unique_ptr<Buffer> source(buffer_construct(int32_t(g_source.size()), BUFFER_FIXED, 1));
    source->write_bytes(g_source.data(), 1, int32_t(g_source.size()));
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        int32_t packed_size = 0;
        uint8_t* packed = source->compress(0, -1, packed_size);
        const double t_compress = seconds_since(start);
        std::unique_ptr<Buffer> stream(buffer_construct_external(packed, packed_size, BUFFER_FIXED, 1, true));
        // The bytes came in by pointer rather than through writes, so the used size is set by hand
        // before decompress.
        stream->used_size = packed_size;
        start = Clock::now();
        int32_t back_size = 0;
        uint8_t* back = stream->decompress(back_size);
        const double t_decompress = seconds_since(start);
        // The null test comes first, so a failed decompress counts as a mismatch and memcmp never
        // sees a null pointer.
        const bool same = back && size_t(back_size) == g_source.size() && std::memcmp(back, g_source.data(), g_source.size()) == 0;
        mem_free(back);
        write_file(g_stream_file, packed, size_t(packed_size));
        const std::string command = "python3 '" + g_script_file + "' '" + g_source_file + "' '" + g_stream_file + "'";
        FILE* p = popen(command.c_str(), "r");
        double p_compress = 0, p_decompress = 0;
        char verdict[16] = {};
        // %15s leaves room for the terminator in verdict. If popen fails, fields is 0 and the
        // round is rejected below.
        const int fields = p ? std::fscanf(p, "%lf %lf %15s", &p_compress, &p_decompress, verdict) : 0;
        if (p) pclose(p);
        // The script prints True only if its own round trip and its inflation of our stream both
        // give back the source.
        if (!same || fields != 3 || std::strcmp(verdict, "True") != 0) {
            state.SkipWithError("python3 and the buffer disagree");
            g_failed = true;
            return;
        }
        g_compress.ours.push_back(t_compress);
        g_compress.peer.push_back(p_compress);
        g_decompress.ours.push_back(t_decompress);
        g_decompress.peer.push_back(p_decompress);
        state.SetIterationTime(t_compress + t_decompress);
    }
}
BENCHMARK(BM_CompressVsPythonZlib)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

// A median of 0 means no samples, as after a command-line filter or a failed first round, and
// prints nothing. With ours at 100 ms and the peer at 200 ms the ratio is 2.00.
void print_ratio(const char* what, const char* peer, const Pair& times)
{
    const double ours = median(times.ours), theirs = median(times.peer);
    if (ours <= 0 || theirs <= 0) return;
    std::printf("%s: ours %.1f ms, %s %.1f ms, ratio %.2f (%s's time / ours; medians of %zu interleaved rounds)\n", what,
                ours * 1e3, peer, theirs * 1e3, theirs / ours, peer, times.ours.size());
}

}  // namespace

int main(int argc, char** argv)
{
    g_log_console_off = true;
    make_values();
    std::mt19937 rng(2);
    g_source.reserve(COMPRESS_BYTES);
    while (g_source.size() < COMPRESS_BYTES) {
        // One draw in four, on average, adds a single arbitrary byte; the others add a run of 1 to
        // 12 equal letters, so the data is partly compressible. For r = 0x00020501, r % 4 is 1,
        // the length is 1 + 517 % 12 = 2 and the letter is index 2, giving "cc". The min cuts the
        // last run so the size ends exactly at COMPRESS_BYTES.
        const uint32_t r = rng();
        if (r % 4 == 0) g_source.push_back(uint8_t(r >> 8));
        else g_source.insert(g_source.end(), std::min<size_t>(1 + (r >> 8) % 12, COMPRESS_BYTES - g_source.size()),
                             uint8_t("abcdefgh"[(r >> 16) % 8]));
    }
    g_source_file = make_temp("source");
    g_stream_file = make_temp("stream");
    // make_temp has already created the file without the suffix, so two files exist from here on
    // and both are removed at the end.
    g_script_file = make_temp("script") + ".py";
    write_file(g_source_file, g_source.data(), g_source.size());
    write_file(g_script_file, PYTHON_SCRIPT, std::strlen(PYTHON_SCRIPT));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    print_ratio("10^7 mixed typed writes and reads", "std::vector + memcpy", g_typed);
    print_ratio("Compress 64 MB", "python zlib.compress", g_compress);
    print_ratio("Decompress 64 MB", "python zlib.decompress", g_decompress);
    for (const std::string* f : {&g_source_file, &g_stream_file}) std::remove(f->c_str());
    std::remove(g_script_file.c_str());
    // Drops the three characters of ".py" to get back the name mkstemp created.
    std::remove(g_script_file.substr(0, g_script_file.size() - 3).c_str());
    return g_failed ? 1 : 0;
}
