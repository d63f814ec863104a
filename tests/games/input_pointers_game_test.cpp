// tests/games/input_pointers_game_test.cpp: the pointer devices as a game reads them, played by the
// player from a recorded input file: the mouse and a second device press, hold and release their
// buttons, and the mouse moves over a room seen through two views of different scales. Each step
// the game prints every pointer built-in's answer; the test works each one out from the
// recording: the button codes (-1 any button, 0 none, 1..3 one), room points through the view
// under the pointer (or, over no view, the lowest one), the point through each view, GUI points
// in a GUI half the window's size, and devices outside 0..9.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace input_pointers {

using game_listing::GameText;

// One frame of the recording: the mouse's window position and the buttons 1..3 held by devices 0
// and 1 (bit b - 1 for button b).
struct PointerFrame {
    int x, y;
    int buttons0, buttons1;
};

const PointerFrame FRAMES[] = {
    {100, 60, 0, 0}, {100, 60, 1, 0}, {400, 300, 1, 2}, {500, 100, 0, 2}, {101, 61, 4, 0}, {101, 61, 0, 0},
};

std::string playback_file()
{
    constexpr size_t SIZE = 5086, DOWN = 4960, RELEASED = 4990, PRESSED = 5020, MOUSE = 5078;
    std::string out;
    int was[2] = {0, 0};
    for (const PointerFrame& f : FRAMES) {
        std::string frame(SIZE, '\0');
        const int held[2] = {f.buttons0, f.buttons1};
        for (int device = 0; device < 2; ++device) {
            for (int b = 0; b < 3; ++b) {
                const bool now = held[device] >> b & 1, before = was[device] >> b & 1;
                const size_t at = size_t(device) * 3 + size_t(b);
                frame[DOWN + at] = now;
                frame[PRESSED + at] = now && !before;
                frame[RELEASED + at] = !now && before;
            }
            was[device] = held[device];
        }
        std::memcpy(&frame[MOUSE], &f.x, 4);
        std::memcpy(&frame[MOUSE + 4], &f.y, 4);
        out += frame;
    }
    return out;
}

// Views: 0 shows 240 x 180 of the room at (100, 50) in a 320 x 240 port at the window's corner;
// 1 shows 320 x 240 at (1000, 1000) unscaled in the port at (320, 240). The top right quarter of
// the window shows no view. The room is 2000 x 1500.
struct View {
    int x, y, w, h, port_x, port_y, port_w, port_h;
};
const View VIEWS[] = {{100, 50, 240, 180, 0, 0, 320, 240}, {1000, 1000, 320, 240, 320, 240, 320, 240}};

// A window point through one view: its offset in the port scaled to the view, rounded.
void through(const View& v, int wx, int wy, long& rx, long& ry)
{
    rx = std::lround(v.x + double(wx - v.port_x) * v.w / v.port_w);
    ry = std::lround(v.y + double(wy - v.port_y) * v.h / v.port_h);
}

// The room point of a window point: through the highest view whose port holds it, else through
// the lowest view. Before the first frame is drawn no port is known: the window is scaled to the
// room.
void room_point(bool drawn, int wx, int wy, long& rx, long& ry)
{
    if (!drawn) {
        rx = wx * 2000 / 640;
        ry = wy * 1500 / 480;
        return;
    }
    for (int i = 1; i >= 0; --i) {
        const View& v = VIEWS[i];
        if (wx >= v.port_x && wx < v.port_x + v.port_w && wy >= v.port_y && wy < v.port_y + v.port_h) {
            through(v, wx, wy, rx, ry);
            return;
        }
    }
    through(VIEWS[0], wx, wy, rx, ry);
}

// The answers of the held, pressed and released built-ins for codes -1, 0, 1, 2, 3, 4.
std::string button_codes(int now, int before)
{
    std::string out;
    for (int flags : {now, now & ~before, before & ~now}) {
        out += ' ';
        for (int code = -1; code <= 4; ++code) {
            const bool on = code == -1 ? flags != 0 : code == 0 ? flags == 0 : code <= 3 && (flags >> (code - 1) & 1);
            out += on ? '1' : '0';
        }
    }
    return out;
}

const char* const STEP = R"(
global.steps += 1;
var t = 'p ' + string(pointer_raw_x(0)) + ' ' + string(pointer_raw_y(0));
t += ' room ' + string(pointer_room_x(0)) + ' ' + string(pointer_room_y(0)) + ' ' + string(mouse_x) + ' ' + string(mouse_y);
t += ' gui ' + string(pointer_gui_x(0)) + ' ' + string(pointer_gui_y(0));
t += ' views ' + string(window_view_mouse_get_x(0)) + ' ' + string(window_view_mouse_get_y(0));
t += ' ' + string(window_view_mouse_get_x(1)) + ' ' + string(window_view_mouse_get_y(1));
t += ' unused ' + string(window_view_mouse_get_x(3)) + ' ' + string(window_view_mouse_get_y(3));
t += ' ' + string(window_view_mouse_get_x(40)) + ' ' + string(window_view_mouse_get_y(40));
t += ' second ' + string(pointer_room_x(1)) + ' ' + string(pointer_room_y(1)) + ' ' + string(pointer_gui_x(1)) + ' ' +
     string(pointer_gui_y(1));
t += ' outside ' + string(pointer_room_x(10)) + ' ' + string(pointer_room_y(-1)) + ' ' + string(pointer_gui_x(10)) + ' ' +
     string(pointer_gui_y(-1)) + ' ' + string(pointer_button_down(10, -1)) + string(pointer_button_pressed(-1, 0)) +
     string(pointer_button_released(10, 0));
for (var d = 0; d < 2; d++) {
    t += ' |';
    var s = ' ';
    for (var c = -1; c <= 4; c++) s += string(pointer_button_down(d, c));
    s += ' ';
    for (var c = -1; c <= 4; c++) s += string(pointer_button_pressed(d, c));
    s += ' ';
    for (var c = -1; c <= 4; c++) s += string(pointer_button_released(d, c));
    t += s;
}
debug_message(t);
if (global.steps >= 6) game_end();
)";

TEST(InputPointersGame, EveryDeviceIsReadInWindowRoomViewAndGuiCoordinates)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::vector<std::string> want;
    int before[2] = {0, 0};
    for (const PointerFrame& f : FRAMES) {
        // The first step comes before the first frame: no view port is known yet (a view answers
        // the window point) and the GUI transform is still the identity.
        const bool drawn = &f != FRAMES;
        long rx, ry, v0x = f.x, v0y = f.y, v1x = f.x, v1y = f.y, sx, sy;
        room_point(drawn, f.x, f.y, rx, ry);
        if (drawn) {
            through(VIEWS[0], f.x, f.y, v0x, v0y);
            through(VIEWS[1], f.x, f.y, v1x, v1y);
        }
        room_point(drawn, 0, 0, sx, sy);  // device 1 stays at the window's corner
        const int scale = drawn ? 2 : 1;
        std::ostringstream line;
        line << f.x << ' ' << f.y << " room " << rx << ' ' << ry << ' ' << rx << ' ' << ry << " gui " << f.x / scale << ' '
             << f.y / scale << " views " << v0x << ' ' << v0y << ' ' << v1x << ' ' << v1y << " unused " << f.x << ' ' << f.y
             << ' ' << f.x << ' ' << f.y << " second " << sx << ' ' << sy << " 0 0 outside 0 0 0 0 000 |"
             << button_codes(f.buttons0, before[0]) << " |" << button_codes(f.buttons1, before[1]);
        want.push_back(line.str());
        before[0] = f.buttons0;
        before[1] = f.buttons1;
    }
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        std::ostringstream lines;
        lines << "object ctl\nevent create 0 create\nevent step 0 step\n"
              << "room only width=2000 height=1500 speed=60 views=1\n";
        for (int i = 0; i < 2; ++i) {
            const View& v = VIEWS[i];
            lines << "view " << i << " x=" << v.x << " y=" << v.y << " w=" << v.w << " h=" << v.h << " port_x=" << v.port_x
                  << " port_y=" << v.port_y << " port_w=" << v.port_w << " port_h=" << v.port_h << "\n";
        }
        lines << "instance 0 0 ctl\n";
        const std::string game = GameText("name=pointers width=640 height=480 systems=" + std::to_string(systems))
                                     .builtins("mouse_x mouse_y")
                                     .code("create", "global.steps = 0; gui_size_set(320, 240);")
                                     .code("step", STEP)
                                     .lines(lines.str())
                                     .text();
        GameOptions options;
        options.files["pointers.rec"] = playback_file();
        options.args = {"-playback", "pointers.rec"};
        const GameResult r = game_play("input_pointers_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("p "), want) << r.describe();
    }
}

}  // namespace input_pointers
