// tests/gfx/known_fill_test.cpp: a whole clear skipped because the texture already holds its colour
// leaves the same texels as one made, whatever changed the texture, or its name, in between.
#include "gfx/device_steps.h"
#include "gfx/known_fill.h"
#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/texture.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

class KnownFill : public GfxFixture {
protected:
    static constexpr Rgba RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255};

    static Texture* target() { return gfx_texture_create(W, H, 0, TEXCREATE_TARGET, TEXFMT_RGBA8); }
    /// Wholly clears `t` to `c` with `t` as the target; the frame texture is the target afterwards.
    static void fill_texture(Texture* t, Rgba c)
    {
        gfx_set_target(0, t);
        fill(c);
        gfx_set_target(0, g_frame_texture);
    }
};

TEST_F(KnownFill, TheSameClearAfterAChangeFillsAgain)
{
    // The texture is red all over, then changed, then cleared to red again: it must be red all over.
    struct Case {
        const char* what;
        void (*change)(Texture* t);
    };
    const Case cases[] = {
        {"a draw into it", [](Texture* t) { gfx_set_target(0, t); fill(BLUE, 1, 1, 4, 4); gfx_set_target(0, g_frame_texture); }},
        {"a pixel write", [](Texture* t) { const uint32_t px = rgba_word(BLUE); gfx_write_texture_region(&px, t, 3, 2, 1, 1); }},
        {"a copy into it", [](Texture* t) {
             Texture* other = target();
             fill_texture(other, BLUE);
             gfx_set_target(0, t);
             EXPECT_TRUE(gfx_copy_to_target(other));
             gfx_set_target(0, g_frame_texture);
             gfx_texture_free(other);
         }},
        {"a clear to another colour", [](Texture* t) { fill_texture(t, BLUE); }},
    };
    ASSERT_TRUE(gpu_begin_frame());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture* t = target();
        fill_texture(t, RED);
        c.change(t);
        EXPECT_FALSE(all_are(texels(t), RED)) << "the change shows";
        fill_texture(t, RED);
        EXPECT_TRUE(all_are(texels(t), RED));
        EXPECT_TRUE(gfx_texture_free(t));
    }
    gpu_present(true);
}

TEST_F(KnownFill, ANameGivenAgainOrALostContextHoldsNothingKnown)
{
    ASSERT_TRUE(gpu_begin_frame());
    // Drivers may give a deleted name to the next texture, which starts cleared: a freed texture's
    // name is known to hold nothing.
    Texture* a = target();
    fill_texture(a, RED);
    const uint32_t name = a->device->texture;
    const uint8_t red[4] = {RED.r, RED.g, RED.b, RED.a};
    EXPECT_TRUE(known_fill_matches(name, red));
    EXPECT_TRUE(gfx_texture_free(a));
    EXPECT_FALSE(known_fill_matches(name, red));
    Texture* b = target();
    fill_texture(b, RED);
    EXPECT_TRUE(all_are(texels(b), RED));
    gpu_present(true);

    // A lost context takes the texels; the re-created texture is cleared to red again for real.
    const uint32_t b_name = b->device->texture;
    g_gfx_test_lose_context = true;
    gpu_present(true);
    ASSERT_TRUE(gfx_device_ready());
    ASSERT_TRUE(gpu_begin_frame());
    EXPECT_FALSE(known_fill_matches(b_name, red)) << "names of the lost context";
    fill_texture(b, RED);
    EXPECT_TRUE(all_are(texels(b), RED)) << "after a lost context";
    gpu_present(true);
    EXPECT_TRUE(gfx_texture_free(b));
}

TEST_F(KnownFill, TheFrameTextureClearedAgainAfterACopyIntoIt)
{
    // The frame texture is blue all over, then given a red copy (made when it is read), then
    // cleared to blue again.
    ASSERT_TRUE(gpu_begin_frame());
    fill(BLUE);
    Texture* s = target();
    fill_texture(s, RED);
    ASSERT_TRUE(gfx_copy_to_target(s));
    EXPECT_TRUE(all_are(texels(g_frame_texture), RED));
    fill(BLUE);
    EXPECT_TRUE(all_are(texels(g_frame_texture), BLUE));
    gpu_present(true);
    EXPECT_TRUE(gfx_texture_free(s));
}

TEST_F(KnownFill, RoomFramesShowEachFramesClear)
{
    // The room's frame: the surface cleared, copied into the frame texture, the window composed.
    // The surface and the frame texture swap device textures from frame to frame; each frame
    // shows its own colour, repeated or not.
    Texture* s = target();
    const Rgba colours[] = {RED, RED, RED, BLUE, RED, RED, GREEN, GREEN};
    for (size_t i = 0; i < sizeof colours / sizeof colours[0]; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(gpu_begin_frame());
        fill_texture(s, colours[i]);
        ASSERT_TRUE(gfx_copy_to_target(s));
        gfx_end_frame();
        gfx_compose_backbuffer();
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(all_are(read(0, 0, W, H), colours[i])) << "the window";
        gfx_apply_targets();
        if (i == 5) {
            // Once in a while something reads both sides.
            EXPECT_TRUE(all_are(texels(s), colours[i])) << "the surface";
            EXPECT_TRUE(all_are(texels(g_frame_texture), colours[i])) << "the frame texture";
        }
        gpu_present(true);
    }
    EXPECT_TRUE(gfx_texture_free(s));
}

}  // namespace
