// tests/physics/physics_particle_picture_test.cpp: 100 particles drawn headless with a 4 x 4
// point-sampled sprite, compared with a PIL composition of the same picture in index order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "gfx/image.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "physics/physics_particle_draw.h"
#include "physics/physics_particle_world.h"
#include "physics/physics_world.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

// Renders random particles to an offscreen surface and checks the result pixel by pixel against a
// picture that a Python script computes from the same inputs. The sprite bytes, a text list of
// particles and the pixels read back go through a temporary directory, which the script gets as
// its argument. The script blends in list order, so particles must be created and listed in the
// same order. Its size of 64 rows by 96 columns repeats SW and SH and has to change with them.
constexpr int SW = 96, SH = 64;

// Each particle: the 4 x 4 picture at its integer corner, the particle's colour times each texel
// and its alpha times the texel's, blended over the target with every product rounded to a byte.
const char* const COMPOSE = R"PY(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
out = np.zeros((64, 96, 4), np.int64)
out[:, :] = [20, 40, 60, 255]
def mul(x, y): return np.floor(x * y / 255 + 0.5).astype(np.int64)
tex = np.asarray(Image.frombytes('RGBA', (4, 4), open(d + '/sprite.raw', 'rb').read()), np.int64)
for line in open(d + '/particles.txt'):
    x, y, r, g, b, a = [int(v) for v in line.split()]
    dst = out[y:y + 4, x:x + 4]
    sa = mul(tex[:, :, 3:], a)
    src = mul(tex[:, :, :3], np.array([r, g, b]))
    keep = 255 - sa
    rgb = mul(src, sa) + mul(dst[:, :, :3], keep)
    al = mul(sa, sa) + mul(dst[:, :, 3:], keep)
    out[y:y + 4, x:x + 4] = np.clip(np.concatenate([rgb, al], 2), 0, 255)
got = np.frombuffer(open(d + '/got.raw', 'rb').read(), np.uint8).reshape(64, 96, 4).astype(np.int64)
diff = np.abs(got - out)[:, :, :3]
print('covered', int((out[:, :, :3] != [20, 40, 60]).any(2).sum()), 'max', int(diff.max()), 'off', int((diff > 0).sum()))
)PY";

class PhysicsParticlePicture : public GfxFixture {
protected:
    // Targets are reset first so that no surface is freed while it is still being drawn to. The
    // base fixture goes last because the others still need what it set up.
    void TearDown() override
    {
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        sprite_store_clear();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
};

TEST_F(PhysicsParticlePicture, HundredParticlesEqualAPilComposition)
{
    const std::string dir = make_temp_dir("physics_particle_picture");
    uint8_t pixels[4 * 4 * 4];
    for (int i = 0; i < 16; ++i) {
        pixels[i * 4 + 0] = uint8_t(40 + 13 * i);
        pixels[i * 4 + 1] = uint8_t(255 - 11 * i);
        pixels[i * 4 + 2] = uint8_t((i % 4) * 80);
        // Texels 0, 5, 10 and 15, the diagonal, are fully transparent; the rest run from alpha 128
        // to 232.
        pixels[i * 4 + 3] = uint8_t(i % 5 == 0 ? 0 : 120 + 8 * i);
    }
    ASSERT_TRUE(write_file_bytes(dir + "/sprite.raw", pixels, sizeof pixels));
    TexturePageEntry entry;
    entry.source_width = entry.source_height = entry.target_width = entry.target_height = 4;
    entry.bounding_width = entry.bounding_height = 4;
    entry.texture = int16_t(texture_create(4, 4, pixels, sizeof pixels));
    ASSERT_GE(entry.texture, 0);
    const int32_t sprite = sprite_add_empty();
    Sprite* s = sprite_get(sprite);
    s->frame_count = 1;
    s->page_entries = {&entry};

    PhysicsWorld* w = physics_world_init(0.1f, 60);
    std::mt19937 random(100);
    std::string listing;
    for (int k = 0; k < 100; ++k) {
        const int x = int(random() % (SW - 4)), y = int(random() % (SH - 4));
        const int32_t colour = int32_t(random() & 0xFFFFFF);
        const double alpha = double(random() % 256) / 255.0;
        // With the quarter pixel added, a quad from x + 0.25 to x + 4.25 covers the pixel centres
        // x + 0.5 to x + 3.5. That is exactly the four columns the script fills from the whole
        // number x, with no centre on an edge.
        physics_particle_create(w, 0, float(x) + 0.25f, float(y) + 0.25f, 0, 0, colour, alpha, 0);
        // Red is the low byte of the colour. Alpha is listed as the converted byte, so the script
        // does not repeat that rounding.
        listing += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(colour & 0xFF) + " " +
                   std::to_string((colour >> 8) & 0xFF) + " " + std::to_string((colour >> 16) & 0xFF) + " " +
                   std::to_string(int(physics_alpha_byte(alpha))) + "\n";
    }
    ASSERT_TRUE(write_file_bytes(dir + "/particles.txt", listing.data(), listing.size()));

    const int32_t surface = surface_create(SW, SH, -1);
    ASSERT_TRUE(surface_set_target(0, surface));
    // The low byte is red here too: 0x14, 0x28, 0x3C are 20, 40, 60, the background the script
    // starts from.
    gfx_clear(0xFF3C2814u, 1.0f, 0, CLEAR_COLOUR);
    gpu_set_tex_filter(false);
    physics_draw_particles(w, 0, 0, sprite, 0);
    // The batched quads must reach the surface before the target is reset and the pixels are read.
    gfx_batch_flush();
    surface_reset_target();
    std::unique_ptr<Image> img(surface_read_region(surface, 0, 0, SW, SH));
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(write_file_bytes(dir + "/got.raw", img->pixels(), size_t(SW * SH * 4)));
    ASSERT_TRUE(write_file_bytes(dir + "/compose.py", COMPOSE, std::strlen(COMPOSE)));
    std::string out;
    ASSERT_TRUE(python_run(dir + "/compose.py", {dir}, out)) << out;
    // No colour channel may differ, even by one; alpha is left out of the comparison. The covered
    // count comes from the script's own picture and rules out a match between two empty ones.
    EXPECT_NE(out.find(" max 0 "), std::string::npos) << out;
    EXPECT_EQ(out.find("covered 0 "), std::string::npos) << out;
    // The sprite points at an entry on this stack frame, so the pointer is dropped before TearDown
    // clears the store.
    s->page_entries.clear();
    s->frame_count = 0;
    physics_world_free(w);
}

}  // namespace
