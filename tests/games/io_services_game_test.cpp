// tests/games/io_services_game_test.cpp: services below the game that a game author meets through
// the player: a GIF recorded from a surface into its buffer and saved (PIL reads it), the
// temporary folder taken from the environment at start-up, the event data map of a tap gesture
// played back from an input recording, and frames paced to the game's speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// In its second draw the game fills a 16 x 8 surface red, then blue, recording each as a frame
// (delays of 10 and 25 hundredths), and saves the GIF; it prints what the calls answered.
TEST(IoServicesGame, AGifRecordedFromASurfaceIsSavedWhole)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=gifgame");
    game.code("create", "global.draws = 0;");
    game.code("draw", R"(
        global.draws += 1;
        if (global.draws == 2) {
            var s = surface_create(16, 8);
            var g = gif_open(16, 8);
            surface_set_target(s);
            draw_clear_alpha(0x0000FF, 1);
            surface_reset_target();
            var a = gif_add_frame(g, s, 10);
            surface_set_target(s);
            draw_clear_alpha(0xFF0000, 1);
            surface_reset_target();
            var b = gif_add_frame(g, s, 25);
            debug_message('gif ' + string(g) + ' ' + string(a) + ' ' + string(b) + ' ' + string(gif_save(g, 'anim.gif')));
            surface_free(s);
            game_end();
        }
    )");
    game.lines("object recorder\nevent create 0 create\nevent draw 0 draw\nroom only speed=60\ninstance 0 0 recorder");
    const GameResult r = game_play("io_gif", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    ASSERT_EQ(r.lines_after("gif "), std::vector<std::string>{"0 0 0 0"}) << r.describe();
    std::string judged;
    ASSERT_TRUE(python_run_code(R"(
import sys, glob
from PIL import Image
paths = glob.glob(sys.argv[1] + '/**/anim.gif', recursive=True)
im = Image.open(paths[0])
frames = []
for i in range(im.n_frames):
    im.seek(i)
    rgb = im.convert('RGB')
    colours = set(rgb.getdata())
    # One colour over the whole frame, nearest the one drawn (the encoder maps it to its palette).
    frames.append((len(colours), ['red', 'green', 'blue'][max(range(3), key=lambda c: rgb.getpixel((3, 5))[c])],
                   im.info.get('duration')))
print(im.format, im.size, frames)
)",
                                {r.save_folder}, judged))
        << judged << r.describe();
    EXPECT_EQ(judged, "GIF (16, 8) [(1, 'red', 100), (1, 'blue', 250)]\n") << r.describe();
}

// Start-up reads TMPDIR: the game sees the folder it names, with a trailing separator.
TEST(IoServicesGame, TheTemporaryFolderComesFromTheEnvironmentAtStartUp)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("io_services_tmp");
    GameText game("name=tempgame");
    game.builtins("temp_directory");
    game.code("start", "debug_message('temp ' + temp_directory); game_end();");
    game.lines("object reader\nevent other 2 start\nroom only speed=60\ninstance 0 0 reader");
    GameOptions options;
    options.env = {{"TMPDIR", folder}};
    const GameResult r = game_play("io_temp", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("temp "), std::vector<std::string>{folder + "/"}) << r.describe();
}

// An input recording holds the left button of the mouse down in frames 20 and 21 and up
// everywhere else: the recogniser sees one tap, and the global tap event reads its data map (the
// twenty entries of a single touch and the tap count).
TEST(IoServicesGame, APlayedBackTapFillsTheGestureEventMap)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string made;
    const std::string folder = make_temp_dir("io_services_tap");
    ASSERT_TRUE(python_run_code(R"(
import sys
FRAME = 5086
with open(sys.argv[1] + '/tap.rec', 'wb') as f:
    for i in range(200):
        frame = bytearray(FRAME)
        down = i in (20, 21)
        if down:
            frame[4920:4924] = (1).to_bytes(4, 'little')  # current button of device 0
            frame[4960] = 1                                # device 0, button 1 down
        if i == 20:
            frame[5020] = 1                                # pressed
        if i == 22:
            frame[4990] = 1                                # released
        f.write(frame)
print('ok')
)",
                                {folder}, made))
        << made;
    GameText game("name=tapgame");
    game.builtins("event_data_map");
    game.code("create", R"(
        global.steps = 0;
        gesture_set_tap_time(5);
        gesture_set_double_tap_time(0.05);
    )");
    game.code("step", "global.steps += 1; if (global.steps >= 150) game_end();");
    game.code("tap", R"(
        debug_message('tap ' + string(ds_map_size(event_data_map)) + ' ' +
                      string(ds_map_find_value(event_data_map, 'tapCount')) + ' ' +
                      string(ds_map_find_value(event_data_map, 'touch')));
    )");
    game.lines(R"(
object toucher
event create 0 create
event step 0 step
event gesture 64 tap
room only speed=60
instance 0 0 toucher
)");
    GameOptions options;
    options.args = {"-playback", folder + "/tap.rec"};
    const GameResult r = game_play("io_tap", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("tap "), std::vector<std::string>{"21 1 0"}) << r.describe();
}

// The device's pacer sleeps out each frame's share of a second before it presents: 30 steps at 30
// frames a second take at least most of a second on the game's own clock.
TEST(IoServicesGame, StepsArePacedToTheGameSpeed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=pacegame frame_rate=30");
    game.builtins("current_time_ms");
    game.code("create", "global.steps = 0; global.first = 0;");
    game.code("step", R"(
        global.steps += 1;
        if (global.steps == 1) global.first = current_time_ms;
        if (global.steps == 31) {
            debug_message('paced ' + string(current_time_ms - global.first >= 900));
            game_end();
        }
    )");
    game.lines("object pacer\nevent create 0 create\nevent step 0 step\nroom only speed=30\ninstance 0 0 pacer");
    const GameResult r = game_play("io_pace", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("paced "), std::vector<std::string>{"1"}) << r.describe();
}

}  // namespace
