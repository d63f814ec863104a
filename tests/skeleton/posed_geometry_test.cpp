// tests/skeleton/posed_geometry_test.cpp: hit polygons and clipping over a posed skeleton read
// from the fixture script's text: world placement, slot order, storage reuse, end slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "skeleton/attachment.h"
#include "skeleton/clipping.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"

namespace {

// Writes the "still" skeleton through a Python script, reads it back from JSON, poses it once, and
// checks hit polygons and clipping against world coordinates worked out by hand. The pose has to
// run skin, setup pose, then world transform, because both the hit set and the clipper take their
// positions from that result. Both halves share the one skeleton and look slots up by name. The
// slots' order decides where a clip ends.
SkeletonDefinition* read_still()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    const std::string dir = make_temp_dir("skposed");
    std::string out;
    EXPECT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/skeleton_fixture.py",
                           {"write", "still", dir}, out));
    const std::vector<unsigned char> text = read_file_bytes(dir + "/still.json");
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    SkeletonDefinition* d = skeleton_json_read(reader, reinterpret_cast<const char*>(text.data()), text.size());
    // The failure message reads reader->error, so this check stands before the reader is
    // destroyed. It does not stop on null; the caller's ASSERT_NE does.
    EXPECT_NE(d, nullptr) << reader->error;
    skeleton_reader_destroy(reader);
    return d;
}

TEST(SkeletonPosedGeometry, HitPolygonsFollowTheBones)
{
    // The expected numbers take y as pointing up, where a 90 degree turn sends (x, y) to (-y, x):
    // the corner (0, 20) becomes (-20, 0), then (-20, 50) once the bone's position is added.
    runtime_set_y_down(false);
    SkeletonDefinition* d = read_still();
    ASSERT_NE(d, nullptr);
    Skeleton* skeleton = skeleton_create(d);
    skeleton_set_skin(skeleton, d->default_skin);
    skeleton_set_to_setup_pose(skeleton);
    skeleton_update_world_transform(skeleton);

    HitPolygons* set = hit_polygons_create();
    hit_polygons_refresh(set, skeleton, true);
    // The hitbox (-10, 0), (10, 0), (0, 20) on the hip bone at (0, 50) turned 90 degrees lies at
    // (0, 40), (0, 60), (-20, 50).
    ASSERT_EQ(set->count, 1);
    Slot* hitbox = skeleton_find_slot(skeleton, "hitbox");
    EXPECT_EQ(set->attachments[0], static_cast<BoundingPolygonAttachment*>(hitbox->attachment));
    EXPECT_NEAR(set->min_x, -20, 1e-4);
    EXPECT_NEAR(set->max_x, 0, 1e-4);
    EXPECT_NEAR(set->min_y, 40, 1e-4);
    EXPECT_NEAR(set->max_y, 60, 1e-4);
    EXPECT_EQ(hit_polygons_contains_point(set, -5, 50), set->attachments[0]);
    EXPECT_EQ(hit_polygons_contains_point(set, 5, 50), nullptr);
    // Neither end needs to be a corner: the segment runs along y = 50 from inside to outside and
    // cuts the edge on x = 0, which spans y 40 to 60.
    EXPECT_EQ(hit_polygons_crosses_segment(set, -5, 50, 5, 50), set->attachments[0]);
    const float* storage = set->polygons[0]->vertices;

    // Hidden: nothing recorded and, without a box update, the box stays empty.
    Attachment* shown = hitbox->attachment;
    slot_set_attachment(hitbox, nullptr);
    hit_polygons_refresh(set, skeleton, false);
    EXPECT_EQ(set->count, 0);
    // The same point lay inside the box of -20..0 by 40..60 before, so a stale extent would still
    // answer true here.
    EXPECT_FALSE(hit_polygons_box_contains_point(set, -5, 50));
    // Shown again: the polygon's storage is reused.
    slot_set_attachment(hitbox, shown);
    hit_polygons_refresh(set, skeleton, true);
    EXPECT_EQ(set->count, 1);
    EXPECT_EQ(set->polygons[0]->vertices, storage);

    // The mask clips a square of 100 around the root until the hand slot ends it.
    SkeletonClipper clipper;
    Slot* mask = skeleton_find_slot(skeleton, "mask");
    auto* clip = static_cast<ClippingAttachment*>(mask->attachment);
    ASSERT_EQ(clip->kind, ATTACHMENT_CLIPPING);
    EXPECT_EQ(clipper_start(clipper, mask, clip), 1);
    // A second start while the first clip is active is refused with 0, and the first one stays in
    // force.
    EXPECT_EQ(clipper_start(clipper, mask, clip), 0);
    const float triangle[] = {0, 0, 80, 0, 0, 80};
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    const uint16_t indices[] = {0, 1, 2};
    clipper_clip_triangles(clipper, triangle, indices, 3, uvs, 2);
    float area = 0;
    // The clipped shape may come back as several triangles, so their areas are summed. Each index
    // is doubled because vertices are x, y pairs, and fabs makes the winding irrelevant.
    for (size_t t = 0; t < clipper.clipped_triangles.size(); t += 3) {
        const float* v = clipper.clipped_vertices.data();
        const int32_t a = clipper.clipped_triangles[t] * 2, b = clipper.clipped_triangles[t + 1] * 2,
                      c = clipper.clipped_triangles[t + 2] * 2;
        area += std::fabs((v[b] - v[a]) * (v[c + 1] - v[a + 1]) - (v[c] - v[a]) * (v[b + 1] - v[a + 1])) / 2;
    }
    // The whole triangle is 80 * 80 / 2 = 3200; each corner cut off has legs of 80 - 50 = 30, so
    // 450.
    EXPECT_NEAR(area, 3200 - 2 * 450, 1e-2);  // the triangle less the two corners beyond x, y = 50
    // Passing a slot other than the clip's end slot must leave clipping on; only "hand" ends it.
    clipper_end_for_slot(clipper, skeleton_find_slot(skeleton, "arm"));
    EXPECT_TRUE(clipper_is_clipping(clipper));
    clipper_end_for_slot(clipper, skeleton_find_slot(skeleton, "hand"));
    EXPECT_FALSE(clipper_is_clipping(clipper));

    hit_polygons_destroy(set);
    skeleton_destroy(skeleton);
    skeleton_definition_destroy(d);
}

}  // namespace
