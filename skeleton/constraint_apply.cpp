// skeleton/constraint_apply.cpp: what a constraint entry of the update order does — IK, transform
// and path constraints move bones after their parents' world transforms are known.
#include <cmath>
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"

namespace {

// Turns one update-order entry into new bone transforms, chosen by the entry's kind. IK and the
// local transform mode work on applied values and have the world transform rebuilt from them. The
// world transform mode and path constraints edit the world matrix directly and clear
// `applied_valid`, so that a later step that reads applied values refreshes them first. Path
// constraints fill scratch buffers with spaces, then with positions along the curve, and the bones
// take those in chain order.
constexpr float PI = 3.14159265358979323846f;
constexpr float DEG = 180 / PI;
constexpr float RAD = PI / 180;
/// A cubic's parameter of exactly 0 (or NaN) is replaced by this, so its tangent is defined.
constexpr float CURVE_START = 0.00001f;

// Takes off or adds a single turn, so the result is in range only for inputs within -540..540. For
// example, 270 becomes -90.
float wrap_degrees(float r)
{
    if (r > 180) r -= 360;
    else if (r < -180) r += 360;
    return r;
}

// The difference of two atan2 results lies within -2 PI..2 PI, so one turn is enough to bring it
// into range: 1.5 PI becomes -0.5 PI.
float wrap_radians(float r)
{
    if (r > PI) r -= 2 * PI;
    else if (r < -PI) r += 2 * PI;
    return r;
}

// Any finite angle into -180..180 (for differences of values that may be far apart).
float wrap_any_degrees(float r)
{
    // The remainder of an infinity would be NaN, so values that are not finite pass through
    // unchanged. For the rest, the remainder rounds to the nearest turn: 350 gives -10 and 725
    // gives 5.
    if (!std::isfinite(r)) return r;
    return std::remainder(r, 360.0f);
}

// An earlier world-space constraint may have changed the matrix and cleared the flag. Reading the
// applied values without this refresh would bring back the pose from before that constraint.
void ensure_applied(Bone* bone)
{
    if (!bone->applied_valid) bone_update_applied_transform(bone);
}

// Turns both axis columns, (a, c) and (b, d), by `r` radians in world space, which keeps their
// lengths and the angle between them. The old values are copied first because each result mixes
// two of them.
void rotate_matrix(Bone* bone, float r)
{
    const float cos = std::cos(r), sin = std::sin(r);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cos * a - sin * c;
    bone->b = cos * b - sin * d;
    bone->c = sin * a + cos * c;
    bone->d = sin * b + cos * d;
}

// ---------------------------------------------------------------- IK

void ik_one_bone(Bone* bone, float target_x, float target_y, bool compress, bool stretch, bool uniform, float alpha)
{
    ensure_applied(bone);
    const Bone* p = bone->parent;
    // A bone without a parent uses the identity matrix at the origin, so its parent space is world
    // space.
    float pa = 1, pb = 0, pc = 0, pd = 1, pwx = 0, pwy = 0;
    if (p) {
        pa = p->a, pb = p->b, pc = p->c, pd = p->d, pwx = p->world_x, pwy = p->world_y;
    }
    const float id = 1 / (pa * pd - pb * pc);
    const float x = target_x - pwx, y = target_y - pwy;
    // The inverse of the parent's matrix brings the target into the space the applied position is
    // in. (dx, dy) then runs from the bone's origin to the target.
    const float dx = (x * pd - y * pb) * id - bone->applied_x;
    const float dy = (y * pa - x * pc) * id - bone->applied_y;
    // This is the turn still missing, not the final angle. With the target at 90 degrees and an
    // applied rotation of 30, r is 60, and an alpha of 0.5 leaves the bone at 60.
    float r = std::atan2(dy, dx) * DEG - bone->applied_shear_x - bone->applied_rotation;
    // A negative x scale makes the bone point backwards along its own axis, so it needs a further
    // half turn to face the target.
    if (bone->applied_scale_x < 0) r += 180;
    r = wrap_degrees(r);
    float sx = bone->applied_scale_x, sy = bone->applied_scale_y;
    if (compress || stretch) {
        const float b = bone->definition->length * sx, d = std::sqrt(dx * dx + dy * dy);
        // Both lengths are in parent space. A bone of length 100 with the target 150 away and
        // alpha 0.5 gets the factor (1.5 - 1) * 0.5 + 1 = 1.25. The division is never by zero:
        // stretching tests b, and d < b with d at least 0 means b is positive. A negative x scale
        // makes b negative, so neither case applies.
        if ((compress && d < b) || (stretch && d > b && b > BONE_EPSILON)) {
            const float s = (d / b - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    bone_update_world_transform_with(bone, bone->applied_x, bone->applied_y, bone->applied_rotation + r * alpha, sx, sy,
                                      bone->applied_shear_x, bone->applied_shear_y);
}

void ik_two_bones(Bone* parent, Bone* child, float target_x, float target_y, int32_t bend, bool stretch, float alpha)
{
    // The full solution would rebuild the parent without shear even at zero mix, so this case
    // leaves the parent alone and only updates the child.
    if (alpha == 0) {
        bone_update_world_transform(child);
        return;
    }
    ensure_applied(parent);
    ensure_applied(child);
    const float px = parent->applied_x, py = parent->applied_y;
    float psx = parent->applied_scale_x, sx = psx, psy = parent->applied_scale_y, csx = child->applied_scale_x;
    int32_t o1, o2, s2;
    // The solver works with positive scales. Each negative x scale is turned into a half turn (o1
    // for the parent, o2 for the child), and s2 becomes -1 when exactly one of the parent's scales
    // is negative, which mirrors the child's angles.
    if (psx < 0) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    } else {
        o1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        o2 = 180;
    } else {
        o2 = 0;
    }
    const float r0x = child->applied_x;
    float cx = r0x, cy, cwx, cwy;
    const float a = parent->a, b = parent->b, c = parent->c, d = parent->d;
    // With equal parent scales the child's tip moves on a circle and the law of cosines applies;
    // otherwise it moves on an ellipse.
    const bool u = std::fabs(psx - psy) <= BONE_EPSILON;
    if (!u) {
        // The ellipse solution needs the child's origin on the parent's x axis, so its applied y
        // is replaced by 0 here and in the final child update.
        cy = 0;
        cwx = a * cx + parent->world_x;
        cwy = c * cx + parent->world_y;
    } else {
        cy = child->applied_y;
        cwx = a * cx + b * cy + parent->world_x;
        cwy = c * cx + d * cy + parent->world_y;
    }
    const Bone* pp = parent->parent;
    float ppa = 1, ppb = 0, ppc = 0, ppd = 1, ppx = 0, ppy = 0;
    if (pp) {
        ppa = pp->a, ppb = pp->b, ppc = pp->c, ppd = pp->d, ppx = pp->world_x, ppy = pp->world_y;
    }
    const float id = 1 / (ppa * ppd - ppb * ppc);
    float x = cwx - ppx, y = cwy - ppy;
    const float dx = (x * ppd - y * ppb) * id - px, dy = (y * ppa - x * ppc) * id - py;
    // l1 runs from the parent's origin to the child's origin and (tx, ty) from the parent's origin
    // to the target, both in the space of the parent's own parent. l2 has only the child's scale
    // so far; the parent's scale is added in each branch.
    const float l1 = std::sqrt(dx * dx + dy * dy);
    float l2 = child->definition->length * csx;
    x = target_x - ppx;
    y = target_y - ppy;
    const float tx = (x * ppd - y * ppb) * id - px, ty = (y * ppa - x * ppc) * id - py;
    const float dd = tx * tx + ty * ty;
    float a1, a2;
    if (u) {
        l2 *= psx;
        // Law of cosines for the bend at the child. With l1 = 3, l2 = 4 and the target at (5, 0),
        // cos is (25 - 9 - 16) / 24 = 0, so the child bends by 90 degrees and the parent turns by
        // about -53.
        float cos = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        // Below -1 the target is too close and the child folds right back; above 1 it is too far
        // and the chain goes straight. Only the second case can stretch, and it does so through
        // the parent's x scale alone.
        if (cos < -1) {
            cos = -1;
        } else if (cos > 1) {
            cos = 1;
            if (stretch && l1 + l2 > BONE_EPSILON) sx *= (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
        }
        a2 = std::acos(cos) * static_cast<float>(bend);
        // (aa, bb) is the chain's tip with the parent unrotated. The atan2 below gives the
        // target's angle less that tip's angle in one step.
        const float aa = l1 + l2 * cos, bb = l2 * std::sin(a2);
        a1 = std::atan2(ty * aa - tx * bb, tx * aa + ty * bb);
    } else {
        // The tip lies on an ellipse with half axes ea and eb around (l1, 0), and must also lie on
        // the circle through the target around the parent. Eliminating y leaves the quadratic c2 *
        // x² + c1 * x + c0 = 0.
        const float ea = psx * l2, eb = psy * l2;
        const float aa = ea * ea, bb = eb * eb, ll = l1 * l1, ta = std::atan2(ty, tx);
        const float c0 = bb * ll + aa * dd - aa * bb, c1 = -2 * bb * l1, c2 = bb - aa;
        const float disc = c1 * c1 - 4 * c2 * c0;
        bool done = false;
        if (disc >= 0) {
            float q = std::sqrt(disc);
            // Giving q the sign of c1 avoids subtracting nearly equal numbers. The roots are then
            // q / c2 and c0 / q, and the one nearer to zero is tried.
            if (c1 < 0) q = -q;
            q = -(c1 + q) / 2;
            const float r0 = q / c2, r1 = c0 / q;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            // The root is an x coordinate on the circle, so it has a real y only while its square
            // is at most dd.
            if (r * r <= dd) {
                const float yy = std::sqrt(dd - r * r) * static_cast<float>(bend);
                a1 = ta - std::atan2(yy, r);
                // Dividing by the parent's scales turns the point on the ellipse back into the
                // child's own angle.
                a2 = std::atan2(yy / psy, (r - l1) / psx);
                done = true;
            }
        }
        // With no usable intersection, the chain takes the ellipse's nearest or farthest point
        // from the parent. The search starts from the two points on the x axis, at angles PI and
        // 0.
        if (!done) {
            float min_angle = PI, min_x = l1 - ea, min_dist = min_x * min_x, min_y = 0;
            float max_angle = 0, max_x = l1 + ea, max_dist = max_x * max_x, max_y = 0;
            // k is the cosine at which the distance has an extreme off the axis. Outside -1..1
            // there is none, and a NaN from a child of zero length fails the test as well.
            float k = -ea * l1 / (aa - bb);
            if (k >= -1 && k <= 1) {
                k = std::acos(k);
                const float ex = ea * std::cos(k) + l1, ey = eb * std::sin(k);
                const float e = ex * ex + ey * ey;
                if (e < min_dist) {
                    min_angle = k;
                    min_dist = e;
                    min_x = ex;
                    min_y = ey;
                }
                if (e > max_dist) {
                    max_angle = k;
                    max_dist = e;
                    max_x = ex;
                    max_y = ey;
                }
            }
            // The split is halfway between the squared extremes. With 4 and 100 it is 52, so a
            // target at squared distance 1 folds the chain and one at 400 extends it.
            if (dd <= (min_dist + max_dist) / 2) {
                a1 = ta - std::atan2(min_y * static_cast<float>(bend), min_x);
                a2 = min_angle * static_cast<float>(bend);
            } else {
                a1 = ta - std::atan2(max_y * static_cast<float>(bend), max_x);
                a2 = max_angle * static_cast<float>(bend);
            }
        }
    }
    // The solved a1 is the direction to the child's origin, which need not lie on the parent's x
    // axis. Its offset angle is taken off the parent's rotation and given back to the child's: a
    // child at (10, 10) gives 45 degrees.
    const float os = std::atan2(cy, cx) * static_cast<float>(s2);
    float rotation = parent->applied_rotation;
    a1 = wrap_degrees((a1 - os) * DEG + static_cast<float>(o1) - rotation);
    // The parent goes first because the child's transform builds on it. Its shear is passed as 0,
    // since the solution assumes an unsheared parent, and sx carries any stretch with its original
    // sign.
    bone_update_world_transform_with(parent, px, py, rotation + a1 * alpha, sx, parent->applied_scale_y, 0, 0);
    rotation = child->applied_rotation;
    a2 = wrap_degrees(((a2 + os) * DEG - child->applied_shear_x) * static_cast<float>(s2) + static_cast<float>(o2) - rotation);
    bone_update_world_transform_with(child, cx, cy, rotation + a2 * alpha, child->applied_scale_x, child->applied_scale_y,
                                      child->applied_shear_x, child->applied_shear_y);
}

// A constraint whose target or bones are missing (definitions made by hand) does nothing.
bool complete(Bone* const* bones, int32_t count, const void* target)
{
    // A count of 0 passes when there is a target, so callers deal with empty bone lists
    // themselves.
    if (!target) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!bones[i]) return false;
    return true;
}

void apply_ik(IkConstraint* c)
{
    const Bone* target = c->target;
    if (!complete(c->bones, c->bones_count, target)) return;
    // Two bones must be listed parent first, then child. Any other count leaves the bones as they
    // are.
    if (c->bones_count == 1)
        ik_one_bone(c->bones[0], target->world_x, target->world_y, c->compress, c->stretch, c->definition->uniform, c->mix);
    else if (c->bones_count == 2)
        ik_two_bones(c->bones[0], c->bones[1], target->world_x, target->world_y, c->bend_direction, c->stretch, c->mix);
}

// ---------------------------------------------------------------- transform

void transform_world(TransformConstraint* c, bool relative)
{
    const TransformConstraintDefinition* def = c->definition;
    const float rm = c->rotate_mix, tm = c->translate_mix, sm = c->scale_mix, hm = c->shear_mix;
    const Bone* t = c->target;
    const float ta = t->a, tb = t->b, tc = t->c, td = t->d;
    // One factor converts degrees to radians and also flips the offsets when the target's matrix
    // is mirrored, where angles run the other way.
    const float sign = ta * td - tb * tc > 0 ? RAD : -RAD;
    const float offset_rotation = def->offset_rotation * sign, offset_shear_y = def->offset_shear_y * sign;
    for (int32_t i = 0; i < c->bones_count; ++i) {
        Bone* bone = c->bones[i];
        bool modified = false;
        if (rm != 0) {
            // Relative mode adds the target's whole rotation, absolute mode only closes the gap.
            // With the bone at 10 degrees, the target at 50, no offset and a mix of 0.5, relative
            // gives 35 and absolute gives 30.
            float r = relative ? std::atan2(tc, ta) + offset_rotation
                               : std::atan2(tc, ta) - std::atan2(bone->c, bone->a) + offset_rotation;
            r = wrap_radians(r) * rm;
            rotate_matrix(bone, r);
            modified = true;
        }
        if (tm != 0) {
            float x, y;
            // The offset is a point in the target's space. Relative mode adds its world position
            // to the bone's, while absolute mode moves the bone towards it.
            bone_local_to_world(t, def->offset_x, def->offset_y, &x, &y);
            if (relative) {
                bone->world_x += x * tm;
                bone->world_y += y * tm;
            } else {
                bone->world_x += (x - bone->world_x) * tm;
                bone->world_y += (y - bone->world_y) * tm;
            }
            modified = true;
        }
        // Scale and shear act only on a positive mix, whereas rotation and translation also accept
        // a negative one.
        if (sm > 0) {
            if (relative) {
                // A target scale of 1 means no change, so only the excess is mixed: an axis of
                // length 1.5 at mix 0.5 scales the bone by 1.25.
                float s = (std::sqrt(ta * ta + tc * tc) - 1 + def->offset_scale_x) * sm + 1;
                bone->a *= s;
                bone->c *= s;
                s = (std::sqrt(tb * tb + td * td) - 1 + def->offset_scale_y) * sm + 1;
                bone->b *= s;
                bone->d *= s;
            } else {
                float s = std::sqrt(bone->a * bone->a + bone->c * bone->c);
                // The mixed length is divided by the current one to get a factor. A bone axis of
                // 2, a target of 3 and a mix of 0.5 give 2.5 / 2 = 1.25. An axis too short to
                // divide by keeps its length.
                if (s > BONE_EPSILON) s = (s + (std::sqrt(ta * ta + tc * tc) - s + def->offset_scale_x) * sm) / s;
                else s = 1;
                bone->a *= s;
                bone->c *= s;
                s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
                if (s > BONE_EPSILON) s = (s + (std::sqrt(tb * tb + td * td) - s + def->offset_scale_y) * sm) / s;
                else s = 1;
                bone->b *= s;
                bone->d *= s;
            }
            modified = true;
        }
        if (hm > 0) {
            // Shear turns only the y axis and keeps its length. The axis is read here, after
            // rotation and scale have changed it.
            const float b = bone->b, d = bone->d;
            const float by = std::atan2(d, b);
            float r;
            if (relative) {
                r = wrap_radians(std::atan2(td, tb) - std::atan2(tc, ta));
                // Axes a quarter turn apart mean no shear, so only the difference counts: target
                // axes 100 degrees apart add 10 degrees times the mix.
                r = by + (r - PI / 2 + offset_shear_y) * hm;
            } else {
                // Compares the angle between the target's axes with the angle between the bone's,
                // so equal shears with no offset change nothing.
                r = wrap_radians(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone->c, bone->a)));
                r = by + (r + offset_shear_y) * hm;
            }
            const float s = std::sqrt(b * b + d * d);
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
            modified = true;
        }
        if (modified) bone->applied_valid = 0;
    }
}

void transform_local(TransformConstraint* c, bool relative)
{
    const TransformConstraintDefinition* def = c->definition;
    const float rm = c->rotate_mix, tm = c->translate_mix, sm = c->scale_mix, hm = c->shear_mix;
    Bone* t = c->target;
    // Both sides are read as applied values here, so the target is refreshed once and each bone
    // before its own turn.
    ensure_applied(t);
    for (int32_t i = 0; i < c->bones_count; ++i) {
        Bone* bone = c->bones[i];
        ensure_applied(bone);
        float rotation = bone->applied_rotation;
        float x = bone->applied_x, y = bone->applied_y;
        float scale_x = bone->applied_scale_x, scale_y = bone->applied_scale_y;
        float shear_y = bone->applied_shear_y;
        if (relative) {
            if (rm != 0) rotation += (t->applied_rotation + def->offset_rotation) * rm;
            if (tm != 0) {
                x += (t->applied_x + def->offset_x) * tm;
                y += (t->applied_y + def->offset_y) * tm;
            }
            if (sm > 0) {
                // A scale at or below the epsilon, which includes every negative one, is left as
                // it is in both modes.
                if (scale_x > BONE_EPSILON) scale_x *= (t->applied_scale_x - 1 + def->offset_scale_x) * sm + 1;
                if (scale_y > BONE_EPSILON) scale_y *= (t->applied_scale_y - 1 + def->offset_scale_y) * sm + 1;
            }
            if (hm > 0) shear_y += (t->applied_shear_y + def->offset_shear_y) * hm;
        } else {
            // Applied rotations may be several turns apart, so the gap is reduced to the short way
            // round. From 350 to 10 the raw gap is -340, which becomes 20, and a mix of 0.5 gives
            // 360.
            if (rm != 0) rotation += wrap_any_degrees(t->applied_rotation - rotation + def->offset_rotation) * rm;
            if (tm != 0) {
                x += (t->applied_x - x + def->offset_x) * tm;
                y += (t->applied_y - y + def->offset_y) * tm;
            }
            // The scales move towards the target's by the mix (they are values here, not the
            // factors of the world modes, so nothing divides by the bone's own scale).
            if (sm > 0) {
                if (scale_x > BONE_EPSILON) scale_x += (t->applied_scale_x - scale_x + def->offset_scale_x) * sm;
                if (scale_y > BONE_EPSILON) scale_y += (t->applied_scale_y - scale_y + def->offset_scale_y) * sm;
            }
            if (hm > 0) shear_y += wrap_any_degrees(t->applied_shear_y - shear_y + def->offset_shear_y) * hm;
        }
        // Shear x passes through unmixed. The matrix is rebuilt from these values, so
        // `applied_valid` need not be cleared here.
        bone_update_world_transform_with(bone, x, y, rotation, scale_x, scale_y, bone->applied_shear_x, shear_y);
    }
}

void apply_transform(TransformConstraint* c)
{
    const TransformConstraintDefinition* def = c->definition;
    if (!complete(c->bones, c->bones_count, c->target)) return;
    if (def->local) transform_local(c, def->relative != 0);
    else transform_world(c, def->relative != 0);
}

// ---------------------------------------------------------------- path

float* scratch(PathScratch& s, int32_t count)
{
    // A buffer is replaced only when its count changes, which drops the contents and invalidates
    // pointers from earlier calls. At the same count the old values remain, so callers must write
    // what they read.
    if (s.count != count) {
        runtime_free(s.items);
        s.items = RT_CALLOC(static_cast<size_t>(count > 0 ? count : 0), float);
        s.count = count;
    }
    return s.items;
}

void add_before(float p, const float* temp, int32_t i, float* out, int32_t o)
{
    // Extends the line through the first two points backwards; p is negative here. For (0, 0) and
    // (10, 0), p = -5 gives (-5, 0) at angle 0.
    const float x1 = temp[i], y1 = temp[i + 1];
    const float r = std::atan2(temp[i + 3] - y1, temp[i + 2] - x1);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

void add_after(float p, const float* temp, int32_t i, float* out, int32_t o)
{
    // Continues past the second point in the direction from the first, where p is the distance
    // beyond the path's end.
    const float x1 = temp[i + 2], y1 = temp[i + 3];
    const float r = std::atan2(y1 - temp[i + 1], x1 - temp[i]);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

void add_curve(float p, const float* w, float* out, int32_t o, bool tangent)
{
    const float x1 = w[0], y1 = w[1], cx1 = w[2], cy1 = w[3], cx2 = w[4], cy2 = w[5], x2 = w[6], y2 = w[7];
    if (p == 0 || std::isnan(p)) p = CURVE_START;
    // These are the cubic Bézier weights; at p = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt;
    const float y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    // The tangent runs from the quadratic point of the first three controls to the curve point.
    // Without `tangent` the angle slot is not written, so callers may read it only where they
    // asked for it.
    if (tangent)
        out[o + 2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
}

// The fraction of `p` within the first of `count` cumulative lengths at or above it; the index
// goes to `*index`, from `*index` on. False when there is none (p beyond the last or NaN).
bool locate(const float* lengths, int32_t count, float& p, int32_t* index)
{
    // With lengths 10, 30 and 60, a p of 40 gives index 2 and the fraction 10 / 30. The search
    // never goes back before `*index`, so an open path needs positions that do not decrease;
    // closed paths reset the index for each space.
    for (int32_t k = *index; k < count; ++k) {
        const float length = lengths[k];
        if (p > length) continue;
        if (k == 0) p = length > 0 ? p / length : 0;
        else {
            const float previous = lengths[k - 1];
            p = length > previous ? (p - previous) / (length - previous) : 0;
        }
        *index = k;
        return true;
    }
    return false;
}

// Positions (x, y, angle) of the spaces along the path; null when the path is too short.
float* world_positions(PathConstraint* c, const PathAttachment* path, int32_t spaces_count, bool tangents,
                       bool percent_position, bool percent_spacing)
{
    Slot* target = c->target;
    float position = c->position;
    float* spaces = c->spaces.items;
    // Each space takes three floats. The two extra ones are for tangent mode, which has one space
    // per bone: the caller's loop still reads the x and y after the last entry, though the result
    // does not depend on them.
    float* out = scratch(c->positions, spaces_count * 3 + 2);
    const bool closed = path->closed != 0;
    int32_t vertices_length = path->world_vertices_length;
    int32_t curve_count = vertices_length / 6;
    int32_t previous_curve = -1;
    constexpr int32_t BEFORE = -2, AFTER = -3;

    if (!path->constant_speed) {
        // From here to the end of this branch, curve_count is the index of the last curve. With 24
        // floats a closed path has four curves and gets 3; an open path has three, because its
        // outer handles belong to no curve, and gets 2.
        curve_count -= closed ? 1 : 2;
        if (curve_count < 0 || curve_count >= path->lengths_count) return nullptr;
        const float* lengths = path->lengths;
        const float path_length = lengths[curve_count];
        if (percent_position) position *= path_length;
        if (percent_spacing)
            for (int32_t i = 1; i < spaces_count; ++i) spaces[i] *= path_length;
        float* world = scratch(c->world, 8);
        int32_t curve = 0;
        for (int32_t i = 0, o = 0; i < spaces_count; ++i, o += 3) {
            const float space = spaces[i];
            position += space;
            float p = position;
            if (closed) {
                // fmod keeps the sign of p, so a negative remainder needs one more length: on a
                // path of 100, -30 becomes 70.
                p = std::fmod(p, path_length);
                if (p < 0) p += path_length;
                curve = 0;
            } else if (p < 0) {
                // The markers avoid loading the same end points for several spaces in a row. They
                // also differ from every curve index, so the next curve is loaded afresh.
                if (previous_curve != BEFORE) {
                    previous_curve = BEFORE;
                    vertex_attachment_compute_world_vertices(path, target, 2, 4, world, 0, 2);
                }
                add_before(p, world, 0, out, o);
                continue;
            } else if (p > path_length) {
                if (previous_curve != AFTER) {
                    previous_curve = AFTER;
                    // Takes the last curve's second handle and end point, leaving out the path's
                    // final handle.
                    vertex_attachment_compute_world_vertices(path, target, vertices_length - 6, 4, world, 0, 2);
                }
                add_after(p - path_length, world, 0, out, o);
                continue;
            }
            if (!locate(lengths, curve_count + 1, p, &curve)) {
                out[o] = out[o + 1] = out[o + 2] = 0;
                continue;
            }
            if (curve != previous_curve) {
                previous_curve = curve;
                // The closing curve joins the last two points of the path to its first two, so it
                // takes two reads.
                if (closed && curve == curve_count) {
                    vertex_attachment_compute_world_vertices(path, target, vertices_length - 4, 4, world, 0, 2);
                    vertex_attachment_compute_world_vertices(path, target, 0, 4, world, 4, 2);
                } else {
                    vertex_attachment_compute_world_vertices(path, target, curve * 6 + 2, 8, world, 0, 2);
                }
            }
            // Two positions with no space between them give no direction, so the curve's own
            // tangent is stored for the caller.
            add_curve(p, world, out, o, tangents || (i > 0 && space == 0));
        }
        return out;
    }

    // Constant speed: measure the whole path and walk it by arc length.
    float* world;
    if (closed) {
        vertices_length += 2;
        if (vertices_length < 8) return nullptr;
        // The points are rotated so that curve i starts at float i * 6: everything from float 2
        // on, then the first handle, then the first point again to close the loop. For 24 floats
        // that makes 22 + 2 + 2 = 26.
        world = scratch(c->world, vertices_length);
        vertex_attachment_compute_world_vertices(path, target, 2, vertices_length - 4, world, 0, 2);
        vertex_attachment_compute_world_vertices(path, target, 0, 2, world, vertices_length - 4, 2);
        world[vertices_length - 2] = world[0];
        world[vertices_length - 1] = world[1];
    } else {
        curve_count--;
        // Drops the two outer handles. For example, 24 floats become 20, ten points that form
        // three joined curves.
        vertices_length -= 4;
        if (vertices_length < 8) return nullptr;
        world = scratch(c->world, vertices_length);
        vertex_attachment_compute_world_vertices(path, target, 2, vertices_length, world, 0, 2);
    }
    if (curve_count < 1) return nullptr;
    float* curves = scratch(c->curves, curve_count);
    float path_length = 0;
    float x1 = world[0], y1 = world[1];
    for (int32_t i = 0, w = 2; i < curve_count; ++i, w += 6) {
        const float cx1 = world[w], cy1 = world[w + 1], cx2 = world[w + 2], cy2 = world[w + 3];
        const float x2 = world[w + 4], y2 = world[w + 5];
        // Forward differences step along the curve in quarters without evaluating the cubic each
        // time. The sum of the four chords stands for the curve's length, and `curves` keeps the
        // running total.
        const float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
        const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        path_length += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        path_length += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        path_length += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx;
        dfy += ddfy + dddfy;
        path_length += std::sqrt(dfx * dfx + dfy * dfy);
        curves[i] = path_length;
        x1 = x2;
        y1 = y2;
    }
    if (percent_position) {
        position *= path_length;
    } else {
        // A position that is not a percentage refers to the stored length, so it is rescaled to
        // the measured one: 50 on a stored 200 becomes 25 when the path now measures 100. A
        // missing or zero stored length leaves it unscaled.
        const int32_t last = curve_count - 1;
        const float stored = last < path->lengths_count ? path->lengths[last] : 0;
        position *= stored != 0 ? path_length / stored : 1;
    }
    if (percent_spacing)
        for (int32_t i = 1; i < spaces_count; ++i) spaces[i] *= path_length;
    float* segments = c->segments;
    float curve_length = 0;
    float w8[8] = {};
    int32_t curve = 0, segment = 0;
    for (int32_t i = 0, o = 0; i < spaces_count; ++i, o += 3) {
        const float space = spaces[i];
        position += space;
        float p = position;
        if (closed) {
            p = std::fmod(p, path_length);
            if (p < 0) p += path_length;
            curve = 0;
        } else if (p < 0) {
            add_before(p, world, 0, out, o);
            continue;
        } else if (p > path_length) {
            add_after(p - path_length, world, vertices_length - 4, out, o);
            continue;
        }
        if (!locate(curves, curve_count, p, &curve)) {
            out[o] = out[o + 1] = out[o + 2] = 0;
            continue;
        }
        if (curve != previous_curve) {
            previous_curve = curve;
            std::memcpy(w8, world + curve * 6, sizeof w8);
            const float ax = w8[0], ay = w8[1], cx1 = w8[2], cy1 = w8[3], cx2 = w8[4], cy2 = w8[5], bx = w8[6], by = w8[7];
            // The same differences in ten steps. `segments` receives the running chord lengths,
            // and is refilled only when the curve changes.
            const float tmpx = (ax - cx1 * 2 + cx2) * 0.03f, tmpy = (ay - cy1 * 2 + cy2) * 0.03f;
            const float dddfx = ((cx1 - cx2) * 3 - ax + bx) * 0.006f, dddfy = ((cy1 - cy2) * 3 - ay + by) * 0.006f;
            float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
            float dfx = (cx1 - ax) * 0.3f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - ay) * 0.3f + tmpy + dddfy * 0.16666667f;
            curve_length = std::sqrt(dfx * dfx + dfy * dfy);
            segments[0] = curve_length;
            for (int32_t k = 1; k < 8; ++k) {
                dfx += ddfx;
                dfy += ddfy;
                ddfx += dddfx;
                ddfy += dddfy;
                curve_length += std::sqrt(dfx * dfx + dfy * dfy);
                segments[k] = curve_length;
            }
            dfx += ddfx;
            dfy += ddfy;
            curve_length += std::sqrt(dfx * dfx + dfy * dfy);
            segments[8] = curve_length;
            dfx += ddfx + dddfx;
            dfy += ddfy + dddfy;
            curve_length += std::sqrt(dfx * dfx + dfy * dfy);
            segments[9] = curve_length;
            segment = 0;
        }
        // p is now a fraction of the curve's length. Scaling it by the ten-chord total makes it
        // comparable with `segments`, since the four-chord measure differs slightly.
        p *= curve_length;
        int32_t s = segment;
        // When rounding puts p just past the last segment, the end of the curve is used.
        if (!locate(segments, 10, p, &s)) {
            s = 9;
            p = 1;
        }
        segment = s;
        // Each segment covers a tenth of the curve's parameter, so segment 3 at fraction 0.5 gives
        // 0.35.
        add_curve((static_cast<float>(s) + p) * 0.1f, w8, out, o, tangents || (i > 0 && space == 0));
    }
    return out;
}

void apply_path(PathConstraint* c)
{
    Attachment* attachment = c->target ? c->target->attachment : nullptr;
    if (!attachment || attachment->kind != ATTACHMENT_PATH || !complete(c->bones, c->bones_count, c->target)) return;
    const float rm = c->rotate_mix, tm = c->translate_mix;
    if (rm <= 0 && tm <= 0) return;
    const auto* path = static_cast<const PathAttachment*>(attachment);
    const PathConstraintDefinition* def = c->definition;
    const bool tangents = def->rotate_mode == ROTATE_TANGENT, scale = def->rotate_mode == ROTATE_CHAIN_SCALE;
    // Tangent mode needs only the angle at each bone's start. The other modes aim each bone at the
    // next position, so the last bone needs one more.
    const int32_t n = c->bones_count, spaces_count = tangents ? n : n + 1;
    if (n == 0) return;
    float* spaces = scratch(c->spaces, spaces_count);
    float* lengths = scale ? scratch(c->lengths, n) : nullptr;
    const float spacing = c->spacing;
    spaces[0] = 0;
    if (scale || def->spacing_mode != SPACING_PERCENT) {
        for (int32_t i = 0; i < spaces_count - 1; ++i) {
            const Bone* bone = c->bones[i];
            const float length = bone->definition->length;
            // A bone too short to divide by gets no space after it. The next position then
            // coincides with its own, and its direction comes from the curve's tangent.
            if (length < BONE_EPSILON) {
                if (scale) lengths[i] = 0;
                spaces[i + 1] = 0;
                continue;
            }
            const float x = length * bone->a, y = length * bone->c;
            const float len = std::sqrt(x * x + y * y);
            if (scale) lengths[i] = len;
            // The bone's world scale also applies to the spacing. With length 50, world length 100
            // and spacing 10, length mode gives 60 * 100 / 50 = 120 and the other scaled modes
            // give 20. Percentages are multiplied by the path length later.
            spaces[i + 1] = def->spacing_mode == SPACING_PERCENT ? spacing
                            : (def->spacing_mode == SPACING_LENGTH ? length + spacing : spacing) * len / length;
        }
    } else {
        for (int32_t i = 1; i < spaces_count; ++i) spaces[i] = spacing;
    }
    const float* positions = world_positions(c, path, spaces_count, tangents, def->position_mode == POSITION_PERCENT,
                                             def->spacing_mode == SPACING_PERCENT);
    if (!positions) return;
    float bone_x = positions[0], bone_y = positions[1], offset = def->offset_rotation;
    bool tip;
    if (offset == 0) {
        // Only chain mode without an offset follows the real bone tips. An offset is converted to
        // radians instead, and flipped when the target's bone is mirrored.
        tip = def->rotate_mode == ROTATE_CHAIN;
    } else {
        tip = false;
        const Bone* p = c->target->bone;
        offset *= p->a * p->d - p->b * p->c > 0 ? RAD : -RAD;
    }
    for (int32_t i = 0, p = 3; i < n; ++i, p += 3) {
        Bone* bone = c->bones[i];
        bone->world_x += (bone_x - bone->world_x) * tm;
        bone->world_y += (bone_y - bone->world_y) * tm;
        // (dx, dy) is the span this bone should cover, from the tracked start to the next
        // position.
        const float x = positions[p], y = positions[p + 1], dx = x - bone_x, dy = y - bone_y;
        if (scale && lengths[i] != 0) {
            // Stretches the x axis to the span: a bone of world length 50 over a span of 75 gets
            // 1.5 at full mix.
            const float s = (std::sqrt(dx * dx + dy * dy) / lengths[i] - 1) * rm + 1;
            bone->a *= s;
            bone->c *= s;
        }
        bone_x = x;
        bone_y = y;
        if (rm > 0) {
            // Read after the scaling above, so the rotation below keeps the new length.
            const float a = bone->a, b = bone->b, cc = bone->c, d = bone->d;
            float r;
            // p is already at the next entry, so p - 1 is the angle of this bone's own position
            // and p + 2 that of the next one.
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0) r = positions[p + 2];
            else r = std::atan2(dy, dx);
            r -= std::atan2(cc, a);
            if (tip) {
                const float cos = std::cos(r), sin = std::sin(r), length = bone->definition->length;
                // Moves the next bone's start from the curve point towards where this bone's tip
                // really lands, by the rotation mix. At full mix the chain stays joined even when
                // a bone does not reach the curve.
                bone_x += (length * (cos * a - sin * cc) - dx) * rm;
                bone_y += (length * (sin * a + cos * cc) - dy) * rm;
            } else {
                r += offset;
            }
            r = wrap_radians(r) * rm;
            // Worked out again because the mix and the wrapping have changed r since the tip was
            // placed.
            const float cos = std::cos(r), sin = std::sin(r);
            bone->a = cos * a - sin * cc;
            bone->b = cos * b - sin * d;
            bone->c = sin * a + cos * cc;
            bone->d = sin * b + cos * d;
        }
        // The world matrix no longer follows from the applied values.
        bone->applied_valid = 0;
    }
}

}  // namespace

void skeleton_apply_constraint(Skeleton* skeleton, const UpdateCacheEntry* entry)
{
    (void)skeleton;
    // The kind decides the type `object` is cast to, so the two must agree in each entry. Other
    // kinds are ignored here.
    switch (entry->kind) {
    case UPDATE_IK_CONSTRAINT: apply_ik(static_cast<IkConstraint*>(entry->object)); break;
    case UPDATE_TRANSFORM_CONSTRAINT: apply_transform(static_cast<TransformConstraint*>(entry->object)); break;
    case UPDATE_PATH_CONSTRAINT: apply_path(static_cast<PathConstraint*>(entry->object)); break;
    default: break;
    }
}
