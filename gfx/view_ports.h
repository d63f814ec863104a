// gfx/view_ports.h: the 32 view-port records of the drawn frame and the mappings between window,
// room, port and GUI coordinates built on them and on the application surface's letterbox.
#pragma once
#include <cstdint>

inline constexpr int VIEW_PORT_COUNT = 32;
/// Views turned by less than this many degrees count as unrotated in both mapping directions.
inline constexpr float VIEW_ANGLE_THRESHOLD = 0.001f;
/// Pointer devices whose window positions the mappings read.
inline constexpr int VIEW_MOUSE_DEVICES = 10;

struct ViewPort {
    uint8_t in_use = 0;
    float view_x = 0, view_y = 0, view_width = 0, view_height = 0;
    float port_x = 0, port_y = 0, port_width = 0, port_height = 0;
    float angle = 0;
    int32_t target_surface = -1;  ///< -1: the view draws to the application surface
    int32_t camera = -1;
};

extern ViewPort g_view_ports[VIEW_PORT_COUNT];
extern int g_view_ports_in_use;

/// The application surface as the mappings see it. The room draw sets the size, the port scale
/// (surface pixels per port unit) and the in-use flag each frame; a built-in changes the enabled flag.
/// Until the surfaces and the room draw set them, the surface is the size of the back buffer.
struct AppSurfaceState {
    int width = 0, height = 0;  ///< 0: take the back buffer's size
    float port_scale_x = 1.0f, port_scale_y = 1.0f;
    bool enabled = true;
    bool in_use = true;
    int32_t id = int32_t(0xFEEEDEADu);  ///< the surface's id; APP_SURFACE_NONE (gfx/surface.h) when none
    int saved_width = 0, saved_height = 0;  ///< kept while the surface is disabled
    bool resize_pending = false;
    int requested_width = 0, requested_height = 0;
    bool auto_draw = true;  ///< copied to the window after the post-draw event
    /// Room draws drawing into it now (it is the target, or saved under another, from before the
    /// views until the post-draw). The window's frame then still holds the frame before, so
    /// what reads the screen reads the surface (gfx/pixel_read.h).
    int drawn_into = 0;
};
extern AppSurfaceState g_app_surface;

/// The window position of a pointer device (0 to 9); the input layer installs it. Until then every
/// device sits at (0, 0).
extern void (*g_view_mouse_window_position)(int device, int& x, int& y);

void view_ports_init();
void view_ports_clear_all();
void view_port_set(int index, float port_x, float port_y, float port_width, float port_height, float view_x,
                   float view_y, float view_width, float view_height, float angle, int32_t target_surface,
                   int32_t camera);
void view_port_clear(int index);

/// The application surface's size as the next frame's drawing will have it: a pending resize, the
/// size it takes back when turned on again, or the window's drawing area when none is made yet.
/// False when that frame draws without it (the surface is turned off).
bool app_surface_next_size(int& width, int& height);
/// The window (back-buffer) rectangle showing the application surface: left, top, right, bottom.
void app_surface_rect(int& left, int& top, int& right, int& bottom);
void window_to_gui(int window_x, int window_y, int& gui_x, int& gui_y);
/// Window to room through one port; the outputs stay as they are when the port cannot map.
void view_window_to_room(int index, int window_x, int window_y, int& room_x, int& room_y);
void view_room_to_port(int index, float room_x, float room_y, int& port_x, int& port_y);
/// Window to room through the eligible ports, or (none eligible) the whole room over the window's
/// area; without a window that area is empty and the window point is answered unchanged.
void window_to_room(int window_x, int window_y, int& room_x, int& room_y);
/// Index of the eligible port under a window point, -1 when none.
int window_view_at(int window_x, int window_y);

void mouse_room_position(int& x, int& y, int device);
int mouse_room_x(int device);
int mouse_room_y(int device);
/// Device 0's mouse through one view; the window position itself when the port cannot map.
int view_mouse_x(int index);
int view_mouse_y(int index);
void view_mouse_set(int index, float room_x, float room_y);
/// view_mouse_set through the lowest-numbered port in use; nothing when none is.
void mouse_set_room_position(float room_x, float room_y);
