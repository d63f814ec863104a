// input/gesture_events.cpp: the gesture event list, its dispatch and freeing, and the gesture
// setting built-ins.
#include "input/gesture_events.h"

#include <cmath>

#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"

// Queues gesture events, performs them through the world hook and frees them, and gives scripts
// access to the gesture settings. Recognisers call gesture_event_post, gesture_events_dispatch
// then runs the queue in order with g_event_data_map set to the event's map, and
// gesture_events_free empties it. Dispatch does not remove anything, so the queue has to be freed
// before the next round or its events would be performed again. The built-ins read and write
// g_gesture_settings directly, so a change applies from the next time a recogniser reads it.
GestureSettings g_gesture_settings;
std::vector<GestureEvent*> g_gesture_events;
int32_t g_event_data_map = -1;
GestureWorldHooks g_gesture_world;

// The event records the map's serial along with its index, because the index alone may belong to a
// different map by the time the event is freed. The target list is copied, so the caller can go on
// changing its own.
void gesture_event_post(int32_t kind, int32_t map, const std::vector<int32_t>& targets)
{
    GestureEvent* e = new GestureEvent;
    e->kind = kind;
    e->map = map;
    e->map_serial = ds_map_serial(map);
    e->targets = targets;
    g_gesture_events.push_back(e);
}

void gesture_events_dispatch()
{
    // Indexed: an event handler cannot post gestures, but the list is re-read to stay safe.
    for (size_t n = 0; n < g_gesture_events.size(); ++n) {
        const GestureEvent* e = g_gesture_events[n];
        g_event_data_map = e->map;
        // With no world installed the event passes without effect and still waits for
        // gesture_events_free.
        if (g_gesture_world.perform) g_gesture_world.perform(e->kind, e->targets);
        // Reset after each event, so that script code outside a gesture event finds -1 instead of
        // the last map.
        g_event_data_map = -1;
    }
}

void gesture_events_free()
{
    // Held over the whole loop, so the map checks and removals run as one step under the
    // data-structure lock.
    DsLockGuard lock;
    for (GestureEvent* e : g_gesture_events) {
        // The events own their maps, but a negative index means that there is no map to give back.
        if (e->map >= 0) ds_map_destroy_if_serial(e->map, e->map_serial);
        delete e;
    }
    g_gesture_events.clear();
}

int32_t gesture_kind_to_subtype(int32_t kind, bool global)
{
    // Rejects the default kind -1 as well. Within the range, a flick (5) gives 5, or 69 in the
    // global form.
    if (kind < GESTURE_TAP || kind > GESTURE_ROTATE_END) return -1;
    return global ? GESTURE_GLOBAL_BASE + kind : kind;
}

namespace {

// Gives the built-ins the signature builtin_register expects. Both parameters are marked as
// possibly unused because the setters leave result alone and the getters ignore args.
#define GESTURE_BUILTIN(name)                                                                       \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, \
              [[maybe_unused]] const ScriptValue* args)

// Seconds in, whole microseconds stored.
int64_t microseconds(double seconds)
{
    const double us = seconds * 1000000.0;
    // Only NaN differs from itself. It is stored as 0, since converting it to an integer is
    // undefined.
    if (!(us == us)) return 0;
    // 9.2e18 lies just below the largest 64-bit integer, so clamping here keeps the cast below in
    // range. Ordinary values are cut towards zero: 0.25 seconds gives 250000.
    if (us >= 9.2e18) return INT64_MAX;
    if (us <= -9.2e18) return INT64_MIN;
    return int64_t(us);
}

double seconds(int64_t us) { return double(us) / 1000000.0; }

GestureSettings& s() { return g_gesture_settings; }

// Time settings go through microseconds here and through seconds in the getters, so scripts see
// seconds while the recognisers compare whole microseconds with the clock.
GESTURE_BUILTIN(builtin_gesture_set_tap_time) { s().tap_time = microseconds(arg_double(args, 0)); }
GESTURE_BUILTIN(builtin_gesture_set_tap_distance) { s().tap_distance = arg_float(args, 0); }
GESTURE_BUILTIN(builtin_gesture_set_flick_speed) { s().flick_speed = arg_float(args, 0); }
GESTURE_BUILTIN(builtin_gesture_set_double_tap_time) { s().double_tap_time = microseconds(arg_double(args, 0)); }
GESTURE_BUILTIN(builtin_gesture_set_double_tap_distance) { s().double_tap_distance = arg_float(args, 0); }
GESTURE_BUILTIN(builtin_gesture_set_pinch_distance) { s().pinch_distance = arg_float(args, 0); }
// Kept in degrees; pinch_detect turns both pinch angles into cosines when it runs.
GESTURE_BUILTIN(builtin_gesture_set_pinch_angle_towards) { s().pinch_angle_towards = arg_float(args, 0); }
GESTURE_BUILTIN(builtin_gesture_set_pinch_angle_away) { s().pinch_angle_away = arg_float(args, 0); }
GESTURE_BUILTIN(builtin_gesture_set_rotate_time) { s().rotate_time = microseconds(arg_double(args, 0)); }
GESTURE_BUILTIN(builtin_gesture_set_rotate_angle) { s().rotate_angle = arg_float(args, 0); }
// Switches tap_candidate between holding a tap back for a possible double tap and reporting each
// tap at once with a running count.
GESTURE_BUILTIN(builtin_gesture_set_tap_counting) { s().tap_counting = arg_bool(args, 0); }

GESTURE_BUILTIN(builtin_gesture_get_tap_time) { value_set_real(result, seconds(s().tap_time)); }
GESTURE_BUILTIN(builtin_gesture_get_tap_distance) { value_set_real(result, s().tap_distance); }
GESTURE_BUILTIN(builtin_gesture_get_flick_speed) { value_set_real(result, s().flick_speed); }
GESTURE_BUILTIN(builtin_gesture_get_double_tap_time) { value_set_real(result, seconds(s().double_tap_time)); }
GESTURE_BUILTIN(builtin_gesture_get_double_tap_distance) { value_set_real(result, s().double_tap_distance); }
GESTURE_BUILTIN(builtin_gesture_get_pinch_distance) { value_set_real(result, s().pinch_distance); }
GESTURE_BUILTIN(builtin_gesture_get_pinch_angle_towards) { value_set_real(result, s().pinch_angle_towards); }
GESTURE_BUILTIN(builtin_gesture_get_pinch_angle_away) { value_set_real(result, s().pinch_angle_away); }
GESTURE_BUILTIN(builtin_gesture_get_rotate_time) { value_set_real(result, seconds(s().rotate_time)); }
GESTURE_BUILTIN(builtin_gesture_get_rotate_angle) { value_set_real(result, s().rotate_angle); }
// Booleans go back to scripts as the reals 1 and 0.
GESTURE_BUILTIN(builtin_gesture_get_tap_counting) { value_set_real(result, s().tap_counting ? 1.0 : 0.0); }

}  // namespace

void builtins_register_gestures()
{
    // The last argument is the number of script arguments: 1 for the setters, which read argument
    // 0, and 0 for the getters.
    builtin_register("gesture_set_tap_time", builtin_gesture_set_tap_time, 1);
    builtin_register("gesture_set_tap_distance", builtin_gesture_set_tap_distance, 1);
    builtin_register("gesture_set_flick_speed", builtin_gesture_set_flick_speed, 1);
    builtin_register("gesture_set_double_tap_time", builtin_gesture_set_double_tap_time, 1);
    builtin_register("gesture_set_double_tap_distance", builtin_gesture_set_double_tap_distance, 1);
    builtin_register("gesture_set_pinch_distance", builtin_gesture_set_pinch_distance, 1);
    builtin_register("gesture_set_pinch_angle_towards", builtin_gesture_set_pinch_angle_towards, 1);
    builtin_register("gesture_set_pinch_angle_away", builtin_gesture_set_pinch_angle_away, 1);
    builtin_register("gesture_set_rotate_time", builtin_gesture_set_rotate_time, 1);
    builtin_register("gesture_set_rotate_angle", builtin_gesture_set_rotate_angle, 1);
    builtin_register("gesture_set_tap_counting", builtin_gesture_set_tap_counting, 1);
    builtin_register("gesture_get_tap_time", builtin_gesture_get_tap_time, 0);
    builtin_register("gesture_get_tap_distance", builtin_gesture_get_tap_distance, 0);
    builtin_register("gesture_get_flick_speed", builtin_gesture_get_flick_speed, 0);
    builtin_register("gesture_get_double_tap_time", builtin_gesture_get_double_tap_time, 0);
    builtin_register("gesture_get_double_tap_distance", builtin_gesture_get_double_tap_distance, 0);
    builtin_register("gesture_get_pinch_distance", builtin_gesture_get_pinch_distance, 0);
    builtin_register("gesture_get_pinch_angle_towards", builtin_gesture_get_pinch_angle_towards, 0);
    builtin_register("gesture_get_pinch_angle_away", builtin_gesture_get_pinch_angle_away, 0);
    builtin_register("gesture_get_rotate_time", builtin_gesture_get_rotate_time, 0);
    builtin_register("gesture_get_rotate_angle", builtin_gesture_get_rotate_angle, 0);
    builtin_register("gesture_get_tap_counting", builtin_gesture_get_tap_counting, 0);
}
