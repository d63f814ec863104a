// tests/assets/texture_pages_test.cpp: TXTR pages (a PNG made from a Debian icon and a RAW page), TPAG entries
// patched once into slots, texture groups, embedded images, texture values, broken files and the group built-ins.
#include <gtest/gtest.h>

#include "runtime/format_flags.h"
#include "assets/embedded_image.h"
#include "assets/sprite_skeleton.h"
#include "assets/texture_group.h"
#include "data/asset_builtins.h"
#include "gfx/texture.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/hook_table_scope.h"

using picture_fixture::PictureGame;

namespace {

// Pixel i is i * 40503 with the alpha byte forced to FF: pixel 0 is FF000000, pixel 1 is FF009E37.
// For the 16 x 16 page the largest product, 255 * 40503, stays below 2^24, so the OR hides no bits
// and all 256 pixels differ.
std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 40503u);
    return px;
}

// SetUp occupies texture slots, game() only describes a data file, and each test then either calls
// load() or builds the bytes, alters them and passes them to load_bytes(). Loading fills global
// stores, so TearDown has to empty them before the next test.
class TexturePages : public GfxFixture {
protected:
    // GoogleTest makes a new fixture object for each test, so this scope spans exactly one test.
    // The skeleton test assigns five hooks of g_sprite_skeleton and puts nothing back itself.
    HookTableScope<SpriteSkeletonHooks> skeleton_hooks_scope{g_sprite_skeleton};
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = make_temp_dir("texture_pages");
        // Slots made before the file's pages, so that page numbers and slot indices differ.
        const uint32_t px = 0xFFFFFFFF;
        // These take slots 0 to 2, which pushes the file's pages 0 and 1 to slots 3 and 4. One of
        // them also serves later as a texture that belongs to no group.
        for (int i = 0; i < 3; ++i) earlier.push_back(texture_create(1, 1, &px, 4));
    }
    void TearDown() override
    {
        // Teardown runs opposite to the setup: what was loaded goes first, then the texture slots
        // it refers to, then the base fixture.
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }

    // Two pages (the icon page as PNG with mip levels, a RAW pattern), five entries, a TPAG list
    // naming entry 1 twice, two groups and three embedded images.
    PictureGame game()
    {
        // Nothing is written yet: g.bytes and the manifests are filled by build() or load(), so a
        // test can still change the description after this returns.
        PictureGame g;
        datafile::PageDesc png;
        png.png = picture_fixture::icon_page(dir, png.rgba);
        png.width = png.height = 96;
        // The loaded page shows this as TEX_MIPMAPS with a mip_limit of 2. The RAW page leaves it
        // at its default and must come out without the flag.
        png.mips = 2;
        png.flags = 1;
        datafile::PageDesc raw;
        raw.raw = true;
        raw.width = raw.height = 16;
        raw.rgba = pattern(16, 16);
        g.pictures.pages = {png, raw};
        // The last number is the page. Entries 3 and 4 name pages 7 and -1, neither of which
        // exists among the two pages, so both must end with texture -1. Entry 2 has a 16 x 16
        // source and a 32 x 32 target.
        g.pictures.entries = {
            {0, 0, 48, 48, 0, 0, 48, 48, 48, 48, 0},
            {52, 2, 40, 44, 4, 2, 40, 44, 48, 48, 0},
            {0, 0, 16, 16, 0, 0, 32, 32, 32, 32, 1},
            {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 7},
            {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, -1},
        };
        // Six list items for five records. Entry 1 holds page 0, which becomes slot 3; if its
        // second mention were patched again, that 3 would be taken for a page number, and there is
        // no page 3.
        g.pictures.tpag_list = {0, 1, 2, 3, 4, 1};
        // Page 1 is in both groups, which lets a test see which group wins when asked for the
        // owner of a texture.
        g.pictures.groups = {{"level1", {0, 1}, {10, 11}, {}, {12}, {13, 14}}, {"ui", {1}, {}, {}, {}, {}}};
        // The number is an index into the entries, and -1 stands for an image without data.
        g.pictures.embedded = {{"ship", 0}, {"ship_big", 1}, {"nothing", -1}};
        return g;
    }
    // Reads the record inside the file image, so after a load it shows what the loader patched in
    // place. It needs a built manifest, and the reference holds only while g.bytes is neither
    // resized nor replaced.
    const TexturePageEntry& entry(PictureGame& g, int e)
    {
        return *reinterpret_cast<const TexturePageEntry*>(g.bytes.data() + g.picture_manifest.entry_offsets[size_t(e)]);
    }

    std::string dir;
    std::vector<int32_t> earlier;
};

TEST_F(TexturePages, PagesEntriesGroupsAndImagesMatchTheWrittenFile)
{
    PictureGame g = game();
    // Fatal on purpose: everything below indexes stores and follows pointers that exist only after
    // a successful load.
    ASSERT_TRUE(g.load()) << load_error_text();
    ASSERT_EQ(g_texture_page_slots.size(), 2u);
    const int32_t p0 = texture_page_slot(0), p1 = texture_page_slot(1);
    EXPECT_EQ(p0, 3);
    EXPECT_EQ(p1, 4);
    EXPECT_EQ(texture_page_slot(2), -1);
    EXPECT_EQ(texture_slot_get(p0)->width, 96);
    EXPECT_EQ(texture_slot_get(p1)->height, 16);
    EXPECT_TRUE(texture_get(p0)->flags & TEX_MIPMAPS);
    EXPECT_EQ(texture_get(p0)->mip_limit, 2);
    EXPECT_FALSE(texture_get(p1)->flags & TEX_MIPMAPS);
    EXPECT_FALSE(texture_get(p0)->flags & TEX_NO_SCALE);  // flag bit 0: the page may be scaled

    // Each entry is patched once: entry 1, listed twice, still names page 0's slot.
    EXPECT_EQ(entry(g, 0).texture, p0);
    EXPECT_EQ(entry(g, 1).texture, p0);
    EXPECT_EQ(entry(g, 2).texture, p1);
    EXPECT_EQ(entry(g, 1).source_x, 52);
    EXPECT_EQ(entry(g, 1).target_y, 2);
    // Pages out of range leave unusable entries.
    EXPECT_EQ(entry(g, 3).texture, -1);
    EXPECT_EQ(entry(g, 4).texture, -1);
    EXPECT_TRUE(texture_entry_usable(&entry(g, 0)));
    EXPECT_FALSE(texture_entry_usable(&entry(g, 3)));

    TextureGroup* level1 = texture_group_find("level1");
    ASSERT_NE(level1, nullptr);
    // The group's page numbers {0, 1} have been turned into slots, here {3, 4}.
    EXPECT_EQ(level1->textures, (std::vector<int32_t>{p0, p1}));
    EXPECT_EQ(level1->list1_count, 2);
    EXPECT_EQ(texture_group_list_entry(level1->list3, 1), 14);
    EXPECT_EQ(texture_group_find("ui")->textures, std::vector<int32_t>{p1});
    // p1 is listed by "level1" and by "ui"; the group that comes first in the file is the answer.
    EXPECT_EQ(texture_group_of_texture(p1), level1);
    EXPECT_EQ(texture_group_of_texture(earlier[0]), nullptr);
    EXPECT_EQ(texture_group_find("Level1"), nullptr);
    EXPECT_EQ(texture_group_find(nullptr), nullptr);

    // The entries in chunk order: names and data pointers into the file image (none for offset 0).
    ASSERT_EQ(embedded_image_count(), 3);
    EXPECT_STREQ(embedded_image_get(0)->name, "ship");
    EXPECT_STREQ(embedded_image_get(1)->name, "ship_big");
    EXPECT_STREQ(embedded_image_get(2)->name, "nothing");
    // Compares addresses, not contents: the image points into g.bytes, so that buffer has to
    // outlive the loaded stores.
    EXPECT_EQ(embedded_image_get(0)->data, g.bytes.data() + g.picture_manifest.entry_offsets[0]);
    EXPECT_EQ(embedded_image_get(2)->data, nullptr);
    EXPECT_EQ(embedded_image_get(3), nullptr);

    // Lookups by name: exact or contained, case counting, first in chunk order.
    struct Lookup {
        const char* text;
        bool partial;
        int32_t found;  // index of the entry, -1 none
    };
    // "ship" is contained in entries 0 and 1, and the lower index wins; "big" is contained only in
    // "ship_big", so it finds 1 as a partial text and nothing as an exact one. A null text finds
    // nothing in either mode.
    const Lookup lookups[] = {
        {"ship", false, 0}, {"ship", true, 0},     {"big", true, 1},      {"big", false, -1},
        {"SHIP", true, -1}, {"Ship_big", false, -1}, {"", true, 0},       {"", false, -1},
        {nullptr, true, -1}, {nullptr, false, -1},   {"nothing", false, 2},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(std::string(l.text ? l.text : "(null)") + (l.partial ? " partial" : " exact"));
        EXPECT_EQ(embedded_image_find(l.text, l.partial), l.found < 0 ? nullptr : embedded_image_get(l.found));
    }
}

// One integer carries two kinds of texture value: numbers below TEXTURE_VALUE_ENTRY_BASE are
// slots, and those from the base upward are handles that stand for a page entry.
TEST_F(TexturePages, TextureValuesNameSlotsOrCheckedEntries)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    const TexturePageEntry* e1 = &entry(g, 1);
    const int32_t v = texture_entry_value(e1);
    EXPECT_GE(v, TEXTURE_VALUE_ENTRY_BASE);
    EXPECT_EQ(texture_entry_value(e1), v);  // one handle per entry
    EXPECT_EQ(texture_entry_from_value(v), e1);
    EXPECT_EQ(texture_value_slot(v), texture_page_slot(0));
    // A plain slot number passes through unchanged, while the handle above is resolved through its
    // entry to the slot of the entry's page.
    EXPECT_EQ(texture_value_slot(4), 4);
    EXPECT_EQ(texture_value_slot(-1), -1);
    EXPECT_EQ(texture_entry_from_value(3), nullptr);
    // No entry has been given this number yet. The check has to precede the last line of the test,
    // which hands out a further handle.
    EXPECT_EQ(texture_entry_from_value(v + 1), nullptr);
    texture_entry_forget(e1);
    EXPECT_EQ(texture_entry_from_value(v), nullptr);
    EXPECT_EQ(texture_value_slot(v), -1);
    EXPECT_NE(texture_entry_value(e1), v);  // a forgotten handle is never given again
}

TEST_F(TexturePages, SkeletonSpritesAddTheirAtlasPagesAfterTheGroupsPages)
{
    // Only the address matters, as a non-null pointer to hand out. Being static, it can be named
    // by the lambdas below without a capture.
    static int asset;
    g_sprite_skeleton.load_embedded = [](const uint8_t*, size_t, int32_t) { return reinterpret_cast<SkeletonAsset*>(&asset); };
    g_sprite_skeleton.is_loaded = [](const SkeletonAsset* s) { return s != nullptr; };
    g_sprite_skeleton.destroy = [](SkeletonAsset*) {};  // the stand-in is no skeleton to take apart
    g_sprite_skeleton.atlas_page_count = [](const SkeletonAsset*) { return 2; };
    // 100 and 101 are far from the slots in use, so they can be told apart from the pages in the
    // group's list. They are numbers only, with no texture behind them.
    g_sprite_skeleton.atlas_page_texture = [](const SkeletonAsset*, int32_t n) { return 100 + n; };
    PictureGame g = game();
    datafile::SpriteDesc bones;
    bones.name = "bones";
    bones.extended = true;
    bones.kind = 2;
    bones.skeleton_data = datafile::skeleton_block({2, "{}", "atlas", {{4, 4, {1, 2, 3}}, {8, 8, {4}}}});
    g.pictures.sprites = {bones};
    // Index 0 is "bones", the only sprite. This must be set before load(), which writes the
    // description out.
    g.pictures.groups[0].skeletons = {0};
    ASSERT_TRUE(g.load()) << load_error_text();
    // The order counts: the group's own pages come first, then the atlas pages in the order the
    // hook numbers them.
    EXPECT_EQ(texture_group_find("level1")->textures,
              (std::vector<int32_t>{texture_page_slot(0), texture_page_slot(1), 100, 101}));
    EXPECT_EQ(texture_group_find("level1")->texture_count, 4);
}

// Each case overwrites one 32-bit field of a freshly built file and loads the result. Damage to
// the file's structure must fail with a fitting message; a picture that can't be decoded must only
// leave its page and the entries on it without a texture.
TEST_F(TexturePages, BrokenFilesEndInTheLoadErrorOrUnusablePages)
{
    struct Case {
        const char* name;
        const char* field;
        int64_t value;
        bool from_size;         // the value is relative to the file size
        const char* error;      // null: the file loads
        int32_t page;           // when it loads: the page that has no texture (-1 none)
    };
    // Negative values relative to the size make a record start inside the image but run over its
    // end: -10 leaves ten bytes for an entry. The 0 of the misaligned case is a placeholder,
    // replaced in the loop.
    const Case cases[] = {
        {"blob past the image", "TXTR.0.blob", 100, true, "picture lies outside", -1},
        {"blob offset 0", "TXTR.1.blob", 0, false, "picture lies outside", -1},
        {"page record past the image", "TXTR.0", -4, true, "record lies outside", -1},
        {"page count past the chunk", "TXTR.count", 70000, false, "TXTR chunk lists", -1},
        {"entry list longer than the chunk", "TPAG.count", 100000, false, "TPAG chunk lists", -1},
        {"entry past the image", "TPAG.2", -10, true, "outside the file", -1},
        {"misaligned entry", "TPAG.entry.0", 0, false, "misaligned", -1},
        {"group version 2", "TGIN.version", 2, false, "TGIN chunk has version 2", -1},
        {"group record past the image", "TGIN.0", 8, true, "group 0 lies outside", -1},
        {"group name past the image", "TGIN.0.record", 8, true, "name lies outside", -1},
        {"image version 2", "EMBI.version", 2, false, "EMBI chunk has version 2", -1},
        {"image count past the chunk", "EMBI.count", 5000, false, "EMBI chunk lists", -1},
        {"blob of unknown kind", "TXTR.1.magic", 0x4B4E554A, false, nullptr, 1},
        {"RAW sizes larger than the blob", "TXTR.1.height", 4096, false, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because both the overwritten field and the loader's patching
        // change the bytes.
        PictureGame g = game();
        g.build();
        uint32_t at = 0;
        // The sum is formed in 64 bits and then narrowed: for an image of 5000 bytes, -10 gives
        // 4990.
        uint32_t value = uint32_t(c.from_size ? int64_t(g.bytes.size()) + c.value : c.value);
        const std::string f = c.field;
        // Not a field of the manifest: the first list item is pointed one byte past the true
        // offset of entry 0.
        if (f == "TPAG.entry.0") {
            at = g.field("TPAG.0");
            value = g.picture_manifest.entry_offsets[0] + 1;
        } else if (f == "TXTR.1.magic" || f == "TXTR.1.height") {
            // These two lie in the blob itself, so the page record's blob offset is followed
            // first; the height is 8 bytes into the blob.
            const uint32_t blob = datafile::peek_u32(g.bytes, g.field("TXTR.1.blob"));
            at = f == "TXTR.1.magic" ? blob : blob + 8;
        } else {
            at = g.field(f);
        }
        datafile::poke_u32(g.bytes, at, value);
        const bool ok = PictureGame::load_bytes(g.bytes);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(load_error_text().find(c.error), std::string::npos) << load_error_text();
        } else {
            ASSERT_TRUE(ok) << load_error_text();
            EXPECT_EQ(texture_page_slot(c.page), -1);
            // Entries 3 and 4 are left out since they are unusable anyway. With page 1 broken,
            // only entry 2 is checked.
            for (int e = 0; e < 3; ++e)
                if (g.pictures.entries[size_t(e)].page == c.page) {
                    EXPECT_EQ(entry(g, e).texture, -1) << "entry " << e;
                }
        }
        // The next case loads again within the same test, before TearDown could empty the stores.
        picture_fixture::stores_reset();
    }
}

TEST_F(TexturePages, BlobsAreBoundedByTheImageNotTheChunk)
{
    // TXTR is the last chunk: a RAW blob whose sizes need more bytes than the image holds after it,
    // though fewer than the chunk's length, makes no texture.
    PictureGame g = game();
    g.build();
    // The arithmetic below counts bytes up to the end of the image, which is only meaningful if no
    // other chunk follows.
    ASSERT_EQ(g.manifest.chunks.back().tag, "TXTR");
    const uint32_t blob = datafile::peek_u32(g.bytes, g.field("TXTR.1.blob"));
    // The 16 bytes are the blob's header, which precedes the pixels.
    const uint32_t after = uint32_t(g.bytes.size()) - blob - 16;
    const uint32_t chunk = g.manifest.chunks.back().length;
    // One row more than fits: with 1024 bytes left, 257 rows would need 1028.
    const uint32_t rows = after / 4 + 1;  // one pixel wide: 4 bytes a row
    // Makes sure that a comparison with the chunk's length would let these sizes through, so that
    // only the image's end can reject them.
    ASSERT_LE(rows * 4, chunk - 16);
    datafile::poke_u32(g.bytes, blob + 4, 1);
    datafile::poke_u32(g.bytes, blob + 8, rows);
    ASSERT_TRUE(PictureGame::load_bytes(g.bytes)) << load_error_text();
    EXPECT_EQ(texture_page_slot(1), -1);
    EXPECT_GE(texture_page_slot(0), 0);
}

// ---- Built-ins ----

using picture_fixture::builtin_call;
using picture_fixture::script_real;
using picture_fixture::script_text;

// Takes over the value and releases it, so the caller must not use it afterwards. A value that
// isn't an array records a failure and gives an empty list; EXPECT is used because ASSERT can't
// return from a function with a result.
std::vector<double> reals(ScriptValue v)
{
    std::vector<double> out;
    EXPECT_EQ(value_kind(&v), VALUE_ARRAY);
    if (value_kind(&v) == VALUE_ARRAY && v.array && v.array->row_count > 0)
        for (int32_t i = 0; i < v.array->rows[0].count; ++i) out.push_back(v.array->rows[0].items[i].real);
    value_release(&v);
    return out;
}

TEST_F(TexturePages, GroupBuiltinsRegisterAfterTheBackgroundsOnlyWithTheNewerSystems)
{
    asset_hooks_install();
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer);
        builtins_free();
        g_format.new_systems = newer;
        builtins_register_assets();
        // The newer systems add 12 built-ins in all; the eight listed below are the ones whose
        // places are checked.
        EXPECT_EQ(g_builtins.count, newer ? 210 : 198);
        const int32_t after = builtin_find("background_flush_multi");
        EXPECT_EQ(builtin_find("texture_is_ready"), newer ? after + 1 : -1);
        const char* const order[] = {"texture_is_ready",        "texture_prefetch",        "texture_flush",
                                     "texture_group_get_textures", "texture_group_get_list1", "texture_group_get_list2",
                                     "texture_group_get_list3", "texture_debug_messages"};
        // With newer false the condition ends the loop at once. Otherwise k = 0 expects after + 1
        // and k = 7 expects after + 8.
        for (int k = 0; newer && k < 8; ++k) EXPECT_EQ(builtin_find(order[k]), after + 1 + k) << order[k];
        BuiltinFunction f = nullptr;
        builtin_entry_get(builtin_find("sprite_get_width"), nullptr, &f, nullptr);
        EXPECT_NE(f, builtin_asset_unavailable);
    }
    builtins_free();
    g_format.new_systems = false;
}

TEST_F(TexturePages, GroupBuiltinsAnswerTheirTable)
{
    PictureGame g = game();
    ASSERT_TRUE(g.load()) << load_error_text();
    // Registration includes the group built-ins only if g_format.new_systems is set at this
    // moment, and this test doesn't set it itself.
    builtins_free();
    builtins_register_assets();
    const int32_t p0 = texture_page_slot(0), p1 = texture_page_slot(1);
    EXPECT_EQ(reals(builtin_call("texture_group_get_textures", {script_text("level1")})), (std::vector<double>{double(p0), double(p1)}));
    EXPECT_EQ(reals(builtin_call("texture_group_get_list1", {script_text("level1")})), (std::vector<double>{10, 11}));
    EXPECT_EQ(reals(builtin_call("texture_group_get_list2", {script_text("level1")})), (std::vector<double>{12}));
    EXPECT_EQ(reals(builtin_call("texture_group_get_list3", {script_text("level1")})), (std::vector<double>{13, 14}));
    // An unknown group gives an empty array, not -1.
    EXPECT_TRUE(reals(builtin_call("texture_group_get_list1", {script_text("missing")})).empty());
    // A wrong argument count is a (non-aborting) error and leaves -1.
    picture_fixture::last_error_take();
    ScriptValue wrong = builtin_call("texture_group_get_textures", {script_text("level1"), script_real(1)});
    EXPECT_EQ(value_kind(&wrong), VALUE_REAL);
    EXPECT_EQ(wrong.real, -1);
    // Older error text was taken just before the call, so a match can only come from this one.
    EXPECT_NE(picture_fixture::last_error_take().find("expects 1 argument, got 2"), std::string::npos);

    // Device objects are made on first use: nothing is ready until a prefetch.
    struct Step {
        const char* builtin;
        ScriptValue arg;
        double result;
    };
    // The order matters, as each step builds on the last. A text names a group, a number names a
    // slot. A group is ready only if all its textures are: flushing p1 makes "level1" and "ui"
    // unready, and prefetching p1 alone brings "ui" back. The -1 results come from calls that have
    // no answer to give.
    const Step steps[] = {
        {"texture_is_ready", script_text("level1"), 0},   {"texture_is_ready", script_real(p0), 0},
        {"texture_is_ready", script_text("missing"), 0},  {"texture_prefetch", script_text("level1"), -1},
        {"texture_is_ready", script_text("level1"), 1},   {"texture_is_ready", script_real(p1), 1},
        {"texture_flush", script_real(p1), -1},           {"texture_is_ready", script_text("level1"), 0},
        {"texture_is_ready", script_text("ui"), 0},       {"texture_prefetch", script_real(p1), -1},
        {"texture_is_ready", script_text("ui"), 1},       {"texture_flush", script_text("level1"), -1},
        {"texture_is_ready", script_real(p0), 0},         {"texture_debug_messages", script_real(2), -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.builtin);
        ScriptValue r = builtin_call(s.builtin, {s.arg});
        EXPECT_EQ(r.real, s.result);
    }
    EXPECT_EQ(g_texture_debug_level, 2);
    g_texture_debug_level = 0;
    builtins_free();
}

}  // namespace
