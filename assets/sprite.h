// assets/sprite.h: Sprite, an animated picture asset: frames (bitmaps, texture slots and texture-page entries),
// origin, bounding box and radius, and the operations that add, replace, copy and read back frames.
//
// Frames are stored in one of two forms, and every operation tells them apart:
// - data-file form: `page_entries` point into the loaded file image (patched to texture slots when
//   the pages were read); there are no bitmaps and no slots of the sprite's own;
// - owned form: one Bitmap per frame, one texture slot per bitmap and one page entry per bitmap that
//   the sprite built itself ({0, 0, w, h} on its slot, nothing trimmed).
// Vector sprites (assets/vector_sprite.h) and skeleton sprites have no bitmaps at all.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/sprite_mask.h"
#include "assets/texture_page.h"

class Bitmap;
class Image;
struct Instance;
struct SkeletonAsset;
struct VectorSprite;

enum SpriteKind : int32_t { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };
enum BBoxMode : int32_t { BBOX_AUTOMATIC = 0, BBOX_FULL_IMAGE = 1, BBOX_MANUAL = 2 };

/// Frame count of a skeleton sprite.
constexpr int32_t SPRITE_SKELETON_FRAMES = 0x7FFFFFFF;

/// {left, top, right, bottom}, inclusive on all four sides.
struct SpriteBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SpriteBox&) const = default;
};

struct Sprite {
    Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;
    /// Deleting a sprite clears it first (frees textures, masks, skeleton and vector data).
    virtual ~Sprite();

    std::vector<SpriteMask> masks;                  ///< collision masks (assets/sprite_mask.h)
    std::vector<std::unique_ptr<Bitmap>> bitmaps;   ///< owned form: one per frame
    std::vector<int32_t> texture_slots;             ///< owned form: one per bitmap, -1 when freed
    std::vector<TexturePageEntry*> page_entries;    ///< one per frame (into the image, or into `owned_entries`)
    std::unique_ptr<TexturePageEntry[]> owned_entries;
    int32_t owned_entry_count = 0;
    SkeletonAsset* skeleton = nullptr;
    const uint8_t* packed_masks = nullptr;          ///< bit-packed masks of the SPRT record, in the image
    int32_t packed_mask_count = 0;
    const char* name = nullptr;                     ///< owned by the sprite store
    std::unique_ptr<VectorSprite> vector;           ///< vector sprites only
    BBoxMode bbox_mode = BBOX_AUTOMATIC;
    SpriteBox box;
    int32_t frame_count = 0;
    int32_t width = 1, height = 1;
    int32_t origin_x = 0, origin_y = 0;
    int32_t bounding_radius = 0;
    int32_t index = 0;                              ///< own index in the sprite store
    float speed = 30.0f;                            ///< playback speed
    int32_t speed_type = 0;                         ///< 0 frames per second, 1 frames per game frame
    SpriteKind kind = SPRITE_BITMAP;
    bool vector_bounds_given = false;
    bool precise = true;
    bool separating_axis = false;
    bool masks_built = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool mask_per_frame = true;                     ///< each frame has its own mask (else all share mask 0)
    bool owns_entries = false;                      ///< `page_entries` point into `owned_entries`
};

/// Releases frames, textures, owned entries, masks, skeleton and vector data; box 0, size 1 x 1,
/// transparent, not smooth, preload, automatic box, precise, origin 0, no name, index 0, bitmap kind.
void sprite_clear(Sprite& s);

/// Appends a frame made from `image` (resized to the sprite's size; a sprite without frames takes the
/// image's size). `keyed`: the image's alpha is kept (else it is made opaque); `remove_background`
/// then makes the bottom-left colour transparent and `smooth` softens the edges.
void sprite_add_frame_from_image(Sprite& s, const Image& image, bool remove_background, bool smooth, bool keyed);
/// Replaces every frame by one frame of the image's size (the name stays).
void sprite_set_from_image(Sprite& s, const Image& image, bool precise, bool remove_background, bool smooth,
                           bool preload, int32_t origin_x, int32_t origin_y, bool keyed);
/// One frame per picture of a decoded multi-frame image (the first gives the size).
void sprite_set_frames_from_images(Sprite& s, const Image* const* images, int32_t count, bool remove_background,
                                   bool smooth, bool keyed);
/// Cuts one image into `frames` frames side by side (width / frames each; below 1 means 1). A null
/// image logs a line and leaves the sprite cleared.
void sprite_set_strip(Sprite& s, const Image* image, bool remove_background, bool smooth, int32_t frames, bool keyed);
/// Frames from decoded pixels (R, G, B, A bytes): `pictures` pictures of width x height one after the
/// other, each cut into `frames` frames side by side when there is one picture. Then precise, origin,
/// automatic box, preload, and textures, entries, bounds and masks rebuilt. False for no pixels.
bool sprite_set_from_pixels(Sprite& s, const uint32_t* pixels, int32_t width, int32_t height, int32_t pictures,
                            int32_t frames, bool precise, bool remove_background, bool smooth, int32_t origin_x,
                            int32_t origin_y, bool keyed);
/// Loads frames from a picture file (PNG, JPEG or GIF by its first bytes) or a skeleton (by the
/// skeleton file extension); `flags`: bit 0 precise, 1 remove background, 2 smooth, 3 preload.
/// A PNG picture is halved as the texture scale asks, and the sprite takes the halved size.
bool sprite_load_file(Sprite& s, const char* path, int32_t frames, int32_t origin_x, int32_t origin_y, uint32_t flags);
/// The same from bytes already read (the picture kind chosen by the first bytes).
bool sprite_load_bytes(Sprite& s, const uint8_t* bytes, size_t size, int32_t frames, int32_t origin_x,
                       int32_t origin_y, uint32_t flags);
constexpr uint32_t SPRITE_LOAD_PRECISE = 1, SPRITE_LOAD_TRANSPARENT = 2, SPRITE_LOAD_SMOOTH = 4, SPRITE_LOAD_PRELOAD = 8;

/// Appends copies of the other sprite's frames resized to this size; both need bitmaps, else a
/// runtime error.
void sprite_merge(Sprite& s, const Sprite& other);
/// Makes `s` a copy of `other` (nothing for a vector or skeleton `other`); data-file entries are shared.
void sprite_assign(Sprite& s, const Sprite& other);
/// Alpha of frame i = min(own alpha, mean RGB of the other's frame i mod its count); a runtime error
/// when either sprite is in data-file form.
void sprite_alpha_from_sprite(Sprite& s, const Sprite& other);

/// The bounding radius, then the box by mode (manual keeps it; full image; vector bounds; automatic: the
/// opaque pixels of every frame, read back from the texture pages when there are no bitmaps).
void sprite_compute_bounds(Sprite& s);
/// The largest distance from the origin to a frame corner, rounded up.
void sprite_compute_radius(Sprite& s);
void sprite_set_bbox_mode(Sprite& s, int32_t mode);
void sprite_set_manual_bbox(Sprite& s, const SpriteBox& box);
void sprite_set_precise(Sprite& s, bool precise);
/// The frame's drawn rectangle; all 0 out of range.
SpriteBox sprite_frame_bounds(const Sprite& s, int32_t frame);
/// The frame's bitmap as a new 24-bit (its colours) or 32-bit image; null out of range, without
/// bitmaps, or for vector and skeleton sprites.
Image* sprite_frame_image24(const Sprite& s, int32_t frame);
Image* sprite_frame_image32(const Sprite& s, int32_t frame);
/// The frame's texture value (assets/texture_page.h), frame taken modulo the frame count: its page
/// entry when the sprite has entries, else its slot. -1 for vector sprites and sprites without frames.
int32_t sprite_frame_texture(const Sprite& s, int32_t frame);
/// The frame's page entry (frame modulo the count), or null.
const TexturePageEntry* sprite_frame_entry(const Sprite& s, int32_t frame);

void sprite_build_textures(Sprite& s);
void sprite_build_page_entries(Sprite& s);
void sprite_free_textures(Sprite& s);
/// Reads every frame back from its texture page into a new bitmap; false when a read fails (a frame
/// whose target is smaller than its source fails too).
bool sprite_bitmaps_from_texture_pages(Sprite& s);
/// Skeleton sprites: the instance's frame wrapped into the animation length, then the skeleton's
/// slot query into `list`.
bool sprite_skeleton_slots_at_point(const Sprite& s, const Instance* instance, float x, float y, int32_t list);

/// x - floor(x / n) * n for n > 0; x unchanged for n <= 0.
float frame_wrap(float x, float n);
