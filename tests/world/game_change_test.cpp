// tests/world/game_change_test.cpp: the game-change built-in ends the frame loop and relaunches
// the program with the new file (and its parameter), through the world's own hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "system/os_builtins.h"
#include "io/sandbox.h"
#include "runtime/run_state.h"
#include "runtime/builtin_registry.h"
#include "tests/input/builtin_call.h"
#include "tests/support/python_run.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "world/frame/frame.h"
#include "world/start/startup.h"

TEST(GameChange, RelaunchesWithTheNewFile)
{
    const std::string dir = make_temp_dir("game_change");
    ASSERT_TRUE(write_file_bytes(dir + "/second.dat", "x", 1));
    sandbox_reset();
    sandbox_set_game_file((dir + "/first.dat").c_str(), dir.c_str());
    // The save folder lies under the test's own folder.
    const char* saved_data_home = std::getenv("XDG_DATA_HOME");
    const std::string data_home_before = saved_data_home ? saved_data_home : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    sandbox_set_game("game_change_test", false, false);
    builtins_free();
    os_builtins_register();
    g_program_path = "/opt/player";
    input_test::call("game_change", {input_test::text("second.dat"), input_test::text("level two"),
                                     input_test::real(0), input_test::real(0)});
    EXPECT_EQ(g_game_change_pending, 1);
    relaunch_prepare();
    // The parameter is resolved on the save side: the save folder's "level two".
    ASSERT_EQ(g_command_line.size(), 4u);
    const std::vector<std::string> head = {"/opt/player", COMMAND_LINE_OPTIONS[8], dir + "/second.dat"};
    EXPECT_EQ(std::vector<std::string>(g_command_line.begin(), g_command_line.begin() + 3), head);
    EXPECT_EQ(g_command_line[3].rfind(dir + "/", 0), 0u) << g_command_line[3];
    EXPECT_EQ(std::filesystem::path(g_command_line[3]).filename(), "level two") << g_command_line[3];
    if (saved_data_home) setenv("XDG_DATA_HOME", data_home_before.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(g_relaunch_mode, 1);
    EXPECT_EQ(g_game_change_pending, 0);
    g_restart_flag = 0;
    g_relaunch_mode = 0;
    g_command_line.clear();
    builtins_free();
    sandbox_reset();
}

TEST(GameChange, TheRelaunchModeTakesTheSecondArgument)
{
    relaunch_mode_set(99, 1);
    EXPECT_EQ(g_relaunch_mode, 1);
    relaunch_mode_set(1, 0);
    EXPECT_EQ(g_relaunch_mode, 0);
}
