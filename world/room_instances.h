// world/room_instances.h: placing instances in a live room at a depth, adding built instances, the clean-up of persistent instances and the instance log.
#pragma once
#include <cstdint>

struct Instance;
struct Room;
class OutputChannel;

/// As room_instance_create, with the depth set before the instance is placed.
Instance* room_instance_create_at_depth(Room* room, float x, float y, int32_t object_index, float depth);
/// Places an instance built elsewhere: the active list by depth, the id map and its object's
/// lists.
void room_instance_add_existing(Room* room, Instance* instance);
/// Performs the clean-up event on every active persistent instance, each as its own other.
void room_persistent_cleanup(Room* room);
/// Writes a header line and one line per active instance (id, depth, object name), at most
/// 1000 lines, to the channel (the debug log when null).
void room_log_instances(Room* room, OutputChannel* channel = nullptr);
