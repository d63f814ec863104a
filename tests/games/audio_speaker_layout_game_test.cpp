// tests/games/audio_speaker_layout_game_test.cpp: the speaker layout of the options file places
// the output's speakers. A tone played beside the listener (the engine's listener looks along +z,
// so a source at +x is at -90 degrees) comes out of the left channel alone with the built-in
// stereo arrangement (speakers at -90 and +90 degrees); with the speakers moved to -30 and +30
// degrees the direction lies outside them and is panned across the back, and the right channel
// takes its share. SDL's disk audio records the output; numpy measures each channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Step 10 plays sound 0 at (10, 0, 0) (falloff reference 1, maximum 100, factor 1, once,
// priority 1): by then the engine's frame updates have handed its listener to the mixer (before
// its first update the mixer still has a listener of its own). The game ends at step 40, 30 steps
// a second.
std::string game(const std::string& ini)
{
    return game_listing::GameText("name=speakers systems=1")
        .code("create", "steps = 0;")
        .code("play", "if (steps == 10) audio_play_at(0, 10, 0, 0, 1, 100, 1, 0, 1);")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 40) game_end();")
        .lines("options layout=newer flags=0x4\n" + ini +
               "sound tone tone.wav\nobject player\nevent create 0 create\nevent step 0 step\nevent step 2 play\n"
               "room only speed=30\ninstance 0 0 player\n")
        .text();
}

// Prints the RMS of the left and the right channel of the recorded output (32-bit float stereo)
// while the tone sounds, leaving out its first and last 1024 frames.
const char* const MEASURE = R"(
import numpy as np, sys
out = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, 2)
sounding = np.nonzero(np.abs(out).sum(axis=1) > 0)[0]
tone = out[sounding[0] + 1024:sounding[-1] - 1024]
print('%.6f %.6f' % tuple(np.sqrt((tone ** 2).mean(axis=0))))
)";

void channel_levels(const GameResult& r, double& left, double& right)
{
    std::string out;
    ASSERT_TRUE(python_run_code(MEASURE, {r.folder + "/audio.raw"}, out)) << out;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &left, &right), 2) << out;
}

TEST(AudioSpeakerLayoutGame, TheOptionsFilePlacesTheSpeakers)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("speaker_layout");
    std::string log;
    ASSERT_TRUE(run_command("cd " + dir + " && sox -n -r 48000 -c 1 -b 16 tone.wav synth 0.5 sine 440 gain -6 2>&1", log))
        << log;
    const std::vector<unsigned char> tone = read_file_bytes(dir + "/tone.wav");
    ASSERT_FALSE(tone.empty());
    GameOptions options;
    options.disk_audio = true;
    options.files["tone.wav"] = std::string(tone.begin(), tone.end());

    const GameResult built_in = game_play("speakers_built_in", game(""), options);
    ASSERT_EQ(built_in.exit_code, 0) << built_in.describe();
    double left = 0, right = 0;
    channel_levels(built_in, left, right);
    EXPECT_GT(left, 0.2) << built_in.describe();
    EXPECT_LT(right, left / 100) << "the built-in left speaker stands at -90 degrees";

    const GameResult narrowed = game_play("speakers_narrowed", game("ini audio speaker_layout fl=-30,fr=30\n"), options);
    ASSERT_EQ(narrowed.exit_code, 0) << narrowed.describe();
    double narrowed_left = 0, narrowed_right = 0;
    channel_levels(narrowed, narrowed_left, narrowed_right);
    // -90 degrees is 240 of the 300 degrees from the right speaker (+30) round the back to the
    // left one (-30): equal-power panning gives the right cos(72) and the left sin(72).
    const double a = 240.0 / 300.0 * M_PI / 2;
    ASSERT_GT(narrowed_left, 0.1) << narrowed.describe();
    EXPECT_NEAR(narrowed_right / narrowed_left, std::cos(a) / std::sin(a), 0.01);
    EXPECT_NEAR(std::hypot(narrowed_left, narrowed_right), left, left * 0.02) << "the power is kept";
}

}  // namespace
