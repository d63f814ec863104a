// assets/background.cpp: backgrounds (pixels, textures, page entries), the BGND reader and the background store.
#include "assets/background.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "assets/asset_web.h"
#include "data/data_image.h"
#include "data/load_error.h"
#include "gfx/gif_decoder.h"
#include "gfx/image.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"

namespace {

// The store: one slot per background (null: empty), each with its owned name (empty: none).
struct BackgroundTable {
    // Runs parallel to names: an index means the same background in both, so they must grow,
    // shrink and clear together.
    std::vector<std::unique_ptr<Background>> records;
    std::vector<std::string> names;
};
BackgroundTable g_background_table;

// Sides a page entry can hold (its fields are 16-bit).
constexpr int32_t SIDE_MAX = 32767;

bool size_usable(int32_t width, int32_t height)
{
    // The area limit matters besides the side limit, because the byte size must fit a signed
    // 32-bit number: 32767 x 16384 needs 2147418112 bytes and passes, 32767 x 16385 needs
    // 2147549180 and fails. The side tests come first, so no negative value reaches the unsigned
    // casts.
    return width >= 1 && height >= 1 && width <= SIDE_MAX && height <= SIDE_MAX &&
           uint64_t(width) * uint64_t(height) * 4 <= uint64_t(INT32_MAX);
}

void entry_free(Background& b)
{
    // An entry read from the data file lies inside the file image and must not be deleted; for
    // that kind just the pointer is dropped below.
    if (b.owns_page_entry && b.page_entry) {
        // background_texture hands this pointer to texture_entry_value, so it is forgotten while
        // it still names a live entry, before the delete.
        texture_entry_forget(b.page_entry);
        delete b.page_entry;
    }
    b.page_entry = nullptr;
    b.owns_page_entry = 0;
}

// An own page entry covering the whole bitmap on the background's own texture slot.
void entry_build(Background& b)
{
    entry_free(b);
    if (!b.bitmap || !b.bitmap->valid()) return;
    // The narrowing holds because the ways of making a picture check its sides against SIDE_MAX
    // first.
    const int16_t w = int16_t(b.bitmap->width()), h = int16_t(b.bitmap->height());
    // Source, target and bounding sizes are all the bitmap's, so the picture is drawn whole and
    // unscaled. The slot is copied in, which is why the texture has to exist before the entry is
    // built.
    b.page_entry = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(b.texture_slot)};
    b.owns_page_entry = 1;
}

// Texture from the bitmap, prepared when preload, and an own page entry.
void texture_and_entry_build(Background& b)
{
    background_rebuild_texture(b);
    entry_build(b);
}

std::string generated_name(int32_t index)
{
    char text[64];
    std::snprintf(text, sizeof text, BACKGROUND_GENERATED_NAME, index);
    return text;
}

Background* slot_fill(int32_t index)
{
    // The index must already be inside the table; callers check it. A filled slot is returned as
    // it is, with its contents.
    auto& slot = g_background_table.records[size_t(index)];
    if (!slot) {
        slot = std::make_unique<Background>();
        // A deleted slot, or one the data file left empty, has no name and gets a generated one; a
        // name that is present stays.
        if (g_background_table.names[size_t(index)].empty()) g_background_table.names[size_t(index)] = generated_name(index);
    }
    return slot.get();
}

}  // namespace

Background::~Background() { background_clear(*this); }

int32_t background_tile_id(const Background& b, int32_t tile, int32_t frame)
{
    // A background without a tile table, or a tile or frame outside it, gives tile id 0.
    if (!b.tile_ids || tile < 0 || frame < 0 || tile >= b.tile_count || frame >= b.frames_per_tile) return 0;
    // The table is stored tile by tile. With 4 frames per tile, tile 2 frame 1 is entry 2 * 4 + 1
    // = 9, at byte 36. The 64-bit product keeps large tables from overflowing.
    return image_load_i32(b.tile_ids + (int64_t(tile) * b.frames_per_tile + frame) * 4);
}

// ---- Background methods ----

void background_clear(Background& b)
{
    b.bitmap.reset();
    b.width = b.height = 0;
    b.transparent = b.smooth = b.preload = 0;
    entry_free(b);
    background_release_texture(b);
    b.tile_width = b.tile_height = 0;
    b.tileset_words[0] = b.tileset_words[1] = b.tileset_words[2] = 0;
}

// Takes a file offset, not a chunk offset. On failure the background may be partly filled, so the
// caller has to discard it, as background_load_chunk does.
bool background_load_record(Background& b, const ImageRegion& r, uint32_t at)
{
    background_clear(b);
    // The first test keeps the unsigned subtraction from wrapping round when the offset lies
    // before the chunk.
    if (at < r.offset || !r.has(at - r.offset, BACKGROUND_RECORD_SIZE))
        return load_error_set("a background record at offset %u lies outside the BGND chunk", at);
    const uint8_t* p = r.image + at;
    const char* name = nullptr;
    if (!region_text(r, image_load_u32(p), name))
        return load_error_set("the background record at offset %u has a name outside the file", at);
    // The name can be null even though the read succeeded; the messages below need some text to
    // print.
    if (!name) name = "(unnamed)";
    const uint32_t entry = image_load_u32(p + 16);
    if (entry != 0) {
        // The entry is used in place rather than copied, so it must be aligned for its type as
        // well as lie inside the file.
        if (!image_has(r.image_size, entry, sizeof(TexturePageEntry)) || entry % alignof(TexturePageEntry) != 0)
            return load_error_set("background %s: its texture-page entry lies outside the file", name);
        // owns_page_entry stays 0 from the clear above, which marks this entry as borrowed. The
        // file image must therefore outlive the background.
        b.page_entry = reinterpret_cast<TexturePageEntry*>(r.image + entry);
        b.width = b.page_entry->bounding_width;
        b.height = b.page_entry->bounding_height;
    }
    b.transparent = image_load_u32(p + 4) != 0;
    b.smooth = image_load_u32(p + 8) != 0;
    b.preload = image_load_u32(p + 12) != 0;
    const int32_t version = image_load_i32(p + 20);
    // The tileset fields exist just in this layout; for other records the bytes after the base
    // record are not read as such.
    if (g_format.new_systems && version >= 2) {
        const uint64_t rel = uint64_t(at - r.offset);
        if (!r.has(rel, BACKGROUND_TILESET_RECORD_SIZE))
            return load_error_set("background %s: its tileset fields run past the BGND chunk", name);
        b.tile_width = image_load_i32(p + 24);
        b.tile_height = image_load_i32(p + 28);
        for (int k = 0; k < 3; ++k) b.tileset_words[k] = image_load_i32(p + 32 + 4 * k);
        const int32_t frames = image_load_i32(p + 44), tiles = image_load_i32(p + 48);
        // Negative counts are refused before the unsigned casts below would turn them into huge
        // ones.
        if (frames < 0 || tiles < 0) return load_error_set("background %s: %d tiles of %d frames", name, tiles, frames);
        // Even two counts of 2147483647 give 2^64 - 2^34 + 4 bytes, which still fits 64 bits, so
        // the range check sees the true size.
        const uint64_t table = uint64_t(uint32_t(frames)) * uint64_t(uint32_t(tiles)) * 4;
        if (!r.has(rel + BACKGROUND_TILESET_RECORD_SIZE, table))
            return load_error_set("background %s: its tile-id table runs past the BGND chunk", name);
        // The counts are stored after the table has passed its range check, since
        // background_tile_id trusts them as its bounds.
        b.frames_per_tile = frames;
        b.tile_count = tiles;
        std::memcpy(&b.frame_length, p + 56, 8);
        // Points into the file image without a copy. An empty table is kept as null, which
        // background_tile_id answers with 0.
        b.tile_ids = table ? p + BACKGROUND_TILESET_RECORD_SIZE : nullptr;
    }
    return true;
}

void background_assign(Background& b, const Background& other)
{
    // Without this, the clear below would wipe the source before it is copied.
    if (&b == &other) return;
    background_clear(b);
    b.width = other.width;
    b.height = other.height;
    b.transparent = other.transparent;
    b.smooth = other.smooth;
    b.preload = other.preload;
    // An entry from the data file can be shared, since neither side frees it. An owned one cannot:
    // two backgrounds would delete the same entry.
    const bool shared = other.page_entry && !other.owns_page_entry;
    if (shared) b.page_entry = other.page_entry;
    if (other.bitmap && other.bitmap->valid()) {
        b.bitmap = std::make_unique<Bitmap>();
        b.bitmap->init_copy(*other.bitmap);
        // The copy gets a texture of its own from its copied pixels; sharing the slot would free
        // it twice.
        background_rebuild_texture(b);
        if (!shared) entry_build(b);
    }
}

namespace {

// Empty background with a debug line when the size cannot be a picture.
bool size_check(const char* what, int32_t width, int32_t height)
{
    // The callers have already cleared the background, so a refusal leaves it empty.
    if (size_usable(width, height)) return true;
    g_log_debug->print("%s: %d x %d is not a usable picture size; the background stays empty\n", what, width, height);
    return false;
}

void bitmap_take(Background& b, std::unique_ptr<Bitmap> bitmap, const char* what)
{
    // The bitmap is used up either way: on this path it is destroyed when the function returns.
    if (!bitmap->valid()) {
        g_log_debug->print("%s: the picture could not be made; the background stays empty\n", what);
        return;
    }
    // The size is read before the move, which leaves the local pointer null.
    b.width = bitmap->width();
    b.height = bitmap->height();
    b.bitmap = std::move(bitmap);
    texture_and_entry_build(b);
}

}  // namespace

void background_create_blank(Background& b, int32_t width, int32_t height, uint32_t colour, bool preload)
{
    background_clear(b);
    // Set before the bitmap is taken, because background_rebuild_texture reads it to decide
    // whether to prepare the texture at once.
    b.preload = preload;
    if (!size_check("background_create_colour", width, height)) return;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->init_filled(width, height, colour);
    bitmap_take(b, std::move(bitmap), "background_create_colour");
}

void background_create_gradient(Background& b, int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                int32_t kind, bool preload)
{
    background_clear(b);
    b.preload = preload;
    if (!size_check("background_create_gradient", width, height)) return;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->init_gradient(width, height, colour1, colour2, kind);
    bitmap_take(b, std::move(bitmap), "background_create_gradient");
}

namespace {

// Makes `bitmap` the background's picture: scaled down to the texture size limit when larger,
// then given its texture and page entry.
void bitmap_install(Background& b, std::unique_ptr<Bitmap> bitmap)
{
    const int limit = gfx_get_texture_size_limit();
    int32_t w = bitmap->width(), h = bitmap->height();
    if (bitmap->valid() && (w > limit || h > limit)) {
        g_log_debug->print("Background of %d x %d is larger than the texture size limit %d: scaled down\n", w, h, limit);
        // Each side is cut to the limit by itself, so the proportions can change: with a limit of
        // 4096, a 5000 x 1000 picture becomes 4096 x 1000.
        w = w > limit ? limit : w;
        h = h > limit ? limit : h;
        bitmap->resize(w, h);
    }
    // The background's width and height come from the bitmap after scaling, not from the original
    // picture.
    bitmap_take(b, std::move(bitmap), "background");
}

// Decodes a PNG, JPEG or GIF file's bytes into a bitmap of its size. PNG and JPEG pictures are
// decoded straight into the bitmap's words; GIF pictures are copied from the decoder's array. A PNG
// picture is halved as the texture scale asks (a picture added at run time is decoded now), and
// then moved into a bitmap of its new size. Null for data none of them can read and for sizes a
// background cannot have.
std::unique_ptr<Bitmap> decode_picture(const uint8_t* data, size_t size)
{
    auto bitmap = std::make_unique<Bitmap>();
    int w = 0, h = 0, dw = 0, dh = 0;
    bool ok = false;
    // The format is chosen by the leading bytes, not by a file extension, and the length is tested
    // before those bytes are read.
    if (data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        // The header's size is checked before any memory is reserved, so a picture too large for a
        // background is refused without being decoded.
        uint32_t* px = jpeg_read_size(data, size, &w, &h) && size_usable(w, h) ? bitmap->allocate_for_decode(w, h) : nullptr;
        // The size decoded must equal the size announced, as the words were allocated for exactly
        // that.
        ok = px && jpeg_decode_into(data, size, &dw, &dh, reinterpret_cast<uint8_t*>(px), bitmap->size()) && dw == w &&
             dh == h;
    } else if (data && size >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        uint32_t* px = png_read_size(data, size, &w, &h) && size_usable(w, h) ? bitmap->allocate_for_decode(w, h) : nullptr;
        // A PNG may come out smaller than its header says, because of the halving, but not larger
        // than the allocated words.
        ok = px && png_decode_into(data, size, &dw, &dh, reinterpret_cast<uint8_t*>(px), bitmap->size(), true) &&
             dw >= 1 && dh >= 1 && dw <= w && dh <= h;
        if (ok && (dw != w || dh != h)) {
            // The halved picture's rows lie packed at the start of the full-size words.
            auto halved = std::make_unique<Bitmap>();
            uint32_t* to = halved->allocate_for_decode(dw, dh);
            ok = to != nullptr;
            // Has to happen before the assignment below, which frees the bitmap that px points
            // into. A 512 x 512 picture halved to 256 x 256 copies 256 * 256 words.
            if (ok) std::memcpy(to, px, halved->size());
            bitmap = std::move(halved);
        }
    } else if (data && size >= 4 && std::memcmp(data, "GIF8", 4) == 0) {
        uint32_t* decoded = gif_decode_rgba(data, size, &w, &h);  // malloc'd
        // A GIF's size is known here once it is decoded, so the size check follows the decoding
        // instead of preceding it.
        uint32_t* px = decoded && size_usable(w, h) ? bitmap->allocate_for_decode(w, h) : nullptr;
        if (px) std::memcpy(px, decoded, bitmap->size());
        std::free(decoded);
        ok = px != nullptr;
    }
    // Data with none of the three signatures also ends here, since ok was never set.
    if (!ok) return nullptr;
    return bitmap;
}

}  // namespace

void background_from_image(Background& b, const Image& image, bool transparent, bool smooth, bool preload, bool keyed)
{
    background_clear(b);
    b.transparent = transparent;
    b.smooth = smooth;
    b.preload = preload;
    if (!size_check("background", image.width(), image.height())) return;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->init_from_image_opt(image, transparent, smooth, keyed);
    // When the optional conversion yields no valid bitmap, the plain one is tried, which takes no
    // colour-key choice.
    if (!bitmap->valid()) bitmap->init_from_image(image, transparent, smooth);
    bitmap_install(b, std::move(bitmap));
}

bool background_load_pixels(Background& b, const uint32_t* pixels, int32_t width, int32_t height, bool transparent,
                            bool smooth, bool preload, bool keyed)
{
    // This and the conversion failures below return before the background is touched;
    // background_from_image then clears it.
    if (!pixels || !size_usable(width, height)) return false;
    std::unique_ptr<DibImage> dib(dib_image_new(pixels, width, height));
    std::unique_ptr<Image> image(dib ? dib->to_image(0) : nullptr);
    if (!image) return false;
    background_from_image(b, *image, transparent, smooth, preload, keyed);
    return b.bitmap != nullptr;
}

bool background_load_data(Background& b, const uint8_t* data, size_t size, const char* what, bool transparent,
                          bool smooth, bool preload, bool keyed)
{
    // Decoded into a separate background first: a picture that cannot be used leaves this one as it
    // was. The decoder writes the bitmap's words itself; finishing them is what making the bitmap
    // from a 32-bit image does (opaque unless the alpha is kept, then the colour key).
    std::unique_ptr<Bitmap> bitmap = decode_picture(data, size);
    bool ok = false;
    if (bitmap) {
        // Must precede the installation, which uploads the pixels to a texture: changes made
        // afterwards would not show in it.
        bitmap->finish_decode(transparent, smooth, keyed);
        Background fresh;
        fresh.transparent = transparent;
        fresh.smooth = smooth;
        fresh.preload = preload;
        // May scale the picture down and makes the texture, all in the temporary background, so
        // the old picture survives until the new one has proved good.
        bitmap_install(fresh, std::move(bitmap));
        ok = fresh.bitmap != nullptr;
        if (ok) {
            // Gives up the old pixels, texture and own page entry before the new ones are moved
            // in.
            background_clear(b);
            b.width = fresh.width;
            b.height = fresh.height;
            b.transparent = fresh.transparent;
            b.smooth = fresh.smooth;
            b.preload = fresh.preload;
            b.bitmap = std::move(fresh.bitmap);
            b.texture_slot = fresh.texture_slot;
            // Hands the slot over: otherwise the destructor of the temporary would free the
            // texture that the background now uses.
            fresh.texture_slot = -1;
            // Builds a new entry naming the slot just taken; the temporary's own entry is deleted
            // along with it.
            entry_build(b);
        }
    }
    if (!ok) g_log_debug->print("Background picture %s is not a PNG, JPEG or GIF that can be read\n", what ? what : "");
    return ok;
}

bool background_load_file(Background& b, const char* name, bool transparent, bool smooth, bool preload, bool keyed)
{
    std::vector<uint8_t> bytes;
    if (!name || !asset_file_read(name, bytes)) {
        g_log_debug->print("Background file %s cannot be read\n", name ? name : "");
        return false;
    }
    return background_load_data(b, bytes.data(), bytes.size(), name, transparent, smooth, preload, keyed);
}

void background_set_alpha_from(Background& b, const Background& other)
{
    if (!b.bitmap || !other.bitmap || !b.bitmap->valid() || !other.bitmap->valid()) {
        g_log_debug->print("background_set_alpha_from_background: both backgrounds need pixels of their own\n");
        return;
    }
    // Changes the bitmap in place. The texture still holds the old pixels, so it is made anew,
    // together with the page entry.
    b.bitmap->apply_alpha_mask(*other.bitmap);
    texture_and_entry_build(b);
}

// Turns a background that draws from a shared texture page into one with its own bitmap, texture
// and entry. The region is read back, placed into a frame of the full unscaled size, and the scale
// is put back into the new entry. False means nothing changed, which includes a background that
// already has pixels.
bool background_make_owned(Background& b)
{
    if (b.bitmap) return false;
    const TexturePageEntry* e = b.page_entry;
    // The positive source width also guards the division that finds the scale.
    if (!e || e->source_width <= 0 || e->source_height <= 0) return false;
    if (uint64_t(e->source_width) * uint64_t(e->source_height) * 4 > uint64_t(INT32_MAX)) return false;
    // The target is the source scaled up by a whole factor; a page entry that was scaled down (a
    // factor that truncates to 0) cannot be placed and fails the read.
    const int s = int(float(e->target_width) / float(e->source_width));
    if (s < 1) return false;
    const int w = e->bounding_width / s, h = e->bounding_height / s;
    if (!size_usable(w, h)) return false;
    uint32_t* px = gfx_read_texture_region(texture_get(e->texture), e->source_x, e->source_y, e->source_width,
                                           e->source_height);
    if (!px) return false;
    // Starts as zeros, so the margin that the page entry leaves around its region stays
    // transparent black.
    std::vector<uint32_t> frame(size_t(w) * size_t(h), 0);
    const int x0 = e->target_x / s, y0 = e->target_y / s;
    for (int r = 0; r < e->source_height; ++r) {
        const int y = y0 + r;
        // Rows and columns that would fall outside the frame are dropped, which keeps the write
        // below within the vector.
        if (y < 0 || y >= h) continue;
        for (int c = 0; c < e->source_width; ++c) {
            const int x = x0 + c;
            // The region is packed by its own width, the frame by the full width. In a frame 64
            // wide with an offset of 8, 8, the first source pixel lands at word 8 * 64 + 8 = 520.
            if (x >= 0 && x < w) frame[size_t(y) * size_t(w) + size_t(x)] = px[size_t(r) * size_t(e->source_width) + size_t(c)];
        }
    }
    std::free(px);
    std::unique_ptr<DibImage> dib(dib_image_new(frame.data(), w, h));
    std::unique_ptr<Image> image(dib ? dib->to_image(0) : nullptr);
    if (!image) return false;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->init_from_image_opt(*image, b.transparent, b.smooth, true);
    // The last way to fail; up to here the background is untouched and still draws from its old
    // entry.
    if (!bitmap->valid()) return false;
    // A borrowed entry is only let go, not deleted. Its region has been read, so nothing here
    // needs it any more.
    if (!b.owns_page_entry) b.page_entry = nullptr;
    b.bitmap = std::move(bitmap);
    texture_and_entry_build(b);
    if (b.page_entry) {
        // The new entry covers the bitmap unscaled, so the factor is applied again: a frame 128
        // wide with a factor of 2 is drawn 256 wide, as before.
        b.page_entry->target_width = int16_t(b.page_entry->target_width * s);
        b.page_entry->target_height = int16_t(b.page_entry->target_height * s);
        b.page_entry->bounding_width = b.page_entry->target_width;
        b.page_entry->bounding_height = b.page_entry->target_height;
    }
    return true;
}

void background_rebuild_texture(Background& b)
{
    // The old slot is freed first, even when there turns out to be no bitmap to make a new texture
    // from.
    background_release_texture(b);
    if (!b.bitmap || !b.bitmap->valid()) return;
    b.texture_slot = texture_create_from_bitmap(*b.bitmap);
    if (b.texture_slot >= 0 && b.preload) gfx_texture_prepare(texture_get(b.texture_slot));
    // An own entry is patched in place and keeps its address and rectangle. A borrowed one names a
    // texture page of the data file and must be left alone.
    if (b.owns_page_entry && b.page_entry) b.page_entry->texture = int16_t(b.texture_slot);
}

void background_release_texture(Background& b)
{
    if (b.texture_slot >= 0) texture_free(b.texture_slot);
    b.texture_slot = -1;
    // Keeps the own entry from naming a slot that has been freed and might be given to another
    // texture.
    if (b.owns_page_entry && b.page_entry) b.page_entry->texture = -1;
}

// A background that just draws from a texture page has no bitmap and gives null.
Image* background_to_image(const Background& b) { return b.bitmap ? b.bitmap->to_image24() : nullptr; }

int32_t background_texture(const Background& b)
{
    // The entry is preferred because it carries the rectangle as well as the texture. Without one
    // the plain slot is the answer, -1 when there is no texture.
    if (b.page_entry) return texture_entry_value(b.page_entry);
    return b.texture_slot;
}

// ---- The store ----

bool background_load_chunk(const ImageRegion& r)
{
    background_store_clear();
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the BGND chunk is too short for its count");
    // Indices are signed 32-bit numbers, hence the first limit. The count itself takes 4 bytes: a
    // chunk of 24 bytes has room for 5 offsets.
    if (count > INT32_MAX || !r.has(4, uint64_t(count) * 4))
        return load_error_set("the BGND chunk lists %u backgrounds but holds room for %u", count, (r.length - 4) / 4);
    // Both lists get their full size first, so each background lands at its own index even when
    // others are absent.
    g_background_table.records.resize(count);
    g_background_table.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        // A zero offset marks an absent background; its slot stays null and the later indices do
        // not shift.
        if (at == 0) continue;
        auto b = std::make_unique<Background>();
        if (!background_load_record(*b, r, at)) return false;
        const char* name = nullptr;
        // The result can be ignored: background_load_record has already accepted this same name
        // offset.
        region_text(r, image_load_u32(r.image + at), name);
        g_background_table.records[i] = std::move(b);
        g_background_table.names[i] = name ? name : "";
    }
    return true;
}

Background* background_get(int32_t index)
{
    // An index outside the table and an empty slot look the same to callers: both give null.
    if (index < 0 || size_t(index) >= g_background_table.records.size()) return nullptr;
    return g_background_table.records[size_t(index)].get();
}

bool background_exists(int32_t index) { return background_get(index) != nullptr; }

int32_t background_find(const char* name)
{
    if (!name) return -1;
    // Empty slots are skipped, and among equal names the lowest index wins.
    for (size_t i = 0; i < g_background_table.records.size(); ++i)
        if (g_background_table.records[i] && g_background_table.names[i] == name) return int32_t(i);
    return -1;
}

const char* background_name(int32_t index)
{
    if (!background_get(index)) return g_shared_empty_text;
    // Points into the store's own string, so it lasts until that name changes or the table is
    // resized; callers that keep it longer need a copy.
    return g_background_table.names[size_t(index)].c_str();
}

// Counts empty slots too, so it is the upper bound for indices rather than the number of
// backgrounds that exist.
int32_t background_count() { return int32_t(g_background_table.records.size()); }

int32_t background_add_empty()
{
    const int32_t index = background_count();
    // Appends at the end and does not reuse deleted slots, so an old index does not come to mean a
    // new background this way.
    g_background_table.records.push_back(std::make_unique<Background>());
    g_background_table.names.push_back(generated_name(index));
    return index;
}

namespace {

void slot_give_back(int32_t index)
{
    // Just the last slot can be removed, since taking one from the middle would shift the indices
    // after it.
    if (index + 1 != background_count()) return;
    g_background_table.records.pop_back();
    g_background_table.names.pop_back();
}

// ---- Downloads ----

// What the completion of a download needs: the slot and the flags to decode with.
struct BackgroundWebRequest {
    int32_t index;
    uint32_t flags;  // transparent | smooth << 1 | preload << 2
};

// The completion, on the main thread: the result map, then the picture decoded into the
// background (keyed when not transparent) when the answer was 200 with data and the slot is still
// filled. A picture that cannot be decoded is logged by the decoder, naming the address.
int32_t background_web_done(AsyncNode* node, void* user_data, int32_t* map_out)
{
    const auto* r = static_cast<const BackgroundWebRequest*>(user_data);
    // Runs before any test, so the result map is filled for failed downloads as well.
    const AssetWebResult got = asset_web_result(node, r->index, map_out);
    // The request keeps an index instead of a pointer because the background may be deleted while
    // the download runs.
    Background* b = background_get(r->index);
    if (got.usable && b) {
        // Undoes the packing of web_request: flags of 5 mean transparent and preload, without
        // smooth.
        const bool transparent = r->flags & 1, smooth = r->flags & 2, preload = r->flags & 4;
        background_load_data(*b, got.response.bytes, got.response.size, node->url.c_str(), transparent, smooth, preload,
                             !transparent);
    }
    return ASSET_WEB_EVENT;
}

void web_request(int32_t index, const char* url, bool transparent, bool smooth, bool preload)
{
    const uint32_t flags = uint32_t(transparent) | uint32_t(smooth) << 1 | uint32_t(preload) << 2;
    // The node owns the request from here, and its clean-up deletes it with the matching type, so
    // it is not freed in this file.
    asset_web_queue(url, background_web_done, asset_web_free<BackgroundWebRequest>, new BackgroundWebRequest{index, flags});
}

}  // namespace

int32_t background_add_from_file(const char* name, bool transparent, bool smooth, bool preload)
{
    if (!name) return -1;
    if (asset_web_address(name)) {
        // An empty background now; the picture fills it when the download completes.
        if (asset_web_refused("background_add", name)) return -1;
        const int32_t index = background_add_empty();
        web_request(index, name, transparent, smooth, preload);
        return index;
    }
    // A missing file is refused before a slot is added.
    if (path_resolve_existing(name).empty()) return -1;
    const int32_t index = background_add_empty();
    if (!background_load_file(*background_get(index), name, transparent, smooth, preload, !transparent)) {
        // The slot added above is still the last one, so a failed load leaves the table as it was.
        slot_give_back(index);
        return -1;
    }
    return index;
}

bool background_replace_from_file(int32_t index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (index < 0 || index >= background_count() || !name) return false;
    if (asset_web_address(name)) {
        // The work happens in the completion: the answer is false.
        if (asset_web_refused("background_replace", name)) return false;
        // Fills an empty slot now, since the completion ignores a download whose slot is empty. A
        // background already there keeps its picture until the new one is decoded.
        slot_fill(index);
        web_request(index, name, transparent, smooth, preload);
        return false;
    }
    if (path_resolve_existing(name).empty()) return false;
    return background_load_file(*slot_fill(index), name, transparent, smooth, preload, !transparent);
}

bool background_store_assign(int32_t destination, int32_t source)
{
    const Background* from = background_get(source);
    if (!from || destination < 0 || destination >= background_count()) return false;
    // The source pointer stays good: filling a slot does not resize the table, and assigning a
    // background to itself does nothing.
    background_assign(*slot_fill(destination), *from);
    return true;
}

int32_t background_store_duplicate(int32_t index)
{
    if (!background_exists(index)) return -1;
    const int32_t copy = background_add_empty();
    // Taken after the slot is added. The table holds pointers, so a later growth would not move
    // the background itself.
    Background& b = *background_get(copy);
    background_assign(b, *background_get(index));
    // The answer is not needed: if the pixels cannot be read back, the copy goes on sharing the
    // source's page entry.
    background_make_owned(b);
    return copy;
}

bool background_store_delete(int32_t index)
{
    if (!background_exists(index)) return false;
    // The slot stays in the table as null, so other indices and the count do not change.
    g_background_table.records[size_t(index)].reset();
    g_background_table.names[size_t(index)].clear();
    return true;
}

void background_store_clear()
{
    // Destroys every background, and their destructors free the textures and own page entries.
    g_background_table.records.clear();
    g_background_table.names.clear();
}

// The bitmaps are kept, and background_store_rebuild_textures makes the textures again from them.
void background_store_release_textures()
{
    for (auto& b : g_background_table.records)
        if (b) background_release_texture(*b);
}

void background_store_rebuild_textures()
{
    for (auto& b : g_background_table.records) {
        // A background without pixels of its own has no texture to remake here; it draws from a
        // texture page that this store does not own.
        if (!b || !b->bitmap || !b->bitmap->valid()) continue;
        // The own entry keeps its rectangle (a copy made from a texture page has a scaled one);
        // only its slot changes, so texture values that name it stay good.
        background_rebuild_texture(*b);
        if (!b->page_entry) entry_build(*b);
    }
}

void background_store_shutdown()
{
    background_store_clear();
    // Clearing a vector keeps its memory reserved; this asks for it to be given back as well.
    g_background_table.records.shrink_to_fit();
    g_background_table.names.shrink_to_fit();
}
