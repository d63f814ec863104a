// tools/datafile/room_layer_writer.h: the layer records of a ROOM record (record version 2 and
// later): background, instance, asset (tiles and sprites) and tilemap layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datafile {

struct LayerTileDesc {
    int32_t x = 0, y = 0;
    int32_t sprite = 0;
    int32_t left = 0, top = 0, width = 16, height = 16;
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;  // blend in the low 24 bits, alpha in the top byte
};

struct LayerSpriteDesc {
    std::string name;  // empty: offset 0
    int32_t sprite = 0;
    int32_t x = 0, y = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float image_speed = 1.0f;
    int32_t speed_type = 0;
    float image_index = 0.0f;
    float angle = 0.0f;
};

/// Kinds of layer records.
enum : int32_t { LAYER_KIND_BACKGROUND = 1, LAYER_KIND_INSTANCES = 2, LAYER_KIND_ASSETS = 3, LAYER_KIND_TILEMAP = 4 };

struct RoomLayerDesc {
    bool present = true;  // false: offset 0 in the list
    std::string name;     // empty: offset 0
    int32_t id = 0;
    int32_t kind = LAYER_KIND_INSTANCES;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    // Background layers.
    bool bg_visible = true, bg_foreground = false;
    int32_t bg_sprite = -1;
    bool bg_htiled = false, bg_vtiled = false, bg_stretch = false;
    uint32_t bg_colour = 0xFFFFFFFFu;
    float bg_image_index = 0.0f, bg_image_speed = 1.0f;
    int32_t bg_speed_type = 0;
    // Instance layers.
    std::vector<int32_t> instances;
    // Asset layers: a list is written when its flag is set (else offset 0).
    bool write_tile_list = true, write_sprite_list = true;
    std::vector<LayerTileDesc> tiles;
    std::vector<LayerSpriteDesc> sprites;
    // Tilemap layers: width x height words, row by row (missing words are written as 0).
    int32_t tileset = 0, map_width = 0, map_height = 0;
    std::vector<uint32_t> cells;
    // Broken files: zero bytes written before the record (2 puts it off the 4-byte grid).
    uint32_t pad_before = 0;
};

/// The layer list of one room and everything it points at, for a block that starts at image
/// offset `base`: the list (count and record offsets) comes first, so `base` is the offset the room
/// record's word at +88 holds. The block's size is a multiple of 4.
std::vector<uint8_t> room_layers_block(const std::vector<RoomLayerDesc>& layers, uint32_t base);

}  // namespace datafile
