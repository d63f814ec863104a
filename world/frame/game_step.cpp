// world/frame/game_step.cpp: one step of the game world in its fixed order, and the housekeeping between its phases.
#include "world/frame/game_step.h"

#include <algorithm>
#include <optional>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "audio/audio_update.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/layer_manager.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/room_tiles.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "draw/room_draw.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "input/os_event_queue.h"
#include "input/input_tick.h"
#include "diagnostics/debug_overlay.h"
#include "net/net_poll.h"
#include "physics/physics_step.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/frame/async_phase.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/save/game_save.h"
#include "world/events/event_phases.h"
#include "world/frame/frame.h"
#include "world/rooms/room_layers.h"
#include "world/events/input_events.h"
#include "world/instances/instance_motion.h"
#include "world/events/joystick_events.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/rooms/room_instances.h"
#include "runtime/profiler_samples.h"

std::vector<Instance*> g_pending_activations;
std::vector<Instance*> g_changed_instances;
std::vector<Instance*> g_depth_changes;
int64_t g_step_count = 0;
int64_t g_step_delta_us = 0;
int64_t g_step_stamp_us = 0;
uint8_t g_draw_event_65_requested = 0;
uint8_t g_debug_paused = 0;

namespace {

// The debug overlay's timing markers of the step's stretches (colours 0xAARRGGBB).
constexpr uint32_t MARKER_COLLECTOR = 0xFF808080u, MARKER_INPUT = 0xFF00C0C0u, MARKER_EVENTS = 0xFF00A000u,
                   MARKER_DRAW = 0xFFC000C0u, MARKER_SCROLL = 0xFFE08000u;

// The draw event number draw_event_65_request asks the next step to perform first.
constexpr int32_t DRAW_EVENT_REQUESTED = 65;

// A timing marker over the scope it lives in.
class StepMarker {
public:
    StepMarker(uint32_t colour, const char* name) { debug_marker_begin(colour, name); }
    ~StepMarker() { debug_marker_end(); }
    StepMarker(const StepMarker&) = delete;
    StepMarker& operator=(const StepMarker&) = delete;
};

// Housekeeping after a phase, then whether the step must stop for a room change.
bool check()
{
    step_housekeeping();
    return g_room_request != ROOM_REQUEST_NONE;
}

}  // namespace

void pointer_list_remove(std::vector<Instance*>& list, Instance* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void instance_pending_lists_remove(Instance* instance)
{
    if (!g_pending_activations.empty()) {
        auto it = std::find(g_pending_activations.begin(), g_pending_activations.end(), instance);
        if (it != g_pending_activations.end()) {
            pointer_list_remove(g_pending_activations, instance);
            if (g_current_room_ptr) room_instance_unlink(g_current_room_ptr, instance);
        }
    }
    if (!g_depth_changes.empty()) pointer_list_remove(g_depth_changes, instance);
    if (!g_changed_instances.empty()) {
        // A change of object not yet finished leaves the instance in its old object's list: it
        // leaves that list too, or the list would keep it after it is deleted.
        if (std::find(g_changed_instances.begin(), g_changed_instances.end(), instance) != g_changed_instances.end() &&
            instance->old_object)
            object_instances_remove(instance->old_object->index, instance);
        pointer_list_remove(g_changed_instances, instance);
    }
}

void pending_lists_reset()
{
    g_changed_instances.clear();
    g_depth_changes.clear();
}

void pending_activations_apply()
{
    if (g_current_room_ptr) room_sync_deactivated(g_current_room_ptr);
    g_pending_activations.clear();
}

void instances_finish_created()
{
    // Instances that changed object move to the new object's lists (and by depth in the room);
    // an instance added to the room during a phase is already in its object's lists and the
    // active list.
    std::vector<Instance*> changed;
    changed.swap(g_changed_instances);
    for (Instance* i : changed)
        if (i->old_object) instance_finish_change(i);
}

void instances_apply_depth_changes()
{
    Room* room = g_current_room_ptr;
    if (room) {
        // Each instance's layer follows its new depth; the room's list is kept sorted here.
        for (Instance* i : g_depth_changes) instance_layer_depth_changed(room, i);
        for (Instance* i : g_depth_changes)
            if ((i->flags & INSTANCE_DEACTIVATED) == 0) room_instance_list_unlink(room->active, i);
        for (Instance* i : g_depth_changes)
            if ((i->flags & INSTANCE_DEACTIVATED) == 0) room_instance_insert_sorted(room, i);
    }
    g_depth_changes.clear();
}

void step_housekeeping()
{
    ProfilePhaseScope sample(PROFILE_HOUSEKEEPING);
    if (!g_pending_activations.empty()) pending_activations_apply();
    if (!g_changed_instances.empty()) instances_finish_created();
    if (!g_depth_changes.empty()) instances_apply_depth_changes();
    // Particle systems whose depth was set move to the layer of that depth (the destroy built-in
    // destroys at once: nothing else is queued).
    if (particle_systems_relayer_queue_size() > 0) particle_systems_relayer_queued();
}

void instance_animation_advance(Instance* i)
{
    const Sprite* sprite = g_format.new_systems && i->sprite_index >= 0 ? sprite_get(i->sprite_index) : nullptr;
    if (!sprite) {
        i->image_index += i->image_speed;
        // Without a sprite there are no frames: the index only moves on.
        if (i->sprite_index < 0) return;
    } else if (sprite->speed_type == 1) {  // frames per game frame
        i->image_index += sprite->speed * i->image_speed;
    } else {  // frames per second, at the frame timer's current rate
        const double rate = frame_timer_get_rate(g_frame_timer);
        if (rate != FRAME_TIMER_REAL_TIME) i->image_index += float(sprite->speed / rate * i->image_speed);
    }
    const int32_t n = instance_frame_count(i);
    // Without frames there is nothing to wrap: animation end would fire on every step.
    if (n <= 0) return;
    if (i->image_index >= float(n)) {
        i->image_index -= float(n);
        event_perform(i, i, EVENT_OTHER, OTHER_ANIMATION_END);
    } else if (i->image_index < 0.0f) {
        i->image_index += float(n);
        event_perform(i, i, EVENT_OTHER, OTHER_ANIMATION_END);
    }
}

bool motion_step(bool path_flag)
{
    ProfilePhaseScope sample(PROFILE_MOTION);
    Room* room = g_current_room_ptr;
    if (!room) return false;
    if (room->physics_enabled) {
        const int32_t rate = g_format.new_systems ? int32_t(frame_timer_get_rate(g_frame_timer)) : room->speed;
        if (physics_world_step(room, rate, path_flag)) return true;
    }
    room_instances_move(room);
    return false;
}

void game_step()
{
    int64_t now = frame_clock_now();
    g_step_delta_us = now - g_step_stamp_us;
    g_step_stamp_us = now;
    {
        StepMarker marker(MARKER_COLLECTOR, "Collector");
        gc_frame_policy();
    }
    // Whatever the previous frame's code left on the device, this step starts from the cached
    // render and sampler states; a saved game waiting to load is applied before any event runs.
    g_render_states.apply_all();
    game_load_pending_apply();
    {
        StepMarker marker(MARKER_INPUT, "Input");
        input_latch();
        os_async_events_pump();
    }
    // A game that pauses without the focus runs no further phase while another window is in front.
    if (option_flag(OPTION_PAUSE_UNFOCUSED) && !window_is_foreground()) return;
    Room* room = g_current_room_ptr;
    // One marker from the first event phase to the particles (closed by any early return).
    std::optional<StepMarker> events(std::in_place, MARKER_EVENTS, "Events");

    if (g_draw_event_65_requested) {
        g_draw_event_65_requested = 0;
        if (room) room_purge_destroyed(room);
        event_perform_all(EVENT_DRAW, DRAW_EVENT_REQUESTED);
        if (room) room_purge_destroyed(room);
    }
    bool timelines = false, paths = false;
    if (room)
        for (Instance* i = room->active.head; i != nullptr; i = i->room_next) {
            // What the walk touches lies on the instance's first hot line: the follower's is
            // asked for while this one is handled, the list being walked by its links.
            if (i->room_next) __builtin_prefetch(&i->room_next->creation_stamp, 1);
            i->previous_x = i->x;
            i->previous_y = i->y;
            if (i->extra_state) {
                i->extra_state->path_previous_position = i->extra_state->path_position;
                if (i->extra_state->path_index >= 0) paths = true;
            }
            instance_animation_advance(i);
            if (i->flags & INSTANCE_TIMELINE_RUNNING) timelines = true;
        }
    if (room && g_format.new_systems) room_layers_animate(room, frame_timer_get_rate(g_frame_timer));
    event_step_pass(STEP_BEGIN);
    if (check()) return;
    net_poll();
    if (check()) return;
    if (timelines) timelines_step();
    if (check()) return;
    alarms_step();
    if (check()) return;
    keyboard_events_step();
    if (check()) return;
    joystick_step();
    if (check()) return;
    input_events_step();
    if (check()) return;
    event_step_pass(STEP_NORMAL);
    if (check()) return;
    bool physics_moved = motion_step(paths);
    if (check()) return;
    other_events_step();
    if (check()) return;
    async_phase_run();
    if (check()) return;
    // A physics world reports its own contacts: the collision pass runs only without one.
    if (!physics_moved) collision_events_step();
    if (check()) return;
    event_step_pass(STEP_END);
    if (check()) return;
    particles_update_all();
    events.reset();
    room = g_current_room_ptr;
    {
        StepMarker marker(MARKER_DRAW, "Draw");
        // Every destruction is counted: without one there is nothing to take out of the room.
        if (room && g_destroyed_count > 0) room_purge_destroyed(room);
        if (g_room_auto_draw && room) {
            room_draw(room);
            step_housekeeping();
        }
    }
    StepMarker marker(MARKER_SCROLL, "Scroll");
    if (room) room_backgrounds_scroll(room);
    step_housekeeping();
    ++g_step_count;
}

void game_pause() { g_debug_paused = 1; }
void draw_event_65_request() { g_draw_event_65_requested = 1; }
