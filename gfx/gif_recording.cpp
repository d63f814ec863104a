// gfx/gif_recording.cpp: the recording table, frames from surfaces, and writing the animation.
#include "gfx/gif_recording.h"

#include <cstdlib>
#include <cstring>

#include "gfx/colour_cube.h"
#include "gfx/neuquant.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

std::vector<GifRecording*> g_gif_handles;

namespace {

// Size of a new recording's output buffer; it grows as the GIF is written.
constexpr int32_t OUTPUT_BUFFER_SIZE = 16384;
// GIF stores sizes and delays in 16-bit fields.
constexpr int32_t GIF_FIELD_MAX = 65535;
// The animation-looping application extension: identifier and authentication code, then the
// sub-block "1, loop count 0" (loop for ever).
const GifByteType LOOP_IDENTIFIER[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
const GifByteType LOOP_FOREVER[3] = {1, 0, 0};

ColorMapObject* make_cube_map()
{
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colour_cube_colour(uint8_t(i), &colours[i].Red, &colours[i].Green, &colours[i].Blue);
    return GifMakeMapObject(256, colours);
}

GifRecording* recording_at(int32_t handle)
{
    if (handle < 0 || size_t(handle) >= g_gif_handles.size()) return nullptr;
    return g_gif_handles[size_t(handle)];
}

// Gives back the encoder (with its frames) and the recording; the buffer stays.
void recording_close(GifRecording* rec)
{
    if (rec->gif) {
        GifFreeSavedImages(rec->gif);
        int error = 0;
        EGifCloseFile(rec->gif, &error);
        rec->gif = nullptr;
    }
    delete rec;
}

// Packs a cube index's colour as a pixel word (red in the low byte).
uint32_t cube_word(uint8_t index)
{
    uint8_t r, g, b;
    colour_cube_colour(index, &r, &g, &b);
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// Fills the raster from the surface pixels (sw x sh) with the frame's top-left at (x, y) of the
// surface; frame pixels whose source lies outside the surface keep what the raster holds.
void map_fixed(GifByteType* raster, const GifRecording* rec, const uint32_t* pixels, int32_t sw, int32_t sh,
               int64_t x, int64_t y)
{
    for (int64_t r = 0; r < rec->height; ++r) {
        const int64_t sy = y + r;
        if (sy < 0 || sy >= sh) continue;
        for (int64_t c = 0; c < rec->width; ++c) {
            const int64_t sx = x + c;
            if (sx < 0 || sx >= sw) continue;
            const uint32_t word = pixels[sy * sw + sx];
            raster[r * rec->width + c] = colour_cube_index(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16));
        }
    }
}

// Learns a colour table from the frame's pixels (outside the surface: the background colour) and
// maps the raster through it. False when the frame is too small to learn from or its pixels
// cannot be held.
bool map_quantised(GifByteType* raster, ColorMapObject* map, const GifRecording* rec, const uint32_t* pixels,
                   int32_t sw, int32_t sh, int64_t x, int64_t y)
{
    const size_t count = size_t(rec->width) * size_t(rec->height);
    if (count < size_t(NEU_QUANT_MIN_PIXELS)) return false;
    auto* words = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    if (!words) return false;
    const uint32_t background = cube_word(rec->background);
    for (size_t i = 0; i < count; ++i) words[i] = background;
    for (int64_t r = 0; r < rec->height; ++r) {
        const int64_t sy = y + r;
        if (sy < 0 || sy >= sh) continue;
        for (int64_t c = 0; c < rec->width; ++c) {
            const int64_t sx = x + c;
            if (sx >= 0 && sx < sw) words[size_t(r * rec->width + c)] = pixels[sy * sw + sx];
        }
    }
    NeuQuant q;
    neuquant_init(&q, 30);
    const bool learnt = neuquant_set_pixels(&q, words, rec->width, rec->height);
    std::free(words);
    if (!learnt) return false;
    neuquant_build(&q);
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Blue = GifByteType(q.colour_map[i][0]);
        map->Colors[i].Green = GifByteType(q.colour_map[i][1]);
        map->Colors[i].Red = GifByteType(q.colour_map[i][2]);
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = q.pixels[i];
        raster[i] = GifByteType(neuquant_lookup(&q, int32_t((w >> 16) & 0xFF), int32_t((w >> 8) & 0xFF),
                                                int32_t(w & 0xFF)));
    }
    return true;
}

// Writes the GIF into the recording's buffer and gives back the encoder. False when the encoder
// failed (the encoder is given back all the same).
//
// giflib 5.2's spew closes the encoder, and that close frees neither the frames nor the global
// map we set (writing the screen descriptor replaces it with a copy, which the close frees):
// both are freed here.
bool recording_spew(GifRecording* rec)
{
    GifFileType* gif = rec->gif;
    rec->gif = nullptr;
    ColorMapObject* cube = gif->SColorMap;
    SavedImage* frames = gif->SavedImages;
    const int frame_count = gif->ImageCount;
    if (EGifSpew(gif) == GIF_OK) {
        GifFileType holder;
        std::memset(&holder, 0, sizeof holder);
        holder.SavedImages = frames;
        holder.ImageCount = frame_count;
        GifFreeSavedImages(&holder);
        GifFreeMapObject(cube);
        return true;
    }
    // A failed spew stops before closing: close here. The close frees the global map the encoder
    // holds, which is ours unless the screen descriptor was already written.
    const bool replaced = gif->SColorMap != cube;
    GifFreeSavedImages(gif);
    int error = 0;
    EGifCloseFile(gif, &error);
    if (replaced) GifFreeMapObject(cube);
    return false;
}

// Takes an open recording out of its slot; null for a bad handle or an empty slot.
GifRecording* recording_take(int32_t handle)
{
    GifRecording* rec = recording_at(handle);
    if (rec) g_gif_handles[size_t(handle)] = nullptr;
    return rec;
}

}  // namespace

int32_t handle_table_alloc_slot()
{
    for (size_t i = 0; i < g_gif_handles.size(); ++i)
        if (!g_gif_handles[i]) return int32_t(i);
    const size_t first_new = g_gif_handles.size();
    g_gif_handles.resize(first_new == 0 ? 1 : first_new * 2, nullptr);
    return int32_t(first_new);
}

int gif_buffer_write(GifFileType* gif, const GifByteType* bytes, int n)
{
    const auto buffer = int32_t(reinterpret_cast<intptr_t>(gif->UserData));
    // A buffer the script deleted meanwhile fails the encode (the save answers -1) rather than
    // ending the game with the illegal-index error; a refused write is no success either.
    if (n < 0 || !buffer_get(buffer)) return 0;
    return buffer_write_raw_by_index(buffer, bytes, n) == BUFFER_OK ? n : 0;
}

void gif_recordings_free_all()
{
    for (GifRecording*& rec : g_gif_handles) {
        if (!rec) continue;
        const int32_t buffer = rec->buffer;
        recording_close(rec);
        buffer_destroy(buffer);
        rec = nullptr;
    }
    g_gif_handles.clear();
    g_gif_handles.shrink_to_fit();
}

void builtin_gif_open(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, -1);
    if (argc < 2) {
        runtime_error("gif_open: a width and a height are needed", false);
        return;
    }
    const int32_t width = arg_int(args, 0), height = arg_int(args, 1);
    if (width < 1 || width > GIF_FIELD_MAX || height < 1 || height > GIF_FIELD_MAX) {
        g_log_debug->print("gif_open: size %d x %d is outside 1 to %d\n", width, height, GIF_FIELD_MAX);
        return;
    }
    const int32_t handle = handle_table_alloc_slot();
    const int32_t buffer = buffer_create(OUTPUT_BUFFER_SIZE, BUFFER_GROW, 1);
    if (buffer < 0) return;
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), gif_buffer_write, &error);
    ColorMapObject* cube = gif ? make_cube_map() : nullptr;
    if (!cube) {
        // Nothing is kept of a failed open: the slot stays free and the buffer goes.
        if (gif) EGifCloseFile(gif, &error);
        buffer_destroy(buffer);
        g_log_debug->print("gif_open: the encoder could not be opened (%d)\n", error);
        return;
    }
    auto* rec = new GifRecording;
    rec->gif = gif;
    rec->buffer = buffer;
    rec->width = width;
    rec->height = height;
    if (argc >= 3) {
        const uint32_t colour = arg_uint(args, 2);
        rec->background = colour_cube_index(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = rec->background;
    gif->SColorMap = cube;
    gif->ExtensionBlockCount = 0;
    gif->ExtensionBlocks = nullptr;
    g_gif_handles[size_t(handle)] = rec;
    value_set_real(result, handle);
}

void builtin_gif_add_frame(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, -1);
    const bool quantise = argc < 6 || arg_int(args, 5) != 0;
    GifRecording* rec = recording_at(arg_int(args, 0));
    const int32_t surface = arg_int(args, 1);
    int32_t sw = 0, sh = 0;
    if (!rec || !g_buffer_hooks.surface_size || !g_buffer_hooks.surface_read ||
        !g_buffer_hooks.surface_size(surface, sw, sh))
        return;
    int32_t delay = arg_int(args, 2);
    delay = delay < 0 ? 0 : delay > GIF_FIELD_MAX ? GIF_FIELD_MAX : delay;
    const int64_t x = argc >= 5 ? arg_int(args, 3) : 0, y = argc >= 5 ? arg_int(args, 4) : 0;

    // The frame's parts are built first and handed to a new saved image only when all are there.
    // Every frame has its own colour table, starting as the cube.
    ColorMapObject* map = GifMakeMapObject(256, rec->gif->SColorMap->Colors);
    const size_t count = size_t(rec->width) * size_t(rec->height);
    auto* raster = static_cast<GifByteType*>(std::malloc(count));
    int extension_count = 0;
    ExtensionBlock* extensions = nullptr;
    GifByteType gcb[4];
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, delay, NO_TRANSPARENT_COLOR};
    const size_t gcb_size = EGifGCBToExtension(&control, gcb);
    auto release = [&]() {
        GifFreeMapObject(map);
        std::free(raster);
        GifFreeExtensions(&extension_count, &extensions);
    };
    if (!map || !raster ||
        GifAddExtensionBlock(&extension_count, &extensions, APPLICATION_EXT_FUNC_CODE, sizeof LOOP_IDENTIFIER,
                             const_cast<GifByteType*>(LOOP_IDENTIFIER)) == GIF_ERROR ||
        GifAddExtensionBlock(&extension_count, &extensions, CONTINUE_EXT_FUNC_CODE, sizeof LOOP_FOREVER,
                             const_cast<GifByteType*>(LOOP_FOREVER)) == GIF_ERROR ||
        GifAddExtensionBlock(&extension_count, &extensions, GRAPHICS_EXT_FUNC_CODE, unsigned(gcb_size), gcb) ==
            GIF_ERROR) {
        release();
        return;
    }
    std::memset(raster, rec->background, count);

    uint32_t* pixels = g_buffer_hooks.surface_read(surface);
    if (!pixels) {
        release();
        value_set_real(result, 0);
        return;
    }
    if (quantise && !map_quantised(raster, map, rec, pixels, sw, sh, x, y)) {
        // Too few pixels to learn a table from (or no memory for them): this frame keeps the cube.
        g_log_debug->print("gif_add_frame: a %d x %d frame cannot be quantised; using the fixed colours\n",
                           rec->width, rec->height);
        map_fixed(raster, rec, pixels, sw, sh, x, y);
    } else if (!quantise) {
        map_fixed(raster, rec, pixels, sw, sh, x, y);
    }
    std::free(pixels);

    SavedImage* frame = GifMakeSavedImage(rec->gif, nullptr);
    if (!frame) {
        release();
        return;
    }
    frame->ImageDesc.Left = 0;
    frame->ImageDesc.Top = 0;
    frame->ImageDesc.Width = rec->width;
    frame->ImageDesc.Height = rec->height;
    frame->ImageDesc.Interlace = false;
    frame->ImageDesc.ColorMap = map;
    frame->RasterBits = raster;
    frame->ExtensionBlockCount = extension_count;
    frame->ExtensionBlocks = extensions;
    value_set_real(result, 0);
}

void builtin_gif_save(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    GifRecording* rec = recording_take(arg_int(args, 0));
    if (!rec) return;
    const int32_t buffer = rec->buffer;
    bool ok = recording_spew(rec);
    delete rec;
    if (ok) {
        Buffer* b = buffer_get(buffer);
        ok = b && b->save_region(arg_string(args, 1), 0, -1);
        if (!ok) g_log_debug->print("gif_save: the file could not be written\n");
    } else {
        g_log_debug->print("gif_save: the GIF could not be encoded\n");
    }
    buffer_destroy(buffer);
    if (ok) value_set_real(result, 0);
}

void builtin_gif_save_buffer(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    GifRecording* rec = recording_take(arg_int(args, 0));
    if (!rec) return;
    const int32_t buffer = rec->buffer;
    const bool ok = recording_spew(rec);
    delete rec;
    if (!ok) {
        g_log_debug->print("gif_save_buffer: the GIF could not be encoded\n");
        buffer_destroy(buffer);
        return;
    }
    // The buffer now belongs to the script.
    value_set_real(result, buffer);
}

void gif_builtins_register()
{
    builtin_register("gif_add_frame", builtin_gif_add_frame, 3);
    builtin_register("gif_save", builtin_gif_save, 2);
    builtin_register("gif_save_buffer", builtin_gif_save_buffer, 1);
    builtin_register("gif_open", builtin_gif_open, BUILTIN_ARGC_ANY);
}
