// skeleton/skeleton_asset.cpp: skeleton assets of sprites, their atlas page textures and the
// skeleton table of the sprite layer.
#include "skeleton/skeleton_asset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "data/room.h"
#include "gfx/png_codec.h"
#include "gfx/texture_slots.h"
#include "runtime/log.h"
#include "skeleton/atlas.h"
#include "skeleton/clipping.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_text_key.h"

namespace {

// The page images of the asset being built from a block; empty while pages come from files.
struct StagedPage {
    // Borrowed from the block being loaded, not copied, so the block must stay alive at least
    // until the atlas has been parsed.
    const uint8_t* bytes;
    size_t length;
    int32_t width, height;
};
std::vector<StagedPage> g_staged;
// Index of the staged image that the next created page takes. It restarts at 0 for each block and
// stops at the last image.
size_t g_next_staged = 0;
// Set only while an asset is destroyed: page textures are then freed with their pages.
bool g_release_pages = false;

// Reads four bytes, lowest first, so the result depends on neither alignment nor host byte order:
// bytes 10 01 00 00 (hex) give 0x110, or 272. The caller must have checked that four bytes are
// there.
uint32_t word_at(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Parses the atlas, then reads the definition with a reader over it; pages come from the staging
// (or from files beside `directory` when nothing is staged).
bool build(SkeletonAsset& asset, const char* skeleton_text, size_t skeleton_length, const char* atlas_text,
           size_t atlas_length, const char* directory)
{
    // atlas_parse takes a 32-bit signed length, which a larger size would not fit.
    if (atlas_length > size_t(INT32_MAX)) return false;
    asset.atlas = atlas_parse(atlas_text, int32_t(atlas_length), directory, nullptr);
    // Staging matters only while atlas_parse creates the pages. Clearing it here, on failure as
    // well as success, drops the pointers into the block and lets a later load from files find
    // nothing staged.
    g_staged.clear();
    if (!asset.atlas) {
        g_log_debug->print("The skeleton's atlas text cannot be read\n");
        return false;
    }
    // Logs the first page only. The comma joins both prints into the one statement the if governs.
    // A page that got no texture logs -1.
    if (const AtlasPage* page = asset.atlas->pages)
        g_log_debug->print("Skeleton atlas page %s: %d x %d\n", page->name ? page->name : "", page->width,
                           page->height),
            g_log_debug->print("Skeleton atlas page texture: %d\n", skeleton_page_slot(page));
    asset.reader = skeleton_reader_create_for_atlas(asset.atlas);
    asset.definition = skeleton_json_read(asset.reader, skeleton_text, skeleton_length);
    // On failure the atlas and reader stay on the asset rather than being freed here, and
    // skeleton_asset_is_loaded reports false because the definition is null.
    if (!asset.definition) {
        g_log_debug->print("The skeleton cannot be read: %s\n",
                           asset.reader->error ? asset.reader->error : "unknown error");
        return false;
    }
    const Skin* skin = asset.definition->default_skin;
    g_log_debug->print("Skeleton read; default skin %s\n", skin && skin->name ? skin->name : "(none)");
    return true;
}

}  // namespace

// Splits the path into folder and base name: "a/b/hero.v2.json" gives "a/b/" and "hero.v2", as
// only the last extension is dropped. A path without a separator loads nothing. The outcome is not
// returned, so callers ask skeleton_asset_is_loaded.
void skeleton_asset_load_files(SkeletonAsset& asset, const char* path)
{
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // With mixed separators the later one ends the folder.
    if (back && (!slash || back > slash)) slash = back;
    if (!slash) return;
    const std::string folder(path, size_t(slash - path + 1));
    std::string base(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    g_staged.clear();
    skeleton_asset_read_files(asset, base.c_str(), folder.c_str());
}

bool skeleton_asset_read_files(SkeletonAsset& asset, const char* base, const char* folder)
{
    char atlas_name[4096], skeleton_name[4096];
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means a truncated name, which must not be opened.
    if (std::snprintf(atlas_name, sizeof atlas_name, SKELETON_ATLAS_FILE_PATTERN, folder, base) >= int(sizeof atlas_name) ||
        std::snprintf(skeleton_name, sizeof skeleton_name, SKELETON_TEXT_FILE_PATTERN, folder, base) >=
            int(sizeof skeleton_name))
        return false;
    int atlas_length = 0, skeleton_length = 0;
    char* atlas_text = skeleton_file_read(atlas_name, &atlas_length);
    char* skeleton_text = skeleton_file_read(skeleton_name, &skeleton_length);
    bool ok = false;
    if (atlas_text && skeleton_text)
        ok = build(asset, skeleton_text, size_t(skeleton_length), atlas_text, size_t(atlas_length), folder);
    else
        g_log_debug->print("The skeleton files %s and %s cannot both be read\n", skeleton_name, atlas_name);
    // The texts end here whether or not the build succeeded, so nothing kept in the asset may
    // point into them.
    runtime_free(atlas_text);
    runtime_free(skeleton_text);
    return ok;
}

// Reads a little-endian header, then the skeleton text, the atlas text and the page images.
// Versions 0 and 1 hold one image, described in a 24-byte header; version 2 has a 16-byte header
// and a list of page records after the texts.
bool skeleton_asset_load_block(SkeletonAsset& asset, const uint8_t* block, size_t size)
{
    if (!block || size < 16) return false;
    const uint32_t version = word_at(block);
    // Held in 64 bits so that the sums below cannot wrap: two lengths of 0x80000000 would add up
    // to 0 in 32 bits and pass the size check.
    const uint64_t skeleton_length = word_at(block + 4), atlas_length = word_at(block + 8);
    uint64_t at = 0;
    g_staged.clear();
    g_next_staged = 0;
    if (version <= 1) {
        if (size < 24) return false;
        const uint64_t page_length = word_at(block + 12);
        at = 24;
        if (skeleton_length + atlas_length + page_length > size - at) return false;
        // The image follows both texts directly: with texts of 100 and 50 bytes it starts at
        // offset 174.
        g_staged.push_back({block + at + skeleton_length + atlas_length, size_t(page_length),
                            int32_t(word_at(block + 16)), int32_t(word_at(block + 20))});
    } else if (version == 2) {
        const uint64_t pages = word_at(block + 12);
        at = 16;
        if (skeleton_length + atlas_length > size - at) return false;
        uint64_t p = at + skeleton_length + atlas_length;
        for (uint64_t i = 0; i < pages; ++i) {
            // p never exceeds size, so this subtraction cannot wrap. The check above the loop
            // establishes that, and the two checks in the loop keep it true for the next record.
            if (size - p < 12) return false;
            const uint64_t length = word_at(block + p + 8);
            if (length > size - p - 12) return false;
            g_staged.push_back({block + p + 12, size_t(length), int32_t(word_at(block + p)),
                                int32_t(word_at(block + p + 4))});
            // Each record is width, height and length, then the image bytes. With texts of 100 and
            // 50 bytes the first record is at 166 and its image at 178; a 40-byte image puts the
            // next record at 218.
            p += 12 + length;
        }
    } else {
        return false;
    }
    // The texts are restored in copies: the file image stays as stored, so a second load reads it too.
    std::vector<uint8_t> skeleton_text(block + at, block + at + skeleton_length);
    std::vector<uint8_t> atlas_text(block + at + skeleton_length, block + at + skeleton_length + atlas_length);
    skeleton_text_transform(skeleton_text.data(), skeleton_text.size());
    skeleton_text_transform(atlas_text.data(), atlas_text.size());
    // Without a staged page the atlas would look for files: an empty staging list still counts as staged.
    if (g_staged.empty()) g_staged.push_back({nullptr, 0, 0, 0});
    return build(asset, reinterpret_cast<const char*>(skeleton_text.data()), skeleton_text.size(),
                 reinterpret_cast<const char*>(atlas_text.data()), atlas_text.size(), nullptr);
}

bool skeleton_asset_is_loaded(const SkeletonAsset* asset)
{
    // build fills the atlas, reader and definition in turn, so a load that stopped early leaves
    // some of them set; only all three together count as loaded.
    return asset && asset->reader && asset->definition && asset->atlas;
}

void skeleton_asset_destroy(SkeletonAsset* asset)
{
    if (!asset) return;
    skeleton_definition_destroy(asset->definition);
    skeleton_reader_destroy(asset->reader);
    if (asset->clipper) {
        clipper_end(*asset->clipper);
        delete asset->clipper;
    }
    // The flag spans just atlas_destroy, so that skeleton_host_page_texture_free releases this
    // asset's textures; at other times that hook leaves them alone. The atlas goes after the
    // reader that was created over it.
    g_release_pages = true;
    atlas_destroy(asset->atlas);
    g_release_pages = false;
    delete asset;
}

int32_t skeleton_atlas_page_count(const SkeletonAsset* asset)
{
    int32_t n = 0;
    if (asset && asset->atlas)
        for (const AtlasPage* p = asset->atlas->pages; p; p = p->next) ++n;
    return n;
}

int32_t skeleton_atlas_page_texture(const SkeletonAsset* asset, int32_t n)
{
    if (!asset || !asset->atlas || !asset->atlas->pages) return -1;
    const AtlasPage* page = asset->atlas->pages;
    for (int32_t i = 0; i < n && page->next; ++i) page = page->next;
    // Past the last page: page 0's texture.
    if (n < 0 || (n > 0 && n >= skeleton_atlas_page_count(asset))) page = asset->atlas->pages;
    return skeleton_page_slot(page);
}

int32_t skeleton_page_slot(const AtlasPage* page)
{
    // Undoes the offset of skeleton_page_slot_set; a null pointer means no texture and gives -1.
    return page && page->renderer_object ? int32_t(reinterpret_cast<intptr_t>(page->renderer_object) - 1) : -1;
}

void skeleton_page_slot_set(AtlasPage* page, int32_t slot)
{
    // Stored as slot + 1 so that slot 0 differs from null: slot 0 becomes 1, slot 4 becomes 5, and
    // a negative slot becomes null.
    page->renderer_object = slot >= 0 ? reinterpret_cast<void*>(intptr_t(slot) + 1) : nullptr;
}

void skeleton_host_page_texture_create(AtlasPage* page, const char* path)
{
    if (!page) return;
    if (!g_staged.empty()) {
        // With two staged images and three pages, the pages take images 0, 1 and 1.
        const StagedPage& s = g_staged[g_next_staged];
        // Later pages than staged images reuse the last image.
        if (g_next_staged + 1 < g_staged.size()) ++g_next_staged;
        page->width = s.width;
        page->height = s.height;
        // The page keeps its staged size but gets no texture. The placeholder staged for a block
        // without images ends here.
        if (!s.bytes || s.length == 0) return;
        // A blob outside the loaded data file becomes the texture's own: hand it a copy.
        const uint8_t* blob = s.bytes;
        if (!data_file_contains(blob)) {
            auto* copy = static_cast<uint8_t*>(std::malloc(s.length));
            if (!copy) return;
            std::memcpy(copy, s.bytes, s.length);
            blob = copy;
        }
        const int32_t slot = texture_create_from_image(blob, s.length);
        // No texture took the copy, so it is freed here; a pointer into the block itself is never
        // freed.
        if (slot < 0 && blob != s.bytes) std::free(const_cast<uint8_t*>(blob));
        skeleton_page_slot_set(page, slot);
        return;
    }
    std::vector<uint8_t> bytes;
    if (!path || !asset_file_read(path, bytes)) return;
    int w = 0, h = 0;
    const uint32_t* pixels = png_decode_rgba(bytes.data(), bytes.size(), &w, &h, false);
    if (pixels && w > 0 && h > 0) {
        page->width = w;
        page->height = h;
        // The byte count is multiplied as size_t because a 32768 x 32768 image at 4 bytes a pixel
        // would overflow an int.
        skeleton_page_slot_set(page, texture_create(w, h, pixels, size_t(w) * size_t(h) * 4));
    }
    // Comes after the pixels have been used, and also runs when decoding failed.
    png_decoder_free();
}

void skeleton_host_page_texture_free(AtlasPage* page)
{
    if (!g_release_pages || !page) return;
    const int32_t slot = skeleton_page_slot(page);
    if (slot >= 0) texture_free(slot);
    // Clearing the slot makes a second call for the same page find -1 and free nothing.
    page->renderer_object = nullptr;
}

void skeleton_asset_hooks_install()
{
    // Value-initialised, so any hook not assigned below is null.
    SkeletonHostHooks host{};
    host.page_texture_create = skeleton_host_page_texture_create;
    host.page_texture_free = skeleton_host_page_texture_free;
    skeleton_set_host_hooks(&host);
    // The game's y axis points down: skeletons are posed that way from the start (collisions may
    // pose them before anything is drawn).
    runtime_set_y_down(true);
}
