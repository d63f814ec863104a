// skeleton/skeleton_collision.h: collisions of skeleton sprites through the bounding polygons of
// their posed skeletons, the posed box in whole pixels, and the slots under a point.
#pragma once
#include <cstdint>

struct Instance;
struct Sprite;
struct SkeletonAsset;
struct SkeletonSpriteState;

/// Where and how a skeleton is posed for a test.
struct SkeletonPose {
    float frame, x, y, x_scale, y_scale, angle;
};

/// Below this |angle| (degrees) with unit scales the ellipse test maps pixels without rotation.
constexpr double SKELETON_ANGLE_THRESHOLD = 1e-6;

bool skeleton_collide_point(SkeletonSpriteState& state, const SkeletonPose& pose, float px, float py);
bool skeleton_collide_line(SkeletonSpriteState& state, const SkeletonPose& pose, float x1, float y1, float x2, float y2);
/// The diagonal, then the four sides: a polygon wholly inside touching neither is not found.
bool skeleton_collide_rect(SkeletonSpriteState& state, const SkeletonPose& pose, float x1, float y1, float x2, float y2);
/// Whole pixels of the ellipse inscribed in (l, t, r, b) inside the skeleton's box against the polygons.
bool skeleton_collide_ellipse(SkeletonSpriteState& state, const SkeletonPose& pose, int32_t l, int32_t t, int32_t r,
                              int32_t b);
/// Every edge of b's polygons against a's polygons.
bool skeleton_collide_skeleton(SkeletonSpriteState& a, const SkeletonPose& pose_a, SkeletonSpriteState& b,
                               const SkeletonPose& pose_b);
/// Where another sprite stands: its instance box (whole pixels, inclusive), frame, position, scales
/// and angle.
struct SpritePlacement {
    int32_t left, top, right, bottom;
    int32_t frame;
    float x, y, x_scale, y_scale, angle;
};
/// Whole pixels of the overlap of the sprite's box and the skeleton's box that map into the sprite's
/// frame (and, for a precise sprite, onto a solid mask byte) against the skeleton's polygons.
bool skeleton_collide_sprite_mask(SkeletonSpriteState& state, const SkeletonPose& pose, Sprite& sprite,
                                  const SpritePlacement& at);
/// The posed box in whole pixels (left, top, right, bottom); false without polygons (before or after
/// the pose), so the empty box is never converted.
bool skeleton_bbox_get(SkeletonSpriteState& state, const SkeletonPose& pose, int32_t box[4]);
/// Clears the list and appends the names of the slots whose attachment contains (px, py), the
/// topmost first. The instance's own state is used (posed with it) when it has one, else a
/// temporary state of the asset. False when none or without a list.
bool skeleton_slots_at_point(SkeletonAsset& asset, Instance* instance, const char* animation, const char* skin,
                             const SkeletonPose& pose, float px, float py, int32_t list);
