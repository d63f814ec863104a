// draw/solid_shapes.h: the six solid shapes built on the 3D primitive builder (block, cylinder,
// cone, ellipsoid, floor, wall). Each takes the draw colour and turns texture repeat on while it draws.
#pragma once
#include <cstdint>

void draw3d_block(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                  float vrepeat);
void draw3d_cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                     float vrepeat, bool closed, int steps);
void draw3d_cone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                 float vrepeat, bool closed, int steps);
void draw3d_ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                      float vrepeat, int steps);
void draw3d_floor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                  float vrepeat);
void draw3d_wall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrepeat,
                 float vrepeat);
/// Steps of the round shapes: clamped to 3..128.
int draw3d_round_steps(int steps);
