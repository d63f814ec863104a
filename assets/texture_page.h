// assets/texture_page.h: the data file's texture pages (TXTR), the texture-page entries (TPAG) that name
// rectangles on them, and texture values: a slot index or a checked handle of a page entry.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/texture_slots.h"

struct ImageRegion;

/// A rectangle of a texture page placed in an asset's frame. Entries of the data file are read and
/// patched in place in the file image; sprites made at run time build their own.
struct TexturePageEntry {
    int16_t source_x = 0, source_y = 0;            ///< on the texture page
    int16_t source_width = 0, source_height = 0;
    int16_t target_x = 0, target_y = 0;            ///< offset inside the asset's frame
    int16_t target_width = 0, target_height = 0;
    int16_t bounding_width = 0, bounding_height = 0;  ///< the asset's full frame size
    int16_t texture = -1;  ///< page number in the file; after the TXTR chunk the texture slot (-1: unusable)
};
static_assert(sizeof(TexturePageEntry) == 22, "texture-page entries are 22 bytes in the data file");

/// Page number -> texture slot (-1 for a page whose blob could not be made into a texture).
extern std::vector<int32_t> g_texture_page_slots;

/// The TXTR reader: one texture slot per page, then every TPAG entry patched once from page number to
/// slot, then the texture groups remapped. False (load error set) for a malformed chunk.
bool texture_load_chunk(const ImageRegion& chunk);
/// The slot of a page of the file, -1 when there is no such page.
int32_t texture_page_slot(int32_t page);
/// Frees the pages' textures, the page table and every entry handle (start of a load, shut-down).
void texture_pages_free();

/// A texture value names a texture slot (0 .. TEXTURE_SLOT_LIMIT - 1) or a page entry
/// (TEXTURE_SLOT_LIMIT + its handle index); -1 names nothing. Scripts see these numbers, never
/// addresses, and every use checks them.
constexpr int32_t TEXTURE_VALUE_ENTRY_BASE = TEXTURE_SLOT_LIMIT;
/// The texture value of an entry (registered on first use); -1 for null.
int32_t texture_entry_value(const TexturePageEntry* entry);
/// The entry a texture value names, or null (a slot index, an unknown or a forgotten handle).
TexturePageEntry* texture_entry_from_value(int32_t value);
/// Drops the handle of an entry that is being freed; its value then names nothing.
void texture_entry_forget(const TexturePageEntry* entry);
/// The texture slot a texture value draws from: the entry's slot, or the value itself; -1 when none.
int32_t texture_value_slot(int32_t value);
/// True when the entry is usable: its slot exists. Quad kernels refuse other entries.
bool texture_entry_usable(const TexturePageEntry* entry);
