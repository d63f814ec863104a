// draw/room_draw.cpp: drawing the current room once per frame.
#include "draw/room_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/shader_store.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/surface_draw.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "data/room_tiles.h"
#include "draw/camera_cache.h"
#include "draw/frame_png.h"
#include "draw/room_contents.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "gfx/main_window.h"
#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "gfx/view_ports.h"
#include "diagnostics/debug_overlay.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "runtime/world_services.h"

// Draws one frame of the current room and holds the view, GUI and cursor state that the drawing
// reads. room_draw readies the application surface, runs pre-draw, draws the visible views or the
// whole room, runs post-draw, copies the surface to the window and ends with the GUI events and
// the cursor. An event pass first publishes its rectangle in g_visible_rect, then goes over the
// layers or, in a room without them, the instance list. Targets, matrices, port scales and the 3D
// mode are shared globals, so the stages save and restore them in a fixed order.
RoomDrawHooks g_room_draw_hooks;
int32_t g_view_current = 0;
// Running sum of microseconds spent in timed_clear, in freeing the application surface and in
// leaving it as target; the code here only adds to it.
int64_t g_draw_clear_time = 0;
// A negative value means no size was asked for: gui_matrices_compute then takes the application
// surface's size, or the window's when that surface is not in use.
int32_t g_gui_wanted_width = -1, g_gui_wanted_height = -1;
bool g_gui_maximised = false;
float g_gui_scale_x = 1.0f, g_gui_scale_y = 1.0f;
float g_gui_offset_x = GUI_OFFSET_UNSET, g_gui_offset_y = GUI_OFFSET_UNSET;
// Rewritten by gui_view_set whenever the GUI matrices are set; it maps a window pixel back to GUI
// units.
float g_gui_inverse_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int32_t g_cursor_sprite = -1;
int32_t g_cursor_image = 0;
bool g_app_surface_copy_letterboxed = true;

namespace {

constexpr int PROFILE_KIND = 6, PROFILE_ROOM = 12, PROFILE_VIEW = 13;
/// Script reals compare within this epsilon when the camera cache looks for a rectangle.
constexpr double CACHE_EPSILON = 0.00001;
/// Follow targets at or above this are instance ids; below, object indices.
constexpr int32_t FOLLOW_INSTANCE_BASE = 100000;

// Ties the end of the sample to scope exit, so room_draw's early return for an unbalanced target
// stack still closes what it opened.
struct ProfileSample {
    explicit ProfileSample(int id) { profiler_sample_begin(PROFILE_KIND, id); }
    ~ProfileSample() { profiler_sample_end(); }
};

// Whether the last frame drew through the application surface. room_draw compares it with the
// present setting to know when to save the surface's size and when to bring it back.
bool g_app_surface_was_in_use = false;
/// Nested room draws (a draw event may redraw the screen) running now.
int g_room_draws_running = 0;

// Counts instead of setting a flag, so the end of a nested draw does not make room_draw_running
// answer false while the outer draw goes on. Copying is deleted because a copy would decrement
// without having incremented.
struct RoomDrawRunning {
    RoomDrawRunning() { ++g_room_draws_running; }
    ~RoomDrawRunning() { --g_room_draws_running; }
    RoomDrawRunning(const RoomDrawRunning&) = delete;
    RoomDrawRunning& operator=(const RoomDrawRunning&) = delete;
};

/// The window colour the game set last (the options' colour until a script changes it), opaque.
uint32_t window_colour() { return window_get_colour() | 0xFF000000u; }

// Clears with depth 1 and stencil 0; flags decide which of the buffers are touched. The time taken
// goes into g_draw_clear_time.
void timed_clear(uint32_t colour, uint32_t flags)
{
    const int64_t t0 = time_now_us();
    gfx_clear(colour, 1.0f, 0, flags);
    g_draw_clear_time += time_now_us() - t0;
}

int window_width()
{
    int w = 0, h = 0;
    gfx_window_size(w, h);
    return w;
}

int window_height()
{
    int w = 0, h = 0;
    gfx_window_size(w, h);
    return h;
}

// An instance without an object has no handlers, and the null test must come before the event
// lookup.
bool has_handler(const Instance* i, int32_t type, int32_t number)
{
    return i->object && object_has_event(i->object, type, number);
}

void perform(Instance* i, int32_t type, int32_t number)
{
    g_world_services.event_perform(i, i, type, number);
}

// Transforms are marked dirty because the visible rectangle has changed under whatever was derived
// from it.
void set_visible_rect(const int rect[4])
{
    std::memcpy(g_visible_rect, rect, sizeof g_visible_rect);
    transforms_mark_dirty();
}

/// The pass over the older room's instances, highest depth first.
bool older_event_pass(Room* room, int32_t type, int32_t number, bool clear_first)
{
    bool cleared = false;
    // Leaves before walking the list when nothing handles the event. The answer is false, so a
    // caller that asked for a clear still owes it.
    if (!room_draw_any_handler(type, number)) return false;
    for (Instance* i = room->active.tail; i;) {
        // Read before the handler runs, since the event may destroy this instance or change its
        // links.
        Instance* prev = i->room_prev;
        if (instance_drawable(i) && has_handler(i, type, number)) {
            // The clear waits for the first handler that will really run, and happens once.
            // Without one the target stays untouched and false is returned.
            if (clear_first && !cleared) {
                timed_clear(window_colour(), CLEAR_COLOUR);
                cleared = true;
            }
            perform(i, type, number);
        }
        i = prev;
    }
    return cleared;
}

/// The default camera; a new one when the game destroyed it (or no data file made one).
Camera* default_camera()
{
    Camera* c = g_camera_manager.get(g_default_camera_id);
    return c ? c : default_camera_create();
}

void matrix_copy(float out[16], const Matrix4& m) { std::memcpy(out, m.m, sizeof m.m); }

}  // namespace

// Points a camera at a rectangle whose top-left corner is (x, y), turned by angle in degrees. An
// orthographic camera is copied from a matching cache slot when there is one, else built and
// stored there; other cameras get a perspective view and projection built directly. A null camera
// is ignored.
void camera_setup_2d(Camera* camera, float x, float y, float w, float h, float angle)
{
    if (!camera) return;
    if (camera->is_orthographic()) {
        for (CameraCacheSlot& slot : g_camera_cache) {
            const Camera& c = slot.camera;
            // A stamp of -1 marks an empty slot. All five values must match within the epsilon, so
            // a change of angle alone still builds a new camera.
            if (slot.stamp != -1 && std::fabs(c.view_height() - h) <= CACHE_EPSILON &&
                std::fabs(c.view_width() - w) <= CACHE_EPSILON && std::fabs(c.view_x() - x) <= CACHE_EPSILON &&
                std::fabs(c.view_y() - y) <= CACHE_EPSILON && std::fabs(c.angle() - angle) <= CACHE_EPSILON) {
                // A hit renews the stamp with the present frame, which marks the slot as recently
                // used.
                slot.stamp = int64_t(g_frame_counter);
                camera->copy_from(c);
                camera->update();
                return;
            }
        }
        camera->set_view_x(x);
        camera->set_view_y(y);
        camera->set_view_width(w);
        camera->set_view_height(h);
        camera->set_angle(angle);
        // The view is built around the rectangle's centre: x 100 with w 320 looks at 260.
        camera->build_view_ortho(x + w * 0.5f, y + h * 0.5f);
        camera->update();
        camera_cache_store(*camera, int64_t(g_frame_counter));
        return;
    }
    // The up vector turns against the angle, as the orthographic cameras' does.
    const float a = angle * float(-M_PI / 180.0);
    // The eye stands w in front of the rectangle's centre on the z axis. At angle 0 the up vector
    // is (0, 1, 0); at 90, a is -pi/2 and it becomes (-1, 0, 0).
    const float eye[3] = {x + w / 2, y + h / 2, -w}, at[3] = {x + w / 2, y + h / 2, 0}, up[3] = {std::sin(a), std::cos(a), 0};
    Matrix4 view, projection;
    matrix_look_at(view, eye, at, up);
    // The width test keeps a zero-width view from dividing by zero.
    matrix_perspective(projection, 1.0f, w != 0 ? -h / w : 1.0f, 1.0f, 32000.0f);
    camera->set_view(view);
    camera->set_projection(projection);
    camera->update();
    view_set_rect(x, y, w, h, angle);
}

// The new camera's id replaces g_default_camera_id only when creation succeeds; the result may be
// null, so callers have to test it.
Camera* default_camera_create()
{
    Camera* c = g_camera_manager.create();
    if (c) g_default_camera_id = c->id();
    return c;
}

// Makes the default camera current before setting it up, creating it first if it is gone. When
// none can be made, the current camera and the matrices stay as they were.
void default_camera_setup_2d(float x, float y, float w, float h, float angle)
{
    Camera* c = default_camera();
    if (!c) return;
    g_camera_manager.set_current(c->id());
    camera_setup_2d(c, x, y, w, h, angle);
}

// Runs one draw event over the room without clearing; over layers, each one also sets the drawing
// depth. The rectangle is published first because handlers and culling read g_visible_rect.
void room_draw_event_pass(Room* room, const int rect[4], int32_t type, int32_t number)
{
    set_visible_rect(rect);
    if (room_has_layers(room)) room_layers_event_pass(room, type, number, false, true);
    else older_event_pass(room, type, number, false);
}

// Like room_draw_event_pass, but layers do not set the drawing depth, and it answers whether the
// requested clear was done. False with clear_first set means that no handler ran and the caller
// must clear later.
bool room_predraw_event_pass(Room* room, const int rect[4], int32_t type, int32_t number, bool clear_first)
{
    set_visible_rect(rect);
    if (room_has_layers(room)) return room_layers_event_pass(room, type, number, clear_first, false);
    return older_event_pass(room, type, number, clear_first);
}

// Draws one view into the target, viewport and matrices the caller has already set: clear,
// draw-begin events, contents, draw-end events.
void room_draw_view(Room* room, const int rect[4])
{
    ProfileSample sample(PROFILE_VIEW);
    set_visible_rect(rect);
    uint32_t flags = 0, colour = 0;
    // With neither 3D mode, the new systems nor a room colour, flags stay 0 and nothing is
    // cleared, so the view draws over what the target already holds.
    if (g_3d_mode || g_format.new_systems) flags |= CLEAR_DEPTH;
    if (room->show_colour) {
        flags |= CLEAR_COLOUR;
        // The stored colour's top byte is dropped and replaced with full alpha, so the background
        // is opaque whatever the room data holds there.
        colour = (room->colour & 0xFFFFFFu) | 0xFF000000u;
    }
    // Depth (with the stencil) is cleared together with any clear, so masks and depth tests of
    // one view never meet what another view or frame left.
    if (flags) timed_clear(colour, flags | CLEAR_DEPTH);
    room_draw_event_pass(room, rect, EVENT_DRAW, DRAW_BEGIN);
    room_draw_contents(room, rect);
    room_draw_event_pass(room, rect, EVENT_DRAW, DRAW_END);
}

namespace {

/// The older view following: the view record moves itself after its target.
void view_follow(Room* room, RoomView& view)
{
    Instance* target = nullptr;
    if (view.followed_object >= FOLLOW_INSTANCE_BASE) {
        target = instance_find_by_id(view.followed_object);
        // An instance found by id may be destroyed or deactivated already; it then counts as no
        // target and the view stays where it is.
        if (target && (target->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) target = nullptr;
    } else {
        target = g_camera_hooks.first_live_instance(view.followed_object);
    }
    if (!target) return;
    if (target->flags & INSTANCE_BBOX_STALE) g_camera_hooks.refresh_bbox(target);
    const float ix = std::floor(target->x), iy = std::floor(target->y);
    // Answers the new view origin on one axis. With pos 400, border 32, origin 100 and size 320,
    // the far edge 432 passes 420, so n becomes 432 - 320 = 112; a speed of 5 then limits the step
    // to 105.
    auto follow = [](float pos, float border, float at, float size, float room_size, int32_t speed) {
        float n;
        // When the two borders fill the view there is no free zone between them, so the target is
        // centred.
        if (2 * border >= size) n = pos - size * 0.5f;
        else if (pos - border < at) n = pos - border;
        else if (pos + border > at + size) n = pos + border - size;
        else n = at;
        n = std::fmax(0.0f, n);
        // Comes after the clamp at 0, so it wins in a room smaller than the view: room size 200
        // with view size 320 gives -120.
        if (n + size > room_size) n = room_size - size;
        // A negative speed means no limit, and 0 holds the view still. The limit is applied last,
        // so a view that starts outside the room moves back in steps and not at once.
        if (speed >= 0) {
            if (n < at - float(speed)) n = at - float(speed);
            else if (n > at + float(speed)) n = at + float(speed);
        }
        return n;
    };
    view.view_x = follow(ix, float(view.border_horizontal), view.view_x, view.view_width, float(room->width),
                         view.speed_horizontal);
    view.view_y = follow(iy, float(view.border_vertical), view.view_y, view.view_height, float(room->height),
                         view.speed_vertical);
}

}  // namespace

// Copies what the camera shows into the view record. When the camera does not exist the record
// keeps its earlier values.
void room_view_from_camera(RoomView& view)
{
    const Camera* camera = g_camera_manager.get(view.camera_id);
    if (!camera) return;
    view.view_x = camera->view_x();
    view.view_y = camera->view_y();
    view.view_width = camera->view_width();
    view.view_height = camera->view_height();
    view.angle = camera->angle();
}

// Moves the visible views, then rebuilds the view ports and the port scale from their records. It
// must run before the view loop of room_draw, which reads all of these.
void room_views_update(Room* room)
{
    // The layered mode moves each visible view's camera (its update script, or the follow step)
    // and keeps the view record showing what the camera shows: the view events, the view
    // variables and the view ports read the records.
    const bool layered = g_format.new_systems;
    for (int v = 0; v < ROOM_SLOT_COUNT && room->views_enabled; ++v) {
        RoomView& view = room->views[v];
        if (!view.visible) continue;
        if (layered) {
            if (Camera* camera = g_camera_manager.get(view.camera_id)) {
                // The camera moves first and the record is copied after, else the record would lag
                // one frame behind the picture.
                camera->follow_target();
                room_view_from_camera(room->views[v]);
            }
        } else if (view.followed_object >= 0) {
            view_follow(room, view);
        }
    }
    if (!room->views_enabled) {
        // Without views no port stays registered, and the port scales keep the 1.0 that room_draw
        // gave them.
        view_ports_clear_all();
        return;
    }
    // The ports' extent runs from the origin, as the drawing size does (room_apply_window_size): a
    // port away from (0, 0) keeps its place on the surface. Measured from the nearest port's
    // corner, a lone port at (40, 30) would be scaled as if it started at (0, 0) and land beyond
    // the surface's edge, drawing nothing.
    float left = 0, top = 0, right = -999999, bottom = -999999;
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        // Clearing comes before the visibility test, so a view hidden since the last frame loses
        // its port.
        view_port_clear(v);
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        // Takes the record after following has moved it, so the port describes this frame's view.
        view_port_set(v, float(view.port_x), float(view.port_y), float(view.port_width), float(view.port_height),
                      view.view_x, view.view_y, view.view_width, view.view_height, view.angle, view.surface_id,
                      view.camera_id);
        left = std::fmin(left, float(view.port_x));
        top = std::fmin(top, float(view.port_y));
        right = std::fmax(right, float(view.port_x + view.port_width));
        bottom = std::fmax(bottom, float(view.port_y + view.port_height));
    }
    // With no visible view, right and bottom keep their large negative start and the scales stay
    // unchanged. Otherwise a surface 640 wide with ports reaching to 320 gives a scale of 2.
    if (right > left && bottom > top) {
        g_app_surface.port_scale_x = float(g_app_surface.width) / (right - left);
        g_app_surface.port_scale_y = float(g_app_surface.height) / (bottom - top);
    }
}

// Computes the GUI's view matrix, its inverse for window pixels, and the scale and offset behind
// both. It sets no state itself; gui_view_set applies the results.
void gui_matrices_compute(float view[16], float inverse[16], float& sx, float& sy, float& ox, float& oy)
{
    const float ww = float(window_width()), wh = float(window_height());
    float gw = float(g_gui_wanted_width), gh = float(g_gui_wanted_height);
    const bool surface = g_app_surface.in_use && g_app_surface.id != APP_SURFACE_NONE;
    // An unset size is filled in per axis, so a game may fix the width and let the height follow
    // the surface or window.
    if (g_gui_wanted_width < 0) gw = surface ? float(g_app_surface.width) : ww;
    if (g_gui_wanted_height < 0) gh = surface ? float(g_app_surface.height) : wh;
    int l = 0, t = 0, r = 0, b = 0;
    app_surface_rect(l, t, r, b);
    const float W = float(r - l), H = float(b - t);
    if (g_gui_maximised) {
        // The maximised GUI uses the game's own scale and offset measured from the window's
        // corner, not the rectangle the application surface covers.
        sx = g_gui_scale_x;
        sy = g_gui_scale_y;
        ox = -std::floor(ww * 0.5f) + (g_gui_offset_x != GUI_OFFSET_UNSET ? g_gui_offset_x : 0.0f);
        oy = -std::floor(wh * 0.5f) + (g_gui_offset_y != GUI_OFFSET_UNSET ? g_gui_offset_y : 0.0f);
    } else {
        // The GUI is stretched over the application surface's rectangle: W 1280 with a GUI width
        // of 640 gives sx 2, and ox -640 puts GUI x 0 at the left edge.
        sx = gw > 0 ? W / gw : 1.0f;
        sy = gh > 0 ? H / gh : 1.0f;
        ox = -std::floor(W * 0.5f);
        oy = -std::floor(H * 0.5f);
    }
    // A zero scale becomes 1 because the inverse below divides by it.
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    Matrix4 m;
    matrix_identity(m);
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[12] = ox;
    m.m[13] = oy;
    m.m[14] = float(DRAW_DEPTH_MAX);
    matrix_copy(view, m);
    Matrix4 inv;
    matrix_identity(inv);
    inv.m[0] = 1.0f / sx;
    inv.m[5] = 1.0f / sy;
    // Undoes the centred window space: gui = (pixel - ww / 2 - ox) / sx. With ww 1280, ox -640 and
    // sx 2, pixel 100 gives 50.
    inv.m[12] = -(ww * 0.5f + ox) / sx;
    inv.m[13] = -(wh * 0.5f + oy) / sy;
    matrix_copy(inverse, inv);
}

namespace {

/// Sets the GUI viewport and matrices; answers the GUI rectangle in GUI units.
void gui_view_set(int rect[4])
{
    const int ww = window_width(), wh = window_height();
    gpu_set_viewport(0, 0, ww, wh);
    float view[16], sx, sy, ox, oy;
    // Also refreshes the shared g_gui_inverse_matrix, so the inverse always belongs to the
    // matrices set just below.
    gui_matrices_compute(view, g_gui_inverse_matrix, sx, sy, ox, oy);
    Matrix4 proj;
    matrix_ortho(proj, float(ww), -float(RENDER_Y_DIRECTION * wh), 1.0f, 32000.0f);
    gfx_set_matrices(nullptr, view, proj.m);
    // Rounds outwards so that partly covered GUI units count as visible. With ww 1280, ox -640 and
    // sx 2 the rectangle runs from 0 to 640.
    rect[0] = int(std::floor((-ww * 0.5f - ox) / sx));
    rect[2] = int(std::ceil((ww * 0.5f - ox) / sx));
    rect[1] = int(std::floor((-wh * 0.5f - oy) / sy));
    rect[3] = int(std::ceil((wh * 0.5f - oy) / sy));
    set_visible_rect(rect);
}

}  // namespace

// Applies the viewport, matrices, inverse matrix and visible rectangle of the GUI; only the local
// copy of the rectangle is dropped.
void gui_projection_set()
{
    int rect[4];
    gui_view_set(rect);
}

// Draws a surface into the rectangle (x, y, w, h), centred with bars when the aspect is kept.
// Nothing is drawn for a missing surface, a missing texture or an empty size. plain_states turns
// blending, tests, fog, lighting and culling off for this one draw.
void app_surface_draw_letterboxed(int32_t surface, float x, float y, float w, float h, bool keep_aspect,
                                  bool plain_states)
{
    // Queued vertices must go out under the states they were made for, before those are changed.
    gfx_batch_flush();
    const Surface* s = surface_get(surface);
    if (!s || !texture_get(s->slot) || s->width <= 0 || s->height <= 0) return;
    if (plain_states) {
        for (int state : {RS_CULL_MODE, RS_DEPTH_TEST, RS_LIGHTING, RS_FOG, RS_ALPHA_BLEND, RS_ALPHA_TEST, RS_STENCIL_TEST})
            gfx_set_render_state(state, 0);
    }
    const float sw = float(s->width), sh = float(s->height);
    float dw = w, dh = h, ox = 0, oy = 0;
    if (keep_aspect) {
        // t is the height the surface would have at full width. A 640 x 480 surface in 1920 x 1080
        // gives t 1440, more than 1080, so the width shrinks to 1440 and ox is 240.
        const float t = w / (sw / sh);
        if (h > t) {
            dh = sh / sw * w;
            oy = (h - dh) * 0.5f;
        } else if (t > h) {
            dw = h * sw / sh;
            ox = (w - dw) * 0.5f;
        }
    }
    surface_draw_stretched(surface, x + ox, y + oy, dw, dh, 0xFFFFFF, 1.0);
    // The quad has to be drawn before the states return, else it would go out with blending and
    // the tests back on.
    gfx_batch_flush();
    if (plain_states) g_render_states.apply_all();
}

namespace {

/// The application surface's copy to the window as a plain texel copy, when drawing it would give
/// the same pixels: the surface as large as the window, drawn unblended with no shader through the
/// window-space matrices `window_space` (world, view, projection) the frame set before post-draw.
bool app_surface_copy_plain(int32_t surface, int ww, int wh, const float window_space[3][16])
{
    const Surface* s = surface_get(surface);
    if (!s || s->width != ww || s->height != wh || g_shader_current || g_shader_pending) return false;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A world matrix other than identity would have moved the quad, so the texel copy would not
    // match it.
    if (std::memcmp(window_space[0], identity, sizeof identity) != 0) return false;
    float now[16];
    const int order[3] = {MATRIX_WORLD, MATRIX_VIEW, MATRIX_PROJECTION};
    // Post-draw code may have changed the matrices since the snapshot; a difference in one of them
    // falls back to drawing.
    for (int i = 0; i < 3; ++i) {
        gfx_get_matrix(order[i], now);
        if (std::memcmp(now, window_space[i], sizeof now) != 0) return false;
    }
    Texture* t = texture_get(s->slot);
    // The copy is tried only after every other test has passed, and its own failure also answers
    // false, so the caller then draws the surface.
    return t && t != g_frame_texture && gfx_copy_to_target(t);
}

/// Whether the post-draw pass may run code: an instance's post-draw handler or a layer's script.
bool post_draw_runs_code(const Room* room)
{
    if (room_draw_any_handler(EVENT_DRAW, DRAW_POST)) return true;
    // Hidden layers are passed over; a single visible one with a begin or end script is enough,
    // because the script could draw or read the window.
    for (const Layer* layer = room->layers.tail; layer; layer = layer->prev)
        if (layer->visible && (layer->begin_script != -1 || layer->end_script != -1)) return true;
    return false;
}

}  // namespace

void room_apply_window_size(Room* room)
{
    // With views on, the furthest corner of the visible ports (at least 8 x 8, also when no view
    // is visible); without, the room's size. The views reach the application surface through the
    // port scale, so the surface keeps its own size.
    int w = room->width, h = room->height;
    if (room->views_enabled) {
        w = h = 8;
        for (const RoomView& v : room->views)
            if (v.visible) {
                w = std::max(w, v.port_x + v.port_width);
                h = std::max(h, v.port_y + v.port_height);
            }
    }
    const int ww = window_width(), wh = window_height();
    // The drawing size is capped to the window: ports reaching 1920 in a window 1280 wide give
    // 1280. A window size of 0 sets no cap.
    if (ww > 0) w = std::min(w, ww);
    if (wh > 0) h = std::min(h, wh);
    int dw = 0, dh = 0;
    screen_get_size(dw, dh);
    // The size is set only when it differs from the present one.
    if (w != dw || h != dh) gpu_set_draw_size(w, h);
}

bool room_draw_running() { return g_room_draws_running > 0; }

// Draws a whole frame; the numbered steps depend on one another's order. It may be entered again
// from a draw event, and does nothing without a room or a ready device.
void room_draw(Room* room)
{
    if (!room || !gfx_device_ready()) return;
    const RoomDrawRunning running;
    ProfileSample sample(PROFILE_ROOM);
    const bool layered = g_format.new_systems;
    const int ww = window_width(), wh = window_height();

    // 2. The application surface.
    if (g_app_surface.enabled) {
        // The surface was off and is on again: its size from before returns, since the branch for
        // the disabled surface overwrote the fields with the window's size.
        if (!g_app_surface_was_in_use && g_app_surface.saved_width > 0) {
            g_app_surface.width = g_app_surface.saved_width;
            g_app_surface.height = g_app_surface.saved_height;
        }
        if (g_app_surface.width <= 0 || g_app_surface.height <= 0) {
            g_app_surface.width = ww;
            g_app_surface.height = wh;
        }
        // Also covers a surface that was freed elsewhere. When creation fails the id becomes
        // APP_SURFACE_NONE, and this frame draws straight to the window.
        if (g_app_surface.id < 0 || !surface_exists(g_app_surface.id)) {
            const int32_t w = g_app_surface.width, h = g_app_surface.height;
            g_app_surface.id = APP_SURFACE_NONE;
            const int32_t id = surface_create(w, h, -1);
            g_app_surface.id = id >= 0 ? id : APP_SURFACE_NONE;
            g_app_surface.width = w;
            g_app_surface.height = h;
        }
        if (g_app_surface.resize_pending) {
            // The request is dropped even when the resize fails; the recorded size then still
            // matches the surface that exists.
            g_app_surface.resize_pending = false;
            if (g_app_surface.id != APP_SURFACE_NONE &&
                surface_resize(g_app_surface.id, g_app_surface.requested_width, g_app_surface.requested_height)) {
                g_app_surface.width = g_app_surface.requested_width;
                g_app_surface.height = g_app_surface.requested_height;
            }
        }
    } else {
        // Must come before the two assignments below, which replace the size with the window's.
        if (g_app_surface_was_in_use) {
            g_app_surface.saved_width = g_app_surface.width;
            g_app_surface.saved_height = g_app_surface.height;
        }
        g_app_surface.width = ww;
        g_app_surface.height = wh;
        if (g_app_surface.id != APP_SURFACE_NONE && surface_exists(g_app_surface.id)) {
            const int64_t t0 = time_now_us();
            surface_free(g_app_surface.id, true);
            g_draw_clear_time += time_now_us() - t0;
        }
        g_app_surface.id = APP_SURFACE_NONE;
    }

    // 3 and 4: the frame's first state.
    const bool mode_3d = g_3d_mode;
    // Decided only after creation and resizing, so a surface that could not be made counts as not
    // in use.
    const bool in_use = g_app_surface.enabled && g_app_surface.id != APP_SURFACE_NONE;
    g_app_surface.in_use = in_use;
    g_app_surface_was_in_use = in_use;
    // Pre-draw runs flat in window space; the mode is put back before the views are drawn.
    if (layered) g_3d_mode = false;
    gpu_set_viewport(0, 0, ww, wh);
    if (layered) default_camera_setup_2d(0, 0, float(ww), float(wh), 0);
    else gpu_set_view_projection(0, 0, float(ww), float(wh), 0);
    // Ports are not scaled while the window is the target; room_views_update sets the real scales
    // later.
    g_app_surface.port_scale_x = g_app_surface.port_scale_y = 1.0f;

    // 5. Pre-draw.
    const int window_rect[4] = {0, 0, ww, wh};
    const bool clear_first = room->clear_display && in_use;
    const bool cleared = room_predraw_event_pass(room, window_rect, EVENT_DRAW, DRAW_PRE, clear_first);
    // The clear was wanted but no pre-draw handler caused it, so it is carried over to the
    // post-draw step or the copy.
    const bool clear_owed = clear_first && !cleared;

    // 6 and 7.
    if (layered) g_3d_mode = mode_3d;
    // Remembered apart from in_use, because setting the target can fail and drawn_into may only go
    // down again if it went up.
    const bool into_surface = in_use && surface_set_target(0, g_app_surface.id);
    if (into_surface) ++g_app_surface.drawn_into;
    room_views_update(room);
    // Only the older order merges tiles with instances by depth, so rooms with layers skip the
    // sort.
    if (!room_has_layers(room)) room_tiles_sort(room);

    // 8. The views.
    if (room->views_enabled) {
        if (room->clear_view_areas) timed_clear(window_colour(), CLEAR_COLOUR);
        for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
            RoomView& view = room->views[v];
            if (!view.visible) continue;
            g_view_current = v;
            // Kept so that the next view starts from the same scales even if something drawn in
            // this one changes them.
            const float psx = g_app_surface.port_scale_x, psy = g_app_surface.port_scale_y;
            const Surface* target = view.surface_id >= 0 ? surface_get(view.surface_id) : nullptr;
            bool target_set = false;
            if (target && target->slot >= 0) {
                gfx_batch_flush();
                if (layered) g_camera_manager.set_current(view.camera_id);
                target_set = surface_set_target(0, view.surface_id);
                // A view with its own surface fills it completely; the port's position and scale
                // apply only to the shared target.
                gpu_set_viewport(0, 0, target->width, target->height);
            } else {
                // A port at x 320, 320 wide, under a scale of 2 gets a viewport at 640 that is 640
                // wide.
                gpu_set_viewport(int(float(view.port_x) * psx), int(float(view.port_y) * psy),
                                 int(float(view.port_width) * psx), int(float(view.port_height) * psy));
            }
            if (layered) {
                g_camera_manager.set_current(view.camera_id);
                if (Camera* c = g_camera_manager.current()) {
                    // Runs before the camera's update, so that what the script changes on it shows
                    // in this frame.
                    c->run_begin_script();
                    // A begin script that destroyed the camera left no current camera.
                    if ((c = g_camera_manager.current())) c->update();
                }
            } else {
                gpu_set_view_projection(view.view_x, view.view_y, view.view_width, view.view_height, view.angle);
            }
            int rect[4];
            // A copy is needed because the passes write g_visible_rect: a nested draw could
            // replace it, and the later passes of this view still need this view's rectangle.
            std::memcpy(rect, g_visible_rect, sizeof rect);
            room_draw_view(room, rect);
            // Undone only when the target was really set, which keeps the target stack balanced.
            if (target_set) surface_reset_target();
            g_app_surface.port_scale_x = psx;
            g_app_surface.port_scale_y = psy;
            if (layered) {
                if (Camera* c = g_camera_manager.current()) c->run_end_script();
                // No camera stays current between views, so the next one cannot draw with this
                // one's.
                g_camera_manager.set_current(-1);
            }
        }
        gfx_batch_flush();
    } else {
        g_view_current = 0;
        gfx_batch_flush();
        const int aw = in_use ? g_app_surface.width : ww, ah = in_use ? g_app_surface.height : wh;
        // The viewport covers the whole target while the projection covers the room, so a 320 x
        // 240 room fills a 640 x 480 surface at double size.
        gpu_set_viewport(0, 0, aw, ah);
        if (layered) default_camera_setup_2d(0, 0, float(room->width), float(room->height), 0);
        else gpu_set_view_projection(0, 0, float(room->width), float(room->height), 0);
        int rect[4];
        std::memcpy(rect, g_visible_rect, sizeof rect);
        room_draw_view(room, rect);
    }

    // 9. Leave the application surface.
    if (in_use) {
        const int64_t t0 = time_now_us();
        surface_reset_target();
        g_draw_clear_time += time_now_us() - t0;
    }
    if (into_surface && g_app_surface.drawn_into > 0) --g_app_surface.drawn_into;

    // 10 to 12: post-draw in window space.
    const bool mode_3d_post = g_3d_mode;
    g_3d_mode = false;
    gpu_set_viewport(0, 0, ww, wh);
    gpu_set_view_projection(0, 0, float(ww), float(wh), 0);
    // Snapshot taken before post-draw code runs; app_surface_copy_plain compares it with the
    // matrices in force at the copy.
    float window_space[3][16];
    gfx_get_matrix(MATRIX_WORLD, window_space[0]);
    gfx_get_matrix(MATRIX_VIEW, window_space[1]);
    gfx_get_matrix(MATRIX_PROJECTION, window_space[2]);
    const float psx = g_app_surface.port_scale_x, psy = g_app_surface.port_scale_y;
    g_app_surface.port_scale_x = g_app_surface.port_scale_y = 1.0f;
    // The window clear waits for the copy when nothing runs in between: a copy of the surface that
    // covers the whole window replaces every cleared pixel, so that clear is left out.
    const bool clear_deferred = clear_owed && !post_draw_runs_code(room);
    if (clear_owed && !clear_deferred) timed_clear(window_colour(), CLEAR_COLOUR);
    room_draw_event_pass(room, window_rect, EVENT_DRAW, DRAW_POST);

    // 13. An unbalanced target stack skips the copy, the GUI and the cursor.
    if (g_target_depth != 0) {
        // No copy will follow on this path, so the postponed clear is done now.
        if (clear_deferred) timed_clear(window_colour(), CLEAR_COLOUR);
        error_show("Unbalanced surface stack: every surface_set_target needs a matching surface_reset_target\n", false);
        // Puts back what the normal end of the frame would have restored before leaving early.
        g_3d_mode = mode_3d_post;
        g_view_current = 0;
        frame_png_after_draw();
        return;
    }

    // 14 and 15: the copy to the window.
    g_app_surface.port_scale_x = psx;
    g_app_surface.port_scale_y = psy;
    // Layered drawing resets the depth before the copy, the older order only after it.
    if (layered) g_draw_depth = 0;
    // With auto_draw off, the frame does not copy the surface to the window itself.
    const bool copy = g_app_surface.auto_draw && in_use;
    if (copy && g_app_surface_copy_letterboxed && app_surface_copy_plain(g_app_surface.id, ww, wh, window_space)) {
        // the whole window replaced: the deferred clear would change nothing
    } else {
        // A drawn copy may leave bars or not happen at all, so the window needs its clear first.
        if (clear_deferred) timed_clear(window_colour(), CLEAR_COLOUR);
        if (copy && g_app_surface_copy_letterboxed)
            app_surface_draw_letterboxed(g_app_surface.id, 0, 0, float(ww), float(wh), g_gfx.keep_aspect, true);
        else if (copy)
            surface_draw_stretched(g_app_surface.id, 0, 0, ww, wh, 0xFFFFFF, 1.0);
    }

    // 16 and 17: the GUI events.
    const bool perspective = g_gpu_perspective;
    g_3d_mode = mode_3d_post;
    gpu_set_3d_mode(false);
    if (!layered) g_draw_depth = 0;
    g_in_gui_events = true;
    int gui_rect[4];
    // Sets the GUI space once; the three GUI passes share the rectangle it answers.
    gui_view_set(gui_rect);
    room_draw_event_pass(room, gui_rect, EVENT_DRAW, DRAW_GUI_BEGIN);
    room_draw_event_pass(room, gui_rect, EVENT_DRAW, DRAW_GUI);
    room_draw_event_pass(room, gui_rect, EVENT_DRAW, DRAW_GUI_END);
    g_in_gui_events = false;

    // 18. The cursor.
    if (Sprite* cursor = sprite_get(g_cursor_sprite)) {
        Matrix4 view;
        // Moves the origin from the window's centre to its top-left corner, so the cursor is
        // placed in window pixels, whatever the GUI's scale.
        matrix_translation(view, -float(ww) * 0.5f, -float(wh) * 0.5f, float(DRAW_DEPTH_MAX));
        Matrix4 proj;
        matrix_ortho(proj, float(ww), -float(RENDER_Y_DIRECTION * wh), 1.0f, 32000.0f);
        gfx_set_matrices(nullptr, view.m, proj.m);
        int mx = 0, my = 0;
        // Without the hook the position stays (0, 0).
        if (g_view_mouse_window_position) g_view_mouse_window_position(0, mx, my);
        const bool culling = g_draw_no_culling;
        // The visible rectangle is still the GUI's and does not fit window pixels, so culling by
        // it is off for this one sprite.
        g_draw_no_culling = true;
        sprite_draw_ext(*cursor, g_cursor_image, mx, my, 1, 1, 0, 0xFFFFFF, 1);
        g_draw_no_culling = culling;
    }
    // Sends out the GUI and cursor vertices while their matrices and modes still hold.
    gfx_batch_flush();

    // 19.
    gpu_set_3d_mode(mode_3d_post);
    g_view_current = 0;
    // Written after gpu_set_3d_mode, so the value from before the GUI stands whatever that call
    // did to it.
    g_gpu_perspective = perspective;
    frame_png_after_draw();
}
