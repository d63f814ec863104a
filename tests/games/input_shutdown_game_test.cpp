// tests/games/input_shutdown_game_test.cpp: the player's shut-down lets SDL's sound, game
// controllers and joysticks go. A game asks, through a native library, which SDL subsystems run
// while it plays (the sound output, the gamepads and an older joystick read are up); the library,
// which the player unloads last in its shut-down, prints what still runs as it goes: nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"

namespace fs = std::filesystem;

namespace {

// SDL's subsystem bits (SDL_INIT_AUDIO, SDL_INIT_JOYSTICK, SDL_INIT_GAMECONTROLLER).
constexpr uint32_t SDL_AUDIO = 0x10, SDL_JOYSTICK = 0x200, SDL_GAMECONTROLLER = 0x2000;

std::string push_text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string push_real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

// Defines native_sdl_running (no arguments, a real result), reads the first older joystick (which
// starts SDL's joystick reads), prints whether gamepads are supported and the running subsystems,
// and ends.
std::string game(const std::string& library)
{
    return "header name=shutdown\nfunction debug_message\nfunction game_end\nfunction string\n"
           "function native_define\nfunction native_call\nfunction gamepad_is_supported\nfunction joystick_exists\n"
           "asm\n.global running\n.code create\n" +
           push_real(0) + push_real(0) + push_real(0) + push_text("native_sdl_running") + push_text(library) +
           "call.i native_define 5\npop.v.v global.running\n" +
           listing::say_value("joystick ", push_real(1) + "call.i joystick_exists 1\n") +
           listing::say_value("pads ", "call.i gamepad_is_supported 0\n") +
           listing::say_value("running ", "push.v global.running\ncall.i native_call 1\n") +
           "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject o\nevent create 0 create\nroom only\ninstance 0 0 o\n";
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
