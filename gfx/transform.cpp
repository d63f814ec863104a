// gfx/transform.cpp: the world matrix and its stack, script projections, the 2D draw depth and 3D mode.
//
// The matrices live in the device's matrix slots; every world change goes through gfx_set_matrix, which
// flushes the batch, recomputes the derived matrices and marks the culling rectangle dirty.
#include "gfx/transform.h"

#include <cmath>
#include <cstring>

#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"

// Turns degrees, positions and sizes given as doubles into float matrices for the device. The
// world functions build one elementary matrix and pass it to world_multiply, which combines it
// with the current world matrix, or to world_set, which replaces it; the stack functions save and
// restore that same matrix. The projection functions send their results through
// set_view_and_projection, and those that set a projection also record its kind, planes and
// culling switch in the globals here. Draw depth and the 3D mode switch are tied together, since
// the depth rule reads the mode.
double g_draw_depth = 0.0;
bool g_proj_is_ortho = true;
double g_proj_znear = 1.0, g_proj_zfar = 32000.0;
bool g_draw_no_culling = false;
int g_transform_top = -1;

namespace {

constexpr double PI = 3.14159265358979323846;
// The vertical sign of the view set-up: with the 2D negation of the orthographic height,
// larger room y shows further down. Script projections use the same constant.
constexpr float VERTICAL_SIGN = 1.0f;
// The draw depth limits follow from these: -16000 + 1 = -15999 and -16000 + 32000 = 16000. A
// change to the eye or a plane needs DRAW_DEPTH_MIN and DRAW_DEPTH_MAX changed with it.
constexpr float PROJ_NEAR = 1.0f, PROJ_FAR = 32000.0f, ORTHO_EYE_Z = -16000.0f;

// Entries above g_transform_top are leftovers that the next push overwrites.
Matrix4 g_stack[TRANSFORM_STACK_SIZE];

// Reads the matrix back from the device, so no second copy here can fall out of step.
void world_get(Matrix4& m) { gfx_get_matrix(MATRIX_WORLD, m.m); }

void world_set(const Matrix4& m)
{
    gfx_set_matrix(MATRIX_WORLD, m.m);
    transforms_mark_dirty();
}

void world_multiply(const Matrix4& e)
{
    Matrix4 w;
    world_get(w);
    // With the new matrix on the right, it acts after what is already there: adding a translation
    // by 10 and then a scaling by 2 takes x = 1 to (1 + 10) * 2 = 22, while the other order gives
    // 1 * 2 + 10 = 12. The output is also the left operand.
    matrix_multiply(w, w, e);
    world_set(w);
}

void look_at(Matrix4& out, double xf, double yf, double zf, double xt, double yt, double zt, double xu, double yu, double zu)
{
    const float eye[3] = {float(xf), float(yf), float(zf)}, at[3] = {float(xt), float(yt), float(zt)};
    const float up[3] = {float(xu), float(yu), float(zu)};
    matrix_look_at(out, eye, at, up);
}

void set_view_and_projection(const Matrix4* view, const Matrix4* projection)
{
    // A null pointer leaves that device matrix as it is; set_projection_lookat relies on this to
    // keep the projection.
    if (view) {
        gfx_set_matrix(MATRIX_VIEW, view->m);
        transforms_mark_dirty();
    }
    if (projection) {
        gfx_set_matrix(MATRIX_PROJECTION, projection->m);
        transforms_mark_dirty();
    }
}

// View of a rectangle centred on its middle, looking along +z from `eye_z`, turned by `angle` degrees
// with the same sign as the room views.
void centred_view(Matrix4& view, double x, double y, double w, double h, double angle, float eye_z)
{
    const double cx = x + w * 0.5, cy = y + h * 0.5;
    // The same turn as a room view of that angle: counter-clockwise on the y-down screen, so the
    // up vector turns the other way.
    const double a = angle * (-PI / 180.0);
    // The eye and target share x and y, so the view runs straight along z. Angle 0 gives the up
    // vector (0, 1, 0); angle 90 gives a = -PI/2 and the up vector (-1, 0, 0).
    look_at(view, cx, cy, eye_z, cx, cy, 0.0, std::sin(a), std::cos(a), 0.0);
}

}  // namespace

// ---- World matrix ----

void transform_add_translation(double x, double y, double z)
{
    Matrix4 e;
    matrix_translation(e, float(x), float(y), float(z));
    world_multiply(e);
}

void transform_add_scaling(double sx, double sy, double sz)
{
    Matrix4 e;
    matrix_scaling(e, float(sx), float(sy), float(sz));
    world_multiply(e);
}

void transform_add_rotation_axis(double x, double y, double z, double angle)
{
    Matrix4 e;
    // An angle of 30 is passed on as -30 here, while the x, y and z forms pass 30 unchanged.
    matrix_rotation_axis(e, float(x), float(y), float(z), float(-angle));
    world_multiply(e);
}

void transform_add_rotation_x(double angle)
{
    Matrix4 e;
    matrix_rotation_x(e, float(angle));
    world_multiply(e);
}

void transform_add_rotation_y(double angle)
{
    Matrix4 e;
    matrix_rotation_y(e, float(angle));
    world_multiply(e);
}

void transform_add_rotation_z(double angle)
{
    Matrix4 e;
    matrix_rotation_z(e, float(angle));
    world_multiply(e);
}

// Replaces only the current world matrix; saved stack entries stay.
void transform_set_identity()
{
    Matrix4 e;
    matrix_identity(e);
    world_set(e);
}

void transform_set_translation(double x, double y, double z)
{
    Matrix4 e;
    matrix_translation(e, float(x), float(y), float(z));
    world_set(e);
}

void transform_set_scaling(double sx, double sy, double sz)
{
    Matrix4 e;
    matrix_scaling(e, float(sx), float(sy), float(sz));
    world_set(e);
}

void transform_set_rotation_axis(double x, double y, double z, double angle)
{
    Matrix4 e;
    matrix_rotation_axis(e, float(x), float(y), float(z), float(-angle));
    world_set(e);
}

void transform_set_rotation_x(double angle)
{
    Matrix4 e;
    matrix_rotation_x(e, float(angle));
    world_set(e);
}

void transform_set_rotation_y(double angle)
{
    Matrix4 e;
    matrix_rotation_y(e, float(angle));
    world_set(e);
}

void transform_set_rotation_z(double angle)
{
    Matrix4 e;
    matrix_rotation_z(e, float(angle));
    world_set(e);
}

// ---- Stack ----

bool transform_stack_push()
{
    // Top index 50 means that all 51 entries are taken. A push copies the world matrix and leaves
    // the current one in force.
    if (g_transform_top >= TRANSFORM_STACK_SIZE - 1) return false;
    ++g_transform_top;
    world_get(g_stack[g_transform_top]);
    return true;
}

bool transform_stack_pop()
{
    if (g_transform_top < 0) return false;
    // Restores before lowering the index, as g_transform_top still names the entry to read.
    world_set(g_stack[g_transform_top]);
    --g_transform_top;
    return true;
}

bool transform_stack_top()
{
    if (g_transform_top < 0) return false;
    // The entry stays on the stack, so the same saved matrix can be restored again and again.
    world_set(g_stack[g_transform_top]);
    return true;
}

bool transform_stack_discard()
{
    if (g_transform_top < 0) return false;
    // Drops the saved matrix without touching the current world matrix, unlike a pop.
    --g_transform_top;
    return true;
}

void transform_stack_clear() { g_transform_top = -1; }
bool transform_stack_empty() { return g_transform_top < 0; }

// ---- Points ----

void transform_point(double& x, double& y, double& z)
{
    float m[16];
    gfx_get_matrix(MATRIX_WORLD, m);
    // The inputs are copied first because x is overwritten before y and z are worked out from it.
    // The translation sits in m[12] to m[14]: with a pure translation by (10, 0, 0), the point (1,
    // 2, 3) becomes (11, 2, 3). The matrix's fourth column is not used, so there is no perspective
    // divide.
    const double px = x, py = y, pz = z;
    x = px * m[0] + py * m[4] + pz * m[8] + m[12];
    y = px * m[1] + py * m[5] + pz * m[9] + m[13];
    z = px * m[2] + py * m[6] + pz * m[10] + m[14];
}

// ---- Projections ----

void set_projection_lookat(double xf, double yf, double zf, double xt, double yt, double zt, double xu, double yu, double zu)
{
    Matrix4 view;
    look_at(view, xf, yf, zf, xt, yt, zt, xu, yu, zu);
    // Only the view changes; the recorded projection kind, planes and culling switch keep their
    // last values.
    set_view_and_projection(&view, nullptr);
}

void set_projection_ext(double xf, double yf, double zf, double xt, double yt, double zt, double xu, double yu, double zu,
                        double angle, double aspect, double znear, double zfar)
{
    Matrix4 view, proj;
    look_at(view, xf, yf, zf, xt, yt, zt, xu, yu, zu);
    // The field of view comes in degrees and is passed on in radians, so 60 becomes about 1.047.
    matrix_perspective_fov(proj, float(angle * PI / 180.0) * VERTICAL_SIGN, float(aspect) * VERTICAL_SIGN, float(znear),
                           float(zfar));
    set_view_and_projection(&view, &proj);
    g_proj_is_ortho = false;
    g_proj_znear = znear;
    g_proj_zfar = zfar;
    g_draw_no_culling = false;
}

void set_projection_ortho(double x, double y, double w, double h, double angle)
{
    Matrix4 view, proj;
    centred_view(view, x, y, w, h, angle, ORTHO_EYE_Z);
    // The height goes in negated: a 640 x 480 rectangle gives sizes 640 and -480.
    matrix_ortho(proj, float(w), -(VERTICAL_SIGN * float(h)), PROJ_NEAR, PROJ_FAR);
    set_view_and_projection(&view, &proj);
    g_proj_is_ortho = true;
    g_proj_znear = PROJ_NEAR;
    g_proj_zfar = PROJ_FAR;
    g_draw_no_culling = true;
}

void set_projection_perspective(double x, double y, double w, double h, double angle)
{
    Matrix4 view, proj;
    // The eye stands back by the rectangle's width: for 640 x 480 it is at z -640, and the
    // projection gets width 1 and height 480/640 = 0.75. The width must not be 0, since h is
    // divided by it.
    centred_view(view, x, y, w, h, angle, float(-w));
    matrix_perspective(proj, 1.0f, VERTICAL_SIGN * float(h / w), PROJ_NEAR, PROJ_FAR);
    set_view_and_projection(&view, &proj);
    g_proj_is_ortho = false;
    g_proj_znear = PROJ_NEAR;
    g_proj_zfar = PROJ_FAR;
    g_draw_no_culling = false;
}

// ---- Depth and mode ----

double draw_depth_for(double depth)
{
    // The mode is read at the time of the call. A depth stored as 0 in 2D is not recomputed by
    // gpu_set_3d_mode, so it has to be set again after the switch.
    if (!g_format.new_systems && !g_3d_mode) return 0.0;
    if (!(depth >= DRAW_DEPTH_MIN)) depth = DRAW_DEPTH_MIN;  // NaN goes to the lower limit too
    if (depth > DRAW_DEPTH_MAX) depth = DRAW_DEPTH_MAX;
    return depth;
}

void draw_set_depth(double depth) { g_draw_depth = draw_depth_for(depth); }

bool gpu_set_3d_mode(bool on)
{
    if (on != g_3d_mode) {
        // Flushed before the mode changes, so that vertices already queued are drawn with the
        // state they were queued under.
        gfx_batch_flush();
        g_3d_mode = on;
        gpu_set_perspective(on);
        gpu_set_ztest(on);
    }
    return true;
}

void matrix_set_identity(float m[16])
{
    // Multiples of 5 below 16 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
