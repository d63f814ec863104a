// gfx/pipeline_state.h: device-side drawing state (matrices, projection, lights, fog, blend/depth/raster/sampler
// state), turned lazily into OpenGL state and uniform blocks just before each draw.
#pragma once
#include <cstdint>

#include "gfx/matrix.h"

enum MatrixIndex : int { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3, MATRIX_WVP = 4 };

// Dirty groups of the pipeline state.
enum PipelineDirty : uint32_t {
    PIPE_MATRICES = 0x1, PIPE_BLEND = 0x2, PIPE_DEPTH_STENCIL = 0x4, PIPE_RASTER = 0x8,
    PIPE_SAMPLER0 = 0x10,  // << stage
    PIPE_PIXEL = 0x1000, PIPE_FOG = 0x2000, PIPE_LIGHTS = 0x4000,
    PIPE_ALL_STATE = 0x3FFE,
};

/// The device-level values, saved and restored as one block.
struct PipelineValues {
    uint32_t src_blend = 5, dst_blend = 6, src_blend_alpha = 5, dst_blend_alpha = 6;
    uint32_t colour_write = 15;
    bool alpha_blend = true;
    bool depth_test = false;
    uint32_t depth_func = 4;
    bool depth_write = true;
    bool lighting = false;
    uint32_t cull_mode = 0;
    uint32_t fill_mode = 3;
    uint32_t mag_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1}, min_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1}, mip_filter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t address_u[8] = {}, address_v[8] = {};
    float min_lod[8] = {}, max_lod[8] = {16, 16, 16, 16, 16, 16, 16, 16}, lod_bias[8] = {};
    uint32_t max_anisotropy[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    bool alpha_test = false;
    uint32_t alpha_ref = 0;
    bool fog = false;
    uint32_t fog_colour = 0;
    float fog_start = 0.0f, fog_end = 1.0f;
    bool stencil_test = false;
    uint32_t stencil_ref = 0, stencil_read_mask = 0xFFFFFFFFu, stencil_write_mask = 0xFFFFFFFFu;
    uint32_t stencil_func = 8, stencil_fail = 1, stencil_depth_fail = 1, stencil_pass = 1;
};

struct PipelineLight {
    bool enabled = false;
    int kind = 0;            ///< 0 directional, 1 point
    float pos[3] = {};       ///< direction or position
    float range = 1.0f;
    float colour[4] = {0, 0, 0, 1};
};

/// Everything the device side keeps; one instance, `g_pipeline`.
struct PipelineState {
    uint32_t dirty = 0xFFFFFFFFu;
    PipelineValues values;
    PipelineValues saved;
    float ambient[4] = {0, 0, 0, 1};
    PipelineLight lights[8];
    Matrix4 matrices[5];
    bool target_is_window = false;  ///< drawing into the window's own framebuffer (no y flip)
    // OpenGL objects, made on first use and dropped with the context.
    uint32_t ubo[4] = {};           ///< matrices, fog, lights, pixel
    uint32_t samplers[8] = {};
};

extern PipelineState g_pipeline;
extern bool g_gpu_perspective;
/// Visible view rectangle {left, top, right, bottom} of the pass being drawn.
extern int g_visible_rect[4];

// Matrices and projection.
void gfx_get_matrix(int index, float out[16]);
void gfx_set_matrix(int index, const float m[16]);
void gfx_set_matrices(const float* world, const float* view, const float* projection);
void gpu_set_view_projection(float x, float y, float w, float h, float angle);
void gpu_set_perspective(bool on);
void gpu_set_viewport(int x, int y, int w, int h);
void view_set_rect(float x, float y, float w, float h, float angle);
/// The view rectangle mapped back through the inverse world matrix: {left, top, right, bottom}.
void view_compute_visible_rect(float out[4]);
/// The culling rectangle is recomputed from g_visible_rect before its next use.
void transforms_mark_dirty();
/// Width and height of the view rectangle last set with view_set_rect.
void view_get_size(float& w, float& h);
/// The view rectangle and angle last set with view_set_rect: x, y, width, height, angle.
void view_get_rect(float out[5]);
/// The pixel of the target being drawn into where a point (x, y) at depth 0 lands through the current
/// view and projection matrices and the viewport (rows counted from the top, as every target is
/// drawn); the world matrix is not applied. False when the point does not project to a finite pixel.
bool gpu_point_to_pixel(float x, float y, int& pixel_x, int& pixel_y);

// Device-level states, as sent by the render-state cache.
void gfx_set_render_state(int state, uint32_t value);
void gfx_set_sampler_state(int stage, int state, uint32_t value);
void gfx_pipeline_save();
void gfx_pipeline_restore();
void gfx_pipeline_defaults();

// Lights; colours are 0x00BBGGRR. Indices outside 0..7 are ignored.
void gfx_set_light_directional(int i, float dx, float dy, float dz, uint32_t colour);
void gfx_set_light_point(int i, float x, float y, float z, float range, uint32_t colour);
void gfx_enable_light(int i, bool on);
void gfx_set_ambient(uint32_t colour);

/// Sends every dirty group to OpenGL; `full` also writes the built-in shaders' uniform blocks.
void gfx_apply_pipeline_state(bool full);
/// Tells the pipeline whether the window's own framebuffer is the target (flips y and the front face).
void gfx_pipeline_set_window_target(bool window);
/// Drops the OpenGL objects (context loss, shutdown) and marks everything dirty.
void gfx_pipeline_release();
