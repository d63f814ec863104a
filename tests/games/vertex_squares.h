// tests/games/vertex_squares.h: the script a game of the 3D and GPU-state tests draws its squares
// with, shared because several games draw the same squares.
#pragma once

namespace vertex_squares {

/// `square(left, top, size, z, colour)`: a vertex buffer of two triangles at depth z, position in
/// 3D and colour, in the vertex format the game keeps in `global.format`. Scripts also run once at
/// load, with no arguments: they answer -1 then.
inline constexpr const char* SQUARE_SCRIPT = R"(
if (typeof argument0 != 'number') return -1;
var l = argument0, t = argument1, r = argument0 + argument2, b = argument1 + argument2, z = argument3;
var vb = vertex_create_buffer();
vertex_begin(vb, global.format);
vertex_position_3d(vb, l, t, z); vertex_colour(vb, argument4, 1);
vertex_position_3d(vb, r, t, z); vertex_colour(vb, argument4, 1);
vertex_position_3d(vb, l, b, z); vertex_colour(vb, argument4, 1);
vertex_position_3d(vb, l, b, z); vertex_colour(vb, argument4, 1);
vertex_position_3d(vb, r, t, z); vertex_colour(vb, argument4, 1);
vertex_position_3d(vb, r, b, z); vertex_colour(vb, argument4, 1);
vertex_end(vb);
return vb;
)";

}  // namespace vertex_squares
