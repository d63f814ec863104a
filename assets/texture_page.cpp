// assets/texture_page.cpp: the TXTR reader, patching of the TPAG entries, and texture values.
#include "runtime/format_flags.h"
#include "assets/texture_page.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "assets/texture_group.h"
#include "data/chunk_container.h"
#include "data/data_image.h"
#include "data/load_error.h"
#include "gfx/texture.h"

// Loads the texture pages of a data file, rewrites the page entries in the file image to name the
// loaded textures, and translates between entries and integer values. texture_load_chunk fills
// g_texture_page_slots first, tpage_entries_patch then reads that table, and texture_group_remap
// runs last. Entry values rest on a second pair of tables, g_entry_handles and g_entry_index,
// which texture_pages_free empties together with the page table.
std::vector<int32_t> g_texture_page_slots;

namespace {

// Handles of page entries given out as texture values. An index is never reused, so a value that
// outlives its entry names nothing rather than another entry.
std::vector<TexturePageEntry*> g_entry_handles;
// Reverse of g_entry_handles. The two change together: an entry found here with index i also
// stands at g_entry_handles[i], and a forgotten one is erased here and null there.
std::unordered_map<const TexturePageEntry*, int32_t> g_entry_index;

// The length of the TPAG chunk whose data starts at `offset`; the rest of the image when the chunk
// list does not name it.
uint32_t tpage_length(uint32_t offset, uint32_t image_size)
{
    for (const ChunkInfo& c : g_chunks)
        if (c.offset == offset) return c.length;
    // The clamp keeps the subtraction from wrapping: offset 1200 in an image of 1000 bytes gives
    // 0.
    return image_size - std::min(offset, image_size);
}

// Rewrites every TPAG entry's page number as the slot of that page, once per entry. An entry whose
// page is out of range, or whose page has no texture, becomes unusable (slot -1).
bool tpage_entries_patch(uint8_t* image, uint32_t image_size)
{
    if (g_tpage_list == 0) return true;
    ImageRegion list;
    list.image = image;
    list.image_size = image_size;
    list.offset = g_tpage_list;
    list.length = tpage_length(g_tpage_list, image_size);
    if (!image_has(image_size, list.offset, list.length)) return load_error_set("the TPAG chunk lies outside the file");
    uint32_t count = 0;
    if (!region_u32(list, 0, count)) return load_error_set("the TPAG chunk is too short for its count");
    // The product is taken in 64 bits; in 32 bits a count of 0x40000000 would become 0 and pass.
    if (!list.has(4, uint64_t(count) * 4))
        return load_error_set("the TPAG chunk lists %u entries but holds room for %u", count, (list.length - 4) / 4);
    const int32_t pages = int32_t(g_texture_page_slots.size());
    // Several list positions may name the same entry. Patching it twice would read the new slot as
    // a page number: page 2 turned into slot 5 would next be looked up as page 5.
    std::unordered_set<uint32_t> patched;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(list.data() + 4 + 4 * uint64_t(i));
        if (at == 0) continue;
        // The entry is accessed in place as a struct of 16-bit fields, so an odd offset is
        // refused.
        if (!image_has(image_size, at, sizeof(TexturePageEntry)) || at % alignof(TexturePageEntry) != 0)
            return load_error_set("texture-page entry %u at offset %u lies outside the file or is misaligned", i, at);
        if (!patched.insert(at).second) continue;
        auto* e = reinterpret_cast<TexturePageEntry*>(image + at);
        const int32_t page = e->texture;
        int32_t slot = -1;
        if (page < 0 || page >= pages) {
            load_log_error("Texture-page entry %u names page %d of %d pages: it is not drawn", i, page, pages);
        } else {
            slot = g_texture_page_slots[size_t(page)];
            // The entry's field holds 16 bits, and slot 32768 would be stored as a negative
            // number. The page table keeps the full slot.
            if (slot > INT16_MAX) slot = -1;
        }
        e->texture = int16_t(slot);
    }
    return true;
}

}  // namespace

bool texture_load_chunk(const ImageRegion& r)
{
    texture_pages_free();
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the TXTR chunk is too short for its count");
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("the TXTR chunk lists %u pages but holds room for %u", count, (r.length - 4) / 4);
    const uint32_t record_size = g_format.new_systems ? 12 : 8;
    // Filled with -1 first, so a page skipped below keeps -1 and its entries are patched to
    // unusable. Slots made before an early return stay in the table, where texture_pages_free
    // finds them.
    g_texture_page_slots.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        if (!image_has(r.image_size, at, record_size) || at == 0)
            return load_error_set("texture page %u: its record lies outside the file", i);
        const uint8_t* record = r.image + at;
        const uint32_t flags = image_load_u32(record);
        const int32_t mips = g_format.new_systems ? image_load_i32(record + 4) : 0;
        // The picture's offset is the last word of either record: at byte 4 of 8, or at byte 8 of
        // 12, where the mip count sits between.
        const uint32_t blob = image_load_u32(record + record_size - 4);
        if (blob == 0 || blob >= r.image_size) return load_error_set("texture page %u: its picture lies outside the file", i);
        // The chunk's length bounds the blob from above, and so does the end of the image.
        const uint32_t size = std::min(r.length, r.image_size - blob);
        const int32_t slot = texture_create_from_page(r.image + blob, size, flags);
        if (slot < 0) {
            load_log_error("Texture page %u cannot be made into a texture: its entries are not drawn", i);
            continue;
        }
        g_texture_page_slots[i] = slot;
        if (mips > 0) {
            Texture* t = texture_get(slot);
            t->flags |= TEX_MIPMAPS;
            t->mip_limit = mips;
        }
    }
    if (!tpage_entries_patch(r.image, r.image_size)) return false;
    texture_group_remap();
    return true;
}

int32_t texture_page_slot(int32_t page)
{
    if (page < 0 || size_t(page) >= g_texture_page_slots.size()) return -1;
    return g_texture_page_slots[size_t(page)];
}

void texture_pages_free()
{
    for (int32_t slot : g_texture_page_slots) texture_free(slot);
    std::vector<int32_t>().swap(g_texture_page_slots);
    std::vector<TexturePageEntry*>().swap(g_entry_handles);
    g_entry_index.clear();
}

int32_t texture_entry_value(const TexturePageEntry* entry)
{
    if (!entry) return -1;
    auto it = g_entry_index.find(entry);
    if (it != g_entry_index.end()) return TEXTURE_VALUE_ENTRY_BASE + it->second;
    // Keeps the sum of base and index inside int32_t.
    if (g_entry_handles.size() >= size_t(INT32_MAX - TEXTURE_VALUE_ENTRY_BASE)) return -1;
    const int32_t index = int32_t(g_entry_handles.size());
    g_entry_handles.push_back(const_cast<TexturePageEntry*>(entry));
    g_entry_index.emplace(entry, index);
    return TEXTURE_VALUE_ENTRY_BASE + index;
}

TexturePageEntry* texture_entry_from_value(int32_t value)
{
    if (value < TEXTURE_VALUE_ENTRY_BASE) return nullptr;
    const size_t index = size_t(value - TEXTURE_VALUE_ENTRY_BASE);
    return index < g_entry_handles.size() ? g_entry_handles[index] : nullptr;
}

void texture_entry_forget(const TexturePageEntry* entry)
{
    auto it = g_entry_index.find(entry);
    if (it == g_entry_index.end()) return;
    // The place is nulled, not removed, because removing it would shift later indices and change
    // values already given out. Erasing the map entry lets a new entry at the same address get a
    // fresh index.
    g_entry_handles[size_t(it->second)] = nullptr;
    g_entry_index.erase(it);
}

int32_t texture_value_slot(int32_t value)
{
    if (value < 0) return -1;
    if (value < TEXTURE_VALUE_ENTRY_BASE) return value;
    const TexturePageEntry* e = texture_entry_from_value(value);
    return e ? e->texture : -1;
}

bool texture_entry_usable(const TexturePageEntry* entry) { return entry && texture_exists(entry->texture); }
