// Surfaces and the render-target stack: ids, sizes, nesting limits, read-back and the application surface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "assets/surface_draw.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/texture.h"
#include "gfx/view_ports.h"
#include "gfx_fixture.h"
#include "runtime/error.h"
#include "runtime/run_state.h"

namespace {

// Creates surfaces on a running device, binds them as render targets, reads their pixels back and
// frees them. Binding to stage 0 pushes an entry that surface_reset_target pops, and the cases
// follow both g_target_depth and the device's own level, because the two can differ. The id
// counter, target stack, application surface and error flags are globals shared by the cases, so
// SetUp and TearDown return most of them to a known state. With errors trapped, a reported error
// sets a flag that error_raised reads and clears.
class SurfaceTest : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // Surfaces an earlier case left (a game's application surface) would move the id counter.
        clear_surfaces();
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    // Freeing the surfaces does not rewind the id counter, so it is set to 0 by hand; the cases
    // that expect ids 0, 1 and 2 depend on it.
    static void clear_surfaces()
    {
        surface_free_all();
        g_surface_next_id = 0;
    }
    // The order matters: targets are popped while their surfaces still exist, then the surfaces
    // and the texture slots are freed, and the device goes last.
    void TearDown() override
    {
        while (g_target_depth > 0) surface_reset_target();
        clear_surfaces();
        texture_slots_free_all();
        g_errors_trapped = 0;
        g_error_happened = 0;
        GfxFixture::TearDown();
    }
    /// Takes the error flag (and clears it).
    static bool error_raised()
    {
        const bool e = g_error_happened != 0;
        g_error_happened = 0;
        return e;
    }
    /// Pixel (x, y) of a surface as read back: R, G, B, A bytes.
    static uint32_t read_pixel(int32_t id, int x, int y)
    {
        // The caller owns the returned image, and null stands for a refused read, which is turned
        // into a recognisable value here.
        std::unique_ptr<Image> img(surface_read_region(id, x, y, 1, 1));
        if (!img) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v, img->lock(0, nullptr, nullptr), 4);
        return v;
    }
};

TEST_F(SurfaceTest, SizesOutsideTheTextureLimitAreRefused)
{
    // The limit comes from the device, so the refused sizes are built from it, one past the limit
    // on each axis in turn.
    const int limit = gfx_get_texture_size_limit();
    struct Case { int w, h; bool ok; } cases[] = {
        {0, 4, false}, {4, 0, false}, {-3, 4, false}, {limit + 1, 1, false}, {1, limit + 1, false}, {1, 1, true}, {3, 5, true},
    };
    for (const Case& c : cases) {
        const int32_t id = surface_create(c.w, c.h, -1);
        EXPECT_EQ(id >= 0, c.ok) << c.w << " x " << c.h;
        if (id >= 0) {
            EXPECT_EQ(surface_get_width(id), c.w);
            EXPECT_EQ(surface_get_height(id), c.h);
        }
    }
    const int32_t id = surface_create(8, 8, -1);
    EXPECT_FALSE(surface_resize(id, 0, 8));
    EXPECT_EQ(surface_get_width(id), 8) << "a refused resize keeps the surface";
    EXPECT_TRUE(surface_resize(id, 16, 4));
    EXPECT_EQ(surface_get_width(id), 16);
    // A third argument of -1 asks for a new id; 999 names no surface, so nothing is created.
    EXPECT_EQ(surface_create(4, 4, 999), -1) << "a given id must name a surface";
}

TEST_F(SurfaceTest, IdsAreNotReusedWhileTheCounterMovesOn)
{
    const int32_t a = surface_create(4, 4, -1), b = surface_create(4, 4, -1);
    surface_free(a, false);
    surface_free(b, false);
    const int32_t c = surface_create(4, 4, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    // A stale id stays harmless: queries answer -1 and do not reach the newer surface, because the
    // freed number is not handed out again.
    EXPECT_FALSE(surface_exists(a));
    EXPECT_EQ(surface_get_width(a), -1);
    EXPECT_EQ(surface_get_texture(a), -1);
}

TEST_F(SurfaceTest, NestingLimitsOfTheTargetStack)
{
    // The same surface again and again: only the first pushes a device target set; 17 fit, the 18th does not.
    const int32_t s = surface_create(8, 8, -1);
    // The level is remembered and compared relatively, so the case does not depend on how many
    // target sets the device already holds.
    const int level = gfx_target_level();
    for (int i = 0; i < SURFACE_TARGET_STACK_SIZE; ++i) ASSERT_TRUE(surface_set_target(0, s)) << i;
    EXPECT_FALSE(error_raised());
    EXPECT_EQ(gfx_target_level(), level + 1);
    EXPECT_FALSE(surface_set_target(0, s));
    EXPECT_TRUE(error_raised()) << "a full stack is reported";
    // The refused 18th call left no entry behind, so 17 resets empty the stack and one more fails.
    for (int i = 0; i < SURFACE_TARGET_STACK_SIZE; ++i) ASSERT_TRUE(surface_reset_target());
    EXPECT_EQ(gfx_target_level(), level);
    EXPECT_FALSE(surface_reset_target());
    EXPECT_TRUE(error_raised()) << "a reset at depth 0 is reported";

    // Different surfaces: the device's 8 pushed target sets run out first; the 9th call's entry stays
    // and its reset pops no device level.
    int32_t ids[9];
    for (int32_t& id : ids) id = surface_create(4, 4, -1);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(surface_set_target(0, ids[i])) << i;
    EXPECT_FALSE(surface_set_target(0, ids[8]));
    EXPECT_TRUE(error_raised());
    // Unlike a call on a full stack, this failed call keeps its entry: depth is 9 while the device
    // went up by 8. It therefore needs its own reset, or later resets would be out by one.
    EXPECT_EQ(g_target_depth, 9);
    EXPECT_EQ(gfx_target_level(), level + 8);
    EXPECT_TRUE(surface_reset_target());
    EXPECT_EQ(gfx_target_level(), level + 8) << "the refused entry is popped without a device change";
    EXPECT_EQ(surface_current_target(), ids[7]);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(surface_reset_target());
    EXPECT_EQ(gfx_target_level(), level);
    EXPECT_EQ(surface_current_target(), -1);
}

TEST_F(SurfaceTest, StageOnePushesNothingAndIsRestoredByTheReset)
{
    const int32_t a = surface_create(4, 4, -1), b = surface_create(4, 4, -1);
    ASSERT_TRUE(surface_set_target(0, a));
    ASSERT_TRUE(surface_set_target(1, b));
    // Depth stays at 1 because a stage 1 binding adds no entry. One reset therefore undoes both
    // bindings.
    EXPECT_EQ(g_target_depth, 1);
    EXPECT_EQ(surface_get_target(1), b);
    EXPECT_TRUE(surface_is_target(b));
    // Stage 4 is out of range: asking for it gives -1 and binding to it is refused.
    EXPECT_EQ(surface_get_target(4), -1);
    EXPECT_FALSE(surface_set_target(4, b));
    EXPECT_FALSE(surface_resize(a, 8, 8));
    EXPECT_TRUE(error_raised()) << "resizing a bound surface is reported";
    ASSERT_TRUE(surface_reset_target());
    EXPECT_EQ(surface_get_target(0), -1);
    EXPECT_EQ(surface_get_target(1), -1) << "stage 1 comes back from the entry of the stage-0 call";
    EXPECT_FALSE(surface_is_target(a));
    EXPECT_FALSE(surface_set_target(0, 77));
    EXPECT_TRUE(error_raised()) << "an unknown surface is reported";
}

TEST_F(SurfaceTest, ReadRegionClipsAndRefusesOversizedRectangles)
{
    const int32_t s = surface_create(4, 4, -1);
    ASSERT_TRUE(surface_set_target(0, s));
    // The clear goes to whichever target is bound, so it has to stand between the set and the
    // reset.
    gfx_clear(0xFF3366CCu, 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(surface_reset_target());
    // The image keeps the requested 4 x 2 size. Its columns stand for x = -2 to 1, so the first
    // two lie outside and stay zero, and the last two hold surface columns 0 and 1.
    std::unique_ptr<Image> img(surface_read_region(s, -2, 0, 4, 2));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width(), 4);
    for (int y = 0; y < 2; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(img->lock(y, nullptr, nullptr));
        EXPECT_EQ(row[0], 0u);
        EXPECT_EQ(row[1], 0u);
        EXPECT_EQ(row[2], 0xFF3366CCu);
        EXPECT_EQ(row[3], 0xFF3366CCu);
    }
    std::unique_ptr<Image> outside(surface_read_region(s, 100, 100, 2, 2));
    ASSERT_TRUE(outside) << "a rectangle wholly outside is a zeroed image";
    EXPECT_EQ(read_pixel(s, 1, 1), 0xFF3366CCu);
    EXPECT_EQ(surface_read_region(s, 0, 0, 0, 4), nullptr);
    EXPECT_EQ(surface_read_region(s, 0, 0, 4, -1), nullptr);
    // 0x10000 * 0x10000 * 4 is 2 to the power 34, which wraps to 0 in 32 bits, so the size must be
    // worked out in a wider type. The next case comes just under 2 to the power 64 and would be
    // negative in a signed 64-bit number.
    EXPECT_EQ(surface_read_region(s, 0, 0, 0x10000, 0x10000), nullptr) << "byte count beyond what an image holds";
    EXPECT_EQ(surface_read_region(s, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(surface_read_region(42, 0, 0, 1, 1), nullptr);
}

TEST_F(SurfaceTest, ApplicationSurfaceIsFreedOnlyWhenForced)
{
    const int32_t s = surface_create(6, 5, -1);
    g_app_surface.id = s;
    // An unforced free leaves the surface alone while g_app_surface names it.
    surface_free(s, false);
    EXPECT_TRUE(surface_exists(s));
    // Releasing drops the texture but keeps the id valid: the surface still exists, reports 1 x 1
    // and cannot be bound.
    surface_release_texture(s);
    EXPECT_EQ(surface_get_width(s), 1);
    EXPECT_EQ(surface_get_height(s), 1);
    EXPECT_EQ(surface_get_texture(s), -1);
    EXPECT_FALSE(surface_set_target(0, s)) << "no texture, no target";
    // A forced free also clears the id in g_app_surface, so that state does not go on naming a
    // surface that is gone.
    surface_free(s, true);
    EXPECT_FALSE(surface_exists(s));
    EXPECT_EQ(g_app_surface.id, APP_SURFACE_NONE);
    g_app_surface = AppSurfaceState();
}

TEST_F(SurfaceTest, FreeingABoundSurfaceLeavesTheTargetFirst)
{
    const int32_t a = surface_create(4, 4, -1);
    const int level = gfx_target_level();
    ASSERT_TRUE(surface_set_target(0, a));
    // Freeing pops the entry as well, so no reset may follow; depth and device level are both back
    // where they were.
    surface_free(a, false);
    EXPECT_EQ(g_target_depth, 0);
    EXPECT_EQ(gfx_target_level(), level);
    EXPECT_FALSE(surface_exists(a));
    surface_create(4, 4, -1);
    surface_create(4, 4, -1);
    surface_free_all();
    EXPECT_EQ(surface_count(), 0);
}

}  // namespace

namespace {

TEST_F(SurfaceTest, DrawingReleasedOrUnknownSurfacesDrawsNothing)
{
    const int32_t s = surface_create(4, 4, -1);
    // A draw answers true when it has something to show. A target size of 0 gives false.
    EXPECT_TRUE(surface_draw_stretched(s, 0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_FALSE(surface_draw_stretched(s, 0, 0, 0, 8, 0xFFFFFF, 1));
    surface_release_texture(s);
    EXPECT_FALSE(surface_draw_stretched(s, 0, 0, 8, 8, 0xFFFFFF, 1)) << "a released surface has size 0";
    EXPECT_FALSE(surface_draw(s, 0, 0));
    // Drawing a released surface fails silently, unlike the part draw of an unknown id below,
    // which is counted in g_error_shown.
    EXPECT_FALSE(error_raised());
    g_error_shown = 0;
    EXPECT_FALSE(surface_draw_part_ext(55, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_EQ(g_error_shown, 1) << "an unknown surface in a part draw is reported";
    // Neither SetUp nor TearDown touches these two globals, so they are cleared here for the cases
    // that follow.
    g_error_shown = 0;
    g_exit_code = 0;
}

}  // namespace
