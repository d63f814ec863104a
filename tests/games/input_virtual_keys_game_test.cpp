// tests/games/input_virtual_keys_game_test.cpp: a virtual key is hit through the GUI layer's own
// transform, maximised scales included. The game doubles its GUI layer (gui_maximise with scales
// 2) and puts a virtual key for the key A on the GUI square 100..150; the player runs on a virtual
// X server (Xvfb, SDL's x11 driver) and xdotool clicks the window at (125, 125), which is GUI
// (62, 62), outside the key, and then at (250, 250), which is GUI (125, 125), inside it.
// The game's caption stays as it started (its display mode shows no caption changes), so the
// clicker waits for the game's ready line in the player's output and then takes the only window
// of its own X server, found by the program's window class.
// Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/games/virtual_display.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using virtual_display::tool_found;
using virtual_display::xvfb_start;

// The clicks, once the game has printed its ready line into `output` (a shell pattern of the
// player's output file): outside the key, then inside it. The clicker leads a process group of its
// own, so ending the group also ends an xdotool that still waits.
pid_t clicker_start(const std::string& display, const std::string& output)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        setenv("DISPLAY", display.c_str(), 1);
        const std::string script =
            "until grep -qsx vkready " + output + "; do sleep 0.05; done; "
            "w=$(xdotool search --sync --onlyvisible --classname player | head -n 1) && "
            "xdotool mousemove --window $w 125 125 mousedown 1 sleep 0.3 mouseup 1 sleep 0.5 "
            "mousemove --window $w 250 250 mousedown 1 sleep 0.3 mouseup 1";
        execlp("sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// The create event maximises the GUI layer at scales 2 and adds a virtual key for A over the GUI
// square (100, 100)-(150, 150); step 30 prints "vkready", which starts the clicks; a
// key-press of A and every left click (with the mouse's position) are printed; the game ends 30
// steps after A, or after 15 seconds.
std::string game()
{
    return game_listing::GameText("name=vkgame caption=vkgame")
        .builtins("mouse_x")
        .code("create", "steps = 0; until = 900; gui_maximise(2, 2, 0, 0); virtual_key_add(100, 100, 50, 50, 65);")
        .code("pressed", "debug_message('pressed A'); until = steps + 30;")
        .code("clicked", "debug_message('click ' + string(mouse_x));")
        .code("step", "steps += 1; if (steps == 30) debug_message('vkready'); if (steps >= until) game_end();")
        .lines("object keys\nevent create 0 create\nevent keypress 65 pressed\nevent mouse 53 clicked\n"
               "event step 0 step\nroom only speed=60 caption=vkgame\ninstance 0 0 keys\n")
        .text();
}

TEST(InputVirtualKeysGame, TouchesMapThroughTheMaximisedGuiTransform)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!tool_found("Xvfb") || !tool_found("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    pid_t xvfb = -1;
    const std::string number = xvfb_start(xvfb);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    const std::string display = ":" + number;
    // The game's folder is /tmp/game-<name>_XXXXXX; the process id keeps parallel runs apart and
    // the count repeated runs of one process (the folders stay until the process ends).
    static int runs = 0;
    const std::string name = "virtual_keys_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const pid_t clicker = clicker_start(display, "/tmp/game-" + name + "_*/output.txt");
    // SDL's x11 driver leaves an allocation of the system's D-Bus library behind.
    const std::string suppressions = make_temp_dir("virtual_keys_lsan") + "/suppressions.txt";
    ASSERT_TRUE(write_file_bytes(suppressions, "leak:libdbus-1.so\n", 18));
    GameOptions options;
    options.env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", display}, {"LSAN_OPTIONS", "suppressions=" + suppressions}};
    const GameResult r = game_play(name, game(), options);
    kill(-clicker, SIGTERM);
    waitpid(clicker, nullptr, 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The key-press comes in the step of the second click (keys before the mouse), never with the first.
    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("click ", 0) == 0 || line == "pressed A") got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"click 125", "pressed A", "click 250"})) << r.describe();
}

}  // namespace
