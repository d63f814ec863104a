// tests/gfx/frame_pacer_test.cpp: the frame pacer on a settable clock with vertical blanks supplied by
// the test: late frames, the wait ring and its long waits, monitor changes, the refresh measurement,
// and 1,000 jittered frames against a python3 model of the sleep and the carry.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/display_mode.h"
#include "gfx/frame_pacer.h"
#include "platform/display.h"
#include "platform/sdl_window.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

int64_t g_now = 0;
int64_t g_vblank_cost = 0;  ///< how long the next vertical-blank wait takes; < 0: until the next blank
int g_vblank_calls = 0;
constexpr int64_t BLANK = 16667;  ///< the test monitor's blanks, microseconds apart

class Pacer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000000;
        g_vblank_cost = 100;
        g_vblank_calls = 0;
        // Mechanism test: the clock, sleep and vertical blank are fakes, so pacing is measured without
        // waiting.
        g_pacer_test_seam.now = [] { return g_now; };
        g_pacer_test_seam.sleep_us = [](int64_t us) { g_now += us; };
        g_pacer_test_seam.vblank_wait = [] {
            ++g_vblank_calls;
            g_now = g_vblank_cost >= 0 ? g_now + g_vblank_cost : (g_now / BLANK + 1) * BLANK;
            return true;
        };
        g_gfx_vblanks_per_frame = 1;
        p = FramePacer{};
    }
    void TearDown() override
    {
        g_pacer_test_seam = FramePacerHooks{};
        g_gfx_vblanks_per_frame = 1;
    }
    FramePacer p;
};

TEST_F(Pacer, LateFramesNoSyncChangesLongWaitsAndMonitors)
{
    const int64_t P = 1000000 / 60;
    frame_pacer_wait(p, 60, false);  // the first call starts the clock
    struct Case {
        const char* what;
        int64_t work;      ///< clock advance before the call
        int vblanks;
        bool change_due;
        bool result;
        bool sleeps;
        bool waits_for_blank;
    };
    const Case cases[] = {
        {"on time: sleeps, then waits for the blank", 5000, 1, false, false, true, true},
        {"late: presented at once", P + 5000, 1, false, true, false, false},
        {"no vertical sync: at once", 100, 0, false, true, false, false},
        {"a display change is due: no wait at all", 100, 1, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.carry = 0;
        g_now += c.work;
        g_gfx_vblanks_per_frame = c.vblanks;
        const int calls = g_vblank_calls;
        const int64_t before = g_now;
        EXPECT_EQ(frame_pacer_wait(p, 60, c.change_due), c.result);
        EXPECT_EQ(p.last_sleep >= 0, c.sleeps);
        EXPECT_EQ(g_vblank_calls - calls, c.waits_for_blank ? 1 : 0);
        if (!c.sleeps && !c.waits_for_blank) { EXPECT_EQ(g_now, before); }
        p.last = g_now;
    }
    g_gfx_vblanks_per_frame = 1;

    // The ring: nine long waits age out of it; ten within the waits it holds (59: the write index
    // never catches up with the read index) give blank pacing up.
    auto frames = [&](int n, int64_t cost) {
        for (int i = 0; i < n; ++i) {
            g_vblank_cost = cost;
            p.carry = 0;
            p.last = g_now;
            frame_pacer_wait(p, 60, false);
        }
    };
    const int64_t LONG = 30000, SHORT = 200;
    frame_pacer_refresh(p, 0, 60);  // the window's monitor
    frames(9, LONG);
    EXPECT_EQ(p.long_waits, 9);
    frames(60, SHORT);
    EXPECT_EQ(p.long_waits, 0) << "the long ones left the ring";
    frames(9, LONG);
    frames(50, SHORT);
    frames(1, LONG);
    EXPECT_EQ(p.long_waits, 9);
    EXPECT_FALSE(p.vblank_failed) << "the first long wait left as the tenth came";
    frame_pacer_fresh_chance(p);
    frames(9, LONG);
    frames(49, SHORT);
    frames(1, LONG);
    EXPECT_TRUE(p.vblank_failed) << "ten long waits among those held";
    const int calls = g_vblank_calls;
    frames(5, SHORT);
    EXPECT_EQ(g_vblank_calls, calls) << "no blank waits while given up";
    // The same monitor keeps it off; another monitor, or an applied mode change, gives a fresh chance.
    frame_pacer_refresh(p, 0, 60);
    EXPECT_TRUE(p.vblank_failed);
    frame_pacer_refresh(p, 1, 60);
    EXPECT_FALSE(p.vblank_failed);
    EXPECT_EQ(p.long_waits, 0);
    frames(10, LONG);
    EXPECT_TRUE(p.vblank_failed);
    frame_pacer_fresh_chance(p);
    EXPECT_FALSE(p.vblank_failed);

    // Refresh measurement: a mode rate off by more than the threshold replaces the rate in use; the
    // rate never passes the mode's (which stands for the compositor's here).
    struct Rate { float mode, expect; };
    for (const Rate r : {Rate{60, 60}, Rate{62, 60}, Rate{144, 144}, Rate{140, 140}, Rate{0, 140}, Rate{75, 75}}) {
        frame_pacer_refresh(p, 1, r.mode);
        EXPECT_EQ(p.refresh_rate, r.expect) << r.mode;
    }

    // Without a platform blank wait: one logged failure, then clock pacing alone.
    g_pacer_test_seam.vblank_wait = nullptr;
    p = FramePacer{};
    frames(3, SHORT);
    EXPECT_TRUE(p.vblank_failed);
}

// Each frame's work is seeded jitter; the clock is advanced by the requested sleeps and by waits to
// the next blank. python3 replays the same steps in single precision.
const char* const MODEL = R"(
import sys
import numpy as np
f32 = np.float32
work = [int(x) for x in open(sys.argv[1]).read().split()]
BLANK, rate = 16667, 60
R = f32(1000000.0) / f32(60.0)
P = int(1000000.0 / rate)
now, last, carry = 1000000, -1, 0
out = []
for w in work:
    previous = last
    if last < 0: last = now
    elapsed = now - last
    if elapsed - carry >= P:
        out.append(-1)
    else:
        s = int(((f32(P) - R * f32(0.5)) - f32(elapsed)) + f32(carry))
        s = min(max(s, 0), 1000000)
        out.append(s)
        now += s
        now = (now // BLANK + 1) * BLANK
    last = now
    if previous >= 0:
        carry += P - (now - previous)
        limit = int(R)
        carry = min(max(carry, -limit), limit)
    out.append(carry)
    now += w
print(' '.join(map(str, out)))
)";

TEST_F(Pacer, JitteredFramesSleepAsThePythonModelAndKeepTheCarryWithinAPeriod)
{
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int64_t> jitter(2000, 21000);
    std::vector<int64_t> work(1000);
    for (int64_t& w : work) w = jitter(rng);
    g_vblank_cost = -1;
    std::ostringstream ours, list;
    const int64_t R = int64_t(1000000.0f / 60.0f);
    for (const int64_t w : work) {
        frame_pacer_wait(p, 60, false);
        ours << (ours.tellp() > 0 ? " " : "") << p.last_sleep << ' ' << p.carry;
        EXPECT_LE(p.carry, R);
        EXPECT_GE(p.carry, -R);
        g_now += w;
        list << w << '\n';
    }
    EXPECT_FALSE(p.vblank_failed);
    const std::string dir = make_temp_dir("pacer");
    const std::string text = list.str();
    ASSERT_TRUE(write_file_bytes(dir + "/work.txt", text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(MODEL, {dir + "/work.txt"}, out));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    EXPECT_EQ(ours.str(), out);
}

// Desktop modes are not switched here: a request answers 1 only when it asks for the mode in use,
// values of 0 or less keeping the current one. A present measures the window's monitor.
class DisplayModes : public GfxFixture {};

TEST_F(DisplayModes, RequestsSucceedOnlyForTheModeInUse)
{
    int w = 0, h = 0, hz = 0, bits = 0;
    ASSERT_TRUE(display_current_mode(0, w, h, hz, bits));
    // The depth a game is told is the depth it may ask for.
    EXPECT_EQ(display_get_depth(), bits);
    struct Case { int width, height, frequency, depth, result; };
    const Case cases[] = {
        {0, 0, 0, 0, 1}, {w, h, 0, 0, 1}, {0, h, 0, 0, 1}, {0, h + 1, 0, 0, 0}, {w + 1, 0, 0, 0, 0},
        {0, 0, 0, bits, 1}, {0, 0, 0, bits + 8, 0}, {-5, -5, -5, -5, 1}, {0, 0, hz > 0 ? hz : 1, 0, hz > 0 ? 1 : 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_test_all(c.width, c.height, c.frequency, c.depth), c.result) << c.width << " " << c.height;
        EXPECT_EQ(display_set_all(c.width, c.height, c.frequency, c.depth), c.result);
    }
    EXPECT_EQ(display_set_size(0, h), 1);
    EXPECT_EQ(display_set_size(0, h + 600), 0);
    EXPECT_EQ(display_set_depth(bits), 1);
    EXPECT_EQ(display_set_frequency(hz > 0 ? hz + 1 : 1), 0);
    EXPECT_EQ(display_get_frequency(), hz > 0 ? hz : -1);
    g_pacer = FramePacer{};
    gpu_present(true);
    EXPECT_EQ(g_pacer.monitor, sdl_window_display_index(*g_main_window));
    if (hz > 0) {
        EXPECT_EQ(g_pacer.refresh_rate, float(hz));
    }
}

}  // namespace
