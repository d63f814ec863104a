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

}  // namespace

uint32_t* jpeg_decode_rgba(const uint8_t* data, size_t size, int* width, int* height)
{
    *width = *height = 0;
    if (!data || size == 0) return nullptr;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr source;
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = error_exit;
    err.base.output_message = output_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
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
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height), components = cinfo.output_components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    pixels = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 4));
    row = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(components)));
    if (!pixels || !row) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        return nullptr;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        uint8_t* out = pixels + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, out += 4) {
            const uint8_t* in = row + size_t(x) * size_t(components);
            if (components == 1) {
                out[0] = out[1] = out[2] = in[0];
                out[3] = 0xFF;
            } else if (components == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xFF;
            } else {
                std::memcpy(out, in, 4);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    *width = w;
    *height = h;
    return reinterpret_cast<uint32_t*>(pixels);
}
