// tests/games/audio_game_test.cpp: sound as a game author uses it, played by the player on SDL's disk
// audio driver. A blip in the data file plays at once; a hum in a second audio group cannot play
// until the game loads that group, then loops when the group-loaded event arrives, is halved by the
// group's gain and stopped; a tune streams from its own Ogg file beside the game. numpy finds each
// sound in the output (normalised cross-correlation with the sources, the Ogg ones decoded by sox)
// and measures the hum's level before and after the gain change and the silence after the stop.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;
using game_pictures::keep_for_inspection;

// The sources, 48 kHz mono: a rising sweep (WAV), 0.2 s of noise and a falling sweep (Ogg Vorbis),
// with the Ogg files decoded again by sox as the references of what the game should play.
const char* const SOUNDS = R"(
import subprocess, sys
d = sys.argv[1]
def sox(*args): subprocess.run(['sox'] + list(args), check=True, cwd=d)
sox('-n', '-r', '48000', '-c', '1', '-b', '16', 'blip.wav', 'synth', '0.25', 'sine', '400-1200', 'gain', '-6')
sox('-n', '-r', '48000', '-c', '1', 'hum.ogg', 'synth', '0.2', 'whitenoise', 'gain', '-8')
sox('-n', '-r', '48000', '-c', '1', 'tune.ogg', 'synth', '0.5', 'sine', '2000-600', 'gain', '-6')
sox('hum.ogg', '-b', '16', 'hum_ref.wav')
sox('tune.ogg', '-b', '16', 'tune_ref.wav')
)";

// Steps at 30 a second: the group's gain halves at step 20, the hum stops at step 35, the game
// ends at step 60.
std::string audio_game()
{
    return game_listing::GameText("name=audio systems=1 width=64 height=48")
        .builtins("async_map")
        .code("start", "global.steps = 0;\n"
                       "global.hum = -1;\n"
                       "audio_play(0, 1, 0);\n"
                       "debug_message('loaded ' + string(audio_group_is_loaded(1)));\n"
                       "debug_message('early ' + string(audio_play(1, 1, 1)));\n"
                       "debug_message('load ' + string(audio_group_load(1)));\n"
                       "global.tune = audio_stream_create('tune.ogg');\n"
                       "debug_message('stream ' + string(global.tune));\n"
                       "audio_play(global.tune, 1, 0);\n")
        .code("group_loaded", "debug_message('group ' + string(ds_map_find_value(async_map, 'group_id')));\n"
                              "global.hum = audio_play(1, 1, 1);\n")
        .code("tick", "global.steps += 1;\n"
                      "if (global.steps == 20) audio_group_set_gain(1, 0.5, 0);\n"
                      "if (global.steps == 35) audio_stop(global.hum);\n"
                      "if (global.steps == 60) {\n"
                      "    audio_stream_destroy(global.tune);\n"
                      "    game_end();\n"
                      "}\n")
        .lines(R"(options layout=newer flags=0x4
audio_group music
sound blip blip.wav
sound hum hum.ogg group=music
object jukebox
event create 0 start
event other 72 group_loaded
event step 0 tick
room hall width=64 height=48 speed=30
instance 0 0 jukebox
)")
        .text();
}

// The output is float stereo at 48 kHz, mixed to mono here.
const char* const JUDGE = R"PY(
import numpy as np, sys, wave
folder = sys.argv[1]
def wav(name):
    with wave.open(folder + '/' + name) as w:
        assert w.getframerate() == 48000 and w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(float) / 32768
out = np.fromfile(folder + '/audio.raw', '<f4').reshape(-1, 2).mean(1)
blip, hum, tune = wav('blip.wav'), wav('hum_ref.wav'), wav('tune_ref.wav')
def ncc(x, t):
    n = len(x) + len(t)
    c = np.fft.irfft(np.fft.rfft(x, n) * np.conj(np.fft.rfft(t, n)), n)[:len(x) - len(t)]
    s = np.concatenate([[0], np.cumsum(x * x)])
    w = s[len(t):len(t) + len(c)] - s[:len(c)]
    return np.where(w > 1e-6 * len(t), c / np.sqrt(np.maximum(w, 1e-30) * (t * t).sum()), 0), c / (t * t).sum()
print('length', len(out))
cb, _ = ncc(out, blip)
ct, _ = ncc(out, tune)
print('blip', round(float(cb.max()), 3), int(np.argmax(cb)))
print('tune', round(float(ct.max()), 3), int(np.argmax(ct)))
ch, amp = ncc(out, hum)
peaks = [i for i in range(1, len(ch) - 1) if ch[i] > 0.4 and ch[i] >= ch[i - 1] and ch[i] >= ch[i + 1]]
print('hum peaks', len(peaks), 'first', peaks[0] if peaks else -1, 'last', peaks[-1] if peaks else -1)
levels = [float(amp[p]) for p in peaks]
print('hum levels', ' '.join('%.3f' % v for v in levels))
tail = out[peaks[-1] + 2 * len(hum):] if peaks else out
print('tail', len(tail), '%.6f' % float(np.sqrt((tail ** 2).mean())) if len(tail) else 0)
)PY";

TEST(SoundPlayGame, GroupsStreamsGainsAndStopsAreHeardInTheOutput)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(SOUNDS, {"blip.wav", "hum.ogg", "tune.ogg", "hum_ref.wav", "tune_ref.wav"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.disk_audio = true;
    const GameResult r = game_play("audio", audio_game(), options);
    keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("loaded "), std::vector<std::string>{"0"}) << r.describe();
    EXPECT_EQ(r.lines_after("early "), std::vector<std::string>{"-1"}) << r.describe();
    EXPECT_EQ(r.lines_after("load "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("stream "), std::vector<std::string>{"300000"}) << r.describe();
    EXPECT_EQ(r.lines_after("group "), std::vector<std::string>{"1"}) << r.describe();

    std::string out;
    ASSERT_TRUE(python_run_code(JUDGE, {r.folder}, out)) << out;
    double blip = 0, tune = 0, tail_rms = 1;
    int at = 0, peaks = 0, first = 0, last = 0, tail = 0;
    std::istringstream in(out);
    std::string line, word;
    std::vector<double> levels;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        w >> word;
        if (word == "blip") w >> blip >> at;
        if (word == "tune") w >> tune >> at;
        if (word == "hum") {
            w >> word;
            if (word == "peaks") w >> peaks >> word >> first >> word >> last;
            for (double v; word == "levels" && w >> v;) levels.push_back(v);
        }
        if (word == "tail") w >> tail >> tail_rms;
    }
    EXPECT_GT(blip, 0.5) << out;
    EXPECT_GT(tune, 0.5) << out;
    // The hum loops (0.2 s a repeat) from the group's load to its stop: at one level before step
    // 20, at half that after it (a repeat the change or the stop cuts lies between), and not at all
    // from the stop on. Its level is the mixer's for a centred mono source; only ratios are judged.
    ASSERT_GE(peaks, 4) << out;
    ASSERT_EQ(levels.size(), size_t(peaks)) << out;
    // A repeat the output device fell behind on (an underrun on a busy machine) measures low, so
    // the full level is the louder of the first two repeats, and no repeat may rise above the
    // loudest one before it.
    const double full = std::max(levels[0], levels[1]);
    EXPECT_GT(full, 0.3) << out;
    int halved = 0;
    double loudest = full;
    for (size_t k = 2; k < levels.size(); ++k) {
        EXPECT_LE(levels[k], loudest * 1.05) << "repeat " << k << "\n" << out;
        loudest = std::max(loudest, levels[k]);
        halved += std::abs(levels[k] / full - 0.5) < 0.05;
    }
    EXPECT_GE(halved, 1) << out;
    EXPECT_GT(tail, 48000 / 10) << out;
    EXPECT_LT(tail_rms, 1e-3) << out;
}

// Two layers of one piece (a low and a high tone, 0.6 s, Ogg Vorbis streamed from memory) in a
// sync group: the game adds both, plays the group at its second step, stops it at its 30th and
// ends at its 45th.
const char* const LAYERS = R"(
import subprocess, sys
d = sys.argv[1]
def sox(*args): subprocess.run(['sox'] + list(args), check=True, cwd=d)
sox('-n', '-r', '48000', '-c', '1', 'low.ogg', 'synth', '0.6', 'sine', '220', 'gain', '-9')
sox('-n', '-r', '48000', '-c', '1', 'high.ogg', 'synth', '0.6', 'sine', '1760', 'gain', '-9')
)";

std::string sync_game()
{
    return game_listing::GameText("name=layers systems=1 width=64 height=48")
        .code("start", "global.steps = 0;\n"
                       "global.group = audio_sync_create(1);\n"
                       "debug_message('added ' + string(audio_sync_add(global.group, 0)) + ' ' +\n"
                       "              string(audio_sync_add(global.group, 1)));\n")
        .code("tick", "global.steps += 1;\n"
                      "if (global.steps == 2) {\n"
                      "    audio_sync_play(global.group);\n"
                      "    debug_message('playing ' + string(audio_sync_is_playing(global.group)));\n"
                      "}\n"
                      "if (global.steps == 30) audio_sync_stop(global.group);\n"
                      "if (global.steps == 45) {\n"
                      "    audio_sync_destroy(global.group);\n"
                      "    game_end();\n"
                      "}\n")
        .lines(R"(options layout=newer flags=0x4
sound low low.ogg kind=stream_memory
sound high high.ogg kind=stream_memory
object conductor
event create 0 start
event step 0 tick
room hall width=64 height=48 speed=30
instance 0 0 conductor
)")
        .text();
}

// Each layer's tone measured over 20 ms windows: both start in the same window, sound together
// while the group plays (a looping group repeats them), and stop together.
const char* const LAYERS_JUDGE = R"PY(
import numpy as np, sys
out = np.fromfile(sys.argv[1] + '/audio.raw', '<f4').reshape(-1, 2).mean(1)
w = 960
n = len(out) // w
t = np.arange(w) / 48000
def level(f):
    c, s = np.cos(2 * np.pi * f * t), np.sin(2 * np.pi * f * t)
    return np.array([np.hypot((out[k*w:(k+1)*w] * c).sum(), (out[k*w:(k+1)*w] * s).sum()) * 2 / w for k in range(n)])
low, high = level(220), level(1760)
on_low, on_high = low > 0.05, high > 0.05
print('windows', n, 'low', int(on_low.sum()), 'high', int(on_high.sum()))
print('first', int(np.argmax(on_low)) if on_low.any() else -1, int(np.argmax(on_high)) if on_high.any() else -1)
print('last', int(n - 1 - np.argmax(on_low[::-1])) if on_low.any() else -1,
      int(n - 1 - np.argmax(on_high[::-1])) if on_high.any() else -1)
print('apart', int((on_low != on_high).sum()))
)PY";

TEST(SoundPlayGame, ASyncGroupPlaysItsLayersTogether)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(LAYERS, {"low.ogg", "high.ogg"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.disk_audio = true;
    const GameResult r = game_play("layers", sync_game(), options);
    keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("added "), std::vector<std::string>{"0 1"}) << r.describe();
    EXPECT_EQ(r.lines_after("playing "), std::vector<std::string>{"1"}) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(LAYERS_JUDGE, {r.folder}, out)) << out;
    int windows = 0, low = 0, high = 0, first_low = -1, first_high = -1, last_low = -1, last_high = -1, apart = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "windows %d low %d high %d\nfirst %d %d\nlast %d %d\napart %d", &windows, &low,
                          &high, &first_low, &first_high, &last_low, &last_high, &apart),
              8)
        << out;
    // 28 steps of play: close to a second of both layers.
    // The group plays for 28 steps (about 46 windows); a busy machine's output underruns cut that,
    // so only a clear share of it is asked for. Playing together is what the windows below judge.
    EXPECT_GT(low, 15) << out;
    EXPECT_GT(high, 15) << out;
    // A window the layers start or stop inside holds part of each tone, and how much of a part
    // reads as sound depends on the tone's phase there (a 220 Hz window holds 4.4 cycles): the
    // edges may fall one window apart.
    EXPECT_LE(std::abs(first_low - first_high), 1) << out;
    EXPECT_LE(std::abs(last_low - last_high), 1) << out;
    EXPECT_LE(apart, 2) << out;
}

}  // namespace
