// world/room_instances.h: the live part of a room: its active and deactivated instance lists,
// making live instances from a room's records, and destroying a live room.
#pragma once

#include "data/room.h"

struct Instance;

/// Releases every instance of the room's active list (deleting them) and empties it.
void room_active_release_all(Room* room);
/// Releases every instance of the room's deactivated list and empties it.
void room_deactivated_release_all(Room* room);
/// Inserts an instance into the active list after the last instance of equal or smaller depth.
void room_instance_insert_sorted(Room* room, Instance* instance);
/// Appends an instance at the tail of a list.
void room_instance_list_append(RoomInstanceList& list, Instance* instance);
/// Unlinks an instance from a list (which must hold it).
void room_instance_list_unlink(RoomInstanceList& list, Instance* instance);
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
