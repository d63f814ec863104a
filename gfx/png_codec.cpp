// gfx/png_codec.cpp: PNG decoding through libpng from memory (palette, grey, 16-bit and interlaced
// pictures all become 8-bit RGBA) and PNG encoding into memory.
//
// libpng reports errors by longjmp: the functions that call it keep only plain data in their frames.
#include "gfx/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx_log.h"
#include "gfx/image_downscale.h"
#include "gfx/texture.h"
#include "io/file_handle.h"
#include "runtime/hash.h"

namespace {

/// The one shared decoder: what it decoded and from which bytes.
struct PngDecoder {
    bool failed = false;
    const uint8_t* source = nullptr;
    size_t source_size = 0;
    // The address and size alone can't tell whether a buffer was refilled with another picture;
    // the hash can.
    uint32_t source_hash = 0;
    bool downscaled = false;
    int scale = 1;
    int width = -1, height = -1;
    // A malloc block owned by the decoder; png_decode_rgba lends it out, so callers must not free
    // it.
    uint8_t* image = nullptr;
};
// Null while no picture is kept. A failed decode frees it again, so between calls it holds a
// finished picture or nothing.
PngDecoder* g_decoder = nullptr;

// The read position in the caller's bytes. `at` never passes `size`, which keeps the subtraction
// in read_callback from wrapping.
struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void read_callback(png_structp png, png_bytep out, png_size_t n)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    if (n > s->size - s->at) png_error(png, "read past the end of the data");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

// libpng requires that an error handler never returns; the jump lands at the setjmp of the
// function that made `png`.
void error_callback(png_structp png, png_const_charp message)
{
    gfx_log_debug("PNG: %s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on; only errors end it.
void warning_callback(png_structp, png_const_charp) {}

// Decodes `data` into `buffer` (allocated here when null). Sizes out; false on any failure.
bool decode(const uint8_t* data, size_t size, uint8_t* buffer, size_t capacity, uint8_t** out_image, int* out_w,
            int* out_h, bool header_only)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        gfx_log_error("not a PNG picture");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_callback, warning_callback);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    // Reading starts at 8 because the signature has already been checked; png_set_sig_bytes below
    // tells libpng the same number.
    ReadState state{data, size, 8};
    // Both pointers change after setjmp and are read after a longjmp, so the pointers themselves
    // must be volatile or their values would be indeterminate there.
    uint8_t* volatile owned = nullptr;
    png_bytep* volatile rows = nullptr;
    // Every png_error below comes back here. `owned` stays null when the caller gave the buffer,
    // so the cleanup frees only what was allocated in this function.
    if (!info || !end_info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr);
        std::free(owned);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &state, read_callback);
    png_set_sig_bytes(png, 8);
    // libpng's own default limit is a million pixels per side; it is lifted so that the pixel
    // count checked below decides. A 16384 x 16384 picture is exactly 2^28 pixels and still
    // passes.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (uint64_t(w) * uint64_t(h) > IMAGE_MAX_PIXELS) png_error(png, "picture too large");
    // The header path leaves before `out_image` is used, so png_read_size may pass null for it.
    if (header_only) {
        *out_w = int(w);
        *out_h = int(h);
        png_destroy_read_struct(&png, &info, &end_info);
        return true;
    }
    // Deflate packs at most 1032 bytes into one: a picture whose rows need more than that many
    // times the bytes left cannot be whole. Refused here, before a buffer of its full size is
    // allocated, since a damaged header can claim a gigabyte in a few hundred bytes.
    const uint64_t raw_row = (uint64_t(w) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8 + 1;
    // A 1000 x 1000 picture of 8-bit RGBA has rows of 4001 bytes, one of them the filter byte, so
    // 4001000 bytes in all. With 3876 bytes left the bound is 3877 * 1032 = 4001064 and it passes;
    // with 3875 left it is refused.
    if (raw_row * h > (uint64_t(size - state.at) + 1) * 1032) png_error(png, "the image data is too short for the picture's size");
    const int colour = png_get_color_type(png, info);
    bool palette_alpha = false;
    // Expanding a palette gives four channels when it has transparency entries and three when it
    // has none, so this must be known before deciding whether to add an alpha channel.
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_bytep trans = nullptr;
        int count = 0;
        png_color_16p values = nullptr;
        palette_alpha = png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &trans, &count, &values) &&
                        count > 0;
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Types that would end up with three channels get an opaque fourth one after the colour, which
    // gives the order R, G, B, A.
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB || (colour == PNG_COLOR_TYPE_PALETTE && !palette_alpha))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
    // 16-bit channels become 8 bits: the output has room for 4 bytes per pixel.
    png_set_strip_16(png);
    // Lets png_read_image run all passes of an interlaced picture; it has to be set before
    // png_read_update_info.
    png_set_interlace_handling(png);
    // Applies the transformations chosen above to `info`; only after this does png_get_rowbytes
    // give the size of an output row.
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    // The row pointers and the capacity check both rely on 4 bytes per pixel, so any other layout
    // stops here before a pixel is written.
    if (row_bytes != size_t(w) * 4) png_error(png, "unexpected row layout");
    const size_t bytes = row_bytes * size_t(h);
    uint8_t* image = buffer;
    if (image) {
        if (bytes > capacity) png_error(png, "the picture does not fit the buffer");
    } else {
        owned = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (!owned) png_error(png, "out of memory");
        image = owned;
    }
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image + size_t(y) * row_bytes;
    png_read_image(png, rows);
    // The chunks after the pixels are read too, so a file cut off behind its image data fails as a
    // whole.
    png_read_end(png, end_info);
    png_destroy_read_struct(&png, &info, &end_info);
    std::free(rows);
    *out_image = image;
    *out_w = int(w);
    *out_h = int(h);
    // A buffer allocated here now belongs to the caller, who frees it with free.
    return true;
}

// Halves the picture in place while the scale allows and both sides are at least 2.
void downscale(uint8_t* image, int& w, int& h, int scale)
{
    // Only `w` and `h` shrink; the block keeps the size it was allocated with.
    image_halve_for_scale(reinterpret_cast<uint32_t*>(image), w, h, scale);
}

void write_callback(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Nothing is buffered, so there is nothing to do, but the function must exist: given null, libpng
// would use its default flush, which treats the io pointer as a FILE.
void flush_callback(png_structp) {}

}  // namespace

const uint32_t* png_decode_rgba(const uint8_t* data, size_t size, int* width, int* height, bool allow_downscale)
{
    const int scale = allow_downscale ? g_texture_scale : 1;
    const uint32_t hash = data ? hash_bytes32(data, size) : 0;
    if (g_decoder) {
        // The kept picture answers only for the very same bytes and settings.
        const PngDecoder& d = *g_decoder;
        // The scale is part of the key because the kept picture is already halved; after a change
        // of g_texture_scale it has to be decoded again.
        if (!d.failed && d.source == data && d.source_size == size && d.source_hash == hash && d.scale == scale) {
            *width = d.width;
            *height = d.height;
            return reinterpret_cast<const uint32_t*>(d.image);
        }
        // Pointers returned by earlier calls end here, even when the new decode then fails.
        png_decoder_free();
    }
    g_decoder = new PngDecoder;
    g_decoder->source = data;
    g_decoder->source_size = size;
    g_decoder->source_hash = hash;
    g_decoder->scale = scale;
    uint8_t* image = nullptr;
    int w = -1, h = -1;
    if (!decode(data, size, nullptr, 0, &image, &w, &h, false)) {
        png_decoder_free();
        *width = *height = -1;
        return nullptr;
    }
    downscale(image, w, h, scale);
    g_decoder->image = image;
    g_decoder->width = *width = w;
    g_decoder->height = *height = h;
    return reinterpret_cast<const uint32_t*>(image);
}

// `capacity` must hold the picture at full size, since halving comes after decoding: 4096 x 4096
// needs 67108864 bytes whatever the scale. The shared decoder is left alone. A failure midway can
// leave some rows already written in `buffer`.
bool png_decode_into(const uint8_t* data, size_t size, int* width, int* height, uint8_t* buffer, size_t capacity,
                     bool allow_downscale)
{
    uint8_t* image = nullptr;
    int w = -1, h = -1;
    *width = *height = -1;
    // A null buffer is refused first, because decode would take it as a request to allocate.
    if (!buffer || !decode(data, size, buffer, capacity, &image, &w, &h, false)) return false;
    downscale(image, w, h, allow_downscale ? g_texture_scale : 1);
    *width = w;
    *height = h;
    return true;
}

// The size is the one in the header, before any halving, and both values are -1 on failure.
bool png_read_size(const uint8_t* data, size_t size, int* width, int* height)
{
    png_decoder_free();
    int w = -1, h = -1;
    const bool ok = decode(data, size, nullptr, 0, nullptr, &w, &h, true);
    *width = w;
    *height = h;
    return ok;
}

// Ends every pointer that png_decode_rgba has handed out. Calling it with nothing kept does
// nothing.
void png_decoder_free()
{
    if (!g_decoder) return;
    std::free(g_decoder->image);
    delete g_decoder;
    g_decoder = nullptr;
}

// `out` is emptied at the start and again on an error, so a failed encode never leaves part of a
// PNG in it.
bool png_encode_rgba(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out)
{
    out.clear();
    if (!pixels || width < 1 || height < 1) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_callback, warning_callback);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(rows);
        out.clear();
        return false;
    }
    png_set_write_fn(png, &out, write_callback, flush_callback);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(height)));
    if (!rows) png_error(png, "out of memory");
    // libpng takes row pointers without const, hence the cast; writing only reads the pixels.
    for (int y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(y) * size_t(width)));
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    return true;
}

bool png_save_file(const char* name, const uint32_t* pixels, int width, int height)
{
    std::vector<uint8_t> bytes;
    if (!png_encode_rgba(pixels, width, height, bytes)) {
        gfx_log_debug("cannot encode %s", name ? name : "(no name)");
        return false;
    }
    // Written through a file handle, as every saver of the player writes its files.
    FileHandle* file = file_handle_open(name, "wb");
    // Both an open that fails and a write that falls short count as a failed save.
    if (!file || file_handle_write_bytes(file, bytes.data(), 1, int32_t(bytes.size())) != int32_t(bytes.size())) {
        if (file) file->write_back = false;
        file_handle_close(file);
        gfx_log_debug("cannot save %s", name ? name : "(no name)");
        return false;
    }
    // The result of closing counts too: a save is reported as done only when the close succeeds.
    if (file_handle_close(file)) return true;
    gfx_log_debug("cannot save %s", name ? name : "(no name)");
    return false;
}
