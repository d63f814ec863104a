// tests/draw/state_3d_builtins_test.cpp: render- and sampler-state built-ins: their edge cases as one
// table, the whole-state map read and written back, and states set through them read back from GL.
#include "tests/gfx/gfx_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "draw/state_3d_builtins.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/transform.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/log.h"
#include "runtime/world_services.h"
#include "tests/draw/builtin_call_3d.h"

namespace {

using namespace call3d;

/// The 98 values the state map covers, in table order.
std::vector<uint32_t> mapped_states()
{
    // The raw stored words go into one vector, render states first, then eight stage values per
    // sampler entry. Tests compare two such snapshots with ==, so a change to a mapped state shows
    // up even where a test names no particular state.
    std::vector<uint32_t> out;
    for (const StateMapEntry& e : STATE_MAP_RENDER) out.push_back(g_render_states.get(e.state));
    for (const StateMapEntry& e : STATE_MAP_SAMPLER)
        for (int s = 0; s < SAMPLER_STAGES; ++s) out.push_back(g_render_states.get_sampler(s, e.state));
    return out;
}

// The built-ins under test write to the global g_render_states, so both SetUp and TearDown put its
// defaults back and discard a pending error text. Otherwise one test's states or errors would leak
// into the next.
class StateBuiltins : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the set-up would carry on here after the graphics fixture had failed.
        if (HasFatalFailure()) return;
        register_family(true);
        g_render_states.reset_defaults();
        last_error_take();
    }
    void TearDown() override
    {
        last_error_take();
        g_render_states.reset_defaults();
        builtins_free();
        g_format.new_systems = false;
        GfxFixture::TearDown();
    }
};

TEST_F(StateBuiltins, EdgeCases)
{
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"blend mode 1 reads back as 1; four factors (5, 2, 5, 4) read back as -1",
         [] {
             // The setter gives -1 even when it succeeds, and a refused call gives -1 too. Success
             // therefore has to be judged by the states or the error text, not by this result.
             EXPECT_EQ(call_real("gpu_set_blendmode", reals({1})), -1);
             EXPECT_EQ(call_real("gpu_get_blendmode", {}), 1);
             call("gpu_set_blendmode_ext_sepalpha", reals({5, 2, 5, 4}));
             EXPECT_EQ(call_real("gpu_get_blendmode", {}), -1);
             EXPECT_EQ(g_render_states.get(RS_SEPARATE_ALPHA), 1u);
             // Coming from separate factors, a plain mode must overwrite both pairs and clear the
             // separate-alpha flag: mode 3 reads back as factors 1 and 4 for colour and the same
             // for alpha.
             call("gpu_set_blendmode", reals({3}));
             EXPECT_EQ(call_array("gpu_get_blendmode_ext_sepalpha", {}), (std::vector<double>{1, 4, 1, 4}));
             EXPECT_EQ(g_render_states.get(RS_SEPARATE_ALPHA), 0u);
         }},
        {"the two-factor setter takes an array of 3 (its first two); the four-value setters refuse it",
         [] {
             call("gpu_set_blendmode_ext", {array({2, 4, 9})});
             EXPECT_EQ(call_array("gpu_get_blendmode_ext", {}), (std::vector<double>{2, 4}));
             EXPECT_EQ(last_error_take(), "");
             // Taken after the valid two-factor call, so the final comparison shows that the
             // refused calls leave the mapped states as they were, without a partial write.
             const std::vector<uint32_t> before = mapped_states();
             for (const char* name : {"gpu_set_blendmode_ext_sepalpha", "gpu_set_colourwriteenable", "gpu_set_fog"}) {
                 EXPECT_EQ(call_real(name, {array({1, 1, 1})}), -1) << name;
                 EXPECT_NE(last_error_take(), "") << name;
             }
             EXPECT_EQ(call_real("gpu_set_zfunc", reals({1, 2})), -1);
             EXPECT_NE(last_error_take(), "");
             EXPECT_EQ(call_real("gpu_get_zfunc", reals({1})), 0);  // the default, after the error
             EXPECT_NE(last_error_take(), "");
             EXPECT_EQ(mapped_states(), before);
         }},
        {"fog with on = 0 changes only state 13; fog reads back its colour with alpha 255",
         [] {
             // Fog is already off after the reset, so switching it off again must leave the whole
             // snapshot equal; writing the colour or the 10 and 20 passed along would break the
             // comparison.
             const std::vector<uint32_t> before = mapped_states();
             call("gpu_set_fog", reals({0, 0x123456, 10, 20}));
             EXPECT_EQ(mapped_states(), before);
             call("gpu_set_fog", {array({1, 0x123456, 10.5, 20})});
             const std::vector<double> fog = call_array("gpu_get_fog", {});
             // The colour went in as 0x123456 and comes back as 0xFF123456, with the top byte
             // filled in. The 10.5 shows that the distance keeps its fraction.
             EXPECT_EQ(fog, (std::vector<double>{1, double(0xFF123456u), 10.5, 20}));
         }},
        {"anisotropy 0 and 17 log and change nothing; 16 sets all eight stages",
         [] {
             // The debug log is redirected to a local buffer, so the saved channel must be put
             // back before this case returns, or the global would point at a dead object.
             TextBufferChannel log;
             OutputChannel* saved = g_log_debug;
             g_log_debug = &log;
             const std::vector<uint32_t> before = mapped_states();
             call("gpu_set_tex_max_aniso", reals({0}));
             call("gpu_set_tex_max_aniso", reals({17}));
             g_log_debug = saved;
             EXPECT_EQ(mapped_states(), before);
             // The text pointer can be null, and building a std::string from null is undefined,
             // hence the fallback to an empty string.
             EXPECT_NE(std::string(log.text ? log.text : "").find("17"), std::string::npos);
             // The plain setter writes 3 to all eight stages, then the _ext form, whose first
             // argument is the stage, changes stage 5 alone. The loop expects 16 there and 3
             // elsewhere.
             call("gpu_set_tex_max_aniso", reals({3}));
             call("gpu_set_tex_max_aniso_ext", reals({5, 16}));
             for (int s = 0; s < 8; ++s)
                 EXPECT_EQ(call_real("gpu_get_tex_max_aniso_ext", reals({double(s)})), s == 5 ? 16 : 3) << s;
         }},
        {"stages outside 0..7 set nothing and read back the default without an error",
         [] {
             const std::vector<uint32_t> before = mapped_states();
             call("gpu_set_texrepeat_ext", reals({9, 0}));
             call("gpu_set_tex_mip_bias_ext", reals({-1, 2}));
             EXPECT_EQ(mapped_states(), before);
             // Stages 8 and 9 lie past the last valid stage, 7. The value read back depends on the
             // getter: 0 for repeat, -1 for the mip bias.
             EXPECT_EQ(call_real("gpu_get_texrepeat_ext", reals({9})), 0);
             EXPECT_EQ(call_real("gpu_get_tex_mip_bias_ext", reals({8})), -1);
             EXPECT_EQ(last_error_take(), "");
             call("gpu_set_tex_mip_bias_ext", reals({2, -1.5}));
             EXPECT_EQ(call_real("gpu_get_tex_mip_bias_ext", reals({2})), -1.5);
             call("gpu_set_texrepeat", reals({0}));
             EXPECT_EQ(call_real("gpu_get_texrepeat", {}), 0);
             // Repeat off is stored as address value 1. Looking at the V direction of the last
             // stage shows that the setter without a stage reaches beyond stage 0 and beyond one
             // direction.
             EXPECT_EQ(g_render_states.get_sampler(7, SS_ADDRESS_V), 1u);
             call("gpu_set_tex_repeat", reals({1}));  // the second name reaches the same function
             EXPECT_EQ(call_real("gpu_get_tex_repeat", {}), 1);
         }},
        {"colour write mask from four flags, given as values or as one array",
         [] {
             call("gpu_set_colourwriteenable", reals({1, 0, 1, 0}));
             // Each flag is one bit, the first the lowest: flags 1, 0, 1, 0 give 1 + 4 = 5. In the
             // array call below, 7 counts as set and reads back as 1.
             EXPECT_EQ(g_render_states.get(RS_COLOUR_WRITE), 5u);
             call("gpu_set_colorwriteenable", {array({0, 1, 0, 7})});
             EXPECT_EQ(call_array("gpu_get_colourwriteenable", {}), (std::vector<double>{0, 1, 0, 1}));
         }},
    };
    // Each case starts from the default states, and leftover error text is dropped after it, so
    // the cases do not depend on their order in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_render_states.reset_defaults();
        c.run();
        last_error_take();
    }
}

TEST_F(StateBuiltins, StateMapReadAndWrittenBackLeavesEveryState)
{
    // Away from the defaults first, so that the round trip has something to keep.
    call("gpu_set_blendmode_ext_sepalpha", reals({2, 4, 5, 6}));
    // The fractions here and in the next call matter: a map that rounded values to integers would
    // not restore the same words.
    call("gpu_set_fog", reals({1, 0xABCDEF, 12.25, 99.5}));
    call("gpu_set_tex_min_mip_ext", reals({3, 0.75}));
    call("gpu_set_tex_max_aniso_ext", reals({6, 9}));
    call("gpu_set_cullmode", reals({1}));
    const std::vector<uint32_t> before = mapped_states();

    const double id = call_real("gpu_get_state", {});
    ASSERT_GE(id, 0);
    {
        // The registry lookup and the map access happen under the lock, and the block releases it
        // before further built-ins are called.
        DsLockGuard lock;
        ASSERT_EQ(ds_map_size(ds_map_get(int64_t(id))), STATE_MAP_RENDER_ENTRIES + 8 * STATE_MAP_SAMPLER_ENTRIES);
    }
    g_render_states.reset_defaults();
    // Guards the round trip: if the reset had changed nothing, the comparison after gpu_set_state
    // would pass without proving anything.
    ASSERT_NE(mapped_states(), before);
    EXPECT_EQ(call_real("gpu_set_state", reals({id})), -1);
    EXPECT_EQ(mapped_states(), before);

    // Keys that match nothing, a sampler name with stage 12 and a key that is no text are skipped.
    {
        DsLockGuard lock;
        DsMap* map = ds_map_get(int64_t(id));
        // Sampler keys carry the stage number as a suffix, and 12 is beyond stage 7. This pair and
        // the next two must be ignored without raising an error.
        ds_map_add_named_pair(map, "sampler_max_anisotropy12", 2, nullptr);
        ds_map_add_named_pair(map, "no_such_state", 2, nullptr);
        ScriptValue key = real(7), value = real(1);
        ds_map_set(map, &key, &value);
    }
    call("gpu_set_state", reals({id}));
    EXPECT_EQ(mapped_states(), before);
    EXPECT_EQ(last_error_take(), "");
    // An id that belongs to no map is reported as an error, unlike the unknown keys above, which
    // are skipped silently.
    call("gpu_set_state", reals({id + 1000}));
    EXPECT_NE(last_error_take(), "");
}

TEST_F(StateBuiltins, StatesReachOpenGL)
{
    ASSERT_TRUE(gpu_begin_frame());
    call("gpu_set_blendenable", reals({1}));
    // Four different factors, so that a swap of source with destination, or of colour with alpha,
    // would fail one of the checks: 2 becomes GL_ONE, 6 GL_ONE_MINUS_SRC_ALPHA, 5 GL_SRC_ALPHA and
    // 1 GL_ZERO.
    call("gpu_set_blendmode_ext_sepalpha", reals({2, 6, 5, 1}));
    call("gpu_set_ztestenable", reals({1}));
    call("gpu_set_zfunc", reals({5}));
    call("gpu_set_zwriteenable", reals({0}));
    call("gpu_set_cullmode", reals({1}));
    call("gpu_set_colourwriteenable", reals({1, 0, 1, 1}));
    // The cached states have to be applied before GL is queried, so both calls are repeated after
    // the second round of setters as well.
    g_render_states.apply_dirty();
    gfx_apply_pipeline_state(false);
    auto get = [](GLenum what) {
        // glGetIntegerv writes as many values as the queried state has, so the buffer has room for
        // four; the states asked for through this lambda have one. The colour mask has four and is
        // read separately.
        GLint v[4] = {};
        g_gl.glGetIntegerv(what, v);
        return v[0];
    };
    EXPECT_EQ(get(GL_BLEND), 1);
    EXPECT_EQ(get(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(get(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(get(GL_BLEND_SRC_ALPHA), GL_SRC_ALPHA);
    EXPECT_EQ(get(GL_BLEND_DST_ALPHA), GL_ZERO);
    EXPECT_EQ(get(GL_DEPTH_TEST), 1);
    EXPECT_EQ(get(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_EQ(get(GL_DEPTH_WRITEMASK), 0);
    EXPECT_EQ(get(GL_CULL_FACE), 1);
    EXPECT_EQ(get(GL_CULL_FACE_MODE), GL_FRONT);
    GLint mask[4] = {};
    g_gl.glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 0);
    EXPECT_EQ(mask[2], 1);
    EXPECT_EQ(mask[3], 1);
    // Switching off again is checked too, because an apply step that could only enable things
    // would pass the first half. Cull mode 0 disables culling rather than choosing a face.
    call("gpu_set_blendenable", reals({0}));
    call("gpu_set_cullmode", reals({0}));
    g_render_states.apply_dirty();
    gfx_apply_pipeline_state(false);
    EXPECT_EQ(get(GL_BLEND), 0);
    EXPECT_EQ(get(GL_CULL_FACE), 0);
    gpu_present(true);
}

TEST_F(StateBuiltins, FlushesAndTheDebuggerPost)
{
    // Static, so that the lambda below can reach it without a capture. It outlives the test body,
    // hence the clear before use when the test is repeated in one process.
    static std::vector<int> posted;
    posted.clear();
    const WorldServices saved_services = g_world_services;
    g_world_services.debugger_post = [](int32_t code, const char*) { posted.push_back(code); };
    const uint8_t saved = g_debugging_off;
    // The flag is inverted: 0 lets the flush post code 4 to the debugger, and 1 keeps it silent,
    // so the count stays at 1.
    g_debugging_off = 0;
    EXPECT_EQ(call_real("draw_texture_flush", {}), 0);
    EXPECT_EQ(posted, std::vector<int>{4});
    g_debugging_off = 1;
    call("draw_texture_flush", {});
    EXPECT_EQ(posted.size(), 1u);
    register_family(false);  // older games post nothing
    // Posting is allowed again here, so the unchanged count is due to the older function family
    // and not to the flag.
    g_debugging_off = 0;
    call("draw_texture_flush", {});
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(call_real("batch_flush", {}), 0);
    g_debugging_off = saved;
    g_world_services = saved_services;
}

TEST_F(StateBuiltins, OlderSwitchesAndTransforms)
{
    register_family(false);
    ASSERT_TRUE(gpu_begin_frame());
    call("draw3d_set_culling", reals({1}));
    // The older on/off switch stores cull mode 2 when given 1; the argument is not copied through
    // as the mode.
    EXPECT_EQ(g_render_states.get(RS_CULL_MODE), 2u);
    call("draw3d_set_blendenable", reals({0}));
    EXPECT_EQ(g_render_states.get(RS_ALPHA_BLEND), 0u);
    EXPECT_EQ(call_real("draw3d_start", {}), 1);
    EXPECT_TRUE(g_3d_mode);
    call("draw3d_set_ztest", reals({1}));
    EXPECT_EQ(g_render_states.get(RS_DEPTH_TEST), 1u);
    EXPECT_EQ(call_real("draw3d_end", {}), 1);
    EXPECT_FALSE(g_3d_mode);

    EXPECT_EQ(call_real("transform_stack_is_empty", {}), 1);
    call("transform_set_translation", reals({10, 20, 30}));
    EXPECT_EQ(call_real("transform_stack_push", {}), 1);
    call("transform_add_scaling", reals({2, 2, 2}));
    // The scaling is applied after the translation already set: (1 + 10) * 2 = 22, (1 + 20) * 2 =
    // 42, (1 + 30) * 2 = 62. The opposite order would give 12, 22, 32.
    EXPECT_EQ(call_array("transform_vertex", reals({1, 1, 1})), (std::vector<double>{22, 42, 62}));
    EXPECT_EQ(call_real("transform_stack_pop", {}), 1);
    // The pop brings back the translation saved by the push, giving 1 + 10 = 11 and so on. A
    // further pop finds the stack empty and returns 0.
    EXPECT_EQ(call_array("transform_vertex", reals({1, 1, 1})), (std::vector<double>{11, 21, 31}));
    EXPECT_EQ(call_real("transform_stack_pop", {}), 0);
    // The translation is still in force after the failed pop, so it is cleared here before the
    // frame is presented.
    call("transform_set_identity", {});
    gpu_present(true);
}

}  // namespace
