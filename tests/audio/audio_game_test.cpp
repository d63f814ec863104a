// tests/audio/audio_game_test.cpp: the engine in the player on SDL's disk driver: a written game
// plays, fades and stops sounds through built-ins the test registers, and each sound is found in
// the output; a sound on an emitter to the listener's right is heard on the right only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_hooks.h"
#include "audio/audio_update.h"
#include "audio/mixer/audio_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/sound_prepare.h"
#include "data/game_options.h"
#include "data/room_store.h"
#include "platform/sdl_audio.h"
#include "runtime/builtin_args.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "tools/datafile/audio_writer.h"
#include "world/rooms/room_change.h"

namespace {

// Half a second of seeded noise at 48 kHz, 16-bit mono: no two seeds correlate.
std::vector<uint8_t> noise(unsigned seed, int32_t frames, int16_t level)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-level, level);
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t(d(rng));
        pcm[size_t(i) * 2] = uint8_t(s & 0xFF);
        pcm[size_t(i) * 2 + 1] = uint8_t((s >> 8) & 0xFF);
    }
    return pcm;
}

void builtin_test_audio_play(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, audio_play(int32_t(value_as_real(&args[0])), 1.0f, int32_t(value_as_real(&args[1]))));
}

void builtin_test_audio_fade(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    audio_set_gain(int32_t(value_as_real(&args[0])), float(value_as_real(&args[1])), int32_t(value_as_real(&args[2])));
    value_set_real(result, 0);
}

void builtin_test_audio_stop(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    audio_stop(int32_t(value_as_real(&args[0])));
    value_set_real(result, 0);
}

// The create event plays sound 0 once and sound 1 looping and fades sound 1 to 0.3 over 300 ms;
// the 15th step stops sound 1 and the 30th ends the game (room speed 30: one second).
const char* const GAME = R"(
header name=Sounds systems=1 rooms=0
options layout=newer flags=0x4
function test_audio_play
function test_audio_fade
function test_audio_stop
function test_game_end
asm
.global a
.global b
.instvar count
.code create
push.d 0
conv.d.v
pop.v.v self.count
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i test_audio_play 2
pop.v.v global.a
push.d 1
conv.d.v
push.d 1
conv.d.v
call.i test_audio_play 2
pop.v.v global.b
push.d 300
conv.d.v
push.d 0.3
conv.d.v
push.v global.b
call.i test_audio_fade 3
discard.v
exit.i
.code tick
push.v self.count
push.d 1
conv.d.v
add.v.v
pop.v.v self.count
push.v self.count
push.d 15
conv.d.v
cmp.v.v ne
bt later
push.v global.b
call.i test_audio_stop 1
discard.v
later:
push.v self.count
push.d 30
conv.d.v
cmp.v.v lt
bt done
call.i test_game_end 0
discard.v
done:
exit.i
end
object player
event create 0 create
event step 0 tick
room only speed=30
instance 0 0 player
)";

class AudioGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("audio-game");
        out = dir + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        sdl_audio_quit();
        g_audio_off = false;
        audio_chunk_readers_install();
    }
    void TearDown() override
    {
        audio_shutdown();
        for (int32_t i = 0; i < g_audio_emitters.count; ++i)
            if (AudioEmitter* e = g_audio_emitters.items[i]) {
                delete[] e->voices.items;
                delete e;
            }
        g_audio_emitters.resize(0);
        sdl_audio_quit();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_option_flags = 0;
    }
    long out_size()
    {
        struct stat info {};
        return stat(out.c_str(), &info) == 0 ? long(info.st_size) : 0L;
    }
    std::string dir, out;
};

TEST_F(AudioGame, PlaysFadesAndStopsSoundsThroughTheGame)
{
    const std::vector<uint8_t> first = noise(1, 14400, 8000);   // 0.3 s, once
    const std::vector<uint8_t> second = noise(2, 4800, 8000);   // 0.1 s, looped
    datafile::WorldDesc world = datafile::parse_world_description(GAME);
    datafile::AudioDesc audio;
    audio.sounds = {{false, "first", 101, ".wav", "first.wav", 0, 1.0f, 0, 0, 0},
                    {false, "second", 101, ".wav", "second.wav", 0, 1.0f, 0, 0, 1}};
    audio.entries = {datafile::wav_file(1, 16, 48000, first), datafile::wav_file(1, 16, 48000, second)};
    std::vector<uint8_t>& bytes = written_game::image();
    bytes = datafile::build_with_audio(world.game, audio, nullptr, [&](const datafile::GameDesc& g, datafile::Manifest* m) {
        datafile::WorldDesc w = world;
        w.game = g;
        return datafile::build_world(w, m);
    });
    g_link_resolver_test_seam = link_resolver_default();
    if (builtin_find("test_report") < 0) {
        builtin_register("test_report", written_game::builtin_test_report, 1);
        builtin_register("test_game_end", written_game::builtin_test_game_end, BUILTIN_ARGC_ANY);
    }
    if (builtin_find("test_audio_play") < 0) {
        builtin_register("test_audio_play", builtin_test_audio_play, 2);
        builtin_register("test_audio_fade", builtin_test_audio_fade, 3);
        builtin_register("test_audio_stop", builtin_test_audio_stop, 1);
    }
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    // The post-load sound step: the device with the engine on it, then group 0's sounds.
    legacy_audio_init();
    ASSERT_TRUE(audio_device_is_open());
    ASSERT_EQ(audio_is_enabled(), 1);
    audio_prepare_all();
    ASSERT_GT(g_audio_assets.items[0]->buffer_id, 0);
    const long before = out_size();
    written_game::run(100);
    EXPECT_EQ(g_run_flag, 0);
    // The output written while the game ran, and a little after: at least 0.2 s more of float
    // stereo at 48 kHz, however far the output's thread lags behind on a loaded machine (the
    // bound only guards against a hang).
    const long at_end = out_size();
    for (int i = 0; i < 30000 && out_size() < at_end + 48000 * 8 / 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio_shutdown();
    rooms_in_play_free();
    carry_over_free();
    room_store_clear();
    write_file_bytes(dir + "/first.raw", first.data(), first.size());
    write_file_bytes(dir + "/second.raw", second.data(), second.size());
    std::string result;
    // Float stereo output. Each sound's samples are found in it by normalised cross-correlation
    // (a clear peak for the one-shot, repeated peaks for the loop, weakening with the fade), and
    // nothing of the looping sound is left after its stop.
    EXPECT_TRUE(python_run_code(R"PY(
import numpy as np, sys
out = np.fromfile(sys.argv[1], '<f4')[int(sys.argv[4]) // 4:].reshape(-1, 2).mean(1)
a = np.fromfile(sys.argv[2], '<i2').astype(float) / 32768
b = np.fromfile(sys.argv[3], '<i2').astype(float) / 32768
def ncc(x, t):
    n = len(x) + len(t)
    c = np.fft.irfft(np.fft.rfft(x, n) * np.conj(np.fft.rfft(t, n)), n)[:len(x) - len(t)]
    s = np.concatenate([[0], np.cumsum(x * x)])
    e = np.sqrt((s[len(t):len(t) + len(c)] - s[:len(c)]) * (t * t).sum()) + 1e-12
    return c / e
ca, cb = ncc(out, a), ncc(out, b)
pa = int(np.argmax(ca))
print('first peak', ca[pa], 'at', pa)
assert ca[pa] > 0.5, ca[pa]
peaks = [i for i in range(1, len(cb) - 1) if cb[i] > 0.3 and cb[i] >= cb[i-1] and cb[i] >= cb[i+1]]
print('loop peaks', len(peaks))
assert len(peaks) >= 3, peaks
# Loop repeats every 4800 frames; the last heard repeat is followed by silence of that sound.
last = peaks[-1] + len(b)
tail = out[last + 4800:]
assert len(tail) > 4800 and np.sqrt((tail ** 2).mean()) < 1e-3, np.sqrt((tail ** 2).mean())
# The fade: the loop's level falls between its first and its last repeats.
lvl = [np.sqrt((out[p:p + 4800] ** 2).mean()) for p in peaks if p > pa + len(a)]
assert not lvl or lvl[-1] < np.sqrt((out[peaks[0]:peaks[0] + 4800] ** 2).mean()), lvl
)PY",
                                {out, dir + "/first.raw", dir + "/second.raw", std::to_string(before)}, result))
        << result;
}

TEST_F(AudioGame, AnEmitterOnTheRightIsHeardOnTheRight)
{
    g_option_flags = 1u << OPTION_NEW_AUDIO;
    legacy_audio_init();
    ASSERT_TRUE(audio_device_is_open());
    static std::vector<uint8_t> wav = datafile::wav_file(1, 16, 48000, noise(3, 9600, 10000));
    g_audio_assets.resize(1);
    g_audio_assets.items[0] = new SoundAsset();
    g_audio_assets.items[0]->buffer_id = wav_parse_memory(wav.data(), uint32_t(wav.size()));
    ASSERT_GT(g_audio_assets.items[0]->buffer_id, 0);
    // Right = at x up for the listener the engine starts with (at (0,0,1), up (0,1,0)).
    const AudioListener* l = g_audio_listener;
    const float right[3] = {l->at[1] * l->up[2] - l->at[2] * l->up[1], l->at[2] * l->up[0] - l->at[0] * l->up[2],
                            l->at[0] * l->up[1] - l->at[1] * l->up[0]};
    // Beyond the reference distance (100), where the mixer pans fully; model 0 does not attenuate.
    const int32_t e = audio_emitter_create();
    audio_emitter_set_position(e, 1000 * right[0], 1000 * right[1], 1000 * right[2]);
    const long before = out_size();
    const int32_t v = audio_play_on_emitter(e, 0, 1, 1);
    ASSERT_TRUE(audio_is_playing(v));
    for (int i = 0; i < 3000 && out_size() < before + 48000 * 8 / 3; ++i) {
        audio_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    audio_shutdown();
    std::string result;
    EXPECT_TRUE(python_run_code("import numpy as np, sys\n"
                                "x = np.fromfile(sys.argv[1], '<f4')[(int(sys.argv[2]) + 32768) // 8 * 2:].reshape(-1, 2)\n"
                                "l, r = np.sqrt((x ** 2).mean(0))\n"
                                "print(l, r)\n"
                                "assert len(x) > 4800 and r > 0.05 and l < r * 0.01, (len(x), l, r)\n",
                                {out, std::to_string(before)}, result))
        << result;
}

}  // namespace
