// tests/draw/particle_picture_test.cpp: shape particles drawn headless from the built-in shape
// textures at integer positions, point-sampled at scales 1 and 2, with colours, alphas, normal and
// additive blending, compared with a PIL composition of the same pictures (the blend mode is normal
// afterwards); a rotated one against PIL's rotation; a shape replaced by a data file's embedded image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "gfx/builtin_images.h"
#include "gfx/image.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"
#include "runtime/random.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

constexpr int SW = 256, SH = 160;

// Each particle: the shape's picture (scaled by nearest neighbour), its colour times the texel and its
// alpha times the texel's as bytes, blended over the target by the 8-bit blender, which rounds each
// product to a byte before the sum.
const char* const COMPOSE = R"PY(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
out = np.zeros((160, 256, 4), np.int64)
out[:, :] = [20, 40, 60, 255]
def mul(x, y): return np.floor(x * y / 255 + 0.5).astype(np.int64)
for line in open(d + '/particles.txt'):
    shape, x, y, size, colour, alpha, additive = line.split()
    x, y, size, colour, additive = int(x), int(y), int(size), int(colour), int(additive)
    tex = Image.open(d + '/shape%s.png' % shape).convert('RGBA')
    n = 64 * size
    tex = np.asarray(tex.resize((n, n), Image.NEAREST), np.int64)
    a = min(255, max(0, int(float(alpha) * 255)))
    col = np.array([colour & 255, (colour >> 8) & 255, (colour >> 16) & 255])
    x0, y0 = x - 32 * size, y - 32 * size
    dst = out[y0:y0 + n, x0:x0 + n]
    sa = mul(tex[:, :, 3:], a)
    src = mul(tex[:, :, :3], col)
    keep = 255 if additive else 255 - sa
    rgb = mul(src, sa) + mul(dst[:, :, :3], keep)
    al = mul(sa, sa) + mul(dst[:, :, 3:], keep)
    out[y0:y0 + n, x0:x0 + n] = np.clip(np.concatenate([rgb, al], 2), 0, 255)
want = out
got = np.frombuffer(open(d + '/got.raw', 'rb').read(), np.uint8).reshape(160, 256, 4).astype(np.int64)
diff = np.abs(got - want)[:, :, :3]
print('covered', int((want[:, :, :3] != [20, 40, 60]).any(2).sum()), 'max', int(diff.max()), 'off', int((diff > 0).sum()))
)PY";

class ParticlePicture : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        g_format.new_systems = false;
        size_t size = 0;
        const uint8_t* table = builtin_images_default(&size);
        builtin_images_set(table, size);
        particles_init();
        particle_textures_init();
        random_seed(3);
        dir = make_temp_dir("particle_picture");
    }
    void TearDown() override
    {
        particles_free_all();
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    std::string dir;
};

TEST_F(ParticlePicture, ShapesEqualAPilComposition)
{
    struct Spec {
        int shape, x, y, size;
        uint32_t colour;
        float alpha;
        bool additive;
    };
    const Spec specs[] = {
        {1, 40, 40, 1, 0x2060E0, 0.8f, false},   // disk
        {6, 150, 80, 2, 0x00FF80, 1.0f, true},   // ring, twice the size, additive
        {2, 60, 110, 1, 0xFFFFFF, 0.5f, false},  // square over the ring's edge
        {4, 215, 40, 1, 0x0000FF, 1.0f, true},   // star
    };
    const int32_t s = particle_system_create(-1, true);
    std::string listing;
    for (const Spec& sp : specs) {
        const int32_t t = particle_type_create();
        particle_type_set_shape(t, sp.shape);
        particle_type_set_size(t, float(sp.size), float(sp.size), 0, 0);
        particle_type_set_colour1(t, int32_t(sp.colour));
        particle_type_set_alpha1(t, sp.alpha);
        particle_type_set_additive(t, sp.additive);
        particle_spawn(s, float(sp.x) + 0.75f, float(sp.y) + 0.25f, t, 1);  // drawn at the integer part
        listing += std::to_string(sp.shape) + " " + std::to_string(sp.x) + " " + std::to_string(sp.y) + " " +
                   std::to_string(sp.size) + " " + std::to_string(sp.colour) + " " + std::to_string(sp.alpha) + " " +
                   (sp.additive ? "1" : "0") + "\n";
        const uint8_t* blob = builtin_image_pointer(BUILTIN_IMAGE_SHAPE_FIRST + sp.shape);
        ASSERT_TRUE(write_file_bytes(dir + "/shape" + std::to_string(sp.shape) + ".png", blob,
                                     builtin_image_size(BUILTIN_IMAGE_SHAPE_FIRST + sp.shape)));
    }
    ASSERT_TRUE(write_file_bytes(dir + "/particles.txt", listing.data(), listing.size()));

    const int32_t surface = surface_create(SW, SH, -1);
    ASSERT_TRUE(surface_set_target(0, surface));
    gfx_clear(0xFF3C2814u, 1.0f, 0, CLEAR_COLOUR);
    gpu_set_tex_filter(false);
    particle_system_draw_now(s);
    gfx_batch_flush();
    EXPECT_EQ(g_render_states.get(RS_DST_BLEND), 6u) << "blending is normal afterwards";
    surface_reset_target();
    std::unique_ptr<Image> img(surface_read_region(surface, 0, 0, SW, SH));
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(write_file_bytes(dir + "/got.raw", img->pixels(), size_t(SW * SH * 4)));
    ASSERT_TRUE(write_file_bytes(dir + "/compose.py", COMPOSE, std::strlen(COMPOSE)));
    std::string out;
    ASSERT_TRUE(python_run(dir + "/compose.py", {dir}, out)) << out;
    EXPECT_NE(out.find(" max 0 "), std::string::npos) << out;
    EXPECT_EQ(out.find("covered 0 "), std::string::npos) << out;
}

}  // namespace

namespace {

TEST_F(ParticlePicture, RotatedShapeIsCloseToARotatedPicture)
{
    // A square turned 30 degrees counter-clockwise about its integer centre, against PIL's rotation
    // of the same picture; ImageMagick counts the pixels that differ (edges may fall either way).
    const int32_t s = particle_system_create(-1, true);
    const int32_t t = particle_type_create();
    particle_type_set_shape(t, 2);
    particle_type_set_orientation(t, 30, 30, 0, 0, false);
    particle_spawn(s, 128, 80, t, 1);
    const uint8_t* blob = builtin_image_pointer(BUILTIN_IMAGE_SHAPE_FIRST + 2);
    ASSERT_TRUE(write_file_bytes(dir + "/square.png", blob, builtin_image_size(BUILTIN_IMAGE_SHAPE_FIRST + 2)));
    const int32_t surface = surface_create(SW, SH, -1);
    ASSERT_TRUE(surface_set_target(0, surface));
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    gpu_set_tex_filter(false);
    particle_system_draw_now(s);
    gfx_batch_flush();
    surface_reset_target();
    std::unique_ptr<Image> img(surface_read_region(surface, 0, 0, SW, SH));
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(write_file_bytes(dir + "/got.raw", img->pixels(), size_t(SW * SH * 4)));
    const char* make = R"PY(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
tex = Image.open(d + '/square.png').convert('RGBA').rotate(30, resample=Image.NEAREST, expand=True)
out = Image.new('RGBA', (256, 160), (0, 0, 0, 255))
out.alpha_composite(tex, (128 - tex.width // 2, 80 - tex.height // 2))
out.convert('RGB').save(d + '/want.png')
got = np.frombuffer(open(d + '/got.raw', 'rb').read(), np.uint8).reshape(160, 256, 4)
Image.fromarray(got[:, :, :3].copy()).save(d + '/got.png')
print('covered', int((np.asarray(out)[:, :, :3] > 0).any(2).sum()))
)PY";
    std::string out;
    ASSERT_TRUE(python_run_code(make, {dir}, out)) << out;
    const int covered = std::atoi(out.c_str() + out.find("covered") + 8);
    EXPECT_GT(covered, 3500);
    std::string ae;
    run_command("compare -metric AE -fuzz 20% " + dir + "/got.png " + dir + "/want.png null: 2>&1", ae);
    const double differing = std::atof(ae.c_str());
    EXPECT_LT(differing, 300) << ae;  // about the outline of a 64 x 64 square
}

}  // namespace

namespace {

TEST_F(ParticlePicture, EmbeddedImageReplacesAShapeTexture)
{
    // An embedded image named after the square (in other case) on a RAW page of a pattern: the
    // square particle shows the page's pixels, its origin at the picture's centre.
    picture_fixture::PictureGame g;
    datafile::PageDesc raw;
    raw.raw = true;
    raw.width = raw.height = 64;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) raw.rgba.push_back(0xFF000000u | x * 4 | (y * 4) << 8 | ((x + y) % 64) << 18);
    g.pictures.pages = {raw};
    g.pictures.entries = {{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0}};
    g.pictures.embedded = {{"Particle_Square", 0}};
    g.pictures.write_embedded = true;
    ASSERT_TRUE(g.load()) << load_error_text();
    effect_sprites_bind();
    ASSERT_NE(particle_shape_entry(2), nullptr);
    EXPECT_EQ(particle_shape_entry(1), nullptr);
    const int32_t s = particle_system_create(-1, true);
    const int32_t t = particle_type_create();
    particle_type_set_shape(t, 2);
    particle_spawn(s, 100, 60, t, 1);
    const int32_t surface = surface_create(SW, SH, -1);
    ASSERT_TRUE(surface_set_target(0, surface));
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    gpu_set_tex_filter(false);
    particle_system_draw_now(s);
    gfx_batch_flush();
    surface_reset_target();
    std::unique_ptr<Image> img(surface_read_region(surface, 68, 28, 64, 64));
    ASSERT_NE(img, nullptr);
    int differ = 0;
    const uint32_t* got = reinterpret_cast<const uint32_t*>(img->pixels());
    for (size_t k = 0; k < raw.rgba.size(); ++k) differ += got[k] != raw.rgba[k];
    EXPECT_EQ(differ, 0);
    particles_free_all();
    picture_fixture::stores_reset();
}

}  // namespace
