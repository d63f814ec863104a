// bench/stream_bench.cpp: streamed playback.
//
// 1. Decoding through the stream voices' fill path (one half after another, as the stream
//    threads do) against oggdec decoding the same files to 16-bit PCM. Before timing, our PCM of
//    each file is checked against oggdec's. The two sides run interleaved for ROUNDS rounds; one
//    line with the ratio of the median times (oggdec's / ours: above 1 means faster than oggdec)
//    ends the run. oggdec's time includes its process start and writing to /dev/null.
// 2. CPU time of one 16 ms round of every stream and sync group with 32 looping streams on the
//    four stream groups and one sync group of 8 audible members, the mixer moved on by 16 ms of
//    48 kHz output between rounds (the rounds run on the benchmark's thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_update.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "audio/stream_group.h"
#include "audio/stream_set.h"
#include "audio/stream_voice.h"
#include "bench/support/timing.h"
#include "data/game_options.h"
#include "tests/support/python_run.h"

namespace {

constexpr int ROUNDS = 5;
constexpr int kTolerance = 8;

struct File {
    std::string path;
    std::vector<uint8_t> bytes;
};

std::vector<File> g_files;
std::vector<double> g_ours, g_peer;
bool g_failed = false;
std::string g_dir;

using Clock = std::chrono::steady_clock;

/// Decodes the whole file through the fill path; the PCM when `keep`, else only its length.
int64_t fill_all(File& f, std::vector<int16_t>* keep)
{
    SoundAsset asset;
    asset.data = f.bytes.data();
    asset.data_length = int32_t(f.bytes.size());
    StreamOwner owner;
    StreamVoice v;
    v.asset = &asset;
    uint8_t block[2 * STREAM_HALF_BYTES + STREAM_HALF_BYTES];
    v.half[0] = block;
    v.half[1] = block + STREAM_HALF_BYTES;
    v.wide = reinterpret_cast<int16_t*>(block + 2 * STREAM_HALF_BYTES);
    if (!stream_voice_open_decoder(&v, &owner)) return -1;
    int64_t total = 0;
    for (;;) {
        uint8_t* half = nullptr;
        const int32_t got = stream_voice_decode_half(&v, &owner, false, half);
        if (got <= 0) break;
        if (keep) keep->insert(keep->end(), reinterpret_cast<int16_t*>(half), reinterpret_cast<int16_t*>(half + got));
        total += got;
    }
    stream_voice_close_decoder(&v);
    return total;
}

bool prepare()
{
    g_dir = make_temp_dir("stream-bench");
    const char* theme[] = {"phone-outgoing-busy", "bell", "complete", "service-login", "message-new-instant",
                           "camera-shutter", "alarm-clock-elapsed", "trash-empty"};
    for (const char* name : theme)
        g_files.push_back({std::string("/usr/share/sounds/freedesktop/stereo/") + name + ".oga", {}});
    // A minute of two stereo tones at 48 kHz, encoded by oggenc.
    std::string out;
    if (!run_command("cd " + g_dir + " && sox -n -b 16 -r 48000 -c 2 long.wav synth 60 sine 440 sine 554 vol 0.5 && "
                     "oggenc -Q -q 4 -o long.ogg long.wav && rm long.wav",
                     out))
        return false;
    g_files.push_back({g_dir + "/long.ogg", {}});
    for (File& f : g_files) {
        std::vector<unsigned char> b = read_file_bytes(f.path);
        f.bytes.assign(b.begin(), b.end());
        if (f.bytes.empty()) return false;
        const std::string raw = g_dir + "/check.raw";
        if (!run_command("oggdec -Q -R -b 16 -o " + raw + " " + f.path, out)) return false;
        std::vector<unsigned char> ref = read_file_bytes(raw);
        std::vector<int16_t> pcm;
        if (fill_all(f, &pcm) != int64_t(ref.size())) {
            std::fprintf(stderr, "%s: %zu bytes filled, oggdec wrote %zu\n", f.path.c_str(), pcm.size() * 2,
                         ref.size());
            return false;
        }
        const auto* want = reinterpret_cast<const int16_t*>(ref.data());
        for (size_t i = 0; i < pcm.size(); ++i)
            if (std::abs(int(pcm[i]) - int(want[i])) > kTolerance) {
                std::fprintf(stderr, "%s: sample %zu differs\n", f.path.c_str(), i);
                return false;
            }
    }
    return true;
}

void BM_StreamFillVsOggdec(benchmark::State& state)
{
    if (g_files.empty() && !prepare()) {
        g_failed = true;
        state.SkipWithError("the decodes differ or a peer is missing");
        return;
    }
    std::string command;
    for (const File& f : g_files)
        command += (command.empty() ? "" : " && ") + std::string("oggdec -Q -b 16 -o /dev/null ") + f.path;
    for (auto _ : state) {
        auto start = Clock::now();
        for (File& f : g_files) benchmark::DoNotOptimize(fill_all(f, nullptr));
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
BENCHMARK(BM_StreamFillVsOggdec)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RoundWith32StreamsAndAn8MemberSyncGroup(benchmark::State& state)
{
    if (g_files.empty() && !prepare()) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    File& music = g_files.back();
    AudioOutputDevice device;
    MixerContext* context = mixer_context_create(&device);
    mixer_context_make_current(context);
    g_option_flags |= 1u << OPTION_NEW_AUDIO;
    g_audio_off = false;
    g_stream_manual_rounds = true;
    audio_engine_init(context);
    g_audio_assets.resize(1);
    g_audio_names.resize(1);
    auto* a = new SoundAsset();
    a->buffer_id = 0;
    a->streamed_memory = true;
    a->data = music.bytes.data();
    a->data_length = int32_t(music.bytes.size());
    g_audio_assets.items[0] = a;
    for (int i = 0; i < 32; ++i) audio_play(0, 1, 1);
    const int32_t sync = audio_sync_group_create(1);
    for (int i = 0; i < 8; ++i) audio_sync_add(sync, 0);
    audio_sync_play(sync);
    stream_set_step();
    for (auto _ : state) {
        state.PauseTiming();
        mixer_advance(&device, 768);
        state.ResumeTiming();
        stream_set_step();
    }
    audio_engine_shutdown();
    g_stream_manual_rounds = false;
    mixer_context_make_current(nullptr);
    mixer_context_destroy(context);
}
BENCHMARK(BM_RoundWith32StreamsAndAn8MemberSyncGroup)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed || g_ours.empty()) return 1;
    const double ours = bench_median(g_ours), peer = bench_median(g_peer);
    std::printf("Streamed decode of %zu Ogg files through the fill path: ours %.1f ms, oggdec %.1f ms, ratio %.2f "
                "(oggdec's time / ours; medians of %zu interleaved rounds)\n",
                g_files.size(), ours * 1000, peer * 1000, peer / ours, g_ours.size());
    return 0;
}
