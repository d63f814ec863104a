// gfx/texture_slots.h: the texture slot table: every texture that game content draws with, by index.
//
// Texture pages of the data file, font pages, surfaces and textures made at run time each take a
// slot; sprites, backgrounds, fonts and tiles name their pictures by slot index (directly, or through
// the page number of a texture-page entry). Slots are never removed: a freed slot keeps its record
// with `used` = 0 and is the first to be reused. Indices stay below TEXTURE_SLOT_LIMIT, so a number
// at or above it can name something else (a texture-page entry, see assets/texture_page.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Texture;
class Bitmap;
class Image;

/// One slot: the device texture and the size of the picture it holds.
struct TextureSlot {
    Texture* texture = nullptr;
    int16_t width = 0, height = 0;      ///< the picture's size (the device texture may be padded)
    float texel_width = 1.0f;           ///< 1 / the device texture's width
    float texel_height = 1.0f;
    uint8_t used = 0;
};

/// No slot index reaches this; numbers from here up are texture-page entry handles.
constexpr int32_t TEXTURE_SLOT_LIMIT = 1 << 24;

/// The slot table: index = slot index; the size is the slot count and only grows.
extern std::vector<TextureSlot*> g_texture_slots;
/// Texture debug-message level: 0 none, 1 pages of texture groups, 2 or more every page.
extern int32_t g_texture_debug_level;
/// The name of the texture group holding a slot, or null (the texture-group store's answer,
/// installed at start-up; the default knows no group).
extern const char* (*g_texture_slot_group_name)(int32_t slot);

/// Index of the first unused slot; when none, a new slot record is appended. The caller fills the
/// slot. -1 when the table is at TEXTURE_SLOT_LIMIT.
int32_t texture_slot_alloc();

/// A slot from w x h raw pixels (R, G, B, A bytes) when `size` = w x h x 4, else from an encoded
/// "RAW " or PNG blob of `size` bytes. A blob outside the data file and the built-in image table
/// becomes the texture's own and must be a malloc block. -1 when no texture can be made.
int32_t texture_create(int width, int height, const void* data, size_t size);
/// A slot whose pixels are white with the given 8-bit coverage as alpha; -1 (slot freed) on failure.
int32_t texture_create_alpha(int width, int height, const uint8_t* coverage);
/// A slot holding the bitmap's pixels; -1 for an invalid bitmap.
int32_t texture_create_from_bitmap(const Bitmap& bitmap);
/// A slot from a 24-bit (opaque) or 32-bit (alpha kept) image through a temporary bitmap, scaled to
/// width x height when the image has another size; -1 for an image of another format or no pixels.
int32_t texture_create_from_image_data(const Image& image, int width, int height);
/// A slot from a "RAW " or PNG blob (kept by the texture as for texture_create); -1 when unreadable.
int32_t texture_create_from_image(const uint8_t* blob, size_t size);
/// A slot for an existing device texture with that size; texel sizes 1/width and 1/height.
int32_t texture_create_for_device(Texture* texture, int width, int height);
/// Surfaces ask their render targets for a depth-stencil buffer while this is set (the surface code sets it).
extern bool g_surface_depth_enabled;
/// Surfaces, the application surface among them, start with depth-stencil buffers: depth tests and
/// vector-sprite masks work without the game asking; a game turns them off for the surfaces it makes next.
inline constexpr bool SURFACE_DEPTH_INITIAL = true;
/// The texture debug messages off and surfaces with depth buffers, as every game starts (each pass
/// of the restart loop).
inline void texture_slot_settings_reset()
{
    g_texture_debug_level = 0;
    g_surface_depth_enabled = SURFACE_DEPTH_INITIAL;
}
/// A slot holding a new width x height device texture with one mip level: a render target when
/// `is_target` (with a depth-stencil buffer while g_surface_depth_enabled), its format kind 1 RGBA16F,
/// 2 RGBA32F, any other RGBA8. Texel sizes follow the device texture. -1 when none can be made.
int32_t texture_create_target(int width, int height, bool is_target, bool explicit_format, int format_kind);
/// A texture page of the data file: as texture_create_from_image, with bit 0 of `flags` letting the
/// texture scale halve a PNG page.
int32_t texture_create_from_page(const uint8_t* blob, size_t size, uint32_t flags);

/// True when the index names a used slot.
bool texture_exists(int32_t index);
/// The slot when in range and used, else null.
TextureSlot* texture_slot_get(int32_t index);
/// The slot's device texture when in range and used, else null.
Texture* texture_get(int32_t index);
/// Picture width x texel width (the part of the device texture the picture covers); 1.0 when unused.
float texture_width_scaled(int32_t index);
float texture_height_scaled(int32_t index);
/// The slot record even when unused; null out of range.
TextureSlot* texture_slot_touch(int32_t index);

/// Copies the slot's width x height pixels into its device texture; false when it has none.
bool texture_upload(int32_t index, const uint32_t* pixels);
/// Binds the slot's device texture to stage 0; an unused slot binds none (the white texture).
void texture_bind(int32_t index);
/// Frees the device texture and marks the slot unused.
void texture_free(int32_t index);
/// Releases the device objects of every device texture; those marked to survive and render targets
/// stay unless `all`.
void texture_release_all_gpu(bool all);
/// Frees every used slot's texture, every slot record and the table (shut-down).
void texture_slots_free_all();
/// Frees the slot records and the table only, leaving the textures to their owner.
void texture_slots_forget();

/// Called by the device layer when it releases or makes a texture's device objects: -1 for a
/// texture without a slot; otherwise a line on the error channel when a texture group holds the
/// slot (and the level is 1 or more), or on the debug channel for other pages at level 2 or more.
int texture_debug_log_release(const Texture* texture);
int texture_debug_log_upload(const Texture* texture);
