// tests/input/gestures_test.cpp: gestures from played-back input recordings written by python3
// with struct, one frame per 1/60 s of a stepped clock: taps, double taps, drags, flicks, pinches
// and rotations, their event maps beside python's math.hypot and atan2 on the same positions
// (96 dots per inch), the setting built-ins, and event maps a script replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/gesture_events.h"
#include "input/gestures.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "input/window_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "platform/system_query.h"
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace {

// Feeds recorded or random input to the gesture recogniser on a clock the tests step, and checks
// the posted events. Python writes a recording and prints the expected geometry for each frame;
// play() runs the frames through input_frame_tick and gestures_update and copies every event, and
// the tests compare those copies with frames_ by frame number. The clock, the settings and the
// world hooks are globals, so SetUp gives them a known state before each fixture test. This step
// is 1/60 s in whole microseconds, so frame arithmetic divides by 16667.
constexpr int64_t FRAME_US = 16667;

// Writes the recording of a scenario and prints, per frame: down0 x0 y0 down1 x1 y1, the
// distance between the devices in inches (math.hypot) and the angle of the line from device 0
// to device 1 (math.atan2 of x over y, degrees 0..360).
const char* const RECORDING = R"(import math, struct, sys
scenario, path = sys.argv[1], sys.argv[2]
FRAME = 5086
frames = []  # (down0, (x0, y0), down1, (x1, y1))
if scenario == 'tap':
    frames = [(f in (1, 2), (100, 100), False, (0, 0)) for f in range(30)]
elif scenario == 'double':
    frames = [(f in (1, 2, 6, 7), (100, 100), False, (0, 0)) for f in range(30)]
elif scenario == 'triple':
    frames = [(f in (1, 2, 6, 7, 11, 12), (100, 100), False, (0, 0)) for f in range(30)]
elif scenario == 'drag':
    for f in range(45):
        x = 100 + 5 * min(max(f - 20, 0), 10)
        frames.append((1 <= f <= 35, (x, 100), False, (0, 0)))
elif scenario == 'flick':
    for f in range(30):
        x = 100 + 40 * min(max(f - 15, 0), 5)
        frames.append((1 <= f <= 20, (x, 100), False, (0, 0)))
elif scenario == 'pinch':
    for f in range(45):
        x = 400 + 6 * min(max(f - 4, 0), 20) - 6 * min(max(f - 24, 0), 10)
        frames.append((1 <= f <= 39, (200, 300), 1 <= f <= 39, (x, 300)))
elif scenario == 'meet':
    # Device 1 runs onto device 0 the frame after the pinch is seen, then on past it.
    xs = [230, 230, 230, 230, 230, 218, 200, 188, 176, 164, 164, 164]
    frames = [(1 <= f <= 10, (200, 300), 1 <= f <= 10, (xs[f], 300)) for f in range(len(xs))]
elif scenario == 'rotate':
    for f in range(36):
        t = math.radians(3 * min(max(f - 2, 0), 25))
        frames.append((1 <= f <= 30, (300, 300), 1 <= f <= 30, (round(300 + 100 * math.sin(t)), round(300 + 100 * math.cos(t)))))
with open(path, 'wb') as out:
    for down0, p0, down1, p1 in frames:
        b = bytearray(FRAME)
        for device, down in ((0, down0), (1, down1)):
            if down:
                b[4960 + device * 3] = 1
                struct.pack_into('<i', b, 4920 + 4 * device, 1)
        struct.pack_into('<ii', b, 5078, p0[0], p0[1])
        out.write(b)
        dx, dy = (p1[0] - p0[0]) / 96.0, (p1[1] - p0[1]) / 96.0
        print(int(down0), p0[0], p0[1], int(down1), p1[0], p1[1], repr(math.hypot(dx, dy)),
              repr(math.degrees(math.atan2(dx, dy)) % 360.0))
)";

// One printed line of the script. The field order is the print order, because play() reads the
// fields one after another; the script prints the doubles with repr, so they arrive without loss
// of precision.
struct FrameInfo {
    int down0, x0, y0, down1, x1, y1;
    double distance, angle;
};

// One posted gesture: its frame, kind, targets and map.
struct Seen {
    // Index into frames_, so a test can look up the positions behind an event.
    int frame;
    int32_t kind;
    std::vector<int32_t> targets;
    // A copy of the event's map, needed because the next gestures_update frees the events.
    std::map<std::string, double> values;
};

// Reads a whole map by stepping from one key to the next, keys as text and values as reals. An id
// with no map gives an empty result, which the random test treats as a failure.
std::map<std::string, double> map_values(int32_t id)
{
    std::map<std::string, double> out;
    DsMap* m = ds_map_get(id);
    if (!m) return out;
    for (DsMapEntry* e = ds_map_first_key(m); e; e = ds_map_next_key(m, &e->key))
        out[value_get_text(&e->key)->text] = value_as_real(&e->value);
    return out;
}

// Microseconds. It is a global so that the captureless lambda in SetUp can read it.
int64_t g_clock = 0;

class Gestures : public ::testing::Test {
protected:
    // Both scopes are members, so they exist before SetUp assigns the hooks and are destroyed
    // after TearDown.
    HookTableScope<decltype(g_input_shift_poll_test_seam)> shift_poll_scope{g_input_shift_poll_test_seam};
    HookTableScope<GestureWorldHooks> gesture_world_scope{g_gesture_world};
    void SetUp() override
    {
        g_time_now_test_seam = [] { return g_clock; };
        // Put back for each test, since the frames of the previous one moved it on.
        g_clock = 1000000;
        g_format.new_systems = true;
        g_input_shift_poll_test_seam = [](bool) { return false; };
        // Tests change settings such as tap_counting and flick_speed, and TearDown leaves them
        // alone, so the defaults are restored here.
        g_gesture_settings = GestureSettings{};
        g_gesture_world = GestureWorldHooks{};
        folder_ = make_temp_dir("gestures");
    }
    void TearDown() override
    {
        // The recogniser lets go of its events while their maps still exist. ds_destroy_all comes
        // last and takes what is left, such as the map the handler makes in
        // TargetsAndReplacedMaps.
        gestures_shutdown();
        input_shutdown();
        // Playback is switched off and its path cleared so that a later input_init in the same
        // process does not pick up this recording.
        g_input_playback_on = false;
        g_input_record_path.clear();
        g_time_now_test_seam = nullptr;
        ds_destroy_all();
    }

    // Plays the scenario's recording through the input tick and the gesture update; answers every
    // gesture posted, with the frame it was posted in.
    std::vector<Seen> play(const char* scenario)
    {
        const std::string path = folder_ + "/" + scenario + ".rec";
        std::string out;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand
        // in a function that returns a vector.
        EXPECT_TRUE(python_run_code(RECORDING, {scenario, path}, out));
        frames_.clear();
        std::istringstream lines(out);
        FrameInfo f;
        while (lines >> f.down0 >> f.x0 >> f.y0 >> f.down1 >> f.x1 >> f.y1 >> f.distance >> f.angle) frames_.push_back(f);
        EXPECT_FALSE(frames_.empty());
        // The path and the playback flag are set before input_init, the same order as in the test
        // that runs its own loop.
        g_input_record_path = path;
        g_input_playback_on = true;
        input_init();
        std::vector<Seen> seen;
        for (size_t n = 0; n < frames_.size(); ++n) {
            // Recordings hold buttons, not the devices' positions: the test puts them in place.
            pointer_device_set_window_position(0, frames_[n].x0, frames_[n].y0);
            pointer_device_set_window_position(1, frames_[n].x1, frames_[n].y1);
            input_frame_tick();
            // The clock moves between the tick and the update, so the update of frame n sees
            // 1000000 + (n + 1) * 16667; for frame 0 that is 1016667.
            g_clock += FRAME_US;
            gestures_update();
            // Events are collected right after the update that posted them, before the next one
            // frees them.
            for (const GestureEvent* e : g_gesture_events)
                seen.push_back({int(n), e->kind, e->targets, map_values(e->map)});
        }
        return seen;
    }
    // Keeps the order of posting, which the tests rely on when they match the i-th event with a
    // frame.
    static std::vector<Seen> of_kind(const std::vector<Seen>& all, int32_t kind)
    {
        std::vector<Seen> out;
        for (const Seen& s : all)
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    std::string folder_;
    // The frames of the latest play(), the source of the expected distances and angles.
    std::vector<FrameInfo> frames_;
};

TEST_F(Gestures, TapAfterTheDoubleTapTime)
{
    // The script divides pixels by a fixed 96, so its inches agree with the recogniser's only at
    // this resolution.
    ASSERT_EQ(display_dpi_x(), 96.0f);
    const auto seen = play("tap");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, GESTURE_TAP);
    // Released in frame 3; the tap comes in the first frame past the double-tap time from there.
    EXPECT_EQ(seen[0].frame, 3 + int(g_gesture_settings.double_tap_time / FRAME_US) + 1);
    EXPECT_EQ(seen[0].values.at("rawX"), 100);
    EXPECT_EQ(seen[0].values.at("rawY"), 100);
    EXPECT_EQ(seen[0].values.at("tapCount"), 1);
    EXPECT_EQ(seen[0].values.at("touch"), 0);
    EXPECT_EQ(seen[0].values.at("rawdiffX"), 0);
    // The exact count makes the test fail when a key is added to the map or lost from it.
    EXPECT_EQ(seen[0].values.size(), 21u);
}

TEST_F(Gestures, GuiPositionsComeFromTheUnroundedWindowToGuiTransform)
{
    // A GUI layer at 0.3 of the window's scale, moved by (2.5, -1.25).
    const float m[16] = {0.3f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 1, 0, 2.5f, -1.25f, 0, 1};
    const float* saved = g_gui_layer.window_to_gui;
    // m is a local array, so the old pointer must go back before the first ASSERT, which could
    // leave the function with the layer pointing at dead memory.
    g_gui_layer.window_to_gui = m;
    const auto seen = play("tap");
    g_gui_layer.window_to_gui = saved;
    ASSERT_EQ(seen.size(), 1u);
    // 100 * 0.3 + 2.5 = 32.5, and 28.75 for y. Both have fractions, so a position rounded to whole
    // units would fail here.
    EXPECT_FLOAT_EQ(float(seen[0].values.at("guiX")), 100 * 0.3f + 2.5f);
    EXPECT_FLOAT_EQ(float(seen[0].values.at("guiY")), 100 * 0.3f - 1.25f);
    EXPECT_FLOAT_EQ(float(seen[0].values.at("guistartX")), 100 * 0.3f + 2.5f);
}

TEST_F(Gestures, TwoQuickClicksAreOneDoubleTap)
{
    const auto seen = play("double");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, GESTURE_DOUBLE_TAP);
    // The button is down in frames 1, 2, 6 and 7, so frame 8 is the second release. The double tap
    // is posted there without a further wait, and the first click leaves no tap of its own.
    EXPECT_EQ(seen[0].frame, 8);
    EXPECT_EQ(seen[0].values.at("rawX"), 100);
    EXPECT_EQ(seen[0].values.size(), 20u);
}

TEST_F(Gestures, TapCountingReportsEveryTap)
{
    g_gesture_settings.tap_counting = true;
    const auto seen = play("triple");
    std::vector<std::pair<int, double>> taps;
    for (const Seen& s : of_kind(seen, GESTURE_TAP)) taps.push_back({s.frame, s.values.at("tapCount")});
    // The releases fall in frames 3, 8 and 13. With counting on, a tap is posted at its release
    // instead of after the double-tap time, and the count goes on rising past two.
    EXPECT_EQ(taps, (std::vector<std::pair<int, double>>{{3, 1}, {8, 2}, {13, 3}}));
    const auto doubles = of_kind(seen, GESTURE_DOUBLE_TAP);
    // The third tap does not pair with the second into another double tap.
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles[0].frame, 8);
    EXPECT_TRUE(of_kind(seen, GESTURE_DRAG_START).empty());
}

TEST_F(Gestures, HoldingTurnsIntoADrag)
{
    const auto seen = play("drag");
    EXPECT_TRUE(of_kind(seen, GESTURE_TAP).empty());
    const auto start = of_kind(seen, GESTURE_DRAG_START);
    ASSERT_EQ(start.size(), 1u);
    // The pointer rests at 100 through frame 20, so the drag starts from holding alone, before any
    // movement.
    EXPECT_EQ(start[0].values.at("rawX"), 100);
    EXPECT_EQ(start[0].values.at("rawdiffX"), 0);
    const auto dragging = of_kind(seen, GESTURE_DRAGGING);
    ASSERT_EQ(dragging.size(), 10u);  // only the frames that moved
    for (size_t i = 0; i < dragging.size(); ++i) {
        // x is 100 + 5 * (f - 20) from frame 21 to frame 30, so i = 0 is frame 21 at 105 and i = 9
        // is frame 30 at 150.
        EXPECT_EQ(dragging[i].frame, 21 + int(i));
        EXPECT_EQ(dragging[i].values.at("rawX"), 105 + 5 * int(i));
        EXPECT_EQ(dragging[i].values.at("rawdiffX"), 5);
        EXPECT_EQ(dragging[i].values.at("rawstartX"), 100);
    }
    const auto end = of_kind(seen, GESTURE_DRAG_END);
    ASSERT_EQ(end.size(), 1u);
    // The button is down through frame 35, but the last movement is in frame 30. The pointer has
    // rested for five frames by the release, hence no flick.
    EXPECT_EQ(end[0].frame, 36);
    EXPECT_EQ(end[0].values.at("isflick"), 0);
    EXPECT_EQ(end[0].values.size(), 21u);
    EXPECT_TRUE(of_kind(seen, GESTURE_FLICK).empty());
}

TEST_F(Gestures, FastReleaseIsAFlick)
{
    const auto seen = play("flick");
    const auto end = of_kind(seen, GESTURE_DRAG_END);
    ASSERT_EQ(end.size(), 1u);
    // The pointer moves 40 pixels a frame up to frame 20, about 25 inches per second, and is
    // released in frame 21 without moving further. The flick must therefore come from the speed
    // before the release.
    EXPECT_EQ(end[0].values.at("isflick"), 1);
    const auto flick = of_kind(seen, GESTURE_FLICK);
    ASSERT_EQ(flick.size(), 1u);
    EXPECT_EQ(flick[0].frame, end[0].frame);
    EXPECT_EQ(flick[0].values.at("rawX"), 300);
}

TEST_F(Gestures, ReleaseUnderAStoppedClockIsNoFlick)
{
    // With the threshold at zero, the speed limit cannot be what rules the flick out.
    g_gesture_settings.flick_speed = 0;
    // The clock stands still from the release on: no time passed since the last update.
    const std::string path = folder_ + "/flick.rec";
    std::string out;
    ASSERT_TRUE(python_run_code(RECORDING, {"flick", path}, out));
    g_input_record_path = path;
    g_input_playback_on = true;
    input_init();
    std::istringstream lines(out);
    FrameInfo f;
    // Stays -1 if no drag end is posted, so the check for 0 also proves that the drag ended.
    int32_t flick = -1;
    for (int n = 0; lines >> f.down0 >> f.x0 >> f.y0 >> f.down1 >> f.x1 >> f.y1 >> f.distance >> f.angle; ++n) {
        pointer_device_set_window_position(0, f.x0, f.y0);
        input_frame_tick();
        // This is why the test has its own loop: play() steps the clock in every frame, while here
        // it stops once the button is up.
        if (f.down0) g_clock += FRAME_US;
        gestures_update();
        for (const GestureEvent* e : g_gesture_events)
            if (e->kind == GESTURE_DRAG_END) flick = int32_t(map_values(e->map).at("isflick"));
    }
    EXPECT_EQ(flick, 0);
}

TEST_F(Gestures, PinchFollowsTheDistance)
{
    const auto seen = play("pinch");
    const auto start = of_kind(seen, GESTURE_PINCH_START);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].values.at("absolutescale"), 1);
    EXPECT_EQ(start[0].values.size(), 23u);
    // Scales are measured from the distance in the frame that posted the start, not from where the
    // touches first went down.
    const double start_distance = frames_[size_t(start[0].frame)].distance;
    double last = start_distance;
    int outs = 0, ins = 0;
    for (const Seen& s : seen) {
        if (s.kind != GESTURE_PINCH_OUT && s.kind != GESTURE_PINCH_IN) continue;
        const FrameInfo& f = frames_[size_t(s.frame)];
        EXPECT_NEAR(s.values.at("absolutescale"), f.distance / start_distance, 1e-5) << s.frame;
        // relativescale compares with the previous in or out event. Frame 24 is 320 pixels apart
        // and frame 25 is 314, so frame 25 gives 314 / 320 = 0.98125 and a pinch in.
        EXPECT_NEAR(s.values.at("relativescale"), f.distance / last, 1e-5) << s.frame;
        EXPECT_EQ(s.kind, f.distance > last ? GESTURE_PINCH_OUT : GESTURE_PINCH_IN) << s.frame;
        EXPECT_EQ(s.values.at("rawposX2"), f.x1);
        EXPECT_EQ(s.values.at("rawmidpointX"), (f.x0 + f.x1) / 2.0);
        EXPECT_EQ(s.values.at("touch1"), 0);
        EXPECT_EQ(s.values.at("touch2"), 1);
        last = f.distance;
        (s.kind == GESTURE_PINCH_OUT ? outs : ins)++;
    }
    // The touches move apart in 20 frames, 5 to 24, but some pass before the pinch is recognised,
    // so this is a lower bound. By the inward frames, 25 to 34, it is under way, so those are
    // counted exactly.
    EXPECT_GE(outs, 15);
    EXPECT_EQ(ins, 10);
    const auto end = of_kind(seen, GESTURE_PINCH_END);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].frame, 40);
    // Both touches stay at y = 300, so the line between them keeps its angle.
    EXPECT_TRUE(of_kind(seen, GESTURE_ROTATE_START).empty());
}

TEST_F(Gestures, PinchFromTouchesThatMetKeepsScaleOne)
{
    const auto seen = play("meet");
    const auto start = of_kind(seen, GESTURE_PINCH_START);
    ASSERT_EQ(start.size(), 1u);
    // The touches are at the same point in frame 6, where x1 reaches 200. With a start distance of
    // zero, a plain ratio would be infinite or not a number.
    EXPECT_EQ(frames_[size_t(start[0].frame)].distance, 0.0);
    int moves = 0;
    for (const Seen& s : seen) {
        // Relies on the pinch kinds being consecutive values from start to end.
        if (s.kind < GESTURE_PINCH_START || s.kind > GESTURE_PINCH_END) continue;
        EXPECT_TRUE(std::isfinite(s.values.at("relativescale")) && std::isfinite(s.values.at("absolutescale")));
        EXPECT_EQ(s.values.at("absolutescale"), 1.0) << s.frame;
        moves += s.kind == GESTURE_PINCH_OUT;
    }
    // After meeting, the touches part by 12, 24 and 36 pixels. At least one outward event must
    // appear, or the scale checks would cover no movement.
    EXPECT_GE(moves, 1);
}

TEST_F(Gestures, RotationFollowsTheAngle)
{
    const auto seen = play("rotate");
    // Device 1 circles device 0 at a radius of 100 pixels, so apart from rounding to whole pixels
    // the distance does not change.
    EXPECT_TRUE(of_kind(seen, GESTURE_PINCH_START).empty());
    const auto start = of_kind(seen, GESTURE_ROTATE_START);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].values.at("absoluteangle"), 0);
    const double start_angle = frames_[size_t(start[0].frame)].angle;
    double last = start_angle, total = 0;
    int rotating = 0;
    for (const Seen& s : of_kind(seen, GESTURE_ROTATING)) {
        const FrameInfo& f = frames_[size_t(s.frame)];
        double change = f.angle - last;
        // Takes the short way round: from 359 to 2 the difference is -357, which becomes 3. The
        // script folds its angles into 0 to 360, so a turn across zero would otherwise look almost
        // full.
        if (change > 180) change -= 360;
        if (change < -180) change += 360;
        total += change;
        EXPECT_NEAR(s.values.at("relativeangle"), change, 1e-3) << s.frame;
        EXPECT_NEAR(s.values.at("absoluteangle"), total, 1e-3) << s.frame;
        last = f.angle;
        ++rotating;
    }
    // The angle changes in 25 frames, 3 to 27, and the first of them go into recognising the
    // rotation.
    EXPECT_GE(rotating, 10);
    const auto end = of_kind(seen, GESTURE_ROTATE_END);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].frame, 31);
    // The end event repeats the sum of the changes so far, with no change of its own.
    EXPECT_NEAR(end[0].values.at("absoluteangle"), total, 1e-3);
    EXPECT_EQ(end[0].values.at("relativeangle"), 0);
}

TEST_F(Gestures, TargetsAndReplacedMaps)
{
    // Instances 7 and 9 lie under every point; a script's handler destroys the event map and
    // makes a new one, which takes the same slot.
    // Mechanism test: the gesture world is a fake of instances at points and recorded events, to drive the
    // recogniser alone.
    g_gesture_world.instances_at = [](int32_t number, float, float, std::vector<int32_t>& ids, bool unique) {
        // Answers for taps only. When unique is set, an id already in the list is not added again,
        // so asking about several points cannot repeat a target.
        for (int32_t id : {7, 9})
            if (number == GESTURE_TAP && (!unique || std::find(ids.begin(), ids.end(), id) == ids.end()))
                ids.push_back(id);
    };
    // Static so that the captureless lambda can use them without capturing; performed is cleared
    // below because its contents outlive one run of the test.
    static std::vector<std::pair<int32_t, std::vector<int32_t>>> performed;
    static int32_t replacement = -1;
    performed.clear();
    g_gesture_world.perform = [](int32_t kind, const std::vector<int32_t>& targets) {
        performed.push_back({kind, targets});
        ASSERT_GE(g_event_data_map, 0);
        ds_map_destroy_by_index(g_event_data_map);
        replacement = ds_map_new();
    };
    const auto seen = play("tap");
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].first, GESTURE_TAP);
    EXPECT_EQ(performed[0].second, (std::vector<int32_t>{7, 9}));
    // The current map id is set only while the handlers run, and is -1 again afterwards.
    EXPECT_EQ(g_event_data_map, -1);
    ASSERT_GE(replacement, 0);
    gestures_update();  // frees the frame's events
    // The replacement sits in the slot of the destroyed event map, so freeing the events by index
    // alone would take the script's map with it.
    EXPECT_TRUE(ds_exists(replacement, DS_KIND_MAP));
}

TEST_F(Gestures, RandomTouchesAreSafe)
{
    // Random buttons and positions of all ten devices, with and without tap counting, some
    // frames with the clock standing still; every posted map is read.
    std::mt19937 rng(110);
    for (bool counting : {false, true}) {
        g_gesture_settings.tap_counting = counting;
        for (int frame = 0; frame < 200; ++frame) {
            for (int d = 0; d < INPUT_DEVICE_COUNT; ++d) {
                // Toggles the first button of a device in about one frame out of six, writing the
                // state directly instead of going through the input tick.
                if (rng() % 6 == 0) g_input.button_down[d * INPUT_BUTTON_COUNT] ^= 1;
                int x = 0, y = 0;
                pointer_device_window_position(d, x, y);
                // Mostly small moves of -3 to 3, and in about a third of the cases up to 40 either
                // way, so that both resting and fast touches occur.
                const int step = rng() % 3 == 0 ? 40 : 3;
                pointer_device_set_window_position(d, x + int(rng() % (2 * step + 1)) - step,
                                                   y + int(rng() % (2 * step + 1)) - step);
            }
            if (rng() % 4) g_clock += int64_t(rng() % 40000);
            gestures_update();
            for (const GestureEvent* e : g_gesture_events) ASSERT_FALSE(map_values(e->map).empty());
        }
        // Drops gestures in progress and then releases the buttons, so the second pass does not
        // begin with touches held over from the first.
        gestures_shutdown();
        std::memset(g_input.button_down, 0, sizeof g_input.button_down);
    }
}

TEST(GestureSettings, BuiltinsReadBack)
{
    // Another test in the same process may have registered them already.
    if (builtin_find("gesture_set_tap_time") < 0) builtins_register_gestures();
    // The test counts on 22 consecutive entries: 11 setters, then the getters in the same order.
    // Entry 13, for example, is gesture_get_ with names[2], flick_speed.
    const int32_t first = builtin_find("gesture_set_tap_time");
    const char* const names[] = {"tap_time", "tap_distance", "flick_speed", "double_tap_time", "double_tap_distance",
                                 "pinch_distance", "pinch_angle_towards", "pinch_angle_away", "rotate_time",
                                 "rotate_angle", "tap_counting"};
    for (int i = 0; i < 22; ++i) {
        BuiltinEntry* e = nullptr;
        ASSERT_TRUE(builtin_entry_get(first + i, &e, nullptr, nullptr));
        EXPECT_EQ(std::string(e->name), std::string(i < 11 ? "gesture_set_" : "gesture_get_") + names[i % 11]);
        EXPECT_EQ(e->argc, i < 11 ? 1 : 0);
    }
    for (int i = 0; i < 11; ++i) {
        BuiltinFunction set = nullptr, get = nullptr;
        builtin_entry_get(first + i, nullptr, &set, nullptr);
        builtin_entry_get(first + 11 + i, nullptr, &get, nullptr);
        ScriptValue arg, result;
        value_set_released(&arg);
        value_set_released(&result);
        // tap_counting, the last name, is a flag and gets 1. 0.25 is exact in binary, so the value
        // read back can be compared for equality.
        value_set_real(&arg, i == 10 ? 1.0 : 0.25);
        set(&result, nullptr, nullptr, 1, &arg);
        get(&result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(value_as_real(&result), i == 10 ? 1.0 : 0.25) << names[i];
        value_clear(&result);
    }
    // The built-in takes seconds and the setting holds microseconds: 0.25 becomes 250000.
    EXPECT_EQ(g_gesture_settings.tap_time, 250000);
    EXPECT_TRUE(g_gesture_settings.tap_counting);
    // This test does not use the fixture, so it puts the defaults back itself.
    g_gesture_settings = GestureSettings{};
    EXPECT_EQ(gesture_kind_to_subtype(3, false), 3);
    // The flag adds 64 to the kind: 3 + 64 = 67. A kind out of range gives -1 whether or not the
    // flag is set, as the next two checks show from both ends.
    EXPECT_EQ(gesture_kind_to_subtype(3, true), 67);
    EXPECT_EQ(gesture_kind_to_subtype(13, false), -1);
    EXPECT_EQ(gesture_kind_to_subtype(-1, true), -1);
}

}  // namespace
