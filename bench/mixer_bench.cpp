// bench/mixer_bench.cpp: 32 looping voices (mono and stereo 16-bit at 22.05 to 96 kHz,
// positioned, some pitched) mixed for 60 s at 48 kHz stereo float, offline, by the player's
// mixer and by Debian's OpenAL Soft through its loopback device (linear resampler, HRTF and
// limiter off), interleaved round by round; prints the CPU-time ratio (player / peer: below 1
// the player is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "audio/mixer/mixer_spatial.h"
#include "bench/mixer_peer/openal_peer.h"

namespace {

// Times the same set of generated voices through two mixers and keeps a summary line for main to
// print after the benchmark table. make_voices fills g_voices once, and both player_round and
// peer_round read it, so it must run before the benchmark. Each iteration of BM_MixerVsOpenAlSoft
// is one round: a player mix, then a peer mix, then a check that their levels are comparable. The
// summary compares the medians of the rounds.
constexpr int kVoices = 32, kRate = 48000, kSeconds = 60, kPeriod = 1024, kRounds = 3;
// Integer division drops the last half period: 2880000 / 1024 is 2812.5, so 2812 periods are
// mixed, just under 60 s.
constexpr int kPeriods = kRate * kSeconds / kPeriod;

struct Voice {
    bool stereo;
    int rate;
    float pitch;
    float x, y, z;
    std::vector<int16_t> samples;
};

std::vector<Voice> g_voices;
std::vector<std::string> g_lines;

void make_voices() {
    const int rates[] = {22050, 32000, 44100, 48000, 96000};
    uint32_t seed = 7;
    // The multiply and add wrap modulo 2^32, and the shift drops the low bits, which repeat
    // soonest in such a generator. With the fixed seed every run gets the same noise.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int v = 0; v < kVoices; ++v) {
        Voice voice;
        voice.stereo = v % 3 == 0;
        voice.rate = rates[v % 5];
        // Every fourth voice, from v = 1, has its own pitch: v = 1 gives 0.85, v = 13 gives 1.35
        // and v = 21 gives 0.75.
        voice.pitch = v % 4 == 1 ? 0.75f + float(v % 7) * 0.1f : 1.0f;
        const float angle = float(v) * 0.7f;
        // Voices sit on a circle of radius 4 around the origin; voice 0 is at (0, 0, -4), straight
        // ahead for OpenAL's default listener.
        voice.x = 4.0f * std::sin(angle);
        voice.y = 0;
        voice.z = -4.0f * std::cos(angle);
        // A second of tone with a little noise.
        const int frames = voice.rate;
        const int channels = voice.stereo ? 2 : 1;
        voice.samples.resize(size_t(frames) * channels);
        // Each tone has a whole number of hertz and lasts exactly one second, so its sine joins up
        // where the loop restarts. Voice 0 has 220 Hz on the left and 221 Hz on the right. Peaks
        // stay near 2100, far inside the 16-bit range.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                voice.samples[size_t(i) * channels + c] = int16_t(
                    2000.0 * std::sin(2 * M_PI * (220.0 + 40.0 * v + c) * i / voice.rate) +
                    double(next() % 200) - 100.0);
        g_voices.push_back(std::move(voice));
    }
}

// Counts only the calling thread's CPU time, so waiting and work done on other threads do not show
// up in it.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes its argument by value because it sorts it. An even count gives the upper of the two middle
// values, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Renders the whole minute with the player's mixer; answers the CPU seconds and the RMS.
double player_round(double& rms) {
    AudioOutputDevice device;
    device.format = MIXER_FORMAT_STEREO_FLOAT32;
    device.frequency = kRate;
    mixer_panning_init(&device);
    mixer_reserve(2, kPeriod);
    MixerContext* context = mixer_context_create(&device);
    mixer_context_make_current(context);
    for (const Voice& voice : g_voices) {
        int32_t buffer = 0, source = 0;
        mixer_buffers_create(1, &buffer);
        // The size is in bytes and covers both channels: one second of stereo at 22050 Hz is 44100
        // samples, or 88200 bytes.
        mixer_buffer_set_data(buffer, voice.stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                              voice.samples.data(), int32_t(voice.samples.size() * 2), voice.rate);
        mixer_sources_create(1, &source);
        mixer_source_set_int(source, AL_BUFFER, buffer);
        mixer_source_set_int(source, AL_LOOPING, 1);
        mixer_source_set_float(source, AL_PITCH, voice.pitch);
        mixer_source_set_vec3(source, AL_POSITION, voice.x, voice.y, voice.z);
        mixer_source_play(source);
    }
    std::vector<float> out(kPeriod * 2);
    double sum = 0;
    // The clock starts after all voices are set up and playing, so only the period loop is timed.
    const double t0 = thread_cpu_seconds();
    for (int p = 0; p < kPeriods; ++p) {
        mixer_render(&device, out.data(), kPeriod);
        mixer_advance(&device, kPeriod);
        // One left-channel sample per period is enough for a rough level, and openal_peer_mix
        // measures its own output in the same way.
        sum += double(out[0]) * out[0];
    }
    const double t = thread_cpu_seconds() - t0;
    rms = std::sqrt(sum / kPeriods);
    mixer_context_make_current(nullptr);
    mixer_context_destroy(context);
    return t;
}

// The same minute through OpenAL Soft (bench/mixer_peer); negative when it cannot be set up.
double peer_round(double& rms) {
    // The peer voices only point at the samples in g_voices, which must stay unchanged during the
    // call.
    std::vector<PeerVoice> voices;
    for (const Voice& voice : g_voices)
        voices.push_back({voice.stereo, voice.rate, voice.pitch, voice.x, voice.y, voice.z,
                          voice.samples.data(), int(voice.samples.size())});
    return openal_peer_mix(voices.data(), int(voices.size()), kRate, kPeriod, kPeriods, rms);
}

void BM_MixerVsOpenAlSoft(benchmark::State& state) {
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        double our_rms = 0, their_rms = 0;
        const double t = player_round(our_rms);
        const double peer = peer_round(their_rms);
        state.SetIterationTime(t);
        if (peer < 0) {
            state.SkipWithError("OpenAL Soft's loopback device or linear resampler is missing");
            return;
        }
        // Both mixes carry the same voices at comparable levels (the panning laws differ).
        if (!(our_rms > 0) || !(their_rms > 0) || our_rms / their_rms > 4 || their_rms / our_rms > 4) {
            // The negated tests also catch silence and NaN. Levels of 0.3 and 0.1 pass, while 0.5
            // and 0.1 are refused.
            state.SkipWithError("the player's mix and the peer's differ in level");
            return;
        }
        ours.push_back(t);
        theirs.push_back(peer);
    }
    if (ours.empty()) return;
    const double r = median(ours) / median(theirs);
    state.counters["ratio"] = r;
    char line[240];
    std::snprintf(line, sizeof line,
                  "mixing %d voices for %d s at 48 kHz: player %.1f ms, OpenAL Soft %.1f ms CPU "
                  "(medians of %zu interleaved rounds), ratio %.2f",
                  kVoices, kSeconds, median(ours) * 1e3, median(theirs) * 1e3, ours.size(), r);
    g_lines.push_back(line);
}

// The iteration count is the number of rounds, and the time shown in the table is the player's
// alone, handed over by SetIterationTime.
BENCHMARK(BM_MixerVsOpenAlSoft)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    make_voices();
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    benchmark::Shutdown();
    return 0;
}
