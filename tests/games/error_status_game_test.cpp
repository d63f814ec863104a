// tests/games/error_status_game_test.cpp: the player's exit status, as a game author's script
// that runs it reads it: 0 for a game that ended without an error, the game's own code, 1 once a
// runtime error was reported (whichever built-in reported it, and also when the game went on to
// end normally), and 255 for an error the interpreter finds, with or without -batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

struct StatusCase {
    const char* label;
    const char* code;  // the create event of the game's one instance
    std::vector<std::string> args;
    int status;
    const char* says;  // a part of the error report ("" for a game without one)
};

const StatusCase STATUS_CASES[] = {
    {"clean", "game_end();", {}, 0, ""},
    {"own_code", "game_end(3);", {}, 3, ""},
    // Errors the game goes on after (the dialog, headless, answers "go on").
    {"show_error", "show_error('Oops', false); game_end();", {}, 1, "Oops"},
    {"deadzone", "gamepad_set_axis_deadzone(0, 1.5); game_end();", {}, 1, "dead zone must lie between 0 and 1"},
    {"threshold", "gamepad_set_button_threshold(0, 2); game_end();", {}, 1, "threshold must lie between 0 and 1"},
    {"negative_speed", "game_speed_set(-1, 0); game_end();", {}, 1, "The game speed cannot be negative"},
    {"queue_sample_type", "audio_queue_create(3, 44100, 0); game_end();", {}, 1, "the sample type must be"},
    {"render_target_freed",
     "var s; s = surface_create(8, 8); surface_set_target(s); surface_free(s); surface_reset_target(); "
     "surface_free(s); game_end();",
     {},
     1,
     "Trying to free a surface that is a render target"},
    // Under -batch every error ends the game.
    {"deadzone_batch", "gamepad_set_axis_deadzone(0, 1.5); game_end();", {"-batch"}, 1, "dead zone must lie"},
    // A bad argument of a built-in ends the player.
    {"bad_argument", "abs(@[1]); game_end();", {}, 1, "abs: argument 1 must be a number"},
    // An error the interpreter finds ends the player with 255, with or without -batch.
    {"interpreter", "debug_message(string(global.lives)); game_end();", {}, 255, "global.lives not set"},
    {"interpreter_batch", "debug_message(string(global.lives)); game_end();", {"-batch"}, 255, "global.lives not set"},
};

TEST(ErrorStatusGame, TheExitStatusSaysWhetherAnErrorWasReported)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const StatusCase& c : STATUS_CASES) {
        SCOPED_TRACE(c.label);
        GameText game("name=error_status");
        game.code("create", c.code);
        game.lines("object runner\nevent create 0 create\nroom only\ninstance 0 0 runner\n");
        GameOptions options;
        options.args = c.args;
        const GameResult r = game_play(std::string("error_status_") + c.label, game.text(), options);
        EXPECT_FALSE(r.timed_out) << r.describe();
        EXPECT_EQ(r.exit_code, c.status) << r.describe();
        if (c.says[0]) {
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.describe();
        } else {
            EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.describe();
        }
    }
}

}  // namespace
