// The drawing family's registration order and its colour, frame-setting and switch built-ins,
// called through the table the way byte code calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "draw/display_builtins.h"
#include "draw/drawing_builtins_register.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "runtime/format_flags.h"
#include "gfx/frame_pacer.h"
#include "gfx/view_ports.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "assets/texture_page.h"
#include "assets/vector_sprite_draw.h"
#include <climits>
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/value.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/support/python_run.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value_text.h"
#include "vm/stdlib/text_functions.h"
#include <sstream>

namespace {

using call3d::call_real;
using call3d::reals;

// The argument count of each of the 325 rows in order, one letter per row ('a' = 0, 'b' = 1, ...),
// transcribed from the family's published list.
const char* const ROW_COUNTS =
    "aaaaacbbeecaacbaabbbbababababababababababbaabbbbcceaaaaaaeaacbbdaacbfccbbbaaaddddddbbbbbbbbbbbbddbcee"
    "bbaabccefffhhefffleddgghhjjhhjjkkgghhabbcaceeeggccccbbbbcbbcbbbcbbabababbbdddfgiiillkknnjaemljlgiimqe"
    "idifhhlpdhbbbbbbbbbbbbbbccfdcdccababibbbbbdddccdddbbbbbabbcabadifhhlpdhcgddeibadcbbbbccccikkbcccclllj"
    "bacccccbddbbbbcaabdbba";

// Each test gets a table holding just the drawing family, so a row's index in g_builtins is its
// place in the registration order. Tests call the functions by name through call_real or
// call_array, then compare the answer, the globals behind it and the last error text. SetUp starts
// no graphics device, so calls made here have to finish or fail before they need one.
class DrawingFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is global and may still hold rows from a test run earlier in the same process;
        // leftovers would shift the indexes and upset the row count.
        builtins_free();
        drawing_builtins_register(nullptr);
    }
    void TearDown() override { builtins_free(); }
};

TEST_F(DrawingFamily, RegistersEveryRowInOrderWithItsCount)
{
    // Both lengths are asserted before the loop because it indexes ROW_COUNTS by table row: a
    // family that grew without a new letter would read past the string.
    ASSERT_EQ(std::strlen(ROW_COUNTS), size_t(DRAWING_BUILTIN_COUNT));
    ASSERT_EQ(g_builtins.count, DRAWING_BUILTIN_COUNT);
    std::map<BuiltinFunction, int32_t> argc_of;
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        const BuiltinEntry& e = g_builtins.entries[i];
        // The letter's distance from 'a' is the argument count: the sixth letter is 'c', so the
        // sixth row must take 2 arguments. The message numbers rows from 1, while i starts at 0.
        EXPECT_EQ(e.argc, ROW_COUNTS[i] - 'a') << "row " << i + 1 << " " << e.name;
        // Looking a name up has to lead back to the same row. Two rows with one name can't both
        // pass, since builtin_find answers a single index.
        EXPECT_EQ(builtin_find(e.name), i) << "a name is registered twice: " << e.name;
    }
    // Further names of one function share the function and the count.
    const std::vector<std::pair<int, int>> again = {{41, 42}, {43, 44}, {72, 73}, {75, 76}, {78, 81}, {84, 85}, {96, 97}};
    // The pairs hold row numbers counted from 1, hence the - 1 below: {41, 42} compares
    // entries[40] with entries[41].
    for (auto [a, b] : again) {
        EXPECT_EQ(g_builtins.entries[a - 1].function, g_builtins.entries[b - 1].function) << a;
        EXPECT_EQ(g_builtins.entries[a - 1].argc, g_builtins.entries[b - 1].argc) << a;
    }
    // These indexes count from 0, so entries[177] is row 178. Names pinned far apart reveal a
    // shifted row that an equal argument count would hide.
    EXPECT_STREQ(g_builtins.entries[177].name, "draw_text");
    EXPECT_STREQ(g_builtins.entries[303].name, "skeleton_set_slot_blend");
    // The skeleton rows: 0- and 1-argument forms of one function, the two colour aliases and the
    // tinted attachment's alias.
    const std::vector<std::pair<const char*, const char*>> shared = {
        {"skeleton_get_animation", "skeleton_get_track_animation"},
        {"skeleton_set_slot_colour", "skeleton_set_slot_colour_alias"},
        {"skeleton_get_slot_colour", "skeleton_get_slot_colour_alias"},
        {"skeleton_attachment_from_sprite_tinted", "skeleton_attachment_from_sprite_tinted_alias"}};
    for (auto [a, b] : shared)
        EXPECT_EQ(g_builtins.entries[builtin_find(a)].function, g_builtins.entries[builtin_find(b)].function) << a;
    EXPECT_STREQ(g_builtins.entries[324].name, "vector_sprite_get_aa_amount");
}

TEST_F(DrawingFamily, ColoursAnswerUnmaskedSumsAndHsvLikeColorsys)
{
    // Colours are packed with red in the low byte: make_color_rgb(1, 2, 3) is 1 + 2 * 256 + 3 *
    // 65536 = 0x030201. Packing doesn't mask its parts, so a red of 300 stays 300; the getters do
    // mask, so the green of -1 is 0xFF.
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // Hue, saturation and value expectations are python3 colorsys scaled to 0..255; colour_make_hsv
    // rounds each channel to the nearest byte.
    const Case cases[] = {
        {"colour_make_rgb", {300, 0, 0}, 300},
        {"make_color_rgb", {1, 2, 3}, 0x030201},
        {"colour_get_green", {0x123456}, 0x34},
        {"color_get_green", {-1}, 0xFF},
        {"colour_get_red", {0x123456}, 0x56},
        {"colour_get_blue", {0x123456}, 0x12},
        {"colour_get_hue", {0x123456}, 21.25},
        {"colour_get_saturation", {0x123456}, 201.6279069767442},
        {"colour_get_value", {0x123456}, 86},
        {"colour_get_hue", {0xC0FFEE}, 53.96825396825397},
        {"colour_get_saturation", {0xC0FFEE}, 63},
        {"colour_get_hue", {0x808080}, 0},
        {"colour_make_hsv", {170, 128, 200}, 13132900},
        {"colour_make_hsv", {300, -5, 1000}, 16777215},
        {"colour_make_hsv", {42.5, 100, 50}, 1978930},
    };
    // For 0x123456 the channels are red 86, green 52, blue 18, a spread of 68: hue is (52 - 18) /
    // 68 / 6 * 255 = 21.25 and saturation 68 / 86 * 255 = 201.63. The other way, hue 170,
    // saturation 128, value 200 is a blue whose lower channels are 200 * (1 - 128 / 255) = 99.6,
    // rounded to 100, so 0xC86464 = 13132900. Saturation -5 counts as 0 and value 1000 as 255,
    // which makes white.
    for (const Case& c : cases) {
        const double got = call_real(c.name, reals(c.args));
        // The bound leaves room for rounding in the fractional hues but is far below one channel
        // step, so packed colours still have to match exactly.
        EXPECT_NEAR(got, c.want, 1e-4) << c.name << " " << c.args[0];
    }
}

TEST_F(DrawingFamily, FrameSettingsAndSwitchesKeepTheirRules)
{
    // Starting from a known 0 makes the refusal of 2 visible: the getter must still answer 0
    // afterwards.
    call_real("display_set_timing_method", reals({0}));
    EXPECT_EQ(call_real("display_get_timing_method", {}), 0);
    call_real("display_set_timing_method", reals({2}));  // not a method: nothing changes
    EXPECT_EQ(call_real("display_get_timing_method", {}), 0);
    call_real("display_set_timing_method", reals({1}));
    EXPECT_EQ(call_real("display_get_timing_method", {}), 1);

    // The margin is a global that outlives the test, so it is kept here and put back after the
    // check.
    const uint32_t margin = g_frame_sleep_margin_ms;
    call_real("frame_sleep_margin_set", reals({-1}));
    // The margin is held as an unsigned 32-bit number, so -1 wraps to 2^32 - 1 and is answered as
    // that real.
    EXPECT_EQ(call_real("frame_sleep_margin_get", {}), 4294967295.0);
    g_frame_sleep_margin_ms = margin;

    const float aa_amount = g_vector_sprite_aa_amount;
    call_real("vector_sprite_set_aa_amount", reals({2}));
    // The setter limits the amount to 0..1: 2 reads back as 1, and -1 below as 0.
    EXPECT_EQ(call_real("vector_sprite_get_aa_amount", {}), 1);
    call_real("vector_sprite_set_aa_amount", reals({-1}));
    EXPECT_EQ(call_real("vector_sprite_get_aa_amount", {}), 0);
    g_vector_sprite_aa_amount = aa_amount;

    // The setter answers -1 whatever it stored; the stored 1 shows through the getter. The switch
    // then goes back to 0 for later tests.
    EXPECT_EQ(call_real("skeleton_set_slot_blend", reals({1})), -1);
    EXPECT_EQ(call_real("skeleton_get_slot_blend", {}), 1);
    call_real("skeleton_set_slot_blend", reals({0}));

    call_real("draw_set_auto_draw", reals({0}));
    EXPECT_EQ(g_room_auto_draw, 0);
    call_real("draw_set_auto_draw", reals({1}));
    EXPECT_EQ(g_room_auto_draw, 1);

    EXPECT_EQ(call_real("stub_getter_3", reals({7})), 0);
    // -12345 is what call_real gives when the built-in leaves its result unwritten, which tells a
    // silent setter from a getter that answers 0.
    EXPECT_EQ(call_real("stub_setter_1", reals({7})), -12345);  // no result written
    EXPECT_EQ(call_real("display_query_stub", {}), 0);

    call_real("draw_set_colour", reals({0x123456}));
    call_real("draw_set_alpha", reals({0.5}));
    EXPECT_EQ(call_real("draw_get_color", {}), 0x123456);
    // Alpha is kept as a byte: 0.5 * 255 = 127.5 is cut to 127, so the getter answers 127 / 255,
    // about 0.498, and not 0.5.
    EXPECT_NEAR(call_real("draw_get_alpha", {}), 127.0 / 255.0, 1e-9);
    call_real("draw_set_alpha", reals({1}));
}

TEST_F(DrawingFamily, MissingAndUnsuitableSpritesAreNonFatalErrors)
{
    // Taking the error also clears it, so a message left by an earlier test can't satisfy or spoil
    // the checks below.
    call3d::last_error_take();
    const int32_t plain = sprite_add_empty(), vector = sprite_add_empty(), skeleton = sprite_add_empty();
    // Setting the kind is enough for these cases: the refusals depend on it and come before the
    // sprite's contents matter.
    sprite_get(vector)->kind = SPRITE_VECTOR;
    sprite_get(skeleton)->kind = SPRITE_SKELETON;
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;  // a word the error names; null: no error
    };
    const Case cases[] = {
        {"draw_sprite", {9999, 0, 0, 0}, "not exist"},
        {"draw_sprite_part", {double(vector), 0, 0, 0, 1, 1, 0, 0}, "vector"},
        {"draw_sprite_part", {double(skeleton), 0, 0, 0, 1, 1, 0, 0}, "skeleton"},
        {"draw_sprite_general", {double(vector), 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, "vector"},
        {"draw_sprite_pos", {double(skeleton), 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, "skeleton"},
        {"draw_sprite_pos", {9999, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, "not exist"},
        {"draw_sprite_vector", {9999, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}, "not exist"},
        {"draw_background", {9999, 0, 0}, "background"},
        {"draw_path", {9999, 0, 0, 0}, "path"},
        {"draw_sprite", {double(plain), 0, 0, 0}, nullptr},  // an empty sprite draws nothing, quietly
    };
    // Both system modes must give the same error words, including draw_background, which draws a
    // sprite under the newer systems but still has to name the background.
    for (bool newer : {false, true}) {
        g_format.new_systems = newer;
        for (const Case& c : cases) {
            call_real(c.name, reals(c.args));
            // The error is taken after each call, so a message can't carry over and make the next
            // case pass; the quiet case needs an empty text.
            const std::string e = call3d::last_error_take();
            if (c.error) EXPECT_NE(e.find(c.error), std::string::npos) << c.name << ": " << e;
            else EXPECT_EQ(e, "") << c.name;
        }
    }
    g_format.new_systems = false;
    call_real("draw_self", {});  // no calling instance: no sprite
    EXPECT_NE(call3d::last_error_take(), "");
    // Drops the three sprites added above, so later tests don't find them in the shared store.
    sprite_store_clear();
}

TEST_F(DrawingFamily, ShapeSettingsRoundTrip)
{
    // The precision outlasts the test, so the value found here is set again at the end.
    const double saved = call_real("draw_get_circle_precision", {});
    call_real("draw_set_circle_precision", reals({32}));
    EXPECT_EQ(call_real("draw_get_circle_precision", {}), 32);
    call_real("draw_set_circle_precision", reals({saved}));
}

TEST_F(DrawingFamily, SurfaceArgumentsAreCheckedBeforeTheDevice)
{
    call3d::last_error_take();
    // Missing surfaces: a non-fatal error and nothing read or drawn.
    const std::vector<std::pair<const char*, std::vector<double>>> missing = {
        {"draw_surface", {777, 0, 0}},
        {"draw_surface_stretched", {777, 0, 0, 4, 4}},
        {"surface_getpixel", {777, 0, 0}},
        {"surface_copy", {777, 0, 0, 778}},
        {"surface_resize", {777, 16, 16}},
    };
    for (const auto& [name, args] : missing) {
        // The marker -12345 shows that no result was written, so a script can't mistake a failed
        // read for a pixel value.
        EXPECT_EQ(call_real(name, reals(args)), -12345) << name;
        EXPECT_NE(call3d::last_error_take().find("surface"), std::string::npos) << name;
    }
    // The application surface takes any side up to 8192 and resizes at the next room draw.
    const AppSurfaceState saved = g_app_surface;
    // The call answers 1 but only notes the request: the pending flag and the requested size
    // change, and no surface is rebuilt here.
    EXPECT_EQ(call_real("surface_resize", reals({double(g_app_surface.id), 8192, 8192})), 1);
    EXPECT_TRUE(g_app_surface.resize_pending);
    EXPECT_EQ(g_app_surface.requested_width, 8192);
    // Cleared by hand so that the flag staying false after the 8193 call proves the refusal. 8193
    // is one past the limit, and one bad side is enough to refuse both.
    g_app_surface.resize_pending = false;
    EXPECT_EQ(call_real("surface_resize", reals({double(g_app_surface.id), 8193, 8192})), -12345);
    EXPECT_NE(call3d::last_error_take(), "");
    EXPECT_FALSE(g_app_surface.resize_pending);
    // Puts back the whole state, including the requested size that the accepted call changed.
    g_app_surface = saved;

    EXPECT_EQ(call_real("surface_create_refused", reals({1, 2, 3})), -1);
    EXPECT_NE(call3d::last_error_take(), "");

    call_real("surface_depth_disable", reals({1}));
    EXPECT_EQ(call_real("surface_get_depth_disable", {}), 1);
    call_real("surface_depth_disable", reals({0}));
    EXPECT_EQ(call_real("surface_get_depth_disable", {}), 0);
}

TEST_F(DrawingFamily, TextureValuesAreCheckedHandlesNeverAddresses)
{
    call3d::last_error_take();
    // The answer for a value with no texture behind it: eight numbers, of which the first four
    // span the full 0..1 range.
    const std::vector<double> defaults = {0, 0, 1, 1, 0, 0, 1, 1};
    // Slot numbers (any value up to the slot capacity) answer the defaults quietly.
    for (double v : {-1.0, 0.0, 5.0, double(TEXTURE_SLOT_LIMIT - 1), -100.0}) {
        EXPECT_EQ(call3d::call_array("texture_get_uvs", reals({v})), defaults) << v;
        EXPECT_EQ(call3d::last_error_take(), "") << v;
    }
    // A value in the handle range that names no entry: an error and the defaults, never a read.
    for (double v : {double(TEXTURE_VALUE_ENTRY_BASE), double(TEXTURE_VALUE_ENTRY_BASE + 12345), double(INT32_MAX)}) {
        // The three values cover the first handle, one further in and the largest 32-bit integer,
        // so both ends of the range go through the check.
        EXPECT_EQ(call3d::call_array("texture_get_uvs", reals({v})), defaults) << v;
        EXPECT_NE(call3d::last_error_take(), "") << v;
    }
    // An unused or foreign slot: width and height 1, not existing.
    EXPECT_EQ(call_real("texture_get_width", reals({999999})), 1);
    EXPECT_EQ(call_real("texture_get_height", reals({-7})), 1);
    EXPECT_EQ(call_real("texture_exists", reals({999999})), 0);
    // Missing backgrounds and fonts: an error and no result.
    EXPECT_EQ(call_real("background_get_texture", reals({4242})), -12345);
    EXPECT_NE(call3d::last_error_take(), "");
    EXPECT_EQ(call_real("font_get_uvs", reals({4242, 0})), -12345);
    EXPECT_NE(call3d::last_error_take(), "");

    // The texture scale: 3, 0 and the most negative integer are stored; -2 is refused (fatal).
    const int saved = g_texture_scale;
    for (double v : {3.0, 0.0, double(INT32_MIN)}) {
        call_real("texture_set_scale", reals({v}));
        // A double holds each 32-bit integer exactly, so int(v) gives back the very value passed,
        // INT32_MIN included.
        EXPECT_EQ(g_texture_scale, int(v));
        EXPECT_EQ(call3d::last_error_take(), "") << v;
    }
    // The scale is global; left at INT32_MIN it would reach later tests.
    g_texture_scale = saved;
}

TEST(DrawingPixels, SwapAndOpaqueMatchByteArithmetic)
{
    std::vector<uint32_t> p = {0x00000000u, 0x11223344u, 0xFFFFFFFFu, 0x80FF0001u};
    // Swaps the lowest and third bytes and keeps the other two: 0x11223344 becomes 0x11443322.
    // Zero and all-ones words must come out unchanged.
    pixels_swap_rb(p.data(), 2, 2);
    EXPECT_EQ(p, (std::vector<uint32_t>{0x00000000u, 0x11443322u, 0xFFFFFFFFu, 0x800100FFu}));
    // Works on the words already swapped and sets just the top byte, so 0x11443322 becomes
    // 0xFF443322.
    pixels_set_opaque(p.data(), int64_t(p.size()));
    EXPECT_EQ(p, (std::vector<uint32_t>{0xFF000000u, 0xFF443322u, 0xFFFFFFFFu, 0xFF0100FFu}));
    pixels_set_opaque(nullptr, 0);
    // Only width x rows pixels change; sizes below 1 and a null buffer change nothing.
    for (auto [w, rows] : {std::pair{1, 3}, {0, 4}, {4, 0}, {-1, -4}}) {
        std::vector<uint32_t> q = {0x00010203u, 0x00010203u, 0x00010203u, 0x00010203u};
        pixels_swap_rb(q.data(), w, rows);
        // Each side is raised to 0 before multiplying, since -1 * -4 would otherwise count as 4
        // pixels and cover the whole buffer. With 1 x 3 the fourth word stays as a guard against
        // writing too far.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[size_t(i)], i < std::max(w, 0) * std::max(rows, 0) ? 0x00030201u : 0x00010203u) << w << " x " << rows;
    }
    // The sizes are valid here, so the pointer itself has to be checked before the first write.
    pixels_swap_rb(nullptr, 4, 4);

    // A block of random words against numpy's byte view of the same words.
    std::string out;
    // The fixed seed gives the same block on each run. 4099 is 4096 + 3, so code that handles
    // pixels in groups of four or more also has a remainder to deal with.
    ASSERT_TRUE(python_run_code(R"(
import numpy as np
p = np.random.default_rng(7).integers(0, 2**32, 4099, dtype=np.uint32)
b = p.view(np.uint8).reshape(-1, 4).copy()
b[:, [0, 2]] = b[:, [2, 0]]
swapped = b.copy()
b[:, 3] = 255
print(p.tobytes().hex(), swapped.tobytes().hex(), b.tobytes().hex())
)",
                                {}, out))
        << out;
    // Rebuilds words from hex in memory order, lowest byte first: "44332211" becomes 0x11223344.
    auto words = [](const std::string& hex) {
        std::vector<uint32_t> w(hex.size() / 8);
        for (size_t i = 0; i < w.size(); ++i)
            for (int k = 0; k < 4; ++k)
                w[i] |= uint32_t(std::stoul(hex.substr(i * 8 + size_t(k) * 2, 2), nullptr, 16)) << (8 * k);
        return w;
    };
    std::istringstream fields(out);
    std::string input, swapped, opaque;
    fields >> input >> swapped >> opaque;
    std::vector<uint32_t> block = words(input);
    ASSERT_EQ(block.size(), 4099u);
    pixels_swap_rb(block.data(), 4099, 1);
    EXPECT_EQ(block, words(swapped));
    // Runs on the swapped block, as the script sets alpha after its own swap.
    pixels_set_opaque(block.data(), int64_t(block.size()));
    EXPECT_EQ(block, words(opaque));
}

TEST(DrawingText, SizedTextFormEqualsTheValueTextFormWhateverTheStartingSize)
{
    ScriptValue values[3]{};
    value_set_real(&values[0], 12);
    // At 3000 characters the text is longer than the largest starting size, 1024, so the buffer
    // has to grow from each of them.
    value_set_string(&values[1], std::string(3000, 'x').c_str());
    value_set_real(&values[2], -0.1);
    for (const ScriptValue& v : values) {
        TextBuilder b{};
        text_builder_reserve(&b, 16);
        // Appending continues after the text already in the buffer, so the fresh memory must first
        // hold an empty string.
        b.buffer[0] = '\0';
        value_append_text(&b, &v);
        // Negative and zero sizes can't serve as capacities, and 1 has room for the terminator
        // alone; the text must still come out whole.
        for (int32_t start : {-5, 0, 1, 2, 1024}) {
            char* got = nullptr;
            value_to_text_sized(&v, start, &got);
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, b.buffer) << start;
            // The caller owns the returned buffer and frees it with mem_free, once per starting
            // size.
            mem_free(got);
        }
        mem_free(b.buffer);
    }
    // The string value holds text that needs releasing; the two reals hold none.
    value_release(&values[1]);
}

}  // namespace
