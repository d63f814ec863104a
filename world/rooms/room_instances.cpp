// world/rooms/room_instances.cpp: the live part of a room: its instance lists, making live instances
// from a room's records, placing instances at a depth, the clean-up of persistent instances, the
// instance log, and destroying a live room.
#include "world/instances/instance_tree.h"
#include "world/rooms/room_instances.h"

#include <algorithm>

#include "data/general_info.h"
#include "data/object_table.h"
#include "runtime/event_context.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "data/layer_manager.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"

// The new tail keeps whatever list_depth it already had, because nothing here compares or records
// a depth. A list that instance_list_insert_sorted also uses keeps its order only if the caller
// appends in depth order.
void room_instance_list_append(RoomInstanceList& list, Instance* instance)
{
    // The list alone does not tell whether it is the active or the deactivated one, so both
    // snapshots are marked stale.
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
    instance->room_prev = list.tail;
    instance->room_next = nullptr;
    if (list.tail)
        list.tail->room_next = instance;
    else
        list.head = instance;
    list.tail = instance;
    ++list.count;
}

void room_instance_list_unlink(RoomInstanceList& list, Instance* instance)
{
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
    // Only an instance without a predecessor is checked for membership. One with a predecessor is
    // taken to be in this list, so passing the wrong list would decrement the wrong count and
    // could overwrite the wrong tail.
    if (instance->room_prev)
        instance->room_prev->room_next = instance->room_next;
    else if (list.head == instance)
        list.head = instance->room_next;
    else
        return;  // not in this list
    if (instance->room_next)
        instance->room_next->room_prev = instance->room_prev;
    else
        list.tail = instance->room_prev;
    // Clearing the links ends any walk standing on this instance, so loops that may unlink must
    // save room_next beforehand, as room_live_destroy does.
    instance->room_next = instance->room_prev = nullptr;
    --list.count;
}

void room_instance_list_replace(RoomInstanceList& list, Instance* instance, Instance* replacement)
{
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
    // The position belongs to the list depth, not to the replacement's own depth, so copying it
    // keeps the list sorted even when the two depths differ. The count stays as it is, since one
    // instance goes and one comes.
    replacement->list_depth = instance->list_depth;
    replacement->room_prev = instance->room_prev;
    replacement->room_next = instance->room_next;
    if (instance->room_prev)
        instance->room_prev->room_next = replacement;
    else
        list.head = replacement;
    if (instance->room_next)
        instance->room_next->room_prev = replacement;
    else
        list.tail = replacement;
    instance->room_next = instance->room_prev = nullptr;
}

void instance_list_insert_sorted(RoomInstanceList& list, Instance* instance)
{
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
    ++list.count;
    // The depth is frozen here because depth may change while the instance stays linked. Comparing
    // against the frozen values keeps the walk valid. With list depths 0, 10, 10, 20, a new 10
    // passes the 20, stops at the second 10 and lands between them.
    instance->list_depth = instance->depth;
    // After the last instance whose list depth is equal or smaller: ascending depth, and
    // insertion order among equal depths.
    Instance* after = list.tail;
    while (after && instance->depth < after->list_depth) after = after->room_prev;
    // A null predecessor means the list was empty or every list depth was greater, so the instance
    // becomes the head. Its successor must be read before the predecessor's link is overwritten
    // below.
    instance->room_prev = after;
    instance->room_next = after ? after->room_next : list.head;
    if (instance->room_next)
        instance->room_next->room_prev = instance;
    else
        list.tail = instance;
    if (after)
        after->room_next = instance;
    else
        list.head = instance;
}

void room_instance_insert_sorted(Room* room, Instance* instance) { instance_list_insert_sorted(room->active, instance); }

void room_instance_unlink(Room* room, Instance* instance)
{
    RoomInstanceList* list = (instance->flags & INSTANCE_DEACTIVATED) ? &room->deactivated : &room->active;
    // An instance whose activation changed this phase still sits in its old list until
    // housekeeping moves it: find the list that really holds it.
    if (!g_pending_activations.empty() &&
        std::find(g_pending_activations.begin(), g_pending_activations.end(), instance) != g_pending_activations.end()) {
        // An instance holds no pointer to its list, so the list is identified by walking back to
        // the first element and comparing heads. This linear walk is paid only by instances with a
        // pending activation change. If neither head matches, the instance is in neither list and
        // nothing is changed.
        Instance* head = instance;
        while (head->room_prev) head = head->room_prev;
        if (head == room->active.head)
            list = &room->active;
        else if (head == room->deactivated.head)
            list = &room->deactivated;
        else
            return;
    }
    room_instance_list_unlink(*list, instance);
}

void room_instance_remove(Room* room, Instance* instance)
{
    // The lookups by layer, id and object are undone while the instance's fields can still be
    // read. The pending lists come after the unlink because room_instance_unlink consults
    // g_pending_activations to find the right list; deletion must be last.
    room_instance_layer_detach(room, instance);
    instance_id_map_remove(g_instance_id_map, instance->id);
    object_instances_remove(instance->object_index, instance);
    room_instance_unlink(room, instance);
    instance_pending_lists_remove(instance);
    instance_delete(instance);
}

namespace {

// Releases every instance of `list` (out of the id map, its object's list and the pending
// lists, then deleted) and leaves the list empty. The newest go first: they sit at the end of
// their objects' lists, so a room of many instances is released in time linear in their number.
void instance_list_release_all(Room* room, RoomInstanceList& list)
{
    // Each pass reads the tail again, and the unlink moves it back by one, which is what ends the
    // loop. The list is known here, so the flag-based choice of room_instance_unlink is not
    // needed.
    while (Instance* i = list.tail) {
        room_instance_layer_detach(room, i);
        instance_id_map_remove(g_instance_id_map, i->id);
        object_instances_remove(i->object_index, i);
        room_instance_list_unlink(list, i);
        instance_pending_lists_remove(i);
        instance_delete(i);
    }
    list = RoomInstanceList{};
}

}  // namespace

void room_active_release_all(Room* room) { instance_list_release_all(room, room->active); }

void room_deactivated_release_all(Room* room) { instance_list_release_all(room, room->deactivated); }

void room_instances_release(Room* room)
{
    room_active_release_all(room);
    room_deactivated_release_all(room);
}

void room_instantiate(Room* dst, const Room* src)
{
    if (src->has_instance_records) {
        dst->record_instance_ids.clear();
        dst->record_instance_ids.reserve(src->instance_records.size());
        instance_id_map_init(g_instance_id_map);
        for (const RoomInstanceRecord& ir : src->instance_records) {
            // Skipped records add no id, so record_instance_ids can be shorter than
            // instance_records and its positions need not match the record positions.
            if (ir.object_index < 0) continue;
            Instance* inst = instance_init(float(ir.x), float(ir.y), ir.id, ir.object_index, true);
            inst->creation_code = ir.creation_code;
            inst->pre_creation_code = ir.pre_create_code;
            inst->scale_x = ir.scale_x;
            inst->scale_y = ir.scale_y;
            inst->image_speed = ir.image_speed;
            inst->image_index = float(ir.image_index);
            // The colour packs the blend in the low 24 bits and the alpha in the top byte:
            // 0x40FFFFFF gives blend 0xFFFFFF and alpha 64 / ROOM_ALPHA_DIVISOR.
            inst->blend_colour = ir.colour & 0xFFFFFF;
            inst->alpha = float(ir.colour >> 24) / ROOM_ALPHA_DIVISOR;
            inst->angle = ir.angle;
            // The comparisons are exact, and one differing field is enough to clear the flag: unit
            // scale and angle 0 with blend 0xFF0000 is not an identity. The flag is written both
            // ways so that it matches the fields just set.
            const bool identity = inst->scale_x == 1.0f && inst->scale_y == 1.0f && inst->angle == 0.0f &&
                                  inst->blend_colour == 0xFFFFFF && inst->alpha == 1.0f;
            inst->flags = identity ? (inst->flags | INSTANCE_IDENTITY_TRANSFORM)
                                   : (inst->flags & ~uint32_t(INSTANCE_IDENTITY_TRANSFORM));
            // Scale and angle were changed after instance_init, so a bounding box computed earlier
            // cannot be relied on.
            inst->flags |= INSTANCE_BBOX_STALE;
            g_event_context.owner = ir.object_index;
            // The body takes the record's scale and angle.
            instance_physics_create(inst, dst);
            // No depth is taken from the record, so the instance is sorted by the depth it has
            // after instance_init.
            room_instance_insert_sorted(dst, inst);
            instance_id_map_insert(g_instance_id_map, inst->id, inst);
            object_instances_add(inst->object_index, inst);
            room_instance_layer_attach(dst, inst);
            dst->record_instance_ids.push_back(inst->id);
        }
    }
    if (src->has_tile_records) {
        dst->tiles.clear();
        dst->tiles.reserve(src->tile_records.size());
        for (const RoomTileRecord& t : src->tile_records) {
            RuntimeTile rt;
            rt.x = float(t.x);
            rt.y = float(t.y);
            rt.depth = float(t.depth);
            rt.background = t.background;
            rt.left = t.left;
            rt.top = t.top;
            rt.width = t.width;
            rt.height = t.height;
            rt.id = t.id;
            rt.scale_x = t.scale_x;
            rt.scale_y = t.scale_y;
            rt.blend = t.colour & 0xFFFFFF;
            rt.alpha = float(t.colour >> 24) / ROOM_ALPHA_DIVISOR;
            // The records' visibility is not consulted: every tile starts visible.
            rt.visible = 1;
            dst->tiles.push_back(rt);
        }
    }
}

void room_live_destroy(Room* room)
{
    // The room being destroyed is the current room while its instances clean up.
    Room* previous = g_current_room_ptr;
    g_current_room_ptr = room;
    if (g_format.new_systems) {
        for (Instance* i = room->active.head; i != nullptr;) {
            // The successor is saved first because the event may unlink the instance and clear its
            // links.
            Instance* next = i->room_next;
            if ((i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0)
                event_perform(i, i, EVENT_CLEAN_UP, 0);
            i = next;
        }
    }
    room_destroy_record(room);
    // When the destroyed room was itself the current one, null is stored instead of a pointer to a
    // room whose contents are gone.
    g_current_room_ptr = previous == room ? nullptr : previous;
}

Instance* room_instance_create_at_depth(Room* room, float x, float y, int32_t object_index, float depth)
{
    instance_id_map_init(g_instance_id_map);
    // The counter is raised before use, so a counter at 100 gives id 101.
    Instance* instance = instance_init(x, y, ++g_instance_id_counter, object_index, true);
    // This must precede room_instance_add_existing, which sorts by depth and freezes it as the
    // list depth.
    instance->depth = depth;
    instance_physics_create(instance, room);
    object_tree_flag_inherit(object_index);
    room_instance_add_existing(room, instance);
    // Done here because room_instance_add_existing leaves the object's lists to its caller.
    object_instances_add(object_index, instance);
    return instance;
}

void room_instance_add_existing(Room* room, Instance* instance)
{
    instance_id_map_init(g_instance_id_map);
    room_instance_insert_sorted(room, instance);
    instance_id_map_insert(g_instance_id_map, instance->id, instance);
    instance_tree_insert(instance);
    room_instance_layer_attach(room, instance);
}

void room_persistent_cleanup(Room* room)
{
    for (Instance* i = room->active.head; i != nullptr;) {
        Instance* next = i->room_next;
        // These are the instances room_live_destroy passes over. The destroyed flag is not tested,
        // so a persistent instance marked destroyed but still listed gets the event too.
        if (i->flags & INSTANCE_PERSISTENT) event_perform(i, i, EVENT_CLEAN_UP, 0);
        i = next;
    }
}

// Writes a room's instances to a log, for tests and debugging.
void room_log_instances(Room* room, OutputChannel* channel)
{
    OutputChannel* out = channel ? channel : g_log_debug;
    if (!out) return;
    out->print("Instances of room %s:\n", room->name.c_str());
    // Starts at 1 to count the header, so at most 999 instances are listed.
    int lines = 1;
    for (Instance* i = room->active.head; i != nullptr && lines < 1000; i = i->room_next, ++lines) {
        const char* name = object_name(i->object_index);
        out->print("  %d depth %g object %s\n", int(i->id), double(i->depth), name ? name : "");
    }
}
