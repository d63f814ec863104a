// tools/datafile/pictures_writer.h: writes the picture chunks of a data file: texture pages (TXTR), texture-page
// entries (TPAG), embedded images (EMBI), texture groups (TGIN), sprites (SPRT) and backgrounds (BGND), with vector and skeleton blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

/// A texture page: a PNG blob, or a "RAW " blob made from `rgba`.
struct PageDesc {
    bool raw = false;
    std::vector<uint8_t> png;      ///< the PNG file (raw = false)
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;    ///< R, G, B, A bytes per pixel: the RAW pixels, and what masks are made from
    uint32_t flags = 0;
    int32_t mips = 0;              ///< written only with the newer systems (the 12-byte record)
};

/// A texture-page entry; `page` is the page number the reader patches into a slot.
struct EntryDesc {
    int16_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    int16_t target_x = 0, target_y = 0, target_width = 0, target_height = 0;
    int16_t bounding_width = 0, bounding_height = 0;
    int16_t page = 0;
};

// ---- Vector data blocks ----

struct VectorFillDesc {
    int32_t type = 1;                       ///< 1 solid, 2 gradient, 3 bitmap, other: empty
    uint32_t colour = 0xFF0000FF;
    int32_t gradient_kind = 0;
    int32_t gradient_extra = -1;            ///< version 8 and later
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::pair<int32_t, uint32_t>> points;
    int32_t bitmap_kind = 0, bitmap_id = 0;
};

struct VectorMeshDesc {
    uint32_t word0 = 0, word2 = 0;
    int32_t fill_style = 0;
    std::vector<float> vertices;              ///< x, y pairs
    std::vector<uint32_t> list_b;             ///< pairs of indices
    std::vector<uint32_t> triangles;          ///< triples of vertex indices
    std::vector<float> list_d;
    std::vector<uint32_t> list_e;             ///< triples
    std::vector<uint32_t> list_f;             ///< pairs (version 5 and later)
    std::vector<float> list_g;                ///< pairs (version 5 and later)
    std::vector<uint32_t> list_h;             ///< pairs (version 6 and later)
    std::vector<float> list_i;                ///< pairs (version 6 and later)
};

struct VectorSubshapeDesc {
    std::vector<VectorFillDesc> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorMeshDesc> meshes;
};

struct VectorItemDesc {
    int32_t type = 1;  ///< 1 shape, 2 bitmap, other: nothing more
    int32_t id = 0;
    uint32_t kept[4] = {};
    std::vector<VectorSubshapeDesc> subshapes;
    int32_t encoding = 6, width = 0, height = 0;
    int32_t entry_index = -1;                 ///< version 8 and later
    std::vector<uint8_t> parts[3];            ///< before version 8
};

struct VectorPlacementDesc {
    uint32_t kept[4] = {};
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    float bounds[4] = {};
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct VectorFrameDesc {
    float bounds[4] = {};  ///< left, right, top, bottom in data units
    std::vector<VectorPlacementDesc> placements;
};

struct VectorBlockDesc {
    int32_t version = 8;              ///< 4 writes the old header (top bit clear), with no version word
    std::vector<uint8_t> tables;
    std::vector<VectorItemDesc> items;
    uint32_t timeline_word = 0;
    float bounds[4] = {};             ///< left, right, top, bottom in data units
    std::vector<VectorFrameDesc> frames;
    int32_t mask_width = 0, mask_height = 0;
    std::vector<std::vector<uint8_t>> masks;  ///< run-length data per mask
};
std::vector<uint8_t> vector_block(const VectorBlockDesc& v);

/// The skeleton block of a sprite record: version 0/1 (one page) or 2 (several).
struct SkeletonBlockDesc {
    int32_t version = 2;
    std::string skeleton, atlas;
    struct Page {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Page> pages;
};
std::vector<uint8_t> skeleton_block(const SkeletonBlockDesc& s);

// ---- Sprites, groups, embedded images ----

struct SpriteDesc {
    bool empty = false;  ///< offset 0 in the chunk's list
    std::string name;
    int32_t width = 0, height = 0;
    int32_t left = 0, right = 0, bottom = 0, top = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bbox_mode = 0;
    int32_t collision = 1;               ///< 1 precise, 2 separating axis
    int32_t origin_x = 0, origin_y = 0;
    bool extended = false;               ///< frame count -1, then layout version and kind
    int32_t layout_version = 1;
    int32_t kind = 0;                    ///< 0 bitmap, 1 vector, 2 skeleton
    float speed = 30.0f;                 ///< with the newer systems
    int32_t speed_type = 0;
    std::vector<int32_t> frames;         ///< entry indices; -1 writes offset 0
    /// 0 none, 1 one mask, or one per frame: made from the alpha of each frame as the entry places
    /// it on its page (pixels outside the entry are clear).
    int32_t masks_from_alpha = 0;
    std::vector<std::vector<uint8_t>> packed_masks;  ///< written as given when not empty
    int32_t vector_version = 8;
    std::vector<int32_t> vector_entries;  ///< version 8 and later
    std::vector<uint8_t> vector_data;
    std::vector<uint8_t> skeleton_data;
};

/// A BGND record. Version 2 and later carry the tileset fields when the newer systems are on.
struct BackgroundDesc {
    bool empty = false;        ///< offset 0 in the chunk's list
    std::string name;
    bool transparent = false, smooth = false, preload = true;
    int32_t entry = -1;        ///< texture-page entry index; -1 writes 0
    int64_t entry_offset = -1; ///< when not -1, written in place of the entry's offset (broken files)
    int32_t version = 2;
    int32_t tile_width = 0, tile_height = 0;
    int32_t tileset_words[3] = {0, 0, 0};
    int32_t frames_per_tile = 0;
    int32_t tile_count = 0;
    uint32_t unread_word = 0;
    int64_t frame_length = 0;
    std::vector<int32_t> tile_ids;  ///< written as given (tile count x frames per tile in a sound record)
};

struct GroupDesc {
    std::string name;
    std::vector<int32_t> pages, list1, skeletons, list2, list3;
};

struct EmbeddedDesc {
    std::string name;
    int32_t entry = -1;  ///< the data points at this entry; -1 writes 0
};

struct PicturesDesc {
    std::vector<PageDesc> pages;
    std::vector<EntryDesc> entries;
    /// The TPAG list as entry indices (an index may repeat); empty: every entry once.
    std::vector<int32_t> tpag_list;
    bool write_tpag = true;
    std::vector<SpriteDesc> sprites;
    bool write_sprites = true;
    std::vector<BackgroundDesc> backgrounds;
    bool write_backgrounds = false;
    std::vector<GroupDesc> groups;
    uint32_t tgin_version = 1;
    bool write_groups = false;
    std::vector<EmbeddedDesc> embedded;
    uint32_t embi_version = 1;
    bool write_embedded = false;
};

/// What a reader should find, besides the manifest's chunks and named fields. Fields added:
/// "TXTR.count", "TXTR.<i>" (list slot), "TXTR.<i>.record", "TXTR.<i>.blob", "TPAG.count", "TPAG.<k>" (list slot), "TPAG.entry.<e>" (record),
/// "SPRT.count", "SPRT.<i>" (list slot), "SPRT.<i>.record", "SPRT.<i>.body", "SPRT.<i>.masks",
/// "SPRT.<i>.vector", "BGND.count", "BGND.<i>" (list slot), "BGND.<i>.record", "TGIN.version", "TGIN.<g>" (list slot), "TGIN.<g>.record", "EMBI.version", "EMBI.count".
struct PicturesManifest {
    std::vector<uint32_t> entry_offsets;     ///< image offset of each entry
    std::vector<uint32_t> sprite_records;    ///< 0 for empty slots
    std::vector<int32_t> radii;              ///< bounding radius of each bitmap sprite, from its size and origin
    std::vector<std::vector<uint8_t>> sprite_masks;  ///< packed masks written, per sprite (all masks back to back)
    std::vector<uint32_t> background_records;        ///< 0 for empty slots
};

/// Builds the data file of `desc` with the picture chunks added as raw chunks. Where `desc.order` does
/// not name them they go before the byte-code chunks in the order SPRT, BGND, TPAG, TGIN, EMBI, TXTR (as the
/// reader expects: TPAG and TGIN before TXTR, sprites before the groups that count their atlases).
/// `inner` builds the rest (default: build).
std::vector<uint8_t> build_with_pictures(GameDesc desc, const PicturesDesc& pictures, Manifest* manifest = nullptr,
                                         PicturesManifest* pictures_manifest = nullptr,
                                         const std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>& inner = {});

/// Packs a w x h mask (one byte per pixel, non-zero solid) into rows of ceil(w / 8) bytes, the
/// first pixel in the top bit.
std::vector<uint8_t> pack_mask(const std::vector<uint8_t>& mask, int32_t width, int32_t height);

}  // namespace datafile
