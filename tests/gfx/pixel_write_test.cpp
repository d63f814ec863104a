// tests/gfx/pixel_write_test.cpp: pixel blocks written into textures, and buffers moving pixels
// to and from a texture that stands in for a surface.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/texture.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"

namespace {

class PixelWrites : public GfxFixture {};

std::vector<uint32_t> read_all(Texture* t)
{
    uint32_t* p = gfx_read_texture_region(t, 0, 0, 64, 64);
    std::vector<uint32_t> out(p, p + 64 * 64);
    std::free(p);
    return out;
}

TEST_F(PixelWrites, BlocksChangeExactlyTheirPixelsClippedOrNot)
{
    const std::vector<uint32_t> background(64 * 64, 0xFF102030u);
    std::vector<uint32_t> block(16);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0xFF000000u | uint32_t(i + 1);
    struct Case {
        int x, y;
    };
    for (const Case c : {Case{10, 10}, Case{62, 61}, Case{-2, -1}, Case{64, 0}, Case{-4, 5}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Texture* t = gfx_texture_from_rgba(background.data(), 64, 64);
        ASSERT_NE(t, nullptr);
        gfx_write_texture_region(block.data(), t, c.x, c.y, 4, 4);
        const std::vector<uint32_t> px = read_all(t);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int bx = x - c.x, by = y - c.y;
                const bool inside = bx >= 0 && bx < 4 && by >= 0 && by < 4;
                ASSERT_EQ(px[size_t(y) * 64 + size_t(x)], inside ? block[size_t(by) * 4 + size_t(bx)] : 0xFF102030u)
                    << x << "," << y;
            }
        gfx_texture_free(t);
    }
}

// Each case under ctest runs in its own process; a read-back framebuffer kept from an earlier device
// only fails in a later one, so the device is started twice here.
TEST_F(PixelWrites, ReadBackWorksOnANewDevice)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            gpu_shutdown();
            ASSERT_TRUE(gpu_init(g_main_window, W, H, 0));
        }
        const std::vector<uint32_t> colour(64 * 64, 0xFF405060u);
        Texture* t = gfx_texture_from_rgba(colour.data(), 64, 64);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(read_all(t), colour);
        EXPECT_EQ(g_gl.glGetError(), GLenum(GL_NO_ERROR));
        gfx_texture_free(t);
    }
}

// Surface 3 is a 16 x 8 texture filled with one colour.
Texture* g_surface = nullptr;

bool surface_size(int32_t surface, int32_t& w, int32_t& h)
{
    if (surface != 3 || !g_surface) return false;
    w = 16;
    h = 8;
    return true;
}
uint32_t* surface_read(int32_t) { return gfx_read_texture_region(g_surface, 0, 0, 16, 8); }
void surface_write(int32_t, const uint32_t* pixels) { gfx_write_texture_region(pixels, g_surface, 0, 0, 16, 8); }

TEST_F(PixelWrites, BuffersReadAndWriteSurfacePixelsAsRgbaBytes)
{
    const std::vector<uint32_t> colour(16 * 8, rgba_word({10, 20, 30, 255}));
    g_surface = gfx_texture_from_rgba(colour.data(), 16, 8);
    ASSERT_NE(g_surface, nullptr);
    const BufferHooks saved = g_buffer_hooks;
    g_buffer_hooks.surface_size = surface_size;
    g_buffer_hooks.surface_read = surface_read;
    g_buffer_hooks.surface_write = surface_write;

    std::unique_ptr<Buffer> b(buffer_construct(16 * 8 * 4 + 8, BUFFER_FIXED, 1));
    EXPECT_FALSE(b->from_surface(4, 0, 0)) << "no such surface";
    EXPECT_FALSE(b->from_surface(3, 9, 0)) << "does not fit";
    EXPECT_FALSE(b->from_surface(3, 0, 2)) << "the row gaps do not fit";
    ASSERT_TRUE(b->from_surface(3, 8, 0));
    for (int i = 0; i < 16 * 8; ++i) {
        const uint8_t* p = b->data + 8 + 4 * i;
        ASSERT_EQ(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3], 10 << 24 | 20 << 16 | 30 << 8 | 255) << i;
    }
    // New pixels from the buffer, then a region read of the texture gives them back.
    for (int i = 0; i < 16 * 8 * 4; ++i) b->data[8 + i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(b->to_surface(3, 8));
    uint32_t* back = gfx_read_texture_region(g_surface, 0, 0, 16, 8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, b->data + 8, 16 * 8 * 4), 0);
    std::free(back);

    // Rows land row-gap bytes apart.
    std::unique_ptr<Buffer> gapped(buffer_construct(8 * (64 + 2), BUFFER_FIXED, 1));
    ASSERT_TRUE(gapped->from_surface(3, 0, 2));
    EXPECT_EQ(gapped->data[66], uint8_t(64 * 7 + 1));  // row 1 starts after 64 bytes and a gap of 2
    g_buffer_hooks = saved;
    gfx_texture_free(g_surface);
    g_surface = nullptr;
}

}  // namespace
