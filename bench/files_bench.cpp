// bench/files_bench.cpp: MD5 and SHA-1 of a 256 MB file against md5sum and sha1sum, and compressed-block
// write and read of 64 MB against python3's zlib.compress and zlib.decompress on the same bytes.
//
// Each comparison runs the two sides interleaved (ours, peer, ours, peer, ...) for ROUNDS rounds,
// checks that both sides got the same result, and prints one line with the ratio of the median
// throughputs (ours / peer: above 1 means faster than the peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "bench/support/timing.h"
#include "io/binary_stream.h"
#include "io/md5.h"
#include "io/sha1.h"
#include "io/stream_compression.h"
#include "runtime/log.h"

namespace {

constexpr size_t DIGEST_BYTES = size_t(256) << 20;
constexpr size_t COMPRESS_BYTES = size_t(64) << 20;
constexpr int ROUNDS = 5;
// Reads of the digest file, as md5sum reads it.
constexpr size_t READ_CHUNK = size_t(1) << 20;

std::string g_digest_file, g_compress_file, g_block_file, g_script_file;
std::vector<uint8_t> g_compress_source;
bool g_failed = false;

using Clock = std::chrono::steady_clock;

std::string make_temp(const char* stem)
{
    std::string name = std::string("/tmp/files_bench_") + stem + "_XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
}

void write_file(const std::string& path, const void* bytes, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, n, f) != n || std::fclose(f) != 0) std::abort();
}

// Compressible bytes: runs of a few letters among random bytes (about 3:1 with zlib's default).
std::vector<uint8_t> sample_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        const uint32_t r = rng();
        if (r % 4 == 0) out.push_back(uint8_t(r >> 8));
        else out.insert(out.end(), std::min<size_t>(1 + (r >> 8) % 12, n - out.size()), uint8_t("abcdefgh"[(r >> 16) % 8]));
    }
    return out;
}

std::string hex(const uint8_t* bytes, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += "0123456789abcdef"[bytes[i] >> 4];
        out += "0123456789abcdef"[bytes[i] & 15];
    }
    return out;
}

// Our digest of the file, read in READ_CHUNK pieces.
template <typename Update>
bool hash_file(const std::string& path, Update update)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<uint8_t> buffer(READ_CHUNK);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        update(buffer.data(), size_t(n));
    }
    close(fd);
    return true;
}

std::string ours_md5()
{
    Md5Context c;
    md5_init(c);
    hash_file(g_digest_file, [&](const uint8_t* p, size_t n) { md5_update(c, p, n); });
    return hex(md5_final(c), 16);
}

std::string ours_sha1()
{
    Sha1Context c;
    sha1_reset(c);
    hash_file(g_digest_file, [&](const uint8_t* p, size_t n) { sha1_input(c, p, n); });
    sha1_result(c);
    uint8_t d[20];
    sha1_digest_bytes(c, d);
    return hex(d, 20);
}

// The first word of the tool's output.
std::string peer_digest(const char* tool)
{
    std::string command = std::string(tool) + " '" + g_digest_file + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    if (!got) return {};
    return std::string(line, std::strcspn(line, " \n"));
}

struct Pair {
    std::vector<double> ours, peer;  // seconds per round
};
Pair g_md5, g_sha1, g_compress, g_decompress;

void digest_rounds(benchmark::State& state, std::string (*ours)(), const char* tool, Pair& times)
{
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const std::string a = ours();
        const double t_ours = bench_seconds_since(start);
        start = Clock::now();
        const std::string b = peer_digest(tool);
        const double t_peer = bench_seconds_since(start);
        if (a != b || a.empty()) {
            state.SkipWithError((std::string("digests differ: ") + a + " vs " + tool + " " + b).c_str());
            g_failed = true;
            return;
        }
        times.ours.push_back(t_ours);
        times.peer.push_back(t_peer);
        state.SetIterationTime(t_ours);
    }
}

void BM_Md5VsMd5sum(benchmark::State& state) { digest_rounds(state, ours_md5, "md5sum", g_md5); }
void BM_Sha1VsSha1sum(benchmark::State& state) { digest_rounds(state, ours_sha1, "sha1sum", g_sha1); }
BENCHMARK(BM_Md5VsMd5sum)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1VsSha1sum)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

// Python times zlib.compress and zlib.decompress of the file's bytes at zlib's default level,
// checks that both round-trip, that our block's zlib stream inflates to the same bytes, and
// prints the two times.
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

void BM_CompressedBlockVsPythonZlib(benchmark::State& state)
{
    BinaryStream source;
    stream_write_bytes(source, g_compress_source.data(), int64_t(g_compress_source.size()));
    for (auto _ : state) {
        // Ours: write the block, then read it back.
        BinaryStream block;
        Clock::time_point start = Clock::now();
        const bool written = stream_write_compressed(block, source);
        const double t_write = bench_seconds_since(start);
        block.position = 0;
        start = Clock::now();
        std::unique_ptr<BinaryStream> back = stream_read_compressed(block);
        const double t_read = bench_seconds_since(start);
        if (!written || !back || back->size != int64_t(g_compress_source.size()) ||
            std::memcmp(back->data, g_compress_source.data(), g_compress_source.size()) != 0) {
            state.SkipWithError("the block did not read back to its source");
            g_failed = true;
            return;
        }
        // The block's zlib stream (after its length word) for python to inflate.
        write_file(g_block_file, block.data + 4, size_t(block.size - 4));

        // The peer, on the same bytes.
        const std::string command = "python3 '" + g_script_file + "' '" + g_compress_file + "' '" + g_block_file + "'";
        FILE* p = popen(command.c_str(), "r");
        double t_compress = 0, t_decompress = 0;
        char verdict[16] = {};
        const int fields = p ? std::fscanf(p, "%lf %lf %15s", &t_compress, &t_decompress, verdict) : 0;
        if (p) pclose(p);
        if (fields != 3 || std::strcmp(verdict, "True") != 0) {
            state.SkipWithError("python3 did not agree with the block");
            g_failed = true;
            return;
        }
        g_compress.ours.push_back(t_write);
        g_compress.peer.push_back(t_compress);
        g_decompress.ours.push_back(t_read);
        g_decompress.peer.push_back(t_decompress);
        state.SetIterationTime(t_write + t_read);
    }
}
BENCHMARK(BM_CompressedBlockVsPythonZlib)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_ratio(const char* what, const char* peer, size_t bytes, const Pair& times)
{
    const double ours = bench_median(times.ours), theirs = bench_median(times.peer);
    if (ours <= 0 || theirs <= 0) return;
    const double mb = double(bytes) / double(1 << 20);
    std::printf("%s of %.0f MB: ours %.0f MB/s, %s %.0f MB/s, ratio %.2f (our throughput / %s's; medians of %zu interleaved rounds)\n",
                what, mb, mb / ours, peer, mb / theirs, theirs / ours, peer, times.ours.size());
}

}  // namespace

int main(int argc, char** argv)
{
    // The compressed-block reader logs a line per block.
    g_log_console_off = true;
    g_digest_file = make_temp("digest");
    g_compress_file = make_temp("compress");
    g_block_file = make_temp("block");
    g_script_file = make_temp("script") + ".py";
    {
        // Digest input: pseudo-random words; any bytes serve.
        std::vector<uint64_t> words(DIGEST_BYTES / 8);
        std::mt19937_64 rng(1);
        for (uint64_t& w : words) w = rng();
        write_file(g_digest_file, words.data(), DIGEST_BYTES);
    }
    g_compress_source = sample_bytes(COMPRESS_BYTES, 2);
    write_file(g_compress_file, g_compress_source.data(), g_compress_source.size());
    write_file(g_script_file, PYTHON_SCRIPT, std::strlen(PYTHON_SCRIPT));
    // Warm the page cache so both sides read the file from memory.
    std::system(("cat '" + g_digest_file + "' '" + g_compress_file + "' > /dev/null").c_str());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    print_ratio("MD5", "md5sum", DIGEST_BYTES, g_md5);
    print_ratio("SHA-1", "sha1sum", DIGEST_BYTES, g_sha1);
    print_ratio("Compressed-block write", "python zlib.compress", COMPRESS_BYTES, g_compress);
    print_ratio("Compressed-block read", "python zlib.decompress", COMPRESS_BYTES, g_decompress);

    for (const std::string* f : {&g_digest_file, &g_compress_file, &g_block_file}) std::remove(f->c_str());
    std::remove(g_script_file.c_str());
    std::remove(g_script_file.substr(0, g_script_file.size() - 3).c_str());
    return g_failed ? 1 : 0;
}
