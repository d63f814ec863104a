// draw/state_3d_builtins.h: the 3D switches and world-transform wrappers of the older interface, the
// numbered render and sampler states of the newer one (single values, arrays, a whole-state map),
// and the two flushes.
#pragma once
#include <cstdint>

#include "draw/matrix_builtins.h"

/// The state map: render entries are matched by exact key, sampler entries by key prefix followed
/// by the stage number.
struct StateMapEntry {
    // For a sampler entry this is the front part of the full key, so the stage number has to be
    // split off before the comparison; a render key is compared whole. The key is all that
    // identifies an entry, so it must be unique within its table.
    const char* key;
    // The entry does not say whether this is a render or a sampler state; that is known from the
    // table it sits in.
    int state;
    // Tells code that walks the tables whether the state's value is to be handled as a float or as
    // an integer, since the number alone does not show it.
    bool is_float;
};
// These counts fix the array bounds. An initialiser with too many entries fails to compile, but
// one that is too short compiles and leaves the rest zeroed: 17 entries for 18 places give a last
// entry with a null key. Change the count together with the table.
constexpr int STATE_MAP_RENDER_ENTRIES = 18;
constexpr int STATE_MAP_SAMPLER_ENTRIES = 10;
// A const array has internal linkage by default, so the file that defines the tables must see
// these extern declarations first, or the other files will not link against them.
extern const StateMapEntry STATE_MAP_RENDER[STATE_MAP_RENDER_ENTRIES];
extern const StateMapEntry STATE_MAP_SAMPLER[STATE_MAP_SAMPLER_ENTRIES];

// The macro arrives through the matrix include, so the parameter list shared by these declarations
// is changed there and not here.
BUILTIN_3D(builtin_draw3d_start);
BUILTIN_3D(builtin_draw3d_end);
BUILTIN_3D(builtin_draw3d_set_perspective);
BUILTIN_3D(builtin_draw3d_set_ztest);
BUILTIN_3D(builtin_draw3d_set_depth);
BUILTIN_3D(builtin_draw3d_set_shading);
BUILTIN_3D(builtin_draw3d_set_fog);
BUILTIN_3D(builtin_draw3d_set_culling);
BUILTIN_3D(builtin_draw3d_set_zwrite);
BUILTIN_3D(builtin_draw3d_set_blend_enable);
BUILTIN_3D(builtin_projection_lookat);
BUILTIN_3D(builtin_projection_ext);
BUILTIN_3D(builtin_projection_ortho);
BUILTIN_3D(builtin_projection_perspective);
BUILTIN_3D(builtin_transform_set_identity);
BUILTIN_3D(builtin_transform_set_translation);
BUILTIN_3D(builtin_transform_set_scaling);
BUILTIN_3D(builtin_transform_set_rotation_x);
BUILTIN_3D(builtin_transform_set_rotation_y);
BUILTIN_3D(builtin_transform_set_rotation_z);
BUILTIN_3D(builtin_transform_set_rotation_axis);
BUILTIN_3D(builtin_transform_add_translation);
BUILTIN_3D(builtin_transform_add_scaling);
BUILTIN_3D(builtin_transform_add_rotation_x);
BUILTIN_3D(builtin_transform_add_rotation_y);
BUILTIN_3D(builtin_transform_add_rotation_z);
BUILTIN_3D(builtin_transform_add_rotation_axis);
BUILTIN_3D(builtin_transform_stack_clear);
BUILTIN_3D(builtin_transform_stack_is_empty);
BUILTIN_3D(builtin_transform_stack_push);
BUILTIN_3D(builtin_transform_stack_pop);
BUILTIN_3D(builtin_transform_stack_top);
BUILTIN_3D(builtin_transform_stack_discard);
BUILTIN_3D(builtin_transform_vertex);

// Some names differ from those in draw/surface_builtins.cpp by an underscore alone:
// builtin_gpu_set_blendmode here and builtin_gpu_set_blend_mode there are two functions. Check the
// spelling when binding one to a script name.
BUILTIN_3D(builtin_gpu_set_blendenable);
BUILTIN_3D(builtin_gpu_set_ztestenable);
BUILTIN_3D(builtin_gpu_set_zfunc);
BUILTIN_3D(builtin_gpu_set_zwriteenable);
BUILTIN_3D(builtin_gpu_set_fog);
BUILTIN_3D(builtin_gpu_set_cullmode);
BUILTIN_3D(builtin_gpu_set_blendmode);
BUILTIN_3D(builtin_gpu_set_blendmode_ext);
BUILTIN_3D(builtin_gpu_set_blendmode_ext_sepalpha);
BUILTIN_3D(builtin_gpu_set_colourwriteenable);
BUILTIN_3D(builtin_gpu_set_alphatestenable);
BUILTIN_3D(builtin_gpu_set_alphatestref);
BUILTIN_3D(builtin_gpu_set_alphatestfunc);
BUILTIN_3D(builtin_gpu_set_texfilter);
BUILTIN_3D(builtin_gpu_set_texfilter_ext);
BUILTIN_3D(builtin_gpu_set_texrepeat);
BUILTIN_3D(builtin_gpu_set_texrepeat_ext);
BUILTIN_3D(builtin_gpu_set_tex_mip_filter);
BUILTIN_3D(builtin_gpu_set_tex_mip_filter_ext);
BUILTIN_3D(builtin_gpu_set_tex_mip_bias);
BUILTIN_3D(builtin_gpu_set_tex_mip_bias_ext);
BUILTIN_3D(builtin_gpu_set_tex_min_mip);
BUILTIN_3D(builtin_gpu_set_tex_min_mip_ext);
BUILTIN_3D(builtin_gpu_set_tex_max_mip);
BUILTIN_3D(builtin_gpu_set_tex_max_mip_ext);
BUILTIN_3D(builtin_gpu_set_tex_max_aniso);
BUILTIN_3D(builtin_gpu_set_tex_max_aniso_ext);
BUILTIN_3D(builtin_gpu_set_tex_mip_enable);
BUILTIN_3D(builtin_gpu_set_tex_mip_enable_ext);
// Each setter above has a getter with the same ending, so a new state normally needs a line in
// both groups.
BUILTIN_3D(builtin_gpu_get_blendenable);
BUILTIN_3D(builtin_gpu_get_ztestenable);
BUILTIN_3D(builtin_gpu_get_zfunc);
BUILTIN_3D(builtin_gpu_get_zwriteenable);
BUILTIN_3D(builtin_gpu_get_fog);
BUILTIN_3D(builtin_gpu_get_cullmode);
BUILTIN_3D(builtin_gpu_get_blendmode);
BUILTIN_3D(builtin_gpu_get_blendmode_ext);
BUILTIN_3D(builtin_gpu_get_blendmode_ext_sepalpha);
// This getter and the next three return one part of the blend mode each and have no setter of
// their own.
BUILTIN_3D(builtin_gpu_get_blendmode_src);
BUILTIN_3D(builtin_gpu_get_blendmode_dest);
BUILTIN_3D(builtin_gpu_get_blendmode_srcalpha);
BUILTIN_3D(builtin_gpu_get_blendmode_destalpha);
BUILTIN_3D(builtin_gpu_get_colourwriteenable);
BUILTIN_3D(builtin_gpu_get_alphatestenable);
BUILTIN_3D(builtin_gpu_get_alphatestref);
BUILTIN_3D(builtin_gpu_get_alphatestfunc);
BUILTIN_3D(builtin_gpu_get_texfilter);
BUILTIN_3D(builtin_gpu_get_texfilter_ext);
BUILTIN_3D(builtin_gpu_get_texrepeat);
BUILTIN_3D(builtin_gpu_get_texrepeat_ext);
BUILTIN_3D(builtin_gpu_get_tex_mip_filter);
BUILTIN_3D(builtin_gpu_get_tex_mip_filter_ext);
BUILTIN_3D(builtin_gpu_get_tex_mip_bias);
BUILTIN_3D(builtin_gpu_get_tex_mip_bias_ext);
BUILTIN_3D(builtin_gpu_get_tex_min_mip);
BUILTIN_3D(builtin_gpu_get_tex_min_mip_ext);
BUILTIN_3D(builtin_gpu_get_tex_max_mip);
BUILTIN_3D(builtin_gpu_get_tex_max_mip_ext);
BUILTIN_3D(builtin_gpu_get_tex_max_aniso);
BUILTIN_3D(builtin_gpu_get_tex_max_aniso_ext);
BUILTIN_3D(builtin_gpu_get_tex_mip_enable);
BUILTIN_3D(builtin_gpu_get_tex_mip_enable_ext);
BUILTIN_3D(builtin_gpu_push_state);
BUILTIN_3D(builtin_gpu_pop_state);
BUILTIN_3D(builtin_gpu_get_state);
BUILTIN_3D(builtin_gpu_set_state);
BUILTIN_3D(builtin_batch_flush);
BUILTIN_3D(builtin_texture_flush_all);
