// world/instances/instance_collision.cpp: an instance's collision shape and the tests of it against points, rectangles, ellipses, lines and other instances.
#include "world/instances/instance_collision.h"

#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "assets/sprite_mask.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "runtime/convert.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "skeleton/skeleton_collision.h"
#include "skeleton/skeleton_state.h"
#include "world/instances/instance_tree.h"
#include "runtime/profiler_samples.h"

namespace {

constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
// Ellipse and clipping coordinates beyond this many pixels are held at it: far outside any room,
// and small enough that box sums and differences stay within 32 bits.
constexpr double COORD_LIMIT = 1.0e9;

// NaN is the one value unequal to itself, so the first test catches it and turns it into 0;
// std::clamp would hand it straight back. Infinities end up at plus or minus the limit.
double coord_clamp(double v) { return v != v ? 0.0 : std::clamp(v, -COORD_LIMIT, COORD_LIMIT); }

// One less, held at the smallest int32 (the box of a hostile value stays defined).
int32_t less_one(int32_t v) { return v == INT32_MIN ? v : v - 1; }

// The fraction of image_index is dropped and not rounded, so 2.9 still selects frame 2. The result
// is not wrapped to the sprite's frame count here.
int32_t frame_of(const Instance* i) { return real_to_int32_trunc(double(i->image_index)); }

bool has_skeleton(const Instance* i) { return i->skeleton_state != nullptr; }

// The pose carries the exact position, scale and angle, without the rounding that the sprite mask
// tests apply to x and y.
SkeletonPose pose_of(const Instance* i) { return {i->image_index, i->x, i->y, i->scale_x, i->scale_y, i->angle}; }

// The skeleton prologue: a stale box is brought up to date (a skeleton instance takes its posed box).
void shape_prologue(Instance* i)
{
    // The stale flag is cleared by the update, so a run of tests on an unmoved instance pays for
    // the box once. The tree is updated with it, because a changed box has to reach the tree as
    // well.
    if (i->flags & INSTANCE_BBOX_STALE) instance_bbox_update(i, true);
}

SpriteBox sprite_box_of(const Instance* i)
{
    return {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
}

// Whether (x, y) lies outside the inclusive box.
bool outside_box(const Instance* i, double x, double y)
{
    // The stored right and bottom are the last covered pixels, so the area runs up to, but not
    // including, right + 1. With left 10 and right 19, x = 10 and x = 19.5 are inside and x = 20
    // is outside. The sum is made in double so that a right edge of INT32_MAX cannot overflow.
    return x >= double(i->bbox_right) + 1.0 || x < double(i->bbox_left) || y >= double(i->bbox_bottom) + 1.0 ||
           y < double(i->bbox_top);
}

// Whether the rectangle (normalised) misses the inclusive box.
bool rect_misses_box(const Instance* i, double l, double t, double r, double b)
{
    // The edges are not symmetrical: with a box of 10 to 19, a rectangle that ends exactly at 10
    // still meets it, while one that starts at 20 misses. The callers must pass l <= r and t <= b.
    return l >= double(i->bbox_right) + 1.0 || r < double(i->bbox_left) || t >= double(i->bbox_bottom) + 1.0 ||
           b < double(i->bbox_top);
}

// A missing sprite and a sprite without frames both mean that the instance has no shape, and every
// collision test here then answers false.
bool usable(const Sprite* s) { return s && s->frame_count > 0; }

// A NaN coordinate names no place: it meets nothing.
bool any_nan(float a, float b, float c = 0.0f, float d = 0.0f) { return a != a || b != b || c != c || d != d; }

// The two edge normals of a box (edges 0 -> 1 and 1 -> 2), lengths in single precision.
void box_axes(const OrientedBox& a, double axes[4])
{
    // Opposite edges of the box are parallel, so two normals stand for all four edges. The edge
    // (0,0) to (4,0) gives the normal (0,1). An edge of zero length, as from a scale of 0, divides
    // zero by zero and yields a NaN axis, which the overlap tests treat as not separating.
    for (int k = 0; k < 2; ++k) {
        const double dx = a.c[2 * k + 2] - a.c[2 * k], dy = a.c[2 * k + 3] - a.c[2 * k + 1];
        const double len = double(float(std::sqrt(dx * dx + dy * dy)));
        axes[2 * k] = -dy / len;
        axes[2 * k + 1] = dx / len;
    }
}

// Gives the interval that n points (x, y pairs, at least one) cover along an axis, by taking the
// smallest and largest dot product. Two shapes whose intervals do not overlap on some axis are
// apart.
void project(const double* pts, int n, double ax, double ay, double& lo, double& hi)
{
    lo = hi = pts[0] * ax + pts[1] * ay;
    for (int k = 1; k < n; ++k) {
        const double d = pts[2 * k] * ax + pts[2 * k + 1] * ay;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
}

}  // namespace

// The newer format turns on both this and the rounding option below, whatever the option flags
// say.
bool collision_tree_on() { return option_flag(OPTION_COLLISION_TREE) || g_format.new_systems; }
bool collision_keep_rounding() { return option_flag(OPTION_BBOX_ROUNDING) || g_format.new_systems; }

int32_t collision_round(double v)
{
    // Truncation applies just when the tree comes from its option flag and the rounding flag is
    // not set. Under the newer format both conditions hold, so values are rounded. Boxes and mask
    // positions share this choice, so changing it moves both together.
    if (collision_tree_on() && !collision_keep_rounding()) return real_to_int32_trunc(v);
    return real_to_int32_round(v);
}

// A mask index of 0 or more replaces the drawn sprite for collisions; a negative one means that
// the instance has no mask of its own. Callers have to handle a null result.
Sprite* instance_collision_sprite(const Instance* i)
{
    return sprite_get(i->mask_index >= 0 ? i->mask_index : i->sprite_index);
}

// Recomputes the box from the first source that applies: a posed skeleton, a single point when
// there is no sprite, the scaled sprite box, or the extent of that box when rotated. It also
// refreshes the instance's precise flag, which the rectangle, ellipse and line tests read instead
// of asking the sprite.
void instance_bbox_update(Instance* i, bool update_tree)
{
    ProfilePhaseScope sample(PROFILE_BOUNDING_BOX);
    // Copied before any field is overwritten, because the tree update is given the box the
    // instance had before this call.
    const int32_t old_box[4] = {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
    Sprite* s = instance_collision_sprite(i);
    // A skeleton sprite's box is its posed skeleton's (the sprite's own box when no polygon shows).
    // The skeleton is posed for this instance (its own animation events), whichever is being posed;
    // those events may change the sprite.
    int32_t posed[4];
    bool skeleton_box = false;
    // An explicit mask wins over the skeleton: the box then comes from the mask sprite even though
    // a skeleton state exists.
    if (s && i->skeleton_state && i->mask_index < 0) {
        // The outer instance is saved and put back because this can run while another skeleton is
        // being posed; without that, the outer pose would go on with the wrong current instance.
        Instance* const outer = g_skeleton_current_instance;
        g_skeleton_current_instance = i;
        skeleton_box = skeleton_bbox_get(*i->skeleton_state, pose_of(i), posed);
        g_skeleton_current_instance = outer;
        // Looked up again because posing may have replaced the sprite, and the origin, box and
        // precise setting used below must belong to the current one.
        s = instance_collision_sprite(i);
    }
    // Without a sprite the box shrinks to the one pixel at the truncated position. It serves as a
    // location: the collision tests still reject the instance for having no usable sprite.
    if (!s) {
        i->bbox_left = i->bbox_right = real_to_int32_trunc(double(i->x));
        i->bbox_top = i->bbox_bottom = real_to_int32_trunc(double(i->y));
        i->flags &= ~uint32_t(INSTANCE_PRECISE | INSTANCE_BBOX_STALE);
        return;
    }
    if (skeleton_box) {
        i->bbox_left = posed[0];
        i->bbox_top = posed[1];
        i->bbox_right = posed[2];
        i->bbox_bottom = posed[3];
        if (s->precise) i->flags |= INSTANCE_PRECISE;
        else i->flags &= ~uint32_t(INSTANCE_PRECISE);
        i->flags &= ~uint32_t(INSTANCE_BBOX_STALE);
        if (update_tree) instance_tree_update(i, old_box);
        return;
    }
    const double x = double(i->x), y = double(i->y), sx = double(i->scale_x), sy = double(i->scale_y);
    if (i->angle == 0.0f) {
        // Widened to 64 bits before subtracting, since the difference of two extreme int32 edges
        // does not fit in 32 bits. The + 1 turns inclusive edges into a pixel count.
        const double w = double(int64_t(s->box.right) - s->box.left + 1);
        const double h = double(int64_t(s->box.bottom) - s->box.top + 1);
        int32_t l = collision_round((double(s->box.left) - s->origin_x) * sx + x);
        // The right edge is measured from the rounded left edge, so the width does not flicker as
        // x moves by fractions. With a box of 0 to 15, origin 8, scale 2 and x = 100, left is (0 -
        // 8) * 2 + 100 = 84 and right is 16 * 2 + 84 = 116, stored as 115: 32 pixels.
        int32_t r = collision_round(w * sx + double(l));
        int32_t t = collision_round((double(s->box.top) - s->origin_y) * sy + y);
        int32_t b = collision_round(h * sy + double(t));
        // A negative scale puts the edges in reverse. The swap has to come before the one is taken
        // off: with the same box at scale -1, left is 108 and right 92, which become 92 and 107,
        // still 16 pixels wide.
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        i->bbox_left = l;
        i->bbox_top = t;
        i->bbox_right = less_one(r);
        i->bbox_bottom = less_one(b);
    } else {
        const double ox = s->origin_x, oy = s->origin_y;
        // The edges are taken relative to the origin and scaled before rotation. The far edge gets
        // its + 1 before scaling, so that the whole last pixel is scaled.
        const double x0 = (double(std::min(s->box.left, s->box.right)) - ox) * sx;
        const double x1 = (double(std::max(s->box.left, s->box.right)) - ox + 1.0) * sx;
        const double y0 = (double(std::min(s->box.top, s->box.bottom)) - oy) * sy;
        const double y1 = (double(std::max(s->box.top, s->box.bottom)) - oy + 1.0) * sy;
        const double th = double(i->angle) * DEG_TO_RAD, c = std::cos(th), sn = std::sin(th);
        // Each rotated coordinate is a sum of one term in x and one in y, so its extreme is the
        // sum of the terms' extremes and no corner need be built. The y axis points down, hence
        // the minus on the sine terms. A 10 by 4 box with its origin at its top left, at (100,
        // 100) and turned 90 degrees, gives left 100, right 103, top 90 and bottom 99: 4 wide and
        // 10 tall.
        i->bbox_left = collision_round(x + std::min(c * x0, c * x1) + std::min(sn * y0, sn * y1));
        i->bbox_right = less_one(collision_round(x + std::max(c * x0, c * x1) + std::max(sn * y0, sn * y1)));
        i->bbox_top = collision_round(y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1));
        i->bbox_bottom = less_one(collision_round(y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1)));
    }
    if (s->precise) i->flags |= INSTANCE_PRECISE;
    else i->flags &= ~uint32_t(INSTANCE_PRECISE);
    i->flags &= ~uint32_t(INSTANCE_BBOX_STALE);
    if (update_tree) instance_tree_update(i, old_box);
}

// Does nothing while the box is current, so it can be called before each use of the box fields.
void instance_bbox_refresh(Instance* i)
{
    if (i->flags & INSTANCE_BBOX_STALE) instance_bbox_update(i, true);
}

// Builds the rotated box from the same scaled edges as the bounding box, but leaves the corners
// unrounded. Without a sprite it returns the default box, so the collision tests check the sprite
// before they call this.
OrientedBox instance_obb(const Instance* i)
{
    OrientedBox o;
    const Sprite* s = instance_collision_sprite(i);
    if (!s) return o;
    const double sx = double(i->scale_x), sy = double(i->scale_y);
    const double x0 = (double(std::min(s->box.left, s->box.right)) - s->origin_x) * sx;
    const double x1 = (double(std::max(s->box.left, s->box.right)) - s->origin_x + 1.0) * sx;
    const double y0 = (double(std::min(s->box.top, s->box.bottom)) - s->origin_y) * sy;
    const double y1 = (double(std::max(s->box.top, s->box.bottom)) - s->origin_y + 1.0) * sy;
    const double th = double(i->angle) * DEG_TO_RAD, c = std::cos(th), sn = std::sin(th);
    // The corners run around the box, so that neighbours share an edge. box_axes depends on this
    // order: it takes its edges from corners 0 to 1 and 1 to 2.
    const double local[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    for (int k = 0; k < 4; ++k) {
        const double X = local[2 * k], Y = local[2 * k + 1];
        o.c[2 * k] = double(i->x) - 0.5 + X * c + Y * sn;
        o.c[2 * k + 1] = double(i->y) - 0.5 - X * sn + Y * c;
    }
    return o;
}

// Separating-axis test: the boxes overlap unless their projections are apart on one of the four
// edge normals, two from each box. The comparisons include equality, so boxes that merely touch
// count as apart.
bool obb_overlap_obb(const OrientedBox& a, const OrientedBox& b)
{
    for (const OrientedBox* owner : {&a, &b}) {
        double axes[4];
        box_axes(*owner, axes);
        for (int k = 0; k < 2; ++k) {
            double lo1, hi1, lo2, hi2;
            project(a.c, 4, axes[2 * k], axes[2 * k + 1], lo1, hi1);
            project(b.c, 4, axes[2 * k], axes[2 * k + 1], lo2, hi2);
            // NaN comparisons are false: a box of NaN corners is never separated, so the
            // callers' integer box (always defined) decides.
            if (hi1 <= lo2 || lo1 >= hi2) return false;
        }
    }
    return true;
}

// The rectangle is written as a box with its corners in the same running order. Swapped
// coordinates do no harm, since they just reverse the direction of a normal.
bool obb_overlap_rect(const OrientedBox& a, double x1, double y1, double x2, double y2)
{
    OrientedBox r;
    const double c[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    std::copy(c, c + 8, r.c);
    return obb_overlap_obb(a, r);
}

// Scales x so that the ellipse becomes a circle of radius ry, then compares intervals as for two
// boxes. An ellipse from (0,0) to (40,20) has rx 20 and ry 10, so k is 0.5 and the circle has its
// centre at (10,10) and radius 10. Both radii must be above zero; the ellipse test in this file
// sends flat ellipses to the rectangle test first.
bool obb_overlap_ellipse(const OrientedBox& a, double x1, double y1, double x2, double y2)
{
    const double rx = std::fabs(x1 - x2) * 0.5, ry = std::fabs(y2 - y1) * 0.5;
    const double k = std::fabs(ry / rx);
    OrientedBox scaled = a;
    for (int n = 0; n < 4; ++n) scaled.c[2 * n] *= k;
    const double cx = (x1 + x2) * 0.5 * k, cy = (y1 + y2) * 0.5, r = std::fabs(ry);
    double axes[4];
    // The axes are taken after scaling, because stretching x changes the direction of slanted
    // edges and the old normals would no longer be at right angles to them.
    box_axes(scaled, axes);
    for (int n = 0; n < 2; ++n) {
        double lo, hi;
        project(scaled.c, 4, axes[2 * n], axes[2 * n + 1], lo, hi);
        // A circle's projection is its projected centre plus and minus the radius on any unit
        // axis, so no points on the circle are needed.
        const double p = cx * axes[2 * n] + cy * axes[2 * n + 1];
        if (p - r >= hi || p + r <= lo) return false;
    }
    return true;
}

bool obb_overlap_segment(const OrientedBox& a, double x1, double y1, double x2, double y2)
{
    const double seg[4] = {x1, y1, x2, y2};
    double axes[6];
    box_axes(a, axes);
    const double dx = x2 - x1, dy = y2 - y1, len = std::sqrt(dx * dx + dy * dy);
    // The third axis is the segment's own normal, on which the whole segment projects to a single
    // value; it catches lines that pass a corner diagonally. A segment of zero length gives a NaN
    // axis here, and the two box normals then decide.
    axes[4] = -dy / len;
    axes[5] = dx / len;
    for (int n = 0; n < 3; ++n) {
        double blo, bhi, slo, shi;
        project(a.c, 4, axes[2 * n], axes[2 * n + 1], blo, bhi);
        project(seg, 2, axes[2 * n], axes[2 * n + 1], slo, shi);
        if (bhi <= slo || shi <= blo) return false;
    }
    return true;
}

bool obb_contains_point(const OrientedBox& a, double x, double y)
{
    double axes[4];
    box_axes(a, axes);
    for (int n = 0; n < 2; ++n) {
        double lo, hi;
        project(a.c, 4, axes[2 * n], axes[2 * n + 1], lo, hi);
        const double p = x * axes[2 * n] + y * axes[2 * n + 1];
        // The test is strict, so a point on an edge is outside. It is written as a negation so
        // that NaN also answers false: a box with a zero-length edge contains no point, whereas
        // the overlap tests ignore such an axis.
        if (!(p > lo && p < hi)) return false;
    }
    return true;
}

// Runs from cheap to costly: bounding box, rotated box if the sprite asks for it, then skeleton or
// mask pixels. A test that is not precise, or a sprite that is not, stops at the boxes.
bool instance_collide_point(Instance* i, float x, float y, bool precise)
{
    if (any_nan(x, y)) return false;
    // Comes before the sprite lookup, because posing a skeleton can change the sprite, and before
    // the box test, which needs current edges.
    shape_prologue(i);
    if (i->flags & INSTANCE_DESTROYED) return false;
    Sprite* s = instance_collision_sprite(i);
    if (!usable(s)) return false;
    if (outside_box(i, x, y)) return false;
    if (s->separating_axis && !obb_contains_point(instance_obb(i), x, y)) return false;
    if (!precise || !s->precise) return true;
    if (has_skeleton(i)) return skeleton_collide_point(*i->skeleton_state, pose_of(i), x, y);
    // The position and the point are rounded here regardless of the option that lets
    // collision_round truncate.
    return sprite_collide_point(*s, frame_of(i), real_to_int32_round(i->x), real_to_int32_round(i->y), i->scale_x,
                                i->scale_y, i->angle, real_to_int32_round(x), real_to_int32_round(y)) != 0;
}

bool instance_collide_rect(Instance* i, float x1, float y1, float x2, float y2, bool precise)
{
    if (any_nan(x1, y1, x2, y2)) return false;
    shape_prologue(i);
    if (i->flags & INSTANCE_DESTROYED) return false;
    Sprite* s = instance_collision_sprite(i);
    if (!usable(s)) return false;
    // The corners may arrive in any order, so they are sorted for the box and mask tests.
    const double l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    if (rect_misses_box(i, l, t, r, b)) return false;
    if (s->separating_axis && !obb_overlap_rect(instance_obb(i), x1, y1, x2, y2)) return false;
    // The instance's flag is current at this point because the prologue has updated any stale box,
    // and the flag with it.
    if (!precise || !(i->flags & INSTANCE_PRECISE)) return true;
    if (has_skeleton(i)) return skeleton_collide_rect(*i->skeleton_state, pose_of(i), x1, y1, x2, y2);
    const SpriteBox rect{collision_round(l), collision_round(t), collision_round(r), collision_round(b)};
    return sprite_collide_rect(*s, frame_of(i), sprite_box_of(i), collision_round(i->x), collision_round(i->y),
                               i->scale_x, i->scale_y, i->angle, rect);
}

bool instance_collide_ellipse(Instance* i, float x1, float y1, float x2, float y2, bool precise)
{
    if (any_nan(x1, y1, x2, y2)) return false;
    shape_prologue(i);
    if (i->flags & INSTANCE_DESTROYED) return false;
    Sprite* s = instance_collision_sprite(i);
    if (!usable(s)) return false;
    const double l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    if (rect_misses_box(i, l, t, r, b)) return false;
    // An ellipse that rounds to no width or height is tested as a rectangle: x from 10.2 to 10.4
    // gives 10 on both sides. This also keeps a zero radius out of the rotated ellipse test.
    if (collision_round(x1) == collision_round(x2) || collision_round(y1) == collision_round(y2))
        return instance_collide_rect(i, x1, y1, x2, y2, precise);
    const double cx = (double(x1) + x2) * 0.5, cy = (double(y1) + y2) * 0.5;
    const bool outside_x = cx < double(i->bbox_left) || cx > double(i->bbox_right);
    const bool outside_y = cy < double(i->bbox_top) || cy > double(i->bbox_bottom);
    // When the centre lies beyond the box in both x and y, the box point nearest to it is a
    // corner, so overlapping bounds are not enough. A circle over 0 to 20 and a box starting at
    // (18,18) have overlapping bounds, but that corner is about 11.3 from the centre (10,10),
    // beyond the radius 10. If the centre is level with the box in either direction, the bounds
    // check has already settled it.
    if (outside_x && outside_y) {
        const int32_t ellipse[4] = {real_to_int32_round(coord_clamp(l)), real_to_int32_round(coord_clamp(t)),
                                    real_to_int32_round(coord_clamp(r)), real_to_int32_round(coord_clamp(b))};
        const double corners[8] = {double(i->bbox_left),  double(i->bbox_top),    double(i->bbox_right),
                                   double(i->bbox_top),   double(i->bbox_right),  double(i->bbox_bottom),
                                   double(i->bbox_left),  double(i->bbox_bottom)};
        bool any = false;
        for (int k = 0; k < 4 && !any; ++k) any = ellipse_contains_point(ellipse, corners[2 * k], corners[2 * k + 1]);
        if (!any) return false;
    }
    if (s->separating_axis && !obb_overlap_ellipse(instance_obb(i), x1, y1, x2, y2)) return false;
    if (!precise || !(i->flags & INSTANCE_PRECISE)) return true;
    if (has_skeleton(i))
        return skeleton_collide_ellipse(*i->skeleton_state, pose_of(i), collision_round(l), collision_round(t),
                                        collision_round(r), collision_round(b));
    const SpriteBox rect{collision_round(l), collision_round(t), collision_round(r), collision_round(b)};
    return sprite_collide_ellipse(*s, frame_of(i), sprite_box_of(i), collision_round(i->x), collision_round(i->y),
                                  i->scale_x, i->scale_y, i->angle, rect);
}

bool instance_collide_line(Instance* i, float fx1, float fy1, float fx2, float fy2, bool precise)
{
    if (any_nan(fx1, fy1, fx2, fy2)) return false;
    shape_prologue(i);
    if (i->flags & INSTANCE_DESTROYED) return false;
    Sprite* s = instance_collision_sprite(i);
    if (!usable(s)) return false;
    // Infinite ends are brought to a finite limit, since the clipping below would otherwise turn
    // them into NaN.
    double x1 = coord_clamp(fx1), y1 = coord_clamp(fy1), x2 = coord_clamp(fx2), y2 = coord_clamp(fy2);
    if (rect_misses_box(i, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2))) return false;
    // Orders the ends from left to right for the clipping. Both coordinates are swapped together,
    // so the line keeps its slope.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double left = i->bbox_left, right = i->bbox_right;
    // Cuts the line at the left edge and moves y along the slope. The + 1 keeps the divisor at 1
    // or more, even for a vertical line. From (0,0) to (9,19) with left = 5, the slope is 20 / 10
    // = 2, so the start moves to (5,10).
    if (x1 < left) {
        y1 += (y2 - y1 + 1.0) / (x2 - x1 + 1.0) * (left - x1);
        x1 = left;
    }
    if (x2 > right + 1.0) {
        y2 += (y2 - y1 + 1.0) / (x2 - x1 + 1.0) * (right + 1.0 - x2);
        x2 = right + 1.0;
    }
    // Asked again after clipping, because a diagonal line's bounds can overlap the box while the
    // part within the box's columns runs wholly above or below it.
    if (y1 < double(i->bbox_top) && y2 < double(i->bbox_top)) return false;
    if (y1 >= double(i->bbox_bottom) + 1.0 && y2 >= double(i->bbox_bottom) + 1.0) return false;
    if (s->separating_axis && !obb_overlap_segment(instance_obb(i), x1, y1, x2, y2)) return false;
    if (!precise || !(i->flags & INSTANCE_PRECISE)) return true;
    if (has_skeleton(i))
        return skeleton_collide_line(*i->skeleton_state, pose_of(i), float(x1), float(y1), float(x2), float(y2));
    return sprite_collide_line(*s, frame_of(i), sprite_box_of(i), collision_round(i->x), collision_round(i->y),
                               i->scale_x, i->scale_y, i->angle, real_to_int32_round(x1), real_to_int32_round(y1),
                               real_to_int32_round(x2), real_to_int32_round(y2));
}

bool instance_collide_instance(Instance* a, Instance* b, bool precise)
{
    ProfilePhaseScope sample(PROFILE_COLLISION_TEST);
    // An instance does not collide with itself, and a destroyed one collides with nothing.
    if (a == b || (a->flags & INSTANCE_DESTROYED) || (b->flags & INSTANCE_DESTROYED)) return false;
    // A skeleton shapes the collision unless a mask overrides it. The skeletal instance is passed
    // first, so the arguments change places when it is b.
    if (has_skeleton(a) && a->mask_index < 0) return instance_collide_skeleton(a, b, precise);
    if (has_skeleton(b) && b->mask_index < 0) return instance_collide_skeleton(b, a, precise);
    if (b->flags & INSTANCE_BBOX_STALE) instance_bbox_update(b, true);
    if (a->flags & INSTANCE_BBOX_STALE) instance_bbox_update(a, true);
    // Widened to 64 bits so that right + 1 cannot overflow. Boxes that share one pixel column
    // meet: with a right edge of 19, a left edge of 19 touches and 20 does not.
    if (b->bbox_left >= int64_t(a->bbox_right) + 1 || b->bbox_right < a->bbox_left ||
        b->bbox_top >= int64_t(a->bbox_bottom) + 1 || b->bbox_bottom < a->bbox_top)
        return false;
    Sprite* sa = instance_collision_sprite(a);
    Sprite* sb = instance_collision_sprite(b);
    if (!usable(sa) || !usable(sb)) return false;
    // One precise sprite is enough to make the pair precise; the other one is then still handed to
    // the mask test.
    const bool precise_pair = precise && (sa->precise || sb->precise);
    // A precise pair goes through the rotated boxes even if neither sprite asks for it, which
    // rules out many pairs before the costlier pixel comparison.
    if ((sa->separating_axis || sb->separating_axis || precise_pair) &&
        !obb_overlap_obb(instance_obb(a), instance_obb(b)))
        return false;
    if (!precise_pair) return true;
    return sprite_collide_precise(*sa, frame_of(a), sprite_box_of(a), collision_round(a->x), collision_round(a->y),
                                  a->scale_x, a->scale_y, a->angle, sb, frame_of(b), sprite_box_of(b),
                                  collision_round(b->x), collision_round(b->y), b->scale_x, b->scale_y, b->angle);
}

// The first instance must have a skeleton state, as it is dereferenced without a check. Identical
// or destroyed instances are not filtered here; instance_collide_instance does that before
// calling.
bool instance_collide_skeleton(Instance* skeletal, Instance* other, bool precise)
{
    instance_bbox_refresh(skeletal);
    instance_bbox_refresh(other);
    if (other->bbox_left >= int64_t(skeletal->bbox_right) + 1 || other->bbox_right < skeletal->bbox_left ||
        other->bbox_top >= int64_t(skeletal->bbox_bottom) + 1 || other->bbox_bottom < skeletal->bbox_top)
        return false;
    Sprite* sprite = instance_collision_sprite(other);
    if (!usable(sprite)) return false;
    // Read from sprite_index directly, because the skeleton belongs to the drawn sprite. It may be
    // null, in which case just the other sprite can make the test precise.
    const Sprite* own = sprite_get(skeletal->sprite_index);
    if (!precise || (!(own && own->precise) && !sprite->precise)) return true;
    // Two skeletons meet where an edge of one crosses a polygon of the other; a sprite where a pixel
    // of its frame (solid in its mask when precise) lies inside a polygon.
    if (has_skeleton(other) && other->mask_index < 0)
        return skeleton_collide_skeleton(*skeletal->skeleton_state, pose_of(skeletal), *other->skeleton_state,
                                         pose_of(other));
    // A skeleton sprite without a state yet has no mask to test: the boxes decide.
    if (sprite->kind == SPRITE_SKELETON) return true;
    // The mask test receives the other instance's current box together with its unrounded
    // position, scale and angle, so the refresh at the top must have run first.
    const SpritePlacement at{other->bbox_left, other->bbox_top, other->bbox_right, other->bbox_bottom, frame_of(other),
                             other->x, other->y, other->scale_x, other->scale_y, other->angle};
    return skeleton_collide_sprite_mask(*skeletal->skeleton_state, pose_of(skeletal), *sprite, at);
}
