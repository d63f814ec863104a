// tests/assets/background_draw_test.cpp: backgrounds drawn through their page entry or their whole
// texture give the same quads; sizes that draw nothing. Read from the batch (no device).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "assets/background.h"
#include "assets/background_draw.h"
#include "assets/texture_page.h"
#include "gfx/device.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"

namespace {

// The capture hook is a lambda without captures, so it can reach its result only through a global;
// the vertices pile up here until `take()` empties it.
std::vector<VertexTextured> g_captured;

// Holds two backgrounds of 32 x 16 over one texture: `whole` refers to the texture slot directly,
// `paged` reaches the same slot through `entry`. Vertices come out through the batch's capture
// hook, so the tests need no device.
class BackgroundDraw : public ::testing::Test {
protected:
    Texture texture;
    Background whole, paged;
    TexturePageEntry entry;
    void SetUp() override
    {
        ASSERT_FALSE(gfx_device_ready());
        texture.width = 32;
        texture.height = 16;
        const int32_t slot = texture_create_for_device(&texture, 32, 16);
        ASSERT_GE(slot, 0);
        whole.width = paged.width = 32;
        whole.height = paged.height = 16;
        whole.texture_slot = slot;
        // Source, target and bounding sizes are equal, so the entry neither trims nor scales and
        // its quads have to match those of the whole texture.
        entry.source_width = entry.target_width = entry.bounding_width = 32;
        entry.source_height = entry.target_height = entry.bounding_height = 16;
        entry.texture = int16_t(slot);
        paged.page_entry = &entry;
        g_captured.clear();
        g_batch_capture_test_seam = [](int, const Texture*, int, const void* data, int count) {
            const auto* v = static_cast<const VertexTextured*>(data);
            // Appends rather than replaces, because one draw may reach the hook in more than one
            // batch.
            g_captured.insert(g_captured.end(), v, v + count);
        };
    }
    void TearDown() override
    {
        // Flushed while the hook is still installed, so vertices left by a failed test don't carry
        // over into the next one.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        // The texture and the entry are members of the fixture, so both backgrounds let go of them
        // before the slots are forgotten.
        whole.texture_slot = -1;
        paged.page_entry = nullptr;
        texture_slots_forget();
    }
    static std::vector<VertexTextured> take()
    {
        // Quads wait in the batch until a flush; without it the newest draw would be missing here
        // and turn up in the next result. The swap leaves `g_captured` empty for the next draw.
        gfx_batch_flush();
        std::vector<VertexTextured> v;
        v.swap(g_captured);
        return v;
    }
};

/// The same corners (each quad's two triangles may be written in another order).
bool same(std::vector<VertexTextured> a, std::vector<VertexTextured> b)
{
    // Two empty lists count as different, so a pair of draws that both produce nothing cannot
    // pass.
    if (a.size() != b.size() || a.empty()) return false;
    // Ordering by every compared field puts equal sets of vertices in the same sequence, whichever
    // way each quad was split. The comparison after it is exact, with no tolerance.
    auto less = [](const VertexTextured& p, const VertexTextured& q) {
        return std::tie(p.x, p.y, p.u, p.v, p.colour) < std::tie(q.x, q.y, q.u, q.v, q.colour);
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].u != b[i].u || a[i].v != b[i].v || a[i].colour != b[i].colour)
            return false;
    return true;
}

TEST_F(BackgroundDraw, PageEntryAndWholeTextureDrawTheSamePicture)
{
    using Draw = bool (*)(Background&);
    const Draw draws[] = {
        [](Background& b) { return background_draw(b, 3, 4); },
        [](Background& b) { return background_draw_ext(b, 3, 4, 2, 0.5, 30, 0x00FF00, 0.5); },
        [](Background& b) { return background_draw_stretched(b, 3, 4, 64, 8, 0xFFFFFF, 1); },
        [](Background& b) {
            return background_draw_general(b, 4, 2, 8, 8, 3, 4, 1, 1, 45, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1);
        },
    };
    for (size_t k = 0; k < std::size(draws); ++k) {
        // Each draw is taken before the next one starts, so `a` holds only vertices of `whole` and
        // `b` only those of `paged`.
        ASSERT_TRUE(draws[k](whole)) << k;
        const auto a = take();
        ASSERT_TRUE(draws[k](paged)) << k;
        const auto b = take();
        EXPECT_TRUE(same(a, b)) << "method " << k << ": " << a.size() << " against " << b.size() << " vertices; first "
                                << a[0].x << "," << a[0].y << " uv " << a[0].u << "," << a[0].v << " c " << a[0].colour
                                << " against " << b[0].x << "," << b[0].y << " uv " << b[0].u << "," << b[0].v << " c "
                                << b[0].colour;
    }
}

TEST_F(BackgroundDraw, StretchedWithoutSizeDrawsNothing)
{
    EXPECT_FALSE(background_draw_stretched(whole, 0, 0, 0, 8, 0xFFFFFF, 1));
    EXPECT_FALSE(background_draw_stretched(whole, 0, 0, 8, -1, 0xFFFFFF, 1));
    // The calls above fail on the requested size; here the target of 8 x 8 is fine and the
    // background's own width is what stops the draw.
    whole.width = 0;
    EXPECT_FALSE(background_draw_stretched(whole, 0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_TRUE(take().empty());
}

}  // namespace
