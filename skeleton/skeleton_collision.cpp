// skeleton/skeleton_collision.cpp: skeleton-sprite collisions through hit polygons.
#include "skeleton/skeleton_collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_mask.h"
#include "io/ds_list.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_state.h"

namespace {

// Poses without an instance; false when there is nothing to test against.
bool posed(SkeletonSpriteState& state, const SkeletonPose& p)
{
    if (!state.skeleton || !state.hit) return false;
    skeleton_pose(state, p.frame, p.x, p.y, p.x_scale, p.y_scale, p.angle, nullptr, nullptr);
    return state.hit->count > 0;
}

// Orientation of (cx, cy) against the line through a and b, in double precision.
double orient(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether the segment meets an edge of the polygon (touching counts). Orientation signs keep
// axis-aligned segments exact: the intersection-point form loses them to float rounding.
bool polygon_crosses(const HitPolygon* polygon, double x1, double y1, double x2, double y2)
{
    const float* v = polygon->vertices;
    const int32_t n = polygon->count / 2;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t j = (k + 1) % n;
        const double ax = v[k * 2], ay = v[k * 2 + 1], bx = v[j * 2], by = v[j * 2 + 1];
        const double d1 = orient(ax, ay, bx, by, x1, y1), d2 = orient(ax, ay, bx, by, x2, y2);
        const double d3 = orient(x1, y1, x2, y2, ax, ay), d4 = orient(x1, y1, x2, y2, bx, by);
        if (((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0)) &&
            !(d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0))
            return true;
    }
    return false;
}

// The common box first (a segment with an end inside the box counts as near: the box's own segment
// test only sees segments crossing its sides), then the polygons.
bool segment_hits(const HitPolygons* hit, float x1, float y1, float x2, float y2)
{
    const bool near = hit_polygons_box_crosses_segment(hit, x1, y1, x2, y2) ||
                      hit_polygons_box_contains_point(hit, x1, y1) || hit_polygons_box_contains_point(hit, x2, y2);
    if (!near) return false;
    for (int32_t p = 0; p < hit->count; ++p)
        if (polygon_crosses(hit->polygons[p], x1, y1, x2, y2)) return true;
    return false;
}

bool point_hits(const HitPolygons* hit, float x, float y)
{
    return hit_polygons_box_contains_point(hit, x, y) && hit_polygons_contains_point(hit, x, y);
}

int32_t trunc_int(double v) { return real_to_int32_trunc(v); }

// s = (y1 - y0)(px - x0) - (x1 - x0)(py - y0) for the edge (x0, y0) -> (x1, y1).
float side(const float* w, int32_t a, int32_t b, float px, float py)
{
    return (w[b * 2 + 1] - w[a * 2 + 1]) * (px - w[a * 2]) - (w[b * 2] - w[a * 2]) * (py - w[a * 2 + 1]);
}

// Whether the point lies strictly on one side of every edge of the closed convex outline (a region's
// quad, a mesh triangle) through the vertices at(0) .. at(n - 1), whichever way it winds (a skeleton
// drawn with a negative scale on one axis reverses the winding of everything it shows). A point on
// an edge (s = 0) is outside.
template <typename VertexAt>
bool inside_outline(const float* w, int32_t n, VertexAt at, float px, float py)
{
    bool below = false, above = false;
    for (int32_t k = 0; k < n; ++k) {
        const float s = side(w, at(k), at((k + 1) % n), px, py);
        if (s < 0) below = true;
        else if (s > 0) above = true;
        else return false;
        if (below && above) return false;
    }
    return n > 0;
}

bool attachment_contains(Slot* slot, float px, float py, std::vector<float>& w)
{
    Attachment* a = slot->attachment;
    const auto in_order = [](int32_t k) { return k; };
    switch (a->kind) {
    case ATTACHMENT_REGION: {
        w.resize(8);
        region_attachment_compute_world_vertices(static_cast<RegionAttachment*>(a), slot->bone, w.data(), 0, 2);
        return inside_outline(w.data(), 4, in_order, px, py);
    }
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: {
        auto* mesh = static_cast<MeshAttachment*>(a);
        w.resize(size_t(std::max(mesh->world_vertices_length, 0)));
        vertex_attachment_compute_world_vertices(mesh, slot, 0, mesh->world_vertices_length, w.data(), 0, 2);
        for (int32_t k = 0; k + 2 < mesh->triangles_count; k += 3) {
            const uint16_t* triangle = mesh->triangles + k;
            if (inside_outline(w.data(), 3, [triangle](int32_t c) { return int32_t(triangle[c]); }, px, py)) return true;
        }
        return false;
    }
    case ATTACHMENT_BOUNDING_POLYGON: {
        auto* polygon = static_cast<VertexAttachment*>(a);
        const int32_t n = polygon->world_vertices_length / 2;
        if (n < 1) return false;
        w.resize(size_t(n) * 2);
        vertex_attachment_compute_world_vertices(polygon, slot, 0, n * 2, w.data(), 0, 2);
        // A hit box is drawn by hand and may be concave: the even-odd rule holds for any outline,
        // whichever way it winds, as the precise point collision tests the same polygons.
        const HitPolygon outline{w.data(), n * 2, n * 2};
        return hit_polygon_contains_point(&outline, px, py);
    }
    default: return false;
    }
}

}  // namespace

bool skeleton_collide_point(SkeletonSpriteState& state, const SkeletonPose& pose, float px, float py)
{
    return posed(state, pose) && point_hits(state.hit, px, py);
}

bool skeleton_collide_line(SkeletonSpriteState& state, const SkeletonPose& pose, float x1, float y1, float x2, float y2)
{
    return posed(state, pose) && segment_hits(state.hit, x1, y1, x2, y2);
}

bool skeleton_collide_rect(SkeletonSpriteState& state, const SkeletonPose& pose, float x1, float y1, float x2, float y2)
{
    if (!posed(state, pose)) return false;
    const HitPolygons* h = state.hit;
    return segment_hits(h, x1, y1, x2, y2) || segment_hits(h, x1, y1, x2, y1) || segment_hits(h, x2, y1, x2, y2) ||
           segment_hits(h, x2, y2, x1, y2) || segment_hits(h, x1, y2, x1, y1);
}

bool skeleton_collide_ellipse(SkeletonSpriteState& state, const SkeletonPose& pose, int32_t l, int32_t t, int32_t r,
                              int32_t b)
{
    if (!posed(state, pose)) return false;
    const HitPolygons* h = state.hit;
    const double bl = h->min_x, bt = h->min_y, br = h->max_x, bb = h->max_y;
    const double w = br - bl, height = bb - bt;
    const double sx0 = state.skeleton->x, sy0 = state.skeleton->y;
    const int64_t cx = (int64_t(l) + r) / 2, rx = (int64_t(r) - l) / 2, cy = (int64_t(t) + b) / 2, ry = (int64_t(b) - t) / 2;
    const bool plain = pose.x_scale == 1.0f && pose.y_scale == 1.0f && std::fabs(double(pose.angle)) < SKELETON_ANGLE_THRESHOLD;
    const double theta = double(pose.angle) * (-M_PI / 180.0), c = std::cos(theta), sn = std::sin(theta);
    const int32_t i0 = std::max(trunc_int(bl), l), i1 = std::min(trunc_int(br), r);
    const int32_t j0 = std::max(trunc_int(bt), t), j1 = std::min(trunc_int(bb), b);
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            const double ex = (double(i) - double(cx)) / double(rx), ey = (double(j) - double(cy)) / double(ry);
            if (ex * ex + ey * ey > 1.0) continue;
            double column, row;
            if (plain) {
                column = double(i) - double(trunc_int(double(pose.x) - (sx0 - bl) - 0.5));
                row = double(j) - double(trunc_int(double(pose.y) - (sy0 - bt) - 0.5));
            } else {
                const double dx = double(i) - pose.x, dy = double(j) - pose.y;
                column = std::floor((dx * c + dy * sn) / pose.x_scale + (sx0 - bl));
                row = std::floor((dy * c - dx * sn) / pose.y_scale + (sy0 - bt));
            }
            if (!(column >= 0 && column < w && row >= 0 && row < height)) continue;
            if (hit_polygons_contains_point(h, float(i), float(j))) return true;
        }
    }
    return false;
}

bool skeleton_collide_skeleton(SkeletonSpriteState& a, const SkeletonPose& pose_a, SkeletonSpriteState& b,
                               const SkeletonPose& pose_b)
{
    const bool a_has = posed(a, pose_a);
    if (!posed(b, pose_b) || !a_has) return false;
    for (int32_t p = 0; p < b.hit->count; ++p) {
        const HitPolygon* polygon = b.hit->polygons[p];
        const int32_t n = polygon->count / 2;
        const float* v = polygon->vertices;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t next = (k + 1) % n;
            if (segment_hits(a.hit, v[k * 2], v[k * 2 + 1], v[next * 2], v[next * 2 + 1])) return true;
        }
    }
    return false;
}

bool skeleton_collide_sprite_mask(SkeletonSpriteState& state, const SkeletonPose& pose, Sprite& sprite,
                                  const SpritePlacement& at)
{
    if (!posed(state, pose) || sprite.frame_count <= 0) return false;
    if (sprite.precise) sprite_unpack_masks(sprite);
    // The frame's mask (frame modulo the mask count); none when the masks are not built or do not
    // match the sprite's size, and then every pixel inside the frame counts.
    const SpriteMask* mask = nullptr;
    if (sprite.precise && sprite.masks_built && !sprite.masks.empty()) {
        const int32_t n = int32_t(sprite.masks.size());
        int32_t k = at.frame % n;
        if (k < 0) k += n;
        const SpriteMask& m = sprite.masks[size_t(k)];
        if (uint64_t(m.bytes.size()) == uint64_t(sprite.width) * uint64_t(sprite.height)) mask = &m;
    }
    const HitPolygons* h = state.hit;
    const int32_t i0 = std::max(trunc_int(h->min_x), at.left), i1 = std::min(trunc_int(h->max_x), at.right);
    const int32_t j0 = std::max(trunc_int(h->min_y), at.top), j1 = std::min(trunc_int(h->max_y), at.bottom);
    const double theta = double(at.angle) * (-M_PI / 180.0), c = std::cos(theta), sn = std::sin(theta);
    const double inv_x = 1.0 / double(at.x_scale), inv_y = 1.0 / double(at.y_scale);
    const double w = sprite.width, height = sprite.height;
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            const double dx = double(i) - double(at.x), dy = double(j) - double(at.y);
            const double u = (dx * c + dy * sn) * inv_x + sprite.origin_x;
            const double v = (dy * c - dx * sn) * inv_y + sprite.origin_y;
            // Truncated toward zero (a non-finite or far value lands outside the frame).
            if (!(u > -1.0 && u < w && v > -1.0 && v < height)) continue;
            const int64_t column = int64_t(u), row = int64_t(v);
            if (mask && mask->bytes[size_t(row * sprite.width + column)] == 0) continue;
            if (hit_polygons_contains_point(h, float(i), float(j))) return true;
        }
    }
    return false;
}

bool skeleton_bbox_get(SkeletonSpriteState& state, const SkeletonPose& pose, int32_t box[4])
{
    if (!state.hit || state.hit->count <= 0 || !state.skeleton) return false;
    // With an instance the pose runs its event, whose script may destroy the state (a sprite change).
    skeleton_state_hold(state);
    skeleton_pose(state, pose.frame, pose.x, pose.y, pose.x_scale, pose.y_scale, pose.angle, g_skeleton_current_instance,
                  nullptr);
    if (!skeleton_state_release(&state)) return false;
    // The new pose may show no polygon: its box is then empty and has no whole-pixel form.
    if (!state.hit || state.hit->count <= 0) return false;
    box[0] = real_to_int32_trunc(double(state.hit->min_x) + 0.5);
    box[1] = real_to_int32_trunc(double(state.hit->min_y) + 0.5);
    box[2] = real_to_int32_trunc(double(state.hit->max_x) + 0.5);
    box[3] = real_to_int32_trunc(double(state.hit->max_y) + 0.5);
    return true;
}

bool skeleton_slots_at_point(SkeletonAsset& asset, Instance* instance, const char* animation, const char* skin,
                             const SkeletonPose& pose, float px, float py, int32_t list_id)
{
    DsList* list = ds_list_get_checked(list_id);
    if (!list) return false;
    {
        DsLockGuard lock;
        ds_list_clear(list);
    }
    runtime_set_y_down(true);
    SkeletonSpriteState* own = instance ? instance_skeleton_get(instance) : nullptr;
    SkeletonSpriteState* state = own ? own : skeleton_state_init(&asset);
    if (!state) return false;
    if (own) {
        if (animation) skeleton_animation_set(*state, animation);
        if (skin) skeleton_skin_set(*state, skin);
    } else {
        skeleton_animation_set(*state, animation);
        skeleton_skin_set(*state, skin);
    }
    skeleton_pose(*state, pose.frame, pose.x, pose.y, pose.x_scale, pose.y_scale, pose.angle, instance, nullptr);
    // The events of the pose may have dropped the instance's state.
    if (own) state = instance->skeleton_state;
    std::vector<const char*> names;
    if (state && state->skeleton) {
        std::vector<float> w;
        for (int32_t n = 0; n < state->skeleton->slots_count; ++n) {
            Slot* slot = state->skeleton->draw_order[n];
            if (slot->attachment && attachment_contains(slot, px, py, w)) names.push_back(slot->definition->name);
        }
        list = ds_list_get_checked(list_id);
        if (list) {
            DsLockGuard lock;
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                ScriptValue v;
                value_set_released(&v);
                value_set_string(&v, *it);
                ds_list_add(list, &v);
                value_clear(&v);
            }
        }
    }
    if (!own && state) skeleton_state_destroy(state);
    return !names.empty();
}
