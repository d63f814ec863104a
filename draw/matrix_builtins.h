// draw/matrix_builtins.h: script matrices (arrays of 16 reals), the script matrix stack, the six
// frustum planes with their sphere test, and the light built-ins.
#pragma once
#include <cstdint>

#include "gfx/matrix.h"

struct ScriptValue;
struct ScriptObject;

constexpr int MATRIX_STACK_ENTRIES = 51;  ///< the base and 50 pushes

struct MatrixStack {
    Matrix4 entries[MATRIX_STACK_ENTRIES];
    int depth = 0;  ///< the top is entries[depth]
};
extern MatrixStack g_matrix_stack;
/// Planes left, right, top, bottom, near, far as (a, b, c, d); all zero until the first update.
extern float g_frustum_planes[6][4];

/// Depth 0 and the base set to the identity.
void matrix_stack_reset();
/// Rotation about y by -yrot, about x by -xrot, about z by -zrot (degrees), then scaling along the
/// world axes, then translation (points as row vectors).
void matrix_build_transform(Matrix4& out, float x, float y, float z, float xrot, float yrot, float zrot, float sx,
                            float sy, float sz);
/// The six planes of the clip volume of `p` (a view-projection matrix), each scaled to unit normal
/// so that a*x + b*y + c*z + d is the signed distance of a point, positive inside.
void frustum_planes_extract(float planes[6][4], const Matrix4& p);
/// False when the sphere lies wholly outside one of the kept planes.
bool frustum_sphere_visible(float x, float y, float z, float radius);

#define BUILTIN_3D(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

BUILTIN_3D(builtin_matrix_get);
BUILTIN_3D(builtin_matrix_set);
BUILTIN_3D(builtin_matrix_build_identity);
BUILTIN_3D(builtin_matrix_build);
BUILTIN_3D(builtin_matrix_build_lookat);
BUILTIN_3D(builtin_matrix_build_ortho);
BUILTIN_3D(builtin_matrix_build_perspective);
BUILTIN_3D(builtin_matrix_build_perspective_fov);
BUILTIN_3D(builtin_matrix_multiply);
BUILTIN_3D(builtin_matrix_transform_vertex);
BUILTIN_3D(builtin_frustum_update);
BUILTIN_3D(builtin_frustum_sphere_visible);
BUILTIN_3D(builtin_matrix_stack_push);
BUILTIN_3D(builtin_matrix_stack_pop);
BUILTIN_3D(builtin_matrix_stack_set);
BUILTIN_3D(builtin_matrix_stack_clear);
BUILTIN_3D(builtin_matrix_stack_top);
BUILTIN_3D(builtin_matrix_stack_is_empty);
BUILTIN_3D(builtin_light_set_ambient);
BUILTIN_3D(builtin_light_get_ambient);
BUILTIN_3D(builtin_light_define_direction);
BUILTIN_3D(builtin_light_define_point);
BUILTIN_3D(builtin_light_enable);
BUILTIN_3D(builtin_light_get);
BUILTIN_3D(builtin_lighting_enable);
BUILTIN_3D(builtin_lighting_get);
