// tests/draw/display_reset_test.cpp: the display and window rows against what SDL reports for the
// headless window, and the display reset: requested by its built-in, it frees the surfaces once,
// at the next frame, and a mode change resets at once.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "draw/drawing_builtins_register.h"
#include "gfx/display_mode.h"
#include "gfx/main_window.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "platform/sdl_window.h"
#include "runtime/builtin_registry.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using call3d::call_real;
using call3d::reals;

class DisplayReset : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        builtins_free();
        drawing_builtins_register(nullptr);
    }
    void TearDown() override
    {
        builtins_free();
        surface_free_all();
        g_display_change_countdown = 0;
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
};

TEST_F(DisplayReset, WindowAndDisplayRowsAnswerWhatTheWindowSystemReports)
{
    SDL_Window* w = g_main_window->sdl;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(call_real("window_get_x", {}), x);
    EXPECT_EQ(call_real("window_get_y", {}), y);
    EXPECT_EQ(call_real("window_get_width", {}), width);
    EXPECT_EQ(call_real("window_get_height", {}), height);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(w), &mode), 0) << SDL_GetError();
    EXPECT_EQ(call_real("display_get_width", {}), mode.w);
    EXPECT_EQ(call_real("display_get_height", {}), mode.h);
    EXPECT_EQ(call_real("display_get_frequency", {}), mode.refresh_rate > 0 ? mode.refresh_rate : -1);

    // Each output: the part of the rectangle on it, then its bounds; zeros where it misses.
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &bounds), 0) << SDL_GetError();
    const std::vector<double> meets = call3d::call_array("display_get_outputs", reals({-50, 10, 20, 30}));
    ASSERT_GE(meets.size(), 8u);
    EXPECT_EQ(std::vector<double>(meets.begin(), meets.begin() + 8),
              (std::vector<double>{double(bounds.x), 10, 20, 30, double(bounds.x), double(bounds.y),
                                   double(bounds.x + bounds.w), double(bounds.y + bounds.h)}));
    const std::vector<double> misses = call3d::call_array("display_get_outputs", reals({-900, -900, -800, -800}));
    ASSERT_GE(misses.size(), 8u);
    EXPECT_EQ(std::vector<double>(misses.begin(), misses.begin() + 4), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(misses[6], bounds.x + bounds.w);
}

TEST_F(DisplayReset, TheResetBuiltInFreesSurfacesOnceAtTheNextFrame)
{
    const int32_t before = surface_create(16, 16, -1);
    ASSERT_GE(before, 0);
    call_real("display_reset", reals({0, 0}));
    EXPECT_EQ(g_display_change_countdown, 1);
    EXPECT_TRUE(surface_exists(before)) << "nothing happens before the next frame";
    display_change_tick();
    EXPECT_FALSE(surface_exists(before));
    EXPECT_EQ(g_display_change_countdown, 0);
    const int32_t after = surface_create(16, 16, -1);
    display_change_tick();
    EXPECT_TRUE(surface_exists(after)) << "the reset ran once";

    // A mode change resets at once, whether it was taken or not.
    call_real("display_set_size", reals({123, 45}));
    EXPECT_FALSE(surface_exists(after));
}

}  // namespace
