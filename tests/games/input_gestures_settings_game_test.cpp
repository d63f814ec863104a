// tests/games/input_gestures_settings_game_test.cpp: a gesture gallery played by the player from a
// recorded input file. The game reads the gesture settings back after setting them, then changes
// them between strokes of the recording, and each stroke shows the setting at work: a movement
// within the tap distance is a tap and the same movement beyond a smaller one is a drag; a second
// click within the double-tap distance is a double tap, one beyond it two taps, and one that
// moves while down a tap and a drag; tap counting numbers the taps; a release is a flick only
// above the flick speed; a touch moving at an angle to a held second touch (device 1, which a
// recording holds still at the window's corner) pinches only within the pinch angle; a touch
// turning about it rotates only past the rotate angle.
// Every gesture prints its event map; the test compares it with the positions of the recording,
// worked out through the room's view and the GUI size the game set, and python's math on them.
// The pacing of frames varies: every time threshold is far from the frame time (0, a
// millisecond, or 100 seconds), and flicks move 100 pixels a frame. A text given to a setter is
// a clear error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace gesture_gallery {

using game_listing::GameText;

// One frame of the recording: device 0 (the mouse) with its window position, and whether device
// 1's button 1 is held (its position is never recorded: it stays at the window's corner).
struct Touches {
    bool down0 = false;
    int x = -1, y = -1;  ///< -1: where the mouse was
    bool down1 = false;
};

std::string playback_file(std::vector<Touches> frames)
{
    constexpr size_t SIZE = 5086, CURRENT_BUTTON = 4920, DOWN = 4960, RELEASED = 4990, PRESSED = 5020, MOUSE = 5078;
    std::string out;
    int x = 0, y = 0;
    bool was[2] = {false, false};
    for (const Touches& f : frames) {
        if (f.x >= 0) x = f.x, y = f.y;
        std::string frame(SIZE, '\0');
        const bool down[2] = {f.down0, f.down1};
        for (int device = 0; device < 2; ++device) {
            if (down[device]) {
                const int32_t button = 1;
                std::memcpy(&frame[CURRENT_BUTTON + 4 * size_t(device)], &button, 4);
                frame[DOWN + size_t(device) * 3] = 1;
            }
            if (down[device] && !was[device]) frame[PRESSED + size_t(device) * 3] = 1;
            if (!down[device] && was[device]) frame[RELEASED + size_t(device) * 3] = 1;
            was[device] = down[device];
        }
        std::memcpy(&frame[MOUSE], &x, 4);
        std::memcpy(&frame[MOUSE + 4], &y, 4);
        out += frame;
    }
    return out;
}

constexpr int FRAMES = 240;

// The strokes, by frame of the recording. The game changes its settings at the steps between them.
std::vector<Touches> strokes()
{
    std::vector<Touches> f(FRAMES);
    const auto hold = [&](int frame, int x, int y, bool second = false) { f[size_t(frame)] = {true, x, y, second}; };
    // Tap distance 0.125 in (12 px): 10 px a frame stays a tap.
    hold(10, 100, 100), hold(11, 110, 100), hold(12, 120, 100);
    // Tap distance 0.0625 in: the same steps are a drag (no movement at frame 34).
    hold(30, 100, 150), hold(31, 110, 150), hold(32, 120, 150), hold(33, 130, 150), hold(34, 130, 150),
        hold(35, 140, 150);
    // Double-tap distance 0.25 in: 7 px apart is a double tap (on the pad), 40 px apart two taps.
    hold(50, 210, 205), hold(53, 215, 210);
    hold(60, 300, 200), hold(63, 340, 200);
    // Tap counting: three clicks.
    hold(80, 400, 300), hold(83, 400, 300), hold(86, 400, 300);
    // A release after 100 px in a frame, above the flick speed.
    hold(110, 100, 300), hold(111, 200, 300), hold(112, 300, 300);
    // A second touch that moves while down: a tap where it went down, and a drag from there.
    hold(117, 500, 100), hold(120, 505, 100), hold(121, 505, 100), hold(122, 525, 100), hold(123, 625, 100);
    // Device 0 moves straight down beside device 1, at right angles to the line between them:
    // away from it at 81 to 66 degrees. Not a pinch with the pinch angle away at 45, a pinch at 80.
    for (int start : {130, 150}) {
        const int ys[] = {0, 60, 120, 120, 180, 180};
        for (int i = 0; i < 6; ++i) hold(start + i, 400, ys[i], true);
    }
    // Device 0 moves straight at device 1 and back: a pinch in, then out; device 1 lifts first.
    const int px[] = {300, 282, 264, 264, 240, 300, 300}, py[] = {400, 376, 352, 352, 320, 400, 400};
    for (int i = 0; i < 7; ++i) hold(170 + i, px[i], py[i], true);
    hold(177, 300, 400);
    // Device 0 turns about device 1 at radius 300: 3 degrees a frame, then 12.
    for (int i = 0; i < 6; ++i) hold(190 + i, int(std::lround(300 * std::cos(i * 3 * M_PI / 180))),
                                     int(std::lround(300 * std::sin(i * 3 * M_PI / 180))), true);
    for (int i = 0; i < 5; ++i) hold(210 + i, int(std::lround(300 * std::cos(i * 12 * M_PI / 180))),
                                     int(std::lround(300 * std::sin(i * 12 * M_PI / 180))), true);
    return f;
}

// The settings read back: the defaults first, then values set in the create event.
const char* const CREATE = R"(
global.steps = 0;
gui_size_set(320, 240);
debug_message('defaults ' + readback());
gesture_set_tap_time(0.25);
gesture_set_tap_distance(0.3);
gesture_set_flick_speed(7.5);
gesture_set_double_tap_time(1.5);
gesture_set_double_tap_distance(0.2);
gesture_set_pinch_distance(0.45);
gesture_set_pinch_angle_towards(30);
gesture_set_pinch_angle_away(60);
gesture_set_rotate_time(0.0000015);
gesture_set_rotate_angle(12.5);
gesture_set_tap_counting(0.7);
debug_message('set ' + readback());
gesture_set_tap_counting(0.5);
debug_message('counting ' + string(gesture_get_tap_counting()));
gesture_set_tap_time(100);
gesture_set_tap_distance(0.125);
gesture_set_flick_speed(10000);
gesture_set_double_tap_time(0);
gesture_set_double_tap_distance(0.1);
gesture_set_pinch_distance(0.1);
gesture_set_pinch_angle_towards(45);
gesture_set_pinch_angle_away(45);
gesture_set_rotate_time(0.16);
gesture_set_rotate_angle(5);
gesture_set_tap_counting(false);
)";

// The settings between the strokes, by step.
const char* const BEGIN_STEP = R"(
global.steps += 1;
var s = global.steps;
if (s == 20) gesture_set_tap_distance(0.0625);
if (s == 43) { gesture_set_double_tap_time(100); gesture_set_double_tap_distance(0.25); }
if (s == 70) gesture_set_double_tap_time(0);
if (s == 75) { gesture_set_tap_counting(true); gesture_set_double_tap_time(100); }
if (s == 95) gesture_set_double_tap_time(0);
if (s == 100) { gesture_set_tap_counting(false); gesture_set_flick_speed(5); }
if (s == 115) gesture_set_double_tap_time(100);
if (s == 127) { gesture_set_double_tap_time(0); gesture_set_pinch_distance(0.5); gesture_set_rotate_angle(90); }
if (s == 142) gesture_set_pinch_angle_away(80);
if (s == 162) gesture_set_pinch_angle_away(45);
if (s == 182) { gesture_set_pinch_distance(100); gesture_set_rotate_time(0.001); gesture_set_rotate_angle(8); }
if (s >= 232) game_end();
)";

const char* const READBACK = R"(
return string(gesture_get_tap_time()) + ' ' + string(gesture_get_tap_distance()) + ' ' +
       string(gesture_get_flick_speed()) + ' ' + string(gesture_get_double_tap_time()) + ' ' +
       string(gesture_get_double_tap_distance()) + ' ' + string(gesture_get_pinch_distance()) + ' ' +
       string(gesture_get_pinch_angle_towards()) + ' ' + string(gesture_get_pinch_angle_away()) + ' ' +
       string(gesture_get_rotate_time()) + ' ' + string(gesture_get_rotate_angle()) + ' ' +
       string(gesture_get_tap_counting());
)";

// Prints a gesture: "g STEP KIND size=N key=value ..." (argument1: 1 for one touch, 2 for two).
const char* const SHOW = R"(
var m = event_data_map;
var t = 'g ' + string(global.steps) + ' ' + argument0 + ' size=' + string(ds_map_size(m));
if (argument1 == 1) {
    t += kv(m, 'touch') + kv(m, 'x') + kv(m, 'y') + kv(m, 'rawX') + kv(m, 'rawY') + kv(m, 'guiX') + kv(m, 'guiY');
    t += kv(m, 'diffX') + kv(m, 'diffY') + kv(m, 'rawdiffX') + kv(m, 'rawdiffY') + kv(m, 'guidiffX') + kv(m, 'guidiffY');
    t += kv(m, 'rawstartX') + kv(m, 'rawstartY') + kv(m, 'guistartX') + kv(m, 'guistartY') + kv(m, 'startX');
    t += kv(m, 'startY') + kv(m, 'tapCount') + kv(m, 'isflick');
} else {
    t += kv(m, 'touch1') + kv(m, 'touch2') + kv(m, 'midpointX') + kv(m, 'midpointY');
    t += kv(m, 'rawposX1') + kv(m, 'rawposY1') + kv(m, 'guiposX1') + kv(m, 'guiposY1') + kv(m, 'posX1') + kv(m, 'posY1');
    t += kv(m, 'rawposX2') + kv(m, 'rawposY2') + kv(m, 'guiposX2') + kv(m, 'guiposY2') + kv(m, 'posX2') + kv(m, 'posY2');
    t += kv(m, 'rawmidpointX') + kv(m, 'rawmidpointY') + kv(m, 'guimidpointX') + kv(m, 'guimidpointY');
    t += kv(m, 'relativescale') + kv(m, 'absolutescale') + kv(m, 'relativeangle') + kv(m, 'absoluteangle');
}
debug_message(t);
)";

// " key=value" of a map entry, nothing when the map has no such key.
const char* const KEY_VALUE = R"(
if (!ds_map_exists(argument0, argument1)) return '';
return ' ' + argument1 + '=' + string(ds_map_find_value(argument0, argument1));
)";

std::string gesture_game()
{
    GameText game("name=gesture_gallery width=640 height=480");
    game.builtins("event_data_map");
    game.script("readback", 0, READBACK);
    game.script("show", 2, SHOW);
    game.script("kv", 2, KEY_VALUE);
    game.code("create", CREATE).code("begin_step", BEGIN_STEP);
    const char* const kinds[] = {"tap",        "double_tap", "drag_start",   "dragging", "drag_end",
                                 "flick",      "pinch_start", "pinch_in",    "pinch_out", "pinch_end",
                                 "rotate_start", "rotating",  "rotate_end"};
    std::ostringstream lines;
    lines << "sprite pad_picture pad.png\n"
          << "object ctl\nevent create 0 create\nevent step 1 begin_step\n";
    for (int kind = 0; kind < 13; ++kind) {
        game.code(std::string("global_") + kinds[kind],
                  std::string("show('") + kinds[kind] + "', " + (kind < 6 ? "1" : "2") + ");");
        lines << "event gesture " << 64 + kind << " global_" << kinds[kind] << "\n";
    }
    // The pad has the instance tap and double-tap events: only gestures over it reach them.
    game.code("pad_tap", "debug_message('pad tap');").code("pad_double", "debug_message('pad double_tap');");
    lines << "object pad sprite=pad_picture\nevent gesture 0 pad_tap\nevent gesture 1 pad_double\n"
          << "room only width=2000 height=1200 speed=60 views=1\n"
          << "view 0 x=1000 y=500 w=640 h=480 port_x=0 port_y=0 port_w=640 port_h=480\n"
          << "instance 1200 700 pad\ninstance 0 0 ctl\n";
    return game.lines(lines.str()).text();
}

// One printed gesture.
struct Gesture {
    int step = 0;
    std::string kind;
    std::map<std::string, double> values;
};

std::vector<Gesture> gestures_of(const GameResult& r)
{
    std::vector<Gesture> out;
    for (const std::string& line : r.lines_after("g ")) {
        std::istringstream in(line);
        Gesture g;
        in >> g.step >> g.kind;
        std::string pair;
        while (in >> pair) {
            const size_t eq = pair.find('=');
            g.values[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
        }
        out.push_back(g);
    }
    return out;
}

// The eleven settings as they are held, worked out by python: times as whole microseconds (read
// back in seconds), distances, speeds and angles as single-precision floats (struct), tap counting
// as a flag.
std::vector<double> python_held(const std::string& values)
{
    std::string out;
    EXPECT_TRUE(python_run_code("import struct\n"
                                "f = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
                                "us = lambda v: int(v * 1000000) / 1000000\n"
                                "v = [" + values + "]\n"
                                "held = [us(v[0]), f(v[1]), f(v[2]), us(v[3]), f(v[4]), f(v[5]), f(v[6]), f(v[7]),"
                                " us(v[8]), f(v[9]), 1 if v[10] > 0.5 else 0]\n"
                                "print(' '.join(repr(x) for x in held))\n",
                                {}, out))
        << out;
    std::vector<double> held;
    std::istringstream in(out);
    for (double x; in >> x;) held.push_back(x);
    return held;
}

std::vector<double> numbers(const std::string& line)
{
    std::vector<double> out;
    std::istringstream in(line);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// The gestures of the given kinds, in order.
std::vector<Gesture> of_kinds(const GameResult& r, const std::vector<std::string>& kinds)
{
    std::vector<Gesture> out;
    for (const Gesture& g : gestures_of(r))
        for (const std::string& k : kinds)
            if (g.kind == k) out.push_back(g);
    return out;
}

// Times come back in seconds from whole microseconds (1.5 us is 1 us), distances and angles as
// the single-precision floats they are held in, tap counting as 1 or 0 (true above 0.5).
void expect_settings_read_back(const GameResult& r)
{
    const std::vector<std::string> defaults = r.lines_after("defaults ");
    ASSERT_EQ(defaults.size(), 1u) << r.describe();
    EXPECT_EQ(numbers(defaults[0]), python_held("0.16, 0.1, 2, 0.16, 0.1, 0.1, 45, 45, 0.16, 5, 0"));
    const std::vector<std::string> set = r.lines_after("set ");
    ASSERT_EQ(set.size(), 1u) << r.describe();
    EXPECT_EQ(numbers(set[0]), python_held("0.25, 0.3, 7.5, 1.5, 0.2, 0.45, 30, 60, 0.0000015, 12.5, 0.7"));
    EXPECT_EQ(r.lines_after("counting "), std::vector<std::string>{"0"});
}

// A gesture's map: the room point is the window point through the view (+1000, +500), the GUI
// point half of it (a 320 x 240 GUI in a 640 x 480 window).
void expect_single(const Gesture& g, const std::string& kind, int raw_x, int raw_y, int start_x, int start_y)
{
    SCOPED_TRACE(kind + " at step " + std::to_string(g.step));
    EXPECT_EQ(g.kind, kind);
    const bool extra = kind == "tap" || kind == "drag_end";
    EXPECT_EQ(g.values.at("size"), extra ? 21 : 20);
    EXPECT_EQ(g.values.at("touch"), 0);
    EXPECT_EQ(g.values.at("rawX"), raw_x);
    EXPECT_EQ(g.values.at("rawY"), raw_y);
    EXPECT_EQ(g.values.at("x"), raw_x + 1000);
    EXPECT_EQ(g.values.at("y"), raw_y + 500);
    EXPECT_EQ(g.values.at("guiX"), raw_x / 2.0);
    EXPECT_EQ(g.values.at("guiY"), raw_y / 2.0);
    EXPECT_EQ(g.values.at("rawstartX"), start_x);
    EXPECT_EQ(g.values.at("rawstartY"), start_y);
    EXPECT_EQ(g.values.at("startX"), start_x + 1000);
    EXPECT_EQ(g.values.at("startY"), start_y + 500);
    EXPECT_EQ(g.values.at("guistartX"), start_x / 2.0);
    EXPECT_EQ(g.values.at("guistartY"), start_y / 2.0);
}

// The one-touch strokes, before the second device is used (up to step 128).
void expect_one_touch_strokes(const GameResult& r)
{
    std::vector<Gesture> early;
    for (const Gesture& g : gestures_of(r))
        if (g.step < 128) early.push_back(g);
    std::vector<std::string> kinds;
    for (const Gesture& g : early) kinds.push_back(g.kind + (g.values.count("tapCount") ? std::to_string(int(g.values.at("tapCount"))) : ""));
    const std::vector<std::string> want = {
        "tap1",                                               // 10 px a frame within 0.125 in
        "drag_start", "dragging", "dragging", "drag_end",     // ... beyond 0.0625 in; no step at the still frame
        "double_tap",                                         // 7 px apart, within 0.25 in
        "tap1", "tap1",                                       // 40 px apart
        "tap1", "double_tap", "tap2", "tap3",                 // tap counting
        "drag_start", "drag_end", "flick",                    // released at 100 px a frame
        "tap1", "drag_start", "drag_end", "flick",            // a second touch that moves
    };
    ASSERT_EQ(kinds, want) << r.describe();
    expect_single(early[0], "tap", 120, 100, 100, 100);
    // The drag starts where the touch went down, with no movement; each step moves 10 px.
    expect_single(early[1], "drag_start", 100, 150, 100, 150);
    EXPECT_EQ(early[1].values.at("rawdiffX"), 0);
    expect_single(early[2], "dragging", 130, 150, 100, 150);
    expect_single(early[3], "dragging", 140, 150, 100, 150);
    expect_single(early[4], "drag_end", 140, 150, 100, 150);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(early[size_t(i)].values.at("rawdiffX"), 10);
        EXPECT_EQ(early[size_t(i)].values.at("diffX"), 10);
        EXPECT_EQ(early[size_t(i)].values.at("guidiffX"), 5);
        EXPECT_EQ(early[size_t(i)].values.at("rawdiffY"), 0);
    }
    EXPECT_EQ(early[4].values.at("isflick"), 0);
    expect_single(early[5], "double_tap", 215, 210, 215, 210);
    expect_single(early[6], "tap", 300, 200, 300, 200);
    expect_single(early[7], "tap", 340, 200, 340, 200);
    for (int i = 8; i <= 11; ++i) expect_single(early[size_t(i)], early[size_t(i)].kind, 400, 300, 400, 300);
    expect_single(early[12], "drag_start", 100, 300, 100, 300);
    expect_single(early[13], "drag_end", 300, 300, 100, 300);
    EXPECT_EQ(early[13].values.at("isflick"), 1);
    EXPECT_EQ(early[13].values.at("rawdiffX"), 100);
    expect_single(early[14], "flick", 300, 300, 100, 300);
    expect_single(early[15], "tap", 505, 100, 505, 100);
    expect_single(early[16], "drag_start", 505, 100, 505, 100);
    expect_single(early[17], "drag_end", 625, 100, 505, 100);
    EXPECT_EQ(early[17].values.at("isflick"), 1);
    expect_single(early[18], "flick", 625, 100, 505, 100);
    // Only the double tap on the pad reaches its instance events.
    EXPECT_EQ(r.lines_after("pad "), std::vector<std::string>{"double_tap"});
}

// Pinches: the stroke at right angles starts none with the angle away at 45 degrees and one at
// 80; the stroke straight at the held touch pinches in, then out. Scales are distance ratios.
void expect_pinches(const GameResult& r)
{
    const std::vector<Gesture> pinches = of_kinds(r, {"pinch_start", "pinch_in", "pinch_out", "pinch_end"});
    std::vector<std::string> kinds;
    for (const Gesture& g : pinches) kinds.push_back(g.kind);
    ASSERT_EQ(kinds, (std::vector<std::string>{"pinch_start", "pinch_out", "pinch_end", "pinch_start", "pinch_in",
                                               "pinch_out", "pinch_end"}))
        << r.describe();
    EXPECT_GT(pinches[0].step, 145);
    std::string out;
    ASSERT_TRUE(python_run_code("import math\nd = lambda x, y: math.hypot(x / 96, y / 96)\n"
                                "print(d(400, 180) / d(400, 120), d(240, 320) / d(264, 352), d(300, 400) / d(240, 320),"
                                " d(300, 400) / d(264, 352))\n",
                                {}, out))
        << out;
    const std::vector<double> ratio = numbers(out);
    ASSERT_EQ(ratio.size(), 4u);
    struct Want {
        int x1, y1;        // device 0; device 1 is at (0, 0)
        double rel, total;
    };
    const Want want[] = {{400, 120, 1, 1},          {400, 180, ratio[0], ratio[0]}, {400, 180, 1, 1},
                         {264, 352, 1, 1},          {240, 320, ratio[1], ratio[1]}, {300, 400, ratio[2], ratio[3]},
                         {300, 400, 1, 1}};
    for (size_t i = 0; i < pinches.size(); ++i) {
        const Gesture& g = pinches[i];
        SCOPED_TRACE(g.kind + " at step " + std::to_string(g.step));
        const std::map<std::string, double>& v = g.values;
        EXPECT_EQ(v.at("size"), 23);
        EXPECT_EQ(v.at("touch1"), 0);
        EXPECT_EQ(v.at("touch2"), 1);
        EXPECT_EQ(v.at("rawposX1"), want[i].x1);
        EXPECT_EQ(v.at("rawposY1"), want[i].y1);
        EXPECT_EQ(v.at("posX1"), want[i].x1 + 1000);
        EXPECT_EQ(v.at("guiposX1"), want[i].x1 / 2.0);
        EXPECT_EQ(v.at("rawposX2"), 0);
        EXPECT_EQ(v.at("posY2"), 500);
        EXPECT_EQ(v.at("rawmidpointX"), want[i].x1 / 2.0);
        EXPECT_EQ(v.at("rawmidpointY"), want[i].y1 / 2.0);
        EXPECT_EQ(v.at("guimidpointX"), want[i].x1 / 4.0);
        EXPECT_EQ(v.at("midpointX"), want[i].x1 / 2 + 1000);
        EXPECT_EQ(v.at("midpointY"), want[i].y1 / 2 + 500);
        EXPECT_NEAR(v.at("relativescale"), want[i].rel, 1e-5);
        EXPECT_NEAR(v.at("absolutescale"), want[i].total, 1e-5);
    }
}

// Rotations: 3 degrees a frame stay below the rotate angle of 8 over a rotate time of 1 ms (one
// frame back); 12 degrees a frame start a rotation, which reports each frame's turn of the line
// between the touches (from python's atan2) and the total at its end.
void expect_rotations(const GameResult& r)
{
    const std::vector<Gesture> turns = of_kinds(r, {"rotate_start", "rotating", "rotate_end"});
    std::vector<std::string> kinds;
    for (const Gesture& g : turns) kinds.push_back(g.kind);
    ASSERT_EQ(kinds, (std::vector<std::string>{"rotate_start", "rotating", "rotating", "rotate_end"})) << r.describe();
    EXPECT_GT(turns[0].step, 205);
    // The angle of the line from device 0 to device 1 (at the corner), 0 pointing down the window
    // and growing towards its left; the turn from one frame to the next, within -180..180.
    std::string out;
    ASSERT_TRUE(python_run_code(R"(import math
def at(a):
    x, y = round(300 * math.cos(math.radians(a))), round(300 * math.sin(math.radians(a)))
    return math.degrees(math.atan2(-x, -y)) % 360, x, y
def turn(a, b):
    return (at(b)[0] - at(a)[0] + 180) % 360 - 180
t1, t2 = turn(24, 36), turn(36, 48)
print(at(24)[1], at(24)[2], at(36)[1], at(36)[2], at(48)[1], at(48)[2], t1, t1, t2, t1 + t2)
)",
                                {}, out))
        << out;
    const std::vector<double> m = numbers(out);
    ASSERT_EQ(m.size(), 10u);
    const double want_x[] = {m[0], m[2], m[4], m[4]}, want_y[] = {m[1], m[3], m[5], m[5]};
    const double change[] = {0, m[6], m[8], 0}, total[] = {0, m[7], m[9], m[9]};
    for (size_t i = 0; i < turns.size(); ++i) {
        const Gesture& g = turns[i];
        SCOPED_TRACE(g.kind + " at step " + std::to_string(g.step));
        EXPECT_EQ(g.values.at("size"), 23);
        EXPECT_EQ(g.values.at("rawposX1"), want_x[i]);
        EXPECT_EQ(g.values.at("rawposY1"), want_y[i]);
        EXPECT_NEAR(g.values.at("relativeangle"), change[i], 1e-3);
        EXPECT_NEAR(g.values.at("absoluteangle"), total[i], 1e-3);
    }
}

// The gallery is played once; each part of it is checked in turn.
TEST(GestureGallery, SettingsReadBackAndEachStrokeFollowsThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["pad.png"] = png_filled(32, 32, 0xFF40A020u);
    options.files["gestures.rec"] = playback_file(strokes());
    options.args = {"-playback", "gestures.rec"};
    const GameResult r = game_play("input_gestures_gallery", gesture_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    {
        SCOPED_TRACE("settings");
        expect_settings_read_back(r);
    }
    {
        SCOPED_TRACE("one-touch strokes");
        expect_one_touch_strokes(r);
    }
    {
        SCOPED_TRACE("pinches");
        expect_pinches(r);
    }
    {
        SCOPED_TRACE("rotations");
        expect_rotations(r);
    }
}

// A text where a setter takes a number or a flag is an error that names the built-in and the
// argument, and ends the game as any script error does.
TEST(GestureSettingsGame, ATextForANumberOrAFlagIsAClearError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::pair<const char*, const char*> calls[] = {
        {"gesture_set_flick_speed('fast')", "gesture_set_flick_speed: argument 1 must be a number (float), not string"},
        {"gesture_set_tap_counting('yes')", "gesture_set_tap_counting: argument 1 must be a boolean or a number, not string"},
    };
    for (const auto& [call, error] : calls) {
        SCOPED_TRACE(call);
        const std::string game = GameText("name=gesture_error")
                                     .code("create", std::string("debug_message('before');\n") + call +
                                                         ";\ndebug_message('after');\ngame_end();")
                                     .lines("object ctl\nevent create 0 create\nroom only\ninstance 0 0 ctl\n")
                                     .text();
        const GameResult r = game_play("input_gesture_error", game);
        EXPECT_EQ(r.exit_code, 1) << r.describe();
        EXPECT_EQ(r.lines_after("before").size(), 1u);
        EXPECT_TRUE(r.lines_after("after").empty()) << r.describe();
        EXPECT_NE(r.output.find(error), std::string::npos) << r.describe();
    }
}

}  // namespace gesture_gallery
