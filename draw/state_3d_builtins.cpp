// draw/state_3d_builtins.cpp: 3D switches, world-transform wrappers, render and sampler states.
#include "draw/state_3d_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/general_info.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/world_services.h"

// Turns script calls into writes and reads of the shared render and sampler state cache, and
// passes older 3D, projection and transform calls on to the graphics helpers. The newer gpu
// setters and most getters first store a fallback result, then check the argument count, so a
// rejected call changes no state and still leaves a defined result. The cache holds 32-bit words,
// so float states travel as bit patterns in both directions. These two tables name each state for
// the map form: one call writes the whole cache into a map under these keys, and its counterpart
// applies such a map again, so both must use the same names and float flags.
const StateMapEntry STATE_MAP_RENDER[STATE_MAP_RENDER_ENTRIES] = {
    {"depth_test", RS_DEPTH_TEST, false},
    {"depth_write", RS_DEPTH_WRITE, false},
    {"alpha_test", RS_ALPHA_TEST, false},
    {"blend_source", RS_SRC_BLEND, false},
    {"blend_destination", RS_DST_BLEND, false},
    {"cull_mode", RS_CULL_MODE, false},
    {"depth_function", RS_DEPTH_FUNC, false},
    {"alpha_test_reference", RS_ALPHA_REF, false},
    {"alpha_test_function", RS_ALPHA_FUNC, false},
    {"blend_enable", RS_ALPHA_BLEND, false},
    {"fog_enable", RS_FOG, false},
    {"fog_colour", RS_FOG_COLOUR, false},
    {"fog_start", RS_FOG_START, true},
    {"fog_end", RS_FOG_END, true},
    {"colour_write", RS_COLOUR_WRITE, false},
    {"separate_alpha_blend", RS_SEPARATE_ALPHA, false},
    {"blend_source_alpha", RS_SRC_BLEND_ALPHA, false},
    {"blend_destination_alpha", RS_DST_BLEND_ALPHA, false},
};
// Each key here is only a stem: the stage number is appended when a map is written, as in
// sampler_mag_filter0. Reading a map back matches by prefix and stops at the first hit, so no stem
// may be the beginning of another one.
const StateMapEntry STATE_MAP_SAMPLER[STATE_MAP_SAMPLER_ENTRIES] = {
    {"sampler_mag_filter", SS_MAG_FILTER, false},     {"sampler_min_filter", SS_MIN_FILTER, false},
    {"sampler_address_u", SS_ADDRESS_U, false},       {"sampler_address_v", SS_ADDRESS_V, false},
    {"sampler_mip_filter", SS_MIP_FILTER, false},     {"sampler_min_lod", SS_MIN_LOD, true},
    {"sampler_max_lod", SS_MAX_LOD, true},            {"sampler_lod_bias", SS_LOD_BIAS, true},
    {"sampler_max_anisotropy", SS_MAX_ANISOTROPY, false}, {"sampler_mip_enable", SS_MIP_MODE, false},
};


namespace {

RenderStateCache& rs() { return g_render_states; }


// Reports a wrong argument count by name and returns false. Callers store their fallback result
// before calling this, so on false they can simply return.
bool count_is(const char* builtin, int32_t argc, int32_t want)
{
    if (argc == want) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s: expects %d argument%s, got %d", builtin, int(want), want == 1 ? "" : "s",
                  int(argc));
    runtime_error(text, false);
    return false;
}

/// The values of an array-or-arguments setter: `want` arguments, or one array argument whose first
/// row holds exactly `want` (at least `want` when `at_least`). Null after a reported error.
const ScriptValue* values_of(const char* builtin, int32_t argc, const ScriptValue* args, int32_t want, bool at_least)
{
    // Plain arguments are tried first and returned as they are. Otherwise the returned pointer
    // leads into the array's own row, so it must be used before anything changes that array.
    if (argc == want) return args;
    if (argc == 1 && value_kind(&args[0]) == VALUE_ARRAY && args[0].array && args[0].array->row_count >= 1) {
        // Only the first row is looked at; further rows are ignored.
        const ValueArrayRow& row = args[0].array->rows[0];
        // With at_least, a longer row is accepted and the caller reads just its leading values:
        // want 2 and a row of 4 uses items 0 and 1.
        if (row.count == want || (at_least && row.count > want)) return row.items;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s: expects %d values, as arguments or in one array", builtin, int(want));
    runtime_error(text, false);
    return nullptr;
}

void set_all_stages(int state, uint32_t value)
{
    for (int s = 0; s < SAMPLER_STAGES; ++s) rs().set_sampler(s, state, value);
}

// The unsigned comparison checks both ends at once: stage -1 becomes 4294967295 and fails like a
// stage that is too high. A stage out of range is ignored without an error.
void set_stage(int32_t stage, int state, uint32_t value)
{
    if (uint32_t(stage) < uint32_t(SAMPLER_STAGES)) rs().set_sampler(stage, state, value);
}

// A double holds every 32-bit unsigned value exactly, so a word with its top bit set reaches the
// script as a large positive number, not a negative one.
void result_unsigned(ScriptValue* r, uint32_t v) { value_set_real(r, double(v)); }

// Written without a closing semicolon so that each body can extend the comma expression with its
// own unused parameters.
#define NO_SELF (void)self, (void)other

}  // namespace

// ---- Older switches ----

BUILTIN_3D(builtin_draw3d_start)
{
    // The switches in this group do not check argc, so those that read args rely on the caller
    // having supplied enough arguments.
    NO_SELF, (void)argc, (void)args;
    gpu_set_3d_mode(true);
    value_set_real(result, 1);
}

BUILTIN_3D(builtin_draw3d_end)
{
    NO_SELF, (void)argc, (void)args;
    gpu_set_3d_mode(false);
    value_set_real(result, 1);
}

// Unlike the start and end switches above, this one and the five below leave result as the caller
// prepared it.
BUILTIN_3D(builtin_draw3d_set_perspective) { NO_SELF, (void)result, (void)argc; gpu_set_perspective(arg_bool(args, 0)); }
BUILTIN_3D(builtin_draw3d_set_ztest) { NO_SELF, (void)result, (void)argc; gpu_set_ztest(arg_bool(args, 0)); }
BUILTIN_3D(builtin_draw3d_set_depth) { NO_SELF, (void)result, (void)argc; draw_set_depth(arg_double(args, 0)); }
BUILTIN_3D(builtin_draw3d_set_shading) { NO_SELF, (void)result, (void)argc; gpu_set_gouraud(arg_bool(args, 0)); }
BUILTIN_3D(builtin_draw3d_set_culling) { NO_SELF, (void)result, (void)argc; gpu_set_culling(arg_bool(args, 0)); }
BUILTIN_3D(builtin_draw3d_set_zwrite) { NO_SELF, (void)result, (void)argc; gpu_set_zwrite(arg_bool(args, 0)); }

BUILTIN_3D(builtin_draw3d_set_fog)
{
    NO_SELF, (void)result, (void)argc;
    const bool on = arg_bool(args, 0);
    const double colour = std::nearbyint(arg_double(args, 1));
    // The remainder by 2^32 keeps the value inside the range of int64_t before the cast, and the
    // unsigned cast then wraps negatives: 4294967297 gives 1 and -1 gives 4294967295. Infinity and
    // NaN have no defined integer conversion, so they become 0.
    const uint32_t c = std::isfinite(colour) ? uint32_t(int64_t(std::fmod(colour, 4294967296.0))) : 0u;
    // The distances are whole numbers narrowed to 16 bits here, so the usable range is -32768 to
    // 32767. The newer gpu_set_fog keeps fractions and stores floats.
    gpu_set_fog(on, c, int16_t(arg_int(args, 2)), int16_t(arg_int(args, 3)));
}

BUILTIN_3D(builtin_draw3d_set_blend_enable)
{
    NO_SELF, (void)result, (void)argc;
    // The integer is stored as given instead of being reduced to 0 or 1; gpu_get_blendenable does
    // that reduction when it reads the state.
    rs().set(RS_ALPHA_BLEND, uint32_t(arg_int(args, 0)));
}

// ---- Older transform and projection wrappers ----

BUILTIN_3D(builtin_projection_lookat)
{
    NO_SELF, (void)result, (void)argc;
    // The nine values are passed on in script order, so the script's argument order has to stay
    // the same as the helper's parameter order. The same holds for the other projection wrappers.
    set_projection_lookat(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3),
                          arg_double(args, 4), arg_double(args, 5), arg_double(args, 6), arg_double(args, 7),
                          arg_double(args, 8));
}

BUILTIN_3D(builtin_projection_ext)
{
    NO_SELF, (void)result, (void)argc;
    set_projection_ext(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3),
                       arg_double(args, 4), arg_double(args, 5), arg_double(args, 6), arg_double(args, 7),
                       arg_double(args, 8), arg_double(args, 9), arg_double(args, 10), arg_double(args, 11),
                       arg_double(args, 12));
}

BUILTIN_3D(builtin_projection_ortho)
{
    NO_SELF, (void)result, (void)argc;
    set_projection_ortho(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3),
                         arg_double(args, 4));
}

BUILTIN_3D(builtin_projection_perspective)
{
    NO_SELF, (void)result, (void)argc;
    set_projection_perspective(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3),
                               arg_double(args, 4));
}

BUILTIN_3D(builtin_transform_set_identity) { NO_SELF, (void)result, (void)argc, (void)args; transform_set_identity(); }
BUILTIN_3D(builtin_transform_set_translation)
{
    NO_SELF, (void)result, (void)argc;
    transform_set_translation(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2));
}
BUILTIN_3D(builtin_transform_set_scaling)
{
    NO_SELF, (void)result, (void)argc;
    transform_set_scaling(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2));
}
BUILTIN_3D(builtin_transform_set_rotation_x) { NO_SELF, (void)result, (void)argc; transform_set_rotation_x(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_set_rotation_y) { NO_SELF, (void)result, (void)argc; transform_set_rotation_y(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_set_rotation_z) { NO_SELF, (void)result, (void)argc; transform_set_rotation_z(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_set_rotation_axis)
{
    NO_SELF, (void)result, (void)argc;
    transform_set_rotation_axis(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3));
}
BUILTIN_3D(builtin_transform_add_translation)
{
    NO_SELF, (void)result, (void)argc;
    transform_add_translation(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2));
}
BUILTIN_3D(builtin_transform_add_scaling)
{
    NO_SELF, (void)result, (void)argc;
    transform_add_scaling(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2));
}
BUILTIN_3D(builtin_transform_add_rotation_x) { NO_SELF, (void)result, (void)argc; transform_add_rotation_x(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_add_rotation_y) { NO_SELF, (void)result, (void)argc; transform_add_rotation_y(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_add_rotation_z) { NO_SELF, (void)result, (void)argc; transform_add_rotation_z(arg_double(args, 0)); }
BUILTIN_3D(builtin_transform_add_rotation_axis)
{
    NO_SELF, (void)result, (void)argc;
    transform_add_rotation_axis(arg_double(args, 0), arg_double(args, 1), arg_double(args, 2), arg_double(args, 3));
}
BUILTIN_3D(builtin_transform_stack_clear) { NO_SELF, (void)result, (void)argc, (void)args; transform_stack_clear(); }
BUILTIN_3D(builtin_transform_stack_is_empty)
{
    NO_SELF, (void)argc, (void)args;
    // The helper's bool becomes 1 or 0 so that a script can test it; push, pop, top and discard
    // below report their outcome the same way.
    value_set_real(result, transform_stack_empty() ? 1 : 0);
}
BUILTIN_3D(builtin_transform_stack_push) { NO_SELF, (void)argc, (void)args; value_set_real(result, transform_stack_push() ? 1 : 0); }
BUILTIN_3D(builtin_transform_stack_pop) { NO_SELF, (void)argc, (void)args; value_set_real(result, transform_stack_pop() ? 1 : 0); }
BUILTIN_3D(builtin_transform_stack_top) { NO_SELF, (void)argc, (void)args; value_set_real(result, transform_stack_top() ? 1 : 0); }
BUILTIN_3D(builtin_transform_stack_discard)
{
    NO_SELF, (void)argc, (void)args;
    value_set_real(result, transform_stack_discard() ? 1 : 0);
}
BUILTIN_3D(builtin_transform_vertex)
{
    NO_SELF, (void)argc;
    // The coordinates are copied into locals so that the transform works on them and the script's
    // own arguments stay unchanged.
    double x = arg_double(args, 0), y = arg_double(args, 1), z = arg_double(args, 2);
    transform_point(x, y, z);
    value_make_real_array(result, 3, x, y, z);
}

// ---- Newer setters ----

#define SETTER_1(name, label, expression)          \
    BUILTIN_3D(name)                               \
    {                                              \
        NO_SELF;                                   \
        value_set_real(result, -1);                \
        if (!count_is(label, argc, 1)) return;     \
        expression;                                \
    }

// Each setter made by this macro leaves -1 as its result even when it succeeds, so the result does
// not tell success from failure. Depth write and alpha test go through arg_bool and are stored as
// exactly 1 or 0, while the others store the integer as it was passed.
SETTER_1(builtin_gpu_set_blendenable, "gpu_set_blendenable", rs().set(RS_ALPHA_BLEND, uint32_t(arg_int(args, 0))))
SETTER_1(builtin_gpu_set_ztestenable, "gpu_set_ztestenable", rs().set(RS_DEPTH_TEST, uint32_t(arg_int(args, 0))))
SETTER_1(builtin_gpu_set_zfunc, "gpu_set_zfunc", rs().set(RS_DEPTH_FUNC, uint32_t(arg_int(args, 0))))
SETTER_1(builtin_gpu_set_zwriteenable, "gpu_set_zwriteenable", rs().set(RS_DEPTH_WRITE, arg_bool(args, 0) ? 1 : 0))
SETTER_1(builtin_gpu_set_cullmode, "gpu_set_cullmode", rs().set(RS_CULL_MODE, uint32_t(arg_int(args, 0))))
SETTER_1(builtin_gpu_set_alphatestenable, "gpu_set_alphatestenable", rs().set(RS_ALPHA_TEST, arg_bool(args, 0) ? 1 : 0))
SETTER_1(builtin_gpu_set_alphatestref, "gpu_set_alphatestref", rs().set(RS_ALPHA_REF, uint32_t(arg_int(args, 0))))
SETTER_1(builtin_gpu_set_alphatestfunc, "gpu_set_alphatestfunc", rs().set(RS_ALPHA_FUNC, uint32_t(arg_int(args, 0))))

BUILTIN_3D(builtin_gpu_set_fog)
{
    NO_SELF;
    value_set_real(result, -1);
    // The four values may come as separate arguments or as one array, which must then hold exactly
    // four.
    const ScriptValue* v = values_of("gpu_set_fog", argc, args, 4, false);
    if (!v) return;
    const int32_t on = arg_int(v, 0);
    const uint32_t colour = uint32_t(arg_int(v, 1));
    const float start = arg_float(v, 2), end = arg_float(v, 3);
    rs().set(RS_FOG, uint32_t(on));
    // Switching fog off leaves the colour and distances in the cache untouched, so gpu_get_fog
    // still returns the earlier ones.
    if (on == 0) return;
    // The low 24 bits are kept and the top byte is forced to 0xFF, so 0x123456 is stored as
    // 0xFF123456. The getter returns the stored word with that top byte included.
    rs().set(RS_FOG_COLOUR, (colour & 0xFFFFFFu) | 0xFF000000u);
    // The cache takes only 32-bit words, so the float's bit pattern is stored, not its rounded
    // value: 1.0 goes in as 0x3F800000. Readers must turn it back with bits_float.
    rs().set(RS_FOG_START, float_bits(start));
    rs().set(RS_FOG_END, float_bits(end));
}

BUILTIN_3D(builtin_gpu_set_blendmode)
{
    NO_SELF;
    value_set_real(result, -1);
    if (!count_is("gpu_set_blendmode", argc, 1)) return;
    // This pair serves mode 0 and also any mode the switch does not list. Modes 1 and 2 replace
    // only the destination, giving 5,2 and 5,4; mode 3 replaces both, giving 1,4.
    // gpu_get_blendmode holds the reverse of this mapping, so the two must change together.
    uint32_t src = 5, dst = 6;
    switch (arg_int(args, 0)) {
    case 1: dst = 2; break;
    case 2: dst = 4; break;
    case 3: src = 1, dst = 4; break;
    default: break;
    }
    rs().set(RS_SRC_BLEND, src);
    rs().set(RS_DST_BLEND, dst);
    // The alpha pair is written as a copy of the colour pair although separate alpha is turned off
    // below. gpu_get_blendmode compares the two pairs and would return -1 if old alpha factors
    // were left behind.
    rs().set(RS_SRC_BLEND_ALPHA, src);
    rs().set(RS_DST_BLEND_ALPHA, dst);
    rs().set(RS_SEPARATE_ALPHA, 0);
}

BUILTIN_3D(builtin_gpu_set_blendmode_ext)
{
    NO_SELF;
    value_set_real(result, -1);
    // An array longer than two is accepted here, so the four-value array of the sepalpha form also
    // works; its first two values are then used for both colour and alpha.
    const ScriptValue* v = values_of("gpu_set_blendmode_ext", argc, args, 2, true);
    if (!v) return;
    const uint32_t src = uint32_t(arg_int(v, 0)), dst = uint32_t(arg_int(v, 1));
    rs().set(RS_SRC_BLEND, src);
    rs().set(RS_SRC_BLEND_ALPHA, src);
    rs().set(RS_DST_BLEND, dst);
    rs().set(RS_DST_BLEND_ALPHA, dst);
    rs().set(RS_SEPARATE_ALPHA, 0);
}

BUILTIN_3D(builtin_gpu_set_blendmode_ext_sepalpha)
{
    NO_SELF;
    value_set_real(result, -1);
    const ScriptValue* v = values_of("gpu_set_blendmode_ext_sepalpha", argc, args, 4, false);
    if (!v) return;
    // The order is colour source, colour destination, alpha source, alpha destination, the same
    // order in which the matching getter returns them.
    const uint32_t a = uint32_t(arg_int(v, 0)), b = uint32_t(arg_int(v, 1)), c = uint32_t(arg_int(v, 2)),
                   d = uint32_t(arg_int(v, 3));
    rs().set(RS_SRC_BLEND, a);
    rs().set(RS_DST_BLEND, b);
    rs().set(RS_SRC_BLEND_ALPHA, c);
    rs().set(RS_DST_BLEND_ALPHA, d);
    // This flag is what marks the alpha pair as separate; the other two blend mode setters clear
    // it again.
    rs().set(RS_SEPARATE_ALPHA, 1);
}

BUILTIN_3D(builtin_gpu_set_colourwriteenable)
{
    NO_SELF;
    value_set_real(result, -1);
    const ScriptValue* v = values_of("gpu_set_colourwriteenable", argc, args, 4, false);
    if (!v) return;
    // Each nonzero value sets one bit, from bit 0 for the first to bit 3 for the fourth, so 1, 1,
    // 1, 0 gives 7. Any nonzero number counts as on.
    const uint32_t mask = (arg_int(v, 0) != 0 ? 1u : 0u) | (arg_int(v, 1) != 0 ? 2u : 0u) |
                          (arg_int(v, 2) != 0 ? 4u : 0u) | (arg_int(v, 3) != 0 ? 8u : 0u);
    rs().set(RS_COLOUR_WRITE, mask);
}

// Builds a pair of setters from one action: the plain form runs it for every stage, the _ext form
// for the stage in its first argument. The action is pasted in as text and relies on the local
// names stage, value_args and value_index, so both bodies must declare all three. The index is 0
// in the plain form and 1 in the _ext form, because the stage comes first there. A stage out of
// range returns before the action runs.
#define SAMPLER_SETTERS(plain, ext, label, apply)                   \
    BUILTIN_3D(plain)                                               \
    {                                                               \
        NO_SELF;                                                    \
        value_set_real(result, -1);                                 \
        if (!count_is(label, argc, 1)) return;                      \
        for (int stage = 0; stage < SAMPLER_STAGES; ++stage) {      \
            const ScriptValue* value_args = args;                   \
            const int value_index = 0;                              \
            apply;                                                  \
        }                                                           \
    }                                                               \
    BUILTIN_3D(ext)                                                 \
    {                                                               \
        NO_SELF;                                                    \
        value_set_real(result, -1);                                 \
        if (!count_is(label "_ext", argc, 2)) return;               \
        const int32_t stage = arg_int(args, 0);                     \
        if (uint32_t(stage) >= uint32_t(SAMPLER_STAGES)) return;    \
        const ScriptValue* value_args = args;                       \
        const int value_index = 1;                                  \
        apply;                                                      \
    }

// These three helpers work only inside SAMPLER_SETTERS, whose locals they use. They are single
// expressions, so two of them can be joined by a comma within one action.
#define ON_TO(state, on_value, off_value) \
    rs().set_sampler(stage, state, arg_bool(value_args, value_index) ? on_value : off_value)
#define INT_TO(state) rs().set_sampler(stage, state, uint32_t(arg_int(value_args, value_index)))
#define FLOAT_TO(state) rs().set_sampler(stage, state, float_bits(arg_float(value_args, value_index)))

// The outer parentheses keep the comma between the two writes from splitting the macro argument.
// Texture repeat below is stored inverted: true writes 0 and false writes 1 to both address
// states, and its getter therefore tests for 0.
SAMPLER_SETTERS(builtin_gpu_set_texfilter, builtin_gpu_set_texfilter_ext, "gpu_set_texfilter",
                (ON_TO(SS_MAG_FILTER, 1u, 0u), ON_TO(SS_MIN_FILTER, 1u, 0u)))
SAMPLER_SETTERS(builtin_gpu_set_texrepeat, builtin_gpu_set_texrepeat_ext, "gpu_set_texrepeat",
                (ON_TO(SS_ADDRESS_U, 0u, 1u), ON_TO(SS_ADDRESS_V, 0u, 1u)))
SAMPLER_SETTERS(builtin_gpu_set_tex_mip_filter, builtin_gpu_set_tex_mip_filter_ext, "gpu_set_tex_mip_filter",
                INT_TO(SS_MIP_FILTER))
SAMPLER_SETTERS(builtin_gpu_set_tex_mip_bias, builtin_gpu_set_tex_mip_bias_ext, "gpu_set_tex_mip_bias",
                FLOAT_TO(SS_LOD_BIAS))
SAMPLER_SETTERS(builtin_gpu_set_tex_min_mip, builtin_gpu_set_tex_min_mip_ext, "gpu_set_tex_min_mip",
                FLOAT_TO(SS_MIN_LOD))
SAMPLER_SETTERS(builtin_gpu_set_tex_max_mip, builtin_gpu_set_tex_max_mip_ext, "gpu_set_tex_max_mip",
                FLOAT_TO(SS_MAX_LOD))
SAMPLER_SETTERS(builtin_gpu_set_tex_mip_enable, builtin_gpu_set_tex_mip_enable_ext, "gpu_set_tex_mip_enable",
                INT_TO(SS_MIP_MODE))

namespace {

// A negative stage means every stage. A value outside 1 to 16 is not clamped: nothing is stored,
// and a line goes to the debug log if there is one, with no script error.
void set_aniso(int32_t stage_or_all, int32_t value)
{
    if (value < 1 || value > 16) {
        if (g_log_debug) g_log_debug->print("gpu_set_tex_max_aniso: %d is outside 1..16; nothing set\n", int(value));
        return;
    }
    if (stage_or_all < 0)
        set_all_stages(SS_MAX_ANISOTROPY, uint32_t(value));
    else
        set_stage(stage_or_all, SS_MAX_ANISOTROPY, uint32_t(value));
}

}  // namespace

BUILTIN_3D(builtin_gpu_set_tex_max_aniso)
{
    NO_SELF;
    value_set_real(result, -1);
    if (!count_is("gpu_set_tex_max_aniso", argc, 1)) return;
    set_aniso(-1, arg_int(args, 0));
}

BUILTIN_3D(builtin_gpu_set_tex_max_aniso_ext)
{
    NO_SELF;
    value_set_real(result, -1);
    if (!count_is("gpu_set_tex_max_aniso_ext", argc, 2)) return;
    const int32_t stage = arg_int(args, 0);
    // This check has to come before set_aniso, which would take a negative stage from the script
    // as a request to change all stages.
    if (uint32_t(stage) >= uint32_t(SAMPLER_STAGES)) return;
    set_aniso(stage, arg_int(args, 1));
}

// ---- Newer getters ----

#define GETTER(name, label, fallback, expression)  \
    BUILTIN_3D(name)                               \
    {                                              \
        NO_SELF, (void)args;                       \
        value_set_real(result, fallback);          \
        if (!count_is(label, argc, 0)) return;     \
        expression;                                \
    }

// These getters take no arguments and answer 0 after a wrong count. On/off states are compared
// with 0, so a stored 2 reads as 1; the remaining states return the stored word unchanged.
GETTER(builtin_gpu_get_blendenable, "gpu_get_blendenable", 0, value_set_real(result, rs().get(RS_ALPHA_BLEND) != 0))
GETTER(builtin_gpu_get_ztestenable, "gpu_get_ztestenable", 0, value_set_real(result, rs().get(RS_DEPTH_TEST) != 0))
GETTER(builtin_gpu_get_zfunc, "gpu_get_zfunc", 0, result_unsigned(result, rs().get(RS_DEPTH_FUNC)))
GETTER(builtin_gpu_get_zwriteenable, "gpu_get_zwriteenable", 0, value_set_real(result, rs().get(RS_DEPTH_WRITE) != 0))
GETTER(builtin_gpu_get_cullmode, "gpu_get_cullmode", 0, result_unsigned(result, rs().get(RS_CULL_MODE)))
GETTER(builtin_gpu_get_blendmode_src, "gpu_get_blendmode_src", 0, result_unsigned(result, rs().get(RS_SRC_BLEND)))
GETTER(builtin_gpu_get_blendmode_dest, "gpu_get_blendmode_dest", 0, result_unsigned(result, rs().get(RS_DST_BLEND)))
GETTER(builtin_gpu_get_blendmode_srcalpha, "gpu_get_blendmode_srcalpha", 0,
       result_unsigned(result, rs().get(RS_SRC_BLEND_ALPHA)))
GETTER(builtin_gpu_get_blendmode_destalpha, "gpu_get_blendmode_destalpha", 0,
       result_unsigned(result, rs().get(RS_DST_BLEND_ALPHA)))
GETTER(builtin_gpu_get_alphatestenable, "gpu_get_alphatestenable", 0,
       value_set_real(result, rs().get(RS_ALPHA_TEST) != 0))
GETTER(builtin_gpu_get_alphatestref, "gpu_get_alphatestref", 0, result_unsigned(result, rs().get(RS_ALPHA_REF)))
GETTER(builtin_gpu_get_alphatestfunc, "gpu_get_alphatestfunc", 0, result_unsigned(result, rs().get(RS_ALPHA_FUNC)))

BUILTIN_3D(builtin_gpu_get_fog)
{
    // No count check is made here, so extra arguments are ignored and the array is always built.
    NO_SELF, (void)argc, (void)args;
    // The order matches gpu_set_fog: switch, colour, start, end. The two distances are decoded
    // from their bit patterns, while the colour is returned as a plain unsigned number.
    value_make_real_array(result, 4, double(rs().get(RS_FOG) != 0), double(rs().get(RS_FOG_COLOUR)),
                          double(bits_float(rs().get(RS_FOG_START))), double(bits_float(rs().get(RS_FOG_END))));
}

BUILTIN_3D(builtin_gpu_get_blendmode)
{
    NO_SELF, (void)args;
    value_set_real(result, -1);
    if (!count_is("gpu_get_blendmode", argc, 0)) return;
    const uint32_t a = rs().get(RS_SRC_BLEND), b = rs().get(RS_DST_BLEND), c = rs().get(RS_SRC_BLEND_ALPHA),
                   d = rs().get(RS_DST_BLEND_ALPHA);
    // A simple mode uses the same factors for colour and alpha, so differing pairs keep the -1
    // stored above. The separate alpha flag itself is not consulted.
    if (a != c || b != d) return;
    // Undoes the mapping in gpu_set_blendmode: 5,6 reads as 0 and 1,4 as 3. A pair that belongs to
    // none of the four modes leaves -1.
    if (a == 5 && b == 6) value_set_real(result, 0);
    else if (a == 5 && b == 2) value_set_real(result, 1);
    else if (a == 5 && b == 4) value_set_real(result, 2);
    else if (a == 1 && b == 4) value_set_real(result, 3);
}

BUILTIN_3D(builtin_gpu_get_blendmode_ext)
{
    NO_SELF, (void)args;
    value_set_real(result, -1);
    if (!count_is("gpu_get_blendmode_ext", argc, 0)) return;
    // Only the colour factors are returned, so alpha factors set separately do not show here; the
    // sepalpha getter returns both pairs.
    value_make_real_array(result, 2, double(rs().get(RS_SRC_BLEND)), double(rs().get(RS_DST_BLEND)));
}

BUILTIN_3D(builtin_gpu_get_blendmode_ext_sepalpha)
{
    NO_SELF, (void)args;
    value_set_real(result, -1);
    if (!count_is("gpu_get_blendmode_ext_sepalpha", argc, 0)) return;
    value_make_real_array(result, 4, double(rs().get(RS_SRC_BLEND)), double(rs().get(RS_DST_BLEND)),
                          double(rs().get(RS_SRC_BLEND_ALPHA)), double(rs().get(RS_DST_BLEND_ALPHA)));
}

BUILTIN_3D(builtin_gpu_get_colourwriteenable)
{
    NO_SELF, (void)args;
    value_set_real(result, 0);
    if (!count_is("gpu_get_colourwriteenable", argc, 0)) return;
    const uint32_t m = rs().get(RS_COLOUR_WRITE);
    // The shift binds tighter than the bitwise and, so each term picks out one bit. A mask of 7
    // gives 1, 1, 1, 0, in the order gpu_set_colourwriteenable takes them.
    value_make_real_array(result, 4, double(m & 1), double(m >> 1 & 1), double(m >> 2 & 1), double(m >> 3 & 1));
}

// The plain form reads stage 0 on behalf of all stages, which is exact after a plain setter but
// not after an _ext setter gave stages different values. A wrong count or a stage out of range
// leaves the fallback, and only the wrong count reports an error.
#define SAMPLER_GETTERS(plain, ext, label, fallback, expression)        \
    BUILTIN_3D(plain)                                                    \
    {                                                                    \
        NO_SELF, (void)args;                                             \
        value_set_real(result, fallback);                                \
        if (!count_is(label, argc, 0)) return;                           \
        const int32_t stage = 0;                                         \
        expression;                                                      \
    }                                                                    \
    BUILTIN_3D(ext)                                                      \
    {                                                                    \
        NO_SELF;                                                         \
        value_set_real(result, fallback);                                \
        if (!count_is(label "_ext", argc, 1)) return;                    \
        const int32_t stage = arg_int(args, 0);                          \
        if (uint32_t(stage) >= uint32_t(SAMPLER_STAGES)) return;         \
        expression;                                                      \
    }

#define SAMPLER_U(state) result_unsigned(result, rs().get_sampler(stage, state))
// For states stored as float bit patterns; reading one of them with SAMPLER_U would return the raw
// bits as a huge integer.
#define SAMPLER_F(state) value_set_real(result, double(bits_float(rs().get_sampler(stage, state))))

// The setter writes the magnifying and minifying filters together, so the getter checks only the
// first. Repeat likewise checks only the U address state.
SAMPLER_GETTERS(builtin_gpu_get_texfilter, builtin_gpu_get_texfilter_ext, "gpu_get_texfilter", 0,
                value_set_real(result, rs().get_sampler(stage, SS_MAG_FILTER) == 1))
SAMPLER_GETTERS(builtin_gpu_get_texrepeat, builtin_gpu_get_texrepeat_ext, "gpu_get_texrepeat", 0,
                value_set_real(result, rs().get_sampler(stage, SS_ADDRESS_U) == 0))
SAMPLER_GETTERS(builtin_gpu_get_tex_mip_filter, builtin_gpu_get_tex_mip_filter_ext, "gpu_get_tex_mip_filter", -1,
                SAMPLER_U(SS_MIP_FILTER))
SAMPLER_GETTERS(builtin_gpu_get_tex_mip_bias, builtin_gpu_get_tex_mip_bias_ext, "gpu_get_tex_mip_bias", -1,
                SAMPLER_F(SS_LOD_BIAS))
SAMPLER_GETTERS(builtin_gpu_get_tex_min_mip, builtin_gpu_get_tex_min_mip_ext, "gpu_get_tex_min_mip", -1,
                SAMPLER_F(SS_MIN_LOD))
SAMPLER_GETTERS(builtin_gpu_get_tex_max_mip, builtin_gpu_get_tex_max_mip_ext, "gpu_get_tex_max_mip", -1,
                SAMPLER_F(SS_MAX_LOD))
SAMPLER_GETTERS(builtin_gpu_get_tex_max_aniso, builtin_gpu_get_tex_max_aniso_ext, "gpu_get_tex_max_aniso", -1,
                SAMPLER_U(SS_MAX_ANISOTROPY))
SAMPLER_GETTERS(builtin_gpu_get_tex_mip_enable, builtin_gpu_get_tex_mip_enable_ext, "gpu_get_tex_mip_enable", -1,
                SAMPLER_U(SS_MIP_MODE))

// ---- Whole state ----

BUILTIN_3D(builtin_gpu_push_state) { NO_SELF, (void)result, (void)argc, (void)args; rs().push(); }
BUILTIN_3D(builtin_gpu_pop_state) { NO_SELF, (void)result, (void)argc, (void)args; rs().pop(); }

namespace {

// The table's float flag decides how the word is read: 0x3F800000 is 1 as a float but 1065353216
// as an integer, so a wrong flag spoils the value in the map.
double state_value(uint32_t bits, bool is_float) { return is_float ? double(bits_float(bits)) : double(bits); }

}  // namespace

BUILTIN_3D(builtin_gpu_get_state)
{
    NO_SELF, (void)argc, (void)args;
    value_set_real(result, -1);
    // Held until the function returns, so the map pointer obtained below stays protected while all
    // the entries are added, and the early return releases it too.
    DsLockGuard lock;
    const int32_t id = ds_map_create_from_pairs(0);
    DsMap* map = ds_map_get(id);
    if (!map) return;
    for (const StateMapEntry& e : STATE_MAP_RENDER)
        ds_map_add_named_pair(map, e.key, state_value(rs().get(e.state), e.is_float), nullptr);
    char key[64];
    for (const StateMapEntry& e : STATE_MAP_SAMPLER)
        for (int stage = 0; stage < SAMPLER_STAGES; ++stage) {
            // Adds the stage number to the stem, giving one entry per state and stage.
            // gpu_set_state splits the key at the same place, so this format must not change on
            // one side only.
            std::snprintf(key, sizeof key, "%s%d", e.key, stage);
            ds_map_add_named_pair(map, key, state_value(rs().get_sampler(stage, e.state), e.is_float), nullptr);
        }
    // The id replaces the -1 only once the map is complete. Nothing here frees the map, so the
    // script that asked for it has to destroy it.
    value_set_real(result, id);
}

BUILTIN_3D(builtin_gpu_set_state)
{
    NO_SELF;
    value_set_real(result, -1);
    if (!count_is("gpu_set_state", argc, 1)) return;
    DsLockGuard lock;
    DsMap* map = ds_map_get(arg_int(args, 0));
    if (!map) {
        runtime_error("gpu_set_state: the map does not exist", false);
        return;
    }
    // The walk finds each next entry from the current key, so the body must not add or remove
    // entries. States without an entry in the map keep their present value, so a partly filled map
    // changes just what it names.
    for (DsMapEntry* entry = ds_map_first_key(map); entry; entry = ds_map_next_key(map, &entry->key)) {
        // Keys that are not strings, or have no text, cannot name a state and are skipped without
        // an error.
        if (value_kind(&entry->key) != VALUE_STRING || !entry->key.text || !entry->key.text->text) continue;
        const char* key = entry->key.text->text;
        const ScriptValue* value = &entry->value;
        bool matched = false;
        for (const StateMapEntry& e : STATE_MAP_RENDER)
            if (std::strcmp(key, e.key) == 0) {
                // The single map value is handed to the argument readers as a one-element list,
                // hence index 0. Float states are turned back into bit patterns, the reverse of
                // what state_value did.
                rs().set(e.state, e.is_float ? float_bits(arg_float(value, 0)) : uint32_t(arg_int(value, 0)));
                matched = true;
                break;
            }
        if (matched) continue;
        for (const StateMapEntry& e : STATE_MAP_SAMPLER) {
            const size_t n = std::strlen(e.key);
            // Render names must match in full, but here only the stem is compared, since the stage
            // number follows it. A key that fits no stem is ignored.
            if (std::strncmp(key, e.key, n) != 0) continue;
            // For sampler_mag_filter3 the stem is 18 characters long, so the number is read from
            // "3". If no digits follow the stem, strtol returns 0 and the value goes to stage 0.
            const long stage = std::strtol(key + n, nullptr, 10);
            if (stage >= 0 && stage < SAMPLER_STAGES)
                rs().set_sampler(int(stage), e.state,
                                 e.is_float ? float_bits(arg_float(value, 0)) : uint32_t(arg_int(value, 0)));
            // The stem has been identified, so the search ends even if the stage was out of range
            // and nothing was written.
            break;
        }
    }
}

// ---- Flushes ----

BUILTIN_3D(builtin_batch_flush)
{
    NO_SELF, (void)argc, (void)args;
    gfx_batch_flush();
    value_set_real(result, 0);
}

BUILTIN_3D(builtin_texture_flush_all)
{
    NO_SELF, (void)argc, (void)args;
    // Drawing still waiting in the batch may use textures that are about to be released, so it is
    // sent out first.
    gfx_batch_flush();
    texture_release_all_gpu(false);
    // The debugger message is posted only for the new-systems format with debugging on; the
    // release above happens in either case.
    if (g_format.new_systems && !g_debugging_off) {
        static const char* const text = "texture_flush: every texture's device copy was released";
        g_world_services.debugger_post(4, text);
    }
    value_set_real(result, 0);
}
