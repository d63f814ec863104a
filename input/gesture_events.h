// input/gesture_events.h: gesture events and the gesture settings. The recognisers
// (input/gestures.h) post events with a map of event data; each frame the events are performed
// as gesture events (type 13) on the instances they target (event number = kind) and on every
// instance whose object has the global form (64 + kind), with the map readable as the current
// event data; the next frame frees them with their maps.
#pragma once

#include <cstdint>
#include <vector>

/// Gesture kinds (also the instance event numbers).
enum GestureKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_GLOBAL_BASE = 64;

/// The settings the recognisers read; times in microseconds, distances in inches, speeds in
/// inches per second, angles in degrees.
struct GestureSettings {
    int64_t tap_time = 160000;
    float tap_distance = 0.1f;
    float flick_speed = 2.0f;
    int64_t double_tap_time = 160000;
    float double_tap_distance = 0.1f;
    float pinch_distance = 0.1f;
    float pinch_angle_towards = 45.0f;
    float pinch_angle_away = 45.0f;
    int64_t rotate_time = 160000;
    float rotate_angle = 5.0f;
    bool tap_counting = false;
};
extern GestureSettings g_gesture_settings;

struct GestureEvent {
    int32_t kind = -1;
    int32_t map = -1;
    uint64_t map_serial = 0;  ///< the map this part made (a script may destroy it and reuse the slot)
    std::vector<int32_t> targets;
};
extern std::vector<GestureEvent*> g_gesture_events;

/// The map scripts read as the current event data; -1 outside a gesture dispatch.
extern int32_t g_event_data_map;

/// What the game world does for gestures; installed by the world (empty: nothing happens).
struct GestureWorldHooks {
    /// Appends to `ids` the live instances under the room point whose objects have gesture event
    /// (13, number); with `unique`, ids already there are not added again.
    void (*instances_at)(int32_t number, float room_x, float room_y, std::vector<int32_t>& ids, bool unique) = nullptr;
    /// Performs gesture event `kind` on each target, then the global event on every instance.
    void (*perform)(int32_t kind, const std::vector<int32_t>& targets) = nullptr;
};
extern GestureWorldHooks g_gesture_world;

/// Appends an event (the list takes the map).
void gesture_event_post(int32_t kind, int32_t map, const std::vector<int32_t>& targets);
void gesture_events_dispatch();
/// Frees every event and the maps they made (a map a script destroyed meanwhile is left alone).
void gesture_events_free();
/// The event number of a kind: the kind, or 64 + kind for the global form; -1 outside 0..12.
int32_t gesture_kind_to_subtype(int32_t kind, bool global);
/// The 22 setting built-ins: eleven setters, then eleven getters.
void builtins_register_gestures();
