// data/room_layers.h: a room's layers as a whole: built from the ROOM chunk's layer records for a
// room template, copied into a room being entered, bound at room start and unbound at room end,
// cleared at a reset and freed with the room.
#pragma once

#include <cstdint>

#include "data/data_image.h"

struct Room;

/// Layer kinds of the ROOM chunk's layer records.
enum RoomLayerKind : int32_t {
    ROOM_LAYER_BACKGROUND = 1,
    ROOM_LAYER_INSTANCES = 2,
    ROOM_LAYER_ASSETS = 3,
    ROOM_LAYER_TILEMAP = 4,
};

/// Sizes of the layer record's common part and of the records its lists point at.
inline constexpr uint32_t ROOM_LAYER_HEAD_SIZE = 36;
inline constexpr uint32_t ROOM_LAYER_BACKGROUND_SIZE = 76;
inline constexpr uint32_t ROOM_LAYER_TILE_RECORD_SIZE = 48;
inline constexpr uint32_t ROOM_LAYER_SPRITE_RECORD_SIZE = 44;

/// Layer ids a data file may give (run-time ids are counted on from the largest, so they never
/// reach the end of the 32-bit range).
inline constexpr int32_t ROOM_LAYER_ID_MAX = 0x3FFFFFFF;

/// The id the layer begin and end scripts see as the current layer (-1 outside them).
extern int32_t g_current_layer_id;

/// Builds the template's layers from the layer list at image offset `list_at` of the ROOM chunk
/// `chunk` (0: no list). Every list, record, count and cell block must lie inside the chunk; else
/// false with the load error set (the layers built before stay with the room). Tilemap cells are
/// used in place when 4-byte aligned, else copied.
bool room_layers_load(Room* room, const ImageRegion& chunk, uint32_t list_at);
/// Gives `destination` a copy of the source's layers (after clearing its own): same layer and
/// element ids, elements unbound, tilemaps with their own cells.
void room_layers_copy(Room* destination, const Room* source);
/// Room start (newer systems): binds every element, puts every live instance on its layer, and
/// orders each layer's deactivated instances last.
void room_layers_bind_all(Room* room);
/// Room end: unbinds every element and lets go of the layer script instance.
void room_layers_unbind_all(Room* room);
/// Returns every layer and element of the room to the pools (instances are not destroyed) and
/// frees the slot arrays of its three id maps.
void room_layers_clear(Room* room);
/// Makes the instance that layer scripts run with when there is none yet.
void layer_script_instance_ensure();
