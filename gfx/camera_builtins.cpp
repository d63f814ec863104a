// gfx/camera_builtins.cpp: script access to cameras and to the camera-related fields of the current
// room's views.
#include "gfx/camera_builtins.h"

#include <cstdio>

#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/room_view_access.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// Gives scripts functions to create, destroy, apply, read and change cameras, plus field access to
// the current room's views. Most camera functions preset the result to -1, check the argument
// count, turn the id in argument 0 into a Camera through g_camera_manager, and then work on that
// object. Setters that move, resize or turn the view only mark the camera dirty; the matrix
// functions rebuild a dirty camera before they read or replace a matrix. The view functions bypass
// Camera and go through room_view_get and room_view_set. camera_builtins_register ties the script
// names to these functions.
#define CAMERA_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// Reports a wrong argument count: false when `argc` is not `want`.
bool count_is(const char* builtin, int32_t argc, int32_t want)
{
    if (argc == want) return true;
    char text[160];
    // The plural ending depends on `want` alone: 1 gives "expects 1 argument, got 3", while 0
    // gives "expects 0 arguments, got 1".
    std::snprintf(text, sizeof text, "%s: expects %d argument%s, got %d", builtin, want, want == 1 ? "" : "s", argc);
    error_show(text, false);
    return false;
}

/// The camera named by argument 0, or null.
Camera* arg_camera(const ScriptValue* args) { return g_camera_manager.get(arg_int(args, 0)); }

/// The matrix in argument 1: an array whose first row holds exactly 16 items. Raises the error and
/// answers false otherwise.
bool arg_matrix(const char* builtin, const ScriptValue* args, Matrix4& out)
{
    char text[160];
    // The caller must already have checked that argument 1 exists, because it is read here without
    // a look at the count. Both the kind and the pointer are tested, so an array value with no
    // storage is reported and not dereferenced.
    if (value_kind(&args[1]) != VALUE_ARRAY || !args[1].array) {
        std::snprintf(text, sizeof text, "%s: the matrix must be an array", builtin);
        runtime_error(text, false);
        return false;
    }
    const ValueArray* a = args[1].array;
    // The row count is tested first because rows[0] is only there to read when at least one row
    // exists. Further rows are accepted and ignored.
    if (a->row_count < 1 || a->rows[0].count != 16) {
        std::snprintf(text, sizeof text, "%s: the matrix array must hold 16 numbers", builtin);
        runtime_error(text, false);
        return false;
    }
    // `out` is written only after every check has passed, so a rejected argument leaves it as the
    // caller had it.
    for (int i = 0; i < 16; ++i) out.m[i] = arg_float(a->rows[0].items, i);
    return true;
}

// Items keep the flat order of Matrix4::m, the same order arg_matrix reads, so element i of the
// script array is m[i] in both directions.
void return_matrix(ScriptValue* result, const Matrix4& m)
{
    double reals[16];
    for (int i = 0; i < 16; ++i) reals[i] = m.m[i];
    value_make_real_array_from(result, 16, reals);
}

/// The projection as the device receives it from `Camera::update`.
Matrix4 applied_projection(const Camera& camera)
{
    // The camera's stored projection stays unflipped; only this copy changes, so repeated calls
    // give the same answer.
    Matrix4 p = camera.projection();
    if (RENDER_Y_DIRECTION != -1) {
        Matrix4 flip;
        matrix_identity(flip);
        // Negating element 5 of an identity matrix makes a y mirror. A projection whose element 5
        // is 2 comes out with -2 there.
        flip.m[5] = -1.0f;
        // The left operand is the camera's own matrix and not `p`, so the output does not overlap
        // an input while the product is being formed.
        matrix_multiply(p, camera.projection(), flip);
    }
    return p;
}

CAMERA_BUILTIN(builtin_camera_create)
{
    value_set_real(result, -1);
    if (!count_is("camera_create", argc, 0)) return;
    // The new camera's id is its slot in the manager's table. When no camera could be allocated
    // the preset -1 stands.
    if (Camera* c = g_camera_manager.create()) value_set_real(result, c->id());
}

CAMERA_BUILTIN(builtin_camera_create_with_view)
{
    value_set_real(result, -1);
    // Only the four view rectangle values are required, so this tests a minimum and cannot use
    // count_is, which wants an exact count.
    if (argc < 4) {
        char text[160];
        std::snprintf(text, sizeof text, "camera_create_with_view: expects at least 4 arguments, got %d", argc);
        error_show(text, false);
        return;
    }
    // The camera is created only after the count check, so a call with too few arguments leaves
    // nothing behind in the table.
    Camera* c = g_camera_manager.create();
    if (!c) return;
    c->set_view_x(arg_float(args, 0));
    c->set_view_y(arg_float(args, 1));
    c->set_view_width(arg_float(args, 2));
    c->set_view_height(arg_float(args, 3));
    // Each optional argument is guarded by its own position. With five arguments the angle is
    // taken from the call, while follow and both speeds become -1 and both borders 0.
    c->set_angle(argc > 4 ? arg_float(args, 4) : 0.0f);
    c->set_follow(argc > 5 ? arg_int(args, 5) : -1);
    c->set_speed_x(argc > 6 ? arg_float(args, 6) : -1.0f);
    c->set_speed_y(argc > 7 ? arg_float(args, 7) : -1.0f);
    c->set_border_x(argc > 8 ? arg_float(args, 8) : 0.0f);
    c->set_border_y(argc > 9 ? arg_float(args, 9) : 0.0f);
    // The setters above change plain fields and do not mark the camera dirty, so the matrices have
    // to be built here, after the whole rectangle is in place.
    c->rebuild_view();
    value_set_real(result, c->id());
}

CAMERA_BUILTIN(builtin_camera_destroy)
{
    // The result is -1 whether or not a camera was destroyed; an unknown id is ignored by
    // destroy_camera.
    value_set_real(result, -1);
    if (!count_is("camera_destroy", argc, 1)) return;
    // Destroying the current camera also clears the manager's current camera.
    g_camera_manager.destroy_camera(arg_int(args, 0));
}

CAMERA_BUILTIN(builtin_camera_apply)
{
    value_set_real(result, -1);
    if (!count_is("camera_apply", argc, 1)) return;
    // An id with no camera is skipped silently, and the result stays -1 in either case.
    if (Camera* c = arg_camera(args)) c->update();
}

CAMERA_BUILTIN(builtin_camera_get_current)
{
    Camera* c = g_camera_manager.current();
    // The manager clears its current pointer when it destroys that camera, so a script then gets
    // -1 and not a stale id.
    value_set_real(result, c ? c->id() : -1);
}

CAMERA_BUILTIN(builtin_camera_get_default)
{
    value_set_real(result, -1);
    // The stored default is an id that destroy_camera does not reset, so it is looked up again
    // here. After the default camera has been destroyed and its id is not in use, the answer is
    // -1.
    if (g_default_camera_id != -1 && g_camera_manager.get(g_default_camera_id)) value_set_real(result, g_default_camera_id);
}

CAMERA_BUILTIN(builtin_camera_set_default)
{
    const int32_t id = arg_int(args, 0);
    // An id that names no camera leaves the previous default in place. View entry 0 picks up the
    // new default when make_view_cameras next runs.
    if (g_camera_manager.get(id)) g_default_camera_id = id;
}

// Shared body of the two matrix setters; the template flag chooses which matrix is replaced. The
// camera and the matrix argument are both checked before anything changes, so a failed call leaves
// the camera as it was.
template <bool View>
void set_matrix(const char* name, ScriptValue* result, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, -1);
    if (!count_is(name, argc, 2)) return;
    Camera* c = arg_camera(args);
    if (!c) return;
    Matrix4 m;
    if (!arg_matrix(name, args, m)) return;
    // Pending position, size or angle changes are worked in before the new matrix is stored. If
    // the rebuild were left for later, it would run on the next matrix read and replace a view
    // matrix set here.
    if (c->dirty()) c->rebuild_view();
    if (View)
        c->set_view(m);
    else
        c->set_projection(m);
}

CAMERA_BUILTIN(builtin_camera_set_view_matrix) { set_matrix<true>("camera_set_view_matrix", result, argc, args); }
// The matrix is stored as the script gave it; the y flip is added only when the projection is read
// back or applied.
CAMERA_BUILTIN(builtin_camera_set_projection_matrix) { set_matrix<false>("camera_set_projection_matrix", result, argc, args); }

/// A setter of `n` arguments after the id: checks the count, finds the camera and applies `f`.
template <class F>
void camera_set(const char* name, ScriptValue* result, int32_t argc, const ScriptValue* args, int32_t want, F f)
{
    value_set_real(result, -1);
    // `want` counts the id as well as the values, so a setter that takes x and y passes 3. Because
    // `f` runs only after this check, the lambdas can read their arguments without testing the
    // count.
    if (!count_is(name, argc, want)) return;
    // `f` runs at once, inside this call, so lambdas that capture `args` by reference do not
    // outlive it. The result remains -1 after a successful set.
    if (Camera* c = arg_camera(args)) f(*c);
}

CAMERA_BUILTIN(builtin_camera_set_update_script)
{
    // The script number is stored without a check that such a script exists. A new camera holds -1
    // in this field.
    camera_set("camera_set_update_script", result, argc, args, 2, [&](Camera& c) { c.set_update_script(arg_int(args, 1)); });
}
CAMERA_BUILTIN(builtin_camera_set_begin_script)
{
    camera_set("camera_set_begin_script", result, argc, args, 2, [&](Camera& c) { c.set_begin_script(arg_int(args, 1)); });
}
CAMERA_BUILTIN(builtin_camera_set_end_script)
{
    camera_set("camera_set_end_script", result, argc, args, 2, [&](Camera& c) { c.set_end_script(arg_int(args, 1)); });
}
CAMERA_BUILTIN(builtin_camera_set_view_position)
{
    camera_set("camera_set_view_position", result, argc, args, 3, [&](Camera& c) {
        c.set_view_x(arg_float(args, 1));
        c.set_view_y(arg_float(args, 2));
        // Marking the camera dirty puts off the matrix work, so setting position, size and angle
        // in a row costs one rebuild at the next matrix read.
        c.mark_dirty();
    });
}
CAMERA_BUILTIN(builtin_camera_set_view_size)
{
    camera_set("camera_set_view_size", result, argc, args, 3, [&](Camera& c) {
        c.set_view_width(arg_float(args, 1));
        c.set_view_height(arg_float(args, 2));
        // The rebuild centres on the view rectangle, so a new size moves the centre even when x
        // and y stay put: x 100 with width 200 centres on 200, and width 400 moves that to 300.
        c.mark_dirty();
    });
}
CAMERA_BUILTIN(builtin_camera_set_view_speed)
{
    // Speed, like the border below, is a follow setting and not part of the view rectangle or
    // angle, so the matrices stay valid and the camera is not marked dirty.
    camera_set("camera_set_view_speed", result, argc, args, 3, [&](Camera& c) {
        c.set_speed_x(arg_float(args, 1));
        c.set_speed_y(arg_float(args, 2));
    });
}
CAMERA_BUILTIN(builtin_camera_set_view_border)
{
    camera_set("camera_set_view_border", result, argc, args, 3, [&](Camera& c) {
        c.set_border_x(arg_float(args, 1));
        c.set_border_y(arg_float(args, 2));
    });
}
CAMERA_BUILTIN(builtin_camera_set_view_angle)
{
    camera_set("camera_set_view_angle", result, argc, args, 2, [&](Camera& c) {
        c.set_angle(arg_float(args, 1));
        // The angle is part of the view the matrices describe, so they are stale from here until
        // the next rebuild.
        c.mark_dirty();
    });
}
CAMERA_BUILTIN(builtin_camera_set_view_target)
{
    // One number covers two kinds of target: 5 means object index 5, while 100000 and above are
    // instance ids. Neither is checked for existence here.
    camera_set("camera_set_view_target", result, argc, args, 2, [&](Camera& c) { c.set_follow(arg_int(args, 1)); });
}

CAMERA_BUILTIN(builtin_camera_get_view_matrix)
{
    value_set_real(result, -1);
    if (!count_is("camera_get_view_matrix", argc, 1)) return;
    Camera* c = arg_camera(args);
    if (!c) return;
    // Without this rebuild, a script that has just moved the camera would read the matrix of the
    // old position.
    if (c->dirty()) c->rebuild_view();
    return_matrix(result, c->view());
}

CAMERA_BUILTIN(builtin_camera_get_projection_matrix)
{
    value_set_real(result, -1);
    if (!count_is("camera_get_projection_matrix", argc, 1)) return;
    Camera* c = arg_camera(args);
    if (!c) return;
    if (c->dirty()) c->rebuild_view();
    // Returns the flipped projection the device gets, which differs in sign along y from the
    // matrix held in the camera.
    return_matrix(result, applied_projection(*c));
}

/// A getter of one camera field.
template <class F>
void camera_get(const char* name, ScriptValue* result, int32_t argc, const ScriptValue* args, F f)
{
    value_set_real(result, -1);
    if (!count_is(name, argc, 1)) return;
    // `f` is called only when the camera exists. A field can itself hold -1, as an unset follow
    // target does, so -1 alone does not tell a script that the id was wrong.
    if (Camera* c = arg_camera(args)) value_set_real(result, f(*c));
}

// Each getter becomes a lambda without captures that returns double, which holds every int32_t and
// float value exactly, so ids and coordinates share one path.
#define CAMERA_GETTER(fn, name, expr) \
    CAMERA_BUILTIN(fn) { camera_get(name, result, argc, args, [](const Camera& c) -> double { return expr; }); }
// These getters read the stored fields directly and need no rebuild. A position set a moment ago
// is returned correctly even while the matrices are still stale.
CAMERA_GETTER(builtin_camera_get_update_script, "camera_get_update_script", c.update_script())
CAMERA_GETTER(builtin_camera_get_begin_script, "camera_get_begin_script", c.begin_script())
CAMERA_GETTER(builtin_camera_get_end_script, "camera_get_end_script", c.end_script())
CAMERA_GETTER(builtin_camera_get_view_x, "camera_get_view_x", c.view_x())
CAMERA_GETTER(builtin_camera_get_view_y, "camera_get_view_y", c.view_y())
CAMERA_GETTER(builtin_camera_get_view_width, "camera_get_view_width", c.view_width())
CAMERA_GETTER(builtin_camera_get_view_height, "camera_get_view_height", c.view_height())
CAMERA_GETTER(builtin_camera_get_view_speed_x, "camera_get_view_speed_x", c.speed_x())
CAMERA_GETTER(builtin_camera_get_view_speed_y, "camera_get_view_speed_y", c.speed_y())
CAMERA_GETTER(builtin_camera_get_view_border_x, "camera_get_view_border_x", c.border_x())
CAMERA_GETTER(builtin_camera_get_view_border_y, "camera_get_view_border_y", c.border_y())
CAMERA_GETTER(builtin_camera_get_view_angle, "camera_get_view_angle", c.angle())
CAMERA_GETTER(builtin_camera_get_view_target, "camera_get_view_target", c.follow())
#undef CAMERA_GETTER

/// View indices outside 0..7 read and write view 0.
int32_t view_index(const ScriptValue* args)
{
    const int32_t v = arg_int(args, 0);
    return v >= 0 && v < 8 ? v : 0;
}

// The view functions do no count check or -1 preset of their own; the field constant and the
// bounded index go straight to the room's view access.
#define VIEW_GETTER(fn, field) \
    CAMERA_BUILTIN(fn) { room_view_get(field, view_index(args), result); }
// Every field is passed as a double, including the camera id and the visible flag, so one setter
// shape serves them all.
#define VIEW_SETTER(fn, field) \
    CAMERA_BUILTIN(fn) { room_view_set(field, view_index(args), arg_double(args, 1)); }
VIEW_GETTER(builtin_view_get_camera, ROOM_VIEW_CAMERA)
VIEW_GETTER(builtin_view_get_visible, ROOM_VIEW_VISIBLE)
VIEW_GETTER(builtin_view_get_port_x, ROOM_VIEW_PORT_X)
VIEW_GETTER(builtin_view_get_port_y, ROOM_VIEW_PORT_Y)
VIEW_GETTER(builtin_view_get_port_width, ROOM_VIEW_PORT_WIDTH)
VIEW_GETTER(builtin_view_get_port_height, ROOM_VIEW_PORT_HEIGHT)
VIEW_GETTER(builtin_view_get_surface, ROOM_VIEW_SURFACE)
VIEW_SETTER(builtin_view_set_camera, ROOM_VIEW_CAMERA)
VIEW_SETTER(builtin_view_set_visible, ROOM_VIEW_VISIBLE)
VIEW_SETTER(builtin_view_set_port_x, ROOM_VIEW_PORT_X)
VIEW_SETTER(builtin_view_set_port_y, ROOM_VIEW_PORT_Y)
VIEW_SETTER(builtin_view_set_port_width, ROOM_VIEW_PORT_WIDTH)
VIEW_SETTER(builtin_view_set_port_height, ROOM_VIEW_PORT_HEIGHT)
VIEW_SETTER(builtin_view_set_surface, ROOM_VIEW_SURFACE)
#undef VIEW_GETTER
#undef VIEW_SETTER

}  // namespace

void camera_builtins_register()
{
    // One name stands for the whole set: camera_create is registered first, so finding it means an
    // earlier call has already been here.
    if (builtin_find("camera_create") >= 0) return;
    builtin_register("camera_create", builtin_camera_create, 0);
    // The 4 and the 10 match the function body, which needs four arguments and reads at most ten.
    // Change them together.
    builtin_register("camera_create_with_view", builtin_camera_create_with_view, 4, 0, 10);
    builtin_register("camera_destroy", builtin_camera_destroy, 1);
    builtin_register("camera_apply", builtin_camera_apply, 1);
    builtin_register("camera_get_current", builtin_camera_get_current, 0);
    builtin_register("camera_get_default", builtin_camera_get_default, 0);
    builtin_register("camera_set_default", builtin_camera_set_default, 1);
    builtin_register("camera_set_view_matrix", builtin_camera_set_view_matrix, 2);
    builtin_register("camera_set_projection_matrix", builtin_camera_set_projection_matrix, 2);
    builtin_register("camera_set_update_script", builtin_camera_set_update_script, 2);
    builtin_register("camera_set_begin_script", builtin_camera_set_begin_script, 2);
    builtin_register("camera_set_end_script", builtin_camera_set_end_script, 2);
    builtin_register("camera_set_view_position", builtin_camera_set_view_position, 3);
    builtin_register("camera_set_view_size", builtin_camera_set_view_size, 3);
    builtin_register("camera_set_view_speed", builtin_camera_set_view_speed, 3);
    builtin_register("camera_set_view_border", builtin_camera_set_view_border, 3);
    builtin_register("camera_set_view_angle", builtin_camera_set_view_angle, 2);
    builtin_register("camera_set_view_target", builtin_camera_set_view_target, 2);
    builtin_register("camera_get_view_matrix", builtin_camera_get_view_matrix, 1);
    builtin_register("camera_get_projection_matrix", builtin_camera_get_projection_matrix, 1);
    builtin_register("camera_get_update_script", builtin_camera_get_update_script, 1);
    builtin_register("camera_get_begin_script", builtin_camera_get_begin_script, 1);
    builtin_register("camera_get_end_script", builtin_camera_get_end_script, 1);
    builtin_register("camera_get_view_x", builtin_camera_get_view_x, 1);
    builtin_register("camera_get_view_y", builtin_camera_get_view_y, 1);
    builtin_register("camera_get_view_width", builtin_camera_get_view_width, 1);
    builtin_register("camera_get_view_height", builtin_camera_get_view_height, 1);
    builtin_register("camera_get_view_speed_x", builtin_camera_get_view_speed_x, 1);
    builtin_register("camera_get_view_speed_y", builtin_camera_get_view_speed_y, 1);
    builtin_register("camera_get_view_border_x", builtin_camera_get_view_border_x, 1);
    builtin_register("camera_get_view_border_y", builtin_camera_get_view_border_y, 1);
    builtin_register("camera_get_view_angle", builtin_camera_get_view_angle, 1);
    builtin_register("camera_get_view_target", builtin_camera_get_view_target, 1);
    // From here on argument 0 is a view index and not a camera id. Getters take just the index;
    // setters take the index and a value.
    builtin_register("view_get_camera", builtin_view_get_camera, 1);
    builtin_register("view_get_visible", builtin_view_get_visible, 1);
    builtin_register("view_get_port_x", builtin_view_get_port_x, 1);
    builtin_register("view_get_port_y", builtin_view_get_port_y, 1);
    builtin_register("view_get_port_width", builtin_view_get_port_width, 1);
    builtin_register("view_get_port_height", builtin_view_get_port_height, 1);
    builtin_register("view_get_surface", builtin_view_get_surface, 1);
    builtin_register("view_set_camera", builtin_view_set_camera, 2);
    builtin_register("view_set_visible", builtin_view_set_visible, 2);
    builtin_register("view_set_port_x", builtin_view_set_port_x, 2);
    builtin_register("view_set_port_y", builtin_view_set_port_y, 2);
    builtin_register("view_set_port_width", builtin_view_set_port_width, 2);
    builtin_register("view_set_port_height", builtin_view_set_port_height, 2);
    builtin_register("view_set_surface", builtin_view_set_surface, 2);
}
