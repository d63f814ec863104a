// tests/world/action_media_test.cpp: the drawing actions on headless frames (shapes against their
// operations, gradients and the health display against numpy), the particle actions' own system
// and slots, and the sound, CD, dialog, opening and file-replacing actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "audio/audio_engine.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_device.h"
#include "draw/particle_system.h"
#include "draw/room_draw.h"
#include "draw/text_draw.h"
#include "gfx/draw_state.h"
#include "gfx/save_file_write.h"
#include "gfx/shapes.h"
#include "gfx/texture_slots.h"
#include "system/debug_builtins.h"
#include "system/dialogs.h"
#include "io/binary_stream.h"
#include "io/sandbox.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "tests/assets/picture_fixture.h"
#include "tests/audio/audio_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tools/datafile/audio_writer.h"
#include "world/builtins/action_builtins.h"
#include "world/frame/game_run.h"
#include "world/save/game_save.h"

namespace {

// The three channels differ and none is 0 or 255, so drawn colours made of full or empty channels
// cannot be taken for background. The python checks below repeat 10, 20, 30 as literals, so the
// two must change together.
constexpr Rgba BACK{10, 20, 30, 255};

// Builds a real argument. The struct is zeroed and put in the released state before the setter
// runs, so the setter never meets leftover bits.
ScriptValue real(double d)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}
// Builds a string argument in the same way; the text goes in as a C string, so it would end at an
// embedded zero byte.
ScriptValue text(const std::string& s)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_string(&v, s.c_str());
    return v;
}

using Action = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// Runs an action with self (may be null) and answers its result as a real (-99 when it wrote none).
double act(Action f, ScriptObject* self, std::vector<ScriptValue> args)
{
    // The result starts at -99, a value the tests never expect, so an action that writes nothing
    // can be told from one that answers 0.
    ScriptValue result = real(-99);
    // The same instance is passed as both self and other, so these tests do not tell the two
    // apart.
    f(&result, self, self, int32_t(args.size()), args.data());
    // The arguments are released here, on the caller's behalf. Callers therefore pass freshly
    // built values and must not use or release them afterwards.
    for (ScriptValue& a : args) value_release(&a);
    // The number is copied out before the result is released. A result of another kind comes back
    // as -98, distinct from both "nothing written" and a real answer.
    const double r = value_kind(&result) == VALUE_REAL ? result.real : -98;
    value_release(&result);
    return r;
}
std::vector<ScriptValue> reals(std::initializer_list<double> values)
{
    std::vector<ScriptValue> out;
    for (double v : values) out.push_back(real(v));
    return out;
}

// Reading the message also consumes it: after a reported error has been taken, a later check for
// "" covers only the actions that ran since.
std::string take_error() { return picture_fixture::last_error_take(); }

// Keeps one frame open for the length of a test, with an instance at a known offset. Tests draw
// through picture(), which clears, draws and reads back the whole frame, so two pictures can be
// compared pixel by pixel.
class ActionPictures : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here before the graphics device is used.
        if (HasFatalFailure()) return;
        g_no_dialogs = true;
        ASSERT_TRUE(gpu_begin_frame());
        clear();
        // The position (10, 5) is what every relative expectation below builds on: an action given
        // (2, 3) must draw at (12, 8).
        self = instance_init(10, 5, 100123, -1, false);
    }
    void TearDown() override
    {
        instance_delete(self);
        // Some tests end with the relative flag still set. It is a global, so it is cleared here
        // to keep later tests on absolute positions.
        g_action_relative = 0;
        draw_reset_text_and_colour();
        sprite_store_clear();
        texture_slots_free_all();
        take_error();
        // Ends the frame that SetUp began, before the base fixture tears down.
        gpu_present(true);
        GfxFixture::TearDown();
    }
    static void clear()
    {
        // Besides filling the target with BACK, this resets the draw state, so each picture starts
        // from the same colour and settings. A colour set before picture() is therefore lost and
        // must be set inside its callback.
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        draw_reset_defaults();
    }
    // The frame drawn by `draw` on a cleared target.
    static std::vector<Rgba> picture(const std::function<void()>& draw)
    {
        clear();
        draw();
        return read(0, 0, W, H);
    }
    Instance* self = nullptr;
};

// Relative shapes equal their operations drawn at self's offset; the rectangle covers exactly its
// corners, inclusively.
TEST_F(ActionPictures, ShapesDrawAtSelfsOffset)
{
    // Pairs an action, given offsets from self, with the direct operation, given the absolute
    // coordinates those offsets should become.
    struct Case {
        const char* what;
        std::function<void()> action, operation;
    };
    // For the rectangle, self at (10, 5) turns 2, 3, 12, 8 into 10+2, 5+3, 10+12, 5+8, that is 12,
    // 8, 22, 13. Only positions shift: the gradient's colours and the arrow's size of 8 are the
    // same on both sides.
    const std::vector<Case> cases = {
        {"rectangle", [&] { act(builtin_action_draw_rectangle, self, reals({2, 3, 12, 8, 0})); },
         [] { draw_rectangle(12, 8, 22, 13, false); }},
        {"ellipse", [&] { act(builtin_action_draw_ellipse, self, reals({2, 3, 40, 30, 0})); },
         [] { draw_ellipse(12, 8, 50, 35, false); }},
        {"gradient ellipse", [&] { act(builtin_action_draw_ellipse_gradient, self, reals({0, 0, 30, 30, 0xFF, 0xFF00})); },
         [] { draw_ellipse_colour(10, 5, 40, 35, 0xFF, 0xFF00, false); }},
        {"arrow", [&] { act(builtin_action_draw_arrow, self, reals({0, 10, 40, 10, 8})); },
         [] { draw_arrow(10, 15, 50, 15, 8); }},
    };
    for (const Case& c : cases) {
        // The flag is on only while the action draws; the operation then draws with it off from
        // absolute coordinates.
        g_action_relative = 1;
        const std::vector<Rgba> a = picture(c.action);
        g_action_relative = 0;
        const std::vector<Rgba> b = picture(c.operation);
        EXPECT_TRUE(a == b) << c.what;
        // Two blank frames would also be equal, so this makes sure that the comparison saw a
        // shape.
        EXPECT_FALSE(all_are(a, BACK)) << c.what << " drew nothing";
    }
    g_action_relative = 1;
    // Colours hold red in the lowest byte, so 0x0000FF is the pure red tested for below.
    act(builtin_action_colour_set, nullptr, reals({0x0000FF}));
    act(builtin_action_draw_rectangle, self, reals({2, 3, 12, 8, 0}));
    // The frame is read without a clear, so the last case's arrow is still on it. The loop asks
    // only which pixels are pure red, and the arrow was drawn in the default colour.
    const std::vector<Rgba> px = read(0, 0, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Both ends count: columns 12 to 22 and rows 8 to 13 make 11 by 6, or 66 red pixels.
            // An exclusive right or bottom edge would fail at x = 22 or y = 13.
            const bool inside = x >= 12 && x <= 22 && y >= 8 && y <= 13;
            ASSERT_EQ(px[size_t(y) * W + x] == (Rgba{255, 0, 0, 255}), inside) << x << "," << y;
        }
}

// Writes the frame for python as raw RGBA.
std::string dump(const std::string& dir, const std::string& name, const std::vector<Rgba>& px)
{
    const std::string path = dir + "/" + name;
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. The
    // script relies on four bytes per pixel, row after row.
    EXPECT_TRUE(write_file_bytes(path, px.data(), px.size() * sizeof(Rgba)));
    return path;
}

// Both gradients equal numpy's linear interpolation of the corner colours between the kernel's
// vertices (x2 and y2 lie 0.6 further), at pixel centres at least one pixel inside, within 1.
TEST_F(ActionPictures, GradientsMatchNumpy)
{
    const std::string dir = make_temp_dir("action_gradients");
    // The two end colours differ in all three channels, so swapped ends or a swapped red and blue
    // would show. 0xFF8000 is red 0, green 128, blue 255.
    const std::vector<Rgba> h = picture([&] { act(builtin_action_draw_gradient_horizontal, nullptr, reals({4, 6, 50, 40, 0x0000FF, 0xFF8000})); });
    const std::vector<Rgba> v = picture([&] { act(builtin_action_draw_gradient_vertical, nullptr, reals({4, 6, 50, 40, 0x00FF00, 0x4000FF})); });
    // The script expects colour a*(1-t) + b*t. For column 27 the centre is 27.5, so t = (27.5 - 4)
    // / 46.6, about 0.504. Pixels within one of an edge are in neither mask, because their
    // coverage is not settled by the formula. Beyond that margin the background must be untouched.
    // The frame size 64 by 48 is written out again here.
    const std::string out = picture_fixture::python(R"(
import sys, numpy as np
W, H = 64, 48
def rgb(c): return np.array([c & 255, (c >> 8) & 255, (c >> 16) & 255], float)
x1, y1, x2, y2 = 4.0, 6.0, 50.6, 40.6
worst = 0
for path, horizontal, a, b in [(sys.argv[1], True, 0x0000FF, 0xFF8000), (sys.argv[2], False, 0x00FF00, 0x4000FF)]:
    px = np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(H, W, 4)[:, :, :3].astype(float)
    cx = np.arange(W) + 0.5; cy = np.arange(H) + 0.5
    X, Y = np.meshgrid(cx, cy)
    t = (X - x1) / (x2 - x1) if horizontal else (Y - y1) / (y2 - y1)
    want = rgb(a)[None, None, :] * (1 - t)[:, :, None] + rgb(b)[None, None, :] * t[:, :, None]
    inside = (X >= x1 + 1) & (X <= x2 - 1) & (Y >= y1 + 1) & (Y <= y2 - 1)
    outside = (X < x1 - 1) | (X > x2 + 1) | (Y < y1 - 1) | (Y > y2 + 1)
    worst = max(worst, np.abs(px[inside] - want[inside]).max())
    assert (px[outside] == [10, 20, 30]).all(), "drawn outside"
print("worst", worst)
)", {dump(dir, "h.rgba", h), dump(dir, "v.rgba", v)});
    // The script prints its figure after both pictures have passed the outside check, so a missing
    // "worst " means that it stopped early.
    EXPECT_NE(out.find("worst "), std::string::npos) << out;
    // The 6 skips the length of "worst ", leaving the number at the start of the text.
    const double worst = std::atof(out.c_str() + out.find("worst ") + 6);
    EXPECT_LE(worst, 1.0) << out;
}

// The health display for colour indices 0 to 17 and one outside equals numpy's picture built from
// the two colour tables: back rectangle (none for index 0), bar over 75 % in the colour halfway
// from the half to the full colour; border lines are left out of the comparison.
TEST_F(ActionPictures, HealthBarMatchesTheTables)
{
    const std::string dir = make_temp_dir("action_health");
    std::vector<std::string> files;
    // At 75 the bar ends at 4 + 39 * 0.75 + 0.6 = 33.85, and its colour is halfway from mid to
    // high. For bar index 0 that is between yellow and green, about (127.5, 255, 0).
    g_game_meter = 75;
    for (int index = 0; index <= 18; ++index) {
        // The last round passes 23, an index outside the tables, for which the script expects
        // black for both back and bar.
        const double k = index == 18 ? 23 : index;
        // The order of the files matters: the script takes each file's position in the argument
        // list as its colour index.
        files.push_back(dump(dir, std::to_string(index) + ".rgba", picture([&] {
                                 act(builtin_action_draw_health, nullptr, reals({4, 4, 43, 23, k, k}));
                             })));
    }
    g_game_meter = 0;
    // The care mask picks the pixels to compare: everything clear of the display, the back
    // rectangle right of the bar, and the inside of the bar. The one-pixel margins drop the
    // borders. For index 0 the back area keeps the frame's own colour in the expected picture,
    // which checks that no rectangle was drawn there.
    const std::string out = picture_fixture::python(R"(
import sys, numpy as np
W, H = 64, 48
BACK = [0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
        0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x000000]
BARS = [(0x0000FF, 0x00FFFF, 0x00FF00), (0x000000, 0x808080, 0xFFFFFF)] + [(c, c, c) for c in
        [0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
         0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00]]
def rgb(c): return np.array([c & 255, (c >> 8) & 255, (c >> 16) & 255], float)
X, Y = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
def box(x1, y1, x2, y2, m): return (X >= x1 + m) & (X <= x2 - m) & (Y >= y1 + m) & (Y <= y2 - m)
x1, y1, x2, y2 = 4.0, 4.0, 43.6, 23.6
bx2 = 4 + 39 * 0.75 + 0.6
bad = []
for index, path in enumerate(sys.argv[1:]):
    px = np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(H, W, 4)[:, :, :3].astype(float)
    known = index < 18
    back = rgb(BACK[index] if known else 0)
    low, mid, high = (rgb(c) for c in (BARS[index] if known else (0, 0, 0)))
    bar = mid + (high - mid) * 0.5
    want = np.zeros((H, W, 3)) + [10, 20, 30]
    care = ~box(x1, y1, x2, y2, -1)
    back_area = box(x1, y1, x2, y2, 1) & ~box(x1, y1, bx2, y2, -1)
    if index != 0: want[back_area] = back
    care |= back_area
    bar_area = box(x1, y1, bx2, y2, 1)
    want[bar_area] = bar
    care |= bar_area
    err = np.abs(px[care] - want[care]).max()
    if err > 1: bad.append((index, err))
print("bad", bad)
)", files);
    // The script collects each index whose largest error exceeds 1, so an empty list means that
    // all 19 pictures agree, and a failure names the indices.
    EXPECT_NE(out.find("bad []"), std::string::npos) << out;
}

// Lives images: frame 0 drawn lives times a sprite width apart, nothing for 0; the variable
// display keeps '#', the text display breaks the line there.
TEST_F(ActionPictures, LivesImagesAndTexts)
{
    // One image is 6 by 4, so each life adds 24 red pixels to the count below.
    std::vector<uint32_t> pixels(6 * 4, 0xFF0000FFu);  // red, opaque
    const int32_t sprite = sprite_add_from_pixels(pixels.data(), 6, 4, 1, false, false, true, 0, 0);
    ASSERT_GE(sprite, 0);
    const int32_t saved_lives = g_game_counter;
    // The negative count checks that it draws nothing, just as 0 does.
    for (int lives : {3, 0, -2}) {
        g_game_counter = lives;
        const std::vector<Rgba> px = picture([&] { act(builtin_action_draw_lives_images, nullptr, reals({2, 10, double(sprite)})); });
        int lit = 0;
        for (const Rgba& p : px) lit += p == Rgba{255, 0, 0, 255};
        EXPECT_EQ(lit, lives > 0 ? lives * 24 : 0) << lives;
        if (lives == 3) {
            // With the left edge at 2 and a step of 6, the third image covers columns 14 to 19.
            // Column 19 must be lit and column 20 must not, which rules out gaps, overlap and a
            // fourth image.
            EXPECT_EQ(px[size_t(10) * W + 2 + 12 + 5], (Rgba{255, 0, 0, 255}));
            EXPECT_EQ(px[size_t(10) * W + 2 + 18], BACK);
        }
    }
    g_game_counter = saved_lives;
    act(builtin_action_draw_lives_images, nullptr, reals({2, 10, 999}));
    EXPECT_EQ(take_error(), "") << "a missing sprite draws nothing, silently";

    // The text checks run with this format flag off. It is global state, so the old value is put
    // back at the end.
    const bool saved_systems = g_format.new_systems;
    g_format.new_systems = false;
    ASSERT_NE(text_make_default_font(), nullptr);
    // The colour is set inside the callback because picture() resets the draw state first.
    const auto white = [](const std::function<void()>& draw) {
        return picture([&] {
            draw_set_colour(0xFFFFFF);
            draw();
        });
    };
    // These two pictures are the references: one has a real line break, the other a visible '#'.
    // Both actions below receive the same "A#B", so only their treatment of '#' can separate the
    // results.
    const std::vector<Rgba> broken = white([] { draw_text(5, 5, "A\nB", -1, -1); });
    const std::vector<Rgba> kept = white([] { draw_text(5, 5, "A\\#B", -1, -1); });  // an escaped, shown #
    EXPECT_FALSE(all_are(kept, BACK));
    // If the references looked alike, the two checks after this would prove nothing.
    EXPECT_FALSE(broken == kept);
    EXPECT_TRUE(white([&] { act(builtin_action_draw_text, nullptr, {text("A#B"), real(5), real(5)}); }) == broken);
    EXPECT_TRUE(white([&] { act(builtin_action_draw_variable, nullptr, {text("A#B"), real(5), real(5)}); }) == kept);
    g_format.new_systems = saved_systems;
}

// The sprite action: a negative sub-image is self's image index; relative positions add self's.
TEST_F(ActionPictures, SpriteSubImages)
{
    std::vector<uint32_t> pixels(8 * 4);
    // The strip is 8 wide and holds two frames of 4, so the colour seen on screen tells which
    // frame was drawn.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) pixels[size_t(y * 8 + x)] = x < 4 ? 0xFF0000FFu : 0xFF00FF00u;  // red | green
    const int32_t sprite = sprite_add_from_pixels(pixels.data(), 8, 4, 2, false, false, true, 0, 0);
    ASSERT_GE(sprite, 0);
    ASSERT_EQ(sprite_get(sprite)->frame_count, 2);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    struct Case {
        double sub_image;
        float self_image;
        Rgba want;
    };
    // In the first two cases self's image index points at the other frame, so the right colour
    // appears only if the explicit sub-image wins. In the last two, -1 must follow self's index to
    // green and then to red.
    for (const Case& c : {Case{0, 1, red}, Case{1, 0, green}, Case{-1, 1, green}, Case{-1, 0, red}}) {
        self->image_index = c.self_image;
        g_action_relative = 1;
        const std::vector<Rgba> px = picture([&] { act(builtin_action_draw_sprite, self, reals({double(sprite), 2, 3, c.sub_image})); });
        g_action_relative = 0;
        // Self at (10, 5) plus (2, 3) puts the 4 by 4 frame at columns 12 to 15 and rows 8 to 11.
        for (int y = 8; y < 12; ++y)
            for (int x = 12; x < 16; ++x) EXPECT_EQ(px[size_t(y) * W + x], c.want) << c.sub_image << " at " << x << "," << y;
        // The pixel above the frame and the one to its right stay background, so neither a shifted
        // image nor the whole two-frame strip passes.
        EXPECT_EQ(px[size_t(7) * W + 12], BACK);
        EXPECT_EQ(px[size_t(8) * W + 16], BACK);
    }
    // Unlike the lives images, which skip a missing sprite silently, this action reports it.
    act(builtin_action_draw_sprite, self, reals({double(sprite + 9), 0, 0, 0}));
    EXPECT_NE(take_error().find(ACTION_MESSAGE_SPRITE_MISSING), std::string::npos);
}

// The caption, cursor and full-screen rows store what they are given.
TEST_F(ActionPictures, InterfaceSettings)
{
    // The arguments are three pairs of show flag and text. The hidden middle entry must still keep
    // its text, as the checks below confirm.
    act(builtin_action_caption_set, nullptr, {real(1), text("Score: "), real(0), text("Lives: "), real(1), text("Health")});
    EXPECT_TRUE(g_caption_changed);
    EXPECT_TRUE(g_game_captions[0].show && !g_game_captions[1].show && g_game_captions[2].show);
    EXPECT_EQ(g_game_captions[0].text, "Score: ");
    EXPECT_EQ(g_game_captions[1].text, "Lives: ");
    EXPECT_EQ(g_game_captions[2].text, "Health");
    // The captions, the changed flag and the cursor are globals that the fixture does not reset,
    // so this test restores them itself.
    for (GameCaption& c : g_game_captions) c = GameCaption();
    g_caption_changed = false;
    act(builtin_action_cursor_set, nullptr, reals({3, 0}));
    EXPECT_EQ(g_cursor_sprite, 3);
    g_cursor_sprite = -1;
    // The starting mode is not assumed: 0 must flip whatever it is, 1 must give a window, and 7
    // then flips from the window to full screen. The last call leaves a window behind for later
    // tests.
    const bool start = window_get_fullscreen();
    act(builtin_action_fullscreen, nullptr, reals({0}));
    EXPECT_NE(window_get_fullscreen(), start) << "0 toggles";
    act(builtin_action_fullscreen, nullptr, reals({1}));
    EXPECT_FALSE(window_get_fullscreen());
    act(builtin_action_fullscreen, nullptr, reals({7}));
    EXPECT_TRUE(window_get_fullscreen()) << "any other value toggles";
    act(builtin_action_fullscreen, nullptr, reals({1}));
}

// ---- particles ----

class ActionParticles : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_no_dialogs = true;
        particles_init();
        // The actions keep their system and slot numbers in globals of their own, which are reset
        // separately from the particle module.
        action_particles_reset();
    }
    void TearDown() override
    {
        particles_free_all();
        // Once the particles are freed, the slots would still hold numbers of types that no longer
        // exist, so they are emptied as well.
        action_particles_reset();
        take_error();
        g_error_happened = 0;
    }
};

TEST_F(ActionParticles, OneSystemOfTheirOwnAndCheckedSlots)
{
    // Slots start at none: a type action before the system action makes its own type.
    const int32_t game_type = particle_type_create();
    act(builtin_action_particle_type_life, nullptr, reals({0, 5, 9}));
    EXPECT_NE(g_action_particle_types[0], game_type);
    // The game's type is compared with a newly created one: its life must still be the default,
    // not the 5 given to slot 0.
    EXPECT_EQ(particle_type_get(game_type)->life_min, particle_type_get(particle_type_create())->life_min);

    act(builtin_action_particle_system_create, nullptr, reals({-20}));
    // The hook is a function pointer called on the next line, so a null one has to end the test
    // here.
    ASSERT_NE(g_debug_statistics_hooks.particle_systems, nullptr);
    EXPECT_EQ(g_debug_statistics_hooks.particle_systems(), 1) << "the debug statistics count one system";
    const int32_t s = g_action_particle_system;
    EXPECT_EQ(g_action_particle_types[0], ACTION_SLOT_NONE) << "the system action empties the slots";

    act(builtin_action_particle_type_shape, nullptr, reals({2, 1, 0.5, 1, 0xFF, 0xFF00}));
    act(builtin_action_particle_type_life, nullptr, reals({2, 100, 100}));
    act(builtin_action_particle_type_colour, nullptr, reals({2, 1, 0xFF, 0xFF00, 1, 0}));
    const ParticleType* type = particle_type_get(g_action_particle_types[2]);
    ASSERT_NE(type, nullptr);
    EXPECT_FLOAT_EQ(type->alpha1, 1);
    // The colour action takes only a start and an end alpha, here 1 and 0; the middle one is their
    // average, 0.5. The first of its arguments, 2, is the slot.
    EXPECT_FLOAT_EQ(type->alpha2, 0.5f);
    EXPECT_FLOAT_EQ(type->alpha3, 0);

    // A burst before the emitter exists is reported; then it emits the count.
    act(builtin_action_emitter_burst, nullptr, reals({4, 2, 12}));
    EXPECT_NE(take_error().find(ACTION_MESSAGE_EMITTER_MISSING), std::string::npos);
    act(builtin_action_emitter_create, nullptr, reals({4, 0, 10, 20, 10, 20}));
    act(builtin_action_emitter_burst, nullptr, reals({4, 2, 12}));
    EXPECT_EQ(particle_system_count_particles(s), 12);
    act(builtin_action_emitter_burst, nullptr, reals({4, 2, 5}));
    // A second burst adds to the particles already there: 12 + 5 = 17.
    EXPECT_EQ(particle_system_count_particles(s), 17);
    act(builtin_action_particle_system_clear, nullptr, {});
    EXPECT_EQ(particle_system_count_particles(s), 0);

    // Slots outside 0..15 are reported and change nothing.
    const int32_t types_before = particle_type_count();
    // The values sit just past each end, at 16 and -1, plus 2147483648, which is one more than a
    // 32-bit signed integer can hold.
    for (double slot : {16.0, -1.0, 2147483648.0}) {
        for (Action f : {builtin_action_particle_type_life, builtin_action_emitter_destroy})
            act(f, nullptr, reals({slot, 1, 2}));
        act(builtin_action_emitter_burst, nullptr, reals({slot, 2, 3}));
        // Emitter 4 exists, so here only the type slot is out of range; the call before it has the
        // faulty emitter slot instead. The secondary call likewise pairs the good type 2 with a
        // bad second slot.
        act(builtin_action_emitter_burst, nullptr, reals({4, slot, 3}));
        act(builtin_action_particle_type_secondary, nullptr, reals({2, slot, 1, 2, 1}));
        act(builtin_action_emitter_create, nullptr, reals({slot, 0, 0, 1, 0, 1}));
        EXPECT_NE(take_error().find(ACTION_MESSAGE_SLOT_RANGE), std::string::npos) << slot;
    }
    // The counts show that none of the rejected calls made a type or emitted a particle.
    EXPECT_EQ(particle_type_count(), types_before);
    EXPECT_EQ(particle_system_count_particles(s), 0);

    act(builtin_action_particle_system_destroy, nullptr, {});
    EXPECT_EQ(g_action_particle_system, -1);
    EXPECT_EQ(g_debug_statistics_hooks.particle_systems(), 0);
    act(builtin_action_particle_system_destroy, nullptr, {});  // twice is harmless
}

// ---- sounds, CD, dialogs, opening, replacing ----

TEST(ActionMedia, SoundsAndCdWithoutDevices)
{
    g_no_dialogs = true;
    const bool engine = g_audio_engine_on;
    g_audio_engine_on = false;  // the older path: a missing sound is reported by play and stop
    for (Action f : {builtin_action_sound_play, builtin_action_sound_stop}) {
        act(f, nullptr, reals({77, 0}));
        EXPECT_NE(take_error().find(ACTION_MESSAGE_SOUND_MISSING), std::string::npos);
    }
    // Asking about a missing sound answers 0 without an error, whereas play and stop on the same
    // path do report it.
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({77})), 0);
    EXPECT_EQ(take_error(), "");
    g_audio_engine_on = true;  // the newer engine: nothing plays, nothing is reported
    act(builtin_action_sound_play, nullptr, reals({77, 1}));
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({77})), 0);
    EXPECT_EQ(take_error(), "");
    g_audio_engine_on = engine;
    // No disc here: both questions answer false and the controls do nothing.
    for (Action f : {builtin_action_cd_play, builtin_action_cd_control_a, builtin_action_cd_control_b,
                     builtin_action_cd_control_c})
        act(f, nullptr, reals({1, 2}));
    EXPECT_EQ(act(builtin_action_if_cd_present, nullptr, {}), 0);
    EXPECT_EQ(act(builtin_action_if_cd_playing, nullptr, {}), 0);
}

// The newer engine: play, the playing question and stop act on every voice of the sound.
class ActionSounds : public audio_test::AudioEngineTest {};

TEST_F(ActionSounds, NewerEnginePlaysAndStops)
{
    ASSERT_TRUE(g_audio_engine_on);
    const int32_t id = add_sound(48000);
    act(builtin_action_sound_play, nullptr, reals({double(id), 1}));
    act(builtin_action_sound_play, nullptr, reals({double(id), 0}));
    advance(256);
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({double(id)})), 1);
    // Two plays were started but stop is called once, so the answer 0 below requires both voices
    // to have ended.
    act(builtin_action_sound_stop, nullptr, reals({double(id)}));
    advance(4800);
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({double(id)})), 0);
    EXPECT_EQ(take_error(), "");
}

// 16-bit mono samples of a square wave.
std::vector<uint8_t> tone(int32_t frames)
{
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        // The sign flips every 20 samples, giving a period of 40, or 1200 Hz at the 48000 rate
        // used below.
        const int16_t v = (i / 20) % 2 ? 2000 : -2000;
        // WAV samples are stored low byte first: -2000 is 0xF830, written as 0x30 and then 0xF8.
        pcm[size_t(i) * 2] = uint8_t(v & 0xFF);
        pcm[size_t(i) * 2 + 1] = uint8_t((v >> 8) & 0xFF);
    }
    return pcm;
}

// The older path: play, the question and stop on the sound's source; the replace action with a
// copy in both folders loads the save folder's.
TEST(ActionMedia, OlderSoundPathPlaysStopsAndReplaces)
{
    g_no_dialogs = true;
    // The player's output a game loaded earlier in this process left open would render this
    // test's context (see AudioEngineTest).
    audio_device_close();
    AudioOutputDevice device;
    MixerContext* context = mixer_context_create(&device);
    // The context has to be current before the sound manager starts. Output is pulled by hand
    // through mixer_advance, so playing time does not depend on a real device or clock.
    mixer_context_make_current(context);
    const bool engine = g_audio_engine_on, off = g_audio_off;
    g_audio_off = false;
    g_audio_engine_on = false;
    legacy_manager_start();
    const std::string game_dir = make_temp_dir("action_sounds_game");
    const std::string save_root = make_temp_dir("action_sounds_save");
    // The data folder is redirected before the sandbox is set up, so the save folder lies in a
    // temporary directory and not in the user's own.
    setenv("XDG_DATA_HOME", save_root.c_str(), 1);
    sandbox_set_game_file((game_dir + "/game.win").c_str(), game_dir.c_str());
    sandbox_set_game("action_sounds", false, false);
    // One second of sound is far longer than the 256 frames advanced before the playing question,
    // so it cannot have ended by itself.
    const std::vector<uint8_t> a = datafile::wav_file(1, 16, 48000, tone(48000));
    // The two copies of b.wav differ in length, 200 against 600 bytes of samples, so the loaded
    // size reveals which folder was read.
    const std::vector<uint8_t> game_copy = datafile::wav_file(1, 16, 48000, tone(100));
    const std::vector<uint8_t> save_copy = datafile::wav_file(1, 16, 48000, tone(300));
    ASSERT_TRUE(write_file_bytes(game_dir + "/a.wav", a.data(), a.size()));
    ASSERT_TRUE(write_file_bytes(game_dir + "/b.wav", game_copy.data(), game_copy.size()));
    const std::string save = save_directory_get();
    ASSERT_FALSE(save.empty());
    ASSERT_EQ(std::system(("mkdir -p '" + save + "'").c_str()), 0);
    ASSERT_TRUE(write_file_bytes(save + "/b.wav", save_copy.data(), save_copy.size()));

    const int32_t index = legacy_sound_add("a.wav", 0, true);
    ASSERT_GE(index, 0);
    act(builtin_action_sound_play, nullptr, reals({double(index), 1}));
    mixer_advance(&device, 256);
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({double(index)})), 1);
    act(builtin_action_sound_stop, nullptr, reals({double(index)}));
    mixer_advance(&device, 256);
    EXPECT_EQ(act(builtin_action_if_sound, nullptr, reals({double(index)})), 0);
    EXPECT_EQ(take_error(), "");

    act(builtin_action_sound_replace, nullptr, {real(index), text("missing.wav")});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_FILE_MISSING), std::string::npos);
    // The stored size is that of the whole file, header included, so it can be compared with the
    // original bytes directly.
    EXPECT_EQ(size_t(legacy_sound_get(index)->data->size), a.size()) << "a missing file changes nothing";
    act(builtin_action_sound_replace, nullptr, {real(index), text("b.wav")});
    EXPECT_EQ(take_error(), "");
    EXPECT_EQ(size_t(legacy_sound_get(index)->data->size), save_copy.size()) << "the save folder's copy";

    // The sounds are freed while their context is still current; only then is the context detached
    // and destroyed.
    legacy_sounds_free();
    mixer_context_make_current(nullptr);
    mixer_context_destroy(context);
    g_audio_engine_on = engine;
    g_audio_off = off;
    sandbox_reset();
    unsetenv("XDG_DATA_HOME");
}

TEST(ActionMedia, DialogsTakeScriptedAnswers)
{
    const std::string dir = make_temp_dir("action_dialogs");
    const std::string answers = dir + "/answers.txt";
    // Each dialog uses up one line in order: the message takes "ok", and the two questions take
    // "yes" for 1 and "no" for 0. That is why three answers are counted.
    const std::string lines = "ok\nyes\nno\n";
    ASSERT_TRUE(write_file_bytes(answers, lines.data(), lines.size()));
    setenv(DIALOG_ANSWERS_VARIABLE, answers.c_str(), 1);
    // The reset follows the change of the variable, here and at the end, so no state from earlier
    // dialogs carries over.
    dialogs_reset();
    act(builtin_action_message, nullptr, {text("Hello#there")});
    EXPECT_EQ(act(builtin_action_if_question, nullptr, {text("Again?")}), 1);
    EXPECT_EQ(act(builtin_action_if_question, nullptr, {text("Really?")}), 0);
    EXPECT_EQ(dialog_answers_used(), 3);
    // The answer is the value itself, 7, not a truth value reduced to 1.
    EXPECT_EQ(act(builtin_action_if_expression, nullptr, {real(7)}), 7);
    unsetenv(DIALOG_ANSWERS_VARIABLE);
    dialogs_reset();
}

// The open action hands the text as the one argument of the first xdg-open on the path; an empty
// text or a failing opener is reported.
TEST(ActionMedia, OpenHandsOneArgumentToTheOpener)
{
    g_no_dialogs = true;
    const std::string dir = make_temp_dir("action_open");
    const std::string opener = dir + "/xdg-open";
    const std::string script = "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + dir +
                               "/calls.txt'\n[ \"$1\" != fail ]\n";
    ASSERT_TRUE(write_file_bytes(opener, script.data(), script.size()));
    ASSERT_EQ(std::system(("chmod +x '" + opener + "'").c_str()), 0);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // The temporary folder goes first on the path, so this script is found before any installed
    // opener, while the other commands stay reachable.
    setenv("PATH", (dir + ":" + saved).c_str(), 1);
    // The text holds spaces, a semicolon, an ampersand and $(...), which a shell would split or
    // expand. It must arrive unchanged as a single argument.
    act(builtin_action_open, nullptr, {text("a file; with $(spaces) & signs")});
    EXPECT_EQ(take_error(), "");
    act(builtin_action_open, nullptr, {text("fail")});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_OPEN), std::string::npos);
    act(builtin_action_open, nullptr, {text("")});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_OPEN), std::string::npos);
    setenv("PATH", saved.c_str(), 1);
    const std::vector<unsigned char> calls = read_file_bytes(dir + "/calls.txt");
    // There are two lines for three calls: the empty text was reported without the opener being
    // started.
    EXPECT_EQ(std::string(calls.begin(), calls.end()), "1|a file; with $(spaces) & signs\n1|fail\n");
}

// A replace row with copies in both folders loads the save folder's; a missing file or sprite is
// reported and changes nothing.
TEST_F(ActionPictures, ReplaceLoadsTheSaveCopy)
{
    const std::string game_dir = make_temp_dir("action_replace_game");
    const std::string save_root = make_temp_dir("action_replace_save");
    setenv("XDG_DATA_HOME", save_root.c_str(), 1);
    sandbox_set_game_file((game_dir + "/game.win").c_str(), game_dir.c_str());
    sandbox_set_game("action_replace", false, false);
    const std::string save = gfx_save_folder();
    ASSERT_FALSE(save.empty());
    // The pictures differ in size, 8 by 5 in the game folder and 12 by 7 in the save folder, so
    // the sprite's new size tells which was loaded. The script also creates the save folder.
    picture_fixture::python(R"(
import sys, os
from PIL import Image
os.makedirs(sys.argv[2], exist_ok=True)
Image.new('RGBA', (8, 5), (255, 0, 0, 255)).save(os.path.join(sys.argv[1], 'pic.png'))
Image.new('RGBA', (12, 7), (0, 255, 0, 255)).save(os.path.join(sys.argv[2], 'pic.png'))
)", {game_dir, save});
    std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    const int32_t sprite = sprite_add_from_pixels(pixels.data(), 2, 2, 1, false, false, true, 0, 0);
    ASSERT_GE(sprite, 0);
    act(builtin_action_sprite_replace, nullptr, {real(sprite), text("missing.png"), real(1)});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_FILE_MISSING), std::string::npos);
    // The sprite began as 2 by 2, so a width of 2 shows that the failed replacement left it alone.
    EXPECT_EQ(sprite_get(sprite)->width, 2);
    // The file named here does exist, so the report can only come from the missing sprite; the
    // background call below works the same way.
    act(builtin_action_sprite_replace, nullptr, {real(sprite + 5), text("pic.png"), real(1)});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_SPRITE_MISSING), std::string::npos);
    act(builtin_action_sprite_replace, nullptr, {real(sprite), text("pic.png"), real(1)});
    EXPECT_EQ(take_error(), "");
    EXPECT_EQ(sprite_get(sprite)->width, 12);
    EXPECT_EQ(sprite_get(sprite)->height, 7);
    act(builtin_action_background_replace, nullptr, {real(40), text("pic.png")});
    EXPECT_NE(take_error().find(ACTION_MESSAGE_BACKGROUND_MISSING), std::string::npos);
    sandbox_reset();
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
