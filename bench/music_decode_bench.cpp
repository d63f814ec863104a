// bench/music_decode_bench.cpp: a long MP3 (three minutes of a stereo chord with a slow sweep, made
// by sox and encoded by lame) decoded through the music path, against `mpg123 -t` decoding the same
// file without output.
//
// Our side opens the file through the command interpreter ("open", "cue", "play") and drains its
// source through an offline mixer as fast as the device's decoding thread refills its two
// buffers, until the interpreter answers "stopped": the time is what the music path needs to
// decode the whole file. Before timing, the first round's mixed output is checked against
// `mpg123 -s` (16-bit output of the same decoder library): the same samples at the mixer's fixed
// stereo gain, up to its rounding.
// The sides run interleaved for ROUNDS rounds; one line with the ratio of the medians (mpg123's
// time / ours: above 1 means faster than mpg123) ends the run. mpg123's time includes its process
// start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/command_device.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "bench/support/timing.h"
#include "io/sandbox.h"
#include "tests/support/python_run.h"

namespace {

constexpr int ROUNDS = 5;
constexpr int32_t CHUNK = 16384;  // frames mixed at a time: one of the device's buffers
constexpr int kTolerance = 2;
constexpr int kSeconds = 180;  // length of the file

std::string g_dir;
std::vector<double> g_ours, g_peer;
bool g_failed = false;
int64_t g_frames = 0;  // frames of the decoded file

using Clock = std::chrono::steady_clock;

AudioOutputDevice g_device;
MixerContext* g_context = nullptr;

bool send(const std::string& command)
{
    char reply[64];
    const int32_t r = command_send(command.c_str(), reply, sizeof reply);
    if (r != COMMAND_OK) std::fprintf(stderr, "%s: %s\n", command.c_str(), command_error_text(r));
    return r == COMMAND_OK;
}

bool stopped()
{
    char reply[64];
    return command_send("status tune mode", reply, sizeof reply) != COMMAND_OK || std::string(reply) == MODE_STOPPED;
}

// Plays the file through the interpreter and mixes until it has played out; the mixed frames go
// to `keep` when given. Answers the frames mixed before the music stopped (silence after the end
// of the file excluded), or -1 on a refused command.
int64_t play_through(std::vector<int16_t>* keep)
{
    if (!send("open \"long.mp3\" alias tune") || !send("set tune time format milliseconds") || !send("cue tune output") ||
        !send("play tune"))
        return -1;
    const int32_t source = command_device_source("tune");
    std::vector<int16_t> chunk(size_t(CHUNK) * 2);
    int64_t mixed = 0;
    const int64_t limit = int64_t(kSeconds + 10) * 48000;  // a source that never ends is a failure
    // Mixing a chunk while only one buffer is queued could run the source dry before the thread
    // queues the other: each chunk waits until both buffers are queued again, or, once the file
    // is nearly out, until the one left has stayed alone for a while (the thread polls every 10 ms).
    for (;;) {
        int32_t processed = 0, queued = 0;
        auto alone_since = Clock::now();
        for (;;) {
            mixer_source_get_int(source, AL_BUFFERS_PROCESSED, &processed);
            mixer_source_get_int(source, AL_BUFFERS_QUEUED, &queued);
            if (processed == 0 && queued == 2) break;
            if (processed != 0 || queued != 1) alone_since = Clock::now();
            else if (bench_seconds_since(alone_since) > 0.05) break;
            if (queued == 0 && stopped()) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (queued == 0 || mixed > limit) break;
        mixer_render(&g_device, chunk.data(), CHUNK);
        mixer_advance(&g_device, CHUNK);
        mixed += CHUNK;
        if (keep) keep->insert(keep->end(), chunk.begin(), chunk.end());
    }
    send("close tune");
    return mixed > limit ? -1 : mixed;
}

bool prepare()
{
    g_dir = make_temp_dir("music-decode-bench");
    std::string out;
    if (!run_command("cd " + g_dir +
                         " && sox -n -r 48000 -c 2 -b 16 long.wav synth " + std::to_string(kSeconds) + " sine 220-440 sine 330 gain -8 2>&1"
                         " && lame --quiet -b 192 long.wav long.mp3 2>&1 && rm long.wav"
                         " && mpg123 -q -s long.mp3 > long.raw",
                     out)) {
        std::fprintf(stderr, "making the file: %s\n", out.c_str());
        return false;
    }
    sandbox_set_game_file((g_dir + "/game.dat").c_str(), g_dir.c_str());
    g_context = mixer_context_create(&g_device);
    mixer_context_make_current(g_context);
    if (!mixer_reserve(2, CHUNK)) return false;
    // The mixed output equals mpg123's decode (the device mixes at the file's rate, at unity gain).
    std::vector<int16_t> mixed;
    if (play_through(&mixed) < 0) return false;
    const std::vector<unsigned char> raw = read_file_bytes(g_dir + "/long.raw");
    const auto* want = reinterpret_cast<const int16_t*>(raw.data());
    const size_t samples = raw.size() / 2;
    g_frames = int64_t(samples / 2);
    if (mixed.size() < samples) {
        std::fprintf(stderr, "mixed %zu samples, mpg123 decoded %zu\n", mixed.size(), samples);
        return false;
    }
    // The mixer places a stereo source's channels on the speakers at a fixed gain: the mixed samples
    // are mpg123's times that gain, up to the mixer's rounding.
    double dot = 0, norm = 0;
    for (size_t i = 0; i < samples; ++i) {
        dot += double(mixed[i]) * want[i];
        norm += double(want[i]) * want[i];
    }
    const double gain = norm > 0 ? dot / norm : 0;
    if (gain < 0.5 || gain > 1.001) {
        std::fprintf(stderr, "mixed at gain %.4f of mpg123's decode\n", gain);
        return false;
    }
    for (size_t i = 0; i < samples; ++i)
        if (std::abs(double(mixed[i]) - gain * want[i]) > kTolerance) {
            std::fprintf(stderr, "sample %zu: mixed %d, mpg123 %d (x %.4f)\n", i, mixed[i], want[i], gain);
            return false;
        }
    std::remove((g_dir + "/long.raw").c_str());
    return true;
}

void BM_MusicDecodeVsMpg123(benchmark::State& state)
{
    if (!g_context && !prepare()) {
        g_failed = true;
        state.SkipWithError("the decodes differ or a tool is missing");
        return;
    }
    const std::string command = "mpg123 -q -t " + g_dir + "/long.mp3";
    for (auto _ : state) {
        auto start = Clock::now();
        if (play_through(nullptr) < g_frames) g_failed = true;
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
BENCHMARK(BM_MusicDecodeVsMpg123)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    command_devices_close_all();
    if (g_context) {
        mixer_context_make_current(nullptr);
        mixer_context_destroy(g_context);
    }
    sandbox_reset();
    if (g_failed || g_ours.empty()) return 1;
    const double ours = bench_median(g_ours), peer = bench_median(g_peer);
    std::printf("Music decode of a %.0f s MP3: ours %.1f ms, mpg123 -t %.1f ms, ratio %.2f (mpg123's time / ours; "
                "medians of %zu interleaved rounds)\n",
                double(g_frames) / 48000.0, ours * 1000, peer * 1000, peer / ours, g_ours.size());
    return 0;
}
