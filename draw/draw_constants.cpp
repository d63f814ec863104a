// draw/draw_constants.cpp: the named constants of drawing. Colours are 0xBBGGRR words with the
// values of the CSS colour keywords of the same names.
#include "draw/draw_constants.h"

#include "gfx/vertex_batch.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"

namespace {

constexpr NamedConstant COLOURS[] = {
    {"colour_aqua", 0xFFFF00},       {"colour_black", 0x000000},  {"colour_blue", 0xFF0000},
    {"colour_dark_grey", 0xA9A9A9},  {"colour_fuchsia", 0xFF00FF}, {"colour_grey", 0x808080},
    {"colour_green", 0x008000},      {"colour_lime", 0x00FF00},   {"colour_light_grey", 0xD3D3D3},
    {"colour_maroon", 0x000080},     {"colour_navy", 0x800000},   {"colour_olive", 0x008080},
    {"colour_orange", 0x00A5FF},     {"colour_purple", 0x800080}, {"colour_red", 0x0000FF},
    {"colour_silver", 0xC0C0C0},     {"colour_teal", 0x808000},   {"colour_white", 0xFFFFFF},
    {"colour_yellow", 0x00FFFF},
};

// Blend modes, then the blend factors of the render states.
constexpr NamedConstant BLENDING[] = {
    {"blend_normal", 0},
    {"blend_add", 1},
    {"blend_max", 2},
    {"blend_subtract", 3},
    {"blend_zero", 1},
    {"blend_one", 2},
    {"blend_src_colour", 3},
    {"blend_inv_src_colour", 4},
    {"blend_src_alpha", 5},
    {"blend_inv_src_alpha", 6},
    {"blend_dest_alpha", 7},
    {"blend_inv_dest_alpha", 8},
    {"blend_dest_colour", 9},
    {"blend_inv_dest_colour", 10},
    {"blend_src_alpha_saturate", 11},
};

constexpr NamedConstant PRIMITIVES[] = {
    {"primitive_point_list", PRIM_POINT_LIST},         {"primitive_line_list", PRIM_LINE_LIST},
    {"primitive_line_strip", PRIM_LINE_STRIP},         {"primitive_triangle_list", PRIM_TRIANGLE_LIST},
    {"primitive_triangle_strip", PRIM_TRIANGLE_STRIP}, {"primitive_triangle_fan", PRIM_TRIANGLE_FAN},
};

constexpr NamedConstant TEXT_ALIGNMENT[] = {
    {"align_left", 0}, {"align_centre", 1}, {"align_right", 2},
    {"align_top", 0},  {"align_middle", 1}, {"align_bottom", 2},
};

// The device matrices scripts read and set, then the render and sampler state values.
constexpr NamedConstant STATES[] = {
    {"matrix_view", 0},
    {"matrix_projection", 1},
    {"matrix_world", 2},
    {"compare_never", 1},
    {"compare_less", 2},
    {"compare_equal", 3},
    {"compare_less_equal", 4},
    {"compare_greater", 5},
    {"compare_not_equal", 6},
    {"compare_greater_equal", 7},
    {"compare_always", 8},
    {"mip_filter_point", 0},
    {"mip_filter_linear", 1},
    {"mip_filter_anisotropic", 2},
    {"mip_off", 0},
    {"mip_on", 1},
    {"mip_marked_only", 2},
    {"surface_rgba8", 0},
    {"surface_rgba16_float", 1},
    {"surface_rgba32_float", 2},
    {"frame_pacing_timer", 0},
    {"frame_pacing_vblank", 1},
};

// Cursor constants of the window: each names a system cursor shape (-1 shows none).
constexpr NamedConstant CURSORS[] = {
    {"cursor_default", 0},     {"cursor_none", -1},       {"cursor_arrow", -2},     {"cursor_cross", -3},
    {"cursor_beam", -4},       {"cursor_size_nesw", -6},  {"cursor_size_ns", -7},   {"cursor_size_nwse", -8},
    {"cursor_size_we", -9},    {"cursor_up_arrow", -10},  {"cursor_hourglass", -11}, {"cursor_drag", -12},
    {"cursor_no", -13},        {"cursor_app_start", -19}, {"cursor_help", -20},     {"cursor_hand", -21},
    {"cursor_size_all", -22},
};

// Particle shapes, emitter distributions and region shapes, then the ready-made effects and their sizes.
constexpr NamedConstant PARTICLES[] = {
    {"particle_shape_pixel", 0},
    {"particle_shape_disk", 1},
    {"particle_shape_square", 2},
    {"particle_shape_line", 3},
    {"particle_shape_star", 4},
    {"particle_shape_circle", 5},
    {"particle_shape_ring", 6},
    {"particle_shape_sphere", 7},
    {"particle_shape_flare", 8},
    {"particle_shape_spark", 9},
    {"particle_shape_explosion", 10},
    {"particle_shape_cloud", 11},
    {"particle_shape_smoke", 12},
    {"particle_shape_snow", 13},
    {"particle_distribution_linear", 0},
    {"particle_distribution_gaussian", 1},
    {"particle_distribution_inverse_gaussian", 2},
    {"particle_region_rectangle", 0},
    {"particle_region_ellipse", 1},
    {"particle_region_diamond", 2},
    {"particle_region_line", 3},
    {"effect_explosion", 0},
    {"effect_ring", 1},
    {"effect_ellipse", 2},
    {"effect_firework", 3},
    {"effect_smoke", 4},
    {"effect_smoke_up", 5},
    {"effect_star", 6},
    {"effect_spark", 7},
    {"effect_flare", 8},
    {"effect_cloud", 9},
    {"effect_rain", 10},
    {"effect_snow", 11},
    {"effect_small", 0},
    {"effect_medium", 1},
    {"effect_large", 2},
};

// Culling by the winding on the screen (front faces are clockwise).
constexpr NamedConstant CULL_MODES[] = {
    {"cull_none", 0},
    {"cull_clockwise", 1},
    {"cull_counterclockwise", 2},
};

}  // namespace

void constants_register_drawing()
{
    constants_add_table(COLOURS);
    constants_add_table(BLENDING);
    constants_add_table(PRIMITIVES);
    constants_add_table(TEXT_ALIGNMENT);
    constants_add_table(STATES);
    constants_add_table(CURSORS);
    constants_add_table(PARTICLES);
}

void constants_register_drawing_groups()
{
    // Only the newer render-state built-ins take a cull mode.
    if (g_format.new_systems) constants_add_table(CULL_MODES);
}
