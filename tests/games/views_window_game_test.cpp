// tests/games/views_window_game_test.cpp: the window as games use it, played by the player: the
// window colour in the areas the views leave (both generations, cleared before the views or
// before the pre-draw event), the window's size limits set and cleared (the window follows them),
// the caption the display mode takes, a room whose ports are smaller than the window (the views
// are scaled to the application surface, which keeps the window's size), the GUI size a game reads
// being the space its GUI events draw in (after a window resize too), and the window brought to the
// front when a debugger lets the game go.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "tests/games/game_pictures.h"
#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using views_games::frame_differs;
using views_games::solid_png;

// Two 100 x 100 ports in the corners of a 320 x 240 window, each showing a marker on the room
// colour; the room clears the window colour before its views, so the rest of the window shows it.
TEST(ViewsWindowGame, TheWindowColourFillsWhatTheViewsLeave)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["marker.png"] = solid_png(10, 10, 255, 0, 0);
    options.frames = {3};
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        GameText game("name=window_colour width=320 height=240 systems=" + std::to_string(systems));
        game.code("create", "global.steps = 0; window_set_colour(0x40A0C0);")
            .code("step", "debug_message('colour ' + string(window_get_colour()));\n"
                          "global.steps += 1; if (global.steps >= 4) game_end();\n");
        std::ostringstream d;
        d << "sprite marker marker.png\n"
          << "object ctl sprite=marker\nevent create 0 create\nevent step 0 step\n"
          << "room only width=400 height=400 colour=0x302010 views=1\n"
          << "view 0 x=0 y=0 w=100 h=100 port_x=0 port_y=0 port_w=100 port_h=100\n"
          << "view 1 x=0 y=0 w=100 h=100 port_x=220 port_y=140 port_w=100 port_h=100\n"
          << "instance 30 40 ctl\n";
        const GameResult r = game_play("views_window_colour_" + std::to_string(systems), game.lines(d.str()).text(), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("colour "), std::vector<std::string>(4, std::to_string(0x40A0C0)));
        const std::string model = "img = Image.new('RGB', (320, 240), (0xC0, 0xA0, 0x40))\n"
                                  "d = ImageDraw.Draw(img)\n"
                                  "for px, py in [(0, 0), (220, 140)]:\n"
                                  "    d.rectangle([px, py, px + 99, py + 99], fill=(0x10, 0x20, 0x30))\n"
                                  "    d.rectangle([px + 30, py + 40, px + 39, py + 49], fill=(255, 0, 0))\n"
                                  "want = np.asarray(img)\n";
        EXPECT_EQ(frame_differs(r.frame_path(3), model), "");
    }
}

// An application surface of 320 x 120 kept in its aspect in a 320 x 240 window: the bars above
// and below it show the window colour, cleared before the pre-draw event (newer generation, which
// has a pre-draw handler) or, with no handler, just before the post-draw event (older).
TEST(ViewsWindowGame, TheWindowColourFillsTheLetterboxBars)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["marker.png"] = solid_png(10, 10, 255, 0, 0);
    options.frames = {4};
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        GameText game("name=letterbox width=320 height=240 flags=0x10 systems=" + std::to_string(systems));
        game.builtins("application_surface")
            .code("create", "global.steps = 0; window_set_colour(0x40A0C0);")
            .code("step", "if (global.steps == 1) surface_resize(application_surface, 320, 120);\n"
                          "global.steps += 1; if (global.steps >= 5) game_end();\n")
            .code("predraw", "");
        std::ostringstream d;
        d << "sprite marker marker.png\nobject ctl sprite=marker\nevent create 0 create\nevent step 0 step\n"
          << (systems >= 2 ? "event draw 76 predraw\n" : "")
          << "room only width=320 height=120 colour=0x302010\ninstance 30 40 ctl\n";
        const GameResult r =
            game_play("views_window_letterbox_" + std::to_string(systems), game.lines(d.str()).text(), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::string model = "img = Image.new('RGB', (320, 240), (0xC0, 0xA0, 0x40))\n"
                                  "d = ImageDraw.Draw(img)\n"
                                  "d.rectangle([0, 60, 319, 179], fill=(0x10, 0x20, 0x30))\n"
                                  "d.rectangle([30, 100, 39, 109], fill=(255, 0, 0))\n"
                                  "want = np.asarray(img)\n";
        EXPECT_EQ(frame_differs(r.frame_path(4), model), "");
    }
}

// The limits reach the window: a maximum shrinks it, a cleared one lets a larger size through, a
// minimum grows it, and a cleared minimum with a new maximum on one side shrinks that side only.
TEST(ViewsWindowGame, SizeLimitsAreSetAndCleared)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string size = "debug_message('size ' + string(window_get_width()) + ' ' + string(window_get_height()));";
    const std::string step =
        "if (global.steps == 1) { window_set_max_width(200); window_set_max_height(150); }\n"
        "if (global.steps == 5) " + size + "\n"
        "if (global.steps == 6) { window_set_max_width(0); window_set_max_height(0); window_set_size(400, 300); }\n"
        "if (global.steps == 25) " + size + "\n"
        "if (global.steps == 26) { window_set_min_width(500); window_set_min_height(350); }\n"
        "if (global.steps == 30) " + size + "\n"
        "if (global.steps == 31) { window_set_min_width(0); window_set_min_height(0); window_set_max_width(100); }\n"
        "if (global.steps == 35) " + size + "\n"
        "global.steps += 1; if (global.steps >= 36) game_end();\n";
    const std::string game = GameText("name=window_limits width=320 height=240 flags=0x40")
                                 .code("create", "global.steps = 0;")
                                 .code("step", step)
                                 .lines("object ctl\nevent create 0 create\nevent step 0 step\n"
                                        "room only width=320 height=240\ninstance 0 0 ctl\n")
                                 .text();
    const GameResult r = game_play("views_window_limits", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("size "), (std::vector<std::string>{"200 150", "400 300", "500 350", "100 350"}));
    // The limits the window holds after each call, as SDL's getters report them (a side without a
    // limit reads as 1 or the largest size).
    const std::string none = std::to_string(WINDOW_SIZE_LIMIT_NONE);
    EXPECT_EQ(r.lines_after("graphics: window size limits "),
              (std::vector<std::string>{"1 x 1 to 200 x " + none, "1 x 1 to 200 x 150", "1 x 1 to " + none + " x 150",
                                        "1 x 1 to " + none + " x " + none, "500 x 1 to " + none + " x " + none,
                                        "500 x 350 to " + none + " x " + none, "1 x 350 to " + none + " x " + none,
                                        "1 x 1 to " + none + " x " + none, "1 x 1 to 100 x " + none}));
}

// Only the display modes with a caption (header flag bits 0x200-0x800 read as 2 or 3) take the
// game's caption; the first caption, from the header, is forced.
TEST(ViewsWindowGame, TheCaptionChangesOnlyInDisplayModesWithOne)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = "debug_message('before ' + string(window_get_caption()));\n"
                               "window_set_caption('Changed');\n"
                               "debug_message('after ' + string(window_get_caption()));\n"
                               "game_end();\n";
    for (const auto& [flags, want] : {std::pair{"0x400", "Changed"}, std::pair{"0x600", "Changed"},
                                      std::pair{"0", "Start"}, std::pair{"0x200", "Start"}}) {
        SCOPED_TRACE(flags);
        const std::string game = GameText(std::string("name=caption caption=Start width=320 height=240 flags=") + flags)
                                     .code("create", create)
                                     .lines("object ctl\nevent create 0 create\nroom only\ninstance 0 0 ctl\n")
                                     .text();
        const GameResult r = game_play("views_window_caption", game);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("before "), std::vector<std::string>{"Start"});
        EXPECT_EQ(r.lines_after("after "), std::vector<std::string>{want});
    }
}

// A 160 x 120 port in a 320 x 240 window: the room's drawing size is the port's, the application
// surface keeps the window's size, and the view is scaled by the port scale to fill it.
TEST(ViewsWindowGame, PortsSmallerThanTheWindowAreScaledToTheApplicationSurface)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["marker.png"] = solid_png(8, 8, 255, 0, 0);
    options.frames = {2};
    const std::string step = "debug_message('surface ' + string(surface_get_width(application_surface)) + ' ' +\n"
                             "              string(surface_get_height(application_surface)));\n"
                             "global.steps += 1; if (global.steps >= 3) game_end();\n";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const std::string game = GameText("name=ports width=320 height=240 systems=" + std::to_string(systems))
                                     .builtins("application_surface")
                                     .code("create", "global.steps = 0;")
                                     .code("step", step)
                                     .lines("sprite marker marker.png\nobject ctl sprite=marker\nevent create 0 create\n"
                                            "event step 0 step\nroom only width=400 height=400 colour=0x302010 views=1\n"
                                            "view 0 x=100 y=50 w=160 h=120 port_w=160 port_h=120\ninstance 120 60 ctl\n")
                                     .text();
        const GameResult r = game_play("views_window_ports_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::vector<std::string> sizes = r.lines_after("surface ");
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(sizes[2], "320 240");
        // The marker at (120, 60) lies at (20, 10) in the view; doubled: (40, 20), 16 x 16.
        const std::string model = "img = Image.new('RGB', (320, 240), (0x10, 0x20, 0x30))\n"
                                  "ImageDraw.Draw(img).rectangle([40, 20, 55, 35], fill=(255, 0, 0))\n"
                                  "want = np.asarray(img)\n";
        EXPECT_EQ(frame_differs(r.frame_path(2), model), "");
    }
}

// A keep-aspect game of 320 x 240 reads its GUI size at steps 1, 2, 5, 8 and 20 (after what that
// step does) and draws a 10 x 10 red box at (gui_width() - 20, 10) in its Draw GUI event. The GUI
// size is the space that event draws in: the size the game set, else the application surface's,
// which a window resized to 640 x 360 keeps (the surface pillar-boxed at x 80..560, the GUI scaled
// 1.5 times), which a pending surface resize has already, and which the surface takes back when
// it is turned on again; while it is off, the window's. The box must show on the last frame.
TEST(ViewsWindowGame, TheGuiSizeIsTheSpaceTheGuiEventsDrawIn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        const char* name;
        const char* create;
        const char* steps;
        std::vector<std::string> sizes;
        int window_w, window_h;
        int left, top;  // the surface's place in the window
        double scale;   // window pixels per GUI unit
        int gui_w;      // where the box lies: gui_w - 20
    };
    const std::vector<std::string> unchanged(5, "320 240");
    const Case cases[] = {
        {"unresized", "", "", unchanged, 320, 240, 0, 0, 1.0, 320},
        {"resized", "", "if (global.steps == 2) window_set_size(640, 360);", unchanged, 640, 360, 80, 0, 1.5, 320},
        {"set", "gui_size_set(160, 120);", "if (global.steps == 2) window_set_size(640, 360);",
         std::vector<std::string>(5, "160 120"), 640, 360, 80, 0, 3.0, 160},
        {"surface",
         "",
         "if (global.steps == 2) surface_resize(application_surface, 160, 120);\n"
         "if (global.steps == 5) app_surface_enable(false);\n"
         "if (global.steps == 8) app_surface_enable(true);",
         {"320 240", "160 120", "320 240", "160 120", "160 120"}, 320, 240, 0, 0, 2.0, 160},
    };
    GameOptions options;
    options.frames = {22};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string step = std::string("global.steps += 1;\n") + c.steps +
                                 "\nif (global.steps == 1 || global.steps == 2 || global.steps == 5 || "
                                 "global.steps == 8 || global.steps == 20)\n"
                                 "    debug_message('gui ' + string(gui_width()) + ' ' + string(gui_height()));\n"
                                 "if (global.steps >= 23) game_end();\n";
        const std::string game =
            GameText("name=gui_space width=320 height=240 flags=0x10")
                .builtins("application_surface")
                .code("create", std::string("global.steps = 0; window_set_colour(0x000000);\n") + c.create)
                .code("step", step)
                .code("gui", "draw_set_colour(0x0000FF);\n"
                             "draw_rectangle(gui_width() - 20, 10, gui_width() - 11, 19, false);\n"
                             "draw_set_colour(0xFFFFFF);\n")
                .lines("object ctl\nevent create 0 create\nevent step 0 step\nevent draw 64 gui\n"
                       "room only width=320 height=240 colour=0x302010\ninstance 0 0 ctl\n")
                .text();
        const GameResult r = game_play(std::string("views_window_gui_") + c.name, game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("gui "), c.sizes) << r.describe();
        // The window colour (black) around the surface, the room colour on it, the box scaled. The
        // box's edges fall between pixels when scaled: one row and one column may differ.
        const int surface_w = c.window_w - 2 * c.left, surface_h = c.window_h - 2 * c.top;
        std::ostringstream model;
        model << "import sys\nfrom PIL import Image, ImageDraw\n"
              << "img = Image.new('RGB', (" << c.window_w << ", " << c.window_h << "), (0, 0, 0))\n"
              << "d = ImageDraw.Draw(img)\n"
              << "d.rectangle([" << c.left << ", " << c.top << ", " << c.left + surface_w - 1 << ", "
              << c.top + surface_h - 1 << "], fill=(0x10, 0x20, 0x30))\n"
              << "s, l, t, x = " << c.scale << ", " << c.left << ", " << c.top << ", " << c.gui_w - 20 << "\n"
              << "d.rectangle([l + x * s, t + 10 * s, l + (x + 10) * s - 1, t + 20 * s - 1], fill=(255, 0, 0))\n"
              << "img.save(sys.argv[1])\n";
        std::string log;
        ASSERT_TRUE(python_run_code(model.str(), {r.folder + "/model.png"}, log)) << log;
        const game_pictures::PictureDifference drawn =
            game_pictures::picture_difference(r.frame_path(22), r.folder + "/model.png", 0);
        ASSERT_TRUE(drawn.error.empty()) << drawn.error;
        EXPECT_LE(drawn.count, int(2 * 10 * c.scale) + 1)
            << "first difference at " << drawn.first_x << "," << drawn.first_y;
    }
}

// A port nobody listens on now.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A debugger that connects, completes the connection handshake and leaves at once.
const char* const LEAVING_DEBUGGER = R"(
import socket, struct, sys, time
port = int(sys.argv[1])
print(port, flush=True)
deadline = time.time() + 30
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        break
    except OSError:
        if time.time() > deadline: sys.exit(1)
        time.sleep(0.1)
def exact(n):
    out = b""
    while len(out) < n:
        c = s.recv(n - len(out))
        if not c: sys.exit(1)
        out += c
    return out
exact(18)
s.sendall(struct.pack("<IIII", 0x3174656E, 0x796C7072, 16, 0))
exact(12)
s.close()
)";

// A debug run starts held until the debugger lets it go; a debugger that leaves lets the game run
// and brings its window to the front, then the first room is entered.
TEST(ViewsWindowGame, ADebuggerLeavingBringsTheWindowToTheFront)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string dir = make_temp_dir("views_debugger_");
    const std::string script = dir + "/debugger.py";
    ASSERT_TRUE(write_file_bytes(script, LEAVING_DEBUGGER, std::strlen(LEAVING_DEBUGGER)));
    int pid = -1, peer_port = 0;
    ASSERT_TRUE(python_peer_start(script, {std::to_string(port)}, pid, peer_port));
    const std::string game = GameText("name=debugged width=320 height=240 port=" + std::to_string(port))
                                 .code("create", "debug_message('entered'); game_end();")
                                 .lines("object ctl\nevent create 0 create\nroom only\ninstance 0 0 ctl\n")
                                 .text();
    GameOptions options;
    options.leading_args = {"-debug"};
    const GameResult r = game_play("views_debugger", game, options);
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> lines = r.lines();
    auto where = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto connected = where("Debugger: connected"), left = where("Debugger: disconnected"),
               front = where("graphics: the main window is brought to the front"), entered = where("entered");
    EXPECT_LT(connected, front) << r.describe();
    EXPECT_LT(left, std::ptrdiff_t(lines.size())) << r.describe();
    EXPECT_LT(front, entered) << r.describe();
    EXPECT_LT(entered, std::ptrdiff_t(lines.size())) << r.describe();
}

}  // namespace
