// draw/room_contents.h: what one view pass draws: a room's layers and their elements, or, for rooms
// without layers, backgrounds, the depth-merged instances and tiles, and foregrounds.
#pragma once
#include <cstdint>

#include "data/room_layer.h"  // g_tile_mask

struct Background;
struct Instance;
struct Layer;
struct Room;
struct RuntimeTile;
struct TilemapElement;
struct Texture;

/// Depth items of the older order are clamped to this from above before they draw.
inline constexpr float ROOM_ITEM_DEPTH_LIMIT = 15999.0f;

/// Tile cell words: index bits and the three transform bits.
inline constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
inline constexpr uint32_t TILE_MIRROR = 1u << 28, TILE_FLIP = 1u << 29, TILE_ROTATE = 1u << 30;
/// While set, layers draw at g_layer_forced_depth instead of their own depth.
extern bool g_layer_depth_forced;
extern float g_layer_forced_depth;
/// Each layer at its own depth again, as every game starts (each pass of the restart loop).
inline void layer_forced_depth_reset()
{
    g_layer_depth_forced = false;
    g_layer_forced_depth = 0.0f;
}
/// Tests only: draw every tilemap through the general path.
extern bool g_tilemap_force_general;
/// How backgrounds (and tile sets) are found: the background store; tests point it at records
/// built in memory.
extern Background* (*g_room_background_lookup_test_seam)(int32_t index);

/// Where a tile set's tiles lie on its texture.
struct TilesetUv {
    Texture* texture = nullptr;
    int32_t slot = -1;
    double u = 0, v = 0;             ///< first tile's top-left pixel (past its border)
    double tile_u = 0, tile_v = 0;   ///< one tile's size
    double stride_u = 0, stride_v = 0;
    double scale_x = 1, scale_y = 1; ///< page pixels per image pixel
    bool direct = false;             ///< tiles can be emitted straight from these coordinates
};

/// False (nothing drawn) without a texture, tile size or columns.
bool tileset_uv_get(const Background& tileset, TilesetUv& uv);

bool instance_drawable(const Instance* instance);
/// Draws one instance: its draw event when its object has one, else its own sprite.
void instance_draw(Instance* instance);
/// Whether the room has a layer of its listing or one the game made (dynamic layers do not count).
bool room_has_layers(const Room* room);
/// The room's contents for one view: layers when it has them, else the older order.
void room_draw_contents(Room* room, const int rect[4]);
void room_draw_layers(Room* room, const int rect[4]);
void room_draw_depth_merge(Room* room, const int rect[4]);
/// A draw-type event over the layers; with `clear_first` the target is cleared to the window colour
/// once before the first handler (answered). `set_depth`: each layer sets the drawing depth.
bool room_layers_event_pass(Room* room, int32_t type, int32_t number, bool clear_first, bool set_depth);
/// Runs a layer's begin or end script with the current layer and event set for it.
void layer_script_run(Layer* layer, int32_t script, int32_t type, int32_t number);
/// Around a layer's drawing and its event passes: sets the layer's shader as a script's shader_set
/// does (an index naming no shader raises that error) and resets it after; nothing for -1.
void layer_shader_begin(int32_t shader);
void layer_shader_end(int32_t shader);
void tilemap_draw(const int rect[4], const Layer* layer, const TilemapElement& map, double x, double y, double depth);
void tilemap_tile_draw(bool visible, int32_t tileset, uint32_t cell, double frame, double x, double y, double depth);
