// gfx/view_ports.cpp: view-port records, the letterbox rectangle and the coordinate mappings.
#include "gfx/view_ports.h"

#include <cmath>

#include "data/room.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "runtime/convert.h"
#include "runtime/format_flags.h"
#include "runtime/world_services.h"

// Holds the view-port records and converts points between window, port, room and GUI coordinates.
// A window point first loses the letterbox offset, is scaled to port units and made relative to a
// port, and then goes through the port's camera matrices or its view rectangle, as
// g_format.new_systems decides. The mouse functions read a device's window position and send it
// down the same path. The mappings read the records and g_app_surface as they stand, so both must
// be set for the frame before the results mean anything.
ViewPort g_view_ports[VIEW_PORT_COUNT];
// Number of records with in_use set. Setting and clearing ports must keep it in step, since
// mouse_set_room_position gives up when it is 0.
int g_view_ports_in_use = 0;
AppSurfaceState g_app_surface;
// Called without a null test, so it must always hold a function; this default puts each device at
// the origin.
void (*g_view_mouse_window_position)(int device, int& x, int& y) = [](int, int& x, int& y) { x = y = 0; };

namespace {

int trunc_int(double v) { return real_to_int32_trunc(v); }
/// The script rounding: nearest, halves away from zero.
int round_int(double v) { return real_to_int32_trunc(std::round(v)); }

float surface_width()
{
    // Width and height fall back to the back buffer separately, each when its own value is 0 or
    // less.
    return float(g_app_surface.width > 0 ? g_app_surface.width : g_gfx.backbuffer_width);
}
float surface_height()
{
    return float(g_app_surface.height > 0 ? g_app_surface.height : g_gfx.backbuffer_height);
}

/// The record when the index names one in use, else null.
const ViewPort* used_port(int index)
{
    if (index < 0 || index >= VIEW_PORT_COUNT || !g_view_ports[index].in_use) return nullptr;
    return &g_view_ports[index];
}

/// The port's camera with fresh matrices, or null.
Camera* port_camera(const ViewPort& port)
{
    Camera* camera = g_camera_manager.get(port.camera);
    // Rebuilt before the camera is handed out, so callers never read matrices older than its last
    // change.
    if (camera && camera->dirty()) camera->rebuild_view();
    return camera;
}

/// Whether port `index` can take the mouse: in use, its room view visible, drawn to the application
/// surface (the room draw copies the view's target surface into the record).
bool port_eligible(const Room& room, int index)
{
    return g_view_ports[index].in_use && room.views[index].visible && g_view_ports[index].target_surface == -1;
}

}  // namespace

void view_ports_init()
{
    // The application surface as every game starts: none made yet, no size asked for, copied to
    // the window; what an earlier game of the restart loop asked for is not this game's.
    g_app_surface = AppSurfaceState{};
    view_ports_clear_all();
}

void view_ports_clear_all()
{
    // Only the flag is dropped and the other fields keep their old values, so a reader must test
    // in_use first.
    for (ViewPort& port : g_view_ports) port.in_use = 0;
    g_view_ports_in_use = 0;
}

void view_port_set(int index, float port_x, float port_y, float port_width, float port_height, float view_x,
                   float view_y, float view_width, float view_height, float angle, int32_t target_surface,
                   int32_t camera)
{
    if (index < 0 || index >= VIEW_PORT_COUNT) return;
    ViewPort& port = g_view_ports[index];
    // Must run before the flag is set: a port set twice in a row is then counted once.
    if (!port.in_use) ++g_view_ports_in_use;
    port.in_use = 1;
    port.port_x = port_x;
    port.port_y = port_y;
    port.port_width = port_width;
    port.port_height = port_height;
    port.view_x = view_x;
    port.view_y = view_y;
    port.view_width = view_width;
    port.view_height = view_height;
    port.angle = angle;
    port.target_surface = target_surface;
    port.camera = camera;
}

void view_port_clear(int index)
{
    if (index < 0 || index >= VIEW_PORT_COUNT) return;
    if (g_view_ports[index].in_use) --g_view_ports_in_use;
    g_view_ports[index].in_use = 0;
}

bool app_surface_next_size(int& width, int& height)
{
    if (!g_app_surface.enabled) return false;
    width = g_app_surface.width;
    height = g_app_surface.height;
    // While the surface is not in use, the size kept from before takes the place of the current
    // one.
    if (!g_app_surface.in_use && g_app_surface.saved_width > 0) {
        width = g_app_surface.saved_width;
        height = g_app_surface.saved_height;
    }
    // One missing dimension is enough to replace both with the window's size.
    if (width <= 0 || height <= 0) gfx_window_size(width, height);
    // Comes last so that a requested size wins over the saved, current and window sizes.
    if (g_app_surface.resize_pending) {
        width = g_app_surface.requested_width;
        height = g_app_surface.requested_height;
    }
    return true;
}

void app_surface_rect(int& left, int& top, int& right, int& bottom)
{
    const int W = g_gfx.backbuffer_width, H = g_gfx.backbuffer_height;
    left = top = 0;
    right = W;
    bottom = H;
    const float sw = surface_width(), sh = surface_height();
    // Without aspect keeping, or with the surface not in use, the rectangle stays the whole back
    // buffer and the picture is stretched over it.
    if (!g_gfx.keep_aspect || !g_app_surface.in_use || sw <= 0 || sh <= 0) return;
    const float aspect = sw / sh;
    // The buffer is taller than the picture needs, so the bars go above and below. An 800x600
    // buffer with a 320x180 surface gives a fitted height of 450, top 75 and bottom 525.
    if (float(H) > float(W) / aspect) {
        const float fitted = sh / sw * float(W);
        top = trunc_int((float(H) - fitted) * 0.5f);
        bottom = trunc_int(float(top) + fitted);
    } else {
        // Here the width is cut instead: a 1000x500 buffer with a square surface gives a fitted
        // width of 500, left 250 and right 750.
        const float fitted = float(H) * aspect;
        left = trunc_int((float(W) - fitted) * 0.5f);
        right = trunc_int(float(left) + fitted);
    }
}

void window_to_gui(int window_x, int window_y, int& gui_x, int& gui_y)
{
    int left, top, right, bottom;
    app_surface_rect(left, top, right, bottom);
    // The bars are equal on both sides, so twice the left or top one leaves the shown area. With
    // 600 window rows, top 75 and a GUI 180 high, window row 300 gives 225 * 180 / 450 = 90; a
    // point in the upper bar comes out negative.
    const double shown_w = window_client_width() - 2 * left;
    const double shown_h = window_client_height() - 2 * top;
    gui_x = trunc_int(double(gui_get_width()) / shown_w * (window_x - left));
    gui_y = trunc_int((window_y - top) * double(gui_get_height()) / shown_h);
}

namespace {

/// The point on the application surface in port units, relative to the letterbox (not to a port).
void window_to_surface(int window_x, int window_y, int left, int top, int& sx, int& sy)
{
    const double shown_w = window_client_width() - 2 * left;
    const double shown_h = window_client_height() - 2 * top;
    // Window pixels become surface pixels, then port units. A 640-pixel surface shown 1280 wide
    // with port scale 2 turns window x 640 into surface pixel 320 and port unit 160.
    sx = trunc_int(surface_width() / shown_w / g_app_surface.port_scale_x * (window_x - left));
    sy = trunc_int((window_y - top) * (surface_height() / shown_h / g_app_surface.port_scale_y));
}

}  // namespace

void view_window_to_room(int index, int window_x, int window_y, int& room_x, int& room_y)
{
    const ViewPort* port = used_port(index);
    // The port size is a divisor below. The window point comes in by value, so a caller may pass
    // the same variables as input and output, as view_mouse_x does.
    if (!port || port->port_width == 0 || port->port_height == 0) return;
    int left, top, right, bottom;
    app_surface_rect(left, top, right, bottom);
    int sx, sy;
    window_to_surface(window_x, window_y, left, top, sx, sy);
    const int ax = sx - trunc_int(port->port_x);
    const int ay = sy - trunc_int(port->port_y);
    // The port-relative point is the answer when the port's camera does not exist.
    room_x = ax;
    room_y = ay;
    if (g_format.new_systems) {
        Camera* camera = port_camera(*port);
        if (!camera) return;
        // The port's width and height become the range -1 to 1: 100 units into a 400-unit port
        // gives -0.5.
        const float nx = float(ax) / port->port_width * 2.0f - 1.0f;
        const float ny = float(ay) / port->port_height * 2.0f - 1.0f;
        const float* m = camera->inverse_view_projection().m;
        // The point is taken at z 0 and there is no divide by w. Adding 0.5 before the cut rounds
        // a positive result to the nearest integer.
        room_x = trunc_int(m[0] * nx + m[4] * ny + m[12] + 0.5f);
        room_y = trunc_int(m[1] * nx + m[5] * ny + m[13] + 0.5f);
        return;
    }
    // Port units become view units: 100 units into a 640-wide port that shows a 320-wide view are
    // 50 room units.
    const double dx = double(ax) * port->view_width / port->port_width;
    const double dy = double(ay) * port->view_height / port->port_height;
    if (std::fabs(port->angle) < VIEW_ANGLE_THRESHOLD) {
        room_x = round_int(port->view_x + dx);
        room_y = round_int(port->view_y + dy);
        return;
    }
    const double a = port->angle * M_PI / 180.0;
    // The point is turned about the view's centre by the opposite of the angle view_room_to_port
    // uses. With a 100x100 view at the origin and angle 90, offset (100, 50) is (50, 0) from the
    // centre and maps to room (50, 100).
    const double c = std::cos(-a), s = std::sin(-a);
    const double ex = dx - port->view_width * 0.5, ey = dy - port->view_height * 0.5;
    room_x = round_int(port->view_x + port->view_width * 0.5 + c * ex + s * ey);
    room_y = round_int(port->view_y + port->view_height * 0.5 - s * ex + c * ey);
}

void view_room_to_port(int index, float room_x, float room_y, int& port_x, int& port_y)
{
    // The rounded room point is the fallback answer for a port that cannot map, unlike
    // view_window_to_room, which leaves its outputs alone there.
    port_x = round_int(room_x);
    port_y = round_int(room_y);
    const ViewPort* port = used_port(index);
    if (!port || port->view_width == 0 || port->view_height == 0) return;
    if (g_format.new_systems) {
        Camera* camera = port_camera(*port);
        if (!camera) return;
        const float* v = camera->view_projection().m;
        // This direction does divide by w, then takes -1 to 1 back to the port: -0.5 in a 400-wide
        // port at x 10 gives 0.25 * 400 + 10 = 110.
        const float w = v[3] * room_x + v[7] * room_y + v[15];
        const float px = (v[0] * room_x + v[4] * room_y + v[12]) / w;
        const float py = (v[1] * room_x + v[5] * room_y + v[13]) / w;
        port_x = trunc_int((px * 0.5f + 0.5f) * port->port_width + port->port_x);
        port_y = trunc_int((py * 0.5f + 0.5f) * port->port_height + port->port_y);
        return;
    }
    const double dx = (double(room_x) - port->view_x) * port->port_width / port->view_width;
    const double dy = (double(room_y) - port->view_y) * port->port_height / port->view_height;
    if (std::fabs(port->angle) < VIEW_ANGLE_THRESHOLD) {
        port_x = round_int(port->port_x + dx);
        port_y = round_int(port->port_y + dy);
        return;
    }
    const double a = port->angle * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // The offset is already in port units here, so the turn is about the port's centre, not the
    // view's.
    const double ex = dx - port->port_width * 0.5, ey = dy - port->port_height * 0.5;
    port_x = round_int(port->port_x + port->port_width * 0.5 + c * ex + s * ey);
    port_y = round_int(port->port_y + port->port_height * 0.5 - s * ex + c * ey);
}

namespace {

/// Whether the mapped point counts as under port `index`: with cameras by the surface point in port
/// units, without them by the room point in the view rectangle; right and bottom edges exclusive.
bool port_contains(int index, int window_x, int window_y, int left, int top, int room_x, int room_y)
{
    const ViewPort& port = g_view_ports[index];
    if (g_format.new_systems) {
        int sx, sy;
        // The room point is ignored with cameras; the surface point is worked out again from the
        // window point.
        window_to_surface(window_x, window_y, left, top, sx, sy);
        return sx >= port.port_x && sx < port.port_x + port.port_width && sy >= port.port_y &&
               sy < port.port_y + port.port_height;
    }
    // With view_x 100 and view_width 320, room x 100 to 419 count as inside.
    return room_x >= port.view_x && room_x < port.view_x + port.view_width && room_y >= port.view_y &&
           room_y < port.view_y + port.view_height;
}

/// Walks the eligible ports from the highest index down; the first that contains the point gives
/// `hit` and the mapped point. Without a hit, `room_*` hold the mapping through the last port tried
/// and `hit` is -1; `tried` tells whether any port was eligible.
void walk_ports(int window_x, int window_y, int& room_x, int& room_y, int& hit, bool& tried)
{
    // Set before the early return, so callers can read both results even when there is no current
    // room.
    hit = -1;
    tried = false;
    const Room* room = g_world_services.current_room();
    if (!room) return;
    int left, top, right, bottom;
    app_surface_rect(left, top, right, bottom);
    for (int index = ROOM_SLOT_COUNT - 1; index >= 0; --index) {
        if (!port_eligible(*room, index)) continue;
        // Set before the hit test: a point that misses still counts as mapped, and window_to_room
        // then keeps the mapping through the lowest eligible port.
        tried = true;
        view_window_to_room(index, window_x, window_y, room_x, room_y);
        // Needs the room point of this same port, so it must follow the mapping.
        if (port_contains(index, window_x, window_y, left, top, room_x, room_y)) {
            hit = index;
            return;
        }
    }
}

}  // namespace

void window_to_room(int window_x, int window_y, int& room_x, int& room_y)
{
    int hit;
    bool tried;
    walk_ports(window_x, window_y, room_x, room_y, hit, tried);
    if (tried) return;
    int left, top, right, bottom;
    app_surface_rect(left, top, right, bottom);
    const Room* room = g_world_services.current_room();
    // Without a room the size counts as 1 by 1, so a point inside the area gives 0.
    const double fx = room ? room->width : 1.0, fy = room ? room->height : 1.0;
    const int area_width = window_client_width() - 2 * left, area_height = window_client_height() - 2 * top;
    if (area_width <= 0 || area_height <= 0) {  // no window (or no area left): nothing to scale by
        room_x = window_x;
        room_y = window_y;
        return;
    }
    // A room 1000 wide over an 800-pixel area turns window x 400 into room x 500.
    room_x = trunc_int((window_x - left) * fx / double(area_width));
    room_y = trunc_int((window_y - top) * fy / double(area_height));
}

int window_view_at(int window_x, int window_y)
{
    int room_x = 0, room_y = 0, hit;
    bool tried;
    walk_ports(window_x, window_y, room_x, room_y, hit, tried);
    return hit;
}

void mouse_room_position(int& x, int& y, int device)
{
    if (device < 0 || device >= VIEW_MOUSE_DEVICES) {
        x = y = 0;
        return;
    }
    int wx = 0, wy = 0;
    g_view_mouse_window_position(device, wx, wy);
    // Tested before the mapping, so without a room the window position comes back unscaled.
    if (!g_world_services.current_room()) {
        x = wx;
        y = wy;
        return;
    }
    window_to_room(wx, wy, x, y);
}

int mouse_room_x(int device)
{
    int x, y;
    mouse_room_position(x, y, device);
    return x;
}

int mouse_room_y(int device)
{
    int x, y;
    mouse_room_position(x, y, device);
    return y;
}

int view_mouse_x(int index)
{
    int x = 0, y = 0;
    g_view_mouse_window_position(0, x, y);
    view_window_to_room(index, x, y, x, y);
    return x;
}

int view_mouse_y(int index)
{
    int x = 0, y = 0;
    g_view_mouse_window_position(0, x, y);
    view_window_to_room(index, x, y, x, y);
    return y;
}

void view_mouse_set(int index, float room_x, float room_y)
{
    const ViewPort* port = used_port(index);
    if (!port || port->view_width == 0 || port->view_height == 0) return;
    int px, py;
    if (g_format.new_systems) {
        // When the port's camera does not exist, this gives the rounded room point and the mouse
        // goes there.
        view_room_to_port(index, room_x, room_y, px, py);
    } else {
        const float dx = (room_x - port->view_x) * port->port_width / port->view_width;
        const float dy = (room_y - port->view_y) * port->port_height / port->view_height;
        if (std::fabs(port->angle) < VIEW_ANGLE_THRESHOLD) {
            // Cut rather than rounded, so the result can be one less than that of
            // view_room_to_port: 10.6 gives 10 here and 11 there.
            px = trunc_int(port->port_x + dx);
            py = trunc_int(port->port_y + dy);
        } else {
            const float a = port->angle * float(M_PI) / 180.0f;
            const float c = std::cos(a), s = std::sin(a);
            const float ex = dx - port->port_width * 0.5f, ey = dy - port->port_height * 0.5f;
            px = trunc_int(port->port_x + port->port_width * 0.5f + c * ex + s * ey);
            py = trunc_int(port->port_y + port->port_height * 0.5f - s * ex + c * ey);
        }
    }
    window_mouse_set(px, py);
}

void mouse_set_room_position(float room_x, float room_y)
{
    if (g_view_ports_in_use == 0) return;
    for (int index = 0; index < VIEW_PORT_COUNT; ++index) {
        // Only the in_use flag counts here, not the visibility or target surface that
        // port_eligible checks. The search also stops at the first such port even if that port
        // cannot map.
        if (g_view_ports[index].in_use) {
            view_mouse_set(index, room_x, room_y);
            return;
        }
    }
}
