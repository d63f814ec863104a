// world/builtins/world_constants.cpp: the named constants of the game world: the event types and the event
// numbers of each type, path kinds and end actions, the bits of a tile's data word, (for games of
// the newer systems) gesture event numbers and layer element kinds, and (for games of the older
// systems) the number of a room's background slots.
#include "world/builtins/world_constants.h"

#include "data/path.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "data/tilemap.h"
#include "draw/room_draw.h"
#include "input/gesture_events.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"
#include "world/events/event_dispatch.h"
#include "world/instances/instance_motion.h"

namespace {

constexpr NamedConstant EVENT_TYPES[] = {
    {"event_create", EVENT_CREATE},         {"event_destroy", EVENT_DESTROY},
    {"event_alarm", EVENT_ALARM},           {"event_step", EVENT_STEP},
    {"event_collision", EVENT_COLLISION},   {"event_keyboard", EVENT_KEYBOARD},
    {"event_mouse", EVENT_MOUSE},           {"event_other", EVENT_OTHER},
    {"event_draw", EVENT_DRAW},             {"event_key_press", EVENT_KEY_PRESS},
    {"event_key_release", EVENT_KEY_RELEASE}, {"event_clean_up", EVENT_CLEAN_UP},
    {"event_gesture", EVENT_GESTURE},       {"event_pre_create", EVENT_PRE_CREATE},
};

constexpr NamedConstant STEP_NUMBERS[] = {
    {"event_step_normal", STEP_NORMAL}, {"event_step_begin", STEP_BEGIN}, {"event_step_end", STEP_END},
};

// Mouse events: the window's buttons, then the global buttons (50 up, without "no button"), then the wheel.
constexpr NamedConstant MOUSE_NUMBERS[] = {
    {"event_mouse_left", 0},
    {"event_mouse_right", 1},
    {"event_mouse_middle", 2},
    {"event_mouse_no_button", 3},
    {"event_mouse_left_pressed", 4},
    {"event_mouse_right_pressed", 5},
    {"event_mouse_middle_pressed", 6},
    {"event_mouse_left_released", 7},
    {"event_mouse_right_released", 8},
    {"event_mouse_middle_released", 9},
    {"event_mouse_enter", 10},
    {"event_mouse_leave", 11},
    {"event_global_left", 50},
    {"event_global_right", 51},
    {"event_global_middle", 52},
    {"event_global_left_pressed", 53},
    {"event_global_right_pressed", 54},
    {"event_global_middle_pressed", 55},
    {"event_global_left_released", 56},
    {"event_global_right_released", 57},
    {"event_global_middle_released", 58},
    {"event_mouse_wheel_up", 60},
    {"event_mouse_wheel_down", 61},
};

// Other events below 60: the fixed ones, the sixteen user events, the close button and the
// eight views' outside and boundary events.
constexpr NamedConstant OTHER_NUMBERS[] = {
    {"event_outside_room", OTHER_OUTSIDE_ROOM},
    {"event_boundary", OTHER_BOUNDARY},
    {"event_game_start", OTHER_GAME_START},
    {"event_game_end", OTHER_GAME_END},
    {"event_room_start", OTHER_ROOM_START},
    {"event_room_end", OTHER_ROOM_END},
    {"event_no_more_lives", 6},
    {"event_animation_end", OTHER_ANIMATION_END},
    {"event_path_end", OTHER_PATH_END},
    {"event_no_more_health", 9},
    {"event_user0", 10},
    {"event_user1", 11},
    {"event_user2", 12},
    {"event_user3", 13},
    {"event_user4", 14},
    {"event_user5", 15},
    {"event_user6", 16},
    {"event_user7", 17},
    {"event_user8", 18},
    {"event_user9", 19},
    {"event_user10", 20},
    {"event_user11", 21},
    {"event_user12", 22},
    {"event_user13", 23},
    {"event_user14", 24},
    {"event_user15", 25},
    {"event_close_button", 30},
    {"event_outside_view0", 40},
    {"event_outside_view1", 41},
    {"event_outside_view2", 42},
    {"event_outside_view3", 43},
    {"event_outside_view4", 44},
    {"event_outside_view5", 45},
    {"event_outside_view6", 46},
    {"event_outside_view7", 47},
    {"event_boundary_view0", 50},
    {"event_boundary_view1", 51},
    {"event_boundary_view2", 52},
    {"event_boundary_view3", 53},
    {"event_boundary_view4", 54},
    {"event_boundary_view5", 55},
    {"event_boundary_view6", 56},
    {"event_boundary_view7", 57},
    {"event_animation_update", 58},
};

// Other events from 60: the asynchronous results.
constexpr NamedConstant ASYNC_NUMBERS[] = {
    {"event_async_image_loaded", 60},
    {"event_async_sound_loaded", 61},
    {"event_async_http", 62},
    {"event_async_dialog", 63},
    {"event_async_purchase", 66},
    {"event_async_cloud", 67},
    {"event_async_networking", 68},
    {"event_async_online_service", 69},
    {"event_async_social", 70},
    {"event_async_push_notification", 71},
    {"event_async_save_load", 72},
    {"event_async_audio_recording", 73},
    {"event_async_audio_playback", 74},
    {"event_async_system", 75},
};

constexpr NamedConstant DRAW_NUMBERS[] = {
    {"event_draw_normal", DRAW_NORMAL},       {"event_draw_gui", DRAW_GUI},
    {"event_draw_begin", DRAW_BEGIN},         {"event_draw_end", DRAW_END},
    {"event_draw_gui_begin", DRAW_GUI_BEGIN}, {"event_draw_gui_end", DRAW_GUI_END},
    {"event_draw_pre", DRAW_PRE},             {"event_draw_post", DRAW_POST},
};

constexpr NamedConstant PATHS[] = {
    {"path_kind_straight", PATH_STRAIGHT},  {"path_kind_smooth", PATH_SMOOTH},
    {"path_end_stop", PATH_END_STOP},       {"path_end_restart", PATH_END_RESTART},
    {"path_end_continue", PATH_END_CONTINUE}, {"path_end_reverse", PATH_END_REVERSE},
};

constexpr NamedConstant TILE_DATA[] = {
    {"tile_index_mask", TILE_DATA_INDEX_MASK},
    {"tile_mirror", TILE_DATA_MIRROR},
    {"tile_flip", TILE_DATA_FLIP},
    {"tile_rotate", TILE_DATA_ROTATE},
};

// Gestures (event type 13): the instance's own events, then the global ones from 64.
constexpr int GLOBAL_GESTURE = 64;
constexpr NamedConstant GESTURE_NUMBERS[] = {
    {"event_gesture_tap", GESTURE_TAP},
    {"event_gesture_double_tap", GESTURE_DOUBLE_TAP},
    {"event_gesture_drag_start", GESTURE_DRAG_START},
    {"event_gesture_dragging", GESTURE_DRAGGING},
    {"event_gesture_drag_end", GESTURE_DRAG_END},
    {"event_gesture_flick", GESTURE_FLICK},
    {"event_gesture_pinch_start", GESTURE_PINCH_START},
    {"event_gesture_pinch_in", GESTURE_PINCH_IN},
    {"event_gesture_pinch_out", GESTURE_PINCH_OUT},
    {"event_gesture_pinch_end", GESTURE_PINCH_END},
    {"event_gesture_rotate_start", GESTURE_ROTATE_START},
    {"event_gesture_rotating", GESTURE_ROTATING},
    {"event_gesture_rotate_end", GESTURE_ROTATE_END},
    {"event_global_gesture_tap", GLOBAL_GESTURE + GESTURE_TAP},
    {"event_global_gesture_double_tap", GLOBAL_GESTURE + GESTURE_DOUBLE_TAP},
    {"event_global_gesture_drag_start", GLOBAL_GESTURE + GESTURE_DRAG_START},
    {"event_global_gesture_dragging", GLOBAL_GESTURE + GESTURE_DRAGGING},
    {"event_global_gesture_drag_end", GLOBAL_GESTURE + GESTURE_DRAG_END},
    {"event_global_gesture_flick", GLOBAL_GESTURE + GESTURE_FLICK},
    {"event_global_gesture_pinch_start", GLOBAL_GESTURE + GESTURE_PINCH_START},
    {"event_global_gesture_pinch_in", GLOBAL_GESTURE + GESTURE_PINCH_IN},
    {"event_global_gesture_pinch_out", GLOBAL_GESTURE + GESTURE_PINCH_OUT},
    {"event_global_gesture_pinch_end", GLOBAL_GESTURE + GESTURE_PINCH_END},
    {"event_global_gesture_rotate_start", GLOBAL_GESTURE + GESTURE_ROTATE_START},
    {"event_global_gesture_rotating", GLOBAL_GESTURE + GESTURE_ROTATING},
    {"event_global_gesture_rotate_end", GLOBAL_GESTURE + GESTURE_ROTATE_END},
};

constexpr NamedConstant LAYER_ELEMENTS[] = {
    {"layer_element_background", LAYER_ELEMENT_BACKGROUND},
    {"layer_element_instance", LAYER_ELEMENT_INSTANCE},
    {"layer_element_sprite", LAYER_ELEMENT_SPRITE},
    {"layer_element_tilemap", LAYER_ELEMENT_TILEMAP},
    {"layer_element_particle_system", LAYER_ELEMENT_PARTICLE_SYSTEM},
    {"layer_element_tile", LAYER_ELEMENT_TILE},
};

// Rooms of the older systems are drawn through their background slots (newer rooms through layers).
constexpr NamedConstant OLDER_ROOMS[] = {
    {"room_background_slots", ROOM_SLOT_COUNT},
};

}  // namespace

void constants_register_world()
{
    constants_add_table(EVENT_TYPES);
    constants_add_table(STEP_NUMBERS);
    constants_add_table(MOUSE_NUMBERS);
    constants_add_table(OTHER_NUMBERS);
    constants_add_table(ASYNC_NUMBERS);
    constants_add_table(DRAW_NUMBERS);
    constants_add_table(PATHS);
    constants_add_table(TILE_DATA);
}

void constants_register_world_groups()
{
    // Gestures and room layers exist only in games of the newer systems, background slots as the
    // way a room is drawn only in those of the older ones.
    if (!g_format.new_systems) {
        constants_add_table(OLDER_ROOMS);
        return;
    }
    constants_add_table(GESTURE_NUMBERS);
    constants_add_table(LAYER_ELEMENTS);
}
