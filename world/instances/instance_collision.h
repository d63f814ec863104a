// world/instances/instance_collision.h: an instance's collision shape (bounding box, rotated box, masks) and the tests of it against points, rectangles, ellipses, lines and other instances.
//
// Every test rejects on the integer bounding box first; the rotated box is tested only for
// separating-axis sprites or before a per-pixel test. Real coordinates become whole pixels by
// `collision_round`: truncation when the collision tree is on without the keep-rounding option,
// otherwise rounding to the nearest integer (ties to even). Every conversion of a script-set real
// goes through the checked helpers of runtime/convert.h, so NaN, infinities and huge values give
// a defined box.
#pragma once
#include <cstdint>

struct Instance;
struct Sprite;

/// The game's collision tree is on (option bit 26, or the newer systems).
bool collision_tree_on();
/// Boxes keep rounding with the tree on (option bit 27, or the newer systems).
bool collision_keep_rounding();
/// A real coordinate as a whole pixel, by the rule above.
int32_t collision_round(double v);

/// The sprite the instance collides with (its mask when set, else its sprite), or null.
Sprite* instance_collision_sprite(const Instance* instance);

/// Four corners (x, y) in the order (X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1).
struct OrientedBox {
    double c[8] = {};
};

/// Recomputes the bounding box (and the precise flag) from the collision sprite; with
/// `update_tree` the collision-tree entry follows the new box.
void instance_bbox_update(Instance* instance, bool update_tree);
/// The box is recomputed when marked stale.
void instance_bbox_refresh(Instance* instance);

OrientedBox instance_obb(const Instance* instance);
/// Touching counts as separated in every oriented test.
bool obb_overlap_obb(const OrientedBox& a, const OrientedBox& b);
bool obb_overlap_rect(const OrientedBox& a, double x1, double y1, double x2, double y2);
bool obb_overlap_ellipse(const OrientedBox& a, double x1, double y1, double x2, double y2);
bool obb_overlap_segment(const OrientedBox& a, double x1, double y1, double x2, double y2);
bool obb_contains_point(const OrientedBox& a, double x, double y);

bool instance_collide_point(Instance* instance, float x, float y, bool precise);
bool instance_collide_rect(Instance* instance, float x1, float y1, float x2, float y2, bool precise);
/// The ellipse is given by its bounding rectangle.
bool instance_collide_ellipse(Instance* instance, float x1, float y1, float x2, float y2, bool precise);
bool instance_collide_line(Instance* instance, float x1, float y1, float x2, float y2, bool precise);
/// Never true for an instance with itself or a destroyed one.
bool instance_collide_instance(Instance* a, Instance* b, bool precise);
/// An instance with a skeleton against another instance: the boxes first; precise, the other's
/// skeleton polygons, else the pixels of its collision sprite's frame, against the skeleton's.
bool instance_collide_skeleton(Instance* skeletal, Instance* other, bool precise);
