// tests/gfx/frame_copy_test.cpp: a whole copy into the frame texture, made only when needed, gives
// the same pixels as one made at once, whatever happens to either side afterwards.
#include "gfx/device_steps.h"
#include "gfx/frame_copy.h"
#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

class FrameCopy : public GfxFixture {
protected:
    static constexpr Rgba RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255};

    /// A render target `c` all over, and the frame texture (the current target) given a copy of it.
    Texture* copied_surface(Rgba c)
    {
        Texture* s = gfx_texture_create(W, H, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(gpu_begin_frame());
        fill(GREEN);  // what the frame held before the copy
        gfx_set_target(0, s);
        fill(c);
        gfx_set_target(0, g_frame_texture);
        EXPECT_TRUE(gfx_copy_to_target(s));
        return s;
    }
    /// Ends the frame and composes the window: its pixels, rows counted from the bottom as its
    /// framebuffer counts them; the targets are applied again afterwards.
    static std::vector<Rgba> composed_window()
    {
        gfx_end_frame();
        gfx_compose_backbuffer();
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<Rgba> px = read(0, 0, W, H);
        gfx_apply_targets();
        return px;
    }
};

TEST_F(FrameCopy, TheWindowAndTheFrameTextureShowTheCopiedTexels)
{
    Texture* s = copied_surface(RED);
    EXPECT_TRUE(all_are(composed_window(), RED)) << "the window";
    EXPECT_TRUE(all_are(texels(g_frame_texture), RED)) << "the frame texture";
    EXPECT_EQ(frame_copy_owed(), nullptr);
    EXPECT_TRUE(gfx_texture_free(s));
}

TEST_F(FrameCopy, ChangesAfterTheCopyLeaveItAsItWas)
{
    // Each change to the copied texture comes after the copy: the frame texture and the window keep
    // the red copy, the texture itself shows the change.
    struct Case {
        const char* what;
        void (*change)(Texture* s);
        Rgba corner;  // the copied texture's top-left texel afterwards
    };
    const Case cases[] = {
        {"a whole clear", [](Texture* s) { gfx_set_target(0, s); fill(BLUE); gfx_set_target(0, g_frame_texture); }, BLUE},
        {"a partial clear", [](Texture* s) { gfx_set_target(0, s); fill(BLUE, 0, 0, 4, 4); gfx_set_target(0, g_frame_texture); }, BLUE},
        {"a pixel write", [](Texture* s) { const uint32_t px = rgba_word(BLUE); gfx_write_texture_region(&px, s, 0, 0, 1, 1); }, BLUE},
        {"a copy into it", [](Texture* s) {
             Texture* other = gfx_texture_create(W, H, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
             gfx_set_target(0, other);
             fill(BLUE);
             gfx_set_target(0, s);
             EXPECT_TRUE(gfx_copy_to_target(other));
             gfx_set_target(0, g_frame_texture);
             gfx_texture_free(other);
         }, BLUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture* s = copied_surface(RED);
        c.change(s);
        EXPECT_EQ(texels(s)[0], c.corner);
        EXPECT_TRUE(all_are(composed_window(), RED)) << "the window";
        EXPECT_TRUE(all_are(texels(g_frame_texture), RED)) << "the frame texture";
        EXPECT_TRUE(gfx_texture_free(s));
    }
    // Freed straight after the copy, the texture leaves its texels behind.
    Texture* s = copied_surface(RED);
    EXPECT_TRUE(gfx_texture_free(s));
    EXPECT_TRUE(all_are(texels(g_frame_texture), RED));
    gpu_present(true);
}

TEST_F(FrameCopy, DrawingIntoTheFrameAfterTheCopyDrawsOverIt)
{
    Texture* s = copied_surface(RED);
    fill(BLUE, 2, 3, 5, 4);  // drawn through the pipeline: a partial clear is a quad
    const std::vector<Rgba> px = texels(g_frame_texture);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
            ASSERT_EQ(px[size_t(y) * W + size_t(x)], inside ? BLUE : RED) << "at " << x << "," << y;
        }
    // So does a shape drawn through the batch with no clear before it (the copy is made before the
    // draw), and the window shows both.
    Texture* u = copied_surface(RED);
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
    const uint32_t blue = rgba_word(BLUE);
    v[0] = {2, 3, 0, blue}; v[1] = {7, 3, 0, blue}; v[2] = {2, 7, 0, blue};
    v[3] = {7, 3, 0, blue}; v[4] = {7, 7, 0, blue}; v[5] = {2, 7, 0, blue};
    gfx_batch_flush();
    const std::vector<Rgba> shown = composed_window();
    const std::vector<Rgba> drawn = texels(g_frame_texture);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgba want = x >= 2 && x < 7 && y >= 3 && y < 7 ? BLUE : RED;
            ASSERT_EQ(drawn[size_t(y) * W + size_t(x)], want) << "the frame texture at " << x << "," << y;
            // The window's framebuffer counts rows from the bottom.
            ASSERT_EQ(shown[size_t(H - 1 - y) * W + size_t(x)], want) << "the window at " << x << "," << y;
        }
    EXPECT_TRUE(gfx_texture_free(u));
    // A whole clear of the frame texture replaces the copy outright.
    ASSERT_TRUE(gpu_begin_frame());
    Texture* t = copied_surface(RED);
    fill(BLUE);
    EXPECT_EQ(frame_copy_owed(), nullptr);
    EXPECT_TRUE(all_are(texels(g_frame_texture), BLUE));
    gpu_present(true);
    EXPECT_TRUE(gfx_texture_free(s));
    EXPECT_TRUE(gfx_texture_free(t));
}

}  // namespace
