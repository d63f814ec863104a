// tests/games/relaunch_game_test.cpp: a game that changes to a game file (itself, told by its
// parameter that it is the second run) starts that game as a fresh process would: nothing the
// first run set or asked for is still standing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The first run reads the starting values of the gesture settings, the compare epsilon, the
// containers' precision (a list holding 1 is searched for 1.001: found only at a precision above
// 0.001) and the circle precision, changes them all, selects the unchecked forms of the built-ins,
// marks in its save folder that it ran and ends the way the case says; the second prints the values
// it starts with and takes the maximum of a grid of mixed kinds (the checked forms a game starts on
// warn of it). Each run's global initialisation performs a user event, and so does
// the second run's game-start event: an end request left standing from the first run would refuse
// the second run's events until its first room.
struct Relaunch {
    const char* name;
    const char* leave;                ///< how the first run ends
    std::vector<std::string> args;    ///< further command-line words
};

void PrintTo(const Relaunch& r, std::ostream* os) { *os << r.name; }

class RelaunchGame : public testing::TestWithParam<Relaunch> {};

TEST_P(RelaunchGame, TheNextGameStartsWithNothingThePreviousRunSetOrAsked)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=relaunch");
    game.code("start", std::string(R"(
        var again = file_exists('ran.txt');
        debug_message('tap time ' + string(gesture_get_tap_time()));
        var found = ds_list_create();
        ds_list_add(found, 1);
        debug_message('settings ' + string(math_get_epsilon()) + ' ' + string(ds_list_find_index(found, 1.001)) +
                      ' ' + string(draw_get_circle_precision()));
        if (again) {
            var g = ds_grid_create(2, 1);
            ds_grid_set(g, 0, 0, 'a');
            ds_grid_set(g, 1, 0, 1);
            ds_grid_get_max(g, 0, 0, 1, 0);
            event_user(0);
            game_end();
        } else {
            file_text_close(file_text_open_write('ran.txt'));
            gesture_set_tap_time(1);
            math_set_epsilon(0.25);
            ds_set_precision(0.5);
            draw_set_circle_precision(8);
            builtins_variant_select(1);
            )") + GetParam().leave + R"(
        }
    )");
    game.code("user0", "debug_message('user event performed');");
    game.code("init", "event_perform_object(starter, 7, 10);");
    game.lines("object starter\nevent other 2 start\nevent other 10 user0\nroom only speed=60\ninstance 0 0 starter\nglob 2");
    GameOptions options;
    options.args = GetParam().args;
    options.timeout_s = 120;  // two games start in one run
    const GameResult r = game_play(std::string("relaunch_") + GetParam().name, game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> tap = r.lines_after("tap time ");
    ASSERT_EQ(tap.size(), 2u) << r.describe();
    EXPECT_NE(tap[0], "1") << r.describe();
    EXPECT_EQ(tap[1], tap[0]) << "the second run inherited the first run's tap time\n" << r.describe();
    const std::vector<std::string> settings = r.lines_after("settings ");
    ASSERT_EQ(settings.size(), 2u) << r.describe();
    EXPECT_EQ(settings[0], "0.00001 -1 24") << r.describe();
    EXPECT_EQ(settings[1], settings[0]) << "the second run inherited the first run's settings\n" << r.describe();
    EXPECT_EQ(r.lines_after("Grid minimum or maximum over cells of mixed kinds").size(), 1u)
        << "the second run kept the first run's unchecked forms\n" << r.describe();
    EXPECT_EQ(r.lines_after("user event performed").size(), 3u) << r.describe();
}

// The second game of a relaunch reads what a fresh game reads. Each run prints its first ids
// (surface, layer, element, asynchronous request, vertex format, physics fixture and joint) when
// it starts and the settings a game can change at its second step, and keeps a surface made at
// its start until its twentieth step (a display reset would free it). There the first run changes
// every setting, moves every id counter on, asks for a smaller window, queues the load of a saved
// game and relaunches the way the case says; the second run ends. Its lines must equal the first run's, and its frame must show the
// room's colour as the first run's did (the first run switched the copy of the application
// surface to the window off and shrank that surface before it relaunched).
TEST_P(RelaunchGame, TheNextGameReadsEverySettingAndIdAsAFreshGameDoes)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=relaunch_settings flags=0x8000");
    game.builtins("caption_show_1 caption_show_2 caption_show_3 caption_text_1 caption_text_2 caption_text_3 "
                  "error_occurred error_last application_surface id");
    game.code("control_create", R"(
        global.again = file_exists('ran.txt');
        global.steps = 0;
        global.kept = surface_create(8, 8);
        var l = layer_create(0);
        var f = physics_fixture_create();
        physics_fixture_set_box_shape(f, 4, 4);
        physics_fixture_set_density(f, 0);
        physics_fixture_bind(f, obj_anchor.id);
        physics_fixture_delete(f);
        f = physics_fixture_create();
        physics_fixture_set_circle_shape(f, 4);
        physics_fixture_set_density(f, 1);
        physics_fixture_bind(f, obj_ball.id);
        physics_fixture_delete(f);
        var j = physics_joint_distance_create(obj_anchor.id, obj_ball.id, 100, 60, 150, 60, false);
        vertex_format_begin();
        vertex_format_add_position();
        var format = vertex_format_end();
        debug_message('ids ' + string(global.kept) + ' ' + string(l) + ' ' + string(layer_sprite_create(l, 0, 0, dot)) +
                      ' ' + string(http_get('http://127.0.0.1:9/')) + ' ' + string(format) + ' ' + string(f) + ' ' +
                      string(j));
    )");
    game.code("control_step", std::string(R"(
        global.steps += 1;
        if (global.steps == 2) {
            debug_message('captions ' + string(caption_show_1) + ' ' + string(caption_show_2) + ' ' +
                          string(caption_show_3) + ' [' + caption_text_1 + '] [' + caption_text_2 + '] [' +
                          caption_text_3 + '] ' + string(error_occurred) + ' [' + error_last + ']');
            debug_message('drawing ' + string(display_get_timing_method()) + ' ' + string(vector_sprite_get_aa_amount()) +
                          ' ' + string(font_get_antialias()) + ' ' + string(font_get_cache_size()) + ' ' +
                          string(surface_get_depth_disable()) + ' ' + string(matrix_stack_is_empty()) + ' ' +
                          string(frame_sleep_margin_get()) + ' ' + string(layer_is_draw_depth_forced()) + ' ' +
                          string(layer_get_forced_depth()) + ' ' + string(layer_get_target_room()) + ' ' +
                          string(camera_get_default()));
            debug_message('light ' + string(light_get(0)) + ' ' + string(lighting_get()) + ' ' + string(light_get_ambient()));
            debug_message('window ' + string(window_get_fullscreen()) + ' ' + string(window_get_width()) + ' ' +
                          string(window_get_height()) + ' ' + string(window_get_cursor()) + ' ' +
                          string(surface_get_width(application_surface)) + ' ' +
                          string(surface_get_height(application_surface)));
            random_set_seed(5);
            debug_message('misc ' + string(random(1000000)) + ' ' + string(value_is_undefined(global.never_set)) + ' ' +
                          string(date_timezone_get()) + ' ' +
                          string(audio_get_default_play_group()));
        }
        if (global.steps < 20) exit;
        debug_message('kept ' + string(surface_exists(global.kept)));
        if (global.again) { game_end(); exit; }
        file_text_close(file_text_open_write('ran.txt'));
        repeat (3) {
            surface_create(8, 8);
            layer_sprite_create(layer_create(0), 0, 0, dot);
            http_get('http://127.0.0.1:9/');
            vertex_format_begin();
            vertex_format_add_colour();
            vertex_format_end();
            physics_fixture_create();
        }
        physics_joint_distance_create(obj_anchor.id, obj_ball.id, 100, 60, 150, 60, false);
        caption_show_1 = !caption_show_1;
        caption_show_2 = !caption_show_2;
        caption_show_3 = !caption_show_3;
        caption_text_1 = 'one';
        caption_text_2 = 'two';
        caption_text_3 = 'three';
        error_occurred = true;
        error_last = 'first';
        display_set_timing_method(0);
        vector_sprite_set_aa_amount(0.5);
        font_set_antialias(!font_get_antialias());
        font_set_cache_size(512);
        surface_depth_disable(!surface_get_depth_disable());
        matrix_stack_push(matrix_build_identity());
        frame_sleep_margin_set(40);
        layer_force_draw_depth(true, 5);
        layer_set_target_room(1);
        light_define_point(0, 1, 2, 3, 4, 255);
        light_enable(0, true);
        lighting_enable(true);
        light_set_ambient(65280);
        window_set_fullscreen(true);
        window_set_min_width(700);
        window_set_cursor(window_get_cursor() == 0 ? -1 : 0);
        random_set_mode(1);
        debug_command('undefined_reads');
        date_timezone_set(!date_timezone_get());
        audio_set_default_play_group(2);
        draw_set_corner_marks(true);
        texture_debug_messages(1);
        surface_resize(application_surface, 160, 120);
        app_surface_draw_enable(false);
        window_set_size(320, 240);
        game_save('saved.dat');
        game_load('saved.dat');
        )") + GetParam().leave);
    game.lines(R"(options layout=newer flags=0x4
sprite dot dot.png
object obj_anchor
object obj_ball
object obj_control
event create 0 control_create
event step 0 control_step
room only speed=60 width=320 height=240 physics=1 ptm=0.1 colour=0xFF0000
instance 100 60 obj_anchor
instance 150 60 obj_ball
instance 0 0 obj_control
)");
    GameOptions options;
    options.args = GetParam().args;
    options.timeout_s = 120;  // two games start in one run
    options.files["dot.png"] = png_filled(4, 4, 0xFF00FF00u);
    // Frames are counted over the process: the 10th is the first run's, the 30th the second's.
    options.frames = {10, 30};
    const GameResult r = game_play(std::string("relaunch_settings_") + GetParam().name, game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << r.describe();
    for (const char* line : {"ids ", "captions ", "drawing ", "light ", "window ", "misc ", "kept "}) {
        const std::vector<std::string> runs = r.lines_after(line);
        ASSERT_EQ(runs.size(), 2u) << line << "\n" << r.describe();
        EXPECT_EQ(runs[1], runs[0]) << "the second run's " << line << "line differs from a fresh game's\n"
                                    << r.describe();
    }
    EXPECT_EQ(r.lines_after("kept ").front(), "1") << r.describe();
    EXPECT_EQ(r.output.find("Loading a saved game"), std::string::npos) << "the second run took the first run's load\n"
                                                                    << r.describe();
    // The room's colour (0xFF0000 is blue) fills both frames, as PIL reads them.
    std::string out;
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\n"
                                "for p in sys.argv[1:]: print(Image.open(p).convert('RGB').getpixel((320, 240)))\n",
                                {r.frame_path(10), r.frame_path(30)}, out))
        << out;
    EXPECT_EQ(out, "(0, 0, 255)\n(0, 0, 255)\n") << r.describe();
}

// A 0.4 s tone of 440 Hz at half the full scale: 16-bit mono WAV at 48 kHz.
std::string tone_wav()
{
    constexpr int RATE = 48000, COUNT = RATE * 2 / 5;
    std::string wav;
    const auto word = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(char(v >> (8 * i) & 0xFF));
    };
    wav += "RIFF";
    word(36 + COUNT * 2, 4);
    wav += "WAVEfmt ";
    word(16, 4), word(1, 2), word(1, 2), word(RATE, 4), word(RATE * 2, 4), word(2, 2), word(16, 2);
    wav += "data";
    word(COUNT * 2, 4);
    for (int i = 0; i < COUNT; ++i) word(uint16_t(int16_t(std::lround(16384 * std::sin(2 * M_PI * 440 * i / RATE)))), 2);
    return wav;
}

// The largest sample SDL's disk audio driver wrote (32-bit floats).
float loudest_sample(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    float loudest = 0, v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) loudest = std::max(loudest, std::fabs(v));
    return loudest;
}

// The audio engine's listener lives as long as the process: a game started by another one finds
// the gain and velocity the first game gave it, and its new mixer plays at that gain. An older
// game's saved world matrices do not pass to the next game. A tone is played by a fresh game and by
// the second run of a relaunch whose first run set the listener's gain to a quarter; the second
// run's tone is a quarter as loud.
TEST_P(RelaunchGame, TheNextGameKeepsTheListenerAndItsMixerPlaysAtItsGain)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=relaunch_sound systems=1");
    game.constant("tone", 0);  // the first sound
    game.code("control_create", std::string(R"(
        global.steps = 0;
        if (!file_exists('fresh.txt') && !file_exists('ran.txt')) {
            file_text_close(file_text_open_write('ran.txt'));
            audio_listener_set_gain(0, 0.25);
            audio_listener_set_velocity(0, 1, 2, 3);
            transform_stack_push();
            )") + GetParam().leave + R"(
            exit;
        }
        var data = audio_listener_get_data(0);
        debug_message('listener ' + string(audio_listener_get_gain(0)) + ' ' + string(ds_map_find_value(data, 'vx')) + ' ' +
                      string(ds_map_find_value(data, 'vy')) + ' ' + string(ds_map_find_value(data, 'vz')));
        debug_message('transform ' + string(transform_stack_is_empty()));
        audio_play(tone, 1, 0);
    )");
    game.code("control_step", "global.steps += 1; if (global.steps == 45) game_end();");
    game.lines("options layout=newer flags=0x4\nsound tone tone.wav\nobject obj_control\n"
               "event create 0 control_create\nevent step 0 control_step\nroom only speed=60\ninstance 0 0 obj_control\n");
    GameOptions fresh_options;
    fresh_options.disk_audio = true;
    fresh_options.files["tone.wav"] = tone_wav();
    GameOptions options = fresh_options;
    fresh_options.files["fresh.txt"] = "";
    options.args = GetParam().args;
    options.timeout_s = 120;  // two games start in one run
    const GameResult fresh = game_play(std::string("relaunch_sound_fresh_") + GetParam().name, game.text(), fresh_options);
    ASSERT_EQ(fresh.exit_code, 0) << fresh.describe();
    const GameResult r = game_play(std::string("relaunch_sound_") + GetParam().name, game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(fresh.lines_after("listener "), std::vector<std::string>{"1 0 0 0"}) << fresh.describe();
    EXPECT_EQ(r.lines_after("listener "), std::vector<std::string>{"0.25 1 2 3"}) << r.describe();
    EXPECT_EQ(r.lines_after("transform "), fresh.lines_after("transform ")) << r.describe();
    // The disk driver's file is written again by each opening of the output: it holds the second
    // run's sound alone.
    const float full = loudest_sample(fresh.folder + "/audio.raw");
    ASSERT_GT(full, 0.1f) << fresh.describe();
    EXPECT_NEAR(loudest_sample(r.folder + "/audio.raw") / full, 0.25f, 0.03f) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Ways, RelaunchGame,
                         testing::Values(Relaunch{"changed", "game_change('game.dat', '', 0, 0);", {}},
                                         Relaunch{"follow_up", "game_end();", {"-next", "game.dat"}}),
                         [](const testing::TestParamInfo<Relaunch>& info) { return std::string(info.param.name); });

}  // namespace
