// gfx/render_state_cache.cpp: requested/applied render and sampler states, their stack and the façade setters.
#include "gfx/render_state_cache.h"

#include <cstring>

#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"

// Collects wanted drawing states in one global cache and sends the device layer only those marked
// dirty. The gpu_set_ functions turn drawing options into numbered states and pass them to set and
// set_sampler, which record the request and a dirty bit; apply_dirty later sends the marked states
// and records them as applied. push and pop save and re-request the requested values alone.
// Options that the state numbers cannot give back, such as the depth-test wish, sit in g_facade,
// from which gpu_restore_state rebuilds the state after start-up or a display reset.
RenderStateCache g_render_states;
bool g_3d_mode = false;
bool g_tex_interpolation_default = true;

namespace {

// Render-state defaults by number. State 0 is never reset. Float states hold IEEE bits.
constexpr uint32_t FLOAT_ONE_BITS = 0x3F800000u;
constexpr uint32_t FLOAT_SIXTEEN_BITS = 0x41800000u;
constexpr uint32_t RENDER_DEFAULTS[RENDER_STATE_COUNT] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4,          // 0..9
    0, 5, 1, 0, 0, 0, 1, 0, FLOAT_ONE_BITS, // 10..18
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8,       // 19..29
    0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,   // 30..35
};
// Indexed by SamplerState and shared by all eight stages. Entry 6 is a float state, so it holds
// the bits of 16.0, while entry 8 is the plain integer 16.
constexpr uint32_t SAMPLER_DEFAULTS[SAMPLER_STATES_PER_STAGE] = {1, 1, 0, 0, 1, 0, FLOAT_SIXTEEN_BITS, 0, 16, 2};
static_assert(sizeof RENDER_DEFAULTS / sizeof RENDER_DEFAULTS[0] == RENDER_STATE_COUNT);

// Façade values kept beside the cache.
struct FacadeState {
    uint8_t filter[SAMPLER_STAGES];
    uint8_t repeat[SAMPLER_STAGES];
    // Kept apart from RS_DEPTH_TEST, which is 0 outside 3D mode whatever the wish, so the wish
    // could not be read back from the cache.
    bool ztest_wish;
    bool fog_on;
    uint32_t fog_colour;
    float fog_start, fog_end;
};
// The constructor of g_render_states assigns this object through reset_defaults before control
// reaches this definition. That works because the initialiser is constant and so is in place
// before any constructor runs.
FacadeState g_facade = {{1, 1, 1, 1, 1, 1, 1, 1}, {0}, true, false, 0, 0.0f, 1.0f};


// Both parts need checking before they are joined into one index: stage 0, state 10 would
// otherwise land on index 10, which is stage 1, state 0.
bool valid_sampler(int stage, int state)
{
    return stage >= 0 && stage < SAMPLER_STAGES && state >= 0 && state < SAMPLER_STATES_PER_STAGE;
}

}  // namespace

void RenderStateCache::set(int i, uint32_t v)
{
    // An unchanged request leaves the dirty bit as it is, so a bit set by reset_defaults survives
    // and the default still gets sent.
    if (i < 0 || i >= RENDER_STATE_COUNT || v == requested_render[i]) return;
    const uint64_t bit = uint64_t(1) << i;
    // Going back to the applied value cancels the pending change: with 1 applied, set to 0 marks
    // the bit and set to 1 clears it, so nothing is sent.
    if (v == applied_render[i]) render_dirty &= ~bit;
    else render_dirty |= bit;
    requested_render[i] = v;
    recompute_any();
}

void RenderStateCache::set_sampler(int stage, int state, uint32_t v)
{
    if (!valid_sampler(stage, state)) return;
    const int k = stage * SAMPLER_STATES_PER_STAGE + state;
    if (v == requested_sampler[k]) return;
    // The 80 indices span two 64-bit words: stage 7, state 9 gives k = 79, which is word 1, bit
    // 15.
    const uint64_t bit = uint64_t(1) << (k & 63);
    if (v == applied_sampler[k]) sampler_dirty[k >> 6] &= ~bit;
    else sampler_dirty[k >> 6] |= bit;
    requested_sampler[k] = v;
    recompute_any();
}

uint32_t RenderStateCache::get(int i) const { return i >= 0 && i < RENDER_STATE_COUNT ? requested_render[i] : 0; }

uint32_t RenderStateCache::get_sampler(int stage, int state) const
{
    return valid_sampler(stage, state) ? requested_sampler[stage * SAMPLER_STATES_PER_STAGE + state] : 0;
}

uint32_t RenderStateCache::get_sampler_applied(int stage, int state) const
{
    return valid_sampler(stage, state) ? applied_sampler[stage * SAMPLER_STATES_PER_STAGE + state] : 0;
}

// Requests are compared as bit patterns, so 0.0 and -0.0 count as different values.
void RenderStateCache::set_float(int state, float value) { set(state, float_bits(value)); }
// Inspection for tests: a float state as the cache holds it.
float RenderStateCache::get_float(int state) const { return bits_float(get(state)); }

void RenderStateCache::push()
{
    if (depth >= RENDER_STATE_STACK_DEPTH) {
        gfx_log_error("render-state stack is full (%d entries); the push is ignored", RENDER_STATE_STACK_DEPTH);
        return;
    }
    // An entry is 36 render values followed by 80 sampler values. The applied values stay out
    // because they describe the device, and g_facade is not saved either.
    std::memcpy(stack[depth], requested_render, sizeof requested_render);
    std::memcpy(stack[depth] + RENDER_STATE_COUNT, requested_sampler, sizeof requested_sampler);
    ++depth;
}

void RenderStateCache::pop()
{
    if (depth > 0) {
        --depth;
    } else {
        gfx_log_error("render-state stack is empty; the pop restores its bottom entry");
        depth = 0;
    }
    // Popping does not erase an entry, so a pop on an empty stack re-requests whatever the last
    // push at depth 0 stored, or zeros if there was none.
    const uint32_t* s = stack[depth];
    // Goes through set rather than copying the array, so that the dirty bits are worked out
    // against what the device has now.
    for (int i = 0; i < RENDER_STATE_COUNT; ++i)
        if (s[i] != requested_render[i]) set(i, s[i]);
    for (int k = 0; k < SAMPLER_STATE_COUNT; ++k)
        if (s[RENDER_STATE_COUNT + k] != requested_sampler[k])
            set_sampler(k / SAMPLER_STATES_PER_STAGE, k % SAMPLER_STATES_PER_STAGE, s[RENDER_STATE_COUNT + k]);
}

// Sends states in ascending number, render states before sampler states. The applied copy must be
// updated with each send, since set compares against it to decide whether a later request is a
// change.
void RenderStateCache::apply_dirty()
{
    if (render_dirty) {
        for (int i = 0; i < RENDER_STATE_COUNT; ++i) {
            if (render_dirty & (uint64_t(1) << i)) {
                gfx_set_render_state(i, requested_render[i]);
                applied_render[i] = requested_render[i];
            }
        }
        render_dirty = 0;
    }
    if (sampler_dirty[0] | sampler_dirty[1]) {
        for (int k = 0; k < SAMPLER_STATE_COUNT; ++k) {
            if (sampler_dirty[k >> 6] & (uint64_t(1) << (k & 63))) {
                gfx_set_sampler_state(k / SAMPLER_STATES_PER_STAGE, k % SAMPLER_STATES_PER_STAGE, requested_sampler[k]);
                applied_sampler[k] = requested_sampler[k];
            }
        }
        sampler_dirty[0] = sampler_dirty[1] = 0;
    }
    any_dirty = false;
}

void RenderStateCache::apply_all()
{
    // Bits 0 to 35, so state 0 is sent as well. The mask relies on the state count staying below
    // 64.
    render_dirty = (uint64_t(1) << RENDER_STATE_COUNT) - 1;
    // The mask is 0x3FF. Stages 1 to 7 are sent only where their bits were already set.
    sampler_dirty[0] |= (uint64_t(1) << SAMPLER_STATES_PER_STAGE) - 1;  // stage 0 only
    recompute_any();
    apply_dirty();
}

// Sends nothing itself: it makes both copies equal to the defaults and marks everything dirty, so
// the next apply carries them to the device. Saved stack entries become unreachable because depth
// returns to 0.
void RenderStateCache::reset_defaults()
{
    g_facade = FacadeState{{1, 1, 1, 1, 1, 1, 1, 1}, {0}, true, false, 0, 0.0f, 1.0f};
    g_gpu_perspective = true;
    // Starts at 1, so state 0 keeps its applied value, which the copy below also makes its
    // requested one.
    for (int i = 1; i < RENDER_STATE_COUNT; ++i) applied_render[i] = RENDER_DEFAULTS[i];
    for (int k = 0; k < SAMPLER_STATE_COUNT; ++k) applied_sampler[k] = SAMPLER_DEFAULTS[k % SAMPLER_STATES_PER_STAGE];
    std::memcpy(requested_render, applied_render, sizeof applied_render);
    std::memcpy(requested_sampler, applied_sampler, sizeof applied_sampler);
    render_dirty = (uint64_t(1) << RENDER_STATE_COUNT) - 1;
    sampler_dirty[0] = ~uint64_t(0);
    // The second word covers indices 64 to 79, giving the mask 0xFFFF.
    sampler_dirty[1] = (uint64_t(1) << (SAMPLER_STATE_COUNT - 64)) - 1;
    any_dirty = true;
    depth = 0;
}

// The caller's buffer must have room for 140 bytes. Shifting fixes the byte order on any host:
// 0x3F800000 is written as 00 00 80 3F. The result counts states, not bytes.
int RenderStateCache::write_states(uint8_t* out) const
{
    for (int i = 1; i < RENDER_STATE_COUNT; ++i) {
        const uint32_t v = requested_render[i];
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 24);
        out += 4;
    }
    return RENDER_STATE_COUNT - 1;
}

// ---- Façade ----

void gpu_set_alpha_test(bool on)
{
    // Without a ready device the request is dropped, and the getter goes on returning the earlier
    // value.
    if (gfx_device_ready()) g_render_states.set(RS_ALPHA_TEST, on ? 1 : 0);
}
void gpu_set_alpha_test_ref(uint32_t ref) { g_render_states.set(RS_ALPHA_REF, ref); }
bool gpu_get_alpha_test() { return g_render_states.get(RS_ALPHA_TEST) != 0; }
uint32_t gpu_get_alpha_test_ref() { return g_render_states.get(RS_ALPHA_REF); }

void gpu_set_blend_mode(int mode)
{
    // The fallback pair equals the table defaults of states 6 and 7.
    uint32_t src = 5, dst = 6;
    switch (mode) {
    case 1: src = 5; dst = 2; break;
    case 2: src = 5; dst = 4; break;
    case 3: src = 1; dst = 4; break;
    default: break;
    }
    gpu_set_blend_factors(src, dst);
}

void gpu_set_blend_factors(uint32_t source, uint32_t destination)
{
    // Colour and alpha factors are kept equal, so a separate alpha factor set earlier is
    // overwritten here.
    g_render_states.set(RS_SRC_BLEND, source);
    g_render_states.set(RS_SRC_BLEND_ALPHA, source);
    g_render_states.set(RS_DST_BLEND, destination);
    g_render_states.set(RS_DST_BLEND_ALPHA, destination);
}

void gpu_set_colour_write(bool red, bool green, bool blue, bool alpha)
{
    // One bit per channel, red lowest: all four on gives 15, the default, and red with alpha gives
    // 9.
    g_render_states.set(RS_COLOUR_WRITE, uint32_t(red) | uint32_t(green) << 1 | uint32_t(blue) << 2 | uint32_t(alpha) << 3);
}

void gpu_set_culling(bool on) { g_render_states.set(RS_CULL_MODE, on ? 2 : 0); }
void gpu_set_lighting(bool on) { g_render_states.set(RS_LIGHTING, on ? 1 : 0); }
void gpu_set_gouraud(bool on) { g_render_states.set(RS_SHADING, on ? 2 : 1); }
void gpu_set_zwrite(bool on) { g_render_states.set(RS_DEPTH_WRITE, on ? 1 : 0); }

void gpu_set_ztest(bool wish)
{
    g_facade.ztest_wish = wish;
    // Changing g_3d_mode does not touch this state; it takes effect on the next call here or in
    // gpu_restore_state.
    g_render_states.set(RS_DEPTH_TEST, g_3d_mode && wish ? 1 : 0);
}

void gpu_set_fog(bool on, uint32_t colour, int16_t start, int16_t end)
{
    g_facade.fog_on = on;
    // Fills the top byte of a 0x00BBGGRR colour: 0x00102030 becomes 0xFF102030.
    g_facade.fog_colour = colour | 0xFF000000u;
    g_facade.fog_start = float(start);
    g_facade.fog_end = float(end);
    if (!on) {
        // The other fog states are left alone, so switching fog off dirties at most this one.
        g_render_states.set(RS_FOG, 0);
        return;
    }
    g_render_states.set(RS_FOG, 1);
    g_render_states.set(RS_FOG_TABLE_MODE, 3);
    g_render_states.set(RS_FOG_COLOUR, g_facade.fog_colour);
    g_render_states.set_float(RS_FOG_START, g_facade.fog_start);
    g_render_states.set_float(RS_FOG_END, g_facade.fog_end);
}

void gpu_set_tex_filter(bool on)
{
    for (int s = 0; s < SAMPLER_STAGES; ++s) {
        g_facade.filter[s] = on;
        g_render_states.set_sampler(s, SS_MAG_FILTER, on ? 1 : 0);
        g_render_states.set_sampler(s, SS_MIN_FILTER, on ? 1 : 0);
    }
}

void gpu_set_tex_filter_stage(int stage, bool on)
{
    if (stage < 0 || stage >= SAMPLER_STAGES) return;
    g_facade.filter[stage] = on;
    g_render_states.set_sampler(stage, SS_MAG_FILTER, on ? 1 : 0);
    g_render_states.set_sampler(stage, SS_MIN_FILTER, on ? 1 : 0);
}

void gpu_set_tex_repeat(bool on)
{
    for (int s = 0; s < SAMPLER_STAGES; ++s) {
        g_facade.repeat[s] = on;
        g_render_states.set_sampler(s, SS_ADDRESS_U, on ? 0 : 1);
        g_render_states.set_sampler(s, SS_ADDRESS_V, on ? 0 : 1);
    }
}

void gpu_set_tex_repeat_stage(int stage, bool on)
{
    if (stage < 0 || stage >= SAMPLER_STAGES) return;
    g_facade.repeat[stage] = on;
    g_render_states.set_sampler(stage, SS_ADDRESS_U, on ? 0 : 1);
    g_render_states.set_sampler(stage, SS_ADDRESS_V, on ? 0 : 1);
}

bool gpu_get_tex_filter() { return g_facade.filter[0] != 0; }
// An out-of-range stage answers with the initial flag, true here and false for repeat.
bool gpu_get_tex_filter_stage(int stage) { return stage < 0 || stage >= SAMPLER_STAGES ? true : g_facade.filter[stage] != 0; }
bool gpu_get_tex_repeat() { return g_facade.repeat[0] != 0; }
// Inspection for tests: the repeat flag of any stage (drawing reads stage 0).
bool gpu_get_tex_repeat_stage(int stage) { return stage < 0 || stage >= SAMPLER_STAGES ? false : g_facade.repeat[stage] != 0; }

void gpu_restore_state()
{
    if (!gfx_device_ready()) return;
    g_batch_base_stage = 0;
    gfx_pipeline_defaults();
    g_render_states.set(RS_ALPHA_BLEND, 1);
    g_render_states.set(RS_DEPTH_TEST, g_3d_mode && g_facade.ztest_wish ? 1 : 0);
    // The distances were stored from int16_t values, which float holds exactly, so converting them
    // back loses nothing.
    gpu_set_fog(g_facade.fog_on, g_facade.fog_colour, int16_t(g_facade.fog_start), int16_t(g_facade.fog_end));
    gfx_set_texture(0, nullptr);
    // Replaces the filter choice of every stage with the start-up default.
    gpu_set_tex_filter(g_tex_interpolation_default);
    gfx_batch_flush();
    // Spreads the flag of stage 0 over all eight stages, replacing their own settings.
    gpu_set_tex_repeat(g_facade.repeat[0] != 0);
    // Must come last, so that the requests made above are sent along with the unchanged states.
    g_render_states.apply_all();
}
