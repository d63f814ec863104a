// tests/audio/mixer_device_test.cpp: opening output devices: SDL's disk driver end to end, and
// the null device the opening rule falls back to, paced by a hand-driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <vector>

#include "audio/mixer/audio_device.h"
#include "audio/mixer/mixer_device.h"
#include "audio/mixer/mixer_objects.h"
#include "platform/sdl_audio.h"
#include "runtime/log.h"
#include "tests/support/python_run.h"

namespace {

std::atomic<int64_t> g_clock{1000000};
std::atomic<int> g_clock_reads{0};  // the mixing thread's first read is its start time
int64_t test_clock() {
    g_clock_reads.fetch_add(1);
    return g_clock.load();
}

// The file's size now (0 when it is missing).
long file_size_now(const std::string& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? long(info.st_size) : 0L;
}

// Waits (bounded) until `done` holds; the bound only guards against a hang.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class MixerDevice : public ::testing::Test {
public:
    void TearDown() override {
        mixer_context_make_current(nullptr);
        if (context) mixer_context_destroy(context);
        mixer_device_close(device);
        sdl_audio_quit();
        mixer_null_device_set_clock(nullptr);
        mixer_sdl_device_set_lost_probe(nullptr);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_AUDIO_CHANNELS");
    }
    void open_with_context() {
        device = mixer_device_open();
        ASSERT_NE(device, nullptr);
        context = mixer_context_create(device);
        mixer_context_make_current(context);
    }
    // A direct looping source of constant value, or a one-shot of `frames` frames.
    int32_t play(std::vector<float>& data, bool looping, float x = 0, bool relative = false,
                 float z = 0) {
        int32_t buffer = 0, source = 0;
        mixer_buffers_create(1, &buffer);
        mixer_buffer_set_data(buffer, MIXER_FORMAT_MONO_FLOAT32, data.data(),
                              int32_t(data.size() * 4), 48000);
        mixer_sources_create(1, &source);
        mixer_source_set_int(source, AL_BUFFER, buffer);
        mixer_source_set_int(source, AL_LOOPING, looping ? 1 : 0);
        mixer_source_set_int(source, AL_SOURCE_RELATIVE, relative ? 1 : 0);
        mixer_source_set_vec3(source, AL_POSITION, x, 0, relative ? z : -1);
        mixer_source_play(source);
        return source;
    }
    void delete_all() {
        std::vector<int32_t> sources, buffers;
        for (MixerSource* s = context->source_head; s; s = s->next) sources.push_back(s->id);
        mixer_sources_delete(int32_t(sources.size()), sources.data());
        while (MixerSource* s = context->deleted_sources) {
            context->deleted_sources = s->deleted_next;
            if (s->attached) s->attached->in_use--;
            delete s;
        }
        for (MixerBuffer* b = context->buffer_head; b; b = b->next) buffers.push_back(b->id);
        mixer_buffers_delete(int32_t(buffers.size()), buffers.data());
    }
    AudioOutputDevice* device = nullptr;
    MixerContext* context = nullptr;
};

TEST_F(MixerDevice, UnusableDriverFallsBackToTheNullDevice) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl_audio_quit();
    g_clock_reads = 0;
    mixer_null_device_set_clock(test_clock);
    open_with_context();
    auto* null_device = dynamic_cast<NullAudioDevice*>(device);
    ASSERT_NE(null_device, nullptr);
    EXPECT_EQ(device->frequency, 48000);
    std::vector<float> data(4800, 0.5f);  // 100 ms
    const int32_t source = play(data, false);
    // Once the thread has taken its start time, a 100 ms stall gives three whole periods.
    ASSERT_TRUE(eventually([&] { return g_clock_reads.load() > 0; }));
    g_clock += 100000;
    ASSERT_TRUE(eventually([&] { return null_device->periods_rendered.load() >= 3; }));
    int32_t state = 0;
    ASSERT_TRUE(eventually([&] {
        mixer_source_get_int(source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(null_device->periods_rendered.load(), 3);
    delete_all();
}

// Opens the SDL disk driver with the given channel count, plays one looping source placed as
// given and answers what SDL wrote after it started (interleaved floats).
std::vector<float> disk_output(MixerDevice& test, float x, bool relative, int channels = 2,
                               float z = 0) {
    const std::string dir = make_temp_dir("mixer-disk");
    const std::string file = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (channels != 2) setenv("SDL_AUDIO_CHANNELS", std::to_string(channels).c_str(), 1);
    sdl_audio_quit();
    test.open_with_context();
    EXPECT_NE(dynamic_cast<SdlAudioDevice*>(test.device), nullptr);
    EXPECT_EQ(test.device->output_channels, channels);
    // The float format ids of 2, 4, 6 and 8 channels.
    const int32_t format = channels == 2 ? 0x10011 : channels == 4 ? 0x1206
                         : channels == 6 ? 0x120C : 0x1212;
    EXPECT_EQ(test.device->format, format) << channels;
    const size_t frame_bytes = 4 * size_t(channels);
    std::vector<float> data(480, 0.25f);
    // What SDL wrote before the source plays is silence, and on a loaded machine that can be
    // any amount: only output written after play returned is compared.
    test.play(data, true, x, relative, z);
    const long played_from = file_size_now(file);
    // The disk driver writes in real time; a quarter second of output after that is enough
    // (the wait is bounded, and so is what SDL writes in it).
    EXPECT_TRUE(eventually([&] { return file_size_now(file) >= played_from + long(12000 * frame_bytes); }));
    // Closing pauses the device first, and SDL writes silence while a device is paused: a thread
    // switch between the two adds silent periods to the file. Only what was on disk before the
    // close began is compared.
    const long played_until = file_size_now(file);
    mixer_device_close(test.device);
    test.device = nullptr;
    test.delete_all();
    // A size read while SDL writes can end inside a frame (a file grows a page at a time, and a
    // page is not a whole number of 6-channel frames): both ends are taken to whole frames, or
    // every sample would be read from the wrong channel.
    auto bytes = read_file_bytes(file);
    bytes.resize(std::min(bytes.size(), size_t(played_until)) / frame_bytes * frame_bytes);
    const size_t first_frame = (size_t(played_from) + frame_bytes - 1) / frame_bytes;
    // Skip SDL's own buffer as well: it may have been filled just before the source started.
    const size_t skip = std::min(bytes.size(), (first_frame + 4096) * frame_bytes);
    const size_t frames = (bytes.size() - skip) / frame_bytes;
    std::vector<float> samples(frames * size_t(channels));
    if (frames) std::memcpy(samples.data(), bytes.data() + skip, samples.size() * 4);
    return samples;
}

TEST_F(MixerDevice, DiskDriverWritesTheMix) {
    struct Row {
        const char* what;
        float x;
        bool relative;
        float left, right;
    };
    const Row rows[] = {
        {"centred", 0, false, 0.25f * 0.70710678f, 0.25f * 0.70710678f},
        {"relative at (1, 0, 0)", 1, true, 0, 0.25f},
    };
    for (const Row& row : rows) {
        const auto samples = disk_output(*this, row.x, row.relative);
        ASSERT_GT(samples.size(), 2000u) << row.what;
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            ASSERT_NEAR(samples[i], row.left, 1e-5f) << row.what << " " << i;
            ASSERT_NEAR(samples[i + 1], row.right, 1e-5f) << row.what << " " << i;
        }
        mixer_context_make_current(nullptr);
        mixer_context_destroy(context);
        context = nullptr;
    }
}

// With 4, 6 and 8 channels, a source placed at a speaker's angle sounds on that speaker alone
// (channels in SDL's interleaved order), and the low-frequency channel gets the full gain.
TEST_F(MixerDevice, DiskDriverSpeakersSitAtTheirAngles) {
    struct Speaker {
        float degrees;  // 0 ahead, positive to the right
        int channel;
    };
    struct Layout {
        int channels;
        int low_frequency;  // -1: none
        std::vector<Speaker> speakers;
    };
    const Layout layouts[] = {
        {4, -1, {{-45, 0}, {45, 1}, {-135, 2}, {135, 3}}},
        {6, 3, {{-30, 0}, {30, 1}, {0, 2}, {-110, 4}, {110, 5}}},
        {8, 3, {{-30, 0}, {30, 1}, {0, 2}, {-150, 4}, {150, 5}, {-90, 6}, {90, 7}}},
    };
    constexpr float kGain = 0.25f;
    for (const Layout& layout : layouts)
        for (const Speaker& speaker : layout.speakers) {
            const float radians = speaker.degrees * 3.14159265f / 180.0f;
            const auto samples = disk_output(*this, std::sin(radians), true, layout.channels,
                                             -std::cos(radians));
            const int n = layout.channels;
            ASSERT_GT(samples.size(), size_t(1000 * n)) << n << " " << speaker.degrees;
            for (size_t i = 0; i + n <= samples.size(); i += n)
                for (int c = 0; c < n; ++c) {
                    // Directions come from a 512-step index: a speaker off the grid leaks
                    // a little into its neighbour.
                    const float expected =
                        c == speaker.channel || c == layout.low_frequency ? kGain : 0.0f;
                    ASSERT_NEAR(samples[i + c], expected, 0.01f * kGain)
                        << n << " channels, speaker at " << speaker.degrees << ", channel " << c
                        << ", frame " << i / size_t(n) << " of " << samples.size() / size_t(n);
                }
            mixer_context_make_current(nullptr);
            mixer_context_destroy(context);
            context = nullptr;
        }
}

// Simulated loss: the probe answers "lost" once when armed.
std::atomic<bool> g_lose_output{false};
bool lose_once(uint32_t) { return g_lose_output.exchange(false); }

// Simulated loss with no driver left: the device is gone and SDL's audio cannot start again.
bool lose_every_driver(uint32_t handle) {
    if (!g_lose_output.exchange(false)) return false;
    sdl_audio_close(handle);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl_audio_quit();
    return true;
}

bool file_reaches(const std::string& file, long bytes) {
    return eventually([&] { return file_size_now(file) >= bytes; });
}

TEST_F(MixerDevice, LostOutputIsReportedAndReopened) {
    const std::string dir = make_temp_dir("mixer-lost");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/first.raw").c_str(), 1);
    sdl_audio_quit();
    TextBufferChannel errors;
    OutputChannel* old = g_log_error;
    g_log_error = &errors;
    mixer_sdl_device_set_lost_probe(lose_once);
    open_with_context();
    auto* sdl = dynamic_cast<SdlAudioDevice*>(device);
    ASSERT_NE(sdl, nullptr);
    std::vector<float> data(480, 0.25f);
    play(data, true);
    ASSERT_TRUE(file_reaches(dir + "/first.raw", 4800 * 8));
    // The reopened device writes where the environment names now.
    const std::string second = dir + "/second.raw";
    setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);
    g_lose_output = true;
    ASSERT_TRUE(eventually([&] { return sdl->reopen_count.load() == 1; }));
    ASSERT_TRUE(file_reaches(second, 4800 * 8));
    // The silence SDL writes while closing pauses the device is left out, as in disk_output.
    const long written = file_size_now(second);
    mixer_device_close(device);
    device = nullptr;
    g_log_error = old;
    ASSERT_NE(errors.text, nullptr);
    EXPECT_NE(std::strstr(errors.text, "output device was lost"), nullptr) << errors.text;
    EXPECT_FALSE(sdl_audio_device_lost(0));
    auto bytes = read_file_bytes(second);
    bytes.resize(std::min(bytes.size(), size_t(written)));
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    ASSERT_GE(samples.size(), 9600u);
    for (size_t i = samples.size() / 2 & ~size_t(1); i + 1 < samples.size(); i += 2)
        ASSERT_NEAR(samples[i], 0.25f * 0.70710678f, 1e-5f) << i;
    delete_all();
}

TEST_F(MixerDevice, LostOutputWithNoDriverLeftRendersOnWithoutOutput) {
    const std::string dir = make_temp_dir("mixer-lost");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    sdl_audio_quit();
    TextBufferChannel errors;
    OutputChannel* old = g_log_error;
    g_log_error = &errors;
    g_clock_reads = 0;
    mixer_null_device_set_clock(test_clock);
    mixer_sdl_device_set_lost_probe(lose_every_driver);
    open_with_context();
    auto* sdl = dynamic_cast<SdlAudioDevice*>(device);
    ASSERT_NE(sdl, nullptr);
    g_lose_output = true;
    ASSERT_TRUE(eventually([&] { return sdl->without_output.load(); }));
    // The monitor renders on from its own start time, read from the test's clock.
    ASSERT_TRUE(eventually([&] { return g_clock_reads.load() > 0; }));
    // A 100 ms one-shot ends once the clock says 100 ms passed.
    std::vector<float> data(4800, 0.5f);
    const int32_t source = play(data, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int32_t state = 0;
    mixer_source_get_int(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    g_clock += 200000;
    EXPECT_TRUE(eventually([&] {
        mixer_source_get_int(source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }));
    mixer_device_close(device);
    device = nullptr;
    g_log_error = old;
    ASSERT_NE(errors.text, nullptr);
    EXPECT_NE(std::strstr(errors.text, "output device was lost"), nullptr) << errors.text;
    EXPECT_NE(std::strstr(errors.text, "cannot reopen"), nullptr) << errors.text;
    delete_all();
}

// The player's device pair: one device with a current context, opened and closed once.
TEST(AudioDevicePair, OpensOnceAndClosesOnce) {
    ASSERT_FALSE(audio_device_close());
    ASSERT_TRUE(audio_device_open());
    EXPECT_TRUE(audio_device_is_open());
    EXPECT_FALSE(audio_device_open());
    MixerContext* context = mixer_context_current();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(mixer_context_device(context), nullptr);
    // What the game leaves behind goes with the context.
    int32_t source = 0, buffer = 0;
    mixer_sources_create(1, &source);
    mixer_buffers_create(1, &buffer);
    EXPECT_TRUE(audio_device_close());
    EXPECT_EQ(mixer_context_current(), nullptr);
    EXPECT_FALSE(audio_device_close());
    // A device someone still uses stays open: the pair lets go of it without closing it.
    EXPECT_TRUE(audio_device_open());
    AudioOutputDevice* device = mixer_context_device(mixer_context_current());
    device->use_count = 1;
    EXPECT_EQ(mixer_device_in_use(device), 1);
    EXPECT_FALSE(audio_device_close());
    EXPECT_FALSE(audio_device_is_open());
    device->use_count = 0;
    EXPECT_EQ(mixer_device_in_use(nullptr), 0);
    EXPECT_TRUE(mixer_device_close(device));
    EXPECT_TRUE(audio_device_open());
    EXPECT_TRUE(audio_device_close());
    sdl_audio_quit();
}

}  // namespace
