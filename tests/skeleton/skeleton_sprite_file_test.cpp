// tests/skeleton/skeleton_sprite_file_test.cpp: skeleton sprites in a written data file, loaded
// through the sprite chunk: blocks of both versions give posable, drawable skeletons, and a mutation
// fuzz of the chunk ends each time in a load or the load error, never outside the file image.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assets/sprite_skeleton.h"
#include "gfx/device.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_state.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "world/hooks/hook_install.h"

using picture_fixture::PictureGame;

namespace {

std::string text_of(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

int g_vertices_drawn = 0;
void count_vertices(int, const Texture*, int, const void*, int count) { g_vertices_drawn += count; }

class SkeletonSpriteFile : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        dir = make_temp_dir("skfile");
        std::string out;
        const char* source = std::getenv("PLAYER_SOURCE_DIR");
        ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py",
                               {"write", dir, "2"}, out))
            << out;
        skeleton_asset_hooks_install();
    }
    void TearDown() override
    {
        // Reading the written data file set the format's flags: the next case starts from the ones
        // it found.
        g_format = saved_format;
        g_batch_capture_test_seam = nullptr;
        picture_fixture::stores_reset();
        picture_fixture::last_error_take();
        hooks_install();  // the player's hooks again, as the next case finds them
        texture_slots_free_all();
        GfxFixture::TearDown();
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
    // A plain sprite, then skeleton sprites with blocks of version 2 (two pages) and 1 (one page),
    // and one whose skeleton text does not read.
    PictureGame game()
    {
        PictureGame g;
        datafile::PageDesc raw;
        raw.raw = true;
        raw.width = raw.height = 8;
        raw.rgba.assign(64, 0xFF336699u);
        g.pictures.pages = {raw};
        g.pictures.entries = {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}};
        datafile::SpriteDesc plain;
        plain.name = "plain";
        plain.width = plain.height = 8;
        plain.frames = {0};
        auto skeleton_sprite = [](const char* name, const std::vector<uint8_t>& data) {
            datafile::SpriteDesc s;
            s.name = name;
            s.extended = true;
            s.kind = 2;
            s.width = 40;
            s.height = 60;
            s.skeleton_data = data;
            return s;
        };
        datafile::SkeletonBlockDesc unreadable = block(2, 1);
        unreadable.skeleton = "{\"bones\": [";
        g.pictures.sprites = {plain, skeleton_sprite("two_pages", datafile::skeleton_block(block(2, 2))),
                              skeleton_sprite("one_page", datafile::skeleton_block(block(1, 1))),
                              skeleton_sprite("unreadable", datafile::skeleton_block(unreadable))};
        return g;
    }
    // Poses and draws every skeleton sprite loaded; the vertices drawn.
    static int use_loaded()
    {
        g_vertices_drawn = 0;
        g_batch_capture_test_seam = count_vertices;
        for (int32_t i = 0; i < sprite_count(); ++i) {
            Sprite* s = sprite_get(i);
            if (!s || s->kind != SPRITE_SKELETON || !s->skeleton) continue;
            SkeletonSpriteState* state = skeleton_state_init(s->skeleton);
            if (state && state->skeleton) {
                skeleton_animation_set(*state, "walk");
                skeleton_pose(*state, 12, 30, 20, 1, 1, 30, nullptr, s);
                skeleton_draw(*s->skeleton, state->skeleton, 0xFFFFFF, 1);
            }
            skeleton_state_destroy(state);
        }
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        return g_vertices_drawn;
    }
    std::string dir;
    const FormatFlags saved_format = g_format;
};

TEST_F(SkeletonSpriteFile, BlocksOfBothVersionsLoadThroughTheSpriteChunk)
{
    PictureGame g = game();
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_TRUE(g.load()) << load_error_text();
    ASSERT_EQ(sprite_count(), 4);
    const struct {
        const char* name;
        bool skeleton;
        int pages;
    } want[] = {{"two_pages", true, 2}, {"one_page", true, 2}, {"unreadable", false, 0}};
    for (int k = 0; k < 3; ++k) {
        const Sprite* s = sprite_get(k + 1);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, want[k].name);
        EXPECT_EQ(s->kind, SPRITE_SKELETON) << want[k].name;
        EXPECT_EQ(s->skeleton != nullptr, want[k].skeleton) << want[k].name;
        EXPECT_EQ(skeleton_atlas_page_count(s->skeleton), want[k].pages) << want[k].name;
        for (int p = 0; p < want[k].pages; ++p) EXPECT_GE(skeleton_atlas_page_texture(s->skeleton, p), 0) << want[k].name;
    }
    // Two skeletons of two regions each: four quads of six vertices.
    EXPECT_EQ(use_loaded(), 24);
    gpu_present(true);
}

// Mutations of the sprite chunk, mostly inside the skeleton blocks (lengths, versions, texts, page
// bytes): each ends in a load whose skeletons pose and draw, or in the load error with its text.
TEST_F(SkeletonSpriteFile, MutatedSkeletonSpritesLoadOrAreRefused)
{
    PictureGame g = game();
    g.build();
    const uint32_t chunk_end = [&] {
        for (const auto& c : g.manifest.chunks)
            if (c.tag == "SPRT") return c.offset + c.length;
        return 0u;
    }();
    ASSERT_GT(chunk_end, 0u);
    // From the first skeleton sprite's record to the end of the chunk.
    const uint32_t begin = g.field("SPRT.1.record"), blocks = g.field("SPRT.1.body");
    ASSERT_LT(blocks, chunk_end);
    const uint32_t words[] = {0, 1, 2, 3, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 16, 4096,
                              chunk_end - blocks, chunk_end - blocks + 4};
    std::mt19937 rng(5757);
    ASSERT_TRUE(gpu_begin_frame());
    int loaded = 0, refused = 0, drawn = 0;
    constexpr int ROUNDS = 160;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<uint8_t> bytes = g.bytes;
        const int places = 1 + int(rng() % 3);
        for (int k = 0; k < places; ++k) {
            // Three in four places fall in the skeleton blocks, the rest in the records' heads too.
            const uint32_t from = rng() % 4 ? blocks : begin;
            const uint32_t at = from + rng() % (chunk_end - from);
            if (rng() % 2) {
                bytes[at] ^= uint8_t(1 + rng() % 255);
            } else {
                const uint32_t word_at = std::min(at & ~3u, chunk_end - 4), v = words[rng() % std::size(words)];
                std::memcpy(&bytes[word_at], &v, 4);
            }
        }
        if (PictureGame::load_bytes(bytes)) {
            ++loaded;
            drawn += use_loaded() > 0;
        } else {
            ++refused;
            EXPECT_FALSE(load_error_text().empty()) << "round " << round;
        }
        picture_fixture::stores_reset();
        picture_fixture::last_error_take();
        texture_slots_free_all();
    }
    gpu_present(true);
    // Both outcomes occur, and some mutated files still draw skeletons.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(drawn, 0);
}

}  // namespace
