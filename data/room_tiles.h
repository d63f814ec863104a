// data/room_tiles.h: the runtime tiles of a live room: appending, lookup by id and by point, deletion, depth-wide edits and the draw order.
//
// Depth arguments are compared with exact float equality. A tile covers x .. x + width * x
// scale and y .. y + height * y scale (ends swapped for a negative scale); a point lies inside
// when min <= p < max on both axes.
#pragma once
#include <cstdint>

struct Room;
struct RuntimeTile;

/// Appends a copy of the tile with the id ++g_tile_id_counter (the capacity grows to count + 10
/// when full); the lookup cache becomes the new index, which is answered.
int32_t room_tile_append(Room* room, const RuntimeTile& tile);
/// Index of the tile with that id, or -1 (the cached index first, checked against the id).
int32_t room_find_tile(Room* room, int32_t id);
/// Among the tiles at that depth containing the point, the one whose centre is nearest (the
/// first in array order on ties); -1 when none.
int32_t room_find_tile_at(const Room* room, float depth, float x, float y);
/// Removes the tile at an index (ignored outside the array); an emptied array is freed.
void room_tile_delete(Room* room, int32_t index);
void room_tiles_delete_at(Room* room, float depth, float x, float y);
void room_tiles_delete_depth(Room* room, float depth);
void room_tiles_set_depth(Room* room, float depth, float new_depth);
void room_tiles_shift(Room* room, float depth, float dx, float dy);
void room_tiles_show(Room* room, float depth);
void room_tiles_hide(Room* room, float depth);
/// Stable sort into non-increasing depth (greatest first), when not in that order already.
void room_tiles_sort(Room* room);
/// Sets the capacity (0 frees the array); never below the count.
void room_tiles_reserve(Room* room, int32_t capacity);
/// Frees the array; lookup cache -1.
void room_tiles_clear(Room* room);
/// Whether the point lies inside the tile's rectangle.
bool room_tile_contains(const RuntimeTile& tile, float x, float y);
/// Moves each of the room's eight backgrounds by its speed (once per game step).
void room_backgrounds_scroll(Room* room);
