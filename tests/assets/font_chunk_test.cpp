// tests/assets/font_chunk_test.cpp: FONT chunks of both layouts read back as written, broken and mutated
// chunks, fonts saved in streams (made by python) and their coverage textures, and sprite fonts from
// written sprites.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assets/font.h"
#include "assets/font_builtins.h"
#include "assets/font_store.h"
#include "assets/glyph_cache.h"
#include "assets/sprite_store.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "io/binary_stream.h"
#include "runtime/builtin_registry.h"
#include "tests/assets/picture_fixture.h"
#include "tools/datafile/font_writer.h"

namespace {

using datafile::FontDesc;
using datafile::FontGlyphDesc;

datafile::PicturesDesc pictures()
{
    datafile::PicturesDesc p;
    datafile::PageDesc page;
    page.raw = true;
    page.width = page.height = 32;
    page.rgba.assign(32 * 32, 0xFFFFFFFFu);
    p.pages = {page};
    // Entry 0: the fonts' area. Entries 1 to 3: sprite frames 8 x 10 whose boxes start at 1, 0, 3
    // and are 5, 8, 2 wide.
    p.entries.push_back({4, 4, 20, 12, 0, 0, 20, 12, 20, 12, 0});
    const int16_t left[] = {1, 0, 3}, width[] = {5, 8, 2};
    for (int i = 0; i < 3; ++i) p.entries.push_back({0, 0, width[i], 10, left[i], 0, width[i], 10, 8, 10, 0});
    datafile::SpriteDesc s;
    s.name = "glyphs";
    s.width = 8;
    s.height = 10;
    s.frames = {1, 2, 3};
    p.sprites = {s};
    return p;
}

std::vector<FontDesc> fonts()
{
    FontDesc a;
    a.name = "fnt_title";
    a.face = "Title Face";
    a.size = 10.5f;
    a.size_as_float = true;
    a.bold = 1;
    a.first = 65;
    a.charset = 2;
    a.antialias = 1;
    a.write_antialias = true;
    a.last = 90;
    a.entry = 0;
    a.x_scale = 2.0f;
    a.y_scale = 0.5f;
    a.y_shift = 3;
    // Written out of order: the reader sorts them by character.
    a.glyphs = {{66, 10, 0, 6, 9, 7, 1, {{65, -2}}}, {65, 0, 0, 8, 11, 9, 0, {}}, {0xFFF0, 1, 2, 3, 4, 5, -1, {{65, 1}, {66, -3}}}};
    FontDesc empty;
    empty.empty = true;
    FontDesc b;
    b.name = "fnt_small";
    b.face = "Small";
    b.size = 8;
    b.last = 127;
    b.entry = 0;
    b.glyphs = {{32, 0, 0, 1, 1, 4, 0, {}}};
    return {a, empty, b};
}

class FontChunk : public ::testing::Test {
protected:
    void SetUp() override { font_hooks_install(); }
    void TearDown() override
    {
        picture_fixture::stores_reset();
        texture_slots_free_all();
    }

public:
    picture_fixture::PictureGame game;
    datafile::FontsManifest placed;
    bool load(int version, const std::vector<FontDesc>& list = fonts())
    {
        game.desc.header->format_version = uint8_t(version);
        game.pictures = pictures();
        game.bytes = datafile::build_with_fonts(game.desc, list, game.pictures, &game.manifest, &placed);
        return picture_fixture::PictureGame::load_bytes(game.bytes);
    }
};

TEST_F(FontChunk, BothLayoutsReadBackAsWritten)
{
    for (int version : {17, 16}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(load(version)) << load_error_text();
        ASSERT_EQ(font_count(), 3);
        EXPECT_EQ(font_count_used(), 2);
        EXPECT_FALSE(font_exists(1));
        EXPECT_STREQ(font_name(1), "");
        EXPECT_EQ(font_find("fnt_small"), 2);
        EXPECT_EQ(font_find("Small"), -1);
        const Font* a = font_get(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->face_name, "Title Face");
        // Below version 17 the size is an integer word (the writer stores 10) and there is no y shift.
        EXPECT_EQ(a->size, version == 17 ? 10.5f : 10.0f);
        EXPECT_EQ(a->y_shift, version == 17 ? 3 : 0);
        EXPECT_EQ(a->bold, 1);
        EXPECT_EQ(a->italic, 0);
        EXPECT_EQ(a->first, 65);
        EXPECT_EQ(a->charset, 2);
        EXPECT_EQ(a->antialias, 1);
        EXPECT_EQ(a->last, 90);
        EXPECT_EQ(a->x_scale, 2.0f);
        EXPECT_EQ(a->y_scale, 0.5f);
        EXPECT_EQ(a->tallest, 11);
        ASSERT_NE(a->page_entry, nullptr);
        EXPECT_EQ(a->page_entry->source_x, 4);
        ASSERT_EQ(a->glyphs.size(), 3u);
        EXPECT_EQ(a->glyphs[0].ch, 65u);
        EXPECT_EQ(a->glyphs[1].ch, 66u);
        EXPECT_EQ(a->glyphs[2].ch, 0xFFF0u);
        const FontGlyph& last = a->glyphs[2];
        EXPECT_EQ(std::vector<int>({last.x, last.y, last.width, last.height, last.shift, last.offset}),
                  std::vector<int>({1, 2, 3, 4, 5, -1}));
        ASSERT_EQ(last.kerning_count, 2);
        EXPECT_EQ(a->kerning[last.kerning_first + 1].other, 66);
        EXPECT_EQ(a->kerning[last.kerning_first + 1].amount, -3);
        EXPECT_EQ(a->kerning[a->glyphs[1].kerning_first].amount, -2);
        // Lookups: a missing character finds nothing (no 9647 here); widths through the x scale.
        EXPECT_EQ(font_glyph_find(*a, 'Z'), nullptr);
        const uint32_t text[] = {'A', 'B', 'Z', 0};
        EXPECT_EQ(font_text_width(*a, text), (9 + 7) * 2.0);
        EXPECT_EQ(font_height(*a), 5.5);
        const Font* b = font_get(2);
        EXPECT_EQ(b->size, 8.0f);
        EXPECT_EQ(b->charset, 0);
        EXPECT_EQ(b->antialias, 0);  // no antialias byte: the default stays
        picture_fixture::stores_reset();
    }
}

// A negative size word that is not a float of the newer layout: the older layout reads it as an integer.
TEST_F(FontChunk, BrokenChunksAreLoadErrors)
{
    struct Case {
        const char* what;
        std::function<uint32_t(const FontChunk&)> at;  // image offset of the word to change
        uint32_t value;
        const char* expect;
    };
    auto chunk = [](const FontChunk& t) {
        for (const auto& c : t.game.manifest.chunks)
            if (c.tag == "FONT") return c.offset;
        return 0u;
    };
    const std::vector<Case> cases = {
        {"a count beyond the chunk", chunk, 0x40000000u, "record offsets"},
        {"a record outside the chunk", [&](const FontChunk& t) { return chunk(t) + 4; }, 8, "outside the FONT chunk"},
        {"a glyph count beyond the chunk", [](const FontChunk& t) { return t.placed.records[0] + 44; }, 0x3FFFFFFFu,
         "glyph offsets"},
        {"a glyph outside the chunk", [](const FontChunk& t) { return t.placed.records[0] + 48; }, 12, "glyph 0"},
        {"a kerning count beyond the chunk", [](const FontChunk& t) { return t.placed.glyphs[0][2] + 12; }, 0x7FFF0000u,
         "kerning pairs"},
        {"a name outside the file", [](const FontChunk& t) { return t.placed.records[0]; }, 0xFFFFFFF0u, "text"},
        {"a page entry outside the file", [](const FontChunk& t) { return t.placed.records[2] + 28; }, 0xFFFFFFF0u,
         "texture-page entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(17)) << load_error_text();
        picture_fixture::stores_reset();
        std::vector<uint8_t> bytes = game.bytes;
        const uint32_t at = c.at(*this);
        // The kerning count is the high half of the word at +12 of a glyph.
        datafile::poke_u32(bytes, at, c.value);
        EXPECT_FALSE(picture_fixture::PictureGame::load_bytes(bytes));
        EXPECT_NE(load_error_text().find(c.expect), std::string::npos) << load_error_text();
        picture_fixture::stores_reset();
    }
}

// Random byte changes anywhere in the FONT chunk load or fail cleanly (the sanitizers watch).
TEST_F(FontChunk, MutatedChunksLoadOrFailCleanly)
{
    ASSERT_TRUE(load(17)) << load_error_text();
    picture_fixture::stores_reset();
    uint32_t start = 0, length = 0;
    for (const auto& c : game.manifest.chunks)
        if (c.tag == "FONT") start = c.offset, length = c.length;
    ASSERT_GT(length, 0u);
    std::mt19937 rng(38);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = game.bytes;
        for (int k = 0; k < 4; ++k) {
            const uint32_t at = start + rng() % length;
            bytes[at] = round % 3 == 0 ? uint8_t(rng()) : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
        }
        if (picture_fixture::PictureGame::load_bytes(bytes)) {
            ++loaded;
            for (int32_t i = 0; i < font_count(); ++i)
                if (const Font* f = font_get(i)) {
                    const uint32_t text[] = {'A', 'B', 0xFFF0, 0};
                    (void)font_text_width(*f, text);
                }
        }
        picture_fixture::stores_reset();
    }
    EXPECT_GT(loaded, 0);
}

// Streams of both versions written by python (zlib for the nested block of version 540).
TEST(FontStream, PythonMadeStreamsOfBothVersions)
{
    const char* script = R"(
import struct, sys, zlib
version = int(sys.argv[1])
face = b"Stream Face"
out = struct.pack("<i", version) + struct.pack("<i", len(face)) + face
out += struct.pack("<iiiii", 14, 1, 0, 32 | (3 << 16) | (4 << 24), 126)
for c in range(256):
    out += struct.pack("<6i", c % 16, c // 16, 3, 5 + c % 2, 4, c % 3 - 1)
w, h = 7, 5
cover = bytes((x * 37 + y * 11) % 256 for y in range(h) for x in range(w))
out += struct.pack("<ii", w, h)
if version == 540:
    z = zlib.compress(cover)
    out += struct.pack("<i", len(z)) + z
else:
    out += cover
sys.stdout.write(out.hex())
)";
    // Exactly the bytes of `hex`'s first n bytes (the storage's spare room is not readable).
    auto stream_of = [](BinaryStream& s, const std::string& hex, size_t n) {
        stream_from_hex(s, hex.substr(0, 2 * n).c_str());
        s.size = int64_t(n);
    };
    for (int version : {540, 800}) {
        SCOPED_TRACE(version);
        std::string hex;
        ASSERT_TRUE(python_run_code(script, {std::to_string(version)}, hex));
        const size_t size = hex.size() / 2;
        BinaryStream s;
        stream_of(s, hex, size);
        Font f;
        ASSERT_TRUE(font_load_stream(f, &s));
        EXPECT_EQ(s.position, s.size);
        EXPECT_EQ(f.face_name, "Stream Face");
        EXPECT_EQ(f.size, 14.0f);
        EXPECT_EQ(f.bold, 1);
        EXPECT_EQ(f.italic, 0);
        EXPECT_EQ(f.first, 32);
        EXPECT_EQ(f.charset, 3);
        EXPECT_EQ(f.antialias, 3);  // the range word carries it plus 1, as a FONT record does
        EXPECT_EQ(f.last, 126);
        ASSERT_EQ(f.glyphs.size(), 256u);
        EXPECT_EQ(f.glyphs[200].ch, 200u);
        EXPECT_EQ(f.glyphs[200].x, 200 % 16);
        EXPECT_EQ(f.glyphs[200].y, 200 / 16);
        EXPECT_EQ(f.glyphs[200].offset, 200 % 3 - 1);
        EXPECT_EQ(f.tallest, 6);
        EXPECT_EQ(font_glyph_find(f, 'A'), &f.glyphs['A']);
        ASSERT_EQ(f.pixels.size(), 35u);
        EXPECT_EQ(f.pixels[6 + 7 * 4], (6 * 37 + 4 * 11) % 256);

        // Every cut of the stream is refused and leaves the font as it was.
        for (size_t n = 0; n < size; ++n) {
            BinaryStream cut;
            stream_of(cut, hex, n);
            ASSERT_FALSE(font_load_stream(f, &cut)) << "cut to " << n;
        }
        EXPECT_EQ(f.face_name, "Stream Face");
        EXPECT_EQ(f.pixels.size(), 35u);

        // A coverage size the stream cannot hold is refused before anything is made of it.
        const size_t sizes = size_t(4 + 4 + 11 + 20 + 256 * 24);
        BinaryStream big;
        stream_of(big, hex, size);
        const int32_t huge[2] = {0x7FFFFFFF, 0x7FFFFFFF};
        std::memcpy(stream_data(big) + sizes, huge, 8);
        Font g;
        EXPECT_FALSE(font_load_stream(g, &big));
        EXPECT_TRUE(g.pixels.empty());
        EXPECT_TRUE(g.glyphs.empty());
    }
    BinaryStream other;
    stream_write_int32(other, 700);
    stream_set_position(other, 0);
    Font f;
    EXPECT_FALSE(font_load_stream(f, &other));
    EXPECT_FALSE(font_load_stream(f, nullptr));
}

// The coverage becomes the font's own alpha texture: white, coverage as alpha; sprite fonts, fonts
// without a face name and buffers short of the texture's size make none.
TEST(FontStream, CoverageTexture)
{
    Font f;
    f.face_name = "coverage";
    f.texture_width = 3;
    f.texture_height = 2;
    f.pixels = {0, 40, 80, 120, 200, 255};
    font_make_texture(f);
    ASSERT_GE(f.texture_slot, 0);
    EXPECT_TRUE(f.owns_slot);
    const Texture* t = texture_get(f.texture_slot);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->cpu, nullptr);
    for (int i = 0; i < 6; ++i) {
        const uint8_t* px = t->cpu + (size_t(i / 3) * size_t(t->width) + size_t(i % 3)) * 4;
        EXPECT_EQ(px[0] & px[1] & px[2], 255) << i;
        EXPECT_EQ(px[3], f.pixels[size_t(i)]) << i;
    }
    // Made again: the old slot is freed first (and reused).
    const int32_t first = f.texture_slot;
    font_make_texture(f);
    EXPECT_EQ(f.texture_slot, first);
    struct Case {
        const char* what;
        void (*change)(Font&);
    };
    const Case none[] = {
        {"a sprite font", [](Font& g) { g.sprite = 0; }},
        {"no face name", [](Font& g) { g.face_name.clear(); }},
        {"a short buffer", [](Font& g) { g.pixels.pop_back(); }},
        {"no size", [](Font& g) { g.texture_height = 0; }},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.what);
        Font g;
        g.face_name = "coverage";
        g.texture_width = 3;
        g.texture_height = 2;
        g.pixels.assign(6, 9);
        font_make_texture(g);
        ASSERT_TRUE(g.owns_slot);
        const int32_t old = g.texture_slot;
        c.change(g);
        font_make_texture(g);
        EXPECT_EQ(g.texture_slot, -1);
        EXPECT_FALSE(g.owns_slot);
        EXPECT_EQ(texture_get(old), nullptr);  // the old one is freed all the same
    }
    font_release_texture(f);
    texture_slots_free_all();
}

TEST_F(FontChunk, SpriteFontsTakeTheirFrameBoxes)
{
    ASSERT_TRUE(load(17)) << load_error_text();
    const int32_t sprite = sprite_find("glyphs");
    ASSERT_GE(sprite, 0);
    struct Case {
        const char* what;
        bool proportional;
        std::vector<int> shifts;  // of the glyphs in character order
        std::vector<int> offsets;
    };
    // Characters "Aa " map frames 0, 1, 2 ... the space is written, so nothing is appended; with
    // "AB" a space as wide as the widest glyph is appended.
    const int32_t fixed = font_add_sprite_ext(sprite, "AB", false, 1);
    const int32_t proportional = font_add_sprite_ext(sprite, "AB", true, 1);
    const int32_t ranged = font_add_sprite(sprite, 'a', true, 0);
    ASSERT_EQ(fixed, 3);
    EXPECT_STREQ(font_name(fixed), "added_font_3");
    const Font* f = font_get(fixed);
    ASSERT_EQ(f->glyphs.size(), 3u);
    EXPECT_EQ(f->glyphs[0].ch, uint32_t(' '));
    EXPECT_EQ(f->glyphs[0].shift, 9);  // the widest: 8 + 1
    EXPECT_EQ(f->glyphs[1].shift, 9);
    EXPECT_EQ(f->glyphs[1].offset, 0);
    EXPECT_EQ(f->first, 32);
    EXPECT_EQ(f->last, 35);
    const Font* p = font_get(proportional);
    EXPECT_EQ(p->glyphs[1].shift, 1 + 6 - 1);  // frame 0: box 1..6
    EXPECT_EQ(p->glyphs[1].offset, -1);
    EXPECT_EQ(p->glyphs[2].shift, 1 + 8);      // frame 1: box 0..8
    EXPECT_EQ(p->glyphs[0].shift, 9);
    const Font* r = font_get(ranged);
    ASSERT_EQ(r->glyphs.size(), 4u);  // a, b, c and the space
    EXPECT_EQ(r->glyphs[3].ch, uint32_t('c'));
    EXPECT_EQ(r->glyphs[3].shift, 2);
    EXPECT_EQ(r->glyphs[3].offset, -3);
    EXPECT_EQ(r->glyphs[3].width, 2);  // the frame index
    EXPECT_EQ(font_add_sprite_ext(7, "A", false, 0), -1);
    EXPECT_TRUE(font_replace_sprite_ext(fixed, sprite, "Z", false, 0));
    EXPECT_EQ(font_get(fixed)->glyphs.back().ch, uint32_t('Z'));
    EXPECT_FALSE(font_replace_sprite(9, sprite, 'a', false, 0));
}

// The 19 font built-ins in order; the documented cases.
TEST_F(FontChunk, Builtins)
{
    ASSERT_TRUE(load(17)) << load_error_text();
    builtins_free();
    builtins_register_fonts();
    ASSERT_EQ(g_builtins.count, 19);
    EXPECT_STREQ(g_builtins.entries[11].name, "font_add");
    EXPECT_EQ(g_builtins.entries[0].function, g_builtins.entries[2].function);
    auto call = [](const char* name, std::vector<double> in, const char* text = nullptr, int text_at = -1) {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            value_set_released(&args[i]);
            if (int(i) == text_at) value_set_string(&args[i], text);
            else value_set_real(&args[i], in[i]);
        }
        ScriptValue result;
        value_set_released(&result);
        value_set_real(&result, -99);
        g_builtins.entries[builtin_find(name)].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (ScriptValue& v : args) value_clear(&v);
        const double d = value_kind(&result) == VALUE_REAL ? result.real : -1000;
        value_clear(&result);
        return d;
    };
    const int32_t sprite = sprite_find("glyphs");
    struct Case {
        const char* name;
        std::vector<double> args;
        double expect;
        bool error;
    };
    const std::vector<Case> cases = {
        {"font_get_size", {0}, 10.5, false},
        {"font_get_bold", {0}, 1, false},
        {"font_get_first", {0}, 65, false},
        {"font_get_last", {1}, -1, false},
        {"font_exists", {1}, 0, false},
        {"font_add_sprite", {9, 65, 0, 0}, -1, true},
        {"font_add_sprite", {double(sprite), 65, 1, 0}, 3, false},
        {"font_replace_sprite", {9, double(sprite), 65, 1, 0}, 0, true},
        {"font_replace_sprite", {0, 9, 65, 1, 0}, 0, true},
        {"font_replace_sprite", {0, double(sprite), 97, 1, 0}, 1, false},
        {"font_get_first", {0}, 32, false},
        {"font_delete", {2}, 1, false},
        {"font_get_first", {2}, -1, false},
        {"font_delete", {2}, 0, true},
        {"font_set_cache_size", {300}, -99, false},
        {"font_get_cache_size", {}, 300, false},
        {"font_set_antialias", {0}, -99, false},
        {"font_get_antialias", {}, 0, false},
    };
    for (const Case& c : cases) {
        picture_fixture::last_error_take();
        EXPECT_EQ(call(c.name, c.args), c.expect) << c.name;
        EXPECT_EQ(!picture_fixture::last_error_take().empty(), c.error) << c.name;
    }
    g_font_antialias = FONT_ANTIALIAS_INITIAL;
    g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;
    builtins_free();
}

}  // namespace
