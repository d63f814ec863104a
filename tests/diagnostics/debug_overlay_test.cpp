// tests/diagnostics/debug_overlay_test.cpp: timing markers and their limit, the press sequences, the
// frame-rate statistics, and on a headless device the time-bar quads (captured from the batch)
// and the header box blended over a known background as numpy computes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_options.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/vertex_batch.h"
#include "diagnostics/debug_overlay.h"
#include "diagnostics/overlay_font.h"
#include "runtime/clock.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

int64_t g_now = 0;

struct SteppedClock {
    SteppedClock()
    {
        g_now = 5000;
        g_time_now_test_seam = [] { return g_now; };
    }
    ~SteppedClock() { g_time_now_test_seam = nullptr; }
};

TEST(DebugMarkers, EdgeCasesTable)
{
    SteppedClock clock;
    struct Case {
        const char* name;
        int begins;            // begins after the root, each inside the previous
        int ends;              // ends that follow
        int32_t count;         // markers recorded
        int32_t open;          // still open afterwards (root included)
    };
    const Case cases[] = {
        {"nested pairs close in order", 3, 3, 4, 1},
        {"an end with nothing open but the root closes the root", 0, 1, 1, 0},
        {"ends past an empty stack do nothing", 0, 3, 1, 0},
        {"the limit's last marker is taken", DEBUG_MARKER_LIMIT - 1, 0, DEBUG_MARKER_LIMIT, DEBUG_MARKER_LIMIT},
        // The ignored begin's end closes nothing: the marker below it stays open.
        {"a begin past the limit is ignored and so is its end", DEBUG_MARKER_LIMIT, 1, DEBUG_MARKER_LIMIT,
         DEBUG_MARKER_LIMIT},
        {"two ignored begins, three ends: only the last closes a marker", DEBUG_MARKER_LIMIT + 1, 3,
         DEBUG_MARKER_LIMIT, DEBUG_MARKER_LIMIT - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug_markers_reset();
        for (int i = 0; i < c.begins; ++i) debug_marker_begin(0xFF00FF00u, "m");
        g_now += 10;
        for (int i = 0; i < c.ends; ++i) debug_marker_end();
        EXPECT_EQ(g_debug_markers.count, c.count);
        EXPECT_EQ(g_debug_markers.open_count, c.open);
    }
    // A begin before any frame opens one with its root marker.
    g_debug_markers.frame_open = false;
    debug_marker_begin(0xFF112233u, "first");
    ASSERT_EQ(g_debug_markers.count, 2);
    EXPECT_EQ(g_debug_markers.markers[0].colour, DEBUG_ROOT_MARKER_COLOUR);
    EXPECT_EQ(g_debug_markers.markers[1].colour, 0xFF112233u);
    // The device's frame begin after it keeps the frame: the marker stays for the bars.
    debug_marker_end();
    debug_markers_open();
    ASSERT_EQ(g_debug_markers.count, 2);
    EXPECT_EQ(g_debug_markers.markers[1].colour, 0xFF112233u);
    // With no frame open it opens one.
    g_debug_markers.frame_open = false;
    debug_markers_open();
    EXPECT_EQ(g_debug_markers.count, 1);
}

TEST(DebugOverlaySequences, PressesTable)
{
    // Cells as (column, row); -1 stands outside the grid.
    struct Case {
        const char* name;
        DebugPressSequence* sequence;
        std::vector<std::pair<int, int>> presses;
        bool completes;
        int32_t step_after;
    };
    auto steps_of = [](const DebugPressSequence& s) {
        std::vector<std::pair<int, int>> cells;
        for (int i = 0; i < s.length; ++i) cells.push_back({int(s.steps[i] & 0xFF), int((s.steps[i] >> 8) & 0xFF)});
        return cells;
    };
    std::vector<std::pair<int, int>> header = steps_of(g_debug_header_sequence);
    std::vector<std::pair<int, int>> toggles = steps_of(g_debug_toggle_sequence);
    std::vector<std::pair<int, int>> with_outside = header;
    with_outside.insert(with_outside.begin() + 3, {-1, 4});
    with_outside.insert(with_outside.begin() + 5, {10, 2});
    std::vector<std::pair<int, int>> with_wrong(header.begin(), header.begin() + 3);
    with_wrong.push_back({5, 0});  // the fourth step is (0, 9)
    const Case cases[] = {
        {"the header sequence completes", &g_debug_header_sequence, header, true, 0},
        {"the toggle sequence completes", &g_debug_toggle_sequence, toggles, true, 0},
        {"presses outside the grid neither advance nor reset", &g_debug_header_sequence, with_outside, true, 0},
        {"a wrong cell starts over", &g_debug_header_sequence, with_wrong, false, 0},
        {"within the tolerance advances", &g_debug_header_sequence, {{1, 1}, {8, 1}}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.sequence->current = 0;
        bool done = false;
        for (auto [column, row] : c.presses) done = debug_overlay_sequence_step(*c.sequence, column, row) || done;
        EXPECT_EQ(done, c.completes);
        EXPECT_EQ(c.sequence->current, c.step_after);
    }
}

TEST(DebugOverlayFont, GlyphTableFromTheMonospacedFont)
{
    // Every printable ASCII character has a cell of the same size, inside the image.
    const unsigned char* m = g_overlay_glyphs['M'];
    EXPECT_GT(m[2], 4);
    EXPECT_EQ(m[3], g_overlay_font_metric);
    for (int c = 33; c < 127; ++c) {
        const unsigned char* g = g_overlay_glyphs[c];
        EXPECT_EQ(g[2], m[2]) << c;
        EXPECT_LE(g[0] + g[2], g_overlay_font_width) << c;
        EXPECT_LE(g[1] + g[3], g_overlay_font_height) << c;
    }
    // Control codes have no glyph; 'M' is inked, the space is not.
    EXPECT_EQ(g_overlay_glyphs[1][2], 0);
    auto ink = [](int c) {
        int sum = 0;
        const unsigned char* g = g_overlay_glyphs[c];
        for (int y = 0; y < g[3]; ++y)
            for (int x = 0; x < g[2]; ++x) sum += g_overlay_font_image[(g[1] + y) * g_overlay_font_width + g[0] + x];
        return sum;
    };
    EXPECT_GT(ink('M'), 1000);
    EXPECT_EQ(ink(' '), 0);
    // Widths: tabs go to the next stop, spaces and codes past 136 only advance.
    EXPECT_FLOAT_EQ(debug_text_width("ab", -1), 2.0f * m[2]);
    EXPECT_FLOAT_EQ(debug_text_width("abcdef", 3), 3.0f * m[2]);
    EXPECT_FLOAT_EQ(debug_text_width("a\tb", -1), 64.0f + m[2]);
    EXPECT_FLOAT_EQ(debug_text_width("a \xC3", -1), 3.0f * m[2]);
}

class OverlayDevice : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        debug_overlay_init();
        ASSERT_NE(debug_overlay_font_texture(), nullptr);
    }
    void TearDown() override
    {
        g_batch_capture_test_seam = nullptr;
        g_time_now_test_seam = nullptr;
        g_debug_overlay_flags = 0;
        debug_overlay_shutdown();
        GfxFixture::TearDown();
    }
};

struct Captured {
    int primitive;
    std::vector<VertexTextured> vertices;
};
std::vector<Captured> g_captured;

TEST_F(OverlayDevice, TimeBarQuadsStartWhereTheirMarkersStarted)
{
    g_now = 1000000;
    g_time_now_test_seam = [] { return g_now; };
    debug_markers_reset();  // root at 1000000
    const int64_t frame_start = g_now;
    struct Span {
        int64_t start, end;
    };
    const Span spans[] = {{1000, 11000}, {20000, 50000}, {33333, 66666}};
    for (const Span& s : spans) {
        g_now = frame_start + s.start;
        debug_marker_begin(0xFF00FF00u, "phase");
        g_now = frame_start + s.end;
        debug_marker_end();
    }
    g_now = frame_start + 60000;
    g_captured.clear();
    g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* vertices, int count) {
        if (format != VERTEX_FORMAT_TEXTURED) return;
        const auto* v = static_cast<const VertexTextured*>(vertices);
        g_captured.push_back({primitive, std::vector<VertexTextured>(v, v + count)});
    };
    g_debug_overlay_flags = 2;
    debug_overlay_frame();
    g_batch_capture_test_seam = nullptr;
    // The bars: the first triangle list, one quad per marker from the root to the newest (a
    // marker opened inside another is drawn over it; the root spans the frame and would cover
    // them all if it came last).
    ASSERT_FALSE(g_captured.empty());
    const std::vector<VertexTextured>& bars = g_captured[0].vertices;
    ASSERT_EQ(g_captured[0].primitive, PRIM_TRIANGLE_LIST);
    ASSERT_GE(bars.size(), 4u * 6);
    std::vector<Span> oldest_first = {{0, 60000}, spans[0], spans[1], spans[2]};
    for (size_t i = 0; i < oldest_first.size(); ++i) {
        SCOPED_TRACE(i);
        const double x0 = double(oldest_first[i].start) / DEBUG_REFERENCE_FRAME_US * W;
        const double x1 = double(oldest_first[i].end) / DEBUG_REFERENCE_FRAME_US * W;
        EXPECT_NEAR(bars[i * 6].x, x0, 1e-3);
        EXPECT_NEAR(bars[i * 6 + 2].x, x1, 1e-3);
        EXPECT_EQ(bars[i * 6].y, 10.0f);
        EXPECT_EQ(bars[i * 6 + 2].y, 20.0f);
    }
    EXPECT_EQ(bars[0].colour, 0xFF800000u);  // the root's 0xFF000080 in the device's order
    EXPECT_EQ(bars[3 * 6].colour, 0xFF00FF00u);
    // The ticks: a line list at 0, a quarter, a half, three quarters and the full width.
    bool ticks = false;
    for (const Captured& c : g_captured)
        if (c.primitive == PRIM_LINE_LIST && c.vertices.size() == 10) {
            ticks = true;
            for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c.vertices[size_t(2 * i)].x, W * i / 4.0f);
        }
    EXPECT_TRUE(ticks);
}

TEST_F(OverlayDevice, VirtualKeyBoxIsTwoWhiteTriangles)
{
    g_captured.clear();
    g_batch_capture_test_seam = [](int primitive, const Texture* texture, int format, const void* vertices, int count) {
        if (format != VERTEX_FORMAT_TEXTURED || texture) return;
        const auto* v = static_cast<const VertexTextured*>(vertices);
        g_captured.push_back({primitive, std::vector<VertexTextured>(v, v + count)});
    };
    debug_overlay_key_rect(4, 6, 20, 30);
    g_batch_capture_test_seam = nullptr;
    ASSERT_EQ(g_captured.size(), 1u);
    const std::vector<std::pair<float, float>> corners = {{4, 6}, {20, 6}, {20, 30}, {20, 30}, {4, 30}, {4, 6}};
    ASSERT_EQ(g_captured[0].vertices.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        const VertexTextured& v = g_captured[0].vertices[i];
        EXPECT_EQ(std::make_pair(v.x, v.y), corners[i]) << i;
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_EQ(v.z, 0.5f);
    }
}

TEST_F(OverlayDevice, HeaderBoxBlendsOverTheBackgroundAsNumpyComputes)
{
    const Rgba background{40, 160, 220, 255};
    gfx_clear(rgba_word(background), 1.0f, 0, 3);
    debug_overlay_begin();
    debug_overlay_rect(0, 0, float(W), 100, 0xC0000000u);
    debug_overlay_end();
    // The box covers the whole window (48 rows < 100); the middle pixel is away from any edge.
    const Rgba got = pixel(W / 2, H / 2);
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import numpy as np
src = np.array([0, 0, 0], dtype=np.float64); dst = np.array([40, 160, 220], dtype=np.float64)
a = 0xC0 / 255.0
print(" ".join(str(int(v)) for v in np.rint(src * a + dst * (1 - a))))
)",
                                {}, out));
    std::istringstream want(out);
    int r, g, b;
    want >> r >> g >> b;
    EXPECT_NEAR(got.r, r, 1);
    EXPECT_NEAR(got.g, g, 1);
    EXPECT_NEAR(got.b, b, 1);
}

TEST_F(OverlayDevice, PressesInsideTheHeaderBoxesChangeTheFlags)
{
    struct Case {
        const char* name;
        int32_t flags_before;
        float x, y;
        int32_t flags_after;
    };
    const Case cases[] = {
        {"close box clears the header and the toggles", 1 | 8 | 2, W - 20.0f, 90, 2},
        {"the close box's left edge is outside", 1, W - 80.0f, 90, 1},
        {"time-bar toggle", 1 | 8, 20, 15, 1 | 8 | 2},
        {"audio toggle", 1 | 8, 20, 35, 1 | 8 | 0x10},
        {"elsewhere with the toggles shown does nothing", 1 | 8, 30, 70, 1 | 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_debug_overlay_flags = c.flags_before;
        g_debug_toggle_sequence.current = 0;
        debug_overlay_press(c.x, c.y);
        EXPECT_EQ(g_debug_overlay_flags, c.flags_after);
    }
    // Completing the 7-step sequence by presses shows the header, then the 8-step one the toggles.
    g_debug_overlay_flags = 0;
    g_debug_header_sequence.current = g_debug_toggle_sequence.current = 0;
    auto press_cells = [&](const DebugPressSequence& s) {
        for (int i = 0; i < s.length; ++i)
            debug_overlay_press((float(s.steps[i] & 0xFF) + 0.5f) * W / 10, (float((s.steps[i] >> 8) & 0xFF) + 0.5f) * H / 10);
    };
    press_cells(g_debug_header_sequence);
    EXPECT_EQ(g_debug_overlay_flags, 1);
    press_cells(g_debug_toggle_sequence);
    EXPECT_EQ(g_debug_overlay_flags, 1 | 8);
}

TEST(DebugOverlayRates, StatisticsWaitForMoreThanAHundredFrames)
{
    SteppedClock clock;
    g_frame_counter = 0;
    g_debug_fps_min = g_debug_fps_max = g_debug_fps_average = 0;
    for (int frame = 1; frame <= 102; ++frame) {
        debug_markers_reset();
        g_now += 20000;  // 50 frames a second
        debug_overlay_frame();
        if (frame <= 101) {
            EXPECT_EQ(g_debug_fps_max, 0) << frame;
        }
    }
    EXPECT_EQ(g_debug_fps_max, 50);
    EXPECT_EQ(g_debug_fps_min, 50);
    EXPECT_EQ(g_debug_fps_average, 25);  // (50 + 0) / 2 on the first counted frame
}

}  // namespace
