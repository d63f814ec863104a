// draw/room_draw.h: drawing the current room once per frame: the application surface, the pre-draw
// event, one pass per visible view, the post-draw event, the copy to the window, the GUI events and
// the custom cursor.
//
// The layered room model draws through the layer records (draw/room_contents.h). Nothing here
// logs per frame.
#pragma once
#include <cstdint>

#include "runtime/event_types.h"

class Camera;
struct Instance;
struct ScriptObject;
struct Room;
struct RoomView;

/// An offset of the maximised GUI equal to this was not given and is ignored.
inline constexpr float GUI_OFFSET_UNSET = -1.0e30f;

/// What the room draw needs of the game world besides its services (which run the events); the
/// world installs these at start-up.
struct RoomDrawHooks {
    /// Runs a script with `self` as self and other (a layer's begin or end script); nothing for -1.
    void (*run_script)(int32_t script, ScriptObject* self) = nullptr;
    /// Whether any object has a handler for (type, number), so that a pass over the instances can
    /// be skipped when none has; empty: every pass walks the instances.
    bool (*any_handler)(int32_t type, int32_t number) = nullptr;
};

extern RoomDrawHooks g_room_draw_hooks;

/// False when the hooks tell that no object handles (type, number).
inline bool room_draw_any_handler(int32_t type, int32_t number)
{
    return !g_room_draw_hooks.any_handler || g_room_draw_hooks.any_handler(type, number);
}

extern int32_t g_view_current;
extern int64_t g_draw_clear_time;
/// GUI size the game set; negative: not set (the application surface's size, or the window's, is used).
extern int32_t g_gui_wanted_width, g_gui_wanted_height;
extern bool g_gui_maximised;
extern float g_gui_scale_x, g_gui_scale_y, g_gui_offset_x, g_gui_offset_y;
extern float g_gui_inverse_matrix[16];
extern int32_t g_cursor_sprite;
extern int32_t g_cursor_image;
/// The application surface is copied to the window letterboxed (keeping its aspect when the game asks
/// for it); when clear, it is stretched over the window. No code of the game changes it.
extern bool g_app_surface_copy_letterboxed;

/// Draws the whole frame for the room (nothing without one).
void room_draw(Room* room);
/// True while room_draw runs (its events included): a frame is being drawn.
bool room_draw_running();
/// One pass: clear, draw begin, the room's contents, draw end. rect = {left, top, right, bottom}.
void room_draw_view(Room* room, const int rect[4]);
/// Runs a draw-type event on the room's drawable instances, highest depth first.
void room_draw_event_pass(Room* room, const int rect[4], int32_t type, int32_t number);
/// The same for the pre-draw event; with `clear_first` the target is cleared to the window colour
/// once, just before the first handler. Answers whether that clear happened.
bool room_predraw_event_pass(Room* room, const int rect[4], int32_t type, int32_t number, bool clear_first);
/// Views follow their targets (the view records themselves in older games, the views' cameras in
/// the layered mode), then the view ports and the port scale are set.
void room_views_update(Room* room);
/// Copies the view rectangle and angle of the view's camera into the view record (nothing when the
/// view has no camera).
void room_view_from_camera(RoomView& view);
void gui_projection_set();
/// Computes the GUI view matrix, its inverse, scales and offsets from the window and the settings.
void gui_matrices_compute(float view[16], float inverse[16], float& scale_x, float& scale_y, float& offset_x,
                          float& offset_y);
/// Copies a surface into a rectangle of the window's target (letterboxed with keep_aspect).
void app_surface_draw_letterboxed(int32_t surface, float x, float y, float w, float h, bool keep_aspect,
                                  bool plain_states);
/// Makes a camera show a room rectangle (orthographic cameras through the camera cache).
void camera_setup_2d(Camera* camera, float x, float y, float w, float h, float angle);
/// The same for the default camera, which then becomes current.
void default_camera_setup_2d(float x, float y, float w, float h, float angle);
/// Makes a new default camera: for a data file just read (after the cameras of its rooms' views),
/// so that the game's code finds it from the start, and again when the game destroyed it. Null
/// (the default's id left as it was) when no camera can be made.
Camera* default_camera_create();
/// Sets the drawing size from the visible views' ports (or the room size), capped at the window.
void room_apply_window_size(Room* room);
