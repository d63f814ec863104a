// world/room_instances.cpp: placing instances in a live room at a depth, adding built instances, the clean-up of persistent instances and the instance log.
#include "world/room_instances.h"

#include "data/general_info.h"
#include "data/object_table.h"
#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "world/event_dispatch.h"
#include "world/room_change.h"

Instance* room_instance_create_at_depth(Room* room, float x, float y, int32_t object_index, float depth)
{
    instance_id_map_init(g_instance_id_map);
    Instance* instance = instance_init(x, y, ++g_instance_id_counter, object_index, true);
    instance->depth = depth;
    room_instance_add_existing(room, instance);
    return instance;
}

void room_instance_add_existing(Room* room, Instance* instance)
{
    instance_id_map_init(g_instance_id_map);
    room_instance_insert_sorted(room, instance);
    instance_id_map_insert(g_instance_id_map, instance->id, instance);
    object_instances_add(instance->object_index, instance);
    // Layers, the objects' collision flags and the collision tree take the instance once they
    // exist.
}

void room_persistent_cleanup(Room* room)
{
    for (Instance* i = room->active.head; i != nullptr;) {
        Instance* next = i->room_next;
        if (i->flags & INSTANCE_PERSISTENT) world_event_perform(i, i, EVENT_CLEAN_UP, 0);
        i = next;
    }
}

void room_log_instances(Room* room, OutputChannel* channel)
{
    OutputChannel* out = channel ? channel : g_log_debug;
    if (!out) return;
    out->print("Instances of room %s:\n", room->name.c_str());
    int lines = 1;
    for (Instance* i = room->active.head; i != nullptr && lines < 1000; i = i->room_next, ++lines) {
        const char* name = object_name(i->object_index);
        out->print("  %d depth %g object %s\n", int(i->id), double(i->depth), name ? name : "");
    }
}
