// tests/draw/native_drawing_test.cpp: the drawing family's plain functions for native callers,
// headless: each draws into a surface exactly what the built-in of the same meaning draws into
// another (text in its forms, sprites whole, transformed and in part), the setters reach the
// state the built-ins read back, and a missing sprite is a fatal error. No code of the player
// calls these functions; the native libraries a game loads do (the player exports them).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/sprite_store.h"
#include "data/general_info.h"
#include "draw/drawing_builtins_register.h"
#include "draw/native_drawing.h"
#include "draw/text_draw.h"
#include "gfx/image.h"
#include "gfx/main_window.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using call3d::call_real;
using call3d::real;
using script_values::text;

constexpr int SW = 64, SH = 32;

class NativeDrawing : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // Other fixtures free the texture slots without the default font: it is made anew here.
        draw_reset_text_and_colour();
        g_format.new_systems = false;
        builtins_free();
        drawing_builtins_register(nullptr);
        std::vector<uint32_t> pixels(8 * 6 * 2);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x0A1B2C);
        sprite = sprite_add_from_pixels(pixels.data(), 16, 6, 2, false, false, true, 2, 1);
        ASSERT_GE(sprite, 0);
    }
    void TearDown() override
    {
        while (g_target_depth > 0) surface_reset_target();
        // The built-in default font holds a texture slot: it goes first, as at the player's shut-down.
        draw_reset_text_and_colour();
        surface_free_all();
        // The case's sprite goes before the texture slots it names, as sprites do at shut-down: a
        // sprite left in the store would free whatever a later case puts in those slots.
        sprite_delete(sprite);
        texture_slots_free_all();
        builtins_free();
        GfxFixture::TearDown();
    }
    /// What `draw` leaves on a cleared surface.
    std::vector<uint32_t> picture(const std::function<void()>& draw)
    {
        const int32_t s = surface_create(SW, SH, -1);
        EXPECT_TRUE(surface_set_target(0, s));
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        draw();
        surface_reset_target();
        std::unique_ptr<Image> img(surface_read_region(s, 0, 0, SW, SH));
        std::vector<uint32_t> px(size_t(SW * SH));
        if (img) std::memcpy(px.data(), img->pixels(), px.size() * 4);
        surface_free(s, true);
        return px;
    }
    int32_t sprite = -1;
};

TEST_F(NativeDrawing, EachDrawsWhatItsBuiltInDraws)
{
    const uint32_t c1 = 0x2040FF, c2 = 0xFF4020, c3 = 0x20FF40, c4 = 0xFFFFFF;
    struct Case {
        const char* name;
        std::function<void()> native, builtin;
    };
    const std::vector<Case> cases = {
        {"text", [] { native_draw_text(3, 2, "Ab#c"); },
         [] { call_real("draw_text", {real(3), real(2), text("Ab#c")}); }},
        {"text colour", [=] { native_draw_text_colour(3, 2, "Ab", c1, c2, c3, c4, 0.8); },
         [=] { call_real("draw_text_colour", {real(3), real(2), text("Ab"), real(c1), real(c2), real(c3), real(c4), real(0.8)}); }},
        {"text ext colour", [=] { native_draw_text_ext_colour(3, 2, "Ab cd", 9, 20, c1, c2, c3, c4, 1); },
         [=] {
             call_real("draw_text_ext_colour", {real(3), real(2), text("Ab cd"), real(9), real(20), real(c1), real(c2),
                                                real(c3), real(c4), real(1)});
         }},
        {"text transformed", [] { native_draw_text_transformed(30, 10, "Ab", 1.5, 0.75, 20); },
         [] { call_real("draw_text_transformed", {real(30), real(10), text("Ab"), real(1.5), real(0.75), real(20)}); }},
        {"text transformed colour",
         [=] { native_draw_text_transformed_colour(30, 10, "Ab", 1.5, 0.75, 20, c1, c2, c3, c4, 0.9); },
         [=] {
             call_real("draw_text_transformed_colour", {real(30), real(10), text("Ab"), real(1.5), real(0.75), real(20),
                                                        real(c1), real(c2), real(c3), real(c4), real(0.9)});
         }},
        {"text ext transformed colour",
         [=] { native_draw_text_ext_transformed_colour(30, 4, "Ab cd", 8, 18, 1.25, 1, -15, c1, c2, c3, c4, 1); },
         [=] {
             call_real("draw_text_ext_transformed_colour",
                       {real(30), real(4), text("Ab cd"), real(8), real(18), real(1.25), real(1), real(-15), real(c1),
                        real(c2), real(c3), real(c4), real(1)});
         }},
        {"sprite", [this] { native_draw_sprite(nullptr, sprite, 1, 10, 9); },
         [this] { call_real("draw_sprite", {real(sprite), real(1), real(10), real(9)}); }},
        {"sprite ext, alpha byte of the colour dropped",
         [this] { native_draw_sprite_ext(nullptr, sprite, 0, 20, 12, 2, -1, 30, 0xFF80C0FFu, 0.7); },
         [this] {
             call_real("draw_sprite_ext", {real(sprite), real(0), real(20), real(12), real(2), real(-1), real(30),
                                           real(0x80C0FF), real(0.7)});
         }},
        {"sprite part", [this] { native_draw_sprite_part(nullptr, sprite, 1, 2, 1, 5, 4, 7, 8); },
         [this] {
             call_real("draw_sprite_part",
                       {real(sprite), real(1), real(2), real(1), real(5), real(4), real(7), real(8)});
         }},
    };
    const std::vector<uint32_t> blank(size_t(SW * SH), 0xFF000000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> native = picture(c.native), builtin = picture(c.builtin);
        EXPECT_NE(native, blank) << "something is drawn";
        EXPECT_EQ(native, builtin);
    }
}

TEST_F(NativeDrawing, SettersTargetsCaptionAndAMissingSprite)
{
    native_draw_set_font(-1);
    native_draw_set_halign(2);
    native_draw_set_valign(1);
    EXPECT_EQ(draw_get_halign(), 2);
    EXPECT_EQ(draw_get_valign(), 1);
    EXPECT_EQ(call_real("draw_get_halign", {}), 2);
    native_draw_set_halign(0);
    native_draw_set_valign(0);

    // The blend mode: the same device picture as the built-in's mode 1 (additive).
    const auto add = [this](const std::function<void()>& mode) {
        return picture([&] {
            mode();
            native_draw_sprite(nullptr, sprite, 0, 4, 4);
            native_draw_sprite(nullptr, sprite, 0, 6, 5);
            call_real("gpu_set_blend_mode", {real(0)});
        });
    };
    EXPECT_EQ(add([] { native_gpu_set_blend_mode(1); }), add([] { call_real("gpu_set_blend_mode", {real(1)}); }));

    const int32_t s = surface_create(8, 8, -1);
    EXPECT_TRUE(native_surface_set_target(s));
    EXPECT_EQ(call_real("surface_get_target", {}), s);
    surface_reset_target();

    // The caption takes the display-mode test of the built-in.
    const uint32_t flags = g_game_flags;
    g_game_flags = 0x400;
    native_window_set_caption("native");
    EXPECT_STREQ(window_get_caption(), "native");
    g_game_flags = 0;
    native_window_set_caption("ignored");
    EXPECT_STREQ(window_get_caption(), "native");
    g_game_flags = flags;

    // A missing sprite is fatal: trapped here (as a try block would), nothing drawn.
    const uint8_t trapped = g_errors_trapped;
    g_errors_trapped = 1;
    g_error_happened = 0;
    const std::vector<uint32_t> after = picture([this] { native_draw_sprite(nullptr, sprite + 50, 0, 0, 0); });
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_EQ(after, std::vector<uint32_t>(size_t(SW * SH), 0xFF000000u));
    g_errors_trapped = trapped;
    g_error_happened = 0;
}

}  // namespace
