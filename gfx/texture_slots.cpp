// gfx/texture_slots.cpp: the texture slot table and the textures made for it.
#include "gfx/texture_slots.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "runtime/log.h"

// Hands out indices into a table of separately allocated slot records, and ties each used record
// to a device texture. Most creators make a texture from pixels or an encoded blob, then pass it
// to slot_for, which takes an index from texture_slot_alloc and fills the record through
// slot_fill. Lookups go through texture_slot_get, where an index out of range and an unused slot
// both become null, so one test covers both. Freeing a texture leaves its record in place for
// reuse, which keeps the other indices stable until texture_slots_forget drops the table.
std::vector<TextureSlot*> g_texture_slots;
bool g_surface_depth_enabled = SURFACE_DEPTH_INITIAL;
int32_t g_texture_debug_level = 0;
// The default is a function that returns null, not a null pointer, because debug_log calls through
// it without a test.
const char* (*g_texture_slot_group_name)(int32_t slot) = [](int32_t) -> const char* { return nullptr; };

namespace {

// Fills slot `index` with a texture that holds a width x height picture; the texel size comes
// from the device texture's own size (padded to powers of two for pixel textures).
void slot_fill(int32_t index, Texture* t, int width, int height, int device_width, int device_height)
{
    TextureSlot* s = g_texture_slots[size_t(index)];
    s->texture = t;
    s->width = int16_t(width);
    s->height = int16_t(height);
    // A 100 x 50 picture in a 128 x 64 device texture gets 1/128 and 1/64, so texture_width_scaled
    // gives 100/128 = 0.78125. A device size of 0 or less falls back to 1.0 and avoids the
    // division.
    s->texel_width = device_width > 0 ? 1.0f / float(device_width) : 1.0f;
    s->texel_height = device_height > 0 ? 1.0f / float(device_height) : 1.0f;
    s->used = 1;
    // The link back to the slot is what lets debug_log get from a texture to its index.
    if (t) t->slot = index;
}

// A slot for a texture already made; frees the texture when no slot can be had.
int32_t slot_for(Texture* t, int width, int height, int device_width, int device_height)
{
    // Lets from_pixels hand over the result of gfx_texture_from_rgba untested.
    if (!t) return -1;
    const int32_t index = texture_slot_alloc();
    if (index < 0) {
        gfx_texture_free(t);
        return -1;
    }
    slot_fill(index, t, width, height, device_width, device_height);
    return index;
}

int32_t from_pixels(const uint32_t* pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1) return -1;
    TextureInfo info;
    Texture* t = gfx_texture_from_rgba(pixels, width, height, &info);
    return slot_for(t, width, height, info.width, info.height);
}

int32_t from_blob(const uint8_t* blob, size_t size, bool scalable)
{
    TextureInfo info;
    Texture* t = gfx_texture_from_blob(blob, size, &info, TEXFMT_RGBA8, scalable);
    if (!t) return -1;
    // The picture size comes from the blob's info and the texel size from the texture itself, as
    // the two can differ.
    return slot_for(t, info.width, info.height, t->width, t->height);
}

int debug_log(const Texture* t, const char* what)
{
    // -1 means the texture has no slot; 0 means it has one, whether or not a line was printed.
    if (!t || t->slot < 0) return -1;
    if (g_texture_debug_level < 1) return 0;
    if (const char* group = g_texture_slot_group_name(t->slot)) {
        g_log_error->print("Texture page %d of group %s %s (%d x %d)\n", t->slot, group, what, t->width, t->height);
    } else if (g_texture_debug_level >= 2) {
        g_log_debug->print("Texture page %d %s\n", t->slot, what);
    }
    return 0;
}

}  // namespace

// The slot is not marked used here, so a second call before slot_fill returns the same index
// again. With slots 0 to 2 and slot 1 freed the answer is 1; with all three in use a fourth record
// is appended and the answer is 3.
int32_t texture_slot_alloc()
{
    for (size_t i = 0; i < g_texture_slots.size(); ++i)
        if (!g_texture_slots[i]->used) return int32_t(i);
    // Tested after the scan, so a table at its limit can still reuse freed slots.
    if (g_texture_slots.size() >= size_t(TEXTURE_SLOT_LIMIT)) return -1;
    g_texture_slots.push_back(new TextureSlot);
    return int32_t(g_texture_slots.size() - 1);
}

int32_t texture_create(int width, int height, const void* data, size_t size)
{
    // The byte count alone tells raw pixels from a blob: for 64 x 64, exactly 16384 bytes are
    // taken as pixels. The factors are widened to 64 bits before multiplying so that the product
    // cannot overflow an int.
    if (width > 0 && height > 0 && uint64_t(size) == uint64_t(width) * uint64_t(height) * 4)
        return from_pixels(static_cast<const uint32_t*>(data), width, height);
    const int32_t index = from_blob(static_cast<const uint8_t*>(data), size, false);
    if (index >= 0) {
        // The slot's size is the one asked for; the texel size stays the device texture's.
        g_texture_slots[size_t(index)]->width = int16_t(width);
        g_texture_slots[size_t(index)]->height = int16_t(height);
    }
    return index;
}

int32_t texture_create_alpha(int width, int height, const uint8_t* coverage)
{
    if (!coverage || width < 1 || height < 1) return -1;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    // Coverage 0x80 becomes 0x80FFFFFF: alpha in the top byte, white below it.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(coverage[i]) << 24 | 0xFFFFFFu;
    // A texture that cannot be made leaves no slot behind.
    return from_pixels(pixels.data(), width, height);
}

int32_t texture_create_from_bitmap(const Bitmap& bitmap)
{
    if (!bitmap.valid()) return -1;
    return from_pixels(bitmap.pixels(), bitmap.width(), bitmap.height());
}

int32_t texture_create_from_image_data(const Image& image, int width, int height)
{
    Bitmap bitmap;
    bitmap.init_from_image_keyed(image, false, false);
    // The second loader runs only when the first leaves the bitmap invalid; an image that neither
    // accepts ends in -1 before any resize.
    if (!bitmap.valid()) bitmap.init_from_image(image, false, false);
    if (!bitmap.valid()) return -1;
    if (bitmap.width() != width || bitmap.height() != height) bitmap.resize(width, height);
    return texture_create_from_bitmap(bitmap);
}

int32_t texture_create_from_image(const uint8_t* blob, size_t size) { return from_blob(blob, size, false); }

int32_t texture_create_target(int width, int height, bool is_target, bool explicit_format, int format_kind)
{
    uint32_t flags = 0;
    // The explicit-format and depth flags apply to targets only, while the format chosen below is
    // passed on for plain textures too.
    if (is_target) {
        flags = TEXCREATE_TARGET;
        if (explicit_format) flags |= TEXCREATE_EXPLICIT_FORMAT;
        if (g_surface_depth_enabled) flags |= TEXCREATE_DEPTH;
    }
    const int format = format_kind == 1 ? TEXFMT_RGBA16F : format_kind == 2 ? TEXFMT_RGBA32F : TEXFMT_RGBA8;
    Texture* t = gfx_texture_create(width, height, 1, flags, format);
    if (!t) return -1;
    return slot_for(t, width, height, t->width, t->height);
}

int32_t texture_create_for_device(Texture* texture, int width, int height)
{
    const int32_t index = texture_slot_alloc();
    // Unlike slot_for, this leaves the texture alone when no slot can be had, so the caller still
    // has to release it.
    if (index < 0) return -1;
    slot_fill(index, texture, width, height, width, height);
    return index;
}

int32_t texture_create_from_page(const uint8_t* blob, size_t size, uint32_t flags)
{
    return from_blob(blob, size, (flags & 1) != 0);
}

// The pointer stays valid while the table grows, because the vector moves only pointers and not
// the records.
TextureSlot* texture_slot_touch(int32_t index)
{
    if (index < 0 || size_t(index) >= g_texture_slots.size()) return nullptr;
    return g_texture_slots[size_t(index)];
}

TextureSlot* texture_slot_get(int32_t index)
{
    TextureSlot* s = texture_slot_touch(index);
    return s && s->used ? s : nullptr;
}

bool texture_exists(int32_t index) { return texture_slot_get(index) != nullptr; }

Texture* texture_get(int32_t index)
{
    TextureSlot* s = texture_slot_get(index);
    return s ? s->texture : nullptr;
}

float texture_width_scaled(int32_t index)
{
    TextureSlot* s = texture_slot_get(index);
    return s ? float(s->width) * s->texel_width : 1.0f;
}

float texture_height_scaled(int32_t index)
{
    TextureSlot* s = texture_slot_get(index);
    return s ? float(s->height) * s->texel_height : 1.0f;
}

bool texture_upload(int32_t index, const uint32_t* pixels)
{
    TextureSlot* s = texture_slot_get(index);
    if (!s || !s->texture) return false;
    // The pixel array must match the slot's picture size, not the device texture's possibly padded
    // size.
    return gfx_texture_upload_pixels(s->texture, s->width, s->height, pixels);
}

void texture_bind(int32_t index) { gfx_set_texture(0, texture_get(index)); }

void texture_free(int32_t index)
{
    // A second call for the same index finds the slot unused and does nothing.
    TextureSlot* s = texture_slot_get(index);
    if (!s) return;
    if (s->texture) gfx_texture_free(s->texture);
    s->texture = nullptr;
    s->used = 0;
}

void texture_release_all_gpu(bool all) { gfx_texture_release_all_gpu(all); }

void texture_slots_free_all()
{
    // Textures go first, since the next step deletes the records that hold their pointers.
    for (size_t i = 0; i < g_texture_slots.size(); ++i) texture_free(int32_t(i));
    texture_slots_forget();
}

void texture_slots_forget()
{
    for (TextureSlot* s : g_texture_slots) delete s;
    // Swapping with an empty vector also gives back the table's storage, which clear() need not
    // do; the next slot is index 0 again.
    std::vector<TextureSlot*>().swap(g_texture_slots);
}

int texture_debug_log_release(const Texture* texture) { return debug_log(texture, "released"); }
int texture_debug_log_upload(const Texture* texture) { return debug_log(texture, "made"); }
