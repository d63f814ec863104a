// gfx/pipeline_state.cpp: matrices and projections, device-level state values, lights, and their lazy
// application as OpenGL state, sampler objects and std140 uniform blocks.
#include "gfx/pipeline_state.h"

#include <cmath>
#include <cstring>

#include "gfx/device.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "runtime/format_flags.h"

// Setters write into this one instance and raise bits in its dirty word, mostly without touching
// OpenGL; gfx_apply_pipeline_state later runs one apply_* helper for each raised group and clears
// what it sent. Code that changes a field directly must raise the matching bit too, or OpenGL
// keeps the old value. Matrix setters flush the vertex batch first, so queued vertices are still
// drawn with the matrices they were queued under. The view rectangle is kept apart in g_view, with
// a dirty flag of its own.
PipelineState g_pipeline;
bool g_gpu_perspective = true;
int g_visible_rect[4] = {0, 0, 0, 0};

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float VISIBLE_RECT_MARGIN = 2.0f;       // room units added round an unrotated view
constexpr float ANGLE_EPSILON = 0.0001f;          // degrees below which a view counts as unrotated
constexpr float FOG_RANGE_EPSILON = 0.0001f;      // fog end - start below this gives a scale of 1

// x to angle are kept exactly as passed to view_set_rect; rect is the whole-number culling
// rectangle copied from g_visible_rect; visible caches rect mapped through the inverse world
// matrix and may be read only while dirty is false.
struct ViewRect {
    float x = 0, y = 0, w = 0, h = 0, angle = 0;
    float rect[4] = {};           // view rectangle left, top, right, bottom
    float visible[4] = {};
    bool dirty = true;
};
ViewRect g_view;

// Uniform-block binding points of the built-in shaders (see gfx/builtin_shaders.cpp).
enum { UBO_MATRICES = 0, UBO_FOG = 1, UBO_LIGHTS = 2, UBO_PIXEL = 3 };
// Sizes in bytes, in binding-point order: 52 floats of matrices, 4 fog values, 132 floats of
// lights, 8 pixel values. write_ubo copies exactly this many bytes, so a block built below must
// change together with its entry here.
constexpr GLsizeiptr UBO_SIZES[4] = {208, 16, 528, 32};

// The order matters: the second product reads the world-view matrix that the first has just
// written.
void recompute_derived()
{
    matrix_multiply(g_pipeline.matrices[MATRIX_WORLD_VIEW], g_pipeline.matrices[MATRIX_WORLD], g_pipeline.matrices[MATRIX_VIEW]);
    matrix_multiply(g_pipeline.matrices[MATRIX_WVP], g_pipeline.matrices[MATRIX_WORLD_VIEW], g_pipeline.matrices[MATRIX_PROJECTION]);
}

// Sets all five matrices to identity before main runs. g_matrix_init is defined after g_pipeline
// in the same source file, so the language guarantees that g_pipeline is initialised first.
struct MatrixInit {
    MatrixInit()
    {
        for (Matrix4& m : g_pipeline.matrices) matrix_identity(m);
    }
} g_matrix_init;

// Red is in the low byte and the top byte is ignored, alpha being fixed at 1. For example
// 0x00FF8000 gives red 0, green 128/255 = 0.502 and blue 1.
void colour_to_floats(uint32_t colour, float out[4])
{
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

// An unlisted value, 0 and 1 included, falls through to GL_ZERO; blend_alpha_factor relies on this
// when it maps unknown values to 1.
GLenum blend_colour_factor(uint32_t v)
{
    switch (v) {
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// A colour factor used for alpha becomes its alpha counterpart.
GLenum blend_alpha_factor(uint32_t v)
{
    // For example 9 (destination colour) becomes 7 (destination alpha). Values that already suit
    // alpha pass unchanged, and the rest become 1, which ends as GL_ZERO.
    switch (v) {
    case 3: v = 5; break;
    case 4: v = 6; break;
    case 9: v = 7; break;
    case 10: v = 8; break;
    case 2: case 5: case 6: case 7: case 8: case 11: case 14: case 15: break;
    default: v = 1; break;
    }
    return blend_colour_factor(v);
}

GLenum compare_func(uint32_t v)
{
    static const GLenum FUNCS[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // The range check keeps the table index in bounds: 0, 8 and anything larger mean GL_ALWAYS, so
    // the default stencil_func of 8 lets every fragment pass.
    return v >= 1 && v <= 7 ? FUNCS[v] : GL_ALWAYS;
}

GLenum stencil_op(uint32_t v)
{
    static const GLenum OPS[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    // 1 and out-of-range values keep the stencil contents; 2 to 8 index the table directly.
    return v >= 2 && v <= 8 ? OPS[v] : GL_KEEP;
}

// The index serves as array slot, size selector and binding point at once. The data must hold at
// least UBO_SIZES[index] bytes.
void write_ubo(int index, const void* data)
{
    GLuint& ubo = g_pipeline.ubo[index];
    // A zero name means the buffer does not exist yet in this context. Storage is allocated once
    // at its fixed size, and later calls only overwrite the contents.
    if (!ubo) {
        g_gl.glGenBuffers(1, &ubo);
        g_gl.glBindBuffer(GL_UNIFORM_BUFFER, ubo);
        g_gl.glBufferData(GL_UNIFORM_BUFFER, UBO_SIZES[index], nullptr, GL_DYNAMIC_DRAW);
    } else {
        g_gl.glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    }
    g_gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, UBO_SIZES[index], data);
    g_gl.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(index), ubo);
}

void apply_matrices()
{
    // Three 16-float matrices fill 0 to 47; the last four floats hold the y sign and padding,
    // since std140 rounds the block up to a multiple of 16 bytes.
    float block[52];
    std::memcpy(block, g_pipeline.matrices[MATRIX_WORLD].m, 64);
    std::memcpy(block + 16, g_pipeline.matrices[MATRIX_WORLD_VIEW].m, 64);
    Matrix4 wvp;
    matrix_multiply(wvp, g_pipeline.matrices[MATRIX_WORLD_VIEW], g_pipeline.matrices[MATRIX_PROJECTION]);
    std::memcpy(block + 32, wvp.m, 64);
    // Frame textures and render targets are drawn with y negated so their rows run top-down;
    // the window's own framebuffer is not.
    block[48] = g_pipeline.target_is_window ? 1.0f : -1.0f;
    block[49] = block[50] = block[51] = 0.0f;
    write_ubo(UBO_MATRICES, block);
}

void apply_fog()
{
    const PipelineValues& v = g_pipeline.values;
    struct { int32_t lighting, fog; float start, scale; } b;
    b.lighting = v.lighting;
    b.fog = v.fog;
    b.start = v.fog_start;
    const float range = v.fog_end - v.fog_start;
    // The scale is the reciprocal of the range, so fog from 100 to 300 gives 1 / 200 = 0.005. An
    // empty, reversed or not-a-number range fails the comparison and gives 1, which avoids
    // dividing by zero.
    b.scale = range > FOG_RANGE_EPSILON ? 1.0f / range : 1.0f;
    write_ubo(UBO_FOG, &b);
}

// Each light index owns two slots, one per kind, and fills the one matching its kind while
// enabled. Light 2 as a point light goes to slot 10, at floats 84 to 91, and slot 2 gets the
// unused pattern.
void apply_lights()
{
    float b[132];
    std::memcpy(b, g_pipeline.ambient, 16);
    for (int slot = 0; slot < 16; ++slot) {  // 8 directional then 8 point slots
        float* s = b + 4 + slot * 8;
        const PipelineLight& l = g_pipeline.lights[slot & 7];
        const bool used = l.enabled && l.kind == (slot < 8 ? 0 : 1);
        if (used) {
            s[0] = l.pos[0]; s[1] = l.pos[1]; s[2] = l.pos[2]; s[3] = l.range;
            std::memcpy(s + 4, l.colour, 16);
        } else {
            // An unused slot is black, so it adds no light, yet it still carries a direction of
            // length one and a range of 1 instead of zeros.
            const float unused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
            std::memcpy(s, unused, sizeof unused);
        }
    }
    write_ubo(UBO_LIGHTS, b);
}

void apply_pixel()
{
    const PipelineValues& v = g_pipeline.values;
    // The fog colour starts at byte 4, which std140 permits for three separate floats but not for
    // a vec3, as that aligns to 16 bytes. The pad brings the struct to the 32 bytes write_ubo
    // reads, and the braces zero it.
    struct { int32_t fog; float fog_rgb[3]; int32_t alpha_test; float alpha_ref; float pad[2]; } b{};
    b.fog = v.fog;
    float c[4];
    colour_to_floats(v.fog_colour, c);
    std::memcpy(b.fog_rgb, c, 12);
    b.alpha_test = v.alpha_test;
    // Only the low byte of the reference counts, scaled to 0..1 like a colour channel: 128 becomes
    // 0.502.
    b.alpha_ref = float(v.alpha_ref & 0xFF) / 255.0f;
    write_ubo(UBO_PIXEL, &b);
}

void apply_blend()
{
    const PipelineValues& v = g_pipeline.values;
    if (v.alpha_blend) g_gl.glEnable(GL_BLEND);
    else g_gl.glDisable(GL_BLEND);
    g_gl.glBlendFuncSeparate(blend_colour_factor(v.src_blend), blend_colour_factor(v.dst_blend),
                             blend_alpha_factor(v.src_blend_alpha), blend_alpha_factor(v.dst_blend_alpha));
    g_gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Bits 0 to 3 enable red, green, blue and alpha in turn: 15 writes everything, 7 leaves the
    // target's alpha untouched.
    g_gl.glColorMask(v.colour_write & 1, (v.colour_write >> 1) & 1, (v.colour_write >> 2) & 1, (v.colour_write >> 3) & 1);
}

void apply_depth_stencil()
{
    const PipelineValues& v = g_pipeline.values;
    if (v.depth_test) g_gl.glEnable(GL_DEPTH_TEST);
    else g_gl.glDisable(GL_DEPTH_TEST);
    // OpenGL writes no depth while the depth test is disabled, whatever this mask says. The mask
    // also governs depth clears, so a clear made after this call obeys it.
    g_gl.glDepthMask(v.depth_write ? GL_TRUE : GL_FALSE);
    g_gl.glDepthFunc(compare_func(v.depth_func));
    if (v.stencil_test) g_gl.glEnable(GL_STENCIL_TEST);
    else g_gl.glDisable(GL_STENCIL_TEST);
    // Reference and masks are cut to 8 bits, so the default mask 0xFFFFFFFF becomes 0xFF.
    g_gl.glStencilFunc(compare_func(v.stencil_func), GLint(v.stencil_ref & 0xFF), v.stencil_read_mask & 0xFF);
    g_gl.glStencilOp(stencil_op(v.stencil_fail), stencil_op(v.stencil_depth_fail), stencil_op(v.stencil_pass));
    g_gl.glStencilMask(v.stencil_write_mask & 0xFF);
}

void apply_raster()
{
    const PipelineValues& v = g_pipeline.values;
    // Fill modes 1 and 2 both draw lines; any other value, such as the default 3, fills.
    g_gl.glPolygonMode(GL_FRONT_AND_BACK, v.fill_mode == 1 || v.fill_mode == 2 ? GL_LINE : GL_FILL);
    if (v.cull_mode == 1 || v.cull_mode == 2) {
        g_gl.glEnable(GL_CULL_FACE);
        // Here front means the winding chosen by glFrontFace below, so the meaning of cull_mode
        // stays the same on screen for window and texture targets only because that call follows
        // target_is_window.
        g_gl.glCullFace(v.cull_mode == 1 ? GL_FRONT : GL_BACK);
    } else {
        g_gl.glDisable(GL_CULL_FACE);
    }
    // Front faces are clockwise on screen; drawing into a texture flips y, which flips the winding.
    g_gl.glFrontFace(g_pipeline.target_is_window ? GL_CW : GL_CCW);
    g_gl.glEnable(GL_SCISSOR_TEST);  // the scissor rectangle always equals the viewport
}

// While a sampler object is bound to a unit, its settings override the texture's own, so filtering
// and wrapping follow the stage and not the texture.
void apply_sampler(int s)
{
    const PipelineValues& v = g_pipeline.values;
    GLuint& sampler = g_pipeline.samplers[s];
    if (!sampler) g_gl.glGenSamplers(1, &sampler);
    // A mip_filter of 2 forces linear filtering in all three places, even when min_filter and
    // mag_filter ask for nearest.
    const bool mip_linear = v.mip_filter[s] == 1 || v.mip_filter[s] == 2;
    const bool aniso = v.mip_filter[s] == 2;  // anisotropic filtering is linear filtering in OpenGL 3.3 core
    const bool min_linear = v.min_filter[s] == 1 || aniso;
    const bool mag_linear = v.mag_filter[s] == 1 || aniso;
    // Only a texture with a mip chain is sampled through it: a single-level texture keeps the plain
    // filter, which spares the software rasterizer its per-pixel level. Binding a texture with or
    // without a chain marks the stage's sampler dirty (gfx_bind_texture).
    const Texture* bound = gfx_stage_texture(s);
    const bool chain = bound && bound->device && bound->device->levels > 1;
    GLenum min = min_linear ? GL_LINEAR : GL_NEAREST;
    if (chain)
        min = min_linear ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                         : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
    g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, v.address_u[s] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, v.address_v[s] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    g_gl.glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, v.lod_bias[s]);
    g_gl.glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, v.min_lod[s]);
    g_gl.glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, v.max_lod[s]);
    g_gl.glBindSampler(GLuint(s), sampler);
}

}  // namespace

// ---- Matrices ----

void gfx_get_matrix(int index, float out[16])
{
    // All five matrices can be read, the two derived ones included; for any other index out is
    // left unwritten.
    if (index < 0 || index > 4) return;
    std::memcpy(out, g_pipeline.matrices[index].m, 64);
}

void gfx_set_matrix(int index, const float m[16])
{
    // Only view, projection and world (0 to 2) can be set: world-view and the full product are
    // derived, and a value written there would be lost at the next recompute.
    if (!gfx_device_ready() || index < 0 || index > 2) return;
    gfx_batch_flush();
    std::memcpy(g_pipeline.matrices[index].m, m, 64);
    recompute_derived();
    // The culling rectangle depends on the inverse world matrix, so its cached result expires with
    // a new world matrix. View and projection play no part in it.
    if (index == MATRIX_WORLD) transforms_mark_dirty();
    g_pipeline.dirty |= PIPE_MATRICES;
}

// A null pointer keeps that matrix as it is. Setting several at once costs one batch flush instead
// of one for each matrix.
void gfx_set_matrices(const float* world, const float* view, const float* projection)
{
    if (!gfx_device_ready()) return;
    gfx_batch_flush();
    if (world) {
        std::memcpy(g_pipeline.matrices[MATRIX_WORLD].m, world, 64);
        transforms_mark_dirty();
    }
    if (view) std::memcpy(g_pipeline.matrices[MATRIX_VIEW].m, view, 64);
    if (projection) std::memcpy(g_pipeline.matrices[MATRIX_PROJECTION].m, projection, 64);
    // World-view is refreshed only if one of its factors changed, and before the product below,
    // which reads it.
    if (world || view)
        matrix_multiply(g_pipeline.matrices[MATRIX_WORLD_VIEW], g_pipeline.matrices[MATRIX_WORLD], g_pipeline.matrices[MATRIX_VIEW]);
    matrix_multiply(g_pipeline.matrices[MATRIX_WVP], g_pipeline.matrices[MATRIX_WORLD_VIEW], g_pipeline.matrices[MATRIX_PROJECTION]);
    g_pipeline.dirty |= PIPE_MATRICES;
}

void gpu_set_view_projection(float x, float y, float w, float h, float angle)
{
    // This runs before the device check inside gfx_set_matrices, so the view rectangle is recorded
    // even when no device is ready.
    view_set_rect(x, y, w, h, angle);
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    // A positive angle turns the picture counter-clockwise on the y-down screen, as the cameras,
    // the script projections and the window-to-room mapping of the view ports all take it: the
    // up vector turns the other way.
    const float a = angle * (-PI / 180.0f);
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    const float at[3] = {cx, cy, 0.0f};
    constexpr float K = 1.0f;  // vertical sign: with the 2D negation, larger room y is further down
    Matrix4 view, proj;
    if (g_3d_mode && g_gpu_perspective) {
        // The eye stands w in front of the room plane and the near plane is 1 wide at distance 1,
        // so at depth 0 the view spans w by h, as it does in the orthographic case. The zero test
        // on w avoids a division by zero.
        const float eye[3] = {cx, cy, -w};
        matrix_look_at(view, eye, at, up);
        matrix_perspective(proj, 1.0f, w != 0.0f ? K * h / w : 1.0f, 1.0f, 32000.0f);
    } else {
        // From z = -16000, with near 1 and far 32000, depths from -15999 to 16000 are visible, so
        // depth 0 sits in the middle of the range.
        const float eye[3] = {cx, cy, -16000.0f};
        matrix_look_at(view, eye, at, up);
        matrix_ortho(proj, w != 0.0f ? w : 1.0f, h != 0.0f ? (g_3d_mode ? K * h : -K * h) : 1.0f, 1.0f, 32000.0f);
    }
    gfx_set_matrices(nullptr, view.m, proj.m);
    // These copies must describe the projection just set, hence the same condition as the branch
    // above.
    g_proj_is_ortho = !(g_3d_mode && g_gpu_perspective);
    g_proj_znear = 1.0;
    g_proj_zfar = 32000.0;
}

// Only stores the choice: it takes effect at the next gpu_set_view_projection, and only in 3D
// mode.
void gpu_set_perspective(bool on) { g_gpu_perspective = on; }

void gpu_set_viewport(int x, int y, int w, int h)
{
    if (!gfx_device_ready()) return;
    // Queued vertices belong to the old viewport, so they are drawn before it changes.
    gfx_batch_flush();
    gfx_set_viewport_scissor(x, y, w, h);
}

void view_set_rect(float x, float y, float w, float h, float angle)
{
    g_view.x = x; g_view.y = y; g_view.w = w; g_view.h = h; g_view.angle = angle;
    float r[4];
    if (std::fabs(angle) < ANGLE_EPSILON) {
        r[0] = x - VISIBLE_RECT_MARGIN; r[1] = y - VISIBLE_RECT_MARGIN;
        r[2] = x + w + VISIBLE_RECT_MARGIN; r[3] = y + h + VISIBLE_RECT_MARGIN;
    } else {
        const float a = angle * PI / 180.0f;
        // W and H are the sides of the upright box around the turned view, placed about the same
        // centre. A 320 x 240 view at 90 degrees needs about 240 x 320, so from (0, 0) it runs
        // from about (40, -40) to (280, 280). No margin is added here.
        const float W = w * std::fabs(std::cos(a)) + h * std::fabs(std::sin(a));
        const float H = w * std::fabs(std::sin(a)) + h * std::fabs(std::cos(a));
        r[0] = x + (w - W) / 2; r[1] = y + (h - H) / 2; r[2] = x + (w + W) / 2; r[3] = y + (h + H) / 2;
    }
    for (int i = 0; i < 4; ++i) {
        // The conversion drops the fraction towards zero: x = 10.5 without rotation gives 8.5 and
        // then 8. g_view.rect takes the converted number so that both copies agree.
        g_visible_rect[i] = int(r[i]);
        g_view.rect[i] = float(g_visible_rect[i]);
    }
    g_view.dirty = true;
}

void view_compute_visible_rect(float out[4])
{
    // The inverse is worked out only after a change; repeated calls just copy the cached result.
    if (g_view.dirty) {
        Matrix4 inv;
        matrix_invert(inv, g_pipeline.matrices[MATRIX_WORLD]);
        const float* m = inv.m;
        // All four corners are mapped, because a rotating world matrix can make any of them the
        // extreme one. The result is the upright box around them, taken at depth 0 and without a
        // perspective divide.
        const float xs[2] = {g_view.rect[0], g_view.rect[2]}, ys[2] = {g_view.rect[1], g_view.rect[3]};
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (float px : xs)
            for (float py : ys) {
                const float tx = px * m[0] + py * m[4] + m[12];
                const float ty = px * m[1] + py * m[5] + m[13];
                lo[0] = std::fmin(lo[0], tx); hi[0] = std::fmax(hi[0], tx);
                lo[1] = std::fmin(lo[1], ty); hi[1] = std::fmax(hi[1], ty);
            }
        g_view.visible[0] = lo[0]; g_view.visible[1] = lo[1]; g_view.visible[2] = hi[0]; g_view.visible[3] = hi[1];
        g_view.dirty = false;
    }
    std::memcpy(out, g_view.visible, sizeof g_view.visible);
}

// Code that writes g_visible_rect directly must call this afterwards, or culling goes on using the
// earlier rectangle.
void transforms_mark_dirty()
{
    // The pass being drawn may have set g_visible_rect itself: culling follows it.
    for (int i = 0; i < 4; ++i) g_view.rect[i] = float(g_visible_rect[i]);
    g_view.dirty = true;
}

void view_get_rect(float out[5])
{
    out[0] = g_view.x; out[1] = g_view.y; out[2] = g_view.w; out[3] = g_view.h; out[4] = g_view.angle;
}

// On false the outputs are untouched. True promises a finite pixel, not one inside the viewport or
// target, so a caller that reads pixels must check the bounds itself.
bool gpu_point_to_pixel(float x, float y, int& pixel_x, int& pixel_y)
{
    Matrix4 view_projection;
    matrix_multiply(view_projection, g_pipeline.matrices[MATRIX_VIEW], g_pipeline.matrices[MATRIX_PROJECTION]);
    const float* m = view_projection.m;
    const double cx = double(x) * m[0] + double(y) * m[4] + m[12];
    const double cy = double(x) * m[1] + double(y) * m[5] + m[13];
    const double cw = double(x) * m[3] + double(y) * m[7] + m[15];
    // Written as a negated comparison so that a NaN is rejected as well; it also protects the
    // divisions below.
    if (!(cw > 0.0)) return false;  // at or behind a perspective eye (or not a number)
    // Targets are drawn with y negated, so the top row is where the projected y is +1.
    const int* v = g_gfx.viewport;
    // Maps -1..1 onto the viewport: with a 640 x 480 viewport at the origin, projected (0, 0)
    // lands on (320, 240).
    const double px = v[0] + (cx / cw + 1.0) * 0.5 * v[2];
    const double py = v[1] + (1.0 - cy / cw) * 0.5 * v[3];
    // A point on the edge between two pixels lies in the one right of and below it; the allowance
    // keeps the matrices' rounding from moving such a point into the pixel before.
    constexpr double EDGE_ALLOWANCE = 1.0 / 1024.0;
    constexpr double FAR_OUTSIDE = 1.0e9;  // beyond any target: the read would find nothing
    // For example 99.9995 plus 1/1024 is 100.0005, which floors to pixel 100 instead of 99.
    const double fx = std::floor(px + EDGE_ALLOWANCE), fy = std::floor(py + EDGE_ALLOWANCE);
    // The limit also keeps the conversion to int defined, as 1.0e9 fits in 32 bits; infinities and
    // NaN fail the test.
    if (!(std::fabs(fx) < FAR_OUTSIDE) || !(std::fabs(fy) < FAR_OUTSIDE)) return false;
    pixel_x = int(fx);
    pixel_y = int(fy);
    return true;
}

void view_get_size(float& w, float& h)
{
    w = g_view.w;
    h = g_view.h;
}

// ---- Device-level values ----

void gfx_set_render_state(int state, uint32_t value)
{
    PipelineValues& v = g_pipeline.values;
    uint32_t& d = g_pipeline.dirty;
    switch (state) {
    case 1:
        v.depth_test = value != 0;
        // On this path a later state 4 can still set depth writes on their own, until the next
        // state 1 overwrites them.
        if (!g_format.new_systems) v.depth_write = value != 0;  // older games tie depth writes to the test
        d |= PIPE_DEPTH_STENCIL;
        break;
    case 2: v.fill_mode = value; d |= PIPE_RASTER; break;
    case 4: v.depth_write = value != 0; d |= PIPE_DEPTH_STENCIL; break;
    case 5: v.alpha_test = value != 0; d |= PIPE_PIXEL; break;
    case 6: v.src_blend = value; d |= PIPE_BLEND; break;
    case 7: v.dst_blend = value; d |= PIPE_BLEND; break;
    case 8: v.cull_mode = value; d |= PIPE_RASTER; break;
    case 9: v.depth_func = value; d |= PIPE_DEPTH_STENCIL; break;
    case 10: v.alpha_ref = value; d |= PIPE_PIXEL; break;
    case 12: v.alpha_blend = value != 0; d |= PIPE_BLEND; break;
    // The fog switch is stored in both the fog block and the pixel block, so both must be
    // rewritten.
    case 13: v.fog = value != 0; d |= PIPE_PIXEL | PIPE_FOG; break;
    case 15: v.fog_colour = value; d |= PIPE_PIXEL; break;
    // Fog distances travel as a float's bit pattern inside the integer value, so they need
    // bits_float and not a numeric cast.
    case 17: v.fog_start = bits_float(value); d |= PIPE_FOG; break;
    case 18: v.fog_end = bits_float(value); d |= PIPE_FOG; break;
    // The lighting switch is the first member of the fog block, hence the fog bit and not the
    // lights bit.
    case 21: v.lighting = value != 0; d |= PIPE_FOG; break;
    case 24: v.colour_write = value; d |= PIPE_BLEND; break;
    case 25: v.stencil_test = value != 0; d |= PIPE_DEPTH_STENCIL; break;
    case 26: v.stencil_fail = value; d |= PIPE_DEPTH_STENCIL; break;
    case 27: v.stencil_depth_fail = value; d |= PIPE_DEPTH_STENCIL; break;
    case 28: v.stencil_pass = value; d |= PIPE_DEPTH_STENCIL; break;
    case 29: v.stencil_func = value; d |= PIPE_DEPTH_STENCIL; break;
    case 30: v.stencil_ref = value; d |= PIPE_DEPTH_STENCIL; break;
    case 31: v.stencil_read_mask = value; d |= PIPE_DEPTH_STENCIL; break;
    case 32: v.stencil_write_mask = value; d |= PIPE_DEPTH_STENCIL; break;
    case 34: v.src_blend_alpha = value; d |= PIPE_BLEND; break;
    case 35: v.dst_blend_alpha = value; d |= PIPE_BLEND; break;
    default: break;  // kept by the cache only
    }
}

void gfx_set_sampler_state(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage > 7 || state < 0 || state > 8) return;
    PipelineValues& v = g_pipeline.values;
    switch (state) {
    case 0: v.mag_filter[stage] = value; break;
    case 1: v.min_filter[stage] = value; break;
    case 2: v.address_u[stage] = value; break;
    case 3: v.address_v[stage] = value; break;
    case 4: v.mip_filter[stage] = value; break;
    case 5: v.min_lod[stage] = bits_float(value); break;
    case 6: v.max_lod[stage] = bits_float(value); break;
    case 7: v.lod_bias[stage] = bits_float(value); break;
    case 8: v.max_anisotropy[stage] = value; break;
    default: break;
    }
    // The value is stored either way. A stage without a texture is not marked, since nothing
    // samples it; the binding of a texture marks it later. Stages 0 to 7 use bits 0x10 to 0x800,
    // just below PIPE_PIXEL.
    if (gfx_stage_has_texture(stage)) g_pipeline.dirty |= PIPE_SAMPLER0 << stage;
}

// There is one slot, so a second save replaces the first and saves do not nest. Matrices, lights
// and the ambient colour lie outside the saved block.
void gfx_pipeline_save() { g_pipeline.saved = g_pipeline.values; }

void gfx_pipeline_restore()
{
    g_pipeline.values = g_pipeline.saved;
    // Any value may differ from what OpenGL holds, so every group fed from PipelineValues is
    // marked; the mask leaves out matrices and lights, which the restore does not touch.
    g_pipeline.dirty |= PIPE_ALL_STATE;
}

// Resets only the fields listed; stencil, fog, sampler and the other values stay as they were.
// Lighting, blending and the depth test end up opposite to the struct's initial values.
void gfx_pipeline_defaults()
{
    PipelineValues& v = g_pipeline.values;
    v.lighting = true;
    v.alpha_blend = false;
    v.depth_test = true;
    v.fill_mode = 3;
    v.cull_mode = 0;
    v.src_blend = v.src_blend_alpha = 5;
    v.dst_blend = v.dst_blend_alpha = 6;
    g_pipeline.dirty |= PIPE_ALL_STATE;
}

// ---- Lights ----

void gfx_set_light_directional(int i, float dx, float dy, float dz, uint32_t colour)
{
    if (i < 0 || i > 7) return;
    PipelineLight& l = g_pipeline.lights[i];
    l.kind = 0;
    l.pos[0] = dx; l.pos[1] = dy; l.pos[2] = dz;
    colour_to_floats(colour, l.colour);
    g_pipeline.dirty |= PIPE_LIGHTS;
}

void gfx_set_light_point(int i, float x, float y, float z, float range, uint32_t colour)
{
    if (i < 0 || i > 7) return;
    PipelineLight& l = g_pipeline.lights[i];
    l.kind = 1;
    l.pos[0] = x; l.pos[1] = y; l.pos[2] = z;
    l.range = range;
    colour_to_floats(colour, l.colour);
    g_pipeline.dirty |= PIPE_LIGHTS;
}

void gfx_enable_light(int i, bool on)
{
    if (i < 0 || i > 7) return;
    g_pipeline.lights[i].enabled = on;
    g_pipeline.dirty |= PIPE_LIGHTS;
}

void gfx_set_ambient(uint32_t colour)
{
    colour_to_floats(colour, g_pipeline.ambient);
    g_pipeline.dirty |= PIPE_LIGHTS;
}

// ---- Submission ----

void gfx_apply_pipeline_state(bool full)
{
    uint32_t& d = g_pipeline.dirty;
    // With nothing changed since the last draw, the whole call costs one comparison.
    if (!d) return;
    if (full) {
        if (d & PIPE_MATRICES) apply_matrices();
        if (d & PIPE_FOG) apply_fog();
        if (d & PIPE_LIGHTS) apply_lights();
        if (d & PIPE_PIXEL) apply_pixel();
    }
    if (d & PIPE_BLEND) apply_blend();
    if (d & PIPE_DEPTH_STENCIL) apply_depth_stencil();
    if (d & PIPE_RASTER) apply_raster();
    for (int s = 0; s < 8; ++s)
        if (d & (PIPE_SAMPLER0 << s)) apply_sampler(s);
    // Without full, the uniform groups were not written, so their bits must survive. With matrices
    // and blend dirty (0x3), a partial call applies blend and leaves 0x1, and the next full call
    // uploads the matrices.
    d = full ? 0 : (d & (PIPE_MATRICES | PIPE_PIXEL | PIPE_FOG | PIPE_LIGHTS));
    GL_CHECK("pipeline state");
}

void gfx_pipeline_set_window_target(bool window)
{
    if (g_pipeline.target_is_window == window) return;
    g_pipeline.target_is_window = window;
    // The y sign in the matrix block and the front-face winding both depend on the target and must
    // change together, or culling would drop the wrong faces.
    g_pipeline.dirty |= PIPE_MATRICES | PIPE_RASTER;
}

void gfx_pipeline_release()
{
    // The function pointer is null when OpenGL was never loaded, in which case there is nothing to
    // delete.
    if (g_gl.glDeleteBuffers) {
        for (GLuint& b : g_pipeline.ubo)
            if (b) g_gl.glDeleteBuffers(1, &b);
        for (GLuint& s : g_pipeline.samplers)
            if (s) g_gl.glDeleteSamplers(1, &s);
    }
    // Names are cleared even if nothing was deleted: zero is what makes write_ubo and
    // apply_sampler create new objects. The stored values survive, and the full dirty mask sends
    // them all to the next context.
    std::memset(g_pipeline.ubo, 0, sizeof g_pipeline.ubo);
    std::memset(g_pipeline.samplers, 0, sizeof g_pipeline.samplers);
    g_pipeline.dirty = 0xFFFFFFFFu;
}
