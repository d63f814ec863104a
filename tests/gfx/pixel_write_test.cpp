// tests/gfx/pixel_write_test.cpp: pixel blocks written into textures, and buffers moving pixels
// to and from a texture that stands in for a surface.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/device.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/surface.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "tests/support/python_run.h"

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

// A rectangle copied into a render target equals numpy's slice of the source, pixel for pixel; the
// matrices are back afterwards.
TEST_F(PixelWrites, RegionCopiesEqualNumpySlices)
{
    const int SW = 40, SH = 30;
    std::vector<uint32_t> source(size_t(SW * SH));
    uint32_t seed = 12345;
    for (uint32_t& p : source) {
        seed = seed * 1103515245u + 12345u;
        p = 0xFF000000u | (seed >> 8);
    }
    Texture* src = gfx_texture_from_rgba(source.data(), SW, SH);
    Texture* target = gfx_texture_create(64, 64, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(target, nullptr);
    struct Copy { int dx, dy, sx, sy, w, h; };
    const Copy copies[] = {{0, 0, 0, 0, 40, 30}, {45, 3, 7, 11, 13, 9}, {20, 40, 33, 0, 7, 24}, {60, 60, 0, 0, 4, 4}};
    ASSERT_TRUE(gpu_begin_frame());
    float before[16];
    gfx_get_matrix(MATRIX_PROJECTION, before);
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, target);
    gfx_set_viewport_scissor(0, 0, 64, 64);
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    for (const Copy& c : copies) gfx_copy_texture_region(target, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h);
    gfx_copy_texture_region(target, 0, 0, nullptr, 0, 0, 10, 10);   // nothing
    gfx_copy_texture_region(target, 0, 0, src, 0, 0, 0, -5);         // nothing
    gfx_target_pop();
    const std::vector<uint32_t> got = read_all(target);
    float after[16];
    gfx_get_matrix(MATRIX_PROJECTION, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);

    const std::string dir = make_temp_dir("copy_region");
    ASSERT_TRUE(write_file_bytes(dir + "/source.bin", source.data(), source.size() * 4));
    std::string spec;
    for (const Copy& c : copies)
        spec += std::to_string(c.dx) + "," + std::to_string(c.dy) + "," + std::to_string(c.sx) + "," + std::to_string(c.sy) +
                "," + std::to_string(c.w) + "," + std::to_string(c.h) + ";";
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys, numpy as np
src = np.fromfile(sys.argv[1], dtype=np.uint32).reshape(30, 40)
dst = np.full((64, 64), 0xFF000000, dtype=np.uint32)
for c in sys.argv[2].strip(';').split(';'):
    dx, dy, sx, sy, w, h = map(int, c.split(','))
    part = src[sy:sy + h, sx:sx + w]
    room = dst[dy:dy + h, dx:dx + w]
    room[:, :] = part[:room.shape[0], :room.shape[1]]
sys.stdout.write(dst.tobytes().hex())
)", {dir + "/source.bin", spec}, out));
    ASSERT_EQ(out.size(), size_t(64 * 64 * 8));
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        uint32_t want = 0;
        for (int k = 0; k < 4; ++k) want |= uint32_t(std::stoul(out.substr(i * 8 + size_t(k) * 2, 2), nullptr, 16)) << (8 * k);
        differ += got[i] != want;
    }
    EXPECT_EQ(differ, 0u);
    gpu_present(true);
    gfx_texture_free(src);
    gfx_texture_free(target);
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
    // Mechanism test: one texture stands in for a surface, so the pixel conversion is seen without a surface
    // store.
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

// The program's hooks give buffers the surfaces the game makes: a cleared surface reads back as its
// colour, and bytes written to it come back from its texture.
TEST_F(PixelWrites, BuffersReachTheGamesSurfacesThroughTheProgramsHooks)
{
    const int32_t surface = surface_create(16, 8, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(surface_set_target(0, surface));
    gfx_clear(rgba_word({10, 20, 30, 255}), 1.0f, 0, CLEAR_COLOUR);
    surface_reset_target();
    std::unique_ptr<Buffer> b(buffer_construct(16 * 8 * 4, BUFFER_FIXED, 1));
    EXPECT_FALSE(b->from_surface(surface + 5, 0, 0)) << "no such surface";
    ASSERT_TRUE(b->from_surface(surface, 0, 0));
    EXPECT_EQ(b->data[0] << 24 | b->data[1] << 16 | b->data[2] << 8 | b->data[3], 10 << 24 | 20 << 16 | 30 << 8 | 255);
    EXPECT_EQ(b->data[16 * 8 * 4 - 2], 30);
    for (int i = 0; i < 16 * 8 * 4; ++i) b->data[i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(b->to_surface(surface, 0));
    uint32_t* back = gfx_read_texture_region(texture_get(surface_get(surface)->slot), 0, 0, 16, 8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, b->data, 16 * 8 * 4), 0);
    std::free(back);
    surface_free(surface, false);
    texture_slots_free_all();
}

}  // namespace
