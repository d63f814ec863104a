// tests/skeleton/skeleton_draw_test.cpp: skeleton drawing through the batch-capture hook (geometry,
// textures and the colour formula judged by numpy's float32 arithmetic), slot blend states, a
// headless frame of an unrotated region against PIL's crop of its page, and headless frames of
// every slot blend mode against numpy's blending of the page over the background.
#include "tests/gfx/gfx_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "runtime/instance.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_sprite_slots.h"
#include "skeleton/skeleton_state.h"
#include "skeleton/skeleton_text_key.h"
#include "tests/support/python_run.h"
#include "tools/datafile/pictures_writer.h"
#include "world/instances/instance_state.h"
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

struct Captured {
    const Texture* texture;
    std::vector<VertexTextured> vertices;
};
std::vector<Captured> g_captured;

void capture(int primitive, const Texture* texture, int format, const void* vertices, int count)
{
    if (primitive != PRIM_TRIANGLE_LIST || format != VERTEX_FORMAT_TEXTURED) return;
    const auto* v = static_cast<const VertexTextured*>(vertices);
    g_captured.push_back({texture, std::vector<VertexTextured>(v, v + count)});
}

// The drawn pixels (rows of `width`) equal PIL's crop of the page image at (left, top) of the
// same size; names the first few that differ.
void expect_page_crop(const std::vector<Rgba>& px, int width, const std::string& png, int left, int top)
{
    const int height = int(px.size()) / width;
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys
from PIL import Image
l, t, w, h = (int(v) for v in sys.argv[2:6])
im = Image.open(sys.argv[1]).convert('RGBA').crop((l, t, l + w, t + h))
sys.stdout.write(' '.join('%d,%d,%d,%d' % p for p in im.getdata()))
)",
                                {png, std::to_string(left), std::to_string(top), std::to_string(width), std::to_string(height)}, out));
    std::istringstream want(out);
    int wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        int r, g, b, al;
        char comma;
        want >> r >> comma >> g >> comma >> b >> comma >> al;
        const Rgba w{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(al)};
        if (px[i] != w && wrong++ < 3) ADD_FAILURE() << "pixel " << i % size_t(width) << ", " << i / size_t(width) << ": " << px[i] << " PIL " << w;
    }
    EXPECT_EQ(wrong, 0);
}

class SkeletonDrawTest : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        skeleton_asset_hooks_install();
        dir = make_temp_dir("skdraw");
        std::string out;
        ASSERT_TRUE(python_run(fixture_script(), {"write", dir, "2"}, out)) << out;
        ASSERT_TRUE(gpu_begin_frame());
    }
    void TearDown() override
    {
        g_batch_capture_test_seam = nullptr;
        g_skeleton_slot_blend = false;
        gpu_present(true);
        hooks_install();  // the player's hooks again, as the next case finds them
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    SkeletonAsset* asset(const std::string& skeleton, const std::string& atlas)
    {
        datafile::SkeletonBlockDesc d;
        d.skeleton = skeleton;
        d.atlas = atlas;
        for (int n = 0; n < 2; ++n) d.pages.push_back({32, 16, read_file_bytes(dir + "/page" + std::to_string(n) + ".png")});
        const std::vector<uint8_t> bytes = datafile::skeleton_block(d);
        auto* a = new SkeletonAsset;
        EXPECT_TRUE(skeleton_asset_load_block(*a, bytes.data(), bytes.size()));
        return a;
    }
    SkeletonAsset* puppet() { return asset(text_of(dir + "/puppet.json"), text_of(dir + "/puppet.atlas")); }
    std::string dir;
};

TEST_F(SkeletonDrawTest, SlotsBecomeTrianglesOnTheirPagesWithTheColourFormula)
{
    SkeletonAsset* a = puppet();
    SkeletonSpriteState* s = skeleton_state_init(a);
    skeleton_pose(*s, 0, 32, 24, 1, 1, 0, nullptr, nullptr);
    const struct {
        uint32_t colour;
        float alpha, slot_r, slot_a;
    } cases[] = {{0xFFFFFF, 1, 1, 1}, {0xFFFFFF, 0.5f, 1, 1}, {0x3080FF, 1, 1, 1}, {0x102030, 0.3f, 0.7f, 0.9f}};
    std::string args;
    for (const auto& c : cases) {
        std::ostringstream o;
        o << c.colour << "," << c.alpha << "," << c.slot_r << "," << c.slot_a << " ";
        args += o.str();
    }
    // numpy's float32 products, truncated and masked as the vertex colour takes them.
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys
import numpy as np
f = np.float32
for case in sys.argv[1].split():
    colour, alpha, sr, sa = case.split(',')
    colour = int(colour)
    br, bg, bb = [f(colour >> k & 255) / f(255) for k in (0, 8, 16)]
    ch = lambda *v: int(np.prod([f(x) for x in v], dtype=np.float32) * f(255)) & 255
    print(ch(sa, 1, 1, alpha) << 24 | ch(1, 1, 1, bb) << 16 | ch(1, 1, 1, bg) << 8 | ch(sr, 1, 1, br))
)",
                                {args}, out))
        << out;
    std::istringstream want(out);
    Slot* body = skeleton_find_slot(s->skeleton, "body");
    for (const auto& c : cases) {
        uint32_t expected = 0;
        want >> expected;
        body->color.r = c.slot_r;
        body->color.a = c.slot_a;
        g_captured.clear();
        g_batch_capture_test_seam = capture;
        skeleton_draw(*a, s->skeleton, c.colour, c.alpha);
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        // Two slots on two pages: two batches of one region (six vertices) each, drawn in slot order.
        ASSERT_EQ(g_captured.size(), 2u);
        EXPECT_EQ(g_captured[0].texture, texture_get(skeleton_atlas_page_texture(a, 0)));
        EXPECT_EQ(g_captured[1].texture, texture_get(skeleton_atlas_page_texture(a, 1)));
        ASSERT_EQ(g_captured[0].vertices.size(), 6u);
        EXPECT_EQ(g_captured[0].vertices[0].colour, expected) << std::hex << c.colour << " alpha " << c.alpha;
        // Positions and texture coordinates are the region's corners in the order 0, 1, 2, 2, 3, 0.
        const auto* region = static_cast<RegionAttachment*>(body->attachment);
        float corners[8];
        region_attachment_compute_world_vertices(region, body->bone, corners, 0, 2);
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int k = 0; k < 6; ++k) {
            const VertexTextured& v = g_captured[0].vertices[size_t(k)];
            EXPECT_EQ(v.x, corners[order[k] * 2]);
            EXPECT_EQ(v.y, corners[order[k] * 2 + 1]);
            EXPECT_EQ(v.u, region->uvs[order[k] * 2]);
            EXPECT_EQ(v.v, region->uvs[order[k] * 2 + 1]);
        }
    }
    // Slot blend modes: switched on, each slot draws with its own factors and the states come back.
    g_render_states.set(6, 5);
    g_render_states.set(7, 6);
    g_skeleton_slot_blend = true;
    skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1);
    EXPECT_EQ(g_render_states.get(6), 5u);
    EXPECT_EQ(g_render_states.get(7), 6u);
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
}

TEST_F(SkeletonDrawTest, AnUnrotatedRegionAtScaleOneIsItsPagesCrop)
{
    // One root bone and one 16 x 12 region from (2, 1) of page 0, centred on the root.
    const std::string skeleton = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"torso"}],)"
                                 R"("skins":{"default":{"s":{"torso":{"type":"region","width":16,"height":12}}}}})";
    SkeletonAsset* a = asset(skeleton, text_of(dir + "/puppet.atlas"));
    SkeletonSpriteState* s = skeleton_state_init(a);
    skeleton_pose(*s, 0, 20, 16, 1, 1, 0, nullptr, nullptr);
    gpu_set_tex_filter(false);
    gfx_clear(rgba_word({0, 0, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
    skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1);
    ASSERT_NO_FATAL_FAILURE(expect_page_crop(read(12, 10, 16, 12), 16, dir + "/page0.png", 2, 1));
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
}

TEST_F(SkeletonDrawTest, DrawingLikeAStateDrawsItsCopyAndLeavesTheSourceAlone)
{
    SkeletonAsset* a = puppet();
    auto draw_captured = [&](auto draw) {
        g_captured.clear();
        g_batch_capture_test_seam = capture;
        draw();
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        return g_captured;
    };
    // The source shows another attachment of the skin on its head and stands elsewhere, scaled,
    // rotated and at another frame.
    SkeletonSpriteState* source = skeleton_state_init(a);
    skeleton_animation_set(*source, "walk");
    skeleton_pose(*source, 30, 50, 40, 2, 2, 15, nullptr, nullptr);
    skeleton_set_attachment(source->skeleton, "head", "hat");
    const float source_x = source->skeleton->x, source_frame = source->frame;
    // The same pose drawn from a fresh state of the asset gives the same triangles: the skin, set
    // again, brings back the setup attachments (only custom attachments carry over by name).
    SkeletonSpriteState* fresh = skeleton_state_init(a);
    skeleton_animation_set(*fresh, "walk");
    skeleton_pose(*fresh, 12, 32, 24, 1, 1, 0, nullptr, nullptr);
    const std::vector<Captured> want = draw_captured([&] { skeleton_draw(*a, fresh->skeleton, 0x80FFFF, 0.5f); });
    const std::vector<Captured> got = draw_captured(
        [&] { skeleton_draw_from_state(*a, *source, "walk", nullptr, 12, 32, 24, 1, 1, 0, 0x80FFFF, 0.5f); });
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), got.size());
    for (size_t b = 0; b < got.size(); ++b) {
        EXPECT_EQ(got[b].texture, want[b].texture);
        ASSERT_EQ(got[b].vertices.size(), want[b].vertices.size());
        for (size_t k = 0; k < got[b].vertices.size(); ++k) {
            const VertexTextured &g = got[b].vertices[k], &w = want[b].vertices[k];
            EXPECT_EQ(g.x, w.x) << b << ":" << k;
            EXPECT_EQ(g.y, w.y) << b << ":" << k;
            EXPECT_EQ(g.u, w.u) << b << ":" << k;
            EXPECT_EQ(g.v, w.v) << b << ":" << k;
            EXPECT_EQ(g.colour, w.colour) << b << ":" << k;
        }
    }
    EXPECT_STREQ(skeleton_track_animation_name(*source, 0), "walk");
    EXPECT_STREQ(skeleton_find_slot(source->skeleton, "head")->attachment->name, "hat");
    EXPECT_EQ(source->skeleton->x, source_x);
    EXPECT_EQ(source->frame, source_frame);
    skeleton_state_destroy(fresh);
    skeleton_state_destroy(source);
    skeleton_asset_destroy(a);
}

// Five slots showing one half-transparent cut of page 0 side by side, one per blend mode (the last
// with a mode number outside the table), drawn at alpha 0.75 over a coloured background with slot
// blend modes on, then off; numpy blends the page's texels (times the vertex colour) by each mode's
// factors, and with slot blend modes off every slot by the render states already set.
TEST_F(SkeletonDrawTest, EverySlotBlendModeBlendsAsNumpySays)
{
    const char* modes[5] = {"normal", "additive", "multiply", "screen", "normal"};
    const char* names[5] = {"normal", "additive", "multiply", "screen", "other"};
    // Region centres on the screen (the skeleton's y axis points up: the offsets are negated).
    const float at[5][2] = {{10, 8}, {30, 8}, {10, 30}, {30, 30}, {50, 8}};
    std::string slots, skins;
    for (int k = 0; k < 5; ++k) {
        char text[200];
        std::snprintf(text, sizeof text, R"(%s{"name":"%s","bone":"root","attachment":"a","blend":"%s"})", k ? "," : "",
                      names[k], modes[k]);
        slots += text;
        std::snprintf(text, sizeof text, R"(%s"%s":{"a":{"type":"region","path":"cut","x":%g,"y":%g,"width":16,"height":12}})",
                      k ? "," : "", names[k], double(at[k][0]), -double(at[k][1]));
        skins += text;
    }
    const std::string skeleton = R"({"bones":[{"name":"root"}],"slots":[)" + slots + R"(],"skins":{"default":{)" + skins + "}}}";
    // Page 0 columns 16..31: opaque up to column 23, alpha 128 after.
    const std::string atlas = "\npage0.png\nsize: 32, 16\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n"
                              "cut\n  rotate: false\n  xy: 16, 2\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n";
    SkeletonAsset* a = asset(skeleton, atlas);
    SkeletonSpriteState* s = skeleton_state_init(a);
    ASSERT_NE(s->skeleton, nullptr);
    skeleton_find_slot(s->skeleton, "other")->definition->blend_mode = static_cast<BlendMode>(7);
    skeleton_pose(*s, 0, 0, 0, 1, 1, 0, nullptr, nullptr);
    gpu_set_tex_filter(false);
    const Rgba background{200, 100, 50, 255};
    g_render_states.set(6, 5);
    g_render_states.set(7, 6);
    std::string pixels;
    for (const bool slot_blend : {true, false}) {
        gfx_clear(rgba_word(background), 1.0f, 0, CLEAR_COLOUR);
        g_skeleton_slot_blend = slot_blend;
        skeleton_draw(*a, s->skeleton, 0xFFFFFF, 0.75f);
        for (int k = 0; k < 5; ++k) {
            // The region's top-left corner on the screen.
            const Slot* slot = skeleton_find_slot(s->skeleton, names[k]);
            float corners[8];
            region_attachment_compute_world_vertices(static_cast<const RegionAttachment*>(slot->attachment), slot->bone,
                                                     corners, 0, 2);
            const int left = int(std::lround(std::min({corners[0], corners[2], corners[4], corners[6]})));
            const int top = int(std::lround(std::min({corners[1], corners[3], corners[5], corners[7]})));
            ASSERT_GE(left, 0);
            ASSERT_GE(top, 0);
            for (const Rgba& p : read(left, top, 16, 12))
                pixels += std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) + " " +
                          std::to_string(p.a) + " ";
        }
        EXPECT_EQ(g_render_states.get(6), 5u);
        EXPECT_EQ(g_render_states.get(7), 6u);
    }
    ASSERT_TRUE(write_file_bytes(dir + "/drawn.txt", pixels.data(), pixels.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys
import numpy as np
from PIL import Image
page = np.asarray(Image.open(sys.argv[1]).convert('RGBA'), dtype=np.float32)[2:14, 16:32] / 255
drawn = np.array(open(sys.argv[2]).read().split(), dtype=np.int32).reshape(2, 5, 12, 16, 4)
vertex = np.array([255, 255, 255, 191], dtype=np.float32) / 255
d = np.array([200, 100, 50, 255], dtype=np.float32) / 255
s = page * vertex
sa = s[..., 3:4]
one = np.ones_like(s)
# (source factor, destination factor) of each mode, the same for colour and alpha: normal,
# additive, multiply, screen, a mode outside the table; with slot blend off, all normal.
normal = (sa, 1 - sa)
factors = [[normal, (sa, one), (d * one, 1 - sa), (one, 1 - s), normal], [normal] * 5]
# Compare colour always; alpha only where the target keeps it.
channels = 4 if (drawn[..., 3] != 255).any() else 3
worst = 0
for p in range(2):
    for k, (fs, fd) in enumerate(factors[p]):
        want = np.rint(np.clip(s * fs + d * fd, 0, 1) * 255).astype(np.int32)
        worst = max(worst, int(np.abs(want[..., :channels] - drawn[p][k][..., :channels]).max()))
        if worst > 1:
            print('pass', p, 'slot', k, 'want', want[0, 0], want[0, 15], 'drawn', drawn[p][k][0, 0], drawn[p][k][0, 15])
            break
print('channels', channels, 'worst', worst)
)",
                                {dir + "/page0.png", dir + "/drawn.txt"}, out))
        << out;
    // The device may round a channel the other way.
    const size_t worst = out.find("worst ");
    ASSERT_NE(worst, std::string::npos) << out;
    EXPECT_LE(std::stoi(out.substr(worst + 6)), 1) << out;
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
}

// A custom attachment made from a sprite frame (8 x 6 from (4, 2) of page 0, drawn on the page's
// texture) shows the frame: a headless frame at scale 1 equals PIL's crop of the page.
TEST_F(SkeletonDrawTest, ACustomAttachmentDrawsItsSpriteFrame)
{
    const std::string skeleton = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"torso"}],)"
                                 R"("skins":{"default":{"s":{"torso":{"type":"region","width":16,"height":12}}}}})";
    SkeletonAsset* a = asset(skeleton, text_of(dir + "/puppet.atlas"));
    SkeletonSpriteState* s = skeleton_state_init(a);
    TexturePageEntry entry;
    entry.source_x = 4, entry.source_y = 2, entry.source_width = 8, entry.source_height = 6;
    entry.target_width = 8, entry.target_height = 6, entry.bounding_width = 8, entry.bounding_height = 6;
    entry.texture = int16_t(skeleton_atlas_page_texture(a, 0));
    ASSERT_GE(entry.texture, 0);
    Sprite sprite;
    sprite.name = "badge_sprite";
    sprite.frame_count = 1;
    sprite.page_entries = {&entry};
    ASSERT_TRUE(skeleton_attachment_add_from_sprite(*s, "badge", sprite, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    sprite.page_entries.clear();
    sprite.name = nullptr;
    skeleton_slot_attachment_set(*s, "s", "badge", false);
    skeleton_pose(*s, 0, 20, 16, 1, 1, 0, nullptr, nullptr);
    gpu_set_tex_filter(false);
    gfx_clear(rgba_word({0, 0, 0, 255}), 1.0f, 0, CLEAR_COLOUR);
    skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1);
    ASSERT_NO_FATAL_FAILURE(expect_page_crop(read(16, 13, 8, 6), 8, dir + "/page0.png", 4, 2));
    // Destroying the state leaves the page texture to its asset.
    skeleton_state_destroy(s);
    EXPECT_NE(texture_get(entry.texture), nullptr);
    skeleton_asset_destroy(a);
}

// A custom attachment draws from a sprite's texture slot it does not own. Drawn like its state, the
// copy shows its own copy of the attachment; once the sprite's texture is freed (sprite deleted or
// replaced) the slot is skipped by both, with nothing read from freed memory (run under ASan).
TEST_F(SkeletonDrawTest, ACustomAttachmentOverAFreedTextureIsSkipped)
{
    const std::string skeleton = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"torso"}],)"
                                 R"("skins":{"default":{"s":{"torso":{"type":"region","width":16,"height":12}}}}})";
    SkeletonAsset* a = asset(skeleton, text_of(dir + "/puppet.atlas"));
    SkeletonSpriteState* s = skeleton_state_init(a);
    const std::vector<uint32_t> pixels(16, 0xFF00FF00u);
    const int32_t slot = texture_create(4, 4, pixels.data(), pixels.size() * 4);
    ASSERT_GE(slot, 0);
    const Texture* own_texture = texture_get(slot);
    TexturePageEntry entry;
    entry.source_width = entry.target_width = entry.bounding_width = 4;
    entry.source_height = entry.target_height = entry.bounding_height = 4;
    entry.texture = int16_t(slot);
    Sprite sprite;
    sprite.name = "badge_sprite";
    sprite.frame_count = 1;
    sprite.page_entries = {&entry};
    ASSERT_TRUE(skeleton_attachment_add_from_sprite(*s, "badge", sprite, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    sprite.page_entries.clear();
    sprite.name = nullptr;
    skeleton_slot_attachment_set(*s, "s", "badge", false);
    skeleton_pose(*s, 0, 20, 16, 1, 1, 0, nullptr, nullptr);
    auto textures_drawn = [&](auto draw) {
        g_captured.clear();
        g_batch_capture_test_seam = capture;
        draw();
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        std::vector<const Texture*> t;
        for (const Captured& c : g_captured) t.push_back(c.texture);
        return t;
    };
    const auto like_state = [&] { skeleton_draw_from_state(*a, *s, nullptr, nullptr, 0, 20, 16, 1, 1, 0, 0xFFFFFF, 1); };
    const auto own = [&] { skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1); };
    EXPECT_EQ(textures_drawn(like_state), std::vector<const Texture*>{own_texture});
    EXPECT_EQ(textures_drawn(own), std::vector<const Texture*>{own_texture});
    texture_free(slot);
    EXPECT_TRUE(textures_drawn(like_state).empty());
    EXPECT_TRUE(textures_drawn(own).empty());
    EXPECT_STREQ(skeleton_slot_attachment_name(*s, "s"), "badge");
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
}

// A skeleton sprite drawn from the draw event of an instance showing it (draw_self, or its sprite by
// index) draws the instance's own state, here with its head hidden; drawn outside a draw event, or
// as another sprite of the same skeleton from one, it draws a temporary state with every slot. Both
// the scaled and the plain sprite paths draw skeletons.
TEST_F(SkeletonDrawTest, TheDrawingInstanceDrawsItsOwnState)
{
    SkeletonAsset* a = puppet();
    hooks_install();  // instances reach their skeletons through the hooks the player installs
    int32_t indices[2];
    for (int32_t& index : indices) {
        index = sprite_add_empty();
        Sprite* s = sprite_get(index);
        s->kind = SPRITE_SKELETON;
        s->frame_count = SPRITE_SKELETON_FRAMES;
        s->skeleton = a;
    }
    Sprite& own = *sprite_get(indices[0]);
    Sprite& other = *sprite_get(indices[1]);
    Instance* instance = instance_init(0, 0, 100009, -1, false);
    instance->sprite_index = indices[0];
    SkeletonSpriteState* state = instance_skeleton_get(instance);
    ASSERT_NE(state, nullptr);
    skeleton_slot_attachment_set(*state, "head", nullptr, false);
    const auto vertices_drawn = [&](Sprite& sprite, Instance* drawing, bool plain = false) {
        g_captured.clear();
        g_batch_capture_test_seam = capture;
        g_drawing_instance = drawing;
        if (plain) sprite_draw(sprite, 3, 32, 24);
        else sprite_draw_ext(sprite, 3, 32, 24, 1, 1, 0, 0xFFFFFF, 1);
        g_drawing_instance = nullptr;
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        size_t n = 0;
        for (const Captured& c : g_captured) n += c.vertices.size();
        return n;
    };
    const size_t whole = vertices_drawn(own, nullptr);
    const size_t own_state = vertices_drawn(own, instance);
    EXPECT_GT(own_state, 0u);
    EXPECT_LT(own_state, whole);
    EXPECT_EQ(state->frame, 3.0f);
    EXPECT_EQ(vertices_drawn(other, instance), whole);
    // The plain path draws skeleton sprites too, unscaled and unturned, by the same rule.
    EXPECT_EQ(vertices_drawn(own, nullptr, true), whole);
    EXPECT_EQ(vertices_drawn(own, instance, true), own_state);
    instance_delete(instance);
    other.skeleton = nullptr;
    own.skeleton = nullptr;
    sprite_store_clear();
    skeleton_asset_destroy(a);
}

}  // namespace
