// data/tilemap.h: the tile data word of tilemap cells, the cell block of a tilemap element (its size
// limit and resize rule), the room point to cell mapping and the per-step tile animation.
#pragma once

#include <cstdint>

#include "data/room_layer.h"

/// Bits of a tile data word: the tile index, then three transform bits. Bits 19-27 and 31 are kept
/// unchanged and not interpreted.
inline constexpr uint32_t TILE_DATA_INDEX_MASK = 0x7FFFFu;
inline constexpr uint32_t TILE_DATA_MIRROR = 0x10000000u;
inline constexpr uint32_t TILE_DATA_FLIP = 0x20000000u;
inline constexpr uint32_t TILE_DATA_ROTATE = 0x40000000u;
/// What every tile-index setter keeps of the word.
inline constexpr uint32_t TILE_DATA_KEEP_MASK = 0xFFF80000u;

/// The most cells one tilemap may hold (width x height); larger blocks are refused.
inline constexpr int64_t TILEMAP_CELL_LIMIT = int64_t(1) << 26;

/// The tile-data operations of the built-ins, on the word as given.
inline uint32_t tile_data_set_empty(uint32_t word) { return word & TILE_DATA_KEEP_MASK; }
/// The index is not masked: bits above the index field spill into the word.
inline uint32_t tile_data_set_index(uint32_t word, uint32_t index) { return (word & TILE_DATA_KEEP_MASK) | index; }
inline uint32_t tile_data_set_bit(uint32_t word, uint32_t bit, bool on) { return on ? word | bit : word & ~bit; }
inline bool tile_data_empty(uint32_t word) { return (word & TILE_DATA_INDEX_MASK) == 0; }
inline uint32_t tile_data_index(uint32_t word) { return word & TILE_DATA_INDEX_MASK; }

/// True when a block of width x height cells may be made: both at least 1 and the product within
/// TILEMAP_CELL_LIMIT.
bool tilemap_size_allowed(int64_t width, int64_t height);
/// A zeroed block of width x height words (owned by the caller, freed with std::free); null when
/// the size is not allowed.
uint32_t* tilemap_cells_new(int32_t width, int32_t height);
/// Resizes the element's cells: sizes below 1 become 1; the content stays anchored at cell (0, 0),
/// new cells are empty. False (nothing changed) when the new size passes the cell limit; true
/// also when the size is already the requested one.
bool layer_tilemap_resize(TilemapElement* element, int32_t width, int32_t height);

/// The cell under room point (px, py) of a tilemap whose cell (0, 0) lies at (origin_x,
/// origin_y), with tiles of tile_width x tile_height pixels. False when the point lies outside
/// (the right and bottom edges are outside); the column and row are not clamped.
bool tilemap_point_cell(const TilemapElement& map, float origin_x, float origin_y, int32_t tile_width,
                        int32_t tile_height, float px, float py, int32_t& column, int32_t& row);

/// One step of the tile animation: the frame advances by (1e6 / frame_length) / rate and wraps at
/// frames_per_tile. A frame length of 0 or less, or fewer than one frame per tile, leaves the frame
/// at 0; a rate of 0 or less does not advance it.
void tilemap_animate(TilemapElement& map, int64_t frame_length_us, int32_t frames_per_tile, double rate);
