// gfx/jpeg_decoder.cpp: JPEG decoding through libjpeg from a memory source.
//
// libjpeg's default error exit ends the process; the error manager here jumps back instead, so a corrupt
// picture (a downloaded one too) only gives null.
#include "gfx/jpeg_decoder.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx_log.h"
#include "gfx/png_codec.h"  // IMAGE_MAX_PIXELS

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void error_exit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    gfx_log_debug("JPEG: %s", text);
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void output_message(j_common_ptr) {}

// The memory source: when the data runs out it supplies an end-of-image marker.
const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

void source_init(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo)
{
    cinfo->src->next_input_byte = END_OF_IMAGE;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long n)
{
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t skip = size_t(n) < src->bytes_in_buffer ? size_t(n) : src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void source_term(j_decompress_ptr) {}

// Where the decoded rows go: a buffer given by the caller, or (buffer null) a new one of the
// picture's size. With `header_only` nothing is decoded.
struct Target {
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    bool header_only = false;
};

// Decodes `data` into the target; the pixels (null on failure, or for a header-only read) and the
// sizes out. A buffer made here is the caller's to free.
uint8_t* decode(const uint8_t* data, size_t size, const Target& target, int* width, int* height)
{
    *width = *height = 0;
    if (!data || size == 0) return nullptr;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr source;
    uint8_t* volatile owned = nullptr;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = error_exit;
    err.base.output_message = output_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(owned);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    source.init_source = source_init;
    source.fill_input_buffer = source_fill;
    source.skip_input_data = source_skip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = source_term;
    cinfo.src = &source;
    int header;
    do {
        header = jpeg_read_header(&cinfo, FALSE);
    } while (header == JPEG_HEADER_TABLES_ONLY);
    if (header != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (uint64_t(cinfo.image_width) * cinfo.image_height > IMAGE_MAX_PIXELS) {
        gfx_log_debug("JPEG: picture too large");
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (target.header_only) {
        *width = int(cinfo.image_width);
        *height = int(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Grey and colour pictures decode straight into RGBA rows (libjpeg-turbo's extended colour space
    // writes alpha 255); four-component pictures keep their four bytes as they are.
    const bool direct = cinfo.num_components != 4;
    if (direct) cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height), components = cinfo.output_components;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (components != 4 || (target.buffer && bytes > target.capacity)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    uint8_t* pixels = target.buffer;
    if (!pixels) {
        owned = static_cast<uint8_t*>(std::malloc(bytes));
        if (!owned) {
            jpeg_destroy_decompress(&cinfo);
            return nullptr;
        }
        pixels = owned;
    }
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION n = cinfo.output_height - y < 16 ? cinfo.output_height - y : 16;
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels + size_t(y + i) * size_t(w) * 4;
        if (jpeg_read_scanlines(&cinfo, rows, n) == 0) break;
    }
    // Rows the decoder never wrote are cleared: no stale heap bytes reach a picture.
    const size_t written = size_t(cinfo.output_scanline) * size_t(w) * 4;
    if (written < bytes) std::memset(pixels + written, 0, bytes - written);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *width = w;
    *height = h;
    return pixels;
}

}  // namespace

uint32_t* jpeg_decode_rgba(const uint8_t* data, size_t size, int* width, int* height)
{
    return reinterpret_cast<uint32_t*>(decode(data, size, Target{}, width, height));
}

bool jpeg_read_size(const uint8_t* data, size_t size, int* width, int* height)
{
    Target header;
    header.header_only = true;
    decode(data, size, header, width, height);
    return *width > 0 && *height > 0;
}

bool jpeg_decode_into(const uint8_t* data, size_t size, int* width, int* height, uint8_t* buffer, size_t capacity)
{
    if (!buffer) return false;
    Target into;
    into.buffer = buffer;
    into.capacity = capacity;
    return decode(data, size, into, width, height) != nullptr;
}
