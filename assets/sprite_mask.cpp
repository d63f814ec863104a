// assets/sprite_mask.cpp: making collision masks (packed, alpha, requested shapes, run-length) and the per-pixel
// tests of a sprite frame against another sprite, a point, a rectangle, an ellipse and a line.
//
// The tests follow one arithmetic so that results can be checked against a model: the angle's sine and
// cosine are taken in double precision and rounded to single precision, and every other step is single
// precision in the order written.
#include "assets/sprite_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/sprite.h"
#include "gfx/bitmap.h"
#include "runtime/profiler_samples.h"

namespace {

// The mask a frame uses, or null when the masks are not built (or do not fit the frame).
const SpriteMask* mask_of(const Sprite& s, int32_t frame)
{
    // Null makes the per-pixel tests treat the whole frame as solid, so it must not be read as an
    // empty mask.
    if (!s.masks_built || s.masks.empty()) return nullptr;
    const int32_t n = int32_t(s.masks.size());
    // The frame wraps by the number of masks, not of frames. One shared mask therefore serves each
    // frame, as frame % 1 is 0.
    int32_t i = frame % n;
    if (i < 0) i += n;
    const SpriteMask& m = s.masks[size_t(i)];
    // Masks hold one byte per pixel of the sprite's current size. A mask made for another size
    // would be read with the wrong row length or past its end, so it is ignored.
    if (uint64_t(m.bytes.size()) != uint64_t(s.width) * uint64_t(s.height)) return nullptr;
    return &m;
}

// Cosine and sine of a placement angle, worked out once per test and reused for each pixel. The
// defaults are those of no turn.
struct Turn {
    float c = 1.0f, s = 0.0f;
};

Turn turn_of(float degrees)
{
    // Radians are formed in double and just the two results are rounded. Doing the division in
    // single precision would shift results at the edges of turned masks.
    const double r = double(degrees) * 3.14159265358979323846 / 180.0;
    return {float(std::cos(r)), float(std::sin(r))};
}

// Frame coordinates of the world offset (dx, dy) under the inverse placement.
inline void inverse(const Turn& t, float dx, float dy, float sx, float sy, int32_t ox, int32_t oy, float& u, float& v)
{
    // Undoes the placement in reverse order: turn back, divide by the scale, then add the origin.
    // At 90 degrees, an offset of (0, -5) at scale 1 gives u = origin + 5 and v = origin, so a
    // point above the position lies to the right in the frame. A zero scale gives infinity or NaN
    // here, which the callers' range tests turn away.
    u = (dx * t.c - dy * t.s) / sx + float(ox);
    v = (dx * t.s + dy * t.c) / sy + float(oy);
}

// The mask byte at integer frame coordinates; outside the frame 0; without masks 1.
inline int solid_at(const Sprite& s, const SpriteMask* m, int32_t u, int32_t v)
{
    // Bounds are checked before the mask, so pixels outside the frame are empty even for a sprite
    // without masks.
    if (u < 0 || v < 0 || u >= s.width || v >= s.height) return 0;
    return m ? m->bytes[size_t(v) * size_t(s.width) + size_t(u)] : 1;
}

// Truncation toward zero of a frame coordinate; values past the int32 range land outside every frame.
inline int32_t frame_coord(float f)
{
    // Casting a float outside the int32 range is undefined, so the range is tested first. The
    // negated form also catches NaN, for which both comparisons are false.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return -1;
    return int32_t(f);
}

// Edges are inclusive, so boxes 0..5 and 5..9 share column 5 and overlap. The output is written
// even when the answer is false and must not be used then.
bool box_overlap(const SpriteBox& a, const SpriteBox& b, SpriteBox& out)
{
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out.left <= out.right && out.top <= out.bottom;
}

// Both builders that read pixels from s.bitmaps ask this first. It also guarantees at least one
// bitmap and one frame.
bool owned_bitmap_sprite(const Sprite& s)
{
    return s.kind == SPRITE_BITMAP && s.owns_entries && !s.bitmaps.empty() && s.frame_count > 0;
}

}  // namespace

void sprite_free_masks(Sprite& s)
{
    // Clearing masks_built along with the masks lets sprite_unpack_masks restore them from the
    // packed data on the next test, when the sprite has such data.
    s.masks.clear();
    s.masks_built = false;
}

void sprite_unpack_masks(Sprite& s)
{
    // Called at the start of each collision test, so packed masks are expanded on first use and
    // later calls return at once. Masks already built by another method are left alone.
    if (s.masks_built || s.packed_mask_count <= 0 || !s.packed_masks) return;
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes. The packed data must hold this
    // stride times the height for each mask, as no length comes with it.
    const size_t stride = (size_t(s.width) + 7) / 8;
    const size_t packed_size = stride * size_t(s.height);
    // A count different from the number of frames means masks are shared, and mask_of wraps over
    // them.
    s.mask_per_frame = s.packed_mask_count == s.frame_count;
    s.masks.assign(size_t(s.packed_mask_count), {});
    for (int32_t i = 0; i < s.packed_mask_count; ++i) {
        const uint8_t* in = s.packed_masks + size_t(i) * packed_size;
        std::vector<uint8_t>& out = s.masks[size_t(i)].bytes;
        out.resize(size_t(s.width) * size_t(s.height));
        // The leftmost pixel is the highest bit of its byte. Pixel 9 is in byte 1 at bit 6, since
        // 7 - 9 % 8 = 6.
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                out[size_t(y) * size_t(s.width) + size_t(x)] = (in[size_t(y) * stride + size_t(x) / 8] >> (7 - x % 8)) & 1;
    }
    s.masks_built = true;
}

void sprite_build_alpha_masks(Sprite& s)
{
    // The old masks go before the checks, so a sprite that does not qualify ends up with none, and
    // not with stale ones.
    sprite_free_masks(s);
    if (!s.precise || !s.transparent || !owned_bitmap_sprite(s)) return;
    s.masks.assign(s.bitmaps.size(), {});
    s.mask_per_frame = true;
    for (size_t i = 0; i < s.bitmaps.size(); ++i) {
        const Bitmap& b = *s.bitmaps[i];
        std::vector<uint8_t>& out = s.masks[i].bytes;
        out.assign(size_t(s.width) * size_t(s.height), 0);
        // A bitmap smaller than the sprite leaves the remaining pixels empty, and a larger one is
        // cut. Each image is indexed with its own width, as the two row lengths may differ.
        const int w = std::min(b.width(), s.width), h = std::min(b.height(), s.height);
        // Any alpha above zero makes the pixel solid, so even a faint edge collides. No tolerance
        // applies here, unlike in sprite_build_mask.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[size_t(y) * size_t(s.width) + size_t(x)] = (b.pixels()[size_t(y) * size_t(b.width()) + size_t(x)] >> 24) != 0;
    }
    s.masks_built = true;
}

// Fills one mask from a shape inside s.box, or from the frame's pixels, then adds an earlier mask
// if given. The box must be set beforehand, which sprite_build_masks does.
void sprite_build_mask(const Sprite& s, const SpriteMask* previous, SpriteMask& target, const Bitmap& frame,
                       int32_t shape, uint32_t tolerance)
{
    const int32_t W = s.width, H = s.height;
    target.bytes.assign(size_t(W) * size_t(H), 0);
    // The box is clipped to the frame because the set helper below writes without a bounds check.
    // A box wholly outside gives an empty range and an empty mask.
    const int32_t l = std::max(s.box.left, 0), t = std::max(s.box.top, 0);
    const int32_t r = std::min(s.box.right, W - 1), b = std::min(s.box.bottom, H - 1);
    auto set = [&](int32_t x, int32_t y) { target.bytes[size_t(y) * size_t(W) + size_t(x)] = 1; };
    switch (shape) {
    case MASK_PRECISE: {
        // The precise shape covers the whole frame and ignores the box. Alpha is compared while
        // still in the top byte, so tolerance must be on that scale: 0x10000000 asks for an alpha
        // above 16, whereas a plain 16 lets any nonzero alpha through.
        const int w = std::min(frame.width(), W), h = std::min(frame.height(), H);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((frame.pixels()[size_t(y) * size_t(frame.width()) + size_t(x)] & 0xFF000000u) > tolerance) set(x, y);
        break;
    }
    case MASK_RECTANGLE:
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) set(x, y);
        break;
    case MASK_ELLIPSE:
    case MASK_DIAMOND: {
        // Centre and radii come from the unclipped box, so a box reaching past the frame keeps its
        // shape and is merely cut off. Halves round toward zero: a box of 0..9 has its centre at
        // 4, with 4 columns to the left and 5 to the right.
        const int32_t cx = (s.box.left + s.box.right) / 2, cy = (s.box.top + s.box.bottom) / 2;
        const int32_t rx = (cx - s.box.left) + MASK_SHAPE_MARGIN, ry = (cy - s.box.top) + MASK_SHAPE_MARGIN;
        // Radii of zero or less would divide by zero or flip the shape, so nothing is set.
        if (rx <= 0 || ry <= 0) break;
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) {
                const float ex = float(x - cx) / float(rx), ey = float(y - cy) / float(ry);
                // Strictly less than 1, so a pixel exactly on the outline stays empty. With both
                // radii 10, the offset (6, 6) gives 0.72 for the ellipse and is set, but 1.2 for
                // the diamond and is not.
                const bool in = shape == MASK_ELLIPSE ? ex * ex + ey * ey < 1.0f : std::fabs(ex) + std::fabs(ey) < 1.0f;
                if (in) set(x, y);
            }
        break;
    }
    default: break;
    }
    // Merges pixel by pixel, and an earlier mask of another size is skipped. The merge also runs
    // for an unknown shape, which by itself sets nothing.
    if (previous && previous->bytes.size() == target.bytes.size())
        for (size_t i = 0; i < target.bytes.size(); ++i) target.bytes[i] |= previous->bytes[i];
}

void sprite_build_masks(Sprite& s, bool separate, int32_t bbox_mode, const SpriteBox& box, int32_t shape,
                        uint32_t tolerance)
{
    // Checked before anything is freed, so a sprite that does not own its bitmaps keeps its
    // present masks and box.
    if (!owned_bitmap_sprite(s)) return;
    sprite_free_masks(s);
    const int32_t W = s.width, H = s.height;
    switch (bbox_mode) {
    case BBOX_FULL_IMAGE: s.box = {0, 0, W - 1, H - 1}; break;
    case BBOX_MANUAL:
        // Each edge is clamped on its own, and a left beyond the right is not swapped. Width and
        // height must be at least 1, as std::clamp needs its lower limit not to exceed the upper.
        s.box = {std::clamp(box.left, 0, W - 1), std::clamp(box.top, 0, H - 1), std::clamp(box.right, 0, W - 1),
                 std::clamp(box.bottom, 0, H - 1)};
        break;
    default: {
        // Starts inside out, so the first pixel found replaces all four edges. If right is still
        // -1 at the end, no pixel passed the tolerance. The box is the union over all bitmaps, not
        // one box per frame.
        SpriteBox found = {W, H, -1, -1};
        for (const auto& bitmap : s.bitmaps) {
            const int w = std::min(bitmap->width(), W), h = std::min(bitmap->height(), H);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((bitmap->pixels()[size_t(y) * size_t(bitmap->width()) + size_t(x)] & 0xFF000000u) > tolerance) {
                        found.left = std::min(found.left, x);
                        found.top = std::min(found.top, y);
                        found.right = std::max(found.right, x);
                        found.bottom = std::max(found.bottom, y);
                    }
        }
        s.box = found.right < 0 ? SpriteBox{} : found;
        // Each owned page entry is trimmed to the frame's pixels that show.
        for (size_t i = 0; i < s.bitmaps.size() && i < size_t(s.owned_entry_count); ++i) {
            // Inclusive left, top, right and bottom of the frame's opaque area. The tolerance is
            // not passed, so this trim can differ from the collision box found above.
            const std::array<int, 4> o = s.bitmaps[i]->opaque_bounds();
            TexturePageEntry& e = s.owned_entries[i];
            // An inverted area means that nothing in the frame shows. The entry then gets a target
            // of 1 by 1, so its size does not become zero or negative.
            if (o[2] < o[0] || o[3] < o[1]) {
                e.target_x = e.target_y = 0;
                e.target_width = e.target_height = 1;
                continue;
            }
            // The edges are inclusive, hence the + 1: columns 3 to 10 are 8 wide. The target
            // offset of 3 keeps the trimmed pixels where they were within the frame.
            const int16_t w = int16_t(o[2] - o[0] + 1), h = int16_t(o[3] - o[1] + 1);
            e.source_x = int16_t(e.source_x + o[0]);
            e.source_y = int16_t(e.source_y + o[1]);
            e.target_x = int16_t(o[0]);
            e.target_y = int16_t(o[1]);
            e.source_width = e.target_width = w;
            e.source_height = e.target_height = h;
        }
        break;
    }
    }
    // An unknown mode went through the default branch above, so it is stored as automatic to match
    // the box that was computed.
    s.bbox_mode = bbox_mode >= BBOX_AUTOMATIC && bbox_mode <= BBOX_MANUAL ? BBoxMode(bbox_mode) : BBOX_AUTOMATIC;
    const size_t n = size_t(s.frame_count) < s.bitmaps.size() ? size_t(s.frame_count) : s.bitmaps.size();
    // The vector gets its full size before the loop, because the loop keeps a pointer to mask 0
    // while filling the others. Growing it on the way could move that mask.
    s.masks.assign(n, {});
    s.mask_per_frame = true;
    // Frame 0 must come first: unless separate is set, each later frame adds mask 0 to its own
    // pixels. With separate set, no mask depends on another.
    for (size_t i = 0; i < n; ++i)
        sprite_build_mask(s, separate || i == 0 ? nullptr : &s.masks[0], s.masks[i], *s.bitmaps[i], shape, tolerance);
    s.masks_built = true;
}

void sprite_masks_from_runs(Sprite& s, const uint8_t* const* runs, const uint32_t* lengths, int32_t count)
{
    // A sprite that is not precise, or an empty list, returns before the old masks are freed and
    // so keeps them.
    if (!s.precise || count <= 0) return;
    sprite_free_masks(s);
    // Negative sizes count as zero, since a direct cast to size_t would ask for a huge allocation.
    const size_t size = size_t(std::max(s.width, 0)) * size_t(std::max(s.height, 0));
    s.masks.assign(size_t(count), {});
    for (int32_t i = 0; i < count; ++i) {
        std::vector<uint8_t>& out = s.masks[size_t(i)].bytes;
        out.assign(size, 0);
        size_t at = 0;
        // Ends with the data or with a full mask, whichever is first. If the runs stop early, the
        // rest keeps the zeros it was filled with.
        for (uint32_t k = 0; k < lengths[i] && at < size; ++k) {
            // The top bit is the pixel value and the low seven bits are the run length less one.
            // 0x83 means 4 solid pixels, 0x04 means 5 empty ones, and the longest run is 128. Runs
            // may continue across the end of a row.
            const uint8_t b = runs[i][k];
            const size_t run = std::min(size_t(b & 0x7F) + 1, size - at);  // runs past the mask's end are cut
            std::memset(out.data() + at, b >> 7, run);
            at += run;
        }
    }
    s.mask_per_frame = count == s.frame_count;
    s.masks_built = true;
}

// Tests the pixels shared by the two room boxes and answers at the first one solid in both frames.
// There are three paths, unscaled, scaled and turned, so that the common cases avoid per-pixel
// trigonometric products.
bool sprite_collide_precise(Sprite& a, int32_t frame_a, const SpriteBox& box_a, int32_t xa, int32_t ya, float sxa,
                            float sya, float angle_a, Sprite* b, int32_t frame_b, const SpriteBox& box_b, int32_t xb,
                            int32_t yb, float sxb, float syb, float angle_b)
{
    ProfilePhaseScope sample(PROFILE_PRECISE_SPRITES);
    // Each scale is a divisor further down, so zero is refused for both sprites.
    if (!b || a.frame_count <= 0 || b->frame_count <= 0 || sxa == 0 || sya == 0 || sxb == 0 || syb == 0) return false;
    // Both sprites must be unpacked before mask_of is asked, because it answers null until
    // masks_built is set and the frame would then count as solid.
    sprite_unpack_masks(a);
    sprite_unpack_masks(*b);
    const SpriteMask* ma = mask_of(a, frame_a);
    const SpriteMask* mb = mask_of(*b, frame_b);
    SpriteBox o;
    if (!box_overlap(box_a, box_b, o)) return false;
    if (sxa == 1 && sya == 1 && sxb == 1 && syb == 1 && angle_a == 0 && angle_b == 0) {
        // Integer arithmetic only: frame coordinates step with the room coordinates.
        const int64_t wa = a.width, ha = a.height, wb = b->width, hb = b->height;
        // The 64-bit counter can step past a right edge at the int32 limit, where a 32-bit one
        // would overflow. The same holds for the other pixel loops.
        for (int64_t x = o.left; x <= o.right; ++x) {
            // With the sprite at x = 100 and an origin of 8, room column 105 is frame column 13. A
            // column outside either frame is skipped before its rows are visited.
            const int64_t ua = x - xa + a.origin_x, ub = x - xb + b->origin_x;
            if (ua < 0 || ua >= wa || ub < 0 || ub >= wb) continue;
            for (int64_t y = o.top; y <= o.bottom; ++y) {
                const int64_t va = y - ya + a.origin_y, vb = y - yb + b->origin_y;
                if (va < 0 || va >= ha || vb < 0 || vb >= hb) continue;
                if (ma && !ma->bytes[size_t(va) * size_t(wa) + size_t(ua)]) continue;
                if (mb && !mb->bytes[size_t(vb) * size_t(wb) + size_t(ub)]) continue;
                return true;
            }
        }
        return false;
    }
    // A mirrored axis is compared one pixel before the position.
    const float pxa = float(sxa < 0 ? xa - 1 : xa), pya = float(sya < 0 ? ya - 1 : ya);
    const float pxb = float(sxb < 0 ? xb - 1 : xb), pyb = float(syb < 0 ? yb - 1 : yb);
    if (angle_a == 0 && angle_b == 0) {
        for (int64_t x = o.left; x <= o.right; ++x) {
            // Without a turn the frame column depends on x alone, so it is computed once per
            // column and not for each row.
            const int32_t ua = frame_coord((float(x) - pxa) / sxa + float(a.origin_x));
            const int32_t ub = frame_coord((float(x) - pxb) / sxb + float(b->origin_x));
            for (int64_t y = o.top; y <= o.bottom; ++y) {
                const int32_t va = frame_coord((float(y) - pya) / sya + float(a.origin_y));
                // The second sprite is looked up just where the first is solid, which saves its
                // division on empty pixels.
                if (!solid_at(a, ma, ua, va)) continue;
                const int32_t vb = frame_coord((float(y) - pyb) / syb + float(b->origin_y));
                if (solid_at(*b, mb, ub, vb)) return true;
            }
        }
        return false;
    }
    // If either sprite is turned, both go through the general inverse. The unturned one gets a
    // cosine of 1 and a sine of 0.
    const Turn ta = turn_of(angle_a), tb = turn_of(angle_b);
    const float wa = float(a.width), ha = float(a.height), wb = float(b->width), hb = float(b->height);
    for (int64_t x = o.left; x <= o.right; ++x)
        for (int64_t y = o.top; y <= o.bottom; ++y) {
            float u, v;
            inverse(ta, float(x) - pxa, float(y) - pya, sxa, sya, a.origin_x, a.origin_y, u, v);
            // Tested in float before the index is formed, as converting a negative or huge float
            // to size_t is undefined. The negated form also rejects NaN. From zero up, the
            // conversion rounds down, so no floor is needed.
            if (!(u >= 0 && u < wa && v >= 0 && v < ha)) continue;
            if (ma && !ma->bytes[size_t(v) * size_t(a.width) + size_t(u)]) continue;
            inverse(tb, float(x) - pxb, float(y) - pyb, sxb, syb, b->origin_x, b->origin_y, u, v);
            if (!(u >= 0 && u < wb && v >= 0 && v < hb)) continue;
            if (mb && !mb->bytes[size_t(v) * size_t(b->width) + size_t(u)]) continue;
            return true;
        }
    return false;
}

// Returns the mask byte under the point, or 0 outside the frame. It takes no box, so the frame's
// own bounds are what limits the answer.
int32_t sprite_collide_point(Sprite& s, int32_t frame, int32_t x, int32_t y, float sx, float sy, float angle,
                             int32_t px, int32_t py)
{
    sprite_unpack_masks(s);
    // Without masks each point is a hit, even one far from the frame, so callers have to test the
    // box themselves.
    if (!s.masks_built) return 1;
    if (s.frame_count <= 0) return 0;
    const SpriteMask* m = mask_of(s, frame);
    // Half a pixel is added so that the pixel's middle is looked up. At scale 1 with origin 8, px
    // = x gives 8.5 and column 8. Mirrored at scale -1, it gives 7.5 and column 7, so no separate
    // correction is needed for mirrored axes.
    const float dx = float(px) - (float(x) - 0.5f), dy = float(py) - (float(y) - 0.5f);
    float u, v;
    // A tiny angle counts as none, which skips the sine and cosine.
    if (std::fabs(angle) < COLLISION_ANGLE_EPSILON) {
        u = dx / sx + float(s.origin_x);
        v = dy / sy + float(s.origin_y);
    } else {
        inverse(turn_of(angle), dx, dy, sx, sy, s.origin_x, s.origin_y, u, v);
    }
    const float fu = std::floor(u), fv = std::floor(v);
    // Rounding down first keeps -0.5 outside, where a cast would bring it to 0. The range test
    // comes before the casts, and infinity or NaN from a zero scale fails it.
    if (!(fu >= 0 && fv >= 0 && fu < float(s.width) && fv < float(s.height))) return 0;
    return solid_at(s, m, int32_t(fu), int32_t(fv));
}

bool sprite_collide_rect(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx, float sy,
                         float angle, const SpriteBox& rect)
{
    sprite_unpack_masks(s);
    // Comes before the overlap test, so a sprite without masks answers true even when the boxes
    // lie apart.
    if (!s.masks_built) return true;
    if (s.frame_count <= 0) return false;
    const SpriteMask* m = mask_of(s, frame);
    SpriteBox o;
    // Just the pixels common to the sprite's room box and the rectangle are visited, so the cost
    // follows the overlap and not the sprite's size.
    if (!box_overlap(box, rect, o)) return false;
    const float bx = float(x) - 0.5f, by = float(y) - 0.5f;
    if (sx == 1 && sy == 1 && std::fabs(angle) < COLLISION_ANGLE_EPSILON) {
        for (int64_t px = o.left; px <= o.right; ++px) {
            const int32_t u = frame_coord(float(px) - bx + float(s.origin_x));
            for (int64_t py = o.top; py <= o.bottom; ++py)
                if (solid_at(s, m, u, frame_coord(float(py) - by + float(s.origin_y)))) return true;
        }
        return false;
    }
    // From here on any scale or angle is handled by the general inverse. The turn is computed
    // once, outside the loops.
    const Turn t = turn_of(angle);
    for (int64_t px = o.left; px <= o.right; ++px)
        for (int64_t py = o.top; py <= o.bottom; ++py) {
            float u, v;
            inverse(t, float(px) - bx, float(py) - by, sx, sy, s.origin_x, s.origin_y, u, v);
            const float fu = std::floor(u), fv = std::floor(v);
            if (fu >= 0 && fv >= 0 && fu < float(s.width) && fv < float(s.height) &&
                solid_at(s, m, int32_t(fu), int32_t(fv)))
                return true;
        }
    return false;
}

bool sprite_collide_ellipse(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx,
                            float sy, float angle, const SpriteBox& rect)
{
    sprite_unpack_masks(s);
    if (!s.masks_built) return true;
    if (s.frame_count <= 0) return false;
    const SpriteMask* m = mask_of(s, frame);
    // Centre and half sizes are whole numbers. A rectangle of 10..20 has its centre at 15 and a
    // half width of 5. One of 10..21 gets the same two values, so its column 21 lies outside the
    // ellipse.
    const int32_t cx = (rect.left + rect.right) / 2, hx = (rect.right - rect.left) / 2;
    const int32_t cy = (rect.top + rect.bottom) / 2, hy = (rect.bottom - rect.top) / 2;
    // A flat ellipse holds no pixel: every term is 0/0 or divides by 0.
    if (hx == 0 || hy == 0) return false;
    SpriteBox o;
    if (!box_overlap(box, rect, o)) return false;
    const bool plain = sx == 1 && sy == 1 && std::fabs(angle) < COLLISION_ANGLE_EPSILON;
    const Turn t = turn_of(angle);
    const float bx = float(x) - 0.5f, by = float(y) - 0.5f;
    for (int64_t px = o.left; px <= o.right; ++px)
        for (int64_t py = o.top; py <= o.bottom; ++py) {
            const float ex = float(px - cx) / float(hx), ey = float(py - cy) / float(hy);
            // The outline belongs to the ellipse: with a half width of 5, the pixel 5 columns from
            // the centre on the middle row gives exactly 1 and is tested. This is done before the
            // frame lookup, so corner pixels cost no inverse.
            if (!(ex * ex + ey * ey <= 1.0f)) continue;
            int32_t u, v;
            if (plain) {
                // In the plain case the offsets are whole numbers, so no half pixel or floor is
                // needed. Bounds are left to solid_at, whereas the other branch must check them
                // before its casts.
                u = frame_coord(float(px - x + s.origin_x));
                v = frame_coord(float(py - y + s.origin_y));
            } else {
                float fu, fv;
                inverse(t, float(px) - bx, float(py) - by, sx, sy, s.origin_x, s.origin_y, fu, fv);
                fu = std::floor(fu);
                fv = std::floor(fv);
                if (!(fu >= 0 && fv >= 0 && fu < float(s.width) && fv < float(s.height))) continue;
                u = int32_t(fu);
                v = int32_t(fv);
            }
            if (solid_at(s, m, u, v)) return true;
        }
    return false;
}

bool sprite_collide_line(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx, float sy,
                         float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    sprite_unpack_masks(s);
    if (!s.masks_built) return true;
    if (s.frame_count <= 0) return false;
    // A vertical line becomes a rectangle one column wide with its rows sorted: (5, 9) to (5, 2)
    // is tested as rows 2 to 9 of column 5. A single point is caught here too, which keeps the
    // divisions below from being 0 / 0.
    if (x1 == x2 || y1 == y2)
        return sprite_collide_rect(s, frame, box, x, y, sx, sy, angle, {x1, std::min(y1, y2), x2, std::max(y1, y2)});
    const SpriteMask* m = mask_of(s, frame);
    const Turn t = turn_of(angle);
    const float bx = float(x) - 0.5f, by = float(y) - 0.5f;
    // Takes fractional room coordinates, as a slanted line seldom passes through whole pixels. It
    // applies the same half pixel shift, floor and range test as the rectangle test.
    auto hit = [&](float px, float py) {
        float u, v;
        inverse(t, px - bx, py - by, sx, sy, s.origin_x, s.origin_y, u, v);
        const float fu = std::floor(u), fv = std::floor(v);
        return fu >= 0 && fv >= 0 && fu < float(s.width) && fv < float(s.height) && solid_at(s, m, int32_t(fu), int32_t(fv));
    };
    // The differences are taken in 64 bits, as two far int32 ends could overflow. Walking along
    // the longer axis leaves no gaps between samples.
    if (std::abs(int64_t(x2) - x1) < std::abs(int64_t(y2) - y1)) {
        // Steep: one sample per row, measured from the end with the smaller y.
        const int32_t xl = y1 < y2 ? x1 : x2, yl = y1 < y2 ? y1 : y2;
        const int32_t xh = y1 < y2 ? x2 : x1, yh = y1 < y2 ? y2 : y1;
        // Columns moved per row. From (0, 0) to (3, 10) the slope is 0.3, so row 5 is sampled at
        // column 1.5. The row difference cannot be zero here, as horizontal lines left earlier.
        const float slope = float(int64_t(xh) - xl) / float(int64_t(yh) - yl);
        // The box limits just the rows. A sample to the left or right of the frame is turned away
        // by the range test in hit.
        for (int64_t py = std::max(box.top, yl); py <= std::min(box.bottom, yh); ++py)
            if (hit(float(xl) + float(py - yl) * slope, float(py))) return true;
        return false;
    }
    for (int64_t px = std::max(box.left, x1); px <= std::min(box.right, x2); ++px)
        if (hit(float(px), float(y1) + float(px - x1) * float(int64_t(y2) - y1) / float(int64_t(x2) - x1))) return true;
    return false;
}
