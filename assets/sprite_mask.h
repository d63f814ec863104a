// assets/sprite_mask.h: sprite collision masks (one byte per frame pixel) and the five per-pixel tests.
//
// A sprite has one mask per frame, or one mask shared by every frame; a test uses mask
// (frame mod count), a negative remainder wrapped. Masks are made on demand: the data file's
// bit-packed masks at the first test, alpha masks whenever frames change, requested masks by the
// collision-mask built-in, run-length masks of vector sprites.
//
// Placement: an instance angle θ (degrees) turns the frame counter-clockwise on the y-down screen.
// A frame pixel (X, Y) relative to the origin lands at (X sx cos θ + Y sy sin θ, -X sx sin θ +
// Y sy cos θ) from the instance position; every test maps world offsets (dx, dy) back with
// u = (dx cos θ - dy sin θ) / sx + origin x, v = (dx sin θ + dy cos θ) / sy + origin y, all in
// single precision.
#pragma once
#include <cstdint>
#include <vector>

struct Sprite;
struct SpriteBox;
class Bitmap;

struct SpriteMask {
    std::vector<uint8_t> bytes;  ///< width x height; byte (row x width + column) is 1 for a solid pixel
    int32_t size() const { return int32_t(bytes.size()); }
};

/// Below this many degrees a rotation counts as none (also the near-integer snap of instance values).
constexpr float COLLISION_ANGLE_EPSILON = 0.0001f;
/// Added to the half-extents of ellipse and diamond masks.
constexpr int32_t MASK_SHAPE_MARGIN = 1;

/// Shape kinds of requested masks.
enum MaskShape : int32_t { MASK_PRECISE = 0, MASK_RECTANGLE = 1, MASK_ELLIPSE = 2, MASK_DIAMOND = 3 };

/// Expands the bit-packed masks of the data file once (nothing when masks are built or none exist).
void sprite_unpack_masks(Sprite& s);
/// One mask per frame, solid where alpha is not 0: only for precise, transparent bitmap sprites with
/// frames in owned form; otherwise the masks are just freed.
void sprite_build_alpha_masks(Sprite& s);
/// Masks on request: `separate` one per frame, else every frame's shape united with frame 0's; the
/// box by `bbox_mode` (manual: `box` clamped into the frame); `tolerance` is alpha << 24.
void sprite_build_masks(Sprite& s, bool separate, int32_t bbox_mode, const SpriteBox& box, int32_t shape,
                        uint32_t tolerance);
/// One mask of shape `shape` over the sprite's box from `frame`; with `previous`, its solid bytes are
/// solid in `target` too.
void sprite_build_mask(const Sprite& s, const SpriteMask* previous, SpriteMask& target, const Bitmap& frame,
                       int32_t shape, uint32_t tolerance);
/// Run-length masks: each byte b of mask i's data is (b & 0x7F) + 1 bytes of value (b >> 7), cut at
/// the mask's end. Only for a precise sprite and a count above 0.
void sprite_masks_from_runs(Sprite& s, const uint8_t* const* runs, const uint32_t* lengths, int32_t count);
void sprite_free_masks(Sprite& s);

/// Sprite a (frame, instance box, position, scales, angle) against sprite b. False when b is null,
/// either has no frames, or a scale is 0.
bool sprite_collide_precise(Sprite& a, int32_t frame_a, const SpriteBox& box_a, int32_t xa, int32_t ya, float sxa,
                            float sya, float angle_a, Sprite* b, int32_t frame_b, const SpriteBox& box_b, int32_t xb,
                            int32_t yb, float sxb, float syb, float angle_b);
/// The mask byte under point (px, py); 1 when the masks are not built, 0 without frames.
int32_t sprite_collide_point(Sprite& s, int32_t frame, int32_t x, int32_t y, float sx, float sy, float angle,
                             int32_t px, int32_t py);
/// Any solid pixel in the overlap of the instance box and `rect`.
bool sprite_collide_rect(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx, float sy,
                         float angle, const SpriteBox& rect);
/// Any solid pixel inside the ellipse bounded by `rect`, within the instance box.
bool sprite_collide_ellipse(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx,
                            float sy, float angle, const SpriteBox& rect);
/// Any solid pixel on the segment (x1, y1)-(x2, y2), x1 <= x2, within the instance box.
bool sprite_collide_line(Sprite& s, int32_t frame, const SpriteBox& box, int32_t x, int32_t y, float sx, float sy,
                         float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
