// tests/skeleton/skeleton_asset_test.cpp: skeleton assets from files and from the skeleton blocks of
// sprite records (both versions, written by the data-file writer): equal definitions, page textures
// equal to PIL's decode, staged pages, page release, and a mutation fuzz of blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assets/sprite_skeleton.h"
#include "data/data_file.h"
#include "gfx/pixel_read.h"
#include "io/sandbox.h"
#include "gfx/texture_slots.h"
#include "skeleton/atlas.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_asset.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"
#include "tools/datafile/pictures_writer.h"
#include "world/hooks/hook_install.h"

namespace {

std::string fixture_script()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py";
}

std::string text_of(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> dump(const SkeletonAsset& a)
{
    std::vector<std::string> lines;
    skeleton_dump::definition_lines(a.definition, lines);
    return lines;
}

// The texture of a slot as R, G, B, A hex, one row a line, as the fixture prints PIL's decode.
std::string texture_hex(int32_t slot, int w, int h)
{
    Texture* t = texture_get(slot);
    if (!t) return "no texture";
    uint32_t* px = gfx_texture_get_pixels(t, 0, 0, w, h);
    if (!px) return "unreadable";
    std::string out;
    char buf[9];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[y * w + x];
            std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF, p >> 24);
            out += buf;
        }
        out += '\n';
    }
    std::free(px);
    return out;
}

class SkeletonAssetTest : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        skeleton_asset_hooks_install();
        dir = make_temp_dir("skasset");
        save_root = make_temp_dir("skasset_save");
        setenv("XDG_DATA_HOME", save_root.c_str(), 1);
        g_data_file_dir = dir + "/";
        sandbox_set_game_file((dir + "/game.win").c_str(), dir.c_str());
        sandbox_set_game("skasset", false, false);
    }
    void TearDown() override
    {
        hooks_install();  // the player's hooks again, as the next case finds them
        texture_slots_free_all();
        g_data_file_dir.clear();
        sandbox_reset();
        unsetenv("XDG_DATA_HOME");
        GfxFixture::TearDown();
    }
    void write(int pages)
    {
        std::string out;
        ASSERT_TRUE(python_run(fixture_script(), {"write", dir, std::to_string(pages)}, out)) << out;
    }
    datafile::SkeletonBlockDesc block(int version, int pages)
    {
        datafile::SkeletonBlockDesc d;
        d.version = version;
        d.skeleton = text_of(dir + "/puppet.json");
        d.atlas = text_of(dir + "/puppet.atlas");
        for (int n = 0; n < pages; ++n) d.pages.push_back({32, 16, read_file_bytes(dir + "/page" + std::to_string(n) + ".png")});
        return d;
    }
    SkeletonAsset* from_block(const datafile::SkeletonBlockDesc& d)
    {
        const std::vector<uint8_t> bytes = datafile::skeleton_block(d);
        auto* a = new SkeletonAsset;
        skeleton_asset_load_block(*a, bytes.data(), bytes.size());
        return a;
    }
    std::string pil(int page)
    {
        std::string out;
        EXPECT_TRUE(python_run(fixture_script(), {"pixels", dir + "/page" + std::to_string(page) + ".png"}, out));
        return out;
    }
    std::string dir, save_root;
};

TEST_F(SkeletonAssetTest, FilesAndBothBlockVersionsGiveTheSameSkeletonAndPages)
{
    write(2);
    SkeletonAsset* files = g_sprite_skeleton.load_files((dir + "/puppet.json").c_str());
    ASSERT_TRUE(skeleton_asset_is_loaded(files));
    SkeletonAsset* v2 = from_block(block(2, 2));
    ASSERT_TRUE(skeleton_asset_is_loaded(v2));
    SkeletonAsset* v1 = from_block(block(1, 1));
    ASSERT_TRUE(skeleton_asset_is_loaded(v1));
    const std::vector<std::string> expected = dump(*files);
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(skeleton_dump::compare(dump(*v2), expected), "");
    EXPECT_EQ(skeleton_dump::compare(dump(*v1), expected), "");

    const std::string page0 = pil(0), page1 = pil(1);
    EXPECT_EQ(skeleton_atlas_page_count(files), 2);
    EXPECT_TRUE(texture_hex(skeleton_atlas_page_texture(files, 0), 32, 16) == page0);
    EXPECT_TRUE(texture_hex(skeleton_atlas_page_texture(files, 1), 32, 16) == page1);
    EXPECT_TRUE(texture_hex(skeleton_atlas_page_texture(v2, 0), 32, 16) == page0);
    EXPECT_TRUE(texture_hex(skeleton_atlas_page_texture(v2, 1), 32, 16) == page1);
    // A version-1 block stages one page for both atlas pages; past the last page reads page 0.
    EXPECT_TRUE(texture_hex(skeleton_atlas_page_texture(v1, 1), 32, 16) == page0);
    EXPECT_EQ(skeleton_atlas_page_texture(v2, 7), skeleton_atlas_page_texture(v2, 0));
    for (SkeletonAsset* a : {files, v1, v2}) skeleton_asset_destroy(a);
}

TEST_F(SkeletonAssetTest, StagedPagesUndecodablePagesAndRelease)
{
    write(3);
    // Three atlas pages, two staged images: the third page takes the second image again.
    SkeletonAsset* three = from_block(block(2, 2));
    ASSERT_TRUE(skeleton_asset_is_loaded(three));
    ASSERT_EQ(skeleton_atlas_page_count(three), 3);
    const int32_t p1 = skeleton_atlas_page_texture(three, 1), p2 = skeleton_atlas_page_texture(three, 2);
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(texture_hex(p2, 32, 16) == pil(1));

    // A page whose bytes do not decode has no texture; the skeleton still loads.
    datafile::SkeletonBlockDesc bad = block(2, 2);
    bad.pages[1].bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    SkeletonAsset* broken = from_block(bad);
    EXPECT_TRUE(skeleton_asset_is_loaded(broken));
    EXPECT_GE(skeleton_atlas_page_texture(broken, 0), 0);
    EXPECT_EQ(skeleton_atlas_page_texture(broken, 1), -1);

    // Destroying an asset frees its pages; an atlas destroyed on its own (a custom attachment's
    // one-page atlas over a sprite texture) leaves the texture alone.
    const int32_t p0 = skeleton_atlas_page_texture(three, 0);
    skeleton_asset_destroy(three);
    for (int32_t slot : {p0, p1, p2}) EXPECT_FALSE(texture_exists(slot)) << slot;
    const int32_t kept = skeleton_atlas_page_texture(broken, 0);
    TextureAtlas* custom = RT_NEW(TextureAtlas);
    custom->pages = atlas_page_create(custom, "custom");
    skeleton_page_slot_set(custom->pages, kept);
    atlas_destroy(custom);
    EXPECT_TRUE(texture_exists(kept));
    skeleton_asset_destroy(broken);
    EXPECT_FALSE(texture_exists(kept));
}

TEST_F(SkeletonAssetTest, ShortFilesAndUnknownVersionsLoadNothing)
{
    write(2);
    const std::vector<uint8_t> good = datafile::skeleton_block(block(2, 2));
    struct Case {
        const char* what;
        std::string path;
    } paths[] = {{"no folder", "puppet.json"}, {"missing files", dir + "/other.json"}};
    for (const Case& c : paths) EXPECT_EQ(g_sprite_skeleton.load_files(c.path.c_str()), nullptr) << c.what;
    std::vector<uint8_t> v3 = good;
    v3[0] = 3;
    SkeletonAsset a;
    EXPECT_FALSE(skeleton_asset_load_block(a, v3.data(), v3.size()));
    EXPECT_FALSE(skeleton_asset_load_block(a, good.data(), 15));
    EXPECT_FALSE(skeleton_asset_is_loaded(&a));
}

// Mutated blocks (lengths, cuts and flipped bytes) end either loaded or not, never outside the block.
TEST_F(SkeletonAssetTest, MutatedBlocksLoadOrFailCleanly)
{
    write(2);
    const std::vector<uint8_t> v2 = datafile::skeleton_block(block(2, 2));
    const std::vector<uint8_t> v1 = datafile::skeleton_block(block(1, 1));
    std::mt19937 rng(57);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> b = round % 2 ? v1 : v2;
        switch (rng() % 3) {
        case 0: {  // a header or page length word changed
            const size_t at = (rng() % 6) * 4;
            const uint32_t v = rng() % 3 == 0 ? 0xFFFFFFF0u : uint32_t(rng() % (b.size() + 64));
            for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
            break;
        }
        case 1: b.resize(rng() % b.size()); break;  // cut short
        default:
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
        }
        // A copy of exactly the block's size, so that ASan sees any read past it.
        auto* copy = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
        std::copy(b.begin(), b.end(), copy);
        SkeletonAsset* a = g_sprite_skeleton.load_embedded(copy, b.size(), 2);
        loaded += g_sprite_skeleton.is_loaded(a);
        g_sprite_skeleton.destroy(a);
        std::free(copy);
    }
    EXPECT_GT(loaded, 0);
}

}  // namespace
