// tests/skeleton/skeleton_collision_test.cpp: skeleton collisions over random poses against shapely
// applied to the rules (points strictly inside, segments crossing polygon edges, the rectangle's
// diagonal and sides, the other skeleton's edges), against sprite masks by a pixel model judged by
// shapely, the whole-pixel box, and the slots under a point.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "system/runtime_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/ds_list.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/instance.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_collision.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_state.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"
#include "world/instances/instance_collision.h"
#include "world/hooks/hook_install.h"

namespace {

// A square on the root and a triangle on a turned child bone, as bounding polygons; two overlapping
// regions for the slots under a point (the later one drawn on top).
const char kSkeleton[] = R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","x":5,"rotation":30}],
"slots":[{"name":"box","bone":"root","attachment":"box"},{"name":"tri","bone":"arm","attachment":"tri"},
{"name":"under","bone":"root","attachment":"under"},{"name":"over","bone":"root","attachment":"over"}],
"skins":{"default":{"box":{"box":{"type":"bounding_polygon","vertex_count":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}},
"tri":{"tri":{"type":"bounding_polygon","vertex_count":3,"vertices":[0,0,20,0,0,15]}},
"under":{"under":{"type":"region","width":8,"height":8}},
"over":{"over":{"type":"region","x":3,"width":8,"height":8}}}}})";

// shapely judges each case; '?' marks a case too close to an edge to decide.
const char kJudge[] = R"(
import sys
from shapely.geometry import Point, LineString, Polygon
E = 1e-3
def polys(text):
    out = []
    for p in text.split('|'):
        v = [float(x) for x in p.split()]
        out.append(Polygon(list(zip(v[0::2], v[1::2]))))
    return out
def seg_hit(polygons, x1, y1, x2, y2):
    s = LineString([(x1, y1), (x2, y2)])
    answers = set()
    for p in polygons:
        ring = p.exterior
        if s.crosses(ring): return '1'
        if s.distance(ring) < E: answers.add('?')
    return '?' if answers else '0'
for line in open(sys.argv[1]):
    kind, a, b, q = line.rstrip('\n').split(';')
    A = polys(a)
    q = [float(x) for x in q.split()]
    if kind == 'point':
        pt = Point(q[0], q[1])
        if any(p.exterior.distance(pt) < E for p in A): print('?'); continue
        print('1' if any(p.contains(pt) for p in A) else '0')
    elif kind == 'line':
        print(seg_hit(A, *q))
    elif kind == 'rect':
        x1, y1, x2, y2 = q
        r = [seg_hit(A, *s) for s in ((x1, y1, x2, y2), (x1, y1, x2, y1), (x2, y1, x2, y2), (x2, y2, x1, y2), (x1, y2, x1, y1))]
        print('1' if '1' in r else '?' if '?' in r else '0')
    else:
        r = []
        for p in polys(b):
            c = list(p.exterior.coords)
            r += [seg_hit(A, c[k][0], c[k][1], c[k + 1][0], c[k + 1][1]) for k in range(len(c) - 1)]
        print('1' if '1' in r else '?' if '?' in r else '0')
)";

std::string polygons_text(const HitPolygons* hit)
{
    std::ostringstream out;
    out.precision(9);
    for (int32_t p = 0; p < hit->count; ++p) {
        if (p) out << "|";
        for (int32_t k = 0; k < hit->polygons[p]->count; ++k) out << hit->polygons[p]->vertices[k] << " ";
    }
    return out.str();
}

class SkeletonCollision : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_set_y_down(true);
        const char atlas_text[] = "\np.png\nsize: 32, 32\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n"
                                  "under\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
                                  "over\n  rotate: false\n  xy: 8, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";
        atlas = atlas_parse(atlas_text, int32_t(sizeof atlas_text - 1), nullptr, nullptr);
        ASSERT_NE(atlas, nullptr);
        reader = skeleton_reader_create_for_atlas(atlas);
        asset.definition = skeleton_json_read(reader, kSkeleton, sizeof kSkeleton - 1);
        ASSERT_NE(asset.definition, nullptr) << (reader->error ? reader->error : "");
        a = skeleton_state_init(&asset);
        b = skeleton_state_init(&asset);
    }
    void TearDown() override
    {
        skeleton_state_destroy(a);
        skeleton_state_destroy(b);
        skeleton_definition_destroy(asset.definition);
        skeleton_reader_destroy(reader);
        atlas_destroy(atlas);
    }
    TextureAtlas* atlas = nullptr;
    SkeletonReader* reader = nullptr;
    SkeletonAsset asset;
    SkeletonSpriteState* a = nullptr;
    SkeletonSpriteState* b = nullptr;
};

TEST_F(SkeletonCollision, RandomPosesAgreeWithShapely)
{
    std::mt19937 rng(133);
    std::uniform_real_distribution<float> pos(10, 70), scale(0.5f, 2.0f), angle(-180, 180), coord(-10, 90);
    struct Case {
        std::string kind;
        bool ours;
    };
    std::vector<Case> cases;
    std::string lines;
    for (int round = 0; round < 60; ++round) {
        const SkeletonPose pa{0, pos(rng), pos(rng), (rng() % 4 ? 1.0f : -1.0f) * scale(rng), scale(rng), angle(rng)};
        const SkeletonPose pb{0, pos(rng), pos(rng), scale(rng), scale(rng), angle(rng)};
        const float q[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
        char query[128];
        std::snprintf(query, sizeof query, "%.9g %.9g %.9g %.9g", q[0], q[1], q[2], q[3]);
        const struct {
            const char* kind;
            bool ours;
        } results[] = {
            {"point", skeleton_collide_point(*a, pa, q[0], q[1])},
            {"line", skeleton_collide_line(*a, pa, q[0], q[1], q[2], q[3])},
            {"rect", skeleton_collide_rect(*a, pa, q[0], q[1], q[2], q[3])},
            {"skeleton", skeleton_collide_skeleton(*a, pa, *b, pb)},
        };
        const std::string pa_text = polygons_text(a->hit), pb_text = polygons_text(b->hit);
        for (const auto& r : results) {
            cases.push_back({r.kind, r.ours});
            lines += std::string(r.kind) + ";" + pa_text + ";" + pb_text + ";" + query + "\n";
        }
    }
    const std::string dir = make_temp_dir("skcollide");
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", lines.data(), lines.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(kJudge, {dir + "/cases.txt"}, out)) << out;
    std::istringstream judged(out);
    std::vector<std::string> case_lines;
    {
        std::istringstream all(lines);
        for (std::string line; std::getline(all, line);) case_lines.push_back(line);
    }
    int decided = 0, hits = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        std::string answer;
        judged >> answer;
        if (answer == "?") continue;
        ++decided;
        hits += answer == "1";
        EXPECT_EQ(cases[k].ours, answer == "1") << "case " << k << " " << cases[k].kind << "\n" << case_lines[k];
    }
    EXPECT_GT(decided, 200);
    EXPECT_GT(hits, 20);
}

TEST_F(SkeletonCollision, EdgeCasesBoxesAndSlotsUnderAPoint)
{
    const SkeletonPose p{0, 40, 40, 1, 1, 0};
    // The square spans 30..50 on both axes (the triangle sticks out to the right).
    EXPECT_FALSE(skeleton_collide_point(*a, p, 30, 40)) << "on the edge";
    EXPECT_TRUE(skeleton_collide_point(*a, p, 31, 40));
    EXPECT_FALSE(skeleton_collide_rect(*a, p, 0, 0, 100, 20)) << "misses";
    // A rectangle around everything collides only through its diagonal; one inside the square
    // touches no edge.
    EXPECT_TRUE(skeleton_collide_rect(*a, p, 0, 0, 100, 100));
    EXPECT_FALSE(skeleton_collide_rect(*a, p, 0, 100, 100, 99.5f));
    EXPECT_FALSE(skeleton_collide_rect(*a, p, 32, 32, 36, 36));
    EXPECT_FALSE(skeleton_collide_ellipse(*a, p, 100, 100, 120, 120)) << "outside the box";
    EXPECT_TRUE(skeleton_collide_ellipse(*a, p, 30, 30, 50, 50));
    EXPECT_FALSE(skeleton_collide_ellipse(*a, p, 0, 0, 20, 20));
    // One skeleton wholly inside another's square: no edge crosses.
    const SkeletonPose small{0, 34, 34, 0.2f, 0.2f, 0};
    EXPECT_FALSE(skeleton_collide_skeleton(*a, p, *b, small));
    int32_t box[4];
    ASSERT_TRUE(skeleton_bbox_get(*a, p, box));
    EXPECT_EQ(box[0], 30);
    EXPECT_EQ(box[3], 50);
    // Without any polygon shown the box is refused, never converted.
    skeleton_set_attachment(a->skeleton, "box", nullptr);
    skeleton_set_attachment(a->skeleton, "tri", nullptr);
    EXPECT_FALSE(skeleton_bbox_get(*a, SkeletonPose{0, 41, 40, 1, 1, 0}, box));
    EXPECT_FALSE(skeleton_bbox_get(*a, p, box));

    // Two overlapping regions: the one drawn later is listed first.
    const int32_t list = ds_list_new();
    EXPECT_TRUE(skeleton_slots_at_point(asset, nullptr, nullptr, nullptr, p, 41, 40, list));
    DsList* l = ds_list_get_checked(list);
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->items[0].text->text, "over");
    EXPECT_STREQ(l->items[1].text->text, "under");
    EXPECT_STREQ(l->items[2].text->text, "box");
    EXPECT_TRUE(skeleton_slots_at_point(asset, nullptr, nullptr, nullptr, p, 37, 40, list));
    EXPECT_EQ(l->count, 2);
    EXPECT_FALSE(skeleton_slots_at_point(asset, nullptr, nullptr, nullptr, p, 80, 80, list));
    EXPECT_EQ(l->count, 0);
    ds_destroy_all();
}

// A skeleton drawn with a negative x or y scale (or both) shows its regions and polygons with their
// outlines wound the other way (both negative: the same way again): the slots under a point are
// those under the mirrored point whatever the winding. Points in the skeleton's own frame (x ahead,
// y up), placed through the scales (the player's y axis points down).
TEST_F(SkeletonCollision, SlotsUnderAPointOfAMirroredOrFlippedSkeleton)
{
    const int32_t list = ds_list_new();
    DsList* l = ds_list_get_checked(list);
    const struct {
        float x, y;
        std::vector<std::string> slots;
    } points[] = {{1, -0.5f, {"over", "under", "box"}}, {6, -0.5f, {"over", "box"}}, {-6, -0.5f, {"box"}}, {20, 20, {}}};
    for (const float xs : {1.0f, -1.0f})
        for (const float ys : {1.0f, -1.0f})
            for (const auto& q : points) {
                const SkeletonPose p{0, 40, 40, xs, ys, 0};
                SCOPED_TRACE("scales " + std::to_string(xs) + " " + std::to_string(ys) + " at " + std::to_string(q.x) + " " +
                             std::to_string(q.y));
                EXPECT_EQ(skeleton_slots_at_point(asset, nullptr, nullptr, nullptr, p, 40 + xs * q.x, 40 - ys * q.y, list),
                          !q.slots.empty());
                std::vector<std::string> found;
                for (int32_t k = 0; k < l->count; ++k) found.push_back(l->items[k].text->text);
                EXPECT_EQ(found, q.slots);
            }
    ds_destroy_all();
}

// The pixel model of a skeleton against a sprite's frame: the overlap of the two boxes scanned
// pixel by pixel, each mapped into the frame (turned back, scaled, truncated toward zero), solid
// mask bytes of a precise sprite only, then shapely's containment. '?' when a counted pixel lies
// within a hair of a polygon edge.
const char kMaskJudge[] = R"(
import sys, math
from shapely.geometry import Point, Polygon
for line in open(sys.argv[1]):
    polys_text, box, params, mask = line.rstrip('\n').split(';')
    P = []
    for p in polys_text.split('|'):
        v = [float(x) for x in p.split()]
        P.append(Polygon(list(zip(v[0::2], v[1::2]))))
    bl, bt, br, bb, l, t, r, b = [float(x) for x in box.split()]
    sx, sy, xs, ys, ang, ox, oy, w, h, precise = [float(x) for x in params.split()]
    w, h = int(w), int(h)
    th = ang * (-math.pi / 180.0)
    c, s = math.cos(th), math.sin(th)
    answer = '0'
    for i in range(max(int(bl), int(l)), min(int(br), int(r)) + 1):
        for j in range(max(int(bt), int(t)), min(int(bb), int(b)) + 1):
            dx, dy = i - sx, j - sy
            u = (dx * c + dy * s) * (1.0 / xs) + ox
            v = (dy * c - dx * s) * (1.0 / ys) + oy
            col, row = int(u), int(v)
            if not (u > -1 and v > -1 and 0 <= col < w and 0 <= row < h): continue
            if precise and mask[row * w + col] == '0': continue
            pt = Point(i, j)
            if any(p.exterior.distance(pt) < 1e-3 for p in P): answer = '?'
            elif any(p.contains(pt) for p in P): answer = '1'; break
        if answer == '1': break
    print(answer)
)";

TEST_F(SkeletonCollision, SpriteMasksAgreeWithThePixelModel)
{
    std::mt19937 rng(135);
    std::uniform_real_distribution<float> pos(20, 60), scale(0.5f, 2.0f), angle(-180, 180);
    // Some sprites mirrored (a negative x scale).
    Sprite sprite;
    sprite.frame_count = 2;
    sprite.width = 12;
    sprite.height = 9;
    sprite.origin_x = 6;
    sprite.origin_y = 4;
    sprite.masks_built = true;
    sprite.masks.resize(2);
    std::vector<bool> ours;
    std::string lines;
    for (int round = 0; round < 80; ++round) {
        // Sparse random masks, so that the precise test and the frame test often differ.
        std::string mask_text;
        for (SpriteMask& m : sprite.masks) {
            m.bytes.assign(size_t(sprite.width * sprite.height), 0);
            for (uint8_t& byte : m.bytes) byte = rng() % 5 == 0;
        }
        sprite.precise = round % 4 != 0;
        const int32_t frame = int32_t(rng() % 5);
        for (uint8_t byte : sprite.masks[size_t(frame % 2)].bytes) mask_text += byte ? '1' : '0';
        const SkeletonPose pose{0, pos(rng), pos(rng), scale(rng), scale(rng), round % 3 ? angle(rng) : 0.0f};
        const float sx = pos(rng), sy = pos(rng);
        const int32_t l = int32_t(sx) - 12 - int32_t(rng() % 4), t = int32_t(sy) - 12;
        const SpritePlacement at{l, t, int32_t(sx) + 12, int32_t(sy) + 12 - int32_t(rng() % 4), frame, sx, sy,
                                 round % 3 ? (round % 5 == 1 ? -1.0f : 1.0f) * scale(rng) : 1.0f,
                                 round % 3 ? scale(rng) : 1.0f,
                                 round % 2 ? angle(rng) : 0.0f};
        ours.push_back(skeleton_collide_sprite_mask(*a, pose, sprite, at));
        char text[400];
        std::snprintf(text, sizeof text, ";%.9g %.9g %.9g %.9g %d %d %d %d;%.9g %.9g %.9g %.9g %.9g %d %d %d %d %d;",
                      double(a->hit->min_x), double(a->hit->min_y), double(a->hit->max_x), double(a->hit->max_y),
                      int(at.left), int(at.top), int(at.right), int(at.bottom), double(at.x), double(at.y),
                      double(at.x_scale), double(at.y_scale), double(at.angle), int(sprite.origin_x),
                      int(sprite.origin_y), int(sprite.width), int(sprite.height), int(sprite.precise));
        lines += polygons_text(a->hit) + text + mask_text + "\n";
    }
    const std::string dir = make_temp_dir("skmask");
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", lines.data(), lines.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(kMaskJudge, {dir + "/cases.txt"}, out)) << out;
    std::istringstream judged(out);
    int decided = 0, hits = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
        std::string answer;
        judged >> answer;
        if (answer == "?") continue;
        ++decided;
        hits += answer == "1";
        EXPECT_EQ(ours[k], answer == "1") << "case " << k;
    }
    EXPECT_GT(decided, 60);
    EXPECT_GT(hits, 10);
    EXPECT_LT(hits, decided - 10);

    // No frames, or no polygon shown: never.
    const SkeletonPose p{0, 40, 40, 1, 1, 0};
    const SpritePlacement over{30, 30, 50, 50, 0, 40, 40, 1, 1, 0};
    for (SpriteMask& m : sprite.masks) m.bytes.assign(m.bytes.size(), 1);
    EXPECT_TRUE(skeleton_collide_sprite_mask(*a, p, sprite, over));
    sprite.frame_count = 0;
    EXPECT_FALSE(skeleton_collide_sprite_mask(*a, p, sprite, over));
    sprite.frame_count = 2;
    skeleton_set_attachment(a->skeleton, "box", nullptr);
    skeleton_set_attachment(a->skeleton, "tri", nullptr);
    EXPECT_FALSE(skeleton_collide_sprite_mask(*a, SkeletonPose{0, 41, 40, 1, 1, 0}, sprite, over));
}

// Instances: a skeleton against a bitmap sprite whose frame reaches into the square only with its
// right-hand column; whether that column is solid decides, not the boxes.
TEST_F(SkeletonCollision, InstancesMeetSpritesThroughTheirMasks)
{
    const int32_t skeleton_sprite = sprite_add_empty(), bitmap = sprite_add_empty();
    Sprite* ks = sprite_get(skeleton_sprite);
    ks->kind = SPRITE_SKELETON;
    ks->frame_count = SPRITE_SKELETON_FRAMES;
    Sprite* bs = sprite_get(bitmap);
    bs->frame_count = 1;
    bs->width = bs->height = 20;
    bs->origin_x = bs->origin_y = 10;
    bs->box = SpriteBox{0, 0, 19, 19};
    bs->masks_built = true;
    bs->masks.resize(1);
    Instance* skeletal = instance_init(40, 40, 100011, -1, false);
    skeletal->sprite_index = skeleton_sprite;
    skeletal->skeleton_state = a;
    a = nullptr;
    Instance* other = instance_init(22, 40, 100012, -1, false);
    other->sprite_index = bitmap;
    hooks_install();  // instances free their skeleton states through the hook the player installs
    // The posed box stands once a pose has shown the polygons.
    skeleton_pose(*skeletal->skeleton_state, 0, 40, 40, 1, 1, 0, nullptr, nullptr);
    instance_bbox_update(skeletal, false);
    instance_bbox_update(other, false);
    ASSERT_EQ(skeletal->bbox_left, 30);
    ASSERT_LE(other->bbox_right, 32);
    // The frame's column 19 lands on x = 31, inside the square.
    const struct {
        const char* what;
        int solid_from;  // first solid column of every row (20: none)
        bool precise_sprite, precise_test, want;
    } cases[] = {
        {"left columns only", 0, true, true, false},
        {"right column solid", 19, true, true, true},
        {"imprecise sprite: the frame counts", 20, false, true, true},
        {"imprecise test: the boxes decide", 20, true, false, true},
        {"nothing solid", 20, true, true, false},
    };
    for (const auto& c : cases) {
        bs->masks[0].bytes.assign(400, 0);
        for (int row = 0; row < 20; ++row)
            for (int column = 0; column < 20; ++column)
                bs->masks[0].bytes[size_t(row * 20 + column)] = column >= c.solid_from && (c.solid_from > 0 || column < 18);
        bs->precise = c.precise_sprite;
        EXPECT_EQ(instance_collide_instance(skeletal, other, c.precise_test), c.want) << c.what;
        EXPECT_EQ(instance_collide_instance(other, skeletal, c.precise_test), c.want) << c.what << " (turned round)";
    }
    instance_delete(skeletal);
    instance_delete(other);
    sprite_store_clear();
}

// What the animation-update event of the instances below does: record itself, and for the first
// instance bring both boxes up to date as a collision check would.
struct BoxEvents {
    static inline std::vector<std::pair<int32_t, int32_t>> performed;
    static inline Instance* first = nullptr;
    static inline Instance* second = nullptr;
    static inline int32_t change_to = -1;  // a sprite the first instance changes to (dropping its state)
    static bool perform(Instance* self, ScriptObject*, int32_t, int32_t number)
    {
        performed.push_back({self->id, number});
        if (performed.size() > 20) return false;  // runaway: stop here, the check below reports it
        if (self == first && change_to >= 0) {
            skeleton_state_destroy(self->skeleton_state);
            self->skeleton_state = nullptr;
            self->sprite_index = change_to;
            return true;
        }
        if (self == first && number == SKELETON_ANIMATION_UPDATE_EVENT) {
            for (Instance* i : {second, first}) {
                i->flags |= INSTANCE_BBOX_STALE;
                instance_bbox_update(i, false);
            }
        }
        return true;
    }
};

// Box updates inside an instance's animation-update event pose each skeleton for its own instance,
// and a skeleton already being posed is not posed into its event again.
TEST_F(SkeletonCollision, BoxUpdatesInsideEventsPoseForTheirOwnInstance)
{
    const int32_t skeleton_sprite = sprite_add_empty();
    Sprite* ks = sprite_get(skeleton_sprite);
    ks->kind = SPRITE_SKELETON;
    ks->frame_count = SPRITE_SKELETON_FRAMES;
    Instance* first = instance_init(40, 40, 100021, -1, false);
    Instance* second = instance_init(80, 40, 100022, -1, false);
    first->sprite_index = second->sprite_index = skeleton_sprite;
    first->skeleton_state = a;
    second->skeleton_state = b;
    a = b = nullptr;
    hooks_install();  // instances free their skeleton states through the hook the player installs
    skeleton_pose(*first->skeleton_state, 0, 40, 40, 1, 1, 0, nullptr, nullptr);
    skeleton_pose(*second->skeleton_state, 0, 80, 40, 1, 1, 0, nullptr, nullptr);
    BoxEvents::first = first;
    BoxEvents::second = second;
    BoxEvents::performed.clear();
    // Mechanism test: the world's event call is a fake that records the box update events.
    g_world_services.event_perform = BoxEvents::perform;
    first->x = 41;  // both move
    second->x = 90;
    skeleton_pose(*first->skeleton_state, 0, 41, 40, 1, 1, 0, first, nullptr);
    hooks_install();
    const std::vector<std::pair<int32_t, int32_t>> want = {{first->id, SKELETON_ANIMATION_UPDATE_EVENT},
                                                           {second->id, SKELETON_ANIMATION_UPDATE_EVENT}};
    EXPECT_EQ(BoxEvents::performed, want);
    EXPECT_EQ(second->bbox_left, 80);
    EXPECT_EQ(first->bbox_left, 31);

    // The event of a box update changes the sprite (the state goes): the box is the new sprite's.
    const int32_t bitmap = sprite_add_empty();
    Sprite* bs = sprite_get(bitmap);
    bs->frame_count = 1;
    bs->width = bs->height = 20;
    bs->origin_x = bs->origin_y = 10;
    bs->box = SpriteBox{0, 0, 19, 19};
    BoxEvents::change_to = bitmap;
    BoxEvents::performed.clear();
    g_world_services.event_perform = BoxEvents::perform;
    first->x = 60;
    instance_bbox_update(first, false);
    hooks_install();
    BoxEvents::change_to = -1;
    EXPECT_EQ(BoxEvents::performed.size(), 1u);
    EXPECT_EQ(first->skeleton_state, nullptr);
    EXPECT_EQ(first->bbox_left, 50);
    instance_delete(first);
    instance_delete(second);
    sprite_store_clear();
}

}  // namespace
