// assets/texture_group.h: texture groups (TGIN): named sets of texture pages and the assets drawn from them.
#pragma once
#include <cstdint>
#include <vector>

struct ImageRegion;

/// A group. Its lists of the file stay in the image; `textures` is the group's own copy of its page
/// numbers (slot indices once the pages are read) followed by the atlas pages of its skeleton sprites.
struct TextureGroup {
    const char* name = nullptr;
    int32_t texture_count = 0;    ///< entries of `textures`
    int32_t list1_count = 0;
    int32_t skeleton_count = 0;   ///< sprites whose skeleton atlases belong to the group
    int32_t list2_count = 0;
    int32_t list3_count = 0;
    int32_t file_page_count = 0;  ///< the first entries of `textures`, from the file's page list
    std::vector<int32_t> textures;
    const uint8_t* list1 = nullptr;      ///< uint32 entries in the image
    const uint8_t* skeletons = nullptr;
    const uint8_t* list2 = nullptr;
    const uint8_t* list3 = nullptr;
};

/// The TGIN reader: versions up to 1 (false, load error set, for a later version or a malformed chunk).
bool texture_group_load_chunk(const ImageRegion& chunk);
/// After the pages are read: each page number of the file's lists below the page count becomes the
/// slot of that page.
void texture_group_remap();
TextureGroup* texture_group_find(const char* name);
/// The first group whose texture list holds the slot, or null.
TextureGroup* texture_group_of_texture(int32_t slot);
/// That group's name, or null.
const char* texture_group_name_of_slot(int32_t slot);
/// Entry i of a list kept in the image (list1, skeletons, list2 or list3).
int32_t texture_group_list_entry(const uint8_t* list, int32_t i);
void texture_groups_free();

/// Registers the eight texture-group built-ins (only with the newer systems).
void builtins_register_texture_groups();
