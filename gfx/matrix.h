// gfx/matrix.h: the shared 4x4 matrix helpers (row-major, points as row vectors, translation in 12..14).
#pragma once

/// A 4x4 single-precision matrix: m[row * 4 + column]; a point p maps to p x M.
struct Matrix4 {
    float m[16];
};

void matrix_identity(Matrix4& out);
/// out = a x b (apply a first, then b). `out` may alias either input.
void matrix_multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
/// Left-handed look-at view matrix from `eye` towards `at` with the `up` direction.
void matrix_look_at(Matrix4& out, const float eye[3], const float at[3], const float up[3]);
/// Left-handed orthographic projection of a w x h volume; depth maps near..far to 0..1.
void matrix_ortho(Matrix4& out, float w, float h, float znear, float zfar);
/// Left-handed perspective projection with a view volume of w x h at the near plane; depth to 0..1.
void matrix_perspective(Matrix4& out, float w, float h, float znear, float zfar);
/// General inverse by cofactors; false (and `out` = identity) when `m` is singular.
bool matrix_invert(Matrix4& out, const Matrix4& m);
/// Left-handed perspective projection by vertical field of view `fov_y` (radians) and aspect w / h.
void matrix_perspective_fov(Matrix4& out, float fov_y, float aspect, float znear, float zfar);
/// The identity with the translation (x, y, z) in elements 12 to 14.
void matrix_translation(Matrix4& out, float x, float y, float z);
/// The identity with (sx, sy, sz) on the diagonal.
void matrix_scaling(Matrix4& out, float sx, float sy, float sz);
// Rotations take degrees. A positive angle about z turns counter-clockwise on a screen whose y grows
// downwards: (1, 0, 0) turned by 90 degrees is (0, -1, 0). X and Y follow the same hand, and the
// arbitrary-axis form about (0, 0, 1) equals the z form.
void matrix_rotation_x(Matrix4& out, float degrees);
void matrix_rotation_y(Matrix4& out, float degrees);
void matrix_rotation_z(Matrix4& out, float degrees);
/// Rotation about the axis (x, y, z), normalised first; a zero axis gives the identity.
void matrix_rotation_axis(Matrix4& out, float x, float y, float z, float degrees);
