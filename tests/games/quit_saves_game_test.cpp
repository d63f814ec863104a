// tests/games/quit_saves_game_test.cpp: an autosave asked for as the game ends, played by the
// player. The game asks for an asynchronous buffer save (alone or in a save group) in the step
// that ends it, in its game-end event, or just before the user ends it with SIGTERM: the save is on
// disk, whole, when the player has exited, in place of the save of an earlier run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The lines the game writes into its buffer and saves.
constexpr int SAVED_LINES = 4000;

std::string saved_text()
{
    std::string text;
    for (int i = 0; i < SAVED_LINES; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::string disk_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct QuitSave {
    const char* name;
    const char* step;      // the step that ends the game (or waits for the user to)
    const char* game_end;  // the game-end event, after its line
    const char* file;      // where the save lies in the save folder (a save outside a group is
                           // the default group's)
    bool sigterm = false;  // the user ends the game with SIGTERM once it printed WAITING
};

const char* const SAVE = "buffer_save_async(global.b, 'auto.sav', 0, global.size);\n";

void PrintTo(const QuitSave& c, std::ostream* os) { *os << c.name; }

class QuitSavesGame : public testing::TestWithParam<QuitSave> {};

TEST_P(QuitSavesGame, TheSaveAskedForAsTheGameEndsIsOnDiskWhole)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const QuitSave& c = GetParam();
    GameText game(std::string("name=") + c.name);
    game.code("create", "global.b = buffer_create(1, 1, 1);\n"
                        "for (var i = 0; i < " + std::to_string(SAVED_LINES) + "; i += 1)\n"
                        "    buffer_write(global.b, 13, 'line ' + string(i) + '\\n');\n"
                        "global.size = buffer_tell(global.b);\n");
    game.code("step", c.step);
    game.code("game_end", std::string("debug_message('game over');\n") + c.game_end);
    game.lines("object saver\nevent create 0 create\nevent step 0 step\nevent other 3 game_end\n"
               "room only speed=60\ninstance 0 0 saver\n");
    GameResult built = hostile::build(c.name, game.text());
    ASSERT_TRUE(built.built) << built.build_log;
    // The save an earlier run left.
    const std::string path = built.save_folder + "/" + c.name + "/" + c.file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(write_file_bytes(path, "earlier save\n", 13));

    GameOptions options;
    if (c.sigterm) options.term_on_text = "WAITING";
    const GameResult r = game_play_again(built, options);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("game over").size(), 1u) << r.describe();
    if (c.sigterm) {
        EXPECT_GE(r.seconds_after_term, 0) << r.describe();
    }
    const std::string got = disk_text(path), want = saved_text();
    EXPECT_EQ(got.size(), want.size()) << got.substr(0, 40) << "\n" << r.describe();
    EXPECT_TRUE(got == want) << got.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, QuitSavesGame,
    testing::Values(QuitSave{"quit_save_step", "buffer_save_async(global.b, 'auto.sav', 0, global.size);\ngame_end();",
                             "", "default/auto.sav"},
                    QuitSave{"quit_save_group",
                             "buffer_group_begin('slot1');\n"
                             "buffer_save_async(global.b, 'auto.sav', 0, global.size);\n"
                             "buffer_group_end();\n"
                             "game_end();",
                             "", "slot1/auto.sav"},
                    QuitSave{"quit_save_game_end", "game_end();", SAVE, "default/auto.sav"},
                    QuitSave{"quit_save_sigterm",
                             "buffer_save_async(global.b, 'auto.sav', 0, global.size);\n"
                             "debug_message('WAITING');\n"
                             "sleep(5000);",
                             "", "default/auto.sav", true}),
    [](const testing::TestParamInfo<QuitSave>& info) { return std::string(info.param.name); });

}  // namespace
