// tests/draw/vector_sprite_picture_test.cpp: vector sprites from writer-made vector blocks, drawn
// headless into a surface with a depth-stencil buffer: solid fills against PIL's polygon (one pixel
// either way), colour transforms against a python3 table of the per-channel rule, the mask case
// against a PIL composition with the stencil read back all zero, 257 character masks leaving it zero,
// frame -1 of three drawing frame 2, and an index outside the character table drawing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/vector_sprite.h"
#include "assets/vector_sprite_draw.h"
#include "gfx/image.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/pictures_writer.h"

namespace {

constexpr int SW = 80, SH = 60;
constexpr float U = 20.0f;  // data units per pixel

/// A shape item of one solid-filled mesh per polygon (triangulated as a fan), in pixels.
datafile::VectorItemDesc shape(int32_t id, const std::vector<std::vector<float>>& polygons, uint32_t colour)
{
    datafile::VectorItemDesc item;
    item.type = 1;
    item.id = id;
    datafile::VectorSubshapeDesc sub;
    datafile::VectorFillDesc fill;
    fill.type = 1;
    fill.colour = colour;
    sub.fills.push_back(fill);
    for (const std::vector<float>& poly : polygons) {
        datafile::VectorMeshDesc mesh;
        mesh.fill_style = 0;
        mesh.word2 = uint32_t(-1);
        for (float p : poly) mesh.vertices.push_back(p * U);
        const uint32_t n = uint32_t(poly.size() / 2);
        for (uint32_t k = 1; k + 1 < n; ++k) mesh.triangles.insert(mesh.triangles.end(), {0, k, k + 1});
        sub.meshes.push_back(mesh);
    }
    item.subshapes.push_back(sub);
    return item;
}

std::vector<float> rect(float l, float t, float r, float b) { return {l, t, r, t, r, b, l, b}; }

datafile::VectorPlacementDesc place(uint32_t index, int32_t depth, int32_t clip)
{
    datafile::VectorPlacementDesc p;
    p.kept[0] = 1;
    p.kept[1] = index;
    p.kept[2] = uint32_t(depth);
    p.kept[3] = uint32_t(clip);
    return p;
}

class VectorPicture : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = make_temp_dir("vector_picture");
        g_surface_depth_enabled = SURFACE_DEPTH_INITIAL;  // a depth-stencil buffer, as surfaces start
        surface = surface_create(SW, SH, -1);
        saved_aa = g_vector_sprite_aa;
        g_vector_sprite_aa = false;
    }
    void TearDown() override
    {
        g_vector_sprite_aa = saved_aa;
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    void load(Sprite& s, const datafile::VectorBlockDesc& d)
    {
        const std::vector<uint8_t> block = datafile::vector_block(d);
        std::string why;
        ASSERT_TRUE(sprite_load_vector(s, block.data(), block.size(), 0, 0, true, why)) << why;
    }
    /// Clears to opaque black with blending off, draws, reads colour (and the stencil).
    template <class Draw>
    std::vector<Rgba> draw(Draw&& f, std::vector<uint8_t>* stencil = nullptr)
    {
        EXPECT_TRUE(surface_set_target(0, surface));
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
        g_render_states.set(RS_ALPHA_BLEND, 0);
        f();
        gfx_batch_flush();
        g_render_states.set(RS_ALPHA_BLEND, 1);
        std::vector<Rgba> px = read(0, 0, SW, SH);
        if (stencil) {
            stencil->assign(size_t(SW * SH), 0xEE);
            g_gl.glReadPixels(0, 0, SW, SH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil->data());
        }
        surface_reset_target();
        // Rows come back bottom-up from the framebuffer in the device's orientation: compare through
        // the surface's own read-back for pictures.
        std::unique_ptr<Image> img(surface_read_region(surface, 0, 0, SW, SH));
        std::vector<Rgba> out(size_t(SW * SH));
        if (img) std::memcpy(out.data(), img->pixels(), out.size() * 4);
        return out;
    }
    std::string python(const std::string& code, const std::vector<Rgba>& px)
    {
        EXPECT_TRUE(write_file_bytes(dir + "/got.raw", px.data(), px.size() * 4));
        std::string out;
        EXPECT_TRUE(python_run_code(code, {dir}, out)) << out;
        return out;
    }
    std::string dir;
    int32_t surface = -1;
    bool saved_aa = true;
};

TEST_F(VectorPicture, SolidFillsMatchPilPolygonsWithinAPixel)
{
    datafile::VectorBlockDesc d;
    const std::vector<float> tri = {10.3f, 5.1f, 70.6f, 14.2f, 27.4f, 52.8f};
    d.items.push_back(shape(1, {tri}, 0xFF20C040));
    d.frames.resize(1);
    d.frames[0].placements.push_back(place(0, 1, 0));
    Sprite s;
    load(s, d);
    const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    std::ostringstream code;
    code << "import sys\nimport numpy as np\nfrom PIL import Image, ImageDraw, ImageFilter\n"
         << "img = Image.new('L', (" << SW << ", " << SH << "), 0)\n"
         << "ImageDraw.Draw(img).polygon([(" << tri[0] << "," << tri[1] << "),(" << tri[2] << "," << tri[3] << "),("
         << tri[4] << "," << tri[5] << ")], fill=255)\n"
         << "inner = np.asarray(img.filter(ImageFilter.MinFilter(3))) > 0\n"
         << "outer = np.asarray(img.filter(ImageFilter.MaxFilter(3))) > 0\n"
         << "got = np.frombuffer(open(sys.argv[1] + '/got.raw', 'rb').read(), np.uint8).reshape(" << SH << ", " << SW
         << ", 4)\n"
         << "lit = (got[:, :, :3] == [0x3F, 0xBF, 0x1F]).all(2)\n"
         << "dark = (got[:, :, :3] == 0).all(2)\n"
         << "print('missing', int((inner & ~lit).sum()), 'stray', int((lit & ~outer).sum()), 'other', "
            "int((~lit & ~dark).sum()), 'lit', int(lit.sum()))\n";
    const std::string out = python(code.str(), px);
    EXPECT_NE(out.find("missing 0 stray 0 other 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("lit 0\n"), std::string::npos) << out;
}

TEST_F(VectorPicture, ColourTransformsFollowThePerChannelRule)
{
    struct Case {
        uint32_t fill;  // 0xAABBGGRR
        uint32_t colour;
        double alpha;
        int32_t mul[4], add[4];
    };
    const Case cases[] = {
        {0xFF20C040, 0xFFFFFF, 1.0, {256, 256, 256, 256}, {0, 0, 0, 0}},
        {0xFF20C040, 0x8040FF, 0.9, {128, 300, 256, 200}, {10, -20, 5, 0}},
        {0x80FF8010, 0x00FFFF, 0.5, {512, -100, 1000, 256}, {-5, 300, 0, 40}},
    };
    std::ostringstream table;
    for (const Case& c : cases) {
        datafile::VectorBlockDesc d;
        d.items.push_back(shape(1, {rect(10, 10, 30, 30)}, c.fill));
        d.frames.resize(1);
        datafile::VectorPlacementDesc p = place(0, 1, 0);
        std::memcpy(p.multiply, c.mul, sizeof c.mul);
        std::memcpy(p.add, c.add, sizeof c.add);
        d.frames[0].placements.push_back(p);
        Sprite s;
        load(s, d);
        const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, c.colour, c.alpha); });
        const Rgba got = px[size_t(20 * SW + 20)];
        table << c.fill << ' ' << c.colour << ' ' << c.alpha;
        for (int k = 0; k < 4; ++k) table << ' ' << c.mul[k];
        for (int k = 0; k < 4; ++k) table << ' ' << c.add[k];
        table << ' ' << int(got.r) << ' ' << int(got.g) << ' ' << int(got.b) << ' ' << int(got.a) << '\n';
    }
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", table.str().data(), table.str().size()));
    const char* judge = R"PY(
import sys
bad = 0
for line in open(sys.argv[1] + '/cases.txt'):
    v = line.split()
    fill, colour, alpha = int(v[0]), int(v[1]), float(v[2])
    mul, add, got = list(map(int, v[3:7])), list(map(int, v[7:11])), list(map(int, v[11:15]))
    a = min(255, max(0, int(alpha * 255)))
    inner = [colour & 255, (colour >> 8) & 255, (colour >> 16) & 255, a]
    want = []
    for k in range(4):
        c = ((fill >> (8 * k)) & 255) * inner[k] >> 8
        want.append(min(255, max(0, (((c * mul[k]) & 0xFFFFFFFF) >> 8) + add[k])))
    if want != got:
        bad += 1
        print('want', want, 'got', got)
print('bad', bad)
)PY";
    std::string out;
    ASSERT_TRUE(python_run_code(judge, {dir}, out)) << out;
    EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
}

TEST_F(VectorPicture, MaskClipsUpToItsDepthAndLeavesTheStencilBalanced)
{
    // Items: 0 the mask (left half), 1 a red band, 2 a green band, 3 a blue square. Full channels come
    // out as 254: the sprite colour's multipliers are bytes in 1/256 units.
    datafile::VectorBlockDesc d;
    d.items.push_back(shape(1, {rect(0, 0, 40, 60)}, 0xFFFFFFFF));
    d.items.push_back(shape(2, {rect(0, 10, 80, 20)}, 0xFF0000FF));
    d.items.push_back(shape(3, {rect(0, 30, 80, 40)}, 0xFF00FF00));
    d.items.push_back(shape(4, {rect(30, 5, 50, 55)}, 0xFFFF0000));
    d.frames.resize(1);
    d.frames[0].placements = {place(0, 2, 5), place(1, 3, 0), place(2, 4, 0), place(3, 6, 0)};
    Sprite s;
    load(s, d);
    std::vector<uint8_t> stencil;
    const std::vector<Rgba> px =
        draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, &stencil);
    EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), SW * SH) << "the stencil ends as it began";
    const char* compose = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw
img = Image.new('RGB', (80, 60), (0, 0, 0))
band = Image.new('RGB', (80, 60), (0, 0, 0))
d = ImageDraw.Draw(band)
d.rectangle([0, 10, 79, 19], fill=(254, 0, 0))
d.rectangle([0, 30, 79, 39], fill=(0, 254, 0))
mask = Image.new('L', (80, 60), 0)
ImageDraw.Draw(mask).rectangle([0, 0, 39, 59], fill=255)
img.paste(band, (0, 0), mask)
ImageDraw.Draw(img).rectangle([30, 5, 49, 54], fill=(0, 0, 254))
want = np.asarray(img)
got = np.frombuffer(open(sys.argv[1] + '/got.raw', 'rb').read(), np.uint8).reshape(60, 80, 4)[:, :, :3]
print('off', int((want != got).any(2).sum()))
)PY";
    const std::string out = python(compose, px);
    EXPECT_NE(out.find("off 0"), std::string::npos) << out;
}

TEST_F(VectorPicture, CharacterMasksBeyondTheListAreRefusedAndTheStencilBalances)
{
    datafile::VectorBlockDesc d;
    d.items.push_back(shape(1, {rect(0, 0, 40, 60)}, 0xFFFFFFFF));
    d.items.push_back(shape(2, {rect(0, 10, 80, 20)}, 0xFF0000FF));
    d.frames.resize(1);
    d.frames[0].placements.push_back(place(0, 1, 0));
    Sprite s;
    load(s, d);
    std::vector<uint8_t> stencil;
    int32_t most = 0;
    const std::vector<Rgba> px = draw(
        [&] {
            vector_character_draw(s, -1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
            for (int32_t k = 0; k < 257; ++k) vector_character_draw(s, 1, k + 1, 1000, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
            most = vector_mask_count();
            vector_character_draw(s, 2, 500, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
            vector_character_draw(s, 99, 501, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);  // no such character
            vector_character_draw(s, -2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
        },
        &stencil);
    EXPECT_EQ(most, VECTOR_MASKS_MAX);
    EXPECT_EQ(vector_mask_count(), 0);
    EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), SW * SH);
    // 256 masks wrap the 8-bit stencil back to 0 where they cover it, and the reference 256 reads as
    // 0 too: the band shows on both sides. The alpha is the add colour's alpha byte (255) added.
    EXPECT_EQ(px[size_t(15 * SW + 20)], (Rgba{253, 0, 0, 255}));
    EXPECT_EQ(px[size_t(15 * SW + 60)], (Rgba{253, 0, 0, 255}));
}

TEST_F(VectorPicture, FramesWrapAndBadIndicesDrawNothing)
{
    datafile::VectorBlockDesc d;
    d.items.push_back(shape(1, {rect(10, 10, 30, 30)}, 0xFF0000FF));
    d.items.push_back(shape(2, {rect(10, 10, 30, 30)}, 0xFF00FF00));
    d.items.push_back(shape(3, {rect(10, 10, 30, 30)}, 0xFFFF0000));
    d.frames.resize(3);
    for (uint32_t f = 0; f < 3; ++f) d.frames[f].placements.push_back(place(f, 1, 0));
    datafile::VectorPlacementDesc bad = place(0, 2, 0);
    bad.kept[1] = 7;  // outside the character table
    d.frames[0].placements.push_back(bad);
    Sprite s;
    load(s, d);
    for (int32_t frame : {-1, 2, 5}) {
        const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, frame, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
        EXPECT_EQ(px[size_t(20 * SW + 20)], (Rgba{0, 0, 254, 254})) << frame;
    }
    const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(px[size_t(20 * SW + 20)], (Rgba{254, 0, 0, 254}));
}

TEST_F(VectorPicture, FringeFadesToNothingWithinTheAmountAndAPixel)
{
    // A rectangle with a fringe along its four sides, offsets pointing out of each corner.
    datafile::VectorBlockDesc d;
    datafile::VectorItemDesc item = shape(1, {rect(20, 20, 60, 40)}, 0xFFFFFFFF);
    datafile::VectorMeshDesc& mesh = item.subshapes[0].meshes[0];
    mesh.list_b = {0, 1, 1, 2, 2, 3, 3, 0};
    mesh.list_d = {-1, -1, 1, -1, 1, 1, -1, 1};
    d.items.push_back(item);
    d.frames.resize(1);
    d.frames[0].placements.push_back(place(0, 1, 0));
    Sprite s;
    load(s, d);
    g_vector_sprite_aa = true;
    const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    const int row = 30;
    EXPECT_EQ(px[size_t(row * SW + 40)].a, 254);  // inside
    // Left edge at x = 20: the fringe lies outside it and has faded out two pixels further.
    const int fringe_alpha = px[size_t(row * SW + 19)].a;
    EXPECT_GT(fringe_alpha, 0);
    EXPECT_LT(fringe_alpha, 254);
    for (int x = 0; x <= 20 - 2 - int(g_vector_sprite_aa_amount); ++x) EXPECT_EQ(px[size_t(row * SW + x)].a, 255) << x;
    for (int x = 60 + 1 + int(g_vector_sprite_aa_amount); x < SW; ++x) EXPECT_EQ(px[size_t(row * SW + x)].a, 255) << x;
    // With anti-aliasing off the bare triangles are drawn: no fringe pixel.
    g_vector_sprite_aa = false;
    const std::vector<Rgba> bare = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(bare[size_t(row * SW + 19)], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(bare[size_t(row * SW + 20)].a, 254);
}

TEST_F(VectorPicture, BitmapFillsRepeatOrClampAsNumpyTilesAndClamps)
{
    // A 4 x 4 picture on its own page entry; one texel covers 4 x 4 pixels. The left rectangle fills
    // with repeat kind 0 (wraps), the right one with kind 1 (clamps), each 32 pixels square with the
    // picture's corner at its own corner. Textured fills have no colour of their own: white multipliers
    // leave the texels as they are.
    std::vector<uint32_t> texels(16);
    for (uint32_t k = 0; k < 16; ++k) texels[k] = 0xFF000000u | (k * 16 + 8) | (255 - k * 16) << 8 | (k % 4) * 60 << 16;
    const int32_t slot = texture_create(4, 4, texels.data(), texels.size() * 4);
    ASSERT_GE(slot, 0);
    TexturePageEntry entry;
    entry.source_width = entry.source_height = entry.target_width = entry.target_height = 4;
    entry.bounding_width = entry.bounding_height = 4;
    entry.texture = int16_t(slot);
    datafile::VectorBlockDesc d;
    datafile::VectorItemDesc bitmap;
    bitmap.type = 2;
    bitmap.id = 9;
    bitmap.width = bitmap.height = 4;
    bitmap.entry_index = 0;
    d.items.push_back(bitmap);
    datafile::VectorItemDesc item = shape(1, {rect(0, 0, 32, 32), rect(40, 0, 72, 32)}, 0xFFFFFFFF);
    datafile::VectorSubshapeDesc& sub = item.subshapes[0];
    sub.fills.resize(2);
    for (int k = 0; k < 2; ++k) {
        sub.fills[size_t(k)].type = 3;
        sub.fills[size_t(k)].bitmap_kind = k;
        sub.fills[size_t(k)].bitmap_id = 9;
        // Data units to texels: 4 pixels of 20 units each per texel; the clamped one starts at x = 40.
        const float m[9] = {1.0f / 80, 0, k ? -10.0f : 0.0f, 0, 1.0f / 80, 0, 0, 0, 1};
        std::copy(m, m + 9, sub.fills[size_t(k)].matrix);
        sub.meshes[size_t(k)].fill_style = k;
    }
    d.items.push_back(item);
    d.frames.resize(1);
    d.frames[0].placements.push_back(place(1, 1, 0));
    Sprite s;
    load(s, d);
    s.page_entries = {&entry};
    gpu_set_tex_filter(false);
    const std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    std::ostringstream code;
    code << "import sys\nimport numpy as np\n"
         << "tex = np.array([[(k * 16 + 8), 255 - k * 16, (k % 4) * 60] for k in range(16)]).reshape(4, 4, 3)\n"
         << "got = np.frombuffer(open(sys.argv[1] + '/got.raw', 'rb').read(), np.uint8).reshape(" << SH << ", " << SW
         << ", 4)[:, :, :3].astype(int)\n"
         << "ys, xs = np.mgrid[0:32, 0:32]\n"
         << "u, v = (xs + 0.5) / 4, (ys + 0.5) / 4\n"
         << "tiled = tex[np.floor(v).astype(int) % 4, np.floor(u).astype(int) % 4]\n"
         << "clamped = tex[np.minimum(np.floor(v).astype(int), 3), np.minimum(np.floor(u).astype(int), 3)]\n"

         << "print('tiled', int((got[0:32, 0:32] != tiled).any(2).sum()), 'clamped', "
            "int((got[0:32, 40:72] != clamped).any(2).sum()))\n";
    const std::string out = python(code.str(), px);
    EXPECT_NE(out.find("tiled 0 clamped 0"), std::string::npos) << out;
    s.page_entries.clear();
    texture_free(slot);
}

TEST_F(VectorPicture, TiledHorizontallyDrawsOneRowOfCopies)
{
    // An 8 x 8 cell holding a 4 x 8 bar, tiled across the area from x = 3 at y = 20, not vertically.
    datafile::VectorBlockDesc d;
    d.items.push_back(shape(1, {rect(0, 0, 4, 8)}, 0xFFFFFFFF));
    d.frames.resize(1);
    d.frames[0].placements.push_back(place(0, 1, 0));
    Sprite s;
    load(s, d);
    s.width = s.height = 8;
    s.origin_x = s.origin_y = 0;
    const std::vector<Rgba> px =
        draw([&] { vector_sprite_draw_tiled(s, 0, 3, 20, 1, 1, true, false, 0, 0, SW, SH, 0xFFFFFF, 1); });
    int wrong = 0;
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            const bool lit = y >= 20 && y < 28 && ((x - 3) % 8 + 8) % 8 < 4;
            wrong += (px[size_t(y * SW + x)].r != 0) != lit;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(VectorPicture, StrokesTakeTheirLineColourAndAnIndexOutsideDrawsNothing)
{
    // A mesh with no fill and a stroke band (line triangles over its line points): line style 0 is
    // drawn in the subshape's line colour, line style 1 (outside the one colour) draws nothing.
    datafile::VectorBlockDesc d;
    for (int32_t style : {0, 1}) {
        datafile::VectorItemDesc item;
        item.id = 1 + style;
        datafile::VectorSubshapeDesc sub;
        sub.lines = {0xFF00FFFF};
        datafile::VectorMeshDesc mesh;
        mesh.fill_style = -1;
        mesh.word2 = uint32_t(style);
        for (float p : rect(10, 10, 50, 14)) mesh.list_g.push_back(p * U);
        mesh.list_e = {0, 1, 2, 0, 2, 3};
        sub.meshes.push_back(mesh);
        item.subshapes.push_back(sub);
        d.items.push_back(item);
    }
    d.frames.resize(2);
    d.frames[0].placements.push_back(place(0, 1, 0));
    d.frames[1].placements.push_back(place(1, 1, 0));
    Sprite s;
    load(s, d);
    std::vector<Rgba> px = draw([&] { vector_sprite_draw(s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(px[size_t(12 * SW + 30)], (Rgba{254, 254, 0, 254}));
    px = draw([&] { vector_sprite_draw(s, 1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(px[size_t(12 * SW + 30)], (Rgba{0, 0, 0, 255}));
}

}  // namespace
