// world/rooms/room_change.cpp: the rooms in play, entering and leaving rooms, carrying persistent instances over, and room-level instance operations.
#include "world/instances/instance_collision.h"
#include "diagnostics/debugger_link.h"
#include "runtime/world_services.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "data/layer_manager.h"
#include "data/room_layer.h"
#include "data/room_layers.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "data/object_table.h"
#include "data/room.h"
#include "data/room_store.h"
#include "draw/particle_effects.h"
#include "draw/particle_system.h"
#include "draw/room_draw.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "input/virtual_keys.h"
#include "input/input_state.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/script_object.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "vm/code_run.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "runtime/event_context.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "runtime/run_state.h"
#include "world/rooms/room_instances.h"
#include "world/start/startup.h"

Room* g_current_room_ptr = nullptr;
std::vector<Room*> g_rooms_in_play;
int32_t g_destroyed_count = 0;
uint8_t g_room_entered = 0;
std::vector<Instance*> g_carry_over;
std::vector<std::string> g_carry_over_layers;

namespace {

// Runs creation, pre-creation or room creation code for self and other; what it leaves is dropped.
void creation_code_run(ScriptObject* self, ScriptObject* other, CodeObject* code)
{
    ScriptValue result;
    value_set_released(&result);
    code_run_checked(self, other, code, &result);
    value_clear(&result);
}

// Enters an instance that has just joined the room's active list into the lookups: the id map,
// its object's lists and the collision tree.
void room_instance_join_lookups(Instance* instance)
{
    instance_id_map_insert(g_instance_id_map, instance->id, instance);
    object_instances_add(instance->object_index, instance);
    object_tree_flag_inherit(instance->object_index);
    instance_tree_insert(instance);
}

// Takes an instance out of the id map, its object's lists and the pending lists (the room's lists
// and the collision tree are the caller's).
void room_instance_leave_lookups(Instance* instance)
{
    instance_id_map_remove(g_instance_id_map, instance->id);
    object_instances_remove(instance->object_index, instance);
    instance_pending_lists_remove(instance);
}

// Takes an instance out of the room and every lookup without deleting it.
void room_instance_take(Room* room, Instance* instance)
{
    // Unlinked first: the unlink looks in the pending lists for the list that holds the instance.
    room_instance_unlink(room, instance);
    room_instance_leave_lookups(instance);
}

// A new instance in the room's lists: on `layer`, at its depth, when one is given, else on the
// layer its depth finds.
Instance* room_instance_make(Room* room, float x, float y, int32_t object_index, Layer* layer)
{
    instance_id_map_init(g_instance_id_map);
    Instance* instance = instance_init(x, y, ++g_instance_id_counter, object_index, true);
    if (layer) instance->depth = float(layer->depth);
    instance_physics_create(instance, room);
    room_instance_insert_sorted(room, instance);
    instance_id_map_insert(g_instance_id_map, instance->id, instance);
    if (layer) layer_add_instance(room, layer, instance);
    else room_instance_layer_attach(room, instance);
    object_instances_add(object_index, instance);
    object_tree_flag_inherit(object_index);
    instance_tree_insert(instance);
    return instance;
}

// The layer element of the room's own instance of a carried instance's id, when the carried
// instance goes to that element's layer: the layer of the name it left, or without a name the
// dynamic layer of its depth (where the layers' binding would put it).
InstanceElement* element_to_take_over(Room* room, const Instance* existing, const Instance* carried)
{
    InstanceElement* e = instance_map_find(room, existing->id);
    if (!e || e->instance != existing || !e->layer) return nullptr;
    const Layer* layer = e->layer;
    const bool same = carried->layer_id != -1 ? layer->id == carried->layer_id
                                              : layer->dynamic && layer->depth == int32_t(carried->depth);
    return same ? e : nullptr;
}

Instance* room_active_find(Room* room, int32_t id)
{
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
        if (i->id == id) return i;
    return nullptr;
}

}  // namespace

void room_set_current(Room* room) { g_current_room_ptr = room; }

Instance* room_instance_create(Room* room, float x, float y, int32_t object_index)
{
    return room_instance_make(room, x, y, object_index, nullptr);
}

Instance* room_instance_create_on_layer(Room* room, float x, float y, Layer* layer, int32_t object_index)
{
    return layer ? room_instance_make(room, x, y, object_index, layer) : nullptr;
}

void room_purge_destroyed(Room* room)
{
    if (!room) return;
    // The list is scanned even when no destruction was counted: instances can be marked
    // destroyed by code that does not count them.
    std::vector<Instance*> destroyed;
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
        if (i->flags & INSTANCE_DESTROYED) destroyed.push_back(i);
    // They leave their objects' lists and the depth changes together, each list walked once,
    // so destroying every instance of a room costs their number, not its square.
    object_instances_remove_many(destroyed);
    if (!g_depth_changes.empty() && !destroyed.empty()) {
        std::vector<Instance*> sorted(destroyed);
        std::sort(sorted.begin(), sorted.end());
        std::erase_if(g_depth_changes,
                      [&sorted](Instance* i) { return std::binary_search(sorted.begin(), sorted.end(), i); });
    }
    for (Instance* i : destroyed) room_instance_remove(room, i);
    g_destroyed_count = 0;
}

void room_sync_deactivated(Room* room)
{
    for (Instance* i = room->deactivated.head; i != nullptr;) {
        Instance* next = i->room_next;
        if ((i->flags & INSTANCE_DEACTIVATED) == 0) {
            room_instance_list_unlink(room->deactivated, i);
            room_instance_insert_sorted(room, i);
            object_instances_add(i->object_index, i);
            room_instance_layer_refresh(room, i);
        }
        i = next;
    }
    std::vector<Instance*> deactivated;
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
        if (i->flags & INSTANCE_DEACTIVATED) deactivated.push_back(i);
    // Every instance deactivated leaves its object's lists in one walk of each list.
    object_instances_remove_many(deactivated);
    for (Instance* i : deactivated) {
        room_instance_list_unlink(room->active, i);
        room_instance_list_append(room->deactivated, i);
        room_instance_layer_refresh(room, i);
    }
}

void room_enter(int32_t index, bool first)
{
    g_room_request = ROOM_REQUEST_NONE;
    if (first) input_clear();
    instance_id_map_init(g_instance_id_map);
    if (index < 0) return;
    if (size_t(index) >= g_rooms_in_play.size()) g_rooms_in_play.resize(size_t(index) + 1, nullptr);
    g_current_room = index;
    Room* room = g_rooms_in_play[size_t(index)];
    const bool is_new = room == nullptr;
    if (!is_new) {
        // A persistent room coming back: its instances rejoin the lookups.
        room_set_current(room);
        for (Instance* i = room->active.head; i != nullptr; i = i->room_next) {
            object_instances_add(i->object_index, i);
            instance_id_map_insert(g_instance_id_map, i->id, i);
            i->flags &= ~uint32_t(INSTANCE_IN_TREE);
        }
        for (Instance* i = room->deactivated.head; i != nullptr; i = i->room_next)
            i->flags &= ~uint32_t(INSTANCE_IN_TREE);
    } else {
        room = room_init(new Room);
        g_rooms_in_play[size_t(index)] = room;
        room_set_current(room);
        room_copy(room, room_get(index), false, true);
    }
    // The view cameras of the room (its clones were made by the copy above).
    g_camera_manager.room_start();
    // The previous room's effects are gone; kept particle systems join this room's layers.
    effect_clear();
    particle_systems_to_layers();

    // The persistent instances of the previous room, in the order they left it.
    for (size_t k = 0; k < g_carry_over.size(); ++k) {
        Instance* carried = g_carry_over[k];
        const std::string& layer_name = k < g_carry_over_layers.size() ? g_carry_over_layers[k] : std::string();
        // The room may already hold an instance of that id (a room whose records name the carried
        // instance's id): the carried instance takes its place below.
        Instance* existing = room_active_find(room, carried->id);
        carried->flags &= ~uint32_t(INSTANCE_ON_LAYER | INSTANCE_IN_TREE);
        carried->flags |= INSTANCE_CARRIED_OVER;
        // The layer of the name it left, made at its depth when this room has none; without a
        // name it takes its depth's when the room's layers bind.
        carried->layer_id = -1;
        if (g_format.new_systems && !layer_name.empty()) {
            Layer* layer = layer_find_by_name(room, layer_name.c_str());
            if (!layer) layer = layer_create(room, int32_t(carried->depth), layer_name.c_str());
            if (layer) carried->layer_id = layer->id;
        }
        // A body in the previous room's world (a persistent room keeps its world) gives way to
        // one in this room's.
        instance_physics_reset(carried, room);
        if (existing) {
            // The carried instance, whole, stands where the room's own instance of its id stood:
            // events and drawing among equal depths keep the order of the room's records. Going
            // to that instance's layer, it takes over its layer element (bound to it when the
            // layers bind), which keeps its place in the layer; otherwise that instance leaves its
            // layer. Either way no layer element keeps the instance that is deleted.
            if (InstanceElement* element = element_to_take_over(room, existing, carried)) {
                layer_element_unbind(element);
                carried->depth = float(element->layer->depth);
            } else {
                room_instance_layer_detach(room, existing);
            }
            room_instance_list_replace(room->active, existing, carried);
            room_instance_leave_lookups(existing);
            instance_delete(existing);
        } else {
            room_instance_insert_sorted(room, carried);
        }
        room_instance_join_lookups(carried);
    }
    g_carry_over.clear();
    g_carry_over_layers.clear();
    // Every element binds; instances recorded on a layer rejoin it, the others take their depth's.
    room_layers_bind_all(room);
    // The drawing size follows the room's visible view ports (or its own size).
    room_apply_window_size(room);
    // The collision tree holds this room's instances only.
    if (collision_tree_on()) instance_tree_rebuild(true);

    if (is_new) {
        // Creation events and code of the instances made from the room's records, in record order.
        std::vector<int32_t> ids = std::move(room->record_instance_ids);
        room->record_instance_ids.clear();
        for (int32_t id : ids) {
            Instance* i = instance_find_by_id(id);
            if (!i) continue;
            if (i->flags & INSTANCE_CARRIED_OVER) {
                i->flags &= ~uint32_t(INSTANCE_CARRIED_OVER);
                continue;
            }
            if (i->flags & INSTANCE_DESTROYED) continue;
            event_perform(i, i, EVENT_PRE_CREATE, 0);
            if (i->pre_creation_code) creation_code_run(i, i, i->pre_creation_code);
            event_perform(i, i, EVENT_CREATE, 0);
            if (i->creation_code) creation_code_run(i, i, i->creation_code);
            i->flags |= INSTANCE_CREATED;
        }
    }
    // Carried instances that met no record of their own lose the mark too.
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next) i->flags &= ~uint32_t(INSTANCE_CARRIED_OVER);
    room_purge_destroyed(room);
    if (first) {
        event_perform_all(EVENT_OTHER, OTHER_GAME_START);
        room_purge_destroyed(room);
    }
    if (is_new && room->creation_code) {
        EventContext saved = g_event_context;
        g_event_context = EventContext{-1, EVENT_TYPE_ROOM_CREATION, -1};
        // Room creation code runs for the global object, or, without the collector, for a
        // stand-in instance that belongs to no room.
        if (g_gc_enabled && g_global_object) {
            creation_code_run(g_global_object, g_global_object, room->creation_code);
        } else {
            Instance* stand_in = instance_init(0.0f, 0.0f, 0, 0, false);
            creation_code_run(stand_in, stand_in, room->creation_code);
            instance_delete(stand_in);
        }
        if (g_command_line_settings.batch) {
            // The exit-after-room option ends the process here, before room start; nothing is
            // torn down, so no thread outlives the objects it uses.
            std::fflush(nullptr);
            std::_Exit(g_exit_code);
        }
        g_event_context = saved;
    }
    event_perform_all(EVENT_OTHER, OTHER_ROOM_START);
    room_purge_destroyed(g_current_room_ptr);
    g_room_entered = 1;
    if (g_current_room_ptr) {
        g_log_debug->print("Room %d \"%s\" entered at step %lld: %d instances\n", index,
                           room_get(index) ? room_get(index)->name.c_str() : "", static_cast<long long>(g_step_count),
                           g_current_room_ptr->active.count);
        for (Instance* i = g_current_room_ptr->active.head; i != nullptr; i = i->room_next)
            g_log_debug->print("  instance %d of object %d \"%s\" at (%g, %g)\n", i->id, i->object_index,
                               object_name(i->object_index), double(i->x), double(i->y));
    }
}

void room_leave(bool ending)
{
    Room* room = g_current_room_ptr;
    if (!room) return;
    const bool persistent = room->persistent != 0;
    // A persistent room keeps its views' cameras for its return; the others' go at room end.
    for (const RoomView& view : room->views)
        if (view.camera_id != -1)
            if (Camera* camera = g_camera_manager.get(view.camera_id)) camera->set_persistent(persistent);
    room_purge_destroyed(room);
    const int32_t saved_request = g_room_request;
    g_room_request = ROOM_REQUEST_NONE;
    event_perform_all(EVENT_OTHER, OTHER_ROOM_END);
    room_purge_destroyed(room);
    // Virtual keys last until the room ends.
    virtual_keys_clear();
    if (ending) {
        room_persistent_cleanup(room);
        event_perform_all(EVENT_OTHER, OTHER_GAME_END);
        room_purge_destroyed(room);
    }
    g_room_request = saved_request;

    // Persistent instances leave with the player: they are taken out of this room whole (with
    // their variables) and put into the next room on entry.
    for (Instance* i = room->active.head; i != nullptr;) {
        Instance* next = i->room_next;
        if ((i->flags & INSTANCE_PERSISTENT) && (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0) {
            const Layer* layer = (i->flags & INSTANCE_ON_LAYER) ? layer_find_by_id(room, i->layer_id) : nullptr;
            g_carry_over_layers.push_back(layer && !layer->dynamic && layer->name ? layer->name : "");
            room_instance_layer_detach(room, i);
            room_instance_take(room, i);
            g_carry_over.push_back(i);
        }
        i = next;
    }
    room_purge_destroyed(room);
    // The instance built-ins' cached lists name this room's instances.
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
    particle_systems_from_layers();
    room_layers_unbind_all(room);

    if (persistent) {
        for (Instance* i = room->active.head; i != nullptr; i = i->room_next) {
            if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) continue;
            object_instances_remove(i->object_index, i);
            instance_id_map_remove(g_instance_id_map, i->id);
        }
        // The kept instances leave the collision tree and its pending and mover lists, which the
        // next room's collision pass would otherwise still walk.
        instance_tree_reset();
        for (RoomInstanceList* list : {&room->active, &room->deactivated})
            for (Instance* i = list->head; i != nullptr; i = i->room_next) i->flags &= ~uint32_t(INSTANCE_IN_TREE);
    } else {
        room_destroy(room);
        for (Room*& slot : g_rooms_in_play)
            if (slot == room) slot = nullptr;
        delete room;
        if (g_current_room_ptr == room) g_current_room_ptr = nullptr;
    }
    g_camera_manager.room_end();
    g_pending_activations.clear();
}

void world_debugger_post(int32_t code, const char* text)
{
    if (g_debugger_link) debugger_message_post(code, "%s", text);
}

void world_debugger_notice(int32_t code, const char* format, ...)
{
    if (!g_format.new_systems || g_debugging_off != 0) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_world_services.debugger_post(code, text);
}

void room_goto(int32_t index)
{
    if (!room_exists(index)) {
        load_log_error("Going to room %d, which does not exist: the game ends", index);
        g_room_request = ROOM_REQUEST_QUIT;
        g_run_flag = 0;
        return;
    }
    load_log_debug("Room change to %d (%s)", index, room_get(index)->name.c_str());
    const Room* from = room_exists(g_current_room) ? room_get(g_current_room) : nullptr;
    world_debugger_notice(2, "Room change: %s to %s", from ? from->name.c_str() : "", room_get(index)->name.c_str());
    room_leave(false);
    room_enter(index, false);
}

void carry_over_free()
{
    for (Instance* i : g_carry_over) instance_delete(i);
    g_carry_over.clear();
    g_carry_over_layers.clear();
}

void rooms_in_play_free()
{
    for (Room*& room : g_rooms_in_play) {
        if (!room) continue;
        Room* r = room;
        room = nullptr;
        // A persistent room that is not current keeps instances that left the lookups already.
        room_destroy(r);
        delete r;
    }
    g_rooms_in_play.clear();
    g_current_room_ptr = nullptr;
    g_current_room = -1;
}

void text_quotes_to_spaces(char* text)
{
    for (; text && *text; ++text)
        if (*text == '"') *text = ' ';
}

void room_store_shutdown()
{
    room_store_free();
    g_step_count = 0;
}
