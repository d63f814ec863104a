// tests/assets/picture_fuzz_test.cpp: a deterministic mutation fuzz of the texture pages, the page entries, the sprite
// records and vector blocks: every mutated file either loads or ends in the load error, and what loads can be used
// (pages made into device textures, masks unpacked and tested, vector shapes hit-tested) without a fault.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "assets/sprite_mask.h"
#include "assets/vector_sprite.h"
#include "gfx/texture.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"

using picture_fixture::PictureGame;
using picture_fixture::python;

namespace {

struct Pictures {
    std::vector<uint8_t> png, jpeg, gif;
    std::vector<uint32_t> rgba;  ///< the PNG's pixels
};

// A 16 x 12 PNG, JPEG and GIF made by PIL from the Debian icon.
const Pictures& pictures()
{
    // The static runs PIL once per process, on the first call; later calls share the same bytes,
    // so callers copy what they want to change.
    static const Pictures p = [] {
        const std::string dir = make_temp_dir("picture_fuzz");
        python(R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1]).convert('RGBA').resize((16, 12))
icon.save(sys.argv[2] + '/p.png')
icon.convert('RGB').save(sys.argv[2] + '/p.jpg', quality=80)
icon.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=8).save(sys.argv[2] + '/p.gif')
open(sys.argv[2] + '/p.rgba', 'wb').write(icon.tobytes())
)",
               {picture_fixture::ICON, dir});
        Pictures out;
        out.png = read_file_bytes(dir + "/p.png");
        out.jpeg = read_file_bytes(dir + "/p.jpg");
        out.gif = read_file_bytes(dir + "/p.gif");
        out.rgba = picture_fixture::rgba_words(read_file_bytes(dir + "/p.rgba"));
        return out;
    }();
    return p;
}

// Makes a zlib stream: compressBound gives the worst-case size for the buffer, compress puts the
// real length in n, and the resize cuts the unused tail.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& in)
{
    uLongf n = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, in.data(), uLong(in.size()));
    out.resize(n);
    return out;
}

// A vector block with a shape (solid, gradient and bitmap fills, two meshes), bitmaps in the JPEG, PNG, GIF,
// palette and raw encodings, two frames and two run-length masks.
std::vector<uint8_t> vector_block()
{
    const Pictures& p = pictures();
    datafile::VectorBlockDesc v;
    v.version = 7;
    // Every bitmap item declares 4 x 3 pixels, whatever its parts hold. The palette, raw and alpha
    // bytes below are sized to that, while PIL's pictures are 16 x 12.
    auto bitmap = [](int32_t id, int32_t encoding, std::vector<uint8_t> a, std::vector<uint8_t> b = {},
                     std::vector<uint8_t> c = {}) {
        datafile::VectorItemDesc i;
        i.type = 2;
        i.id = id;
        i.encoding = encoding;
        i.width = 4;
        i.height = 3;
        i.parts[0] = std::move(a);
        i.parts[1] = std::move(b);
        i.parts[2] = std::move(c);
        return i;
    };
    // One byte per pixel for the palette rows and the alpha (12 each), four for the raw picture
    // (48). The rows hold index 1 except for a single 2, so more than one palette colour is used.
    std::vector<uint8_t> palette_rows(4 * 3, 1), raw(4 * 3 * 4, 0x5A), alpha(4 * 3, 0x80);
    palette_rows[2] = 2;
    const std::vector<uint8_t> palette = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
    v.items = {bitmap(20, 1, p.jpeg),     bitmap(21, 2, p.jpeg, deflate(alpha)), bitmap(22, 3, p.png),
               bitmap(23, 4, p.gif),      bitmap(24, 5, palette_rows, {}, palette), bitmap(25, 6, raw),
               bitmap(26, 9, raw)};
    datafile::VectorItemDesc shape;
    shape.type = 1;
    shape.id = 1;
    datafile::VectorSubshapeDesc sub;
    datafile::VectorFillDesc solid, ramp, picture;
    ramp.type = 2;
    ramp.gradient_kind = 1;
    ramp.points = {{0, 0xFF000000}, {128, 0x80402010}, {255, 0xFFFFFFFF}};
    picture.type = 3;
    // Must be the id of a bitmap item in the same block; 22 is the PNG one above.
    picture.bitmap_id = 22;
    sub.fills = {solid, ramp, picture};
    sub.lines = {0xFF00FF00};
    datafile::VectorMeshDesc mesh;
    // Vertices are x, y pairs, here the corners of a 100 x 100 square. The triangles count
    // vertices, not floats: 0 1 2 and 0 2 3 are its two halves.
    mesh.vertices = {0, 0, 100, 0, 100, 100, 0, 100};
    mesh.triangles = {0, 1, 2, 0, 2, 3};
    mesh.list_b = {0, 1, 1, 2};
    mesh.list_d = {1, 0, 0, 1, -1, 0, 0, -1};
    mesh.list_e = {0, 1, 2};
    mesh.list_f = {0, 1};
    mesh.list_g = {0, 0, 10, 0, 10, 10};
    mesh.list_h = {1, 2};
    mesh.list_i = {0.5f, 0.5f};
    // The copy keeps the first mesh's lettered lists. Its vertices shrink to three, so the
    // triangles have to be replaced too: index 3 of the first mesh would lie past the end.
    datafile::VectorMeshDesc second = mesh;
    second.fill_style = 1;
    second.vertices = {100, 100, 200, 100, 200, 200};
    second.triangles = {0, 1, 2};
    sub.meshes = {mesh, second};
    shape.subshapes = {sub};
    // The eighth item after seven bitmaps, which is what the check for more than 7 items in the
    // vector test counts on.
    v.items.push_back(shape);
    v.bounds[1] = 200;
    v.bounds[3] = 200;
    datafile::VectorFrameDesc f0, f1;
    f0.bounds[1] = f0.bounds[3] = 100;
    f0.placements.resize(1);
    f1.placements.resize(2);
    f1.placements[1].matrix[2] = 40;
    v.frames = {f0, f1};
    v.mask_width = v.mask_height = 10;
    v.masks = {{0x85, 0x00, 0x83}, {0xBF, 0xBF}};
    return datafile::vector_block(v);
}

// Two pages (PNG and "RAW "), six entries, and sprites: plain with three frames and per-frame packed masks,
// extended with one mask and a speed, and one that shares its mask.
PictureGame game()
{
    const Pictures& p = pictures();
    PictureGame g;
    datafile::PageDesc png, raw;
    png.png = p.png;
    png.rgba = p.rgba;
    png.width = 16;
    png.height = 12;
    raw.raw = true;
    raw.width = raw.height = 8;
    raw.rgba.resize(64);
    // Every third pixel gets alpha 0 and the others 255, so masks made from alpha have both clear
    // and set pixels. For example, pixel 1 is 0xFF009E37 and pixel 3 is 0x0001DAA5.
    for (size_t i = 0; i < raw.rgba.size(); ++i) raw.rgba[i] = (i % 3 ? 0xFF000000u : 0u) | uint32_t(i * 40503u & 0xFFFFFF);
    raw.mips = 2;
    g.pictures.pages = {png, raw};
    // The last number is the page. The third entry is a 6 x 6 piece placed at 1, 0 in an 8 x 6
    // frame; the fourth stretches 8 x 8 to 16 x 16 and the fifth shrinks 8 x 8 to 4 x 4.
    g.pictures.entries = {
        {0, 0, 8, 6, 0, 0, 8, 6, 8, 6, 0},    {8, 0, 8, 6, 0, 0, 8, 6, 8, 6, 0},  {0, 6, 6, 6, 1, 0, 6, 6, 8, 6, 0},
        {0, 0, 8, 8, 0, 0, 16, 16, 16, 16, 1}, {0, 0, 8, 8, 0, 0, 4, 4, 8, 8, 1}, {2, 2, 4, 4, 2, 2, 4, 4, 8, 8, 1},
    };
    datafile::SpriteDesc plain;
    plain.name = "plain";
    plain.width = 8;
    plain.height = 6;
    plain.right = 7;
    plain.bottom = 5;
    plain.origin_x = 4;
    plain.origin_y = 3;
    // Frames are indices into the entries above, and the sprite's size matches their full size: 8
    // x 6 for entries 0 to 2, 8 x 8 for 4 and 5, 16 x 16 for 3.
    plain.frames = {0, 1, 2};
    plain.masks_from_alpha = 3;
    datafile::SpriteDesc extended;
    extended.name = "extended";
    extended.extended = true;
    extended.width = extended.height = 8;
    extended.speed = 12.5f;
    extended.speed_type = 1;
    extended.frames = {4, 5};
    extended.masks_from_alpha = 1;
    datafile::SpriteDesc big;
    big.name = "big";
    big.width = big.height = 16;
    big.frames = {3};
    big.masks_from_alpha = 1;
    g.pictures.sprites = {plain, extended, big};
    return g;
}

// Mutates 1 to 4 places of [begin, end): a random byte, or an aligned word set to a value readers must check.
void mutate(std::vector<uint8_t>& bytes, uint32_t begin, uint32_t end, std::mt19937& rng)
{
    // The range must not be empty, as the span is a divisor below.
    const uint32_t span = end - begin;
    // Edge values for counts, offsets and signed sizes: around zero, the 16-bit and 32-bit limits,
    // and positions at or just past the end of the range and of the file.
    const uint32_t words[] = {0, 1, 2, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 0x10000u, span, span + 4,
                              uint32_t(bytes.size()), uint32_t(bytes.size()) - 4};
    const int places = 1 + int(rng() % 4);
    for (int k = 0; k < places; ++k) {
        const uint32_t at = begin + rng() % span;
        // A word is written only when it lies wholly inside the range, so neighbouring data stays
        // intact. With begin 10 and at 11 the aligned word starts at 8, so a single byte is
        // changed instead.
        if (rng() % 2 || (at & ~3u) + 4 > end || (at & ~3u) < begin) {
            bytes[at] = uint8_t(rng());
        } else {
            const uint32_t v = words[rng() % std::size(words)];
            std::memcpy(&bytes[at & ~3u], &v, 4);
        }
    }
}

// Uses what a load made: device textures of the pages, unpacked masks in every per-pixel test, frame bounds.
void use_loaded()
{
    // The unchanged file has two pages, so numbers 2 and 3 also try the lookup past the last page.
    for (int32_t page = 0; page < 4; ++page)
        if (Texture* t = texture_get(texture_page_slot(page))) gfx_texture_prepare(t);
    for (int32_t i = 0; i < sprite_count(); ++i) {
        Sprite* s = sprite_get(i);
        if (!s) continue;
        const SpriteBox box = {-20, -20, 40, 40};
        // Goes one frame below and one past the valid range: -1 to 3 for a sprite of three frames.
        // The cap of 8 keeps a mutated, huge frame count from stalling the test.
        for (int32_t frame = -1; frame <= s->frame_count && frame < 8; ++frame) {
            sprite_frame_bounds(*s, frame);
            sprite_frame_entry(*s, frame);
            sprite_collide_point(*s, frame, 3, 2, 1.0f, 1.0f, 0.0f, 5, 4);
            sprite_collide_rect(*s, frame, box, 0, 0, -1.5f, 2.0f, 30.0f, {0, 0, 9, 9});
            sprite_collide_ellipse(*s, frame, box, 1, 1, 1.0f, 1.0f, 0.0f, {-3, -3, 12, 8});
            sprite_collide_line(*s, frame, box, 2, 2, 1.0f, 1.0f, 45.0f, -5, 0, 20, 9);
            // The sprite is tested against itself with the next frame, so the second frame number
            // runs up to two past the last valid one.
            sprite_collide_precise(*s, frame, box, 0, 0, 1.0f, 1.0f, 0.0f, s, frame + 1, box, 2, 1, 1.0f, 1.0f, 10.0f);
        }
    }
}

class PictureFuzz : public GfxFixture {
protected:
    void TearDown() override
    {
        // Runs after a failed ASSERT as well, when fuzz_chunk returns before its own reset.
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    // Runs `rounds` mutated loads of the file, mutating only the named chunk.
    void fuzz_chunk(const char* tag, uint32_t seed, int rounds)
    {
        PictureGame g = game();
        // Loading the unchanged file first shows that later refusals come from the mutations. It
        // also fills g.bytes and the manifest, which the rest of the method reads.
        ASSERT_TRUE(g.load()) << load_error_text();
        use_loaded();
        picture_fixture::stores_reset();
        const datafile::Manifest::Chunk* chunk = nullptr;
        for (const auto& c : g.manifest.chunks)
            if (c.tag == tag) chunk = &c;
        ASSERT_NE(chunk, nullptr) << tag;
        // A fixed seed, with plain remainders in place of the library's distributions, gives the
        // same mutations on every run, so a failing round can be repeated.
        std::mt19937 rng(seed);
        int loaded = 0;
        for (int round = 0; round < rounds; ++round) {
            // A fresh copy each round, so mutations do not pile up and a round depends only on its
            // own changes.
            std::vector<uint8_t> bytes = g.bytes;
            mutate(bytes, chunk->offset, chunk->offset + chunk->length, rng);
            if (PictureGame::load_bytes(bytes)) {
                ++loaded;
                use_loaded();
            } else {
                EXPECT_FALSE(load_error_text().empty()) << "round " << round;
            }
            // Needed after a refused load too, since it may have filled some stores. The reset
            // puts the error flags back but leaves the last error text, which the next call
            // releases.
            picture_fixture::stores_reset();
            picture_fixture::last_error_take();
        }
        // Both outcomes occur: the fuzz reaches past the first checks.
        EXPECT_GT(loaded, 0);
        EXPECT_LT(loaded, rounds);
    }
};

TEST_F(PictureFuzz, TexturePagesLoadOrFail) { fuzz_chunk("TXTR", 1, 200); }

TEST_F(PictureFuzz, PageEntriesLoadOrFail) { fuzz_chunk("TPAG", 2, 200); }

TEST_F(PictureFuzz, SpriteRecordsLoadOrFail) { fuzz_chunk("SPRT", 3, 300); }

TEST_F(PictureFuzz, VectorBlocksLoadOrAreRefused)
{
    // The block goes straight to the vector loader without a file around it, so mutations can hit
    // any byte, the version and counts included.
    const std::vector<uint8_t> block = vector_block();
    {
        Sprite s;
        std::string why;
        ASSERT_TRUE(sprite_load_vector(s, block.data(), block.size(), 0, 0, false, why)) << why;
        ASSERT_GT(s.vector->items.size(), 7u);
    }
    std::mt19937 rng(4);
    int loaded = 0;
    const int rounds = 600;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = block;
        // Unlike the chunk tests, the range is the whole buffer, so the span and the file size
        // among the edge words are the same number.
        mutate(bytes, 0, uint32_t(bytes.size()), rng);
        Sprite s;
        std::string why;
        if (!sprite_load_vector(s, bytes.data(), bytes.size(), 1, 2, false, why)) {
            EXPECT_FALSE(why.empty()) << "round " << round;
            continue;
        }
        ++loaded;
        // Every item is asked by its id, bitmaps as well as shapes, and with whatever id a
        // mutation left there.
        for (const VectorItem& item : s.vector->items)
            sprite_vector_collide_point(s, item.id, 5, 5, 30, 1.5f, -1, 6, 7);
        // The same reach as in use_loaded: one frame below and one past the end, capped at 4. The
        // unchanged block's two frames give -1 to 2.
        for (int32_t frame = -1; frame <= s.frame_count && frame < 4; ++frame) {
            vector_frame_bounds(*s.vector, frame);
            sprite_collide_point(s, frame, 0, 0, 1, 1, 0, 3, 3);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, rounds);
}

}  // namespace
