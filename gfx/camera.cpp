// gfx/camera.cpp: camera matrices, the rebuild from the view rectangle, applying a camera, the follow
// step, camera scripts and the saved record.
#include "gfx/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/room.h"
#include "gfx/camera_manager.h"
#include "gfx/pipeline_state.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/world_services.h"

// Turns a view rectangle (top-left corner, size and angle) into view and projection matrices with
// their product and inverses, and moves that rectangle after a target or through a script.
// set_view and set_projection each refresh their own inverse and then call derive for the combined
// matrices. A set dirty flag makes update and follow_target rebuild the matrices from the
// rectangle. update then hands the visible rectangle and the matrices to the renderer. Vectors are
// rows, so a product applies its left matrix first: view, then projection.
CameraHooks g_camera_hooks;

namespace {

/// Orthographic cameras sit this far in front of the plane z = 0 and see twice as deep.
constexpr float ORTHO_EYE_Z = -16000.0f;
constexpr float CAMERA_FAR = 32000.0f;

/// (x, y, 0, 1) x m, the first three components.
void transform_plane_point(const Matrix4& m, float x, float y, float out[3])
{
    // The third row is left out because z is 0, and there is no division by w, so the result is a
    // true position only for matrices without perspective.
    for (int c = 0; c < 3; ++c) out[c] = x * m.m[c] + y * m.m[4 + c] + m.m[12 + c];
}

float length3(const float v[3])
{
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

/// The view's up vector for an angle in degrees (counter-clockwise on a y-down screen).
void up_for_angle(float angle, float up[3])
{
    // The sign is turned so that angle 0 gives (0, 1, 0) and angle 90 gives (-1, 0, 0);
    // visible_rect relies on this direction when it reads the angle back.
    const float a = angle * (-std::numbers::pi_v<float> / 180.0f);
    up[0] = std::sin(a);
    up[1] = std::cos(a);
    up[2] = 0.0f;
}

}  // namespace

Camera::Camera()
{
    matrix_identity(projection_);
    matrix_identity(view_);
    matrix_identity(view_projection_);
    matrix_identity(inverse_projection_);
    matrix_identity(inverse_view_);
    matrix_identity(inverse_view_projection_);
}

// Must run after either matrix changes, as the product and its inverse depend on both.
void Camera::derive()
{
    matrix_multiply(view_projection_, view_, projection_);
    matrix_invert(inverse_view_projection_, view_projection_);
    const float* p = projection_.m;
    const float* v = view_.m;
    // The flag holds when the projection neither mixes axes nor divides by depth, and view depth
    // does not depend on x or y. The view's own x and y mixing (v[1], v[4]) is not tested, so a
    // camera turned within the plane still qualifies.
    axis_aligned_ = (p[11] == 0 && p[4] == 0 && p[8] == 0 && p[1] == 0 && p[9] == 0 && p[2] == 0 && p[6] == 0 &&
                     v[2] == 0 && v[6] == 0)
                        ? 1
                        : 0;
}

void Camera::set_projection(const Matrix4& projection)
{
    projection_ = projection;
    matrix_invert(inverse_projection_, projection_);
    derive();
}

void Camera::set_view(const Matrix4& view)
{
    view_ = view;
    matrix_invert(inverse_view_, view_);
    derive();
}

void Camera::build_view_ortho(float centre_x, float centre_y)
{
    float eye[3] = {centre_x, centre_y, ORTHO_EYE_Z};
    float at[3] = {centre_x, centre_y, 0.0f};
    float up[3];
    up_for_angle(angle_, up);
    Matrix4 view, projection;
    matrix_look_at(view, eye, at, up);
    matrix_ortho(projection, view_width_, view_height_, 0.0f, CAMERA_FAR);
    set_view(view);
    set_projection(projection);
    dirty_ = 0;
}

void Camera::build_view_persp(float centre_x, float centre_y)
{
    // The eye sits one view width away, and the near plane (at 1) is 1 wide: the plane z = 0 then
    // shows exactly the view rectangle; the negative height keeps y growing downward.
    float eye[3] = {centre_x, centre_y, -view_width_};
    float at[3] = {centre_x, centre_y, 0.0f};
    float up[3];
    up_for_angle(angle_, up);
    Matrix4 view, projection;
    matrix_look_at(view, eye, at, up);
    // For a 640 x 480 view the eye is 640 away and the near plane is 1 x 0.75, which widens to 640
    // x 480 at z = 0. A zero width would divide by zero, so the height becomes 0 instead.
    const float height = view_width_ != 0.0f ? -(view_height_ / view_width_) : 0.0f;
    matrix_perspective(projection, 1.0f, height, 1.0f, CAMERA_FAR);
    set_view(view);
    set_projection(projection);
    dirty_ = 0;
}

void Camera::rebuild_view()
{
    // The rectangle is stored by its corner while the builders take the centre: x 100 with width
    // 640 gives 420.
    const float cx = view_x_ + view_width_ * 0.5f;
    const float cy = view_y_ + view_height_ * 0.5f;
    if (is_orthographic())
        build_view_ortho(cx, cy);
    else
        build_view_persp(cx, cy);
}

// Fills out with x, y, width, height and angle in degrees, worked out from the matrices rather
// than the stored rectangle, so matrices set directly are reflected too.
void Camera::visible_rect(float out[5]) const
{
    // Without an orthographic view there is no single rectangle: the whole room stands in for it,
    // or 1 x 1 when there is no room.
    if (!is_orthographic()) {
        const Room* room = g_world_services.current_room();
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = room ? static_cast<float>(room->width) : 1.0f;
        out[3] = room ? static_cast<float>(room->height) : 1.0f;
        out[4] = 0.0f;
        return;
    }
    const Matrix4& m = inverse_view_projection_;
    float left[3], right[3], bottom[3], top[3];
    // These are the midpoints of the four clip-space edges, taken back to the world. The distance
    // between opposite ones is the view's size even when the camera is turned.
    transform_plane_point(m, -1.0f, 0.0f, left);
    transform_plane_point(m, 1.0f, 0.0f, right);
    transform_plane_point(m, 0.0f, -1.0f, bottom);
    transform_plane_point(m, 0.0f, 1.0f, top);
    float across[3] = {right[0] - left[0], right[1] - left[1], right[2] - left[2]};
    float upward[3] = {top[0] - bottom[0], top[1] - bottom[1], top[2] - bottom[2]};
    const float width = length3(across);
    const float height = length3(upward);
    // The last row of the inverse view is the eye position, which is the centre of the view; half
    // the size leads back to the corner of the unturned rectangle.
    out[0] = inverse_view_.m[12] - width * 0.5f;
    out[1] = inverse_view_.m[13] - height * 0.5f;
    out[2] = width;
    out[3] = height;
    float ux = 0.0f, uy = 1.0f;
    if (height > 0.0f) {
        ux = upward[0] / height;
        uy = upward[1] / height;
    }
    // The up axis is turned against the view angle (see up_for_angle): read back, the angle is
    // the one the camera was built with, which the view set-up turns the same way when a saved
    // view is restored (the render-target stack).
    float angle = std::acos(std::clamp(uy, -1.0f, 1.0f));
    if (ux > 0.0f) angle = 2.0f * std::numbers::pi_v<float> - angle;
    out[4] = angle * 360.0f / (2.0f * std::numbers::pi_v<float>);
}

void Camera::update()
{
    if (dirty_) rebuild_view();
    float rect[5];
    visible_rect(rect);
    view_set_rect(rect[0], rect[1], rect[2], rect[3], rect[4]);
    Matrix4 projection = projection_;
    // Multiplying on the right negates clip-space y in a local copy. The stored projection stays
    // as it was, so the inverses and visible_rect still agree with it.
    if (RENDER_Y_DIRECTION != -1) {
        Matrix4 flip;
        matrix_identity(flip);
        flip.m[5] = -1.0f;
        matrix_multiply(projection, projection_, flip);
    }
    gfx_set_matrices(nullptr, view_.m, projection.m);
}

// An update script replaces the built-in following entirely; without one, the view moves towards
// the target, at most one speed step per call on each axis.
void Camera::follow_target()
{
    if (update_script_ != -1) {
        // The script may destroy this very camera; then nothing of it is touched afterwards.
        const int32_t id = id_;
        run_script(update_script_);
        if (g_camera_manager.get(id) != this) return;
    } else if (Room* room = g_world_services.current_room(); room && follow_ >= 0) {
        Instance* target = nullptr;
        // One field holds two kinds of target: values below the limit are object indices, resolved
        // to a live instance, and the others are instance ids. A negative value follows nothing.
        if (follow_ < CAMERA_OBJECT_INDEX_LIMIT) {
            target = g_camera_hooks.first_live_instance(follow_);
        } else {
            target = instance_find_by_id(follow_);
            if (target && (target->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) target = nullptr;
        }
        if (target) {
            if (target->flags & INSTANCE_BBOX_STALE) g_camera_hooks.refresh_bbox(target);
            const float tx = std::floor(target->x);
            const float ty = std::floor(target->y);
            // Keep the target `border` inside the view; a border of half the view or more centres it.
            auto place = [](float t, float border, float start, float size) {
                if (2.0f * border >= size) return t - size * 0.5f;
                if (t - border < start) return t - border;
                // With a view of 640 starting at 0 and a border of 100, a target at 600 gives 700
                // > 640, so the start becomes 600 + 100 - 640 = 60.
                if (t + border > start + size) return t + border - size;
                return start;
            };
            float nx = place(tx, border_x_, view_x_, view_width_);
            float ny = place(ty, border_y_, view_y_, view_height_);
            auto clamp_room = [](float v, float size, float room_size) {
                v = std::max(0.0f, v);
                // The far edge is applied last and wins: a view of 640 in a room of 500 starts at
                // -140.
                if (v + size > room_size) v = room_size - size;
                return v;
            };
            nx = clamp_room(nx, view_width_, static_cast<float>(room->width));
            ny = clamp_room(ny, view_height_, static_cast<float>(room->height));
            auto limit = [](float v, float start, float speed) {
                // A negative speed means no limit, and 0 holds the view still. With speed 4, a
                // move from 0 to 60 stops at 4. Limiting comes after the room clamp, so the steps
                // lead to a position already fitted to the room.
                if (speed >= 0.0f && std::fabs(v - start) > speed) return v < start ? start - speed : start + speed;
                return v;
            };
            view_x_ = limit(nx, view_x_, speed_x_);
            view_y_ = limit(ny, view_y_, speed_y_);
            rebuild_view();
        }
    }
    // Picks up changes an update script made to the rectangle, and the cases without a target;
    // after a follow step the flag is already clear.
    if (dirty_) rebuild_view();
}

void Camera::run_script(int32_t script)
{
    if (script == -1) return;
    // The script runs on the global instance, or on the manager's own instance when there is none;
    // with neither it is skipped. The camera itself is passed by id.
    ScriptObject* self = g_camera_hooks.global_instance();
    if (!self) self = g_camera_manager.script_instance();
    if (!self) return;
    g_camera_hooks.run_script(script, id_, self);
}

// Takes over what the camera shows: inverses are copied rather than recomputed, while the id,
// follow target, speeds, borders and scripts stay this camera's own.
void Camera::copy_from(const Camera& other)
{
    projection_ = other.projection_;
    view_ = other.view_;
    view_projection_ = other.view_projection_;
    inverse_projection_ = other.inverse_projection_;
    inverse_view_ = other.inverse_view_;
    inverse_view_projection_ = other.inverse_view_projection_;
    view_x_ = other.view_x_;
    view_y_ = other.view_y_;
    view_width_ = other.view_width_;
    view_height_ = other.view_height_;
    angle_ = other.angle_;
}

void Camera::view_column(int column, float out[3]) const
{
    // With row vectors, a column of the view matrix is one of the camera's axes in world space. It
    // is scaled to length 1; a zero column stays zero.
    for (int r = 0; r < 3; ++r) out[r] = view_.m[r * 4 + column];
    const float len = length3(out);
    if (len > 0.0f)
        for (int r = 0; r < 3; ++r) out[r] /= len;
}

void Camera::position(float out[3]) const
{
    out[0] = inverse_view_.m[12];
    out[1] = inverse_view_.m[13];
    out[2] = inverse_view_.m[14];
}

void Camera::save_state(CameraStreamWriter& out) const
{
    // The id leads the record, but read_state starts at the matrices, so a reader must take the id
    // from the stream first. The order of all later fields has to match read_state.
    out.write_s32(id_);
    for (const Matrix4* m : {&projection_, &view_, &view_projection_, &inverse_projection_, &inverse_view_,
                             &inverse_view_projection_})
        for (float f : m->m) out.write_f32(f);
    for (float f : {view_x_, view_y_, view_width_, view_height_, speed_x_, speed_y_, border_x_, border_y_, angle_})
        out.write_f32(f);
    for (int32_t i : {follow_, begin_script_, end_script_, update_script_}) out.write_s32(i);
    out.write_s32(axis_aligned_ ? 1 : 0);
    out.write_s32(dirty_ ? 1 : 0);
}

// Returns false at the first value that cannot be read, with the fields before it already
// overwritten.
bool Camera::read_state(CameraStreamReader& in)
{
    for (Matrix4* m : {&projection_, &view_, &view_projection_, &inverse_projection_, &inverse_view_,
                       &inverse_view_projection_})
        for (float& f : m->m)
            if (!in.read_f32(f)) return false;
    for (float* f : {&view_x_, &view_y_, &view_width_, &view_height_, &speed_x_, &speed_y_, &border_x_, &border_y_,
                     &angle_})
        if (!in.read_f32(*f)) return false;
    for (int32_t* i : {&follow_, &begin_script_, &end_script_, &update_script_})
        if (!in.read_s32(*i)) return false;
    int32_t aligned = 0, dirty = 0;
    if (!in.read_s32(aligned) || !in.read_s32(dirty)) return false;
    axis_aligned_ = aligned != 0 ? 1 : 0;
    dirty_ = dirty != 0 ? 1 : 0;
    // These two flags are not part of the record, so a restored camera starts with both cleared.
    room_owned_ = 0;
    persistent_ = 0;
    return true;
}
