// tests/gfx/device_test.cpp: frames cleared and composed headless, resizing, and re-creation after context loss.
#include "gfx/device_steps.h"
#include "platform/window_events.h"
#include "tests/gfx/gfx_fixture.h"

#include <SDL2/SDL.h>

#include "gfx/display_mode.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "platform/sdl_window.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"

namespace {

using GfxDevice = GfxFixture;

TEST_F(GfxDevice, FrameClearReadsBackTheColour)
{
    // Within {51, 102, 153, 255} and {10, 200, 30, 128} the four channels all differ, so swapped
    // channels would fail, and the alphas 0 and 128 show that a clear stores alpha as given.
    const Rgba colours[] = {{255, 0, 0, 255}, {51, 102, 153, 255}, {0, 0, 0, 0}, {10, 200, 30, 128}};
    for (Rgba c : colours) {
        SCOPED_TRACE(testing::Message() << c);
        ASSERT_TRUE(gpu_begin_frame());
        gfx_clear(rgba_word(c), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
        EXPECT_TRUE(all_are(read(0, 0, W, H), c));
        ASSERT_TRUE(gpu_present(true));
    }
}

TEST_F(GfxDevice, ClearWithSmallerViewportPaintsOnlyThatRectangle)
{
    // The front colour's alpha of 200 tells a plain overwrite from a blend: mixed over opaque
    // blue, the rectangle would not read back as exactly {255, 255, 0, 200}.
    const Rgba back{0, 0, 255, 255}, front{255, 255, 0, 200};
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(rgba_word(back), 1.0f, 0, CLEAR_COLOUR);
    // Counted after the whole clear, so the difference of one below belongs to the partial clear
    // alone.
    const uint64_t draws = g_batch_stats.draw_calls;
    gfx_set_viewport_scissor(8, 4, 20, 10);
    gfx_clear(rgba_word(front), 1.0f, 0, CLEAR_COLOUR);
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 1) << "a partial clear is drawn";
    gfx_set_viewport_scissor(0, 0, W, H);
    const std::vector<Rgba> px = read(0, 0, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The box starts at 8, 4 and is 20 by 10, so its far edges are exclusive: columns 8 to
            // 27 and rows 4 to 13 are yellow, column 28 and row 14 are blue again.
            const bool inside = x >= 8 && x < 28 && y >= 4 && y < 14;
            ASSERT_EQ(px[size_t(y) * W + size_t(x)], inside ? front : back) << "at " << x << "," << y;
        }
    // A depth-only clear through the drawing path writes no colour.
    gfx_set_viewport_scissor(0, 0, 10, 10);
    // The colour given here is neither back nor front, and the pixel read below, 1, 1, lies inside
    // this 10 by 10 box but outside the yellow one, so a stray colour write would show there.
    gfx_clear(rgba_word({1, 2, 3, 4}), 1.0f, 0, CLEAR_DEPTH);
    gfx_set_viewport_scissor(0, 0, W, H);
    EXPECT_EQ(pixel(1, 1), back);
    gpu_present(true);
}

TEST_F(GfxDevice, CompositionShowsTheFrameUprightInTheWindow)
{
    // Top-left quarter red, the rest green; the window's framebuffer counts rows from the bottom.
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(rgba_word({0, 255, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
    gfx_set_viewport_scissor(0, 0, W / 2, H / 2);
    gfx_clear(rgba_word({255, 0, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
    gfx_set_viewport_scissor(0, 0, W, H);
    gfx_end_frame();
    // Composed but not presented, because the contents of a back buffer are undefined once it has
    // been swapped.
    gfx_compose_backbuffer();
    // This binds the window's own framebuffer straight through GL, past the target bookkeeping,
    // which is why gfx_apply_targets has to follow once the pixels are read.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Row 2 from the top is row H - 1 - 2 = H - 3 counted from the bottom. An image composed
    // upside down would put red at 2, 2 instead.
    EXPECT_EQ(pixel(2, H - 3), (Rgba{255, 0, 0, 255})) << "top-left of the window";
    EXPECT_EQ(pixel(2, 2), (Rgba{0, 255, 0, 255})) << "bottom-left of the window";
    EXPECT_EQ(pixel(W - 3, H - 3), (Rgba{0, 255, 0, 255})) << "top-right of the window";
    gfx_apply_targets();
    EXPECT_EQ(g_render_states.get(RS_ALPHA_BLEND), 1u) << "composition leaves the cache alone";
}

TEST_F(GfxDevice, FrameCopyStretchesAnOddSizedFrameWhateverTheDrawingState)
{
    // A frame texture of half the window's size (as while a resize is pending) covers the whole window,
    // point-sampled as stage 0 is set; colour writes and blending set off at the device do not matter.
    Texture* const frame = g_frame_texture;
    Texture* half = gfx_texture_create(W / 2, H / 2, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    ASSERT_NE(half, nullptr);
    // Swapping the global makes the frame steps below work on the small texture. The real one is
    // kept in `frame` and must be put back before the test ends.
    g_frame_texture = half;
    ASSERT_TRUE(gpu_begin_frame());
    gfx_set_viewport_scissor(0, 0, W / 2, H / 2);
    gfx_clear(rgba_word({0, 0, 255, 255}), 1.0f, 0, CLEAR_COLOUR);
    // Columns 3 to 7 and rows 2 to 5 of the small texture should cover columns 6 to 15 and rows 4
    // to 11 from the top of the window, each texel becoming a 2 by 2 block.
    gfx_set_viewport_scissor(3, 2, 5, 4);
    gfx_clear(rgba_word({255, 255, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
    gfx_end_frame();
    gfx_set_render_state(RS_COLOUR_WRITE, 0);
    gfx_set_render_state(RS_ALPHA_BLEND, 0);
    // The states go to the device before the copy. If colour writes stayed off during it, the
    // window would not receive the frame and the pixel loop below would fail.
    gfx_apply_pipeline_state(true);
    gfx_compose_backbuffer();
    EXPECT_TRUE(g_pipeline.values.alpha_blend) << "device-level blending is on after every copy";
    // Colour writes are needed again by later clears and draws; reading pixels back does not
    // depend on them.
    gfx_set_render_state(RS_COLOUR_WRITE, 15);
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<Rgba> px = read(0, 0, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Columns 6 and 7 both give sx = 3, the first inside column, while 5 gives 2. Window
            // row H - 5 gives sy = 4 / 2 = 2, inside, and row H - 4 gives 3 / 2 = 1, outside.
            const int sx = x / 2, sy = (H - 1 - y) / 2;  // window rows count from the bottom
            const bool inside = sx >= 3 && sx < 8 && sy >= 2 && sy < 6;
            const Rgba want = inside ? Rgba{255, 255, 0, 255} : Rgba{0, 0, 255, 255};
            ASSERT_EQ(px[size_t(y) * W + size_t(x)], want) << "at " << x << "," << y;
        }
    g_frame_texture = frame;
    // The target moves back to the real frame texture first, since gfx_texture_free refuses a
    // texture that is still a current render target.
    gfx_set_target(0, frame);
    gfx_set_viewport_scissor(0, 0, W, H);
    EXPECT_TRUE(gfx_texture_free(half));
}

TEST_F(GfxDevice, FramesOpenOnceAndPresentOnlyWhenAsked)
{
    ASSERT_TRUE(gpu_begin_frame());
    // Beginning again while a frame is open must not nest: the single gpu_present below is enough
    // to leave frame_open false.
    gfx_begin_frame();
    const uint64_t presents = g_gfx_stats.presents;
    // With false the frame is still closed and the call still succeeds; only the count of presents
    // stays where it was.
    EXPECT_TRUE(gpu_present(false));
    EXPECT_EQ(g_gfx_stats.presents, presents);
    EXPECT_FALSE(g_gfx.frame_open);
    ASSERT_TRUE(gpu_begin_frame());
    EXPECT_TRUE(gpu_present(true));
    EXPECT_EQ(g_gfx_stats.presents, presents + 1);
    // While a display change is due this very frame, nothing is presented.
    g_display_change_countdown = 1;
    ASSERT_TRUE(gpu_begin_frame());
    EXPECT_TRUE(gpu_present(true));
    EXPECT_EQ(g_gfx_stats.presents, presents + 1);
    g_display_change_countdown = 0;
    ASSERT_TRUE(gpu_begin_frame());
    EXPECT_TRUE(gpu_present(true));
    EXPECT_EQ(g_gfx_stats.presents, presents + 2);
}

// Flipping at once closes the open frame (its pending batch is drawn into the frame texture),
// shows the window, hidden until its first frame, and presents once; with no frame open it opens
// and presents one; without a device it does nothing.
TEST_F(GfxDevice, FlipNowDrawsThePendingFrameShowsTheWindowAndPresents)
{
    // Asserted first, because the check for a shown window further down would prove nothing if the
    // window were visible already.
    ASSERT_FALSE(SDL_GetWindowFlags(g_main_window->sdl) & SDL_WINDOW_SHOWN) << "hidden until a frame is shown";
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(rgba_word({0, 0, 200, 255}), 1.0f, 0, CLEAR_COLOUR);
    const uint64_t draws = g_batch_stats.draw_calls, presents = g_gfx_stats.presents;
    const Rgba red{255, 0, 0, 255};
    const uint32_t w = rgba_word(red);
    // The batch is deliberately left without a flush. Its two triangles cover the whole target, so
    // if gfx_flip_now dropped them the frame texture would still hold the blue of the clear.
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
    v[0] = {0, 0, 0, w}; v[1] = {W, 0, 0, w}; v[2] = {0, H, 0, w};
    v[3] = {W, 0, 0, w}; v[4] = {W, H, 0, w}; v[5] = {0, H, 0, w};
    gfx_flip_now();
    // The pending batch accounts for the one extra draw, so composing the window adds nothing to
    // this count.
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 1);
    EXPECT_EQ(g_gfx_stats.presents, presents + 1);
    EXPECT_FALSE(g_gfx.frame_open);
    EXPECT_TRUE(SDL_GetWindowFlags(g_main_window->sdl) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(all_are(texels(g_frame_texture), red));
    gfx_flip_now();
    EXPECT_EQ(g_gfx_stats.presents, presents + 2);
    EXPECT_FALSE(g_gfx.frame_open);
    EXPECT_TRUE(all_are(texels(g_frame_texture), red)) << "an empty frame leaves the frame texture alone";
    gpu_shutdown();
    gfx_flip_now();
    EXPECT_EQ(g_gfx_stats.presents, presents + 2);
    // The device is started again so that the test ends as it began, with one running.
    ASSERT_TRUE(gpu_init(g_main_window, W, H, 0));
}

TEST_F(GfxDevice, ResizeRebuildsFrameTargetsOnceAndDrawingContinues)
{
    struct Case { const char* name; int w, h; bool by_user; };
    const Case cases[] = {{"the game asks for a size", 100, 80, false}, {"the user resizes the window", 72, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t builds = g_gfx_stats.frame_texture_builds;
        // Resizing through SDL goes round window_set_size, so the program learns of the new size
        // only when the events are pumped.
        if (c.by_user) SDL_SetWindowSize(g_main_window->sdl, c.w, c.h);  // arrives as window events
        else window_set_size(c.w, c.h);
        // The countdown starts at 10, so at one step per tick it runs out in frame 9. The
        // remaining four frames give a second, unwanted rebuild the chance to show.
        for (int frame = 0; frame < 14; ++frame) {
            window_events_pump();
            // Checked between the pump, which must already have left the countdown at its start
            // value, and the first tick, which moves it on.
            if (frame == 0) {
                EXPECT_EQ(g_display_change_countdown, 10);
            }
            display_change_tick();
            ASSERT_TRUE(gpu_begin_frame());
            gfx_clear(rgba_word({9, 8, 7, 255}), 1.0f, 0, CLEAR_COLOUR);
            gpu_present(true);
        }
        // One rebuild per change of size, however many window events that change brought.
        EXPECT_EQ(g_gfx_stats.frame_texture_builds, builds + 1);
        EXPECT_EQ(g_display_change_countdown, 0);
        ASSERT_NE(g_frame_texture, nullptr);
        EXPECT_EQ(g_frame_texture->width, c.w);
        EXPECT_EQ(g_frame_texture->height, c.h);
        int sw = 0, sh = 0;
        screen_get_size(sw, sh);
        EXPECT_EQ(sw, c.w);
        EXPECT_EQ(sh, c.h);
        ASSERT_TRUE(gpu_begin_frame());
        // A colour other than the loop's {9, 8, 7}, so the read over the full new size cannot pass
        // on texels left from earlier frames.
        gfx_clear(rgba_word({200, 100, 50, 255}), 1.0f, 0, CLEAR_COLOUR);
        EXPECT_TRUE(all_are(read(0, 0, c.w, c.h), {200, 100, 50, 255}));
        gpu_present(true);
    }
}

TEST_F(GfxDevice, ContextLossRecreatesEverythingFromCpuData)
{
    // Each word reads 0xAABBGGRR: on a little-endian machine 0xFF0000FF lies in memory as FF 00 00
    // FF, which is opaque red in RGBA order.
    const uint32_t px[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};  // red, green, blue, white
    Texture* t = gfx_texture_from_rgba(px, 2, 2);
    ASSERT_NE(t, nullptr);
    auto draw_texture = [&] {
        gfx_clear(rgba_word({0, 0, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
        // Pixel 5 samples at 5.5 / 20 of the texture's width, which is 0.55 texels and just past
        // the first texel's centre at 0.5. Linear filtering would mix in a little of its
        // neighbour, and the exact comparisons below would fail.
        gpu_set_tex_filter(false);
        auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_STRIP, t, VERTEX_FORMAT_TEXTURED, 4));
        // Texture coordinates come first, then colour, then position. The 2 by 2 texture is spread
        // over 20 by 20 pixels, so each texel covers 10 by 10, and 5 and 15 fall well inside one.
        v[0] = {0, 0, 0xFFFFFFFFu, 0, 0, 0};
        v[1] = {1, 0, 0xFFFFFFFFu, 20, 0, 0};
        v[2] = {0, 1, 0xFFFFFFFFu, 0, 20, 0};
        v[3] = {1, 1, 0xFFFFFFFFu, 20, 20, 0};
        gfx_batch_flush();
    };
    ASSERT_TRUE(gpu_begin_frame());
    draw_texture();
    const Rgba before[4] = {pixel(5, 5), pixel(15, 5), pixel(5, 15), pixel(15, 15)};
    EXPECT_EQ(before[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(before[1], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(before[2], (Rgba{0, 0, 255, 255}));
    const uint64_t resets = g_gfx_stats.device_resets;
    // The loss is simulated, and the present that follows is where it is noticed and the one reset
    // counted.
    g_gfx_test_lose_context = true;
    gpu_present(true);
    EXPECT_EQ(g_gfx_stats.device_resets, resets + 1);
    ASSERT_TRUE(gfx_device_ready());
    EXPECT_EQ(t->device, nullptr) << "device objects were dropped with the context";
    ASSERT_TRUE(gpu_begin_frame());
    // The same Texture pointer is drawn with again and nothing is uploaded by the test, so the
    // texels can only come from the CPU copy that `t` kept.
    draw_texture();
    EXPECT_EQ(pixel(5, 5), before[0]);
    EXPECT_EQ(pixel(15, 5), before[1]);
    EXPECT_EQ(pixel(5, 15), before[2]);
    EXPECT_EQ(pixel(15, 15), before[3]);
    gpu_present(true);
    gfx_texture_free(t);
}

TEST_F(GfxDevice, RenderTargetSetsTakeClearsAndRefuseBeingSampled)
{
    Texture* a = gfx_texture_create(32, 16, 0, TEXCREATE_TARGET | TEXCREATE_DEPTH, TEXFMT_RGBA8);
    Texture* b = gfx_texture_create(32, 16, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->cpu, nullptr) << "render targets keep no CPU copy";
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, a);
    gfx_set_target(1, b);
    gfx_set_viewport_scissor(0, 0, 32, 16);
    gfx_clear(rgba_word({1, 2, 3, 4}), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);  // whole targets: a plain clear
    gfx_set_viewport_scissor(4, 4, 8, 8);
    gfx_clear(rgba_word({250, 0, 0, 255}), 1.0f, 0, CLEAR_COLOUR);            // part: drawn into each target
    gfx_set_viewport_scissor(0, 0, 32, 16);
    for (GLenum attachment : {GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_COLOR_ATTACHMENT1)}) {
        SCOPED_TRACE(attachment - GL_COLOR_ATTACHMENT0);
        // pixel reads from the selected attachment, so the same two positions check `a` and then
        // `b`: 1, 1 lies outside the drawn box of 4 to 11, and 6, 6 inside it.
        g_gl.glReadBuffer(attachment);
        EXPECT_EQ(pixel(1, 1), (Rgba{1, 2, 3, 4}));
        EXPECT_EQ(pixel(6, 6), (Rgba{250, 0, 0, 255}));
    }
    // The read buffer is a property of the bound framebuffer object and would otherwise stay on
    // the second attachment.
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(gfx_get_target(0), a);
    EXPECT_EQ(gfx_get_target(1), b);

    const int errors = gfx_log_error_count();
    gfx_set_texture(1, a);  // a current target of a pushed set cannot be drawn with
    EXPECT_EQ(gfx_log_error_count(), errors + 1);
    EXPECT_FALSE(gfx_texture_free(b)) << "a current render target stays";
    ASSERT_TRUE(gfx_target_pop());
    EXPECT_EQ(gfx_get_target(0), g_frame_texture);
    EXPECT_EQ(gfx_get_target(1), nullptr);
    gfx_set_viewport_scissor(0, 0, W, H);
    // Both can be freed now that the pop has made them no longer current; the same call on `b` was
    // refused before it.
    EXPECT_TRUE(gfx_texture_free(a));
    EXPECT_TRUE(gfx_texture_free(b));
    gpu_present(true);
}

TEST_F(GfxDevice, ProjectionAloneKeepsWorldView)
{
    // Translation sits in elements 12 to 14, so this moves by 5, 6, 7.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    float view[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    float proj[16] = {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gfx_set_matrices(world, view, nullptr);
    float wv[16];
    gfx_get_matrix(MATRIX_WORLD_VIEW, wv);
    // World is applied before view: 5 * 2 = 10. Multiplied the other way round, the translation
    // would stay 5.
    EXPECT_FLOAT_EQ(wv[12], 10.0f) << "translation is scaled by the view";
    // A null matrix keeps the one set before, so the products must be made from the old world and
    // view with the new projection.
    gfx_set_matrices(nullptr, nullptr, proj);
    float wv2[16], wvp[16];
    gfx_get_matrix(MATRIX_WORLD_VIEW, wv2);
    gfx_get_matrix(MATRIX_WVP, wvp);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(wv2[i], wv[i]);
    // The y translation passes through all three matrices: 6 * 2 * 3 = 36.
    EXPECT_FLOAT_EQ(wvp[13], 36.0f) << "world-view-projection follows the new projection";
}

TEST_F(GfxDevice, CpuTexturesArePaddedAndNeverUninitialised)
{
    Texture* fresh = gfx_texture_create(3, 3, 0, 0, TEXFMT_RGBA8);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->width, 4);
    EXPECT_EQ(fresh->height, 4);
    // 16 texels of 4 bytes, counted at the padded size of 4 by 4 rather than the 3 by 3 asked for.
    for (int i = 0; i < 4 * 4 * 4; ++i) ASSERT_EQ(fresh->cpu[i], 0) << "byte " << i;
    gfx_texture_free(fresh);

    std::vector<uint32_t> src(100 * 60);
    // With x below 100, y * 1000 + x is different for every texel, so a value names the place it
    // was copied from.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) src[size_t(y) * 100 + size_t(x)] = uint32_t(y * 1000 + x);
    Texture* t = gfx_texture_from_rgba(src.data(), 100, 60);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    const auto* p = reinterpret_cast<const uint32_t*>(t->cpu);
    // Rows are 128 texels apart in the padded copy and 100 in the source. The expected value is
    // 10099, from row 10, column 99.
    EXPECT_EQ(p[10 * 128 + 100], src[10 * 100 + 99]) << "column 100 repeats column 99";
    EXPECT_EQ(p[60 * 128 + 7], src[59 * 100 + 7]) << "row 60 repeats row 59";
    // Past both edges, the last texel of the source is repeated: row 59, column 99, value 59099.
    EXPECT_EQ(p[60 * 128 + 100], src[59 * 100 + 99]) << "corner";
    gfx_texture_free(t);
}

}  // namespace

namespace {

// The start-up clear covers the whole window, so it is a plain clear: drawing a quad would bring up
// the software renderer's shader compiler (and its memory) before any game draws.
TEST_F(GfxDevice, StartUpClearIsNotDrawn)
{
    gpu_shutdown();
    // Taken after the shutdown, so only what gpu_init does is counted.
    const uint64_t draws = g_batch_stats.draw_calls, clears = g_gfx_stats.clears;
    ASSERT_TRUE(gpu_init(g_main_window, W, H, 0));
    EXPECT_EQ(g_batch_stats.draw_calls, draws);
    EXPECT_EQ(g_gfx_stats.clears, clears + 1);
}

// The device starts with the drawing size: the requested size, no larger than the window. A
// full-screen start remembers that size for the return to a window; the window's framebuffer
// keeps the window's size whatever the drawing size.
TEST_F(GfxDevice, StartUpTakesTheDrawingSize)
{
    const struct {
        int w, h;
        uint32_t flags;
        int draw_w, draw_h, remembered_w;
    } cases[] = {
        {W / 2, H / 2, 0, W / 2, H / 2, -1},
        {W * 2, H * 3, 0, W, H, -1},
        {W / 2, H / 4, GFX_FULLSCREEN, W / 2, H / 4, W / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        gpu_shutdown();
        // Reset to -1 for each case, so a windowed start must leave the value alone, and only the
        // full-screen one may write the width it was asked for.
        g_remembered_windowed_width = g_remembered_windowed_height = -1;
        ASSERT_TRUE(gpu_init(g_main_window, c.w, c.h, c.flags));
        EXPECT_EQ(g_gfx.draw_width, c.draw_w);
        EXPECT_EQ(g_gfx.draw_height, c.draw_h);
        EXPECT_EQ(g_remembered_windowed_width, c.remembered_w);
        // Compared for windowed starts only, as a full-screen window need not have the size W by
        // H.
        if (c.flags == 0) {
            EXPECT_EQ(g_gfx.backbuffer_width, W);
            EXPECT_EQ(g_gfx.backbuffer_height, H);
        }
    }
    gpu_shutdown();
    // The last case leaves the window and several globals in full-screen state, which outlives the
    // device. Each is set back by hand before the final gpu_init, so later tests start from a
    // window of W by H.
    sdl_window_set_fullscreen(*g_main_window, false);
    g_gfx.fullscreen_wish = g_gfx.fullscreen_actual = false;
    window_set_fullscreen(false);
    g_remembered_windowed_width = g_remembered_windowed_height = -1;
    ASSERT_TRUE(gpu_init(g_main_window, W, H, 0));
}

}  // namespace
