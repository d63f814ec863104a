// bench/image_decode_bench.cpp: decoding 4096 x 4096 PNG and JPEG files with the player's decoders, with
// PIL (python3-pil) and with djpeg on the same files, interleaved round by round; prints one ratio line
// per comparison (player time / peer time: below 1 the player is faster).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/pil_picture.h"
#include "bench/support/timing.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/png_codec.h"
#include "tests/support/python_run.h"

namespace {

constexpr int SIDE = 4096, ROUNDS = 5;
std::string g_dir;
std::vector<std::string> g_lines;

// A photo-like 4096 x 4096 picture (smooth gradients, noise and edges) saved as RGBA PNG and as JPEG.
bool make_files()
{
    g_dir = make_temp_dir("decode_bench");
    return pil_picture_make(g_dir, "big", {SIDE, 256, 600, 300, 9, 0}, true);
}

// PIL decodes `kind` once and prints its own decode time and the CRC-32 of the RGBA bytes.
bool pil_decode(const std::string& file, double& seconds, unsigned long& crc)
{
    std::string out;
    if (!python_run_code("import sys, time, zlib\nfrom PIL import Image\nt0 = time.perf_counter()\n"
                         "im = Image.open(sys.argv[1]); im = im.convert('RGBA') if im.mode != 'RGBA' else im; im.load()\n"
                         "t = time.perf_counter() - t0\nprint(t, zlib.crc32(im.tobytes()))\n",
                         {file}, out))
        return false;
    return std::sscanf(out.c_str(), "%lf %lu", &seconds, &crc) == 2;
}

// djpeg's time is a run that writes to /dev/null; its pixels are checked once, through a pipe.
bool djpeg_decode(const std::string& file, double& seconds, unsigned long& crc, bool check)
{
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ran = run_command("djpeg -pnm -outfile /dev/null '" + file + "'", out);
    seconds = bench_seconds_since(t0);
    if (!ran) return false;
    if (!check) return true;
    // The PPM's pixels, widened to RGBA as the player's decoder gives them.
    const size_t pixels = size_t(SIDE) * SIDE * 3;
    if (!run_command("djpeg -pnm '" + file + "'", out) || out.size() < pixels) return false;
    std::vector<uint8_t> rgba(size_t(SIDE) * SIDE * 4);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(out.data() + out.size() - pixels);
    for (size_t i = 0; i < size_t(SIDE) * SIDE; ++i) {
        rgba[i * 4] = p[i * 3];
        rgba[i * 4 + 1] = p[i * 3 + 1];
        rgba[i * 4 + 2] = p[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }
    crc = crc32(0, rgba.data(), uInt(rgba.size()));
    return true;
}

enum Peer { PEER_PIL, PEER_DJPEG };

void compare(benchmark::State& state, const char* name, bool png, Peer peer)
{
    const std::string file = g_dir + (png ? "/big.png" : "/big.jpg");
    std::vector<double> ours, theirs;
    bool checked = false;
    for (auto _ : state) {
        // One round: the player's decoder, then the peer, on the same file.
        std::vector<unsigned char> data = read_file_bytes(file);
        const auto t0 = std::chrono::steady_clock::now();
        int w = 0, h = 0;
        const uint8_t* px = nullptr;
        uint32_t* owned = nullptr;
        if (png) {
            px = reinterpret_cast<const uint8_t*>(png_decode_rgba(data.data(), data.size(), &w, &h, false));
        } else {
            owned = jpeg_decode_rgba(data.data(), data.size(), &w, &h);
            px = reinterpret_cast<const uint8_t*>(owned);
        }
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        ours.push_back(t);
        const unsigned long mine = px ? crc32(0, px, uInt(size_t(w) * size_t(h) * 4)) : 0;
        if (png) png_decoder_free();
        std::free(owned);
        double peer_seconds = 0;
        unsigned long peer_crc = 0;
        const bool ok = peer == PEER_PIL ? pil_decode(file, peer_seconds, peer_crc)
                                         : djpeg_decode(file, peer_seconds, peer_crc, !checked);
        // PIL's pixels are compared every round, djpeg's in the first.
        const bool compare_pixels = peer == PEER_PIL || !checked;
        if (!ok || w != SIDE || h != SIDE || (compare_pixels && peer_crc != mine)) {
            state.SkipWithError("the player's pixels differ from the peer's");
            return;
        }
        checked = true;
        theirs.push_back(peer_seconds);
    }
    if (!checked) return;
    const double r = bench_median(ours) / bench_median(theirs);
    state.counters["ratio"] = r;
    char line[200];
    std::snprintf(line, sizeof line, "%s: player %.1f ms, %s %.1f ms (medians of %zu interleaved rounds), ratio %.2f", name,
                  bench_median(ours) * 1e3, peer == PEER_PIL ? "PIL" : "djpeg", bench_median(theirs) * 1e3, ours.size(), r);
    g_lines.push_back(line);
}

void BM_PngDecodeVsPil(benchmark::State& s) { compare(s, "PNG 4096x4096 RGBA decode", true, PEER_PIL); }
void BM_JpegDecodeVsPil(benchmark::State& s) { compare(s, "JPEG 4096x4096 decode", false, PEER_PIL); }
void BM_JpegDecodeVsDjpeg(benchmark::State& s) { compare(s, "JPEG 4096x4096 decode", false, PEER_DJPEG); }

BENCHMARK(BM_PngDecodeVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeVsDjpeg)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!make_files()) {
        std::fprintf(stderr, "image_decode_bench: python3 with PIL could not make the pictures\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    benchmark::Shutdown();
    return 0;
}
