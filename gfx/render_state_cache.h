// gfx/render_state_cache.h: the numbered render and sampler states, requested lazily and applied after each batch.
#pragma once
#include <bit>
#include <cstdint>

/// Float-valued states are kept as their 32-bit patterns.
inline uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
inline float bits_float(uint32_t u) { return std::bit_cast<float>(u); }

// Render-state numbers used across the drawing code (the full table is in render_state_cache.cpp).
enum RenderState : int {
    RS_DEPTH_TEST = 1, RS_FILL_MODE = 2, RS_SHADING = 3, RS_DEPTH_WRITE = 4, RS_ALPHA_TEST = 5,
    RS_SRC_BLEND = 6, RS_DST_BLEND = 7, RS_CULL_MODE = 8, RS_DEPTH_FUNC = 9, RS_ALPHA_REF = 10,
    RS_ALPHA_FUNC = 11, RS_ALPHA_BLEND = 12, RS_FOG = 13, RS_FOG_COLOUR = 15, RS_FOG_TABLE_MODE = 16,
    RS_FOG_START = 17, RS_FOG_END = 18, RS_LIGHTING = 21, RS_COLOUR_WRITE = 24, RS_STENCIL_TEST = 25,
    RS_STENCIL_FAIL = 26, RS_STENCIL_DEPTH_FAIL = 27, RS_STENCIL_PASS = 28, RS_STENCIL_FUNC = 29,
    RS_STENCIL_REF = 30, RS_STENCIL_READ_MASK = 31, RS_STENCIL_WRITE_MASK = 32, RS_SEPARATE_ALPHA = 33,
    RS_SRC_BLEND_ALPHA = 34, RS_DST_BLEND_ALPHA = 35,
};
enum SamplerState : int {
    SS_MAG_FILTER = 0, SS_MIN_FILTER = 1, SS_ADDRESS_U = 2, SS_ADDRESS_V = 3, SS_MIP_FILTER = 4,
    SS_MIN_LOD = 5, SS_MAX_LOD = 6, SS_LOD_BIAS = 7, SS_MAX_ANISOTROPY = 8, SS_MIP_MODE = 9,
};

constexpr int RENDER_STATE_COUNT = 36;
constexpr int SAMPLER_STAGES = 8;
constexpr int SAMPLER_STATES_PER_STAGE = 10;
constexpr int SAMPLER_STATE_COUNT = SAMPLER_STAGES * SAMPLER_STATES_PER_STAGE;
constexpr int RENDER_STATE_STACK_DEPTH = 32;

/// For every state: the value last sent to the device layer (applied) and the value wanted now
/// (requested). A dirty bit is set exactly when the two differ, so setting a state back before the
/// next draw leaves the batch unsplit. Main thread only.
class RenderStateCache {
public:
    RenderStateCache() { init(); }
    void init() { reset_defaults(); }

    void set(int state, uint32_t value);
    void set_sampler(int stage, int state, uint32_t value);
    uint32_t get(int state) const;
    uint32_t get_sampler(int stage, int state) const;
    uint32_t get_sampler_applied(int stage, int state) const;
    void set_float(int state, float value);
    float get_float(int state) const;

    /// Saves all requested values; a full stack logs and saves nothing.
    void push();
    /// Re-requests the values of the top entry; an empty stack logs and re-requests entry 0.
    void pop();
    // Inspection for tests: how deep the state stack is.
    int stack_depth() const { return depth; }

    /// Sends every dirty state to the device layer (gfx_set_render_state, gfx_set_sampler_state).
    void apply_dirty();
    /// Marks every render state and the ten states of stage 0 dirty, then applies.
    void apply_all();
    void reset_defaults();
    /// Appends the requested values of render states 1..35 (140 bytes, little-endian); returns 35.
    int write_states(uint8_t* out) const;

    bool any_dirty = false;  ///< read by the vertex batch on every reservation

private:
    void recompute_any() { any_dirty = render_dirty != 0 || sampler_dirty[0] != 0 || sampler_dirty[1] != 0; }

    uint64_t render_dirty = 0;
    uint64_t sampler_dirty[2] = {0, 0};  // bit k of the 80 sampler indices
    uint32_t applied_render[RENDER_STATE_COUNT] = {};
    uint32_t applied_sampler[SAMPLER_STATE_COUNT] = {};
    uint32_t requested_render[RENDER_STATE_COUNT] = {};
    uint32_t requested_sampler[SAMPLER_STATE_COUNT] = {};
    uint32_t stack[RENDER_STATE_STACK_DEPTH][RENDER_STATE_COUNT + SAMPLER_STATE_COUNT] = {};
    int depth = 0;
};

/// The one cache of the program.
extern RenderStateCache g_render_states;

// Façade: drawing options turned into state numbers. Values are stored even without a device.
void gpu_set_alpha_test(bool on);
void gpu_set_alpha_test_ref(uint32_t ref);
bool gpu_get_alpha_test();
uint32_t gpu_get_alpha_test_ref();
/// 0 normal, 1 additive, 2 max, 3 subtract; anything else is normal.
void gpu_set_blend_mode(int mode);
void gpu_set_blend_factors(uint32_t source, uint32_t destination);
void gpu_set_colour_write(bool red, bool green, bool blue, bool alpha);
void gpu_set_culling(bool on);
void gpu_set_lighting(bool on);
void gpu_set_gouraud(bool on);
void gpu_set_zwrite(bool on);
void gpu_set_ztest(bool wish);
/// Fog from `start` to `end` (room units) in `colour` (0x00BBGGRR).
void gpu_set_fog(bool on, uint32_t colour, int16_t start, int16_t end);
void gpu_set_tex_filter(bool on);
void gpu_set_tex_filter_stage(int stage, bool on);
void gpu_set_tex_repeat(bool on);
void gpu_set_tex_repeat_stage(int stage, bool on);
bool gpu_get_tex_filter();
bool gpu_get_tex_filter_stage(int stage);
bool gpu_get_tex_repeat();
bool gpu_get_tex_repeat_stage(int stage);
/// Re-establishes the whole drawing state (start-up and display reset); needs a device.
void gpu_restore_state();

/// 3D mode: depth testing follows the wish only while it is on (kept here until the 3D mode has its home).
extern bool g_3d_mode;
/// Texture-interpolation default from the start-up flags.
extern bool g_tex_interpolation_default;
