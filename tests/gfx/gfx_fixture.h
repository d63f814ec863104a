// tests/gfx/gfx_fixture.h: a headless main window with the graphics device started, and pixel read-back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/pixel_read.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
/// 0xAABBGGRR as the device takes it.
inline uint32_t rgba_word(Rgba c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24; }

class GfxFixture : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        video = true;
        window_create(W, H);
        ASSERT_NE(g_main_window, nullptr);
        ASSERT_TRUE(gpu_init(g_main_window, W, H, 0));
    }
    void TearDown() override
    {
        gpu_shutdown();
        window_destroy();
        if (video) sdl_video_stop();
    }
    /// Pixels of the current target, rows top-down as the device draws them.
    static std::vector<Rgba> read(int x, int y, int w, int h)
    {
        gfx_batch_flush();
        std::vector<Rgba> px(size_t(w) * size_t(h));
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static Rgba pixel(int x, int y) { return read(x, y, 1, 1)[0]; }
    /// Level 0 of `t`, rows top-down, through the device's read-back.
    static std::vector<Rgba> texels(Texture* t)
    {
        uint32_t* p = gfx_read_texture_region(t, 0, 0, W, H);
        std::vector<Rgba> px(size_t(W) * H);
        if (p) std::memcpy(static_cast<void*>(px.data()), p, px.size() * 4);
        std::free(p);
        return px;
    }
    /// Clears the current target (wholly, or the box x, y, w, h) to `c`.
    static void fill(Rgba c, int x = 0, int y = 0, int w = W, int h = H)
    {
        gfx_set_viewport_scissor(x, y, w, h);
        gfx_clear(rgba_word(c), 1.0f, 0, CLEAR_COLOUR);
        gfx_set_viewport_scissor(0, 0, W, H);
    }
    bool video = false;
};

/// Every pixel of `px` is `c`; names the first that is not.
inline ::testing::AssertionResult all_are(const std::vector<Rgba>& px, Rgba c)
{
    for (size_t i = 0; i < px.size(); ++i)
        if (!(px[i] == c)) return ::testing::AssertionFailure() << "pixel " << i << " is " << px[i] << ", expected " << c;
    return ::testing::AssertionSuccess();
}
