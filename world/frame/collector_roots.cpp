// world/frame/collector_roots.cpp: the collector's roots that live in the game world.
#include "world/frame/collector_roots.h"

#include <vector>

#include "data/room.h"
#include "data/room_layer.h"
#include "gfx/camera_manager.h"
#include "io/ds_gc_visit.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"

namespace {

void gather_list(const RoomInstanceList& list, int generation)
{
    for (Instance* i = list.head; i != nullptr; i = i->room_next) gc_root_list_push(generation, i);
}

void gather_room(const Room* room, int generation)
{
    if (!room) return;
    gather_list(room->active, generation);
    gather_list(room->deactivated, generation);
}

void gather_vector(const std::vector<Instance*>& instances, int generation)
{
    for (Instance* i : instances) gc_root_list_push(generation, i);
}

}  // namespace

void collector_roots_gather(int generation)
{
    // The current room is normally in the table of rooms in play; it is gathered first in case it
    // is not (marking an instance twice costs one test).
    gather_room(g_current_room_ptr, generation);
    for (const Room* room : g_rooms_in_play)
        if (room != g_current_room_ptr) gather_room(room, generation);
    gather_vector(g_carry_over, generation);
    gather_vector(g_pending_activations, generation);
    gather_vector(g_changed_instances, generation);
    gather_vector(g_depth_changes, generation);
    gc_root_list_push(generation, g_layer_script_instance);
    gc_root_list_push(generation, g_camera_manager.script_instance());
    ds_all_gather_roots(generation);
}

