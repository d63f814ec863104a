// tests/audio/buffer_sounds_test.cpp: sounds made from script buffers, queue sounds and their
// playback events, and recording through SDL's disk driver.
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "audio/mixer/mixer_capture.h"
#include "audio/mixer/mixer_render.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "platform/sdl_audio.h"
#include "runtime/value.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "world/hooks/hook_install.h"

extern bool g_no_dialogs;

namespace {

using audio_test::AudioEngineTest;
using audio_test::posted;

// Reads a number from an event's map. A missing key gives -12345, which none of the tests expect,
// so it shows up as a failed comparison. The key is a temporary value and must be released after
// the lookup.
double map_real(int32_t map, const char* key)
{
    ScriptValue k = script_values::text(key);
    DsMapEntry* e = ds_map_find(ds_map_get(map), &k);
    value_release(&k);
    return e ? value_get_real(&e->value) : -12345.0;
}

class BufferSounds : public AudioEngineTest {
protected:
    void SetUp() override
    {
        hooks_install();  // buffers release their sounds through the hook the player installs
        AudioEngineTest::SetUp();
        g_no_dialogs = true;
    }
    void TearDown() override
    {
        // The engine goes down before the buffers are freed, so no sound is left reading their
        // storage.
        AudioEngineTest::TearDown();
        buffer_table_free_all();
    }
    // A script buffer of `used` bytes holding a recognisable pattern.
    int32_t script_buffer(int32_t used, int32_t size = -1)
    {
        // Without a size the buffer is allocated at exactly the used length. script_buffer(0, 16)
        // makes one that has storage but holds nothing.
        const int32_t index = buffer_create(size < 0 ? used : size, 0, 1);
        Buffer* b = buffer_get(index);
        // Fills the whole allocation, not just the used part. The factor 37 is odd, so the pattern
        // takes all 256 byte values before it repeats.
        for (int32_t i = 0; i < b->size; ++i) b->data[i] = uint8_t(i * 37 + 11);
        // Writing straight into the data does not move the used size, which is what the sound code
        // measures against, so it is set by hand.
        b->used_size = used;
        return index;
    }
};

// Each row makes one sound and checks its duration and byte count, or that it is refused with -1.
// Type 1 is 8-bit and type 4 is 16-bit; kind 0 is mono, 1 stereo and 2 positional, which is mono
// too.
TEST_F(BufferSounds, CreationCases)
{
    const int32_t big = script_buffer(44100);
    const int32_t small = script_buffer(100);
    const int32_t empty = script_buffer(0, 16);
    // Duration is bytes over frame size over rate: 44100 bytes of 16-bit stereo at 11025 Hz are
    // 11025 frames, so 1 s. Rates are brought into 1000 to 48000 first, so 96 bytes asked for at
    // 96000 last 96 / 48000 = 0.002 s. The wrapping rows pass 64-bit values that would look valid
    // if cut to 32 bits: the offset would become 0, and the length -10, which added to offset 10
    // gives 0.
    const struct {
        const char* what;
        int32_t buffer, type, rate;
        int64_t offset, length;
        int32_t kind;
        bool made;
        float duration;
        int32_t bytes;
    } cases[] = {
        {"16-bit stereo", big, 4, 11025, 0, 44100, 1, true, 1.0f, 44100},
        {"8-bit mono", big, 1, 11025, 0, 44100, 0, true, 4.0f, 44100},
        {"positional is mono", big, 4, 11025, 0, 22050, 2, true, 1.0f, 22050},
        {"length 0 takes the rest", small, 1, 1000, 10, 0, 0, true, 0.09f, 90},
        {"past the used size", small, 1, 1000, 10, 95, 0, false, 0, 0},
        {"negative offset becomes 0", small, 1, 1000, -50, 0, 0, true, 0.1f, 100},
        {"offsets wrapping 32 bits", small, 1, 1000, 0x100000000ll, 10, 0, false, 0, 0},
        {"length wrapping 32 bits", small, 1, 1000, 10, 0xFFFFFFF6ll, 0, false, 0, 0},
        {"rate 500 becomes 1000", small, 1, 500, 0, 100, 0, true, 0.1f, 100},
        {"rate 96000 becomes 48000", small, 1, 96000, 0, 96, 0, true, 0.002f, 96},
        {"sample type 2", small, 2, 1000, 0, 0, 0, false, 0, 0},
        {"channel kind 3", small, 1, 1000, 0, 0, 3, false, 0, 0},
        {"missing buffer", 999, 1, 1000, 0, 0, 0, false, 0, 0},
        {"empty buffer", empty, 1, 1000, 0, 0, 0, false, 0, 0},
        {"odd bytes of 16-bit", small, 4, 1000, 0, 99, 0, false, 0, 0},
    };
    for (auto c : cases) {
        const int32_t id = audio_buffer_sound_create(c.buffer, c.type, c.rate, c.offset, c.length, c.kind);
        if (!c.made) {
            EXPECT_EQ(id, -1) << c.what;
            continue;
        }
        ASSERT_GE(id, AUDIO_BUFFER_ID_BASE) << c.what;
        const SoundAsset* s = audio_sound_get(id);
        EXPECT_NEAR(s->duration, c.duration, 1e-5) << c.what;
        EXPECT_EQ(mixer_find_buffer(context, s->buffer_id)->size, c.bytes) << c.what;
        // Buffer sounds are not "sounds that exist" to the game.
        EXPECT_FALSE(audio_sound_exists(id)) << c.what;
        // The first free gives 1 and a second one 0, so freeing an id twice does no harm.
        EXPECT_EQ(audio_buffer_sound_free(id), 1) << c.what;
        EXPECT_EQ(audio_buffer_sound_free(id), 0) << c.what;
    }
    // Slots are reused: the first free one.
    EXPECT_EQ(audio_buffer_sound_create(small, 1, 1000, 0, 0, 0), AUDIO_BUFFER_ID_BASE);
    EXPECT_EQ(audio_buffer_sound_create(small, 1, 1000, 0, 0, 0), AUDIO_BUFFER_ID_BASE + 1);
}

// Buffers pushed to a queue play one after another, and each posts an event when it is finished.
// The queue can be pushed to before it is played.
TEST_F(BufferSounds, QueuePlaysItsBuffersAndReportsEachInOrder)
{
    const int32_t q = audio_queue_sound_create(4, 48000, 0);
    ASSERT_EQ(q, AUDIO_QUEUE_ID_BASE);
    // Sample type 3 and channel kind 5 are refused, as for plain buffer sounds.
    EXPECT_EQ(audio_queue_sound_create(3, 48000, 0), -1);
    EXPECT_EQ(audio_queue_sound_create(4, 48000, 5), -1);
    // 16-bit mono, so the three hold 480, 240 and 960 frames, 1680 in all. The sizes differ to
    // show that the order of the events follows the pushes and not the lengths.
    const int32_t buffers[3] = {script_buffer(960), script_buffer(480), script_buffer(1920)};
    int32_t voice_id = 0;
    for (int32_t b : buffers) {
        const int32_t v = audio_queue_push(q, b, 0, 0);
        ASSERT_GT(v, AUDIO_VOICE_ID_BASE);
        // Every push returns the same voice id, since the id belongs to the queue and not to the
        // single buffer.
        if (voice_id) {
            EXPECT_EQ(v, voice_id);
        }
        voice_id = v;
    }
    EXPECT_EQ(audio_queue_push(q + 1, buffers[0], 0, 0), -1);
    // Pushing reserves a voice id but starts nothing; audio_play starts the queue under the next
    // id.
    EXPECT_FALSE(audio_is_playing(q));
    EXPECT_EQ(audio_play(q, 1, 0), voice_id + 1);
    EXPECT_TRUE(audio_is_playing(q));
    EXPECT_EQ(audio_play(q, 1, 0), -1);  // already playing
    // Ten steps of 240 frames make 2400, more than the 1680 queued. The events are posted from
    // audio_update, so it runs after each step.
    for (int i = 0; i < 10; ++i) {
        advance(240);
        audio_update();
    }
    ASSERT_EQ(posted().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posted()[size_t(i)].event, AUDIO_EVENT_PLAYBACK);
        EXPECT_EQ(map_real(posted()[size_t(i)].map, AUDIO_KEY_QUEUE), q);
        EXPECT_EQ(map_real(posted()[size_t(i)].map, AUDIO_KEY_BUFFER), buffers[i]) << i;
        EXPECT_EQ(map_real(posted()[size_t(i)].map, AUDIO_KEY_SHUTDOWN), 0);
    }
    // Each push takes a slot in the buffer sound table, and all of them must be empty again once
    // the buffers have played.
    for (int32_t i = 0; i < g_audio_buffer_sounds.count; ++i) EXPECT_EQ(g_audio_buffer_sounds.items[i], nullptr);
    EXPECT_EQ(audio_queue_sound_free(q), 1);
    EXPECT_EQ(audio_queue_sound_free(q), 0);
}

// The queue is never played, so both buffers are still waiting when it is freed. They are reported
// in push order with the shutdown value 1, where buffers that played to the end have 0.
TEST_F(BufferSounds, FreeingAQueueReportsWhatWasStillQueued)
{
    const int32_t q = audio_queue_sound_create(1, 8000, 1);
    const int32_t a = script_buffer(800), b = script_buffer(800);
    audio_queue_push(q, a, 0, 0);
    audio_queue_push(q, b, 0, 0);
    ASSERT_EQ(audio_queue_sound_free(q), 1);
    ASSERT_EQ(posted().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(map_real(posted()[size_t(i)].map, AUDIO_KEY_QUEUE), q);
        EXPECT_EQ(map_real(posted()[size_t(i)].map, AUDIO_KEY_SHUTDOWN), 1);
    }
    EXPECT_EQ(map_real(posted()[0].map, AUDIO_KEY_BUFFER), a);
    EXPECT_EQ(map_real(posted()[1].map, AUDIO_KEY_BUFFER), b);
}

TEST_F(BufferSounds, RenderedSoundEqualsItsBytes)
{
    // 16-bit stereo at the device's rate and gain 1, centred: each output channel is its input
    // channel at the centre pan's 0.70710678, within two steps (the mixer scales by 1/32768 in and
    // 32767 out).
    const int32_t index = script_buffer(4800);
    const int32_t id = audio_buffer_sound_create(index, 4, 48000, 0, 0, 1);
    ASSERT_GE(id, 0);
    // Room for two channels of 1200 frames is set aside before rendering, enough to take the sound
    // in one call: 4800 bytes of 16-bit stereo are 1200 frames, or 2400 samples.
    ASSERT_TRUE(mixer_reserve(2, 1200));
    const int32_t v = audio_play(id, 1, 0);
    ASSERT_TRUE(audio_is_playing(v));
    std::vector<int16_t> out(2400);
    mixer_render(&device, out.data(), 1200);
    const std::string dir = make_temp_dir("buffer-sound");
    write_file_bytes(dir + "/in.raw", buffer_get(index)->data, 4800);
    write_file_bytes(dir + "/out.raw", out.data(), out.size() * 2);
    std::string result;
    EXPECT_TRUE(python_run_code("import struct, sys\n"
                                "g = float(sys.argv[3])\n"
                                "a = open(sys.argv[1], 'rb').read(); b = open(sys.argv[2], 'rb').read()\n"
                                "x = struct.unpack('<2400h', a); y = struct.unpack('<2400h', b)\n"
                                "d = [abs(x[i] * g - y[i]) for i in range(2400)]\n"
                                "bad = [i for i in range(2400) if d[i] > 2]\n"
                                "assert not bad, (bad[:5], [d[i] for i in bad[:5]], max(d))\n",
                                {dir + "/in.raw", dir + "/out.raw", "0.70710678"}, result))
        << result;
}

// A game run again after the engine's shut-down: its first sound, played before its first
// frame's update, mixes from the first frame of the period (the earlier run's frame time, later
// than its last mix, would place the start inside the period), and voice ids start again.
TEST_F(BufferSounds, ASecondRunMixesItsFirstSoundFromThePeriodStart)
{
    const int32_t index = script_buffer(4800);
    ASSERT_TRUE(mixer_reserve(2, 1200));
    std::vector<int16_t> out(2400);
    const int32_t first = audio_play(audio_buffer_sound_create(index, 4, 48000, 0, 0, 1), 1, 0);
    mixer_render(&device, out.data(), 1200);
    // Lets real time pass, so that the update records a frame time later than the last mix.
    // Without this the second run would have no stale time to get wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a frame's update, a period later
    audio_update();
    audio_engine_shutdown();

    audio_engine_init(context);
    const int32_t v = audio_play(audio_buffer_sound_create(index, 4, 48000, 0, 0, 1), 1, 0);
    // Equal ids show that the voice counter was started afresh by the shut-down and the new init.
    EXPECT_EQ(v, first);
    mixer_render(&device, out.data(), 1200);
    // The pattern's first two samples are 12299 (bytes 11 and 48) and 31317 (bytes 85 and 122), so
    // a zero here would mean that the sound began later in the period.
    EXPECT_NE(out[0], 0);
    EXPECT_NE(out[1], 0);
}

TEST_F(BufferSounds, DeletingThePlayingBufferStopsItsSoundsFirst)
{
    const int32_t index = script_buffer(48000);
    const int32_t id = audio_buffer_sound_create(index, 4, 48000, 0, 0, 0);
    const int32_t v = audio_play(id, 1, 1);
    const int32_t q = audio_queue_sound_create(4, 48000, 0);
    // Both pushes use the same script buffer, at byte offsets 0 and 960, so deleting it has to
    // remove two queued pieces as well as the looping sound.
    audio_queue_push(q, index, 0, 960);
    audio_queue_push(q, index, 960, 960);
    audio_play(q, 1, 0);
    ASSERT_TRUE(audio_is_playing(v));
    ASSERT_TRUE(mixer_reserve(2, 480));
    std::vector<int16_t> out(960);
    // Mixes a first block so that the voices are in the middle of reading the storage when it is
    // deleted.
    mixer_render(&device, out.data(), 480);
    buffer_destroy(index);
    EXPECT_FALSE(audio_is_playing(v));
    EXPECT_EQ(audio_sound_get(id), nullptr);
    EXPECT_NE(audio_sound_get(q), nullptr);  // the queue stays usable
    // Rendering again reads nothing of the freed storage (ASan would say).
    mixer_render(&device, out.data(), 480);
    advance(480);
    audio_update();
    // Both queued pieces are still reported after their buffer is gone, one event for each push.
    EXPECT_EQ(posted().size(), 2u);
    const int32_t again = script_buffer(960);
    EXPECT_GT(audio_queue_push(q, again, 0, 0), AUDIO_VOICE_ID_BASE);
}

TEST_F(BufferSounds, RecordingFromTheDiskDriverHandsOverTheFile)
{
    const std::string dir = make_temp_dir("audio-record");
    const std::string file = dir + "/in.raw";
    // A second of 16 kHz mono with a pattern no silence or conversion could produce.
    std::vector<int16_t> recorded(16000);
    // 7919 is odd, so the products differ modulo 65536 for all 16000 samples and no value repeats:
    // a lost, doubled or shifted block cannot go unnoticed. The values start at -32768, then
    // -24849.
    for (size_t i = 0; i < recorded.size(); ++i) recorded[i] = int16_t(int32_t(i * 7919 % 65536) - 32768);
    ASSERT_TRUE(write_file_bytes(file, recorded.data(), recorded.size() * 2));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    // SDL picks its driver when audio starts, so audio is shut down after the variables are set
    // and the next use comes up on the disk driver.
    sdl_audio_quit();
    ASSERT_GE(audio_capture_device_count(), 1);
    const int32_t info = audio_capture_device_info(0);
    EXPECT_EQ(map_real(info, "index"), 0);
    EXPECT_EQ(audio_capture_device_info(5), -1);
    EXPECT_EQ(audio_recording_start(-1), -1);
    const int32_t r = audio_recording_start(0);
    ASSERT_EQ(r, 0);
    // A device that is already recording cannot be started again.
    EXPECT_EQ(audio_recording_start(0), -1);
    std::vector<int16_t> got;
    // Collects 12000 samples, three quarters of the recorded second. The 4000 rounds of 2 ms bound
    // the wait at about 8 s or somewhat more.
    for (int i = 0; i < 4000 && got.size() < 12000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The list of posted events keeps growing, so only those added by this update are read.
        const size_t before = posted().size();
        audio_update();
        for (size_t k = before; k < posted().size(); ++k) {
            const auto& p = posted()[k];
            ASSERT_EQ(p.event, AUDIO_EVENT_RECORDING);
            EXPECT_EQ(map_real(p.map, AUDIO_KEY_RECORDER), r);
            EXPECT_EQ(map_real(p.map, AUDIO_KEY_BUFFER), p.buffer);
            Buffer* b = buffer_get(p.buffer);
            ASSERT_NE(b, nullptr);
            // The standard little-endian class, so 16-bit reads come out right.
            EXPECT_EQ(b->type, 0);
            EXPECT_EQ(map_real(p.map, AUDIO_KEY_LENGTH), b->used_size);
            const auto* s = reinterpret_cast<const int16_t*>(b->data);
            // The used size is in bytes, and each sample takes two.
            got.insert(got.end(), s, s + b->used_size / 2);
        }
    }
    EXPECT_EQ(audio_recording_stop(r), 0);
    EXPECT_EQ(audio_recording_stop(r), -1);
    // The dummy driver is put back before the closing checks, so a failure in them does not leave
    // later tests on the disk driver.
    sdl_audio_quit();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_GE(got.size(), 12000u);
    EXPECT_GT(posted().size(), 1u);
    // Recording stops at any point after 12000 samples, so just the part that both hold is
    // compared, from the first sample on.
    const size_t n = std::min(got.size(), recorded.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + long(n)),
              std::vector<int16_t>(recorded.begin(), recorded.begin() + long(n)));
}

}  // namespace
