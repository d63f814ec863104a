// skeleton/skeleton_asset.h: the skeleton of a skeleton sprite — its texture atlas, reader and
// definition — built from two files beside a path or from the skeleton block of a sprite record,
// and the host hooks through which the runtime makes and frees atlas page textures.
//
// A page's renderer object holds its texture slot plus one (null: the page has no texture).
#pragma once
#include <cstddef>
#include <cstdint>

struct AtlasPage;
struct SkeletonClipper;
struct SkeletonDefinition;
struct SkeletonReader;
struct TextureAtlas;

struct SkeletonAsset {
    SkeletonReader* reader = nullptr;
    SkeletonDefinition* definition = nullptr;
    TextureAtlas* atlas = nullptr;
    /// Made on first use by drawing.
    SkeletonClipper* clipper = nullptr;
};

/// File names formed from a folder (ending with its separator) and a base name.
constexpr const char* SKELETON_ATLAS_FILE_PATTERN = "%s%s.atlas";
constexpr const char* SKELETON_TEXT_FILE_PATTERN = "%s%s.json";

/// Loads the skeleton and atlas files named after `path` (folder and base name up to the last
/// '.'); a path without a folder separator loads nothing.
void skeleton_asset_load_files(SkeletonAsset& asset, const char* path);
/// Reads folder + base + ".atlas" and folder + base + ".json"; true when the definition was read.
bool skeleton_asset_read_files(SkeletonAsset& asset, const char* base, const char* folder);
/// Loads from a whole skeleton block of a sprite record (version 0, 1 or 2) of `size` bytes, as
/// stored (the texts scrambled). Every length is checked against `size`; false when the block is
/// cut short or of another version. The block is not changed: the texts are restored in copies.
bool skeleton_asset_load_block(SkeletonAsset& asset, const uint8_t* block, size_t size);
/// Reader, definition and atlas all present.
bool skeleton_asset_is_loaded(const SkeletonAsset* asset);
/// Destroys definition, reader, clipper and atlas (freeing the page textures) and the record.
void skeleton_asset_destroy(SkeletonAsset* asset);
/// Pages of the atlas (0 without one).
int32_t skeleton_atlas_page_count(const SkeletonAsset* asset);
/// Texture slot of page n (page 0's when n is past the last); -1 without an atlas or pages.
int32_t skeleton_atlas_page_texture(const SkeletonAsset* asset, int32_t n);

/// The texture slot of a page, -1 when it has none.
int32_t skeleton_page_slot(const AtlasPage* page);
/// Gives a page its texture slot (-1: none).
void skeleton_page_slot_set(AtlasPage* page, int32_t slot);

/// Host hook: the page's texture from the next staged image, or (nothing staged) from the file read
/// from the save folder first, then the game folder.
void skeleton_host_page_texture_create(AtlasPage* page, const char* path);
/// Host hook: frees the page's texture only while an asset is being destroyed.
void skeleton_host_page_texture_free(AtlasPage* page);
/// Installs the skeleton runtime's page hooks (the two above) and poses skeletons with the game's
/// y axis pointing down.
void skeleton_asset_hooks_install();
