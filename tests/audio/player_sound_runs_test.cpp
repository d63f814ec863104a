// tests/audio/player_sound_runs_test.cpp: whole games run by the player binary on SDL's disk
// driver. A game on the newer engine calls the audio built-ins by their script names, a game with
// the newer engine off calls the older sound built-ins; each plays a one-shot sound, loops a second
// one, fades it and stops it, then ends. The source WAVs are made by sox; the output file must hold
// both sounds (numpy cross-correlation), the loop must weaken with its fade and stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/python_run.h"
#include "tools/datafile/audio_writer.h"
#include "tools/datafile/room_writer.h"

namespace {

namespace fs = std::filesystem;

// The create event plays sound 0 once and loops sound 1 at full gain, then fades sound 1 to 0.3
// over 300 ms; the 15th step stops sound 1 and the 30th ends the game (room speed 30: one
// second). `play`, `loop`, `fade` and `stop` are the code that does it on each path; each finds
// the sound index on the stack (pushed last, so it is the first argument).
std::string game(const std::string& header, const std::string& functions, const std::string& globals,
                 const std::string& play, const std::string& loop, const std::string& fade, const std::string& stop)
{
    return header + functions + "function game_end\nasm\n" + globals + R"(.instvar count
.code create
push.d 0
conv.d.v
pop.v.v self.count
)" + play + loop + fade + R"(exit.i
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
)" + stop + R"(later:
push.v self.count
push.d 30
conv.d.v
cmp.v.v lt
bt done
call.i game_end 0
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
}

// audio_play (sound, priority, loop) answers a voice: the loop's voice is kept in global.b for the
// gain change (voice, gain, milliseconds) and the stop.
const std::string NEWER = game("header name=Newer systems=1 rooms=0\noptions layout=newer flags=0x4\n",
                               "function audio_play\nfunction audio_set_gain\nfunction audio_stop\n", ".global b\n",
                               R"(push.d 0
conv.d.v
push.d 1
conv.d.v
push.d 0
conv.d.v
call.i audio_play 3
discard.v
)",
                               R"(push.d 1
conv.d.v
push.d 1
conv.d.v
push.d 1
conv.d.v
call.i audio_play 3
pop.v.v global.b
)",
                               R"(push.d 300
conv.d.v
push.d 0.3
conv.d.v
push.v global.b
call.i audio_set_gain 3
discard.v
)",
                               R"(push.v global.b
call.i audio_stop 1
discard.v
)");

// The older built-ins take the sound index: play, loop, change the volume (sound, volume,
// milliseconds) and stop.
const std::string LEGACY = game("header name=Legacy systems=1 rooms=0\noptions layout=newer flags=0\n",
                                "function legacy_sound_play\nfunction legacy_sound_loop\n"
                                "function legacy_sound_change_volume\nfunction legacy_sound_stop\n", "",
                                R"(push.d 0
conv.d.v
call.i legacy_sound_play 1
discard.v
)",
                                R"(push.d 1
conv.d.v
call.i legacy_sound_loop 1
discard.v
)",
                                R"(push.d 300
conv.d.v
push.d 0.3
conv.d.v
push.d 1
conv.d.v
call.i legacy_sound_change_volume 3
discard.v
)",
                                R"(push.d 1
conv.d.v
call.i legacy_sound_stop 1
discard.v
)");

// Finds each source WAV in the float stereo output (mixed to mono) by normalised
// cross-correlation: a clear peak for the one-shot, repeated peaks for the loop, its level lower at
// its last repeat than at its first, and nothing of it from one loop length after its last repeat.
const char* const JUDGE = R"PY(
import numpy as np, sys, wave
def wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == 48000 and w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(float) / 32768
out = np.fromfile(sys.argv[1], '<f4').reshape(-1, 2).mean(1)
a, b = wav(sys.argv[2]), wav(sys.argv[3])
def ncc(x, t):
    n = len(x) + len(t)
    c = np.fft.irfft(np.fft.rfft(x, n) * np.conj(np.fft.rfft(t, n)), n)[:len(x) - len(t)]
    s = np.concatenate([[0], np.cumsum(x * x)])
    w = s[len(t):len(t) + len(c)] - s[:len(c)]
    # Windows close to silence correlate with nothing (their energy is rounding noise).
    return np.where(w > 1e-6 * len(t), c / np.sqrt(np.maximum(w, 1e-30) * (t * t).sum()), 0)
assert len(out) > 48000, len(out)
ca, cb = ncc(out, a), ncc(out, b)
pa = int(np.argmax(ca))
peaks = [i for i in range(1, len(cb) - 1) if cb[i] > 0.3 and cb[i] >= cb[i-1] and cb[i] >= cb[i+1]]
print('one-shot peak', round(ca[pa], 3), 'at', pa, 'loop peaks', peaks)
assert ca[pa] > 0.5, ca[pa]
assert len(peaks) >= 3, peaks
level = [np.sqrt((out[p:p + len(b)] ** 2).mean()) for p in peaks if p >= pa + len(a)]
print('loop levels', [round(v, 4) for v in level])
assert level and level[-1] < 0.8 * np.sqrt((out[peaks[0]:peaks[0] + len(b)] ** 2).mean()), level
tail = out[peaks[-1] + 2 * len(b):]
assert len(tail) > len(b) and np.sqrt((tail ** 2).mean()) < 1e-3, np.sqrt((tail ** 2).mean())
)PY";

std::string player_binary()
{
    const char* dir = std::getenv("PLAYER_BINARY_DIR");
    const fs::path p = fs::path(dir ? dir : ".") / "player";
    return fs::is_regular_file(p) ? p.string() : std::string();
}

class PlayerSoundRuns : public ::testing::TestWithParam<bool> {};

TEST_P(PlayerSoundRuns, TheOutputHoldsTheGamesSounds)
{
    const bool newer = GetParam();
    const std::string player = player_binary();
    if (player.empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir(newer ? "player-sounds-newer" : "player-sounds-legacy");
    std::string log;
    // A 0.3 s rising sweep played once, 0.1 s of noise looped: neither resembles the other.
    ASSERT_TRUE(run_command("cd " + dir + " && sox -n -r 48000 -c 1 -b 16 once.wav synth 0.3 sine 300-3000 gain -6 2>&1"
                            " && sox -n -r 48000 -c 1 -b 16 loop.wav synth 0.1 whitenoise gain -8 2>&1",
                            log))
        << log;
    const std::vector<unsigned char> once = read_file_bytes(dir + "/once.wav"), loop = read_file_bytes(dir + "/loop.wav");
    ASSERT_FALSE(once.empty() || loop.empty());

    datafile::WorldDesc world = datafile::parse_world_description(newer ? NEWER : LEGACY);
    datafile::AudioDesc audio;
    // The older path reads the group word as its preload flag: 1 loads both at start.
    const int32_t group = newer ? 0 : 1;
    audio.sounds = {{false, "once", newer ? 101 : 0, ".wav", "once.wav", 0, 1.0f, 0, group, 0},
                    {false, "loop", newer ? 101 : 0, ".wav", "loop.wav", 0, 1.0f, 0, group, 1}};
    audio.entries = {std::vector<uint8_t>(once.begin(), once.end()), std::vector<uint8_t>(loop.begin(), loop.end())};
    const std::vector<uint8_t> bytes =
        datafile::build_with_audio(world.game, audio, nullptr, [&](const datafile::GameDesc& g, datafile::Manifest* m) {
            datafile::WorldDesc w = world;
            w.game = g;
            return datafile::build_world(w, m);
        });
    ASSERT_TRUE(write_file_bytes(dir + "/game.dat", bytes.data(), bytes.size()));

    const std::string out = dir + "/out.raw";
    const std::string command = "cd " + dir + " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out +
                                " timeout 60 " + player + " -game " + dir + "/game.dat -batch 2>&1";
    std::string run_log;
    EXPECT_TRUE(run_command(command, run_log)) << run_log;
    std::string judged;
    EXPECT_TRUE(python_run_code(JUDGE, {out, dir + "/once.wav", dir + "/loop.wav"}, judged)) << judged << "\n" << run_log;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, PlayerSoundRuns, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Newer" : "Legacy"; });

}  // namespace
