// world/rooms/room_layers.h: the per-step layer animation of a room and a room's layers in saved games
// (the layer part of the room section: a count, then one record per layer).
#pragma once

#include <cstdint>

struct Room;
struct Layer;
class SaveWriter;
class SaveReader;

/// Frames an element animates through: 0 for a missing sprite, 1 for a skeleton sprite, else its
/// frame count.
int32_t sprite_frame_count_for_animation(int32_t sprite);
/// One step: every layer's offset moves by its speed; background and sprite elements advance
/// their frames (one wrap correction per step); tilemaps advance their tile animation. `rate` is
/// the frame rate in frames per second. A layer's walk stops at its first deactivated instance.
void room_layers_animate(Room* room, double rate);

/// Writes one layer's saved record: the layer, then its background, tilemap, sprite and tile
/// elements (instances rejoin their layers by their layer ids when they are restored).
void room_layer_write_state(const Layer* layer, SaveWriter& out);
/// Reads one layer's saved record into a new layer of the room (null room: read and dropped).
/// Elements get new ids; in the current room they are bound. False (the reader failed) for a
/// record cut short or with counts or sizes its bytes cannot hold; nothing is allocated for them.
bool room_layer_read_state(SaveReader& in, Room* room);
/// The layer part of the room section: the count of layers, then their records (reading with a
/// null room only checks them).
void room_layers_state_write(Room* room, SaveWriter& out);
void room_layers_state_read(Room* room, SaveReader& in);
