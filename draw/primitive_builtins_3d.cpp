// draw/primitive_builtins_3d.cpp: the script built-ins of the 3D builder and the solid shapes.
#include "draw/builtins_3d.h"
#include "draw/primitive_builder_3d.h"
#include "draw/solid_shapes.h"
#include "runtime/builtin_args.h"

// Unpacks script arguments by position and passes them to the 3D builder and the solid shapes. The
// built-ins leave result unwritten and ignore the calling instances and the argument count, so the
// indices used here are the whole contract with the script side. Texture arguments go through
// arg_handle, and the called function decides what they name.
#define UNUSED (void)result, (void)self, (void)other, (void)argc
// This macro and COLOUR read a variable called args, so they work only inside a built-in's body.
#define F(i) arg_float(args, i)
#define COLOUR(i) uint32_t(arg_int(args, i))

// The slot -1 means no texture.
BUILTIN_3D(builtin_draw3d_primitive_begin) { UNUSED; draw3d_primitive_begin(arg_int(args, 0), -1); }
BUILTIN_3D(builtin_draw3d_primitive_begin_texture)
{
    UNUSED;
    draw3d_primitive_begin(arg_int(args, 0), arg_handle(args, 1));
}
// This one reads no arguments, so args joins the comma expression of UNUSED to keep the compiler
// quiet.
BUILTIN_3D(builtin_draw3d_primitive_end) { UNUSED, (void)args; draw3d_primitive_end(); }
BUILTIN_3D(builtin_draw3d_vertex) { UNUSED; draw3d_vertex(F(0), F(1), F(2)); }
BUILTIN_3D(builtin_draw3d_vertex_colour) { UNUSED; draw3d_vertex_colour(F(0), F(1), F(2), COLOUR(3), F(4)); }
BUILTIN_3D(builtin_draw3d_vertex_texture) { UNUSED; draw3d_vertex_texture(F(0), F(1), F(2), F(3), F(4)); }
BUILTIN_3D(builtin_draw3d_vertex_texture_colour)
{
    UNUSED;
    draw3d_vertex_texture_colour(F(0), F(1), F(2), F(3), F(4), COLOUR(5), F(6));
}
BUILTIN_3D(builtin_draw3d_vertex_normal) { UNUSED; draw3d_vertex_normal(F(0), F(1), F(2), F(3), F(4), F(5)); }
BUILTIN_3D(builtin_draw3d_vertex_normal_colour)
{
    UNUSED;
    draw3d_vertex_normal_colour(F(0), F(1), F(2), F(3), F(4), F(5), COLOUR(6), F(7));
}
BUILTIN_3D(builtin_draw3d_vertex_normal_texture)
{
    UNUSED;
    draw3d_vertex_normal_texture(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7));
}
BUILTIN_3D(builtin_draw3d_vertex_normal_texture_colour)
{
    UNUSED;
    draw3d_vertex_normal_texture_colour(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), COLOUR(8), F(9));
}
BUILTIN_3D(builtin_draw3d_block) { UNUSED; draw3d_block(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8)); }
BUILTIN_3D(builtin_draw3d_cylinder)
{
    UNUSED;
    // The flag at index 9 comes before the whole number at index 10; the cone has the same layout.
    draw3d_cylinder(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8), arg_bool(args, 9),
                    arg_int(args, 10));
}
BUILTIN_3D(builtin_draw3d_cone)
{
    UNUSED;
    draw3d_cone(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8), arg_bool(args, 9),
                arg_int(args, 10));
}
BUILTIN_3D(builtin_draw3d_ellipsoid)
{
    UNUSED;
    // There is no flag here, so the whole number sits at index 9 and not at 10 as for the cylinder
    // and the cone.
    draw3d_ellipsoid(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8), arg_int(args, 9));
}
BUILTIN_3D(builtin_draw3d_wall) { UNUSED; draw3d_wall(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8)); }
BUILTIN_3D(builtin_draw3d_floor) { UNUSED; draw3d_floor(F(0), F(1), F(2), F(3), F(4), F(5), arg_handle(args, 6), F(7), F(8)); }
