// data/room_store.h: the store of room templates, the ROOM chunk reader and room copies.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data_image.h"

struct Room;

/// Templates by room index (null = empty slot) and their names (kept the same length).
extern std::vector<Room*> g_rooms;
extern std::vector<const char*> g_room_names;  ///< each points at its room's name, or null
inline int32_t room_count() { return int32_t(g_rooms.size()); }

/// Frees every template and empties the store (the start of a main pass does this too).
void room_store_clear();
/// ROOM reader: one template per record offset (0 leaves the slot empty). False, with the load
/// error set, when a record lies outside the file.
bool room_load_chunk(const ImageRegion& chunk);
/// The template of an index, or null outside 0..count-1 or for an empty slot.
Room* room_get(int32_t index);
bool room_exists(int32_t index);
/// The room's name, or the empty text for an index outside the store or an empty slot.
const char* room_name(int32_t index);
/// First filled slot whose name equals the text byte for byte; -1 when none.
int32_t room_find(const char* name);
int32_t room_filled_count();
/// Appends a new empty room with a record of its own; answers its index.
int32_t room_add();
/// Appends a copy of a room (owning its own records); -1 for an invalid or empty source.
int32_t room_duplicate(int32_t source);
/// Replaces the destination template by a copy of the source; false for an invalid index.
/// The copy is a template: no instances are made until the room is entered.
bool room_assign(int32_t destination, int32_t source);
/// The last instance id and the last tile id handed out.
int32_t instance_id_counter_get();
int32_t tile_id_counter_get();
/// First and last entries of the room order; -1 when the order is empty.
int32_t room_order_first();
int32_t room_order_last();
/// Copies `source` into `destination`: with `reset` the destination is reset first; with
/// `instantiate` the instance records become live instances and the tile records runtime tiles.
void room_copy(Room* destination, const Room* source, bool reset, bool instantiate);
/// Destroys every template and empties the store.
void room_store_free();
/// The post-load step of the rooms: the ROOM chunk's reader has done all their linking, so
/// nothing is left to do; answers true.
bool rooms_post_load();
