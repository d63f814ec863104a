// tests/games/diagnostics_mixer_panel_game_test.cpp: the mixer panel of the debug overlay
// (-mixerpanel) while a game plays a sound: the source's row names the voice's buffer and the
// sound, and the panel's text is legible. PIL reads the frame picture, taken once the overlay is
// on it, and draws the reference text with FreeType in the overlay's font. A game's own
// audio_debug_mixer and audio_sync_debug show the mixer and sync-group panels and take them away.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Step 2 plays sound 0 once (priority 1); the game ends at step 80, 30 steps a second.
std::string game()
{
    return game_listing::GameText("name=mixerpanel systems=1 width=900 height=200")
        .code("create", "steps = 0;")
        .code("play", "if (steps == 2) audio_play(0, 1, 0);")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 80) game_end();")
        .lines("options layout=newer flags=0x4\n"
               "sound tone tone.wav\nobject player\nevent create 0 create\nevent step 0 step\nevent step 2 play\n"
               "room only speed=30 width=900 height=200\ninstance 0 0 player\n")
        .text();
}

// Reads the panel of one picture (lines of 16 pixels from y 100, columns 120 pixels apart from x 10;
// a pixel is lit when it differs from the grey background): how well the title line matches
// "Audio sources" drawn by PIL's FreeType in the overlay's font and size, a glyph every 7 pixels
// (intersection over union of the pixels more than half covered, at the best offset of up to 3
// pixels), whether the source row's voice-buffer
// cell shows the same glyphs as its source cell (both "1"), and the width of its name cell's text.
const char* const PANEL = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
img = Image.open(sys.argv[1]).convert('RGB')
def lit(x, y):
    return max(abs(c - 192) for c in img.getpixel((x, y))) > 40
def cell(column, line):
    x0, y0 = 10 + 120 * column, 100 + 16 * line
    return {(x - x0, y - y0) for x in range(x0, x0 + 120) for y in range(y0, y0 + 16) if lit(x, y)}
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 11)
ref = Image.new('L', (200, 20), 0)
for i, c in enumerate('Audio sources'):
    ImageDraw.Draw(ref).text((7 * i, 0), c, font=font, fill=255)
want = {(x, y) for x in range(200) for y in range(20) if ref.getpixel((x, y)) > 128}
got = {(x, y) for x in range(10, 210) for y in range(100, 116) if min(img.getpixel((x, y))) > 224}
best = max(len(want & {(x - 10 - dx, y - 100 - dy) for x, y in got}) /
           len(want | {(x - 10 - dx, y - 100 - dy) for x, y in got})
           for dx in range(-3, 4) for dy in range(-3, 4))
source, voice, name = cell(0, 2), cell(1, 2), cell(5, 2)
xs = [x for x, y in name]
print('%.2f' % best, int(bool(source) and source == voice), max(xs) - min(xs) + 1 if xs else 0)
)";

TEST(DiagnosticsMixerPanelGame, TheSourceRowNamesTheVoiceAndItsBuffer)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("mixer_panel");
    std::string log;
    ASSERT_TRUE(run_command("cd " + dir + " && sox -n -r 48000 -c 1 -b 16 tone.wav synth 1.5 sine 440 gain -6 2>&1", log))
        << log;
    const std::vector<unsigned char> tone = read_file_bytes(dir + "/tone.wav");
    ASSERT_FALSE(tone.empty());
    GameOptions options;
    options.disk_audio = true;
    options.files["tone.wav"] = std::string(tone.begin(), tone.end());
    options.args = {"-mixerpanel"};
    options.frames = {12};
    const GameResult r = game_play("mixer_panel", game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(PANEL, {r.frame_path(12)}, out)) << out;
    double match = 0;
    int same = 0, name_width = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %d %d", &match, &same, &name_width), 3) << out;
    // The overlay's text is the font's glyphs, not pieces of their neighbours.
    EXPECT_GT(match, 0.8) << out;
    // The voice's buffer is buffer 1, like the source: "1", not the "-1" of a source without a voice.
    EXPECT_EQ(same, 1) << out;
    // The name is the sound's "tone.wav" (8 cells of 7 pixels), not "(no voice)" (10 cells).
    EXPECT_GT(name_width, 7 * 7) << out;
    EXPECT_LE(name_width, 8 * 7) << out;
}

// A game over a black room plays a looping tone (sound 0) and a sync group of two streamed layers
// (sounds 1 and 2), and turns the audio panels on and off with its own built-ins: the mixer panel
// from step 6 to 16, the sync group's from step 26 to 36; it ends at step 44 (30 steps a second).
std::string panels_game()
{
    return game_listing::GameText("name=audiopanels systems=1 width=320 height=240")
        .code("create", "steps = 0;\n"
                        "group = audio_sync_create(1);\n"
                        "audio_sync_add(group, 1);\n"
                        "audio_sync_add(group, 2);\n")
        .code("step", "steps += 1;\n"
                      "if (steps == 2) { audio_play(0, 1, 1); audio_sync_play(group); }\n"
                      "if (steps == 6) audio_debug_mixer(true);\n"
                      "if (steps == 16) audio_debug_mixer(false);\n"
                      "if (steps == 26) audio_sync_debug(group);\n"
                      "if (steps == 36) audio_sync_debug(-1);\n"
                      "if (steps == 44) { audio_sync_destroy(group); game_end(); }\n")
        .lines("options layout=newer flags=0x4\n"
               "sound tone tone.wav\nsound low low.ogg kind=stream_memory\nsound high high.ogg kind=stream_memory\n"
               "object conductor\nevent create 0 create\nevent step 0 step\n"
               "room hall speed=30 width=320 height=240 colour=0x000000\ninstance 0 0 conductor\n")
        .text();
}

const char* const PANEL_SOUNDS = R"(
import subprocess, sys
d = sys.argv[1]
def sox(*args): subprocess.run(['sox'] + list(args), check=True, cwd=d)
sox('-n', '-r', '48000', '-c', '1', '-b', '16', 'tone.wav', 'synth', '1.5', 'sine', '440', 'gain', '-12')
sox('-n', '-r', '48000', '-c', '1', 'low.ogg', 'synth', '0.6', 'sine', '220', 'gain', '-12')
sox('-n', '-r', '48000', '-c', '1', 'high.ogg', 'synth', '0.6', 'sine', '1760', 'gain', '-12')
)";

// The pixels of each picture that are not black.
const char* const LIT_PIXELS = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    img = Image.open(path).convert('RGB')
    print(sum(1 for p in img.getdata() if max(p) > 40))
)";

TEST(DiagnosticsMixerPanelGame, TheGamesAudioDebugBuiltInsShowThePanelsAndTakeThemAway)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = game_pictures::files_made_by_python(PANEL_SOUNDS, {"tone.wav", "low.ogg", "high.ogg"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.disk_audio = true;
    // Before the mixer panel, under it, after it, under the sync group's panel, after it.
    const std::vector<int> frames = {4, 11, 21, 31, 41};
    options.frames = frames;
    const GameResult r = game_play("audio_panels", panels_game(), options);
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> paths;
    for (int f : frames) paths.push_back(r.frame_path(f));
    std::string out;
    ASSERT_TRUE(python_run_code(LIT_PIXELS, paths, out)) << out;
    int before = -1, mixer = -1, mixer_off = -1, sync = -1, sync_off = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d %d %d", &before, &mixer, &mixer_off, &sync, &sync_off), 5) << out;
    EXPECT_EQ(before, 0) << out;
    // A panel's lines of text light hundreds of pixels.
    EXPECT_GT(mixer, 200) << out;
    EXPECT_EQ(mixer_off, 0) << out;
    EXPECT_GT(sync, 200) << out;
    EXPECT_EQ(sync_off, 0) << out;
}

}  // namespace
