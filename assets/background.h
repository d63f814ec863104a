// assets/background.h: backgrounds (single-image assets, also tilesets) and the background store.
//
// A background read from the BGND chunk draws from its texture-page entry in the data-file image
// and has no pixels of its own; a background made at run time (from a file, the screen, a surface,
// a colour or a gradient, or as a copy) owns its Bitmap, its texture slot and its page entry.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/texture_page.h"
#include "gfx/bitmap.h"

class Image;
struct ImageRegion;

/// Format of the names given to backgrounds made at run time ("%d" is the new index).
constexpr const char* BACKGROUND_GENERATED_NAME = "__newbackground%d";
/// A BGND record: name, three flags, page entry, record version; with the newer systems and version 2
/// or later the tileset fields follow up to 64 bytes, then the tile-id table.
constexpr uint32_t BACKGROUND_RECORD_SIZE = 24;
constexpr uint32_t BACKGROUND_TILESET_RECORD_SIZE = 64;

/// One background.
struct Background {
    int32_t width = 0, height = 0;
    uint8_t transparent = 0;   ///< colour-key flag used when pixels are made from an image
    uint8_t smooth = 0;        ///< edge smoothing used with it
    uint8_t preload = 0;       ///< the texture is made ready on the device when it is made
    int32_t texture_slot = -1; ///< own texture slot, -1 none
    std::unique_ptr<Bitmap> bitmap;          ///< pixels of run-time backgrounds; null for data-file ones
    TexturePageEntry* page_entry = nullptr;  ///< in the data-file image, or owned
    uint8_t owns_page_entry = 0;
    int32_t tile_width = 0, tile_height = 0; ///< tileset: size of one tile
    int32_t tileset_words[3] = {0, 0, 0};    ///< further tileset fields of the record
    int32_t frames_per_tile = 0;
    int32_t tile_count = 0;
    int64_t frame_length = 0;                ///< microseconds per animation frame
    const uint8_t* tile_ids = nullptr;       ///< in the data-file image: tile_count x frames_per_tile words

    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background();
};

/// Entry `tile * frames_per_tile + frame` of the tile-id table (read without alignment needs);
/// 0 when the background has no table or the position lies outside it.
int32_t background_tile_id(const Background& b, int32_t tile, int32_t frame);

// --- Background methods -------------------------------------------------------------------

void background_clear(Background& b);
/// Fills from the BGND record at image offset `record`. False (load error set) when the record, its
/// page entry or its tile-id table does not lie inside the file, or its tile counts are negative.
bool background_load_record(Background& b, const ImageRegion& chunk, uint32_t record);
void background_assign(Background& b, const Background& other);
/// A `width` x `height` picture of one opaque colour (0x00BBGGRR). Sizes below 1 or too large
/// leave the background empty (a debug line).
void background_create_blank(Background& b, int32_t width, int32_t height, uint32_t colour, bool preload);
/// As blank, with a gradient of `kind` (Bitmap::init_gradient) from colour 1 to colour 2.
void background_create_gradient(Background& b, int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                int32_t kind, bool preload);
/// Pixels, texture and own page entry from an image (clamped to the device's texture size).
void background_from_image(Background& b, const Image& image, bool transparent, bool smooth, bool preload,
                           bool keyed);
/// As background_from_image for decoded pixels a caller already holds (R, G, B, A bytes per pixel);
/// false, with the background left as it was, when they cannot be used (null, a size below 1 or
/// too large).
bool background_load_pixels(Background& b, const uint32_t* pixels, int32_t width, int32_t height, bool transparent,
                            bool smooth, bool preload, bool keyed);
/// Decodes PNG, JPEG or GIF data into the background (a PNG picture halved as the texture scale
/// asks, the background taking the halved size). False (a debug line naming `what`) for data of
/// another kind or that does not decode: the background is then left as it was.
bool background_load_data(Background& b, const uint8_t* data, size_t size, const char* what, bool transparent,
                          bool smooth, bool preload, bool keyed);
/// Reads (save folder first, then game folder) and decodes the file `name`. False when it cannot be read or decoded: the
/// old picture and texture are kept.
bool background_load_file(Background& b, const char* path, bool transparent, bool smooth, bool preload,
                          bool keyed);
/// Alpha of each own pixel becomes min(own alpha, mean of the other's R, G, B); both need bitmaps.
void background_set_alpha_from(Background& b, const Background& other);
/// Gives a data-file background its own bitmap read back from its texture; false when it already
/// has one or the texture cannot be read.
bool background_make_owned(Background& b);
void background_rebuild_texture(Background& b);
void background_release_texture(Background& b);
/// A 24-bit image of the bitmap's colours (the caller deletes it); null without a valid bitmap.
Image* background_to_image(const Background& b);
/// The texture value (assets/texture_page.h) the background draws from: its page entry's handle
/// when it has an entry, else its texture slot; -1 when neither.
int32_t background_texture(const Background& b);

// --- The store ------------------------------------------------------------------------------

/// The BGND reader; false (load error set) for a malformed chunk.
bool background_load_chunk(const ImageRegion& chunk);
/// Null outside 0..count-1 and for an empty slot.
Background* background_get(int32_t index);
bool background_exists(int32_t index);
/// First filled slot whose name equals `name` byte for byte, or -1.
int32_t background_find(const char* name);
/// The name, or the empty text for an invalid or empty slot.
const char* background_name(int32_t index);
int32_t background_count();
/// Appends an empty background with a generated name; answers its index.
int32_t background_add_empty();
/// A background from a file: its index, or -1. A web address ("http://", "https://") answers the
/// index of a new empty background at once and queues its download: the picture fills it when it
/// arrives, and other event 60 fires with the result map (assets/asset_web.h). Without an HTTP
/// client it is refused (-1, a debug line).
int32_t background_add_from_file(const char* name, bool transparent, bool smooth, bool preload);
/// Loads a file into the slot (made when empty); false for a bad index or a missing file. A web
/// address queues the download into that slot (made when empty) and answers false.
bool background_replace_from_file(int32_t index, const char* name, bool transparent, bool smooth, bool preload);
bool background_store_assign(int32_t destination, int32_t source);
int32_t background_store_duplicate(int32_t index);
bool background_store_delete(int32_t index);
void background_store_clear();
/// Releases every background's own texture slot (pages of data-file backgrounds are not theirs).
void background_store_release_textures();
/// Makes every run-time background's texture again from its bitmap (prepared when preload) and
/// points its own page entry at the new slot; a background without an entry gets one. Data-file
/// backgrounds, which draw from their texture pages, are left as they are.
void background_store_rebuild_textures();
void background_store_shutdown();
