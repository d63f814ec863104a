// assets/texture_group.cpp: the TGIN reader, group lookups and the remapping of page numbers to slots.
#include "assets/texture_group.h"

#include <cstring>
#include <memory>

#include "assets/sprite.h"
#include "assets/sprite_skeleton.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/data_image.h"
#include "data/load_error.h"

namespace {

// Reads the texture groups of the TGIN chunk into one table and answers lookups by name or by
// texture slot. Loading fills the table with page numbers, and the remap step later turns them
// into slots, so slot lookups are meaningful only after it. Each group is allocated on its own, so
// pointers handed out survive growth of the table but not texture_groups_free().
std::vector<std::unique_ptr<TextureGroup>> g_texture_groups;

// A counted list {uint32 count, count x uint32} at image offset `at` (0: empty).
bool list_read(const ImageRegion& r, uint32_t at, int32_t& count, const uint8_t*& entries, uint32_t group,
               const char* what)
{
    // Cleared first, so an absent or rejected list leaves a count of 0 and no entries.
    count = 0;
    entries = nullptr;
    if (at == 0) return true;
    if (!image_has(r.image_size, at, 4)) return load_error_set("texture group %u: its %s lies outside the file", group, what);
    const uint32_t n = image_load_u32(r.image + at);
    // The count must fit an int32_t, and the byte size is computed in 64 bits: 0x40000000 entries
    // times 4 would wrap to 0 in 32 bits and pass the check.
    if (n > INT32_MAX || !image_has(r.image_size, uint64_t(at) + 4, uint64_t(n) * 4))
        return load_error_set("texture group %u: its %s of %u entries runs past the file", group, what, n);
    count = int32_t(n);
    entries = r.image + at + 4;
    return true;
}

}  // namespace

// Null both when no group holds the slot and when the group has no name.
const char* texture_group_name_of_slot(int32_t slot)
{
    const TextureGroup* g = texture_group_of_texture(slot);
    return g ? g->name : nullptr;
}

bool texture_group_load_chunk(const ImageRegion& r)
{
    // A new load replaces the earlier groups. If a record fails later, the groups read before it
    // remain in the table.
    texture_groups_free();
    uint32_t version = 0, count = 0;
    if (!region_u32(r, 0, version) || !region_u32(r, 4, count))
        return load_error_set("the TGIN chunk is too short for its version and count");
    if (version > 1) return load_error_set("the TGIN chunk has version %u; versions up to 1 are read", version);
    if (!r.has(8, uint64_t(count) * 4))
        return load_error_set("the TGIN chunk lists %u groups but holds room for %u", count, (r.length - 8) / 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 8 + 4 * uint64_t(i));
        // Group offsets count from the start of the image, not of the chunk. The 24 bytes are six
        // 32-bit offsets: the name, then five lists.
        if (at == 0 || !image_has(r.image_size, at, 24)) return load_error_set("texture group %u lies outside the file", i);
        const uint8_t* record = r.image + at;
        auto g = std::make_unique<TextureGroup>();
        if (!region_text(r, image_load_u32(record), g->name))
            return load_error_set("texture group %u: its name lies outside the file", i);
        int32_t pages = 0;
        const uint8_t* page_list = nullptr;
        if (!list_read(r, image_load_u32(record + 4), pages, page_list, i, "page list") ||
            !list_read(r, image_load_u32(record + 8), g->list1_count, g->list1, i, "first asset list") ||
            !list_read(r, image_load_u32(record + 12), g->skeleton_count, g->skeletons, i, "skeleton list") ||
            !list_read(r, image_load_u32(record + 16), g->list2_count, g->list2, i, "second asset list") ||
            !list_read(r, image_load_u32(record + 20), g->list3_count, g->list3, i, "third asset list"))
            return false;
        // Marks where the file's pages end. With 2 listed pages and a skeleton of 3 atlas pages,
        // this is 2 while texture_count becomes 5.
        g->file_page_count = pages;
        g->textures.reserve(size_t(pages));
        for (int32_t k = 0; k < pages; ++k) g->textures.push_back(texture_group_list_entry(page_list, k));
        // Then the atlas pages of every skeleton sprite of the group, sprite by sprite.
        for (int32_t k = 0; k < g->skeleton_count; ++k) {
            // Sprites must be loaded before this chunk; an index without a sprite or skeleton is
            // skipped and adds no atlas pages.
            const Sprite* s = sprite_get(texture_group_list_entry(g->skeletons, k));
            if (!s || !s->skeleton) continue;
            const int32_t n = g_sprite_skeleton.atlas_page_count(s->skeleton);
            for (int32_t p = 0; p < n; ++p) g->textures.push_back(g_sprite_skeleton.atlas_page_texture(s->skeleton, p));
        }
        g->texture_count = int32_t(g->textures.size());
        g_texture_groups.push_back(std::move(g));
    }
    return true;
}

// Meant to run once per load, since a second pass would take the slots written here for page
// numbers. Atlas pages after file_page_count are left alone.
void texture_group_remap()
{
    const uint32_t pages = uint32_t(g_texture_page_slots.size());
    for (auto& g : g_texture_groups)
        for (int32_t k = 0; k < g->file_page_count; ++k)
            if (uint32_t(g->textures[size_t(k)]) < pages) g->textures[size_t(k)] = texture_page_slot(g->textures[size_t(k)]);
}

// The match is exact, including case, and the first group in file order wins if a name repeats.
TextureGroup* texture_group_find(const char* name)
{
    if (!name) return nullptr;
    for (auto& g : g_texture_groups)
        if (g->name && std::strcmp(g->name, name) == 0) return g.get();
    return nullptr;
}

TextureGroup* texture_group_of_texture(int32_t slot)
{
    for (auto& g : g_texture_groups)
        for (int32_t t : g->textures)
            if (t == slot) return g.get();
    return nullptr;
}

// Does no bounds check: the caller keeps i between 0 and the list's count minus 1.
int32_t texture_group_list_entry(const uint8_t* list, int32_t i) { return image_load_i32(list + 4 * size_t(i)); }

// Swapping with an empty vector releases the table's storage too, which clear() need not do.
void texture_groups_free() { std::vector<std::unique_ptr<TextureGroup>>().swap(g_texture_groups); }
