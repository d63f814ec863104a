// draw/matrix_builtins.cpp: matrix arrays, the script matrix stack, frustum planes and lights.
#include "draw/matrix_builtins.h"

#include <cmath>
#include <cstdio>

#include "gfx/light_table.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

// entries[depth] is the current top. Depth 0 still has a base entry, so reading, setting or
// multiplying by the top needs no check for an empty stack.
MatrixStack g_matrix_stack;
// Stays all zero until builtin_frustum_update runs; until then the sphere test sees only the
// radius, so a sphere with a radius of 0 or more counts as visible.
float g_frustum_planes[6][4] = {};

namespace {

constexpr double PI = 3.14159265358979323846;

// The second argument is the only difference between the two helpers. Control can come back from
// either, so callers return straight after reporting.
void error_abort(const char* text) { runtime_error(text, true); }
void error_go_on(const char* text) { runtime_error(text, false); }

/// The first row of an array value when it holds exactly 16 items; null otherwise.
const ValueArrayRow* matrix_row(const ScriptValue& v)
{
    // Only row 0 is examined; further rows of the array are ignored. The returned pointer refers
    // to the script's own array, so callers copy the items out at once.
    if (value_kind(&v) != VALUE_ARRAY || !v.array || v.array->row_count < 1) return nullptr;
    const ValueArrayRow* row = &v.array->rows[0];
    return row->count == 16 ? row : nullptr;
}

void read_matrix(const ValueArrayRow* row, Matrix4& out)
{
    for (int i = 0; i < 16; ++i) {
        const ScriptValue* e = &row->items[i];
        // Real items are read directly and other kinds go through value_as_real. Script doubles
        // are narrowed to float here, so a matrix read back may differ in its last digits.
        out.m[i] = float(value_kind(e) == VALUE_REAL ? e->real : value_as_real(e));
    }
}

bool is_array(const ScriptValue& v) { return value_kind(&v) == VALUE_ARRAY && v.array; }

void return_matrix(ScriptValue* result, const Matrix4& m)
{
    double reals[16];
    for (int i = 0; i < 16; ++i) reals[i] = m.m[i];
    value_make_real_array_from(result, 16, reals);
}

/// Light indices are compared unsigned: negative ones are out of range too.
bool light_index_ok(int32_t index, const char* builtin)
{
    if (uint32_t(index) < uint32_t(LIGHT_COUNT)) return true;
    char text[120];
    std::snprintf(text, sizeof text, "%s: light index %d is outside 0..7", builtin, int(index));
    error_go_on(text);
    return false;
}

void colour_floats(float out[4], uint32_t colour)
{
    // Red is the lowest byte, so 0x0000FF becomes {1, 0, 0, 1}. The top byte of the colour is
    // ignored and alpha is fixed at 1.
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float(colour >> 8 & 0xFF) / 255.0f;
    out[2] = float(colour >> 16 & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

}  // namespace

void matrix_stack_reset()
{
    g_matrix_stack.depth = 0;
    matrix_identity(g_matrix_stack.entries[0]);
}

void matrix_build_transform(Matrix4& out, float x, float y, float z, float xrot, float yrot, float zrot, float sx,
                            float sy, float sz)
{
    // Angles arrive in degrees and are negated. With zrot = 90 and scales of 1, sc is -1 and cc is
    // 0, so the point (1, 0, 0) lands on (0, -1, 0).
    const double a = -double(xrot) * PI / 180.0, b = -double(yrot) * PI / 180.0, c = -double(zrot) * PI / 180.0;
    const float sa = float(std::sin(a)), ca = float(std::cos(a));
    const float sb = float(std::sin(b)), cb = float(std::cos(b));
    const float sc = float(std::sin(c)), cc = float(std::cos(c));
    float* m = out.m;
    // Points are row vectors: they turn about y, then x, then z, are scaled, and are moved last.
    // Each scale factor covers a whole column, so it acts on the already rotated axes: with zrot =
    // 90 and sx = 2, (0, 1, 0) becomes (2, 0, 0). The translation in m[12] to m[14] is not scaled.
    m[0] = (cc * cb - sc * sa * sb) * sx;
    m[1] = (sc * cb + cc * sa * sb) * sy;
    m[2] = -ca * sb * sz;
    m[3] = 0;
    m[4] = -sc * ca * sx;
    m[5] = cc * ca * sy;
    m[6] = sa * sz;
    m[7] = 0;
    m[8] = (sc * sa * cb + cc * sb) * sx;
    m[9] = (sc * sb - cc * sa * cb) * sy;
    m[10] = ca * cb * sz;
    m[11] = 0;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1;
}

void frustum_planes_extract(float planes[6][4], const Matrix4& p)
{
    const float* m = p.m;
    // With row vectors, clip x, y, z and w are the dot products with the columns of p. The rows
    // below state w + x >= 0, w - x >= 0, w - y >= 0, w + y >= 0, z >= 0 and w - z >= 0, so
    // normals point inwards and depth runs from 0 to w.
    const float raw[6][4] = {
        {m[0] + m[3], m[4] + m[7], m[8] + m[11], m[12] + m[15]},
        {m[3] - m[0], m[7] - m[4], m[11] - m[8], m[15] - m[12]},
        {m[3] - m[1], m[7] - m[5], m[11] - m[9], m[15] - m[13]},
        {m[1] + m[3], m[5] + m[7], m[9] + m[11], m[13] + m[15]},
        {m[2], m[6], m[10], m[14]},
        {m[3] - m[2], m[7] - m[6], m[11] - m[10], m[15] - m[14]},
    };
    for (int i = 0; i < 6; ++i) {
        const float len = std::sqrt(raw[i][0] * raw[i][0] + raw[i][1] * raw[i][1] + raw[i][2] * raw[i][2]);
        // A plane without a normal (a degenerate matrix) is kept as it is rather than made non-finite.
        const float k = len > 0.0f ? 1.0f / len : 1.0f;
        // The distance term is scaled along with the normal. Only then does the plane equation
        // give a true distance that can be compared with a sphere's radius.
        for (int j = 0; j < 4; ++j) planes[i][j] = raw[i][j] * k;
    }
}

bool frustum_sphere_visible(float x, float y, float z, float radius)
{
    // A sphere is rejected only when it lies wholly behind one plane. For the plane {1, 0, 0, 5}
    // and radius 2, x = -6 gives 1 and passes, x = -8 gives -1 and fails. Near a corner a sphere
    // outside the frustum can still pass, since planes are tested one at a time.
    for (const float* p : g_frustum_planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0.0f) return false;
    return true;
}

// ---- Matrices ----

BUILTIN_3D(builtin_matrix_get)
{
    (void)self, (void)other, (void)argc;
    const int32_t type = arg_int(args, 0);
    // The unsigned comparison refuses negative types as well: -1 becomes 4294967295.
    if (uint32_t(type) > 2u) {
        error_abort("matrix_get: the matrix type must be 0 (view), 1 (projection) or 2 (world)");
        return;
    }
    Matrix4 m;
    gfx_get_matrix(type, m.m);
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_set)
{
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = arg_int(args, 0);
    if (uint32_t(type) > 2u) {
        error_abort("matrix_set: the matrix type must be 0 (view), 1 (projection) or 2 (world)");
        return;
    }
    // The array is checked before anything is changed, so a bad argument leaves the device matrix
    // as it was.
    const ValueArrayRow* row = matrix_row(args[1]);
    if (!row) {
        error_abort("matrix_set: the matrix must be an array of 16 numbers");
        return;
    }
    Matrix4 m;
    read_matrix(row, m);
    gfx_set_matrix(type, m.m);
    // Only a new world matrix marks the transforms dirty here; view and projection changes go
    // through gfx_set_matrix alone.
    if (type == MATRIX_WORLD) transforms_mark_dirty();
}

BUILTIN_3D(builtin_matrix_build_identity)
{
    (void)self, (void)other, (void)argc, (void)args;
    Matrix4 m;
    matrix_identity(m);
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_build)
{
    (void)self, (void)other;
    // Items 0 to 8 of args are read below, so a shorter call must not get past this check.
    if (argc != 9) {
        error_abort("matrix_build: expects 9 arguments");
        return;
    }
    Matrix4 m;
    matrix_build_transform(m, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                           arg_float(args, 4), arg_float(args, 5), arg_float(args, 6), arg_float(args, 7),
                           arg_float(args, 8));
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_build_lookat)
{
    (void)self, (void)other, (void)argc;
    const float eye[3] = {arg_float(args, 0), arg_float(args, 1), arg_float(args, 2)};
    const float at[3] = {arg_float(args, 3), arg_float(args, 4), arg_float(args, 5)};
    const float up[3] = {arg_float(args, 6), arg_float(args, 7), arg_float(args, 8)};
    Matrix4 m;
    matrix_look_at(m, eye, at, up);
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_build_ortho)
{
    (void)self, (void)other, (void)argc;
    Matrix4 m;
    matrix_ortho(m, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3));
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_build_perspective)
{
    (void)self, (void)other, (void)argc;
    const float w = arg_float(args, 0), h = arg_float(args, 1);
    // Only an exact 0 is refused; negative sizes and the two remaining arguments are passed on
    // unchecked.
    if (w == 0.0f || h == 0.0f) {
        error_abort("matrix_build_perspective: the width and height must not be 0");
        return;
    }
    Matrix4 m;
    matrix_perspective(m, w, h, arg_float(args, 2), arg_float(args, 3));
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_build_perspective_fov)
{
    (void)self, (void)other, (void)argc;
    const float fov = arg_float(args, 0), aspect = arg_float(args, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        error_abort("matrix_build_perspective_fov: the field of view and aspect must not be 0");
        return;
    }
    Matrix4 m;
    // The script gives the field of view in degrees while the helper receives radians: 60 becomes
    // about 1.0472.
    matrix_perspective_fov(m, float(fov * PI / 180.0), aspect, arg_float(args, 2), arg_float(args, 3));
    return_matrix(result, m);
}

BUILTIN_3D(builtin_matrix_multiply)
{
    (void)self, (void)other;
    if (argc != 2) {
        runtime_error_fmt("matrix_multiply: expects 2 arguments, got %d", int(argc));
        return;
    }
    // matrix_row would refuse non-arrays too; testing the kind first lets the message tell a wrong
    // type from a wrong length.
    if (!is_array(args[0]) || !is_array(args[1])) {
        runtime_error_fmt("matrix_multiply: both arguments must be arrays");
        return;
    }
    const ValueArrayRow* ra = matrix_row(args[0]);
    const ValueArrayRow* rb = matrix_row(args[1]);
    if (!ra || !rb) {
        runtime_error_fmt("matrix_multiply: both arrays must hold 16 numbers");
        return;
    }
    // Both inputs are copied before multiplying, so passing the same array twice works and neither
    // script array is changed. The argument order matters, as matrix products do not commute.
    Matrix4 a, b, out;
    read_matrix(ra, a);
    read_matrix(rb, b);
    matrix_multiply(out, a, b);
    return_matrix(result, out);
}

BUILTIN_3D(builtin_matrix_transform_vertex)
{
    (void)self, (void)other, (void)argc;
    const ValueArrayRow* row = matrix_row(args[0]);
    if (!row) {
        error_abort("matrix_transform_vertex: the matrix must be an array of 16 numbers");
        return;
    }
    Matrix4 m;
    read_matrix(row, m);
    const float x = arg_float(args, 1), y = arg_float(args, 2), z = arg_float(args, 3);
    const float* e = m.m;
    // The point is a row vector with an implied fourth component of 1, so a matrix with 10 in
    // e[12] and otherwise identity moves (1, 2, 3) to (11, 2, 3). The resulting w is neither
    // computed nor divided by, which matters for projection matrices.
    value_make_real_array(result, 3, double(x * e[0] + y * e[4] + z * e[8] + e[12]),
                          double(x * e[1] + y * e[5] + z * e[9] + e[13]), double(x * e[2] + y * e[6] + z * e[10] + e[14]));
}

BUILTIN_3D(builtin_frustum_update)
{
    (void)self, (void)other, (void)argc, (void)args;
    Matrix4 view, projection, p;
    gfx_get_matrix(MATRIX_VIEW, view.m);
    gfx_get_matrix(MATRIX_PROJECTION, projection.m);
    matrix_multiply(p, view, projection);
    // The world matrix is left out, so sphere centres must be given in world space. The planes are
    // a snapshot: call this again after the view or projection changes.
    frustum_planes_extract(g_frustum_planes, p);
    value_set_real(result, 0);
}

BUILTIN_3D(builtin_frustum_sphere_visible)
{
    (void)self, (void)other, (void)argc;
    const bool visible = frustum_sphere_visible(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                                arg_float(args, 3));
    value_set_real(result, visible ? 1 : 0);
}

// ---- The script matrix stack ----

BUILTIN_3D(builtin_matrix_stack_push)
{
    (void)result, (void)self, (void)other;
    MatrixStack& s = g_matrix_stack;
    // A push writes entries[depth + 1], so the last usable depth is MATRIX_STACK_ENTRIES - 1. The
    // base entry takes one place, leaving one push fewer than there are entries.
    if (s.depth >= MATRIX_STACK_ENTRIES - 1) {
        error_abort("matrix_stack_push: the matrix stack is full");
        return;
    }
    if (argc < 1) {
        // Without an argument the top is duplicated, so a following matrix_stack_set changes the
        // copy and a pop brings the earlier matrix back.
        s.entries[s.depth + 1] = s.entries[s.depth];
        ++s.depth;
        return;
    }
    if (!is_array(args[0])) {
        error_go_on("matrix_stack_push: the matrix must be an array");
        return;
    }
    const ValueArrayRow* row = matrix_row(args[0]);
    if (!row) {
        error_abort("matrix_stack_push: the matrix array must hold 16 numbers");
        return;
    }
    Matrix4 m;
    read_matrix(row, m);
    // The new entry holds the product with the current top, not the bare argument. Each level is
    // thus complete in itself, and a pop only has to lower the depth.
    matrix_multiply(s.entries[s.depth + 1], m, s.entries[s.depth]);
    ++s.depth;
}

BUILTIN_3D(builtin_matrix_stack_pop)
{
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    // Popping at depth 0 cannot underflow: it puts the identity back into the base entry,
    // discarding whatever matrix_stack_set stored there.
    if (g_matrix_stack.depth > 0)
        --g_matrix_stack.depth;
    else
        matrix_stack_reset();
}

BUILTIN_3D(builtin_matrix_stack_set)
{
    (void)result, (void)self, (void)other;
    if (argc != 1 || !is_array(args[0])) {
        error_go_on("matrix_stack_set: expects one matrix array");
        return;
    }
    const ValueArrayRow* row = matrix_row(args[0]);
    if (!row) {
        error_abort("matrix_stack_set: the matrix array must hold 16 numbers");
        return;
    }
    // Replaces the top as given, without multiplying by the entry below and without changing the
    // depth. At depth 0 this alters the base that later pushes build on.
    read_matrix(row, g_matrix_stack.entries[g_matrix_stack.depth]);
}

BUILTIN_3D(builtin_matrix_stack_clear)
{
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    matrix_stack_reset();
}

BUILTIN_3D(builtin_matrix_stack_top)
{
    (void)self, (void)other, (void)argc, (void)args;
    return_matrix(result, g_matrix_stack.entries[g_matrix_stack.depth]);
}

BUILTIN_3D(builtin_matrix_stack_is_empty)
{
    (void)self, (void)other, (void)argc, (void)args;
    // Empty means depth 0, even if the base entry was changed and is no longer the identity.
    value_set_real(result, g_matrix_stack.depth == 0 ? 1 : 0);
}

// ---- Lights ----

BUILTIN_3D(builtin_light_set_ambient)
{
    (void)result, (void)self, (void)other, (void)argc;
    const uint32_t colour = uint32_t(arg_int(args, 0));
    // The word is kept whole for builtin_light_get_ambient; unlike the colours of defined lights,
    // its top byte is not forced to 255.
    g_light_table.ambient = colour;
    gfx_set_ambient(colour);
}

BUILTIN_3D(builtin_light_get_ambient)
{
    (void)self, (void)other, (void)argc, (void)args;
    value_set_real(result, double(g_light_table.ambient));
}

BUILTIN_3D(builtin_light_define_direction)
{
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t i = arg_int(args, 0);
    if (!light_index_ok(i, "light_define_direction")) return;
    float dx = arg_float(args, 1), dy = arg_float(args, 2), dz = arg_float(args, 3);
    const uint32_t colour = uint32_t(arg_int(args, 4)) | 0xFF000000u;
    // A zero-length direction stays zero instead of turning into non-finite values.
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The finite test also catches overflow: components of 1e20 square past the float range, and
    // such a direction becomes zero too.
    if (len > 0.0f && std::isfinite(len)) {
        dx /= len;
        dy /= len;
        dz /= len;
    } else {
        dx = dy = dz = 0.0f;
    }
    LightTable& t = g_light_table;
    t.type[i] = 0;
    // The table stores the reversed unit vector, while the device call below gets the forward one.
    // A direction of (0, 3, 4) is therefore sent as about (0, 0.6, 0.8), but light_get reports
    // -0.6 and -0.8 for y and z.
    t.direction[i][0] = -dx;
    t.direction[i][1] = -dy;
    t.direction[i][2] = -dz;
    t.direction[i][3] = 1.0f;
    // Clears what an earlier point light left in this slot. The enabled flag is not touched, so
    // redefining a light keeps it on or off.
    for (float& p : t.position[i]) p = 0.0f;
    colour_floats(t.colour[i], colour);
    gfx_set_light_directional(i, dx, dy, dz, colour);
}

BUILTIN_3D(builtin_light_define_point)
{
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t i = arg_int(args, 0);
    if (!light_index_ok(i, "light_define_point")) return;
    const float x = arg_float(args, 1), y = arg_float(args, 2), z = arg_float(args, 3), range = arg_float(args, 4);
    const uint32_t colour = uint32_t(arg_int(args, 5)) | 0xFF000000u;
    LightTable& t = g_light_table;
    t.type[i] = 1;
    for (float& d : t.direction[i]) d = 0.0f;
    t.position[i][0] = x;
    t.position[i][1] = y;
    t.position[i][2] = z;
    // The range travels as the fourth component of the position, which is where light_get picks it
    // up.
    t.position[i][3] = range;
    colour_floats(t.colour[i], colour);
    gfx_set_light_point(i, x, y, z, range, colour);
}

BUILTIN_3D(builtin_light_enable)
{
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t i = arg_int(args, 0);
    if (!light_index_ok(i, "light_enable")) return;
    const bool on = arg_bool(args, 1);
    g_light_table.enabled[i] = on ? 1.0f : 0.0f;
    gfx_enable_light(i, on);
}

BUILTIN_3D(builtin_light_get)
{
    (void)self, (void)other;
    // On this error, as on a bad index, the result is left unwritten.
    if (argc != 1) {
        error_go_on("light_get: expects 1 argument");
        return;
    }
    const int32_t i = arg_int(args, 0);
    if (!light_index_ok(i, "light_get")) return;
    const LightTable& t = g_light_table;
    // The meaning of the four middle numbers depends on the type: position and range for type 1,
    // otherwise the reversed direction followed by 1.
    const float* rec = t.type[i] == 1 ? t.position[i] : t.direction[i];
    uint32_t bytes[4];
    for (int k = 0; k < 4; ++k) bytes[k] = uint32_t(t.colour[i][k] * 255.0f) & 0xFF;
    // Alpha was stored as 1, so the colour comes back with its top byte set: a light defined with
    // 0x0000FF reports 0xFF0000FF, which is 4278190335 and not 255.
    const uint32_t colour = bytes[3] << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0];
    value_make_real_array(result, 7, double(t.enabled[i]), double(t.type[i]), double(rec[0]), double(rec[1]),
                          double(rec[2]), double(rec[3]), double(colour));
}

BUILTIN_3D(builtin_lighting_enable)
{
    (void)result, (void)self, (void)other, (void)argc;
    const bool on = arg_bool(args, 0);
    // builtin_lighting_get answers from this copy, so both it and the render state must be set
    // together.
    g_light_table.lighting = on;
    gpu_set_lighting(on);
}

BUILTIN_3D(builtin_lighting_get)
{
    (void)self, (void)other, (void)argc, (void)args;
    value_set_real(result, g_light_table.lighting ? 1 : 0);
}
