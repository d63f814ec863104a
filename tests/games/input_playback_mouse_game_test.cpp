// tests/games/input_playback_mouse_game_test.cpp: the mouse position of a played-back recording,
// played by the player: the room position and the window position built-ins follow the recorded
// frames, as they follow the live pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// A playback file of frames that hold only a mouse position (window coordinates).
struct MouseFrame {
    int32_t x, y;
};

std::string mouse_playback_file(const std::vector<MouseFrame>& frames)
{
    constexpr size_t SIZE = 5086, MOUSE_X = 5078, MOUSE_Y = 5082;
    std::string out;
    for (const MouseFrame& f : frames) {
        std::string frame(SIZE, '\0');
        std::memcpy(&frame[MOUSE_X], &f.x, 4);
        std::memcpy(&frame[MOUSE_Y], &f.y, 4);
        out += frame;
    }
    return out;
}

// The room is the window's size and has no views, so a room position is the window position. Each
// step prints mouse_x, mouse_y and the window position; the game ends at step 4. Before, a replay
// left the position the room mapping reads at 0, 0.
TEST(InputPlaybackMouseGame, RecordedMousePositionsReachTheRoomAndTheWindowPosition)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = game_listing::GameText("name=mouse_replay width=640 height=480")
                                 .builtins("mouse_x mouse_y")
                                 .code("create", "steps = 0;")
                                 .code("step", "steps += 1;\n"
                                               "debug_message('mouse ' + string(mouse_x) + ' ' + string(mouse_y) + ' ' +\n"
                                               "              string(window_mouse_get_x()) + ' ' + string(window_mouse_get_y()));\n"
                                               "if (steps >= 4) game_end();\n")
                                 .lines("object watcher\nevent create 0 create\nevent step 0 step\n"
                                        "room only speed=60 width=640 height=480\ninstance 0 0 watcher\n")
                                 .text();
    GameOptions options;
    options.files["mouse.rec"] = mouse_playback_file({{100, 50}, {120, 60}, {300, 200}, {7, 401}});
    options.args = {"-playback", "mouse.rec"};
    const GameResult r = game_play("input_playback_mouse", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("mouse "),
              (std::vector<std::string>{"100 50 100 50", "120 60 120 60", "300 200 300 200", "7 401 7 401"}))
        << r.describe();
}

}  // namespace
