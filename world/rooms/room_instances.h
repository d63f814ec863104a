// world/rooms/room_instances.h: the live part of a room: its active and deactivated instance lists,
// making live instances from a room's records, placing instances at a depth, the clean-up of
// persistent instances, the instance log, and destroying a live room.
#pragma once

#include "data/room.h"

struct Instance;
class OutputChannel;

/// Releases every instance of the room's active list (deleting them) and empties it.
void room_active_release_all(Room* room);
/// Releases every instance of the room's deactivated list and empties it.
void room_deactivated_release_all(Room* room);
/// Inserts an instance after the last one whose list depth (its depth when it was inserted) is
/// equal or smaller, and records its depth as its list depth.
void instance_list_insert_sorted(RoomInstanceList& list, Instance* instance);
/// instance_list_insert_sorted on the room's active list.
void room_instance_insert_sorted(Room* room, Instance* instance);
/// Appends an instance at the tail of a list.
void room_instance_list_append(RoomInstanceList& list, Instance* instance);
/// Unlinks an instance from a list (which must hold it).
void room_instance_list_unlink(RoomInstanceList& list, Instance* instance);
/// Puts `replacement` (in no list) where `instance` stands in the list, with its list depth, and
/// unlinks `instance`: the list keeps its order.
void room_instance_list_replace(RoomInstanceList& list, Instance* instance, Instance* replacement);
/// Unlinks the instance from the deactivated list when its deactivated flag is set, else from
/// the active list, without releasing it.
void room_instance_unlink(Room* room, Instance* instance);
/// Takes an instance out of the id map, its object's lists and its list, and deletes it.
void room_instance_remove(Room* room, Instance* instance);
/// Releases every instance of both lists (the release_instances hook of data/room.h).
void room_instances_release(Room* room);
/// Makes the source's instance records live instances of the destination (in the id map and
/// their objects' lists, sorted by depth) and its tile records runtime tiles (the instantiate
/// hook of data/room.h, run by room_copy).
void room_instantiate(Room* dst, const Room* src);
/// Destroys a room: with the newer systems the clean-up event of every instance that is not
/// destroyed, deactivated or persistent runs first, with the room as the current room; then
/// the record's contents are freed (the destroy hook of data/room.h, run by room_destroy).
void room_live_destroy(Room* room);
/// As room_instance_create, with the depth set before the instance is placed.
Instance* room_instance_create_at_depth(Room* room, float x, float y, int32_t object_index, float depth);
/// Places an instance built elsewhere: the active list by depth, the id map, the collision tree
/// and its layer. Its object's lists are left alone: whoever built it linked it there (a copy
/// links itself), and linking it twice would give it two turns at every event.
void room_instance_add_existing(Room* room, Instance* instance);
/// Performs the clean-up event on every active persistent instance, each as its own other.
void room_persistent_cleanup(Room* room);
/// Writes a header line and one line per active instance (id, depth, object name), at most
/// 1000 lines, to the channel (the debug log when null).
void room_log_instances(Room* room, OutputChannel* channel = nullptr);
