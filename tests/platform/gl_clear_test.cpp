// tests/platform/gl_clear_test.cpp: a headless OpenGL 3.3 core context clears to a colour that reads back exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl_api.h"
#include "platform/gl_context.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"

namespace {

// Clears a hidden 64x48 window, and then an offscreen texture, to a handful of colours and
// compares the bytes read back with the bytes asked for. SetUp starts video, then the window, then
// the context, since each needs the one before, and TearDown undoes them in reverse. Pixels come
// from whichever framebuffer is bound for reading, so the tests that read bind their target first.
class GlClear : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        // Set only once the start has succeeded: gtest runs TearDown even after a failed ASSERT in
        // SetUp, and video that never started must not be stopped.
        video = true;
        ASSERT_TRUE(sdl_window_create(window, {.title = "gl clear", .width = 64, .height = 48, .visible = false}, why)) << why;
        ASSERT_TRUE(gl_context_create(ctx, window, why)) << why;
    }
    void TearDown() override
    {
        gl_context_destroy(ctx);
        sdl_window_destroy(window);
        if (video) sdl_video_stop();
    }
    // Reads the whole w x h area of the bound read framebuffer as RGBA bytes.
    static std::vector<uint8_t> read_rgba(int w, int h)
    {
        // The 0xCD fill (205) matches no channel in COLOURS, so a read that writes nothing fails
        // the comparison.
        std::vector<uint8_t> px(size_t(w) * h * 4, 0xCD);
        // Alignment 1 means rows carry no padding, so the window needs exactly 64 * 48 * 4 = 12288
        // bytes.
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    bool video = false;
    PlatformWindow window;
    GlContext ctx;
};

struct Rgba { uint8_t r, g, b, a; };

// Every pixel of `px` equals `c`; reports the first one that does not.
::testing::AssertionResult all_pixels(const std::vector<uint8_t>& px, Rgba c)
{
    // Pixels count row by row from the bottom left: in a 64 wide read, pixel 70 is column 6 of row
    // 1. An empty buffer passes.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        if (px[i] != c.r || px[i + 1] != c.g || px[i + 2] != c.b || px[i + 3] != c.a)
            return ::testing::AssertionFailure() << "pixel " << i / 4 << ": expected " << int(c.r) << "," << int(c.g)
                                                 << "," << int(c.b) << "," << int(c.a) << " got " << int(px[i]) << ","
                                                 << int(px[i + 1]) << "," << int(px[i + 2]) << "," << int(px[i + 3]);
    }
    return ::testing::AssertionSuccess();
}

const Rgba COLOURS[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {51, 102, 153, 255}, {0, 0, 0, 0}, {255, 255, 255, 128}};

TEST_F(GlClear, ContextIsCoreThreeThreeOrLater)
{
    // The minor version counts only when the major is 3, so 4.0 passes and 3.2 fails.
    EXPECT_TRUE(ctx.major > 3 || (ctx.major == 3 && ctx.minor >= 3)) << ctx.major << "." << ctx.minor;
    ASSERT_NE(g_gl.glGetString, nullptr);
    const char* version = reinterpret_cast<const char*>(g_gl.glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Core"), std::string::npos) << version;
    int w = 0, h = 0;
    sdl_window_get_drawable_size(window, w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

TEST_F(GlClear, WindowFramebufferReadsBackTheClearColour)
{
    for (Rgba c : COLOURS) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a));
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl.glViewport(0, 0, 64, 48);
        g_gl.glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        // The window's alpha channel may be absent on some drivers: compare colour only there.
        auto px = read_rgba(64, 48);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = c.a;
        EXPECT_TRUE(all_pixels(px, c));
        EXPECT_TRUE(GL_CHECK("window clear"));
    }
}

TEST_F(GlClear, FramebufferObjectReadsBackTheClearColour)
{
    GLuint tex = 0, fbo = 0;
    g_gl.glGenTextures(1, &tex);
    g_gl.glBindTexture(GL_TEXTURE_2D, tex);
    // Null data allocates the texture without contents. GL_RGBA8 stores eight bits of alpha, so
    // here alpha is compared too.
    g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.glGenFramebuffers(1, &fbo);
    // GL_FRAMEBUFFER binds for both drawing and reading, so glClear and glReadPixels reach the
    // same texture.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    ASSERT_EQ(g_gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    g_gl.glViewport(0, 0, 32, 16);
    for (Rgba c : COLOURS) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a));
        g_gl.glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(all_pixels(read_rgba(32, 16), c));
    }
    EXPECT_TRUE(GL_CHECK("framebuffer clear"));
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.glDeleteFramebuffers(1, &fbo);
    g_gl.glDeleteTextures(1, &tex);
}

}  // namespace
