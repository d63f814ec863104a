// bench/audio_decode_bench.cpp: decoding Ogg Vorbis sounds whole on load (the freedesktop theme's
// sounds and a long oggenc-made file) against oggdec decoding the same files to 16-bit PCM.
//
// The two sides run interleaved (ours, oggdec, ours, oggdec, ...) for ROUNDS rounds; each round
// decodes every file once. Before timing, our decode of each file is checked against oggdec's
// (same length, samples within the decoders' rounding difference). One line with the ratio of
// the median times (oggdec's / ours: above 1 means faster than oggdec) ends the run. oggdec's time
// includes its process start and writing its output to /dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound_prepare.h"
#include "bench/support/timing.h"
#include "runtime/memory.h"
#include "tests/support/python_run.h"

namespace {

constexpr int ROUNDS = 5;
constexpr int kTolerance = 8;

struct File {
    std::string path;
    std::vector<unsigned char> bytes;
};

std::vector<File> g_files;
std::vector<double> g_ours, g_peer;
bool g_failed = false;
std::string g_dir;

using Clock = std::chrono::steady_clock;

bool prepare()
{
    g_dir = make_temp_dir("audio-decode-bench");
    const char* theme[] = {"phone-outgoing-busy", "bell", "complete", "service-login", "message-new-instant",
                           "camera-shutter", "alarm-clock-elapsed", "trash-empty"};
    for (const char* name : theme)
        g_files.push_back({std::string("/usr/share/sounds/freedesktop/stereo/") + name + ".oga", {}});
    // A minute of a stereo chord with a slow sweep, encoded by oggenc.
    std::string out;
    if (!python_run_code("import numpy as np, wave, sys\n"
                         "t = np.arange(44100 * 60) / 44100.0\n"
                         "l = np.sin(2*np.pi*(220 + 30*np.sin(t/7))*t) * 9000\n"
                         "r = np.sin(2*np.pi*330*t) * 7000 + np.sin(2*np.pi*1234*t) * 2000\n"
                         "x = np.stack([l, r], 1).astype('<i2')\n"
                         "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(2); w.setsampwidth(2);"
                         " w.setframerate(44100); w.writeframes(x.tobytes()); w.close()\n",
                         {g_dir + "/long.wav"}, out) ||
        !run_command("oggenc -Q -q 4 -o " + g_dir + "/long.ogg " + g_dir + "/long.wav", out))
        return false;
    g_files.push_back({g_dir + "/long.ogg", {}});
    for (File& f : g_files) {
        f.bytes = read_file_bytes(f.path);
        if (f.bytes.empty()) return false;
        // Our decode equals oggdec's before anything is timed.
        const std::string wav = g_dir + "/check.wav";
        if (!run_command("oggdec -Q -b 16 -o " + wav + " " + f.path, out)) return false;
        std::vector<unsigned char> ref = read_file_bytes(wav);
        int64_t bytes = 0;
        int32_t rate = 0, channels = 0;
        int16_t* pcm = audio_ogg_decode_memory(f.bytes.data(), int64_t(f.bytes.size()), bytes, rate, channels);
        if (!pcm || size_t(bytes) + 44 != ref.size()) {
            std::fprintf(stderr, "%s: %lld bytes decoded, oggdec wrote %zu\n", f.path.c_str(),
                         static_cast<long long>(bytes), ref.size() - 44);
            mem_free(pcm);
            return false;
        }
        const auto* want = reinterpret_cast<const int16_t*>(ref.data() + 44);
        for (int64_t i = 0; i < bytes / 2; ++i)
            if (std::abs(int(pcm[i]) - int(want[i])) > kTolerance) {
                std::fprintf(stderr, "%s: sample %lld differs\n", f.path.c_str(), static_cast<long long>(i));
                mem_free(pcm);
                return false;
            }
        mem_free(pcm);
    }
    return true;
}

void BM_DecodeOnLoadVsOggdec(benchmark::State& state)
{
    if (g_files.empty() && !prepare()) {
        g_failed = true;
        state.SkipWithError("the decodes differ or the peer is missing");
        return;
    }
    // oggdec takes one input file when it is given an output name: one run per file.
    std::string command;
    for (const File& f : g_files) command += (command.empty() ? "" : " && ") + std::string("oggdec -Q -b 16 -o /dev/null ") + f.path;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const File& f : g_files) {
            int64_t bytes = 0;
            int32_t rate = 0, channels = 0;
            int16_t* pcm = audio_ogg_decode_memory(f.bytes.data(), int64_t(f.bytes.size()), bytes, rate, channels);
            benchmark::DoNotOptimize(pcm);
            mem_free(pcm);
        }
        const double ours = bench_seconds_since(start);
        start = Clock::now();
        std::string out;
        if (!run_command(command, out)) g_failed = true;
        const double peer = bench_seconds_since(start);
        g_ours.push_back(ours);
        g_peer.push_back(peer);
        state.SetIterationTime(ours);
    }
}
BENCHMARK(BM_DecodeOnLoadVsOggdec)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed || g_ours.empty()) return 1;
    const double ours = bench_median(g_ours), peer = bench_median(g_peer);
    std::printf("Decode on load of %zu Ogg files: ours %.1f ms, oggdec %.1f ms, ratio %.2f (oggdec's time / ours; "
                "medians of %zu interleaved rounds)\n",
                g_files.size(), ours * 1000, peer * 1000, peer / ours, g_ours.size());
    return 0;
}
