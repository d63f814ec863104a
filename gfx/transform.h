// gfx/transform.h: the world matrix and its stack, transformed points, the view and projection setters of
// scripts, the 2D draw depth and the switch into and out of 3D mode.
#pragma once
#include <cstdint>

constexpr int TRANSFORM_STACK_SIZE = 51;
/// Lowest and highest 2D draw depth. The orthographic room views put the eye at z -16000 with the
/// near plane 1 and the far plane 32000 away, and the GUI shifts z by 16000 under the same planes: z
/// from -15999 to 16000 shows in every one of them.
constexpr double DRAW_DEPTH_MIN = -15999.0;
constexpr double DRAW_DEPTH_MAX = 16000.0;

/// The z every 2D vertex takes; 0 at start.
extern double g_draw_depth;
/// Projection kind and planes last set, for the drawing code that needs them.
extern bool g_proj_is_ortho;
extern double g_proj_znear, g_proj_zfar;
/// Set by the orthographic script projection: sprite draws skip their view culling while it is set.
extern bool g_draw_no_culling;
/// Index of the top saved world matrix, -1 when the stack is empty.
extern int g_transform_top;
/// The saved world matrices dropped, as every game starts (each pass of the restart loop).
inline void transform_stack_reset() { g_transform_top = -1; }

// World matrix: the "add" forms multiply the world matrix by the elementary matrix on the right,
// the "set" forms replace it. Angles are in degrees; the axis forms turn by the negated angle.
void transform_add_translation(double x, double y, double z);
void transform_add_scaling(double sx, double sy, double sz);
void transform_add_rotation_axis(double x, double y, double z, double angle);
void transform_add_rotation_x(double angle);
void transform_add_rotation_y(double angle);
void transform_add_rotation_z(double angle);
void transform_set_identity();
void transform_set_translation(double x, double y, double z);
void transform_set_scaling(double sx, double sy, double sz);
void transform_set_rotation_axis(double x, double y, double z, double angle);
void transform_set_rotation_x(double angle);
void transform_set_rotation_y(double angle);
void transform_set_rotation_z(double angle);

// World-matrix stack of 51 entries; false at the limits, changing nothing then.
bool transform_stack_push();
bool transform_stack_pop();
bool transform_stack_top();
bool transform_stack_discard();
void transform_stack_clear();
bool transform_stack_empty();

/// Replaces the point with its image under the world matrix (row vector times matrix).
void transform_point(double& x, double& y, double& z);

// View and projection setters of scripts.
void set_projection_lookat(double xf, double yf, double zf, double xt, double yt, double zt, double xu, double yu, double zu);
void set_projection_ext(double xf, double yf, double zf, double xt, double yt, double zt, double xu, double yu, double zu,
                        double angle, double aspect, double znear, double zfar);
void set_projection_ortho(double x, double y, double w, double h, double angle);
void set_projection_perspective(double x, double y, double w, double h, double angle);

/// 0 in games of the older generation outside 3D mode; otherwise clamped to DRAW_DEPTH_MIN..DRAW_DEPTH_MAX.
void draw_set_depth(double depth);
/// The depth draw_set_depth would store for `depth`.
double draw_depth_for(double depth);
/// Switches 3D mode; a change flushes the batch and sets perspective and the depth test to match.
bool gpu_set_3d_mode(bool on);
/// Writes the identity into 16 reals.
void matrix_set_identity(float m[16]);
