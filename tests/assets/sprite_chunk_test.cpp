// tests/assets/sprite_chunk_test.cpp: the SPRT chunk: plain and extended records, packed masks against numpy and
// PIL, frames read back from their pages against PIL's crops, vector and skeleton blocks, and broken records.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "assets/sprite_mask.h"
#include "assets/sprite_skeleton.h"
#include "assets/vector_sprite.h"
#include "gfx/bitmap.h"
#include "gfx/texture.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/hook_table_scope.h"

using picture_fixture::PictureGame;
using picture_fixture::python;

namespace {

// Makes pixels by a fixed rule. Every third one, from pixel 0 on, has alpha 0, and after pixel 0
// these clear pixels still carry a colour: pixel 1 is 0xFF009E37, pixel 3 is 0x0001DAA5. A
// read-back that loses the colour under clear pixels would therefore not match.
std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 3 ? 0xFF000000u : 0u) | uint32_t(i * 40503u & 0xFFFFFF);
    return px;
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& in)
{
    // compressBound gives the largest size the stream can need. compress takes n as the room there
    // is and writes back the length used, so the buffer is cut to it afterwards.
    uLongf n = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, in.data(), uLong(in.size()));
    out.resize(n);
    return out;
}

// Small pictures made by PIL from the Debian icon: an 8 x 6 JPEG, PNG and GIF.
struct Tiny {
    std::vector<uint8_t> jpeg, png, gif;
};

Tiny tiny_pictures(const std::string& dir)
{
    // The picture is turned to RGB for the JPEG, which has no alpha channel, and to a palette of
    // 16 colours for the GIF. The files go to dir and are read back as bytes.
    python(R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1]).convert('RGBA').resize((8, 6))
icon.convert('RGB').save(sys.argv[2] + '/tiny.jpg', quality=90)
icon.save(sys.argv[2] + '/tiny.png')
icon.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=16).save(sys.argv[2] + '/tiny.gif')
)",
           {picture_fixture::ICON, dir});
    return {read_file_bytes(dir + "/tiny.jpg"), read_file_bytes(dir + "/tiny.png"), read_file_bytes(dir + "/tiny.gif")};
}

// A vector block that uses every item type, fill type and bitmap encoding, and two run-length masks.
datafile::VectorBlockDesc vector_desc(const Tiny& t)
{
    datafile::VectorBlockDesc v;
    v.version = 7;
    // The first 20 bytes of the JPEG go into the shared tables and item 20 carries just the rest,
    // so that item decodes only if the loader joins the two again.
    v.tables.assign(t.jpeg.begin(), t.jpeg.begin() + 20);
    const std::vector<uint8_t> jpeg_rest(t.jpeg.begin() + 20, t.jpeg.end());
    std::vector<uint8_t> palette_rows(8 * 6, 1);  // rows of 8 are already padded to 4
    // Pixel 5 names palette entry 2 and the others entry 1; the bitmap checks read both back.
    palette_rows[5] = 2;
    // Three entries of red, green, blue and alpha. Entry 1 is 0, 255, 0, 128 and reads back as the
    // word 0x8000FF00.
    const std::vector<uint8_t> palette = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
    std::vector<uint8_t> raw(8 * 6 * 4);
    // Byte i is 7 * i, cut to eight bits. Pixel 1 holds 28, 35, 42, 49, which is 0x312A231C as a
    // little-endian word.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7);
    std::vector<uint8_t> alpha(8 * 6);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 5);
    // Id 20 + e uses encoding e and sits at items[e], which lets the tests go from id to position.
    // The parts are, in order, the picture, the alpha plane and the palette.
    auto bitmap = [](int32_t id, int32_t encoding, std::vector<uint8_t> a, std::vector<uint8_t> b = {},
                     std::vector<uint8_t> c = {}) {
        datafile::VectorItemDesc i;
        i.type = 2;
        i.id = id;
        i.encoding = encoding;
        i.width = 8;
        i.height = 6;
        i.parts[0] = std::move(a);
        i.parts[1] = std::move(b);
        i.parts[2] = std::move(c);
        return i;
    };
    v.items = {bitmap(20, 0, jpeg_rest),          bitmap(21, 1, t.jpeg),       bitmap(22, 2, t.jpeg, deflate(alpha)),
               bitmap(23, 3, t.png),              bitmap(24, 4, t.gif),        bitmap(25, 5, palette_rows, {}, palette),
               bitmap(26, 6, raw),                bitmap(27, 7, raw),          bitmap(28, 8, palette_rows, {}, palette),
               bitmap(29, 9, raw),                bitmap(30, 10, raw)};
    datafile::VectorItemDesc shape;
    shape.type = 1;
    shape.id = 1;
    shape.kept[0] = 7;
    datafile::VectorSubshapeDesc sub;
    datafile::VectorFillDesc solid, linear, radial, bitmap_fill, lost_bitmap, empty;
    solid.colour = 0xFF112233;
    linear.type = 2;
    linear.points = {{0, 0xFF000000}, {255, 0xFFFFFFFF}};
    radial.type = 2;
    radial.gradient_kind = 1;
    radial.points = {{128, 0x80402010}};
    bitmap_fill.type = 3;
    bitmap_fill.bitmap_id = 23;
    lost_bitmap.type = 3;
    lost_bitmap.bitmap_id = 99;
    empty.type = 9;
    // The tests read the fills by position: 1 and 2 are the gradients, 3 names bitmap 23, 4 names
    // an id that no item has, and 5 has a type that is just kept as read.
    sub.fills = {solid, linear, radial, bitmap_fill, lost_bitmap, empty};
    sub.lines = {0xFF00FF00};
    datafile::VectorMeshDesc mesh;
    mesh.fill_style = 0;
    // Four corners of a square of 100 data units, cut into two triangles along the diagonal from
    // corner 0 to corner 2. At 20 units to the pixel the square is 5 x 5 pixels.
    mesh.vertices = {0, 0, 100, 0, 100, 100, 0, 100};
    mesh.triangles = {0, 1, 2, 0, 2, 3};
    mesh.list_b = {0, 1, 1, 2};
    mesh.list_d = {1, 0, 0, 1, -1, 0, 0, -1};
    mesh.list_g = {0, 0, 10, 0, 10, 10};
    // list_e numbers the points of list_g, whose six values make three points, so 2 is the highest
    // index that is valid here.
    mesh.list_e = {0, 1, 2};
    mesh.list_f = {0, 1};
    mesh.list_h = {1, 2};
    mesh.list_i = {0.5f, 0.5f};
    datafile::VectorMeshDesc unfilled = mesh;
    // With fill style -1 the mesh has no fill. Its triangle starts at 200, 200, which is pixel 10,
    // 10, and must not count in the point tests.
    unfilled.fill_style = -1;
    unfilled.vertices = {200, 200, 300, 200, 300, 300};
    unfilled.triangles = {0, 1, 2};
    unfilled.list_b.clear();
    unfilled.list_d.clear();
    sub.meshes = {mesh, unfilled};
    shape.subshapes = {sub};
    datafile::VectorItemDesc other;
    other.type = 5;
    other.id = 40;
    // The shape becomes items[11] and the other item items[12]. Tests reach the shape both by its
    // id 1 and by its position 11, so bitmaps added before it would shift the second.
    v.items.insert(v.items.end(), {shape, other});
    v.bounds[0] = 0;
    v.bounds[1] = 200;  // left, right, top, bottom in data units: 10 x 6 pixels
    v.bounds[2] = 0;
    v.bounds[3] = 120;
    datafile::VectorFrameDesc f0, f1;
    f0.bounds[1] = 100;
    f0.bounds[3] = 100;
    f0.placements.resize(1);
    f0.placements[0].bounds[1] = 20;
    f1.placements.resize(2);
    v.frames = {f0, f1};
    v.mask_width = 10;
    v.mask_height = 6;
    // A run byte keeps solid or clear in its top bit and the length minus one in the rest: 0x85 is
    // 5 + 1 = 6 solid, 0x83 is 4 solid, 0xBF is 63 + 1 = 64 solid.
    v.masks = {{0x85, 0x00, 0x83}, {0xBF, 0xBF}};  // 6 solid, 1 clear, 4 solid; 64 + 64 cut to 60
    return v;
}

// Gives each test a folder of its own and a device to load textures on. A test takes the
// description from game(), changes it if it needs to, loads it and looks at the stores.
class SpriteChunk : public GfxFixture {
protected:
    HookTableScope<SpriteSkeletonHooks> skeleton_hooks_scope{g_sprite_skeleton};
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = make_temp_dir("sprite_chunk");
    }
    void TearDown() override
    {
        // Sprites and texture slots are dropped before the base class takes its own set-up down.
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }

    // Describes the file without loading it, so a test can still change records before g.load() or
    // g.build(). The order of entries and sprites fixes the numbers used elsewhere, such as
    // sprite_get(4) for the vector sprite and SPRT.6.record for the small one.
    PictureGame game()
    {
        PictureGame g;
        datafile::PageDesc png;
        // The page holds four 48 x 48 icons in a 96 x 96 square. The call fills png.rgba as well,
        // and the Python comparisons open the same page as page.png in the folder.
        png.png = picture_fixture::icon_page(dir, png.rgba);
        png.width = png.height = 96;
        datafile::PageDesc raw;
        raw.raw = true;
        raw.width = raw.height = 16;
        raw.rgba = pattern(16, 16);
        g.pictures.pages = {png, raw};
        // An entry is the source x, y, width and height, the target x, y, width and height, the
        // full size and the page. Entry 1 takes 40 x 44 pixels at (52, 2) of page 0 and puts them
        // at (4, 2) in a 48 x 48 frame.
        g.pictures.entries = {
            {0, 0, 48, 48, 0, 0, 48, 48, 48, 48, 0},       // 0: the icon
            {52, 2, 40, 44, 4, 2, 40, 44, 48, 48, 0},      // 1: the transposed icon, trimmed
            {0, 48, 48, 48, 0, 0, 48, 48, 48, 48, 0},      // 2: the flipped icon
            {0, 0, 16, 16, 0, 0, 32, 32, 32, 32, 1},       // 3: the RAW page drawn twice as large
            {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 7},             // 4: a page out of range
            {0, 0, 16, 16, 0, 0, 8, 8, 16, 16, 1},         // 5: drawn smaller than its source
            {48, 48, 48, 48, 0, 0, 48, 48, 48, 48, 0},     // 6: the rotated icon
        };
        datafile::SpriteDesc hero;
        hero.name = "hero";
        hero.width = hero.height = 48;
        hero.left = 2, hero.right = 45, hero.top = 1, hero.bottom = 46;
        hero.origin_x = 24, hero.origin_y = 40;
        // Frames are named by their entry number. The 3 in masks_from_alpha below packs one mask
        // for each of them.
        hero.frames = {0, 1, 2};
        hero.masks_from_alpha = 3;
        // Starts as a copy of hero and so has its size, box and origin. The third frame, the
        // single mask and the collision kind set it apart.
        datafile::SpriteDesc shared = hero;
        shared.name = "hero_shared";
        shared.frames = {0, 1, 6};
        shared.masks_from_alpha = 1;
        shared.collision = 2;
        datafile::SpriteDesc empty;
        // The empty record still takes number 2, so the sprites after it keep their positions.
        empty.empty = true;
        datafile::SpriteDesc big;
        big.name = "big";
        big.extended = true;
        big.width = big.height = 32;
        big.speed = 12.5f;
        big.speed_type = 1;
        // Entry 3 draws 16 x 16 source pixels at 32 x 32, which is what the read-back test needs
        // for its scaled case.
        big.frames = {3};
        big.masks_from_alpha = 1;
        datafile::SpriteDesc vec;
        vec.name = "vec";
        vec.extended = true;
        vec.kind = 1;
        vec.vector_version = 7;
        vec.origin_x = 3;
        vec.origin_y = 2;
        vec.vector_data = datafile::vector_block(vector_desc(tiny_pictures(dir)));
        datafile::SpriteDesc bones;
        bones.name = "bones";
        bones.extended = true;
        bones.kind = 2;
        bones.skeleton_data = datafile::skeleton_block({1, "{\"bones\":[]}", "page.png", {{16, 16, {1, 2, 3, 4}}}});
        datafile::SpriteDesc small;
        small.name = "small";
        small.width = small.height = 16;
        small.frames = {5};
        g.pictures.sprites = {hero, shared, empty, big, vec, bones, small};
        return g;
    }

    std::string dir;
};

TEST_F(SpriteChunk, RecordsMatchTheWrittenFile)
{
    TextBufferChannel errors;
    OutputChannel* old = g_log_error;
    g_log_error = &errors;
    PictureGame g = game();
    const bool loaded = g.load();
    // Put back before the ASSERT: a failing ASSERT leaves the test, and the global would then
    // point at a local buffer that is gone.
    g_log_error = old;
    ASSERT_TRUE(loaded) << load_error_text();
    // The empty record has a slot but no sprite in it, so seven slots give six in use.
    EXPECT_EQ(sprite_count(), 7);
    EXPECT_EQ(sprite_count_used(), 6);
    const char* const names[] = {"hero", "hero_shared", nullptr, "big", "vec", "bones", "small"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (!names[i]) {
            EXPECT_EQ(sprite_get(i), nullptr);
            // Compared by address: the answer for a missing sprite is the shared empty text
            // itself, not some other empty string.
            EXPECT_EQ(sprite_name(i), g_shared_empty_text);
            continue;
        }
        ASSERT_NE(sprite_get(i), nullptr);
        EXPECT_STREQ(sprite_name(i), names[i]);
        EXPECT_EQ(sprite_find(names[i]), i);
        EXPECT_EQ(sprite_get(i)->index, i);
    }
    EXPECT_EQ(sprite_find("nobody"), -1);
    EXPECT_EQ(sprite_name(99), g_shared_empty_text);

    const Sprite& hero = *sprite_get(0);
    EXPECT_EQ(hero.kind, SPRITE_BITMAP);
    EXPECT_EQ(hero.frame_count, 3);
    EXPECT_EQ(hero.box, (SpriteBox{2, 1, 45, 46}));
    EXPECT_EQ(hero.origin_x, 24);
    EXPECT_EQ(hero.origin_y, 40);
    EXPECT_EQ(hero.bounding_radius, g.picture_manifest.radii[0]);
    EXPECT_TRUE(hero.precise);
    EXPECT_FALSE(hero.separating_axis);
    EXPECT_TRUE(sprite_get(1)->separating_axis);
    EXPECT_FALSE(sprite_get(1)->precise);
    for (int f = 0; f < 3; ++f) {
        // The sprite's entries point into the loaded file's bytes and are not copies, so g has to
        // outlive their use. One index f serves both sides because hero's frames are entries 0, 1
        // and 2.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(hero.page_entries[size_t(f)]),
                  g.bytes.data() + g.picture_manifest.entry_offsets[size_t(f)]);
        EXPECT_EQ(hero.page_entries[size_t(f)]->texture, texture_page_slot(0));
    }
    EXPECT_EQ(hero.packed_mask_count, 3);
    // Three masks for three frames means one per frame; the single mask of sprite 1 is shared by
    // its frames.
    EXPECT_TRUE(hero.mask_per_frame);
    EXPECT_EQ(sprite_get(1)->packed_mask_count, 1);
    EXPECT_FALSE(sprite_get(1)->mask_per_frame);
    EXPECT_FALSE(hero.masks_built);  // packed masks stay packed until a test needs them

    const Sprite& big = *sprite_get(3);
    EXPECT_EQ(big.frame_count, 1);
    EXPECT_FLOAT_EQ(big.speed, 12.5f);
    EXPECT_EQ(big.speed_type, 1);
    EXPECT_FLOAT_EQ(hero.speed, 30.0f);

    const Sprite& bones = *sprite_get(5);
    // A skeleton that is not loaded does not fail the file. The sprite keeps its kind and a fixed
    // frame count with a null skeleton, and the error channel gets the report counted below.
    EXPECT_EQ(bones.kind, SPRITE_SKELETON);
    EXPECT_EQ(bones.frame_count, SPRITE_SKELETON_FRAMES);
    EXPECT_EQ(bones.skeleton, nullptr);
    // The skeleton loader answers "not loaded": two banner lines, the sprite's name, two banner lines.
    const std::string e = errors.text ? errors.text : "";
    size_t lines = 0;
    for (char c : e) lines += c == '\n';
    EXPECT_EQ(lines, 5u) << e;
    EXPECT_NE(e.find("bones"), std::string::npos) << e;
}

TEST_F(SpriteChunk, PackedMasksEqualNumpyAndTheSourceAlpha)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    // numpy unpacks the written bytes; PIL gives the alpha of each frame as the entry places it.
    write_file_bytes(dir + "/masks.bin", g.picture_manifest.sprite_masks[0].data(), g.picture_manifest.sprite_masks[0].size());
    // A row of 48 pixels packs into 6 bytes with the leftmost pixel in the top bit, so the three
    // masks take 3 x 48 x 6 = 864 bytes. The second half pastes each crop at its target place and
    // calls a pixel solid when its alpha is not 0.
    python(R"(
import sys, numpy as np
from PIL import Image
d = sys.argv[1]
packed = np.frombuffer(open(d + '/masks.bin', 'rb').read(), dtype=np.uint8).reshape(3, 48, 6)
np.unpackbits(packed, axis=2, bitorder='big')[:, :, :48].astype(np.uint8).tofile(d + '/numpy.bin')
page = Image.open(d + '/page.png').convert('RGBA')
out = bytearray()
for sx, sy, w, h, tx, ty in [(0, 0, 48, 48, 0, 0), (52, 2, 40, 44, 4, 2), (0, 48, 48, 48, 0, 0)]:
    frame = Image.new('RGBA', (48, 48), (0, 0, 0, 0))
    frame.paste(page.crop((sx, sy, sx + w, sy + h)), (tx, ty))
    out += (np.array(frame)[:, :, 3] != 0).astype(np.uint8).tobytes()
open(d + '/alpha.bin', 'wb').write(out)
)",
           {dir});
    const std::vector<unsigned char> numpy = read_file_bytes(dir + "/numpy.bin");
    const std::vector<unsigned char> alpha = read_file_bytes(dir + "/alpha.bin");
    ASSERT_EQ(numpy.size(), 3u * 48 * 48);
    EXPECT_EQ(numpy, alpha);  // the writer packed PIL's alpha
    Sprite& hero = *sprite_get(0);
    // Unpacking turns each bit into one byte, 48 * 48 = 2304 for a mask, so mask 2 is compared
    // from byte 4608 of numpy's output.
    sprite_unpack_masks(hero);
    ASSERT_TRUE(hero.masks_built);
    ASSERT_EQ(hero.masks.size(), 3u);
    for (size_t m = 0; m < 3; ++m)
        EXPECT_TRUE(std::equal(hero.masks[m].bytes.begin(), hero.masks[m].bytes.end(), numpy.begin() + ptrdiff_t(m * 48 * 48)))
            << "mask " << m;
    // One packed mask: every frame shares it.
    Sprite& shared = *sprite_get(1);
    // This sprite starts with the same frame as hero, so its one mask must equal hero's first.
    sprite_unpack_masks(shared);
    ASSERT_EQ(shared.masks.size(), 1u);
    EXPECT_TRUE(std::equal(shared.masks[0].bytes.begin(), shared.masks[0].bytes.end(), numpy.begin()));
}

TEST_F(SpriteChunk, FramesReadBackFromTheirPagesEqualPilCrops)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    write_file_bytes(dir + "/raw.rgba", g.pictures.pages[1].rgba.data(), g.pictures.pages[1].rgba.size() * 4);
    python(R"(
import sys
from PIL import Image
d = sys.argv[1]
page = Image.open(d + '/page.png').convert('RGBA')
out = bytearray()
for sx, sy, w, h, tx, ty in [(0, 0, 48, 48, 0, 0), (52, 2, 40, 44, 4, 2), (0, 48, 48, 48, 0, 0)]:
    frame = Image.new('RGBA', (48, 48), (0, 0, 0, 0))
    frame.paste(page.crop((sx, sy, sx + w, sy + h)), (tx, ty))
    out += frame.tobytes()
open(d + '/frames.rgba', 'wb').write(out)
raw = Image.frombytes('RGBA', (16, 16), open(d + '/raw.rgba', 'rb').read())
half = Image.new('RGBA', (16, 16), (0, 0, 0, 0))
half.paste(raw.crop((0, 0, 16, 16)), (0, 0))
open(d + '/half.rgba', 'wb').write(half.tobytes())
)",
           {dir});
    const std::vector<uint32_t> frames = picture_fixture::rgba_words(read_file_bytes(dir + "/frames.rgba"));
    Sprite& hero = *sprite_get(0);
    // Builds full 48 x 48 bitmaps from the page textures. The trimmed frame 1 has to land at (4,
    // 2) with clear pixels around it, as in the picture PIL pastes together.
    ASSERT_TRUE(sprite_bitmaps_from_texture_pages(hero));
    ASSERT_EQ(hero.bitmaps.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(hero.bitmaps[f]->width(), 48);
        // The offset counts 32-bit pixels, 2304 to a frame, while the length counts bytes, hence
        // the factor 4.
        EXPECT_EQ(std::memcmp(hero.bitmaps[f]->pixels(), frames.data() + f * 48 * 48, 48 * 48 * 4), 0) << "frame " << f;
    }
    // A target twice its source reads back at the source's scale: 32 / 2 pixels.
    Sprite& big = *sprite_get(3);
    ASSERT_TRUE(sprite_bitmaps_from_texture_pages(big));
    ASSERT_EQ(big.bitmaps[0]->width(), 16);
    const std::vector<uint32_t> half = picture_fixture::rgba_words(read_file_bytes(dir + "/half.rgba"));
    EXPECT_EQ(std::memcmp(big.bitmaps[0]->pixels(), half.data(), 16 * 16 * 4), 0);
    // A target smaller than its source cannot be read back; the sprite keeps no bitmaps.
    Sprite& small = *sprite_get(6);
    EXPECT_FALSE(sprite_bitmaps_from_texture_pages(small));
    EXPECT_TRUE(small.bitmaps.empty());
    // Automatic boxes of file sprites come from the read-back frames.
    sprite_set_bbox_mode(small, BBOX_FULL_IMAGE);
    // Box edges are inclusive, so a side of 16 pixels ends at 15. The full-image box is set
    // although the read-back above failed.
    EXPECT_EQ(small.box, (SpriteBox{0, 0, 15, 15}));
}

TEST_F(SpriteChunk, VectorBlocksGiveItemsFillsBitmapsMasksAndBounds)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    const Sprite& vec = *sprite_get(4);
    ASSERT_EQ(vec.kind, SPRITE_VECTOR);
    ASSERT_NE(vec.vector, nullptr);
    const VectorSprite& v = *vec.vector;
    EXPECT_EQ(v.version, 7);
    // Eleven bitmaps, the shape and the item of type 5.
    ASSERT_EQ(v.items.size(), 13u);
    EXPECT_EQ(vec.frame_count, 2);
    EXPECT_EQ(v.timeline.frames[1].placements.size(), 2u);
    // Bounds are scaled from data units to pixels on loading, so the 20 units written for this
    // placement come back as one pixel.
    EXPECT_FLOAT_EQ(v.timeline.frames[0].placements[0].bounds[1], 20 * VECTOR_SCALE);
    EXPECT_EQ(vec.width, 10);
    EXPECT_EQ(vec.height, 6);
    EXPECT_TRUE(vec.precise);
    // A precise data-file vector sprite takes its box from the timeline and the origin given.
    EXPECT_EQ(vec.box, (SpriteBox{0, 0, 10, 6}));
    EXPECT_TRUE(vec.vector_bounds_given);
    EXPECT_EQ(vec.bounding_radius, 8);  // from (3, 2) the farthest corner is (10, 6): sqrt(65), truncated
    // Bitmap items: every encoding up to 9 decodes into an 8 x 6 texture; 10 decodes nothing.
    for (int32_t id = 20; id <= 30; ++id) {
        SCOPED_TRACE(id);
        const VectorItem* item = sprite_find_item_by_id(vec, id);
        ASSERT_NE(item, nullptr);
        // A bitmap that cannot be decoded does not stop the load: id 30 keeps its item but has no
        // texture slot.
        EXPECT_EQ(item->slot >= 0, id != 30);
        if (item->slot < 0) continue;
        EXPECT_EQ(texture_slot_get(item->slot)->width, 8);
        EXPECT_EQ(texture_slot_get(item->slot)->height, 6);
    }
    // Reads pixel i of a picture 8 pixels wide: row i / 8, column i % 8, so 9 is the second pixel
    // of the second row. Rows are stepped by the texture's own width.
    const auto cpu = [](const VectorItem* item, int i) {
        const Texture* t = texture_get(item->slot);
        uint32_t px;
        std::memcpy(&px, t->cpu + (size_t(i / 8) * size_t(t->width) + size_t(i % 8)) * 4, 4);
        return px;
    };
    // Pixel 9 of the alpha plane is 9 * 5 = 45 and lands in the top byte.
    EXPECT_EQ(cpu(sprite_find_item_by_id(vec, 22), 9) >> 24, 45u);        // the inflated alpha plane
    EXPECT_EQ(cpu(sprite_find_item_by_id(vec, 25), 5), 0x00FF0000u);     // palette entry 2: blue, alpha 0
    EXPECT_EQ(cpu(sprite_find_item_by_id(vec, 25), 0), 0x8000FF00u);     // palette entry 1
    EXPECT_EQ(cpu(sprite_find_item_by_id(vec, 26), 1), 0x312A231Cu);     // raw bytes 4..7 of 7 x i
    // Fills: ramp textures, the bitmap fill's item, a bitmap id that matches nothing.
    const VectorSubshape& sub = sprite_find_item_by_id(vec, 1)->subshapes[0];
    ASSERT_EQ(sub.fills.size(), 6u);
    EXPECT_GE(sub.fills[1].ramp_slot, 0);
    // The linear gradient gets a ramp 256 pixels wide, the radial one a ramp of 64.
    EXPECT_EQ(texture_slot_get(sub.fills[1].ramp_slot)->width, 256);
    EXPECT_EQ(texture_slot_get(sub.fills[2].ramp_slot)->width, 64);
    // bitmap_item is a position in items, not an id: id 23 sits at items[3]. An id that matches no
    // item gives -1 and the load still succeeds.
    EXPECT_EQ(sub.fills[3].bitmap_item, 3);
    EXPECT_EQ(sub.fills[4].bitmap_item, -1);
    EXPECT_EQ(sub.fills[5].type, 9);
    EXPECT_EQ(sub.meshes[0].list_i.size(), 2u);
    EXPECT_EQ(sprite_find_item_by_id(vec, 40)->type, 5);
    EXPECT_EQ(sprite_find_item_by_id(vec, 41), nullptr);
    // Run-length masks: 0x85 is six solid bytes, 0x00 one clear byte; runs past the end are cut.
    ASSERT_EQ(vec.masks.size(), 2u);
    // The runs of the first mask cover 6 + 1 + 4 = 11 pixels. The twelfth is past them and must be
    // clear.
    const std::vector<uint8_t> m0 = vec.masks[0].bytes;
    EXPECT_EQ(std::vector<uint8_t>(m0.begin(), m0.begin() + 12), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}));
    // Two runs of 64 would fill 128 bytes, but the mask has 10 * 6 = 60.
    EXPECT_EQ(std::count(vec.masks[1].bytes.begin(), vec.masks[1].bytes.end(), 1), 60);
}

TEST(VectorRamps, ColoursBetweenPointsFollowTheRamp)
{
    VectorFillStyle f;
    struct Case {
        std::vector<VectorGradientPoint> points;
        int32_t position;
        uint32_t colour;
    };
    // Between two points t goes from 0 to 256 and each colour byte is mixed by itself: from 0x00
    // to 0xFF at t = 128 it is 255 * 128 / 256 = 127, or 0x7F. Before the first point and after
    // the last, the end colour holds. Of two points at position 10 the first gives the colour
    // there, and the second starts the ramp after it: halfway from 0x20 to 0x40 is 0x30.
    const Case cases[] = {
        {{{128, 0x11223344}}, 0, 0x11223344},
        {{{128, 0x11223344}}, 255, 0x11223344},
        {{{0, 0x00000000}, {255, 0xFFFFFFFF}}, 0, 0x00000000},
        {{{0, 0x00000000}, {255, 0xFFFFFFFF}}, 255, 0xFFFFFFFF},
        {{{0, 0x00000000}, {255, 0xFFFFFFFF}}, 128, 0x7F7F7F7F},  // t = 128 x 256 / 255 = 128 (whole numbers)
        {{{0, 0x000000FF}, {100, 0x0000FF00}}, 50, 0x00007F7F},
        {{{10, 0x01}, {20, 0x02}}, 5, 0x01},
        {{{10, 0x01}, {20, 0x02}}, 30, 0x02},
        {{{10, 0x01}, {20, 0x02}}, -40, 0x01},
        {{{10, 0x10}, {10, 0x20}, {30, 0x40}}, 10, 0x10},
        {{{10, 0x10}, {10, 0x20}, {30, 0x40}}, 20, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        f.points = c.points;
        EXPECT_EQ(vector_gradient_colour(f, c.position), c.colour);
    }
}

TEST_F(SpriteChunk, VectorPointTestFollowsThePlacement)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    const Sprite& vec = *sprite_get(4);
    // The filled square of shape 1 is 100 x 100 data units: 5 x 5 pixels at scale 1.
    struct Case {
        float x, y, angle, sx, sy, px, py;
        bool hit;
    };
    // Placed at 0, 0 the square covers 0 to 5 on both axes, so 2.5 hits and 5.5 misses; at scale 2
    // it reaches 10. An angle of 90 turns it toward negative y, an x scale of -1 toward negative
    // x. The sprite's origin (3, 2) plays no part in this test: with it the square would end at x
    // = 2 and the first case would miss.
    const Case cases[] = {
        {0, 0, 0, 1, 1, 2.5f, 2.5f, true},     {0, 0, 0, 1, 1, 5.5f, 2.5f, false},
        {0, 0, 0, 2, 2, 9.5f, 9.5f, true},     {10, 20, 0, 1, 1, 12, 22, true},
        {10, 20, 0, 1, 1, 2, 2, false},        {0, 0, 90, 1, 1, 2.5f, -2.5f, true},
        {0, 0, 90, 1, 1, 2.5f, 2.5f, false},   {0, 0, 0, -1, 1, -2.5f, 2.5f, true},
        {0, 0, 0, 1, 1, 12, 12, false},        // the unfilled mesh does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py << " angle " << c.angle);
        EXPECT_EQ(sprite_vector_collide_point(vec, 1, c.x, c.y, c.angle, c.sx, c.sy, c.px, c.py), c.hit);
    }
    EXPECT_FALSE(sprite_vector_collide_point(vec, 23, 0, 0, 0, 1, 1, 1, 1));  // a bitmap item
    // An id that no item has is answered with false, like the bitmap item.
    EXPECT_FALSE(sprite_vector_collide_point(vec, 77, 0, 0, 0, 1, 1, 1, 1));
}

// The frame test reads the shapes a frame's display entries show, each where its matrix puts it.
// The entries are set by hand on the loaded timeline: frame 0 shows nothing (its entry names no
// character); frame 1 shows shape 1 (character 11) moved 10 pixels right, a bitmap item and a
// character the table does not have.
TEST_F(SpriteChunk, VectorFramePointTestFollowsTheFramesEntries)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    Sprite& vec = *sprite_get(4);
    // Display entries name a character by its position in items, so the 11 below means shape 1.
    // The assert catches a changed item list before the cases give puzzling answers.
    ASSERT_EQ(vec.vector->items[11].id, 1);
    std::vector<VectorPlacement>& shown = vec.vector->timeline.frames[1].placements;
    shown.resize(3);
    // The first word says whether the entry shows something, the second is the position in items:
    // 3 is a bitmap, and 99 is past the 13 items and must be skipped.
    const uint32_t entries[3][4] = {{1, 11, 1, 0}, {1, 3, 2, 0}, {1, 99, 3, 0}};
    for (size_t i = 0; i < 3; ++i) std::copy(entries[i], entries[i] + 4, shown[i].kept);
    matrix_translation(shown[0].matrix, 200, 0, 0);  // data units: 10 pixels
    matrix_identity(shown[1].matrix);
    matrix_identity(shown[2].matrix);
    vec.vector->timeline.frames[0].placements[0].kept[1] = 11;  // present word 0: not shown
    vec.origin_x = vec.origin_y = 0;  // the cases first place the shapes with no origin
    struct Case {
        int32_t frame;
        float x, y, sx, px, py;
        bool hit;
    };
    // The move of 200 / 20 = 10 pixels puts the square at x 10 to 15, so 12.5 hits and 2.5 misses.
    // The scale applies to the move too: at 2 the square covers 20 to 30, so 24 hits and 12
    // misses. Frames 2 and -1 are outside the two frames and give false.
    const Case cases[] = {
        {1, 0, 0, 1, 12.5f, 2.5f, true},   {1, 0, 0, 1, 2.5f, 2.5f, false},  {1, 10, 20, 1, 22.5f, 22.5f, true},
        {1, 0, 0, 2, 24, 4, true},         {1, 0, 0, 2, 12, 4, false},       {0, 0, 0, 1, 2.5f, 2.5f, false},
        {2, 0, 0, 1, 12.5f, 2.5f, false},  {-1, 0, 0, 1, 12.5f, 2.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.px << "," << c.py);
        EXPECT_EQ(sprite_vector_point_test(vec, c.frame, c.x, c.y, 0, c.sx, 1, c.px, c.py), c.hit);
    }
    // The sprite's origin lands on the placement, as where it is drawn: 5 pixels of origin move
    // the shape 5 pixels left (twice that at an x scale of 2).
    vec.origin_x = 5;
    // With an origin of 5 the square covers x 5 to 10, so 7.5 hits and 12.5 misses. At an x scale
    // of 2 it covers 10 to 20, so 12 hits and 24 misses.
    EXPECT_TRUE(sprite_vector_point_test(vec, 1, 0, 0, 0, 1, 1, 7.5f, 2.5f));
    EXPECT_FALSE(sprite_vector_point_test(vec, 1, 0, 0, 0, 1, 1, 12.5f, 2.5f));
    EXPECT_TRUE(sprite_vector_point_test(vec, 1, 0, 0, 0, 2, 1, 12, 4));
    EXPECT_FALSE(sprite_vector_point_test(vec, 1, 0, 0, 0, 2, 1, 24, 4));
    EXPECT_FALSE(sprite_vector_point_test(*sprite_get(0), 0, 0, 0, 0, 1, 1, 0.5f, 0.5f)) << "a bitmap sprite";
}

TEST_F(SpriteChunk, ExtendedRecordsWithoutTheNewerSystemsHaveNoFrames)
{
    PictureGame g = game();
    // Set in the description, so the file is written and read as one without the newer systems.
    g.desc.header->systems = 1;
    g.pictures.sprites.resize(4);  // up to "big", which is extended
    g.pictures.sprites[3].frames.clear();
    g.pictures.sprites[3].masks_from_alpha = 0;
    ASSERT_TRUE(g.load()) << load_error_text();
    EXPECT_EQ(sprite_get(3)->frame_count, 0);
    // The 12.5 that game() gives this sprite is not taken over; it gets the same 30 as the plain
    // records.
    EXPECT_FLOAT_EQ(sprite_get(3)->speed, 30.0f);
    EXPECT_EQ(sprite_get(0)->frame_count, 3);
}

TEST_F(SpriteChunk, BrokenRecordsEndInTheLoadError)
{
    struct Case {
        const char* name;
        const char* field;
        // The word written over the field, or, with from_size, a distance added to the file's size
        // to make an offset past its end.
        int64_t value;
        bool from_size;
        int64_t offset;     // added to the field's position
        const char* error;
    };
    // Offsets 4, 56 and 64 from a record's start reach its width, frame count and kind. In the
    // wide mask case a width of 0x40000 needs 32768 bytes a row and 1572864 for 48 rows, more than
    // the chunk holds.
    const Case cases[] = {
        {"sprite list past the chunk", "SPRT.count", 100000, false, 0, "SPRT chunk lists"},
        {"record outside the chunk", "SPRT.0", 8, true, 0, "outside the SPRT chunk"},
        {"name outside the file", "SPRT.0.record", 4, true, 0, "name outside the file"},
        {"negative width", "SPRT.0.record", -1, false, 4, "size -1"},
        {"frame count past the chunk", "SPRT.6.record", 0x10000000, false, 56, "frames run past"},
        {"negative frame count", "SPRT.6.record", -5, false, 56, "frame count -5"},
        {"frame entry outside the file", "SPRT.0.body", 4, true, 0, "outside the file"},
        {"misaligned frame entry", "SPRT.0.body", 1, false, 0, "outside the file"},
        {"packed masks past the chunk", "SPRT.0.masks", 1000, false, 0, "packed masks runs past"},
        {"wide packed masks past the chunk", "SPRT.0.record", 0x40000, false, 4, "packed masks runs past"},
        {"unknown kind", "SPRT.3.record", 7, false, 64, "unknown kind 7"},
        {"extended frame count past the chunk", "SPRT.3.body", 0x7FFFFFF0, false, 0, "frames run past"},
        {"skeleton text past the chunk", "SPRT.5.body", 0x7FFFFFF0, false, 4, "skeleton runs past"},
        {"vector item count past the block", "SPRT.4.vector", 0x01000000, false, 0, "vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's patch does not carry over into the next.
        PictureGame g = game();
        g.build();
        uint32_t at = g.field(c.field) + uint32_t(c.offset);
        // The sum is made in 64 bits and then cut to a word, so a value of -1 is written as
        // 0xFFFFFFFF.
        uint32_t value = uint32_t(c.from_size ? int64_t(g.bytes.size()) + c.value : c.value);
        // The misaligned case adds 1 to the offset already in the file. It still points inside the
        // file, so the alignment is what gets it refused.
        if (std::string(c.field) == "SPRT.0.body" && !c.from_size) value = datafile::peek_u32(g.bytes, at) + 1;
        datafile::poke_u32(g.bytes, at, value);
        EXPECT_FALSE(PictureGame::load_bytes(g.bytes));
        EXPECT_NE(load_error_text().find(c.error), std::string::npos) << load_error_text();
        // A load that fails partway may have filled some slots, so the stores are emptied before
        // the next case.
        picture_fixture::stores_reset();
    }
}

TEST_F(SpriteChunk, BrokenVectorBlocksAreRefusedOrLeaveItemsWithoutTexture)
{
    // Made once for all the cases, because each call runs Python; vector_desc copies what it
    // needs.
    const Tiny t = tiny_pictures(dir);
    struct Case {
        const char* name;
        // A plain function pointer, so the changes below are lambdas that capture nothing and work
        // on the description they are given.
        void (*change)(datafile::VectorBlockDesc&);
        const char* error;  // null: loads
        int32_t bare_id;    // when it loads: a bitmap item left without texture
    };
    // Positions give the ids, so items[5] is bitmap 25. Four vertices allow indices 0 to 3, three
    // line points 0 to 2 and the palette 0 to 2; the short buffers hold 40 of 48, 100 of 192 and
    // 10 of 48 bytes. A bad mesh index or mask size refuses the whole block, while a bad picture
    // costs just its own texture.
    const Case cases[] = {
        {"triangle names a missing vertex", [](datafile::VectorBlockDesc& v) { v.items[11].subshapes[0].meshes[0].triangles[5] = 4; },
         "names a vertex", 0},
        {"fringe edge names a missing vertex", [](datafile::VectorBlockDesc& v) { v.items[11].subshapes[0].meshes[0].list_b[3] = 9; },
         "names a vertex", 0},
        {"line triangle names a missing line point", [](datafile::VectorBlockDesc& v) { v.items[11].subshapes[0].meshes[0].list_e[2] = 3; },
         "line point", 0},
        {"masks too large", [](datafile::VectorBlockDesc& v) { v.mask_width = 1 << 20; v.mask_height = 1 << 20; },
         "too large", 0},
        {"palette index past the palette", [](datafile::VectorBlockDesc& v) { v.items[5].parts[0][7] = 3; }, nullptr, 25},
        {"palette rows shorter than the picture", [](datafile::VectorBlockDesc& v) { v.items[8].parts[0].resize(40); },
         nullptr, 28},
        {"raw pixels shorter than the picture", [](datafile::VectorBlockDesc& v) { v.items[6].parts[0].resize(100); },
         nullptr, 26},
        {"alpha plane shorter than the picture",
         [](datafile::VectorBlockDesc& v) { v.items[2].parts[1] = deflate(std::vector<uint8_t>(10, 1)); }, nullptr, 22},
        {"JPEG that is not one", [](datafile::VectorBlockDesc& v) { v.items[1].parts[0] = std::vector<uint8_t>(30, 0x5A); },
         nullptr, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        datafile::VectorBlockDesc v = vector_desc(t);
        c.change(v);
        std::vector<uint8_t> block = datafile::vector_block(v);
        Sprite s;
        std::string why;
        const bool ok = sprite_load_vector(s, block.data(), block.size(), 0, 0, true, why);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
            // A refused block leaves the new sprite without vector data, not with half of it.
            EXPECT_EQ(s.vector, nullptr);
            continue;
        }
        ASSERT_TRUE(ok) << why;
        // The broken bitmap has no slot, while item 20 from the same block still gets its texture.
        EXPECT_EQ(sprite_find_item_by_id(s, c.bare_id)->slot, -1);
        EXPECT_GE(sprite_find_item_by_id(s, 20)->slot, 0);
    }
    // The old header (top bit clear) reads version 4: no counts past the first eight mesh words.
    datafile::VectorBlockDesc old = vector_desc(t);
    old.version = 4;
    // Lists e to i belong to the counts that version 4 does not have, so they are emptied before
    // the block is written.
    for (auto& item : old.items) {
        for (auto& sub : item.subshapes)
            for (auto& m : sub.meshes) {
                m.list_e.clear();
                m.list_f.clear();
                m.list_g.clear();
                m.list_h.clear();
                m.list_i.clear();
            }
    }
    std::vector<uint8_t> block = datafile::vector_block(old);
    Sprite s;
    std::string why;
    ASSERT_TRUE(sprite_load_vector(s, block.data(), block.size(), 0, 0, true, why)) << why;
    EXPECT_EQ(s.vector->version, 4);
    // Six indices make two triangles: the main lists are still read in the older layout.
    EXPECT_EQ(sprite_find_item_by_id(s, 1)->subshapes[0].meshes[0].triangle_count(), 2u);
    // A null block of length 0 is refused, here on a sprite that has just been loaded.
    EXPECT_FALSE(sprite_load_vector(s, nullptr, 0, 0, 0, true, why));
}

}  // namespace
