// tests/games/input_click_game_test.cpp: a click whose press and release both fall between two
// frames (xdotool's `click`: the button goes down and up at once) reaches the game whole. The
// player runs on a virtual X server (Xvfb, SDL's x11 driver); once the game prints its ready line,
// xdotool clicks its window once. The game prints, for every step in which it sees them, what
// mouse_check_button_pressed and mouse_check_button_released answer and which of the mouse events
// "left pressed anywhere" and "left released anywhere" it got; a button down in the same step would
// show too. Skipped when Xvfb or xdotool is not installed.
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

using game_listing::GameText;

// One click at (100, 100) of the game's window once the game is ready; the clicker leads a process
// group of its own, so ending the group also ends an xdotool that still waits.
pid_t clicker_start(const std::string& display, const std::string& output)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        setenv("DISPLAY", display.c_str(), 1);
        const std::string script = "until grep -qsx clickready " + output + "; do sleep 0.05; done; "
                                   "w=$(xdotool search --sync --onlyvisible --classname player | head -n 1) && "
                                   "xdotool mousemove --window $w 100 100 sleep 0.3 click 1";
        execlp("sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// The step count goes up before anything else of a step; step 30 prints the ready line; what the
// game sees of the left button is printed with the step; the game ends 10 steps after it saw a
// release, or after 15 seconds.
std::string game()
{
    GameText game("name=clickgame caption=clickgame");
    game.code("create", "global.steps = 0; global.until = 900;");
    game.code("begin_step", "global.steps += 1;");
    game.code("step", R"(
        if (global.steps == 30) debug_message('clickready');
        if (mouse_check_button(1)) debug_message('down at ' + string(global.steps));
        if (mouse_check_button_pressed(1)) debug_message('pressed at ' + string(global.steps));
        if (mouse_check_button_released(1)) {
            debug_message('released at ' + string(global.steps));
            global.until = global.steps + 10;
        }
        if (global.steps >= global.until) game_end();
    )");
    game.code("press_event", "debug_message('press event at ' + string(global.steps));");
    game.code("release_event", "debug_message('release event at ' + string(global.steps));");
    game.lines(R"(
object clicks
event create 0 create
event step 1 begin_step
event step 0 step
event mouse 53 press_event
event mouse 56 release_event
room only speed=60 caption=clickgame
instance 0 0 clicks
)");
    return game.text();
}

TEST(InputClickGame, AClickWithinOneFrameIsPressedAndReleasedInThatStep)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!virtual_display::tool_found("Xvfb") || !virtual_display::tool_found("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    pid_t xvfb = -1;
    const std::string number = virtual_display::xvfb_start(xvfb);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    const std::string display = ":" + number;
    // The game's folder is /tmp/game-<name>_XXXXXX; the process id keeps parallel runs apart and
    // the count repeated runs of one process.
    static int runs = 0;
    const std::string name = "one_frame_click_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const pid_t clicker = clicker_start(display, "/tmp/game-" + name + "_*/output.txt");
    // SDL's x11 driver leaves an allocation of the system's D-Bus library behind.
    const std::string suppressions = make_temp_dir("one_frame_click_lsan") + "/suppressions.txt";
    ASSERT_TRUE(write_file_bytes(suppressions, "leak:libdbus-1.so\n", 18));
    GameOptions options;
    options.env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", display}, {"LSAN_OPTIONS", "suppressions=" + suppressions}};
    const GameResult r = game_play(name, game(), options);
    kill(-clicker, SIGTERM);
    waitpid(clicker, nullptr, 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::vector<std::string> seen;
    std::string step;
    for (const std::string& line : r.lines()) {
        const size_t at = line.find(" at ");
        if (at == std::string::npos) continue;
        const std::string what = line.substr(0, at);
        if (what != "press event" && what != "release event" && what != "down" && what != "pressed" && what != "released")
            continue;
        seen.push_back(what);
        if (step.empty()) step = line.substr(at + 4);
        EXPECT_EQ(line.substr(at + 4), step) << "the click spread over more than one step\n" << r.describe();
    }
    // Keyboard and button checks run in the step event, after the mouse events of the step.
    EXPECT_EQ(seen, (std::vector<std::string>{"press event", "release event", "pressed", "released"})) << r.describe();
}

}  // namespace
