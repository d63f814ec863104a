// draw/solid_shapes.cpp: block, cylinder, cone, ellipsoid, floor and wall.
#include "draw/solid_shapes.h"

#include <cmath>

#include "draw/primitive_builder_3d.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batch.h"

namespace {

// Turns two opposite corners, a texture and its repeat counts into lit, textured 3D shapes. Each
// drawing function opens a ShapeFrame first, so texture repeat stays on until the function
// returns. The round shapes then compute one Rim, a table of points and normals on the ellipse
// that fits the x/y box, and reuse it for their sides and caps; block, floor and wall write their
// corners directly. Vertices reach the primitive builder between a begin call, which fixes the
// primitive kind and the texture, and an end call.
constexpr float TWO_PI_F = 6.28318530717958647692f;
constexpr float PI_F = 3.14159265358979323846f;

/// Flushes the batch and turns texture repeat on for the shape; the destructor flushes again and
/// puts the remembered repeat flag back on every stage.
struct ShapeFrame {
    bool repeat;
    ShapeFrame()
    {
        // Geometry already queued belongs to earlier draws, so it must go out before the repeat
        // flag changes under it.
        gfx_batch_flush();
        repeat = gpu_get_tex_repeat();
        gpu_set_tex_repeat(true);
    }
    ~ShapeFrame()
    {
        // The shape's own vertices may still be queued here, so they are flushed while repeat is
        // on. This also runs on the early returns of the floor and the wall.
        gfx_batch_flush();
        gpu_set_tex_repeat(repeat);
    }
};

/// The rim of a round shape: s + 1 entries, the last repeating the first.
struct Rim {
    int s;
    // 129 entries hold the largest rim, 128 steps plus the closing point. The size depends on the
    // upper clamp in draw3d_round_steps, and the two must change together.
    float c[129], sn[129], px[129], py[129], u[129];
    float cx, cy;
    Rim(float x1, float y1, float x2, float y2, float h, int steps)
    {
        s = draw3d_round_steps(steps);
        cx = (x1 + x2) * 0.5f;
        cy = (y1 + y2) * 0.5f;
        // The radii keep their sign: with x2 below x1, rx is negative and the rim is mirrored,
        // which also reverses the winding of the faces built from it.
        const float rx = (x2 - x1) * 0.5f, ry = (y2 - y1) * 0.5f;
        for (int j = 0; j <= s; ++j) {
            // With s = 4, j = 1 gives a quarter turn: the point (cx, cy + ry), the normal (0, 1)
            // and u = h / 4. The closing entry j = s lies at the starting angle again but has u =
            // h, so the texture finishes its last repeat at the seam instead of running back to 0.
            const float theta = TWO_PI_F * float(j) / float(s);
            c[j] = float(std::cos(double(theta)));
            sn[j] = float(std::sin(double(theta)));
            px[j] = cx + rx * c[j];
            py[j] = cy + ry * sn[j];
            u[j] = h * float(j) / float(s);
        }
    }
};

// Closes a cylinder or cone at z1 with the normal pointing down. All its vertices share the
// texture coordinate (0, 0), so the cap samples a single point of the texture.
void bottom_fan(const Rim& r, float z1, int32_t texture)
{
    draw3d_primitive_begin(PRIM_TRIANGLE_FAN, texture);
    draw3d_vertex_normal_texture(r.cx, r.cy, z1, 0, 0, -1, 0, 0);
    // Walks the rim backwards, because the cap is seen from below and its winding must be the
    // reverse of the cylinder's top cap.
    for (int j = r.s; j >= 0; --j) draw3d_vertex_normal_texture(r.px[j], r.py[j], z1, 0, 0, -1, 0, 0);
    draw3d_primitive_end();
}

}  // namespace

// Keeps at least a triangle and at most what Rim's arrays can hold: 2 becomes 3, 24 stays 24, 200
// becomes 128.
int draw3d_round_steps(int steps) { return steps < 3 ? 3 : steps > 128 ? 128 : steps; }

// Corners are repeated per face rather than shared, since each face needs its own normal and
// texture coordinates. With x1 < x2, y1 < y2 and z1 < z2 the winding of each triangle agrees with
// its outward normal by the right-hand rule; keep the vertex order when editing a face.
void draw3d_block(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v)
{
    ShapeFrame frame;
    draw3d_primitive_begin(PRIM_TRIANGLE_LIST, texture);
    // Six faces, two triangles each.
    draw3d_put_vertex(x1, y1, z1, 0, 0, -1, 0, 0);
    draw3d_put_vertex(x1, y2, z1, 0, 0, -1, 0, v);
    draw3d_put_vertex(x2, y2, z1, 0, 0, -1, h, v);
    draw3d_put_vertex(x2, y2, z1, 0, 0, -1, h, v);
    draw3d_put_vertex(x2, y1, z1, 0, 0, -1, h, 0);
    draw3d_put_vertex(x1, y1, z1, 0, 0, -1, 0, 0);

    draw3d_put_vertex(x1, y1, z2, 0, 0, 1, 0, 0);
    draw3d_put_vertex(x2, y1, z2, 0, 0, 1, h, 0);
    draw3d_put_vertex(x2, y2, z2, 0, 0, 1, h, v);
    draw3d_put_vertex(x2, y2, z2, 0, 0, 1, h, v);
    draw3d_put_vertex(x1, y2, z2, 0, 0, 1, 0, v);
    draw3d_put_vertex(x1, y1, z2, 0, 0, 1, 0, 0);

    // On the four side faces v grows from z1 to z2, while u runs from 0 to h along the face and
    // starts again at 0 on the next one.
    draw3d_put_vertex(x1, y2, z1, 0, 1, 0, 0, 0);
    draw3d_put_vertex(x1, y2, z2, 0, 1, 0, 0, v);
    draw3d_put_vertex(x2, y2, z2, 0, 1, 0, h, v);
    draw3d_put_vertex(x2, y2, z2, 0, 1, 0, h, v);
    draw3d_put_vertex(x2, y2, z1, 0, 1, 0, h, 0);
    draw3d_put_vertex(x1, y2, z1, 0, 1, 0, 0, 0);

    draw3d_put_vertex(x2, y2, z1, 1, 0, 0, 0, 0);
    draw3d_put_vertex(x2, y2, z2, 1, 0, 0, 0, v);
    draw3d_put_vertex(x2, y1, z2, 1, 0, 0, h, v);
    draw3d_put_vertex(x2, y1, z2, 1, 0, 0, h, v);
    draw3d_put_vertex(x2, y1, z1, 1, 0, 0, h, 0);
    draw3d_put_vertex(x2, y2, z1, 1, 0, 0, 0, 0);

    draw3d_put_vertex(x2, y1, z1, 0, -1, 0, 0, 0);
    draw3d_put_vertex(x2, y1, z2, 0, -1, 0, 0, v);
    draw3d_put_vertex(x1, y1, z2, 0, -1, 0, h, v);
    draw3d_put_vertex(x1, y1, z2, 0, -1, 0, h, v);
    draw3d_put_vertex(x1, y1, z1, 0, -1, 0, h, 0);
    draw3d_put_vertex(x2, y1, z1, 0, -1, 0, 0, 0);

    draw3d_put_vertex(x1, y1, z1, -1, 0, 0, 0, 0);
    draw3d_put_vertex(x1, y1, z2, -1, 0, 0, 0, v);
    draw3d_put_vertex(x1, y2, z2, -1, 0, 0, h, v);
    draw3d_put_vertex(x1, y2, z2, -1, 0, 0, h, v);
    draw3d_put_vertex(x1, y2, z1, -1, 0, 0, h, 0);
    draw3d_put_vertex(x1, y1, z1, -1, 0, 0, 0, 0);
    draw3d_primitive_end();
}

// The optional caps are separate fans because their normals point along z, while the side's point
// outward from the axis.
void draw3d_cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                     bool closed, int steps)
{
    ShapeFrame frame;
    const Rim r(x1, y1, x2, y2, h, steps);
    if (closed) {
        draw3d_primitive_begin(PRIM_TRIANGLE_FAN, texture);
        draw3d_vertex_normal_texture(r.cx, r.cy, z2, 0, 0, 1, 0, v);
        for (int j = 0; j <= r.s; ++j) draw3d_vertex_normal_texture(r.px[j], r.py[j], z2, 0, 0, 1, 0, v);
        draw3d_primitive_end();
    }
    draw3d_primitive_begin(PRIM_TRIANGLE_STRIP, texture);
    for (int j = 0; j <= r.s; ++j) {
        // Each rim step adds a top and a bottom vertex, so the strip has 2 * (s + 1) vertices and
        // its last pair closes the tube. The normal is the unit circle direction and leaves the
        // radii out.
        draw3d_vertex_normal_texture(r.px[j], r.py[j], z2, r.c[j], r.sn[j], 0, r.u[j], v);
        draw3d_vertex_normal_texture(r.px[j], r.py[j], z1, r.c[j], r.sn[j], 0, r.u[j], 0);
    }
    draw3d_primitive_end();
    if (closed) bottom_fan(r, z1, texture);
}

void draw3d_cone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                 bool closed, int steps)
{
    ShapeFrame frame;
    const Rim r(x1, y1, x2, y2, h, steps);
    draw3d_primitive_begin(PRIM_TRIANGLE_STRIP, texture);
    for (int j = 0; j <= r.s; ++j) {
        // The apex is sent again for each rim step so that it can carry that step's u. Half of the
        // strip's triangles therefore have two corners at the apex and cover no area.
        draw3d_vertex_normal_texture(r.cx, r.cy, z2, 0, 0, 1, r.u[j], v);
        draw3d_vertex_normal_texture(r.px[j], r.py[j], z1, r.c[j], r.sn[j], 0, r.u[j], 0);
    }
    draw3d_primitive_end();
    if (closed) bottom_fan(r, z1, texture);
}

void draw3d_ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                      int steps)
{
    ShapeFrame frame;
    const Rim r(x1, y1, x2, y2, h, steps);
    const float rx = (x2 - x1) * 0.5f, ry = (y2 - y1) * 0.5f;
    const float cz = (z1 + z2) * 0.5f, rz = (z2 - z1) * 0.5f;
    // Half as many rings as rim steps, rounded up, since the rings span half a turn and the rim a
    // full one: 24 steps give 12 rings, 3 steps give 2.
    const int rings = (r.s + 1) / 2;
    for (int i = 0; i < rings; ++i) {
        const float a = PI_F * float(i) / float(rings), b = PI_F * float(i + 1) / float(rings);
        const float sa = float(std::sin(double(a))), ca = float(std::cos(double(a)));
        const float sb = float(std::sin(double(b))), cb = float(std::cos(double(b)));
        const float va = v * float(i) / float(rings), vb = v * float(i + 1) / float(rings);
        draw3d_primitive_begin(PRIM_TRIANGLE_STRIP, texture);
        for (int j = 0; j <= r.s; ++j) {
            // Angle 0 is the pole at z2 and PI the pole at z1, so v runs from 0 at z2 down to its
            // full count at z1. The lower edge of one ring uses the same angle as the upper edge
            // of the next, which leaves no gap between strips.
            draw3d_vertex_normal_texture(r.cx + rx * sa * r.c[j], r.cy + ry * sa * r.sn[j], cz + rz * ca,
                                         sa * r.c[j], sa * r.sn[j], ca, r.u[j], va);
            draw3d_vertex_normal_texture(r.cx + rx * sb * r.c[j], r.cy + ry * sb * r.sn[j], cz + rz * cb,
                                         sb * r.c[j], sb * r.sn[j], cb, r.u[j], vb);
        }
        draw3d_primitive_end();
    }
}

// The surface keeps height z1 along the x1 edge and z2 along the x2 edge, so it slopes only in x.
void draw3d_floor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v)
{
    ShapeFrame frame;
    const float dz = z2 - z1, dx = x2 - x1;
    const float d = std::sqrt(dz * dz + dx * dx);
    // Equal x and equal z leave no slope direction, and the normal below would divide by zero.
    if (d == 0.0f) return;
    // The slope direction turned by a quarter turn: dx = 3 and dz = 4 give d = 5 and the normal
    // (-0.8, 0, 0.6), at right angles to (3, 0, 4).
    const float nx = -dz / d, nz = dx / d;
    draw3d_primitive_begin(PRIM_TRIANGLE_FAN, texture);
    draw3d_vertex_normal_texture(x1, y1, z1, nx, 0, nz, 0, 0);
    draw3d_vertex_normal_texture(x1, y2, z1, nx, 0, nz, 0, v);
    draw3d_vertex_normal_texture(x2, y2, z2, nx, 0, nz, h, v);
    draw3d_vertex_normal_texture(x2, y1, z2, nx, 0, nz, h, 0);
    draw3d_primitive_end();
}

// Stands upright on the line from (x1, y1) to (x2, y2), with z1 and z2 as its two heights; u
// follows the line and v the height.
void draw3d_wall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v)
{
    ShapeFrame frame;
    const float dy = y2 - y1, dx = x2 - x1;
    const float d = std::sqrt(dy * dy + dx * dx);
    // A line of no length has no direction to take a normal from; only x and y count here, not the
    // height.
    if (d == 0.0f) return;
    // With dx = 3 and dy = 4 the normal is (0.8, -0.6, 0). Swapping the two end points turns it to
    // the other side of the wall.
    const float nx = dy / d, ny = -dx / d;
    draw3d_primitive_begin(PRIM_TRIANGLE_FAN, texture);
    draw3d_vertex_normal_texture(x1, y1, z1, nx, ny, 0, 0, 0);
    draw3d_vertex_normal_texture(x2, y2, z1, nx, ny, 0, h, 0);
    draw3d_vertex_normal_texture(x2, y2, z2, nx, ny, 0, h, v);
    draw3d_vertex_normal_texture(x1, y1, z2, nx, ny, 0, 0, v);
    draw3d_primitive_end();
}
