// gfx/gif_decoder.cpp: the first frame of a GIF through giflib.
//
// The first frame may be smaller than the logical screen and sit at an offset: it is composed onto the
// screen there, clipped to it, and never read beyond its own raster. Screen pixels it does not cover take
// the frame's transparent index when it has one (so they are transparent), else the screen's background
// colour.
#include "gfx/gif_decoder.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>

#include "gfx/gfx_log.h"
#include "gfx/png_codec.h"  // IMAGE_MAX_PIXELS

namespace {

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int read_callback(GifFileType* gif, GifByteType* out, int n)
{
    auto* s = static_cast<ReadState*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t left = s->size - s->at;
    const size_t take = size_t(n) < left ? size_t(n) : left;
    std::memcpy(out, s->data + s->at, take);
    s->at += take;
    return int(take);
}

// The transparent index of a frame from its graphic-control extensions, -1 when none.
int transparent_index(const SavedImage& frame)
{
    int index = -1;
    for (int i = 0; i < frame.ExtensionBlockCount; ++i) {
        const ExtensionBlock& e = frame.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount >= 4 && e.Bytes && (e.Bytes[0] & 1)) index = e.Bytes[3];
    }
    return index;
}

}  // namespace

uint32_t* gif_decode_rgba(const uint8_t* data, size_t size, int* width, int* height)
{
    *width = *height = 0;
    if (!data || size == 0) return nullptr;
    ReadState state{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&state, read_callback, &error);
    if (!gif) {
        gfx_log_debug("GIF: cannot open (%d)", error);
        return nullptr;
    }
    auto fail = [&](const char* why) -> uint32_t* {
        gfx_log_debug("GIF: %s", why);
        DGifCloseFile(gif, &error);
        return nullptr;
    };
    if (DGifSlurp(gif) != GIF_OK) return fail("cannot decode");
    if (gif->ImageCount < 1 || !gif->SavedImages) return fail("no frame");
    const int w = gif->SWidth, h = gif->SHeight;
    if (w < 1 || h < 1) return fail("empty screen");
    if (uint64_t(w) * uint64_t(h) > IMAGE_MAX_PIXELS) return fail("picture too large");
    const SavedImage& frame = gif->SavedImages[0];
    auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 4));
    if (!pixels) return fail("out of memory");
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    const int transparent = transparent_index(frame);
    const GifImageDesc& d = frame.ImageDesc;
    auto colour_of = [&](int index) {
        // An index past the colour table reads as black.
        return index >= 0 && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
    };
    if (map && map->Colors) {
        const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
        const GifColorType c = colour_of(fill);
        const uint8_t alpha = fill == transparent ? 0 : 0xFF;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            uint8_t* out = pixels + i * 4;
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out[3] = alpha;
        }
    }
    if (map && map->Colors && frame.RasterBits) {
        for (int fy = 0; fy < d.Height; ++fy) {
            const int y = d.Top + fy;
            if (y < 0 || y >= h) continue;
            for (int fx = 0; fx < d.Width; ++fx) {
                const int x = d.Left + fx;
                if (x < 0 || x >= w) continue;
                const int index = frame.RasterBits[size_t(fy) * size_t(d.Width) + size_t(fx)];
                uint8_t* out = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
                const GifColorType c = colour_of(index);
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = index == transparent ? 0 : 0xFF;
            }
        }
    }
    DGifCloseFile(gif, &error);
    *width = w;
    *height = h;
    return reinterpret_cast<uint32_t*>(pixels);
}
