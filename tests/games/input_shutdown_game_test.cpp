// tests/games/input_shutdown_game_test.cpp: the player's shut-down lets SDL's sound, game
// controllers and joysticks go. A game asks, through a native library, which SDL subsystems run
// while it plays (the sound output, the gamepads and an older joystick read are up); the library,
// which the player unloads last in its shut-down, prints what still runs as it goes: nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace fs = std::filesystem;

namespace {

// SDL's subsystem bits (SDL_INIT_AUDIO, SDL_INIT_JOYSTICK, SDL_INIT_GAMECONTROLLER).
constexpr uint32_t SDL_AUDIO = 0x10, SDL_JOYSTICK = 0x200, SDL_GAMECONTROLLER = 0x2000;

// Defines native_sdl_running (no arguments, a real result), reads the first older joystick (which
// starts SDL's joystick reads), prints whether gamepads are supported and the running subsystems,
// and ends.
std::string game(const std::string& library)
{
    return game_listing::GameText("name=shutdown")
        .code("create", "global.running = native_define('" + library + "', 'native_sdl_running', 0, 0, 0);\n"
                        "debug_message('joystick ' + string(joystick_exists(1)));\n"
                        "debug_message('pads ' + string(gamepad_is_supported()));\n"
                        "debug_message('running ' + string(native_call(global.running)));\n"
                        "game_end();\n")
        .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
        .text();
}

TEST(InputShutdownGame, SoundGamepadsAndJoysticksStopWithThePlayer)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const fs::path library = fs::path(game_player_binary()).parent_path() / "tests" / "native_test_library.so";
    ASSERT_TRUE(fs::exists(library)) << "build the native_test_library target first: " << library;
    GameOptions options;
    options.env = {{"NATIVE_TEST_SDL_AT_UNLOAD", "1"}};
    const GameResult r = game_play("input_shutdown", game(library.string()), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("pads "), std::vector<std::string>{"1"}) << r.describe();
    const std::vector<std::string> running = r.lines_after("running ");
    ASSERT_EQ(running.size(), 1u) << r.describe();
    const uint32_t up = uint32_t(std::stoul(running[0]));
    EXPECT_EQ(up & (SDL_AUDIO | SDL_JOYSTICK | SDL_GAMECONTROLLER), SDL_AUDIO | SDL_JOYSTICK | SDL_GAMECONTROLLER)
        << r.describe();
    EXPECT_EQ(r.lines_after("sdl at unload "), std::vector<std::string>{"0"}) << r.describe();
}

}  // namespace
