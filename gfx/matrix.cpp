// gfx/matrix.cpp: 4x4 matrix helpers for the device's transforms.
#include "gfx/matrix.h"

#include <cmath>
#include <cstring>

// Builds the 4x4 transforms for the device and combines or inverts them. Points are row vectors,
// so the last row holds the translation, and matrix_multiply(out, a, b) applies a before b. Each
// builder overwrites all sixteen elements of its output, starting from matrix_identity, from zeros
// or from a finished local array. Nothing is kept between calls, so they need no order.
void matrix_identity(Matrix4& out)
{
    std::memset(out.m, 0, sizeof out.m);
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
}

void matrix_multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Collected in a local because out may be a or b, whose elements are still needed for later
    // rows.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i * 4 + j] = a.m[i * 4 + 0] * b.m[0 * 4 + j] + a.m[i * 4 + 1] * b.m[1 * 4 + j] +
                             a.m[i * 4 + 2] * b.m[2 * 4 + j] + a.m[i * 4 + 3] * b.m[3 * 4 + j];
    out = r;
}

// Scales v to length 1 in place; a zero vector stays zero, which avoids a division by zero.
static void normalise(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

static void cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Eye and target must differ and up must not be parallel to the view direction, or an axis comes
// out zero. With eye (0, 0, -10), target the origin and up (0, 1, 0), the axes are the world's own
// and the origin lands at depth 10.
void matrix_look_at(Matrix4& out, const float eye[3], const float at[3], const float up[3])
{
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    normalise(z);
    float x[3];
    cross(x, up, z);
    normalise(x);
    float y[3];
    cross(y, z, x);
    // The axes fill the columns, so a row vector times the matrix gives its dot product with each
    // axis; the last row brings the eye to the origin.
    const float r[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
                         -dot(x, eye), -dot(y, eye), -dot(z, eye), 1};
    std::memcpy(out.m, r, sizeof r);
}

void matrix_ortho(Matrix4& out, float w, float h, float znear, float zfar)
{
    matrix_identity(out);
    out.m[0] = 2.0f / w;
    out.m[5] = 2.0f / h;
    // Near 1 and far 101 give 0.01 here and -0.01 in m[14], so z = 1 maps to 0 and z = 101 to 1.
    out.m[10] = 1.0f / (zfar - znear);
    out.m[14] = znear / (znear - zfar);
}

void matrix_perspective(Matrix4& out, float w, float h, float znear, float zfar)
{
    // Zeros rather than the identity, because m[15] must be 0 for w to become plain z through
    // m[11].
    std::memset(out.m, 0, sizeof out.m);
    out.m[0] = 2.0f * znear / w;
    out.m[5] = 2.0f * znear / h;
    out.m[10] = zfar / (zfar - znear);
    out.m[11] = 1.0f;
    // At z = znear the two depth terms cancel to 0; at z = zfar they leave zfar, which divided by
    // w = zfar gives 1.
    out.m[14] = znear * zfar / (znear - zfar);
}

// All the cofactors are worked out in a local, stored already transposed, before out is written,
// so out and src may be the same matrix.
bool matrix_invert(Matrix4& out, const Matrix4& src)
{
    const float* m = src.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero counts as singular, so a nearly singular matrix passes; the finite test
    // also refuses overflow and NaN.
    if (det == 0.0f || !std::isfinite(det)) {
        matrix_identity(out);
        return false;
    }
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
    return true;
}

void matrix_perspective_fov(Matrix4& out, float fov_y, float aspect, float znear, float zfar)
{
    // This equals 2 * znear / h in matrix_perspective. A 90 degree view gives about 1, and with
    // aspect 2 m[0] is then 0.5.
    const float ys = 1.0f / std::tan(fov_y * 0.5f);
    std::memset(out.m, 0, sizeof out.m);
    out.m[0] = ys / aspect;
    out.m[5] = ys;
    out.m[10] = zfar / (zfar - znear);
    out.m[11] = 1.0f;
    out.m[14] = znear * zfar / (znear - zfar);
}

void matrix_translation(Matrix4& out, float x, float y, float z)
{
    matrix_identity(out);
    out.m[12] = x;
    out.m[13] = y;
    out.m[14] = z;
}

void matrix_scaling(Matrix4& out, float sx, float sy, float sz)
{
    matrix_identity(out);
    out.m[0] = sx;
    out.m[5] = sy;
    out.m[10] = sz;
}

namespace {
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
}

// Row 1 is where (0, 1, 0) lands: 90 degrees sends it to (0, 0, -1).
void matrix_rotation_x(Matrix4& out, float degrees)
{
    const float c = float(std::cos(degrees * DEG_TO_RAD)), s = float(std::sin(degrees * DEG_TO_RAD));
    matrix_identity(out);
    out.m[5] = c;
    out.m[6] = -s;
    out.m[9] = s;
    out.m[10] = c;
}

// The minus sign sits in m[8] because the axes follow the cycle x, y, z, x: 90 degrees sends (0,
// 0, 1) to (-1, 0, 0).
void matrix_rotation_y(Matrix4& out, float degrees)
{
    const float c = float(std::cos(degrees * DEG_TO_RAD)), s = float(std::sin(degrees * DEG_TO_RAD));
    matrix_identity(out);
    out.m[0] = c;
    out.m[2] = s;
    out.m[8] = -s;
    out.m[10] = c;
}

void matrix_rotation_z(Matrix4& out, float degrees)
{
    const float c = float(std::cos(degrees * DEG_TO_RAD)), s = float(std::sin(degrees * DEG_TO_RAD));
    matrix_identity(out);
    out.m[0] = c;
    out.m[1] = -s;
    out.m[4] = s;
    out.m[5] = c;
}

void matrix_rotation_axis(Matrix4& out, float x, float y, float z, float degrees)
{
    // Done first so that the early return leaves the identity and the last row and column need no
    // writing below.
    matrix_identity(out);
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // The negated comparison also refuses a NaN length.
    if (!(len > 0.0) || !std::isfinite(len)) return;
    const double ax = x / len, ay = y / len, az = z / len;
    // The right-hand rule about the axis, taken with the negated angle so that the z axis agrees
    // with matrix_rotation_z.
    const double c = std::cos(degrees * DEG_TO_RAD), s = -std::sin(degrees * DEG_TO_RAD), t = 1.0 - c;
    out.m[0] = float(t * ax * ax + c);
    out.m[1] = float(t * ax * ay + s * az);
    out.m[2] = float(t * ax * az - s * ay);
    out.m[4] = float(t * ax * ay - s * az);
    out.m[5] = float(t * ay * ay + c);
    out.m[6] = float(t * ay * az + s * ax);
    out.m[8] = float(t * ax * az + s * ay);
    out.m[9] = float(t * ay * az - s * ax);
    out.m[10] = float(t * az * az + c);
}
