// assets/sprite.cpp: the sprite record: frames from images and files, copies and merges, textures and owned
// page entries, bounds and radius, and frames read back from texture pages.
#include "assets/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "assets/sprite_skeleton.h"
#include "assets/vector_sprite.h"
#include "gfx/bitmap.h"
#include "gfx/gif_decoder.h"
#include "gfx/image.h"
#include "gfx/image_downscale.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "io/sandbox.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/log.h"

namespace {

// The extension that makes a path a skeleton (its last five characters).
constexpr const char* SKELETON_FILE_EXTENSION = ".json";

// True when the frames come from page entries this sprite merely borrows. Such entries must be
// neither freed nor rebuilt here.
bool file_form(const Sprite& s) { return !s.page_entries.empty() && !s.owns_entries; }

// Owned entries are first forgotten by the texture side, then freed. The pointers in page_entries
// point into that array, so they are cleared with it; borrowed pointers are left in place.
void owned_entries_free(Sprite& s)
{
    if (s.owns_entries) {
        for (int32_t i = 0; i < s.owned_entry_count; ++i) texture_entry_forget(&s.owned_entries[size_t(i)]);
        s.page_entries.clear();
    }
    s.owned_entries.reset();
    s.owned_entry_count = 0;
    s.owns_entries = false;
}

// A new 32-bit image of the rectangle (x, y, w, h) of a 24-bit or 32-bit image (24-bit pixels opaque).
Image* image_part32(const Image& image, int x, int y, int w, int h)
{
    // A format other than 24-bit or 32-bit gives 0 and is refused by the next test, as is a
    // rectangle reaching outside the image.
    const int bytes = image.format() == IMAGE_24BIT ? 3 : image.format() == IMAGE_32BIT ? 4 : 0;
    if (!bytes || !image.pixels() || w < 1 || h < 1 || x < 0 || y < 0 || x + w > image.width() ||
        y + h > image.height())
        return nullptr;
    Image* part = image_new();
    part->set_format(IMAGE_32BIT);
    part->set_width(w);
    part->set_height(h);
    for (int r = 0; r < h; ++r) {
        uint8_t* out = part->lock(r, nullptr, nullptr);
        // A row that cannot be locked discards the partial image, so the caller gets a whole part
        // or null. The caller owns the result.
        if (!out) {
            delete part;
            return nullptr;
        }
        // Rows are stepped by pitch, which may exceed width times pixel size; columns by pixel
        // size, so x = 10 in a 24-bit image is 30 bytes in.
        const uint8_t* in = image.pixels() + size_t(y + r) * size_t(image.pitch()) + size_t(x) * size_t(bytes);
        for (int c = 0; c < w; ++c) {
            out[4 * c] = in[bytes * c];
            out[4 * c + 1] = in[bytes * c + 1];
            out[4 * c + 2] = in[bytes * c + 2];
            out[4 * c + 3] = bytes == 4 ? in[4 * c + 3] : 0xFF;
        }
    }
    return part;
}

// Frames are replaced: everything but the name and the store index goes.
void frames_reset(Sprite& s)
{
    // Saved because sprite_clear resets both.
    const char* name = s.name;
    const int32_t index = s.index;
    sprite_clear(s);
    s.name = name;
    s.index = index;
}

// The order matters: page entries copy the slot numbers that the texture step has just made, so
// they must come second.
void rebuild_all(Sprite& s)
{
    sprite_build_textures(s);
    sprite_build_page_entries(s);
    sprite_compute_bounds(s);
    sprite_build_alpha_masks(s);
}

// Appends one bitmap as a frame (the sprite's size taken from it when there are no frames yet),
// without rebuilding anything.
void frame_append(Sprite& s, std::unique_ptr<Bitmap> b)
{
    if (s.frame_count == 0) {
        s.width = b->width();
        s.height = b->height();
    }
    // Later frames are fitted to the first: a 64x16 picture added to a 32x32 sprite becomes 32x32.
    // The owned entries describe the old frame list and are dropped, so the caller has to rebuild
    // before the sprite is drawn.
    b->resize(s.width, s.height);
    owned_entries_free(s);
    s.bitmaps.push_back(std::move(b));
    s.frame_count = int32_t(s.bitmaps.size());
}

// If the first way of building yields no valid bitmap, the plain one without the keyed option is
// tried. The result can still be invalid, so callers test it.
std::unique_ptr<Bitmap> bitmap_from(const Image& image, bool remove_background, bool smooth, bool keyed)
{
    auto b = std::make_unique<Bitmap>();
    b->init_from_image_opt(image, remove_background, smooth, keyed);
    if (!b->valid()) b->init_from_image(image, remove_background, smooth);
    return b;
}

// Halves each frame of a strip of `frames` pictures side by side as the texture scale asks, apart,
// so no frame takes pixels of its neighbour when a frame's width is odd, and lays them side by side
// again in `out`; `w` and `h` become the halved strip's size. Answers the number of halvings.
int halve_strip(const uint32_t* pixels, int& w, int& h, int32_t frames, std::vector<uint32_t>& out)
{
    const int n = frames < 1 ? 1 : frames;
    // Integer division drops leftover columns: a strip 10 wide with 3 frames gives 3 columns each,
    // and the last column is not used.
    const int frame_w = w / n;
    // A strip with fewer columns than frames cannot be split, so it is halved as one picture.
    if (frame_w < 1) {
        out.assign(pixels, pixels + size_t(w) * size_t(h));
        return image_halve_for_scale(out.data(), w, h, g_texture_scale);
    }
    std::vector<uint32_t> frame(size_t(frame_w) * size_t(h));
    int halvings = 0, new_w = frame_w, new_h = h;
    for (int i = 0; i < n; ++i) {
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + size_t(y) * size_t(frame_w), pixels + size_t(y) * size_t(w) + size_t(i) * size_t(frame_w),
                        size_t(frame_w) * sizeof(uint32_t));
        new_w = frame_w;
        new_h = h;
        halvings = image_halve_for_scale(frame.data(), new_w, new_h, g_texture_scale);
        // The output can be sized only once the first frame shows how large a halved frame is. The
        // frames share one size, so the rest come out alike.
        if (i == 0) out.assign(size_t(new_w) * size_t(n) * size_t(new_h), 0);
        for (int y = 0; y < new_h; ++y)
            std::memcpy(out.data() + size_t(y) * size_t(new_w) * size_t(n) + size_t(i) * size_t(new_w),
                        frame.data() + size_t(y) * size_t(new_w), size_t(new_w) * sizeof(uint32_t));
    }
    // The new width is an exact multiple of the frame count, so splitting the strip again by the
    // same count finds the same frame edges.
    w = new_w * n;
    h = new_h;
    return halvings;
}

// An origin given in the file's pixels, in the pixels of a picture halved `halvings` times.
int32_t halve_origin(int32_t origin, int halvings)
{
    // Rounds down for negative origins too: 7 halved twice is 1.75 and gives 1, while -3 halved
    // once is -1.5 and gives -2.
    return int32_t(std::floor(double(origin) / double(1 << halvings)));
}

}  // namespace

// The starting values are those of a cleared sprite, so a changed default in sprite_clear also
// changes new sprites.
Sprite::Sprite() { sprite_clear(*this); }

Sprite::~Sprite() { sprite_clear(*this); }

float frame_wrap(float x, float n)
{
    if (n <= 0) return x;
    return x - std::floor(x / n) * n;
}

void sprite_clear(Sprite& s)
{
    // Must run before texture_slots is cleared, because it reads the slot numbers from there.
    sprite_free_textures(s);
    s.bitmaps.clear();
    s.texture_slots.clear();
    owned_entries_free(s);
    s.page_entries.clear();
    sprite_free_masks(s);
    // The pointer is just dropped; nothing is freed through it here.
    s.packed_masks = nullptr;
    s.packed_mask_count = 0;
    if (s.skeleton) g_sprite_skeleton.destroy(s.skeleton);
    s.skeleton = nullptr;
    if (s.vector) sprite_free_vector(s);
    s.vector_bounds_given = false;
    s.box = {};
    s.frame_count = 0;
    // An empty sprite has no frames but still measures 1 by 1.
    s.width = s.height = 1;
    s.bounding_radius = 0;
    s.transparent = true;
    s.smooth = false;
    s.preload = true;
    s.bbox_mode = BBOX_AUTOMATIC;
    s.precise = true;
    s.origin_x = s.origin_y = 0;
    s.name = nullptr;
    s.index = 0;
    s.kind = SPRITE_BITMAP;
}

// A picture that gives no valid bitmap leaves the sprite as it was. Each call rebuilds textures,
// entries, bounds and masks for the whole sprite, so for many frames it costs less to append them
// together and rebuild once.
void sprite_add_frame_from_image(Sprite& s, const Image& image, bool remove_background, bool smooth, bool keyed)
{
    std::unique_ptr<Bitmap> b = bitmap_from(image, remove_background, smooth, keyed);
    if (!b->valid()) return;
    frame_append(s, std::move(b));
    rebuild_all(s);
}

void sprite_set_from_image(Sprite& s, const Image& image, bool precise, bool remove_background, bool smooth,
                           bool preload, int32_t origin_x, int32_t origin_y, bool keyed)
{
    frames_reset(s);
    std::unique_ptr<Bitmap> b = bitmap_from(image, remove_background, smooth, keyed);
    // With an invalid bitmap the sprite ends up with no frames, as the old ones are already gone.
    if (b->valid()) frame_append(s, std::move(b));
    // These settings come after frames_reset, which would wipe them, and before rebuild_all, whose
    // bounds and texture steps read them.
    s.precise = precise;
    s.transparent = remove_background;
    s.smooth = smooth;
    s.preload = preload;
    s.origin_x = origin_x;
    s.origin_y = origin_y;
    s.bbox_mode = BBOX_AUTOMATIC;
    rebuild_all(s);
}

// Replaces the bitmaps without rebuilding: textures, entries and bounds are missing until the
// caller rebuilds, as sprite_set_from_pixels does. Null images and invalid bitmaps are passed
// over, so there can be fewer frames than count.
void sprite_set_frames_from_images(Sprite& s, const Image* const* images, int32_t count, bool remove_background,
                                   bool smooth, bool keyed)
{
    frames_reset(s);
    for (int32_t i = 0; i < count; ++i) {
        if (!images[i]) continue;
        std::unique_ptr<Bitmap> b = bitmap_from(*images[i], remove_background, smooth, keyed);
        if (b->valid()) frame_append(s, std::move(b));
    }
}

// Cuts the picture into equal columns and, like the image list version, leaves the rebuilding to
// the caller. The old frames are gone even when there is no picture.
void sprite_set_strip(Sprite& s, const Image* image, bool remove_background, bool smooth, int32_t frames, bool keyed)
{
    frames_reset(s);
    if (!image) {
        g_log_debug->print("A sprite strip has no picture\n");
        return;
    }
    const int n = frames < 1 ? 1 : frames;
    // A width of 100 with 3 frames gives columns of 33 starting at 0, 33 and 66. A width below the
    // frame count gives 0 and no frames.
    const int w = image->width() / n;
    for (int i = 0; i < n && w > 0; ++i) {
        std::unique_ptr<Image> part(image_part32(*image, i * w, 0, w, image->height()));
        // A part that cannot be cut ends the loop, and the frames made before it stay.
        if (!part) break;
        std::unique_ptr<Bitmap> b = bitmap_from(*part, remove_background, smooth, keyed);
        if (b->valid()) frame_append(s, std::move(b));
    }
}

// The pixels hold the pictures one after another, each width times height long. Every picture is
// converted before the sprite is touched, so a failure up to that point leaves the old frames in
// place.
bool sprite_set_from_pixels(Sprite& s, const uint32_t* pixels, int32_t width, int32_t height, int32_t pictures,
                            int32_t frames, bool precise, bool remove_background, bool smooth, int32_t origin_x,
                            int32_t origin_y, bool keyed)
{
    if (!pixels || width < 1 || height < 1 || pictures < 1) return false;
    std::vector<std::unique_ptr<Image>> images;
    for (int32_t p = 0; p < pictures; ++p) {
        std::unique_ptr<DibImage> dib(dib_image_new(pixels + size_t(p) * size_t(width) * size_t(height), width, height));
        if (!dib) return false;
        images.emplace_back(dib->to_image(0));
        if (!images.back()) return false;
    }
    // With several pictures each one is a frame and the frames argument is not used; a single
    // picture is cut as a strip.
    if (pictures > 1) {
        std::vector<const Image*> list;
        for (auto& i : images) list.push_back(i.get());
        sprite_set_frames_from_images(s, list.data(), int32_t(list.size()), remove_background, smooth, keyed);
    } else {
        sprite_set_strip(s, images[0].get(), remove_background, smooth, frames, keyed);
    }
    // Set after the frames, since both ways of setting them reset the sprite, and before
    // rebuild_all, which depends on them.
    s.transparent = remove_background;
    s.smooth = smooth;
    s.precise = precise;
    s.origin_x = origin_x;
    s.origin_y = origin_y;
    s.bbox_mode = BBOX_AUTOMATIC;
    s.preload = true;
    rebuild_all(s);
    return s.frame_count > 0;
}

// The format is chosen by the leading bytes, not by a file name. Data that is neither JPEG nor
// GIF, or that those decoders refuse, is tried as PNG.
bool sprite_load_bytes(Sprite& s, const uint8_t* bytes, size_t size, int32_t frames, int32_t origin_x,
                       int32_t origin_y, uint32_t flags)
{
    int w = 0, h = 0;
    uint32_t* pixels = nullptr;  // malloc'd by the JPEG and GIF decoders
    const uint32_t* png = nullptr;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) pixels = jpeg_decode_rgba(bytes, size, &w, &h);
    if (!pixels && size >= 4 && std::memcmp(bytes, "GIF8", 4) == 0) pixels = gif_decode_rgba(bytes, size, &w, &h);
    if (!pixels) png = png_decode_rgba(bytes, size, &w, &h, false);
    const uint32_t* decoded = pixels ? pixels : png;
    // A PNG picture is halved as the texture scale asks (it is decoded now, after the game set it).
    std::vector<uint32_t> halved;
    if (png && g_texture_scale >= 2) {
        // The frame count is passed on so that each frame is halved by itself. The origin is then
        // scaled by the same number of halvings, to stay on the same spot of the picture.
        const int halvings = halve_strip(png, w, h, frames, halved);
        decoded = halved.data();
        origin_x = halve_origin(origin_x, halvings);
        origin_y = halve_origin(origin_y, halvings);
    }
    bool ok = false;
    if (decoded) {
        ok = sprite_set_from_pixels(s, decoded, w, h, 1, frames, flags & SPRITE_LOAD_PRECISE,
                                    flags & SPRITE_LOAD_TRANSPARENT, flags & SPRITE_LOAD_SMOOTH, origin_x, origin_y, true);
        // Stored last, because sprite_set_from_pixels sets preload to true.
        s.preload = (flags & SPRITE_LOAD_PRELOAD) != 0;
    }
    // The two kinds of buffer have different owners: the malloc'd one is freed here, the PNG one
    // is released through its decoder. Both must outlive the building of the frames above.
    std::free(pixels);
    if (png) png_decoder_free();
    return ok;
}

bool sprite_load_file(Sprite& s, const char* path, int32_t frames, int32_t origin_x, int32_t origin_y, uint32_t flags)
{
    if (!path) return false;
    const size_t n = std::strlen(path);
    // The length test keeps path + n - 5 inside the text. The comparison is case-sensitive, so
    // other spellings are read as pictures.
    if (n > 4 && std::strcmp(path + n - 5, SKELETON_FILE_EXTENSION) == 0) {
        const std::string resolved = path_resolve_existing(path);
        SkeletonAsset* skeleton = resolved.empty() ? nullptr : g_sprite_skeleton.load_files(resolved.c_str());
        if (!skeleton) {
            g_log_debug->print("The skeleton %s cannot be loaded\n", path);
            return false;
        }
        // Reached only with a loaded skeleton, so a failed load leaves the sprite's former frames
        // alone.
        frames_reset(s);
        s.skeleton = skeleton;
        // A skeleton has no bitmaps; its frame count is a fixed constant, not a count of pictures.
        s.frame_count = SPRITE_SKELETON_FRAMES;
        s.kind = SPRITE_SKELETON;
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!asset_file_read(path, bytes)) return false;
    return sprite_load_bytes(s, bytes.data(), bytes.size(), frames, origin_x, origin_y, flags);
}

void sprite_merge(Sprite& s, const Sprite& other)
{
    // A sprite that has frames but no bitmaps, such as a skeleton, cannot be extended. One with no
    // frames at all is accepted and takes its size from what is merged in.
    if (s.bitmaps.empty() && s.frame_count > 0) return runtime_error("sprite_merge: the sprite has no bitmaps", false);
    if (other.bitmaps.empty()) return runtime_error("sprite_merge: the other sprite has no bitmaps", false);
    if (s.frame_count == 0) {
        s.width = other.width;
        s.height = other.height;
    }
    // Copies are gathered before anything is appended. If both arguments are the same sprite,
    // appending inside the loop would grow the vector being walked.
    std::vector<std::unique_ptr<Bitmap>> copies;
    for (const auto& b : other.bitmaps) {
        auto c = std::make_unique<Bitmap>();
        c->init_copy(*b);
        if (c->valid()) copies.push_back(std::move(c));
    }
    for (auto& c : copies) frame_append(s, std::move(c));
    rebuild_all(s);
}

// Copies everything but the name and index. Assigning a sprite to itself has to return early,
// since the reset would empty the source; vector and skeleton sources are left uncopied.
void sprite_assign(Sprite& s, const Sprite& other)
{
    if (&s == &other || other.kind == SPRITE_VECTOR || other.kind == SPRITE_SKELETON) return;
    frames_reset(s);
    s.width = other.width;
    s.height = other.height;
    s.box = other.box;
    s.transparent = other.transparent;
    s.smooth = other.smooth;
    s.preload = other.preload;
    s.bbox_mode = other.bbox_mode;
    s.precise = other.precise;
    s.origin_x = other.origin_x;
    s.origin_y = other.origin_y;
    s.frame_count = other.frame_count;
    s.bounding_radius = other.bounding_radius;
    for (const auto& b : other.bitmaps) {
        auto c = std::make_unique<Bitmap>();
        c->init_copy(*b);
        // Added without a validity test, so bitmap i of the copy still matches frame i of the
        // source.
        s.bitmaps.push_back(std::move(c));
    }
    // Borrowed page entries can be shared by copying the pointers. Owned ones live and die with
    // the other sprite, so the copy builds its own from its new texture slots.
    const bool shared = file_form(other);
    if (shared) s.page_entries = other.page_entries;
    sprite_build_textures(s);
    if (!shared) sprite_build_page_entries(s);
    sprite_build_alpha_masks(s);
}

void sprite_alpha_from_sprite(Sprite& s, const Sprite& other)
{
    if (other.frame_count <= 0) return;
    if (file_form(s) || file_form(other))
        return runtime_error("sprite_set_alpha_from_sprite: a sprite whose frames are on texture pages cannot be changed",
                             false);
    if (other.bitmaps.empty()) return;
    // The masks repeat when there are fewer of them: five frames with two masks use 0, 1, 0, 1, 0.
    for (size_t i = 0; i < s.bitmaps.size(); ++i) s.bitmaps[i]->apply_alpha_mask(*other.bitmaps[i % other.bitmaps.size()]);
    sprite_build_textures(s);
    sprite_build_page_entries(s);
}

// The radius is the distance from the origin to the farthest corner, rounded up. A 32x32 sprite
// with origin (16, 16) gives the root of 512, about 22.6, so 23; with origin (0, 0) it gives 46.
void sprite_compute_radius(Sprite& s)
{
    int32_t radius = 0;
    const int32_t corners[4][2] = {{0, 0}, {s.width, 0}, {0, s.height}, {s.width, s.height}};
    for (const auto& c : corners) {
        // In double from 64-bit differences: sizes and origins of a file may lie anywhere in int32.
        const double dx = double(int64_t(c[0]) - s.origin_x), dy = double(int64_t(c[1]) - s.origin_y);
        // Capped while still a double, because converting a larger value to int32 is undefined.
        const double d = std::min(std::ceil(std::sqrt(dx * dx + dy * dy)), double(INT32_MAX));
        if (d > radius) radius = int32_t(d);
    }
    s.bounding_radius = radius;
}

// The radius is refreshed in every mode, a manual box included. After that the box is the full
// image, the vector's bounds, or the union of the opaque areas of the frames.
void sprite_compute_bounds(Sprite& s)
{
    sprite_compute_radius(s);
    if (s.bbox_mode == BBOX_MANUAL) return;
    if (!s.transparent || s.bbox_mode == BBOX_FULL_IMAGE) s.box = {0, 0, s.width - 1, s.height - 1};
    if (s.frame_count == 0) s.box = {};
    if (s.frame_count == 0) return;
    if (s.kind == SPRITE_VECTOR) {
        if (s.vector) s.box = vector_sprite_bounds(*s.vector);
        return;
    }
    if (s.bbox_mode == BBOX_FULL_IMAGE || !s.transparent) return;
    // A sprite living on texture pages has its pixels read back first, and those bitmaps stay in
    // the sprite. If the read fails, the box keeps its former value.
    if (s.bitmaps.empty() && !sprite_bitmaps_from_texture_pages(s)) return;
    if (s.bitmaps.empty()) return;
    // Starts inside out so that the first frame replaces it: 32x32 starts as 31, 31, 0, 0. Frames
    // covering (4, 5, 10, 12) and (2, 8, 9, 20) then give (2, 5, 10, 20).
    SpriteBox b = {s.width - 1, s.height - 1, 0, 0};
    for (const auto& bitmap : s.bitmaps) {
        const std::array<int, 4> o = bitmap->opaque_bounds();
        b.left = std::min(b.left, o[0]);
        b.top = std::min(b.top, o[1]);
        b.right = std::max(b.right, o[2]);
        b.bottom = std::max(b.bottom, o[3]);
    }
    s.box = b;
}

// An unknown or unchanged mode does nothing. Switching to manual keeps the present box as the
// starting point.
void sprite_set_bbox_mode(Sprite& s, int32_t mode)
{
    if (mode < BBOX_AUTOMATIC || mode > BBOX_MANUAL || mode == s.bbox_mode) return;
    s.bbox_mode = BBoxMode(mode);
    sprite_compute_bounds(s);
}

// Ignored in the other modes, whose box is computed, so the manual mode has to be set first.
void sprite_set_manual_bbox(Sprite& s, const SpriteBox& box)
{
    if (s.bbox_mode == BBOX_MANUAL) s.box = box;
}

void sprite_set_precise(Sprite& s, bool precise)
{
    if (precise == s.precise) return;
    s.precise = precise;
    if (s.kind == SPRITE_BITMAP) sprite_build_alpha_masks(s);
}

// Page entries take precedence over bitmaps. An entry with target x 3 and source width 10 answers
// left 3 and right 13. The frame number is not wrapped here: one out of range gives an empty box.
SpriteBox sprite_frame_bounds(const Sprite& s, int32_t frame)
{
    if (frame < 0 || frame >= s.frame_count) return {};
    if (s.kind == SPRITE_VECTOR) return s.vector ? vector_frame_bounds(*s.vector, frame) : SpriteBox{};
    if (size_t(frame) < s.page_entries.size()) {
        const TexturePageEntry* e = s.page_entries[size_t(frame)];
        if (!e) return {};
        return {e->target_x, e->target_y, e->target_x + e->source_width, e->target_y + e->source_height};
    }
    if (size_t(frame) < s.bitmaps.size()) {
        const std::array<int, 4> o = s.bitmaps[size_t(frame)]->opaque_bounds();
        return {o[0], o[1], o[2], o[3]};
    }
    return {};
}

// Needs a bitmap in memory: a frame that exists just on a texture page gives null, as does a
// number out of range.
Image* sprite_frame_image24(const Sprite& s, int32_t frame)
{
    if (s.kind != SPRITE_BITMAP || frame < 0 || size_t(frame) >= s.bitmaps.size()) return nullptr;
    return s.bitmaps[size_t(frame)]->to_image24();
}

Image* sprite_frame_image32(const Sprite& s, int32_t frame)
{
    if (s.kind != SPRITE_BITMAP || frame < 0 || size_t(frame) >= s.bitmaps.size()) return nullptr;
    return s.bitmaps[size_t(frame)]->to_image32();
}

namespace {

// Wraps any frame number into the sprite's frames. The remainder keeps the sign in C++, so with 4
// frames -1 stays -1 and becomes 3 by the addition. Callers must make sure frame_count is above
// zero, or the remainder divides by zero.
int32_t frame_index(const Sprite& s, int32_t frame)
{
    int32_t f = frame % s.frame_count;
    if (f < 0) f += s.frame_count;
    return f;
}

}  // namespace

// Null also when the sprite has fewer entries than frames, as a skeleton without page entries
// does.
const TexturePageEntry* sprite_frame_entry(const Sprite& s, int32_t frame)
{
    if (s.kind == SPRITE_VECTOR || s.frame_count <= 0) return nullptr;
    const int32_t f = frame_index(s, frame);
    return size_t(f) < s.page_entries.size() ? s.page_entries[size_t(f)] : nullptr;
}

int32_t sprite_frame_texture(const Sprite& s, int32_t frame)
{
    if (s.kind == SPRITE_VECTOR || s.frame_count <= 0) return -1;
    const int32_t f = frame_index(s, frame);
    // Once there are page entries they decide alone; the sprite's own slots are used only when
    // there are none.
    if (!s.page_entries.empty()) return size_t(f) < s.page_entries.size() ? texture_entry_value(s.page_entries[size_t(f)]) : -1;
    return size_t(f) < s.texture_slots.size() ? s.texture_slots[size_t(f)] : -1;
}

void sprite_build_textures(Sprite& s)
{
    // With no bitmaps there is nothing to build from, so a sprite drawn from texture pages passes
    // through unchanged.
    if (s.bitmaps.empty()) return;
    sprite_free_textures(s);
    s.texture_slots.assign(s.bitmaps.size(), -1);
    for (size_t i = 0; i < s.bitmaps.size(); ++i) {
        const int32_t slot = texture_create_from_bitmap(*s.bitmaps[i]);
        // Slot i belongs to frame i. A failed texture keeps its place with a negative number, so
        // the following frames do not shift.
        s.texture_slots[i] = slot;
        if (slot >= 0 && s.preload) gfx_texture_prepare(texture_get(slot));
    }
}

void sprite_build_page_entries(Sprite& s)
{
    // Borrowed entries are the sprite's only link to its pages and must not be replaced.
    if (file_form(s)) return;
    owned_entries_free(s);
    s.page_entries.clear();
    const size_t n = s.bitmaps.size();
    if (n == 0) return;
    // One array of the final size, because page_entries keeps pointers to its elements and growing
    // storage would move them.
    s.owned_entries = std::make_unique<TexturePageEntry[]>(n);
    s.owned_entry_count = int32_t(n);
    s.owns_entries = true;
    for (size_t i = 0; i < n; ++i) {
        const int16_t w = int16_t(s.bitmaps[i]->width()), h = int16_t(s.bitmaps[i]->height());
        TexturePageEntry& e = s.owned_entries[i];
        // Each frame fills its own texture, so source, target and bounding sizes are all the
        // bitmap's and the offsets are 0. The texture is -1 when no slot was made.
        e = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(i < s.texture_slots.size() ? s.texture_slots[i] : -1)};
        s.page_entries.push_back(&e);
    }
}

void sprite_free_textures(Sprite& s)
{
    for (int32_t& slot : s.texture_slots) {
        texture_free(slot);
        // The list keeps its length, but no freed slot number stays behind to be used again.
        slot = -1;
    }
}

bool sprite_bitmaps_from_texture_pages(Sprite& s)
{
    // Collected apart and moved into the sprite at the end, so a failure on any frame leaves the
    // present bitmaps untouched.
    std::vector<std::unique_ptr<Bitmap>> read;
    for (int32_t i = 0; i < s.frame_count && size_t(i) < s.page_entries.size(); ++i) {
        const TexturePageEntry* e = s.page_entries[size_t(i)];
        if (!e || e->source_width <= 0 || e->source_height <= 0) return false;
        // The target is the source scaled up by a whole factor; a target smaller than its source
        // (a factor that truncates to 0) cannot be placed and fails the read.
        const int d = int(float(e->target_width) / float(e->source_width));
        if (d < 1) return false;
        uint32_t* px = gfx_read_texture_region(texture_get(e->texture), e->source_x, e->source_y, e->source_width,
                                               e->source_height);
        if (!px) return false;
        // The bitmap is made at the scale of the source pixels: with a factor of 2, a bounding
        // width of 128 gives 64 and a target x of 10 gives 5.
        const int w = e->bounding_width / d, h = e->bounding_height / d;
        auto b = std::make_unique<Bitmap>();
        b->init_filled(w, h, 0);
        if (b->valid()) {
            // Zero is fully transparent, so the border that was trimmed from the frame on the page
            // does not count as opaque.
            std::memset(b->pixels(), 0, b->size());
            const int x0 = e->target_x / d, y0 = e->target_y / d;
            for (int r = 0; r < e->source_height; ++r) {
                const int y = y0 + r;
                // Pixels that would land outside the bitmap are skipped, which keeps the write
                // below in bounds.
                if (y < 0 || y >= b->height()) continue;
                for (int c = 0; c < e->source_width; ++c) {
                    const int x = x0 + c;
                    if (x >= 0 && x < b->width())
                        b->pixels()[size_t(y) * size_t(b->width()) + size_t(x)] = px[size_t(r) * size_t(e->source_width) + size_t(c)];
                }
            }
        }
        // Freed before the validity test, so both ways out release the buffer.
        std::free(px);
        if (!b->valid()) return false;
        read.push_back(std::move(b));
    }
    s.bitmaps = std::move(read);
    return true;
}

bool sprite_skeleton_slots_at_point(const Sprite& s, const Instance* instance, float x, float y, int32_t list)
{
    if (s.kind != SPRITE_SKELETON || !s.skeleton || !instance) return false;
    // The instance's image index may be negative or past the end of the track, so it is wrapped to
    // the track's length before the skeleton is asked.
    const float frame = frame_wrap(instance->image_index, g_sprite_skeleton.track_length_frames(instance));
    return g_sprite_skeleton.slots_at_point(s.skeleton, instance, frame, x, y, list);
}
