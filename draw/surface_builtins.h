// draw/surface_builtins.h: the drawing family's built-ins for text, fonts and alignment, surfaces
// and the GPU states that scripts set directly.
#pragma once
#include <cstdint>

// Gives the script-callable functions one common shape: a macro states the signature once, and
// each line below supplies just a name. A call's arguments arrive through `args` with their count
// in `argc`, and its answer leaves through `result`; the C++ return type is void, so a caller
// learns nothing from the return itself. The two structs are declared by name alone, which is
// enough for pointers, so this header does not pull in their definitions.
struct ScriptValue;
struct ScriptObject;

// A definition must repeat these five parameter types in this order, or it becomes a separate
// overload and the declared one stays unresolved at link time. New lines go before the #undef,
// which keeps the macro's name out of the files that include this header.
#define SURFACE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

// The plain builtin_draw_text is not in this group: draw/text_builtins.h declares it.
SURFACE_BUILTIN(builtin_draw_text_ext);
SURFACE_BUILTIN(builtin_draw_text_colour);
SURFACE_BUILTIN(builtin_draw_text_ext_colour);
SURFACE_BUILTIN(builtin_draw_text_transformed);
SURFACE_BUILTIN(builtin_draw_text_ext_transformed);
SURFACE_BUILTIN(builtin_draw_text_transformed_colour);
SURFACE_BUILTIN(builtin_draw_text_ext_transformed_colour);
SURFACE_BUILTIN(builtin_string_width);
SURFACE_BUILTIN(builtin_string_height);
SURFACE_BUILTIN(builtin_string_width_ext);
SURFACE_BUILTIN(builtin_string_height_ext);
SURFACE_BUILTIN(builtin_draw_set_font);
SURFACE_BUILTIN(builtin_draw_get_font);
SURFACE_BUILTIN(builtin_draw_set_halign);
SURFACE_BUILTIN(builtin_draw_get_halign);
SURFACE_BUILTIN(builtin_draw_set_valign);
SURFACE_BUILTIN(builtin_draw_get_valign);

// builtin_surface_get_texture is declared with the texture queries in draw/texture_builtins.h.
SURFACE_BUILTIN(builtin_surface_create);
SURFACE_BUILTIN(builtin_surface_create_ext);
SURFACE_BUILTIN(builtin_surface_create_refused);
SURFACE_BUILTIN(builtin_surface_free);
SURFACE_BUILTIN(builtin_surface_exists);
SURFACE_BUILTIN(builtin_surface_get_width);
SURFACE_BUILTIN(builtin_surface_get_height);
SURFACE_BUILTIN(builtin_surface_resize);
SURFACE_BUILTIN(builtin_surface_set_target);
SURFACE_BUILTIN(builtin_surface_set_target_ext);
SURFACE_BUILTIN(builtin_surface_get_target);
SURFACE_BUILTIN(builtin_surface_get_target_stage);
SURFACE_BUILTIN(builtin_surface_reset_target);
SURFACE_BUILTIN(builtin_surface_depth_disable);
SURFACE_BUILTIN(builtin_surface_get_depth_disable);
SURFACE_BUILTIN(builtin_surface_getpixel);
SURFACE_BUILTIN(builtin_surface_getpixel_ext);
SURFACE_BUILTIN(builtin_surface_save);
SURFACE_BUILTIN(builtin_surface_save_part);
SURFACE_BUILTIN(builtin_surface_copy);
SURFACE_BUILTIN(builtin_surface_copy_part);
SURFACE_BUILTIN(builtin_draw_surface);
SURFACE_BUILTIN(builtin_draw_surface_ext);
SURFACE_BUILTIN(builtin_draw_surface_general);
SURFACE_BUILTIN(builtin_draw_surface_part);
SURFACE_BUILTIN(builtin_draw_surface_part_ext);
SURFACE_BUILTIN(builtin_draw_surface_stretched);
SURFACE_BUILTIN(builtin_draw_surface_stretched_ext);
SURFACE_BUILTIN(builtin_draw_surface_tiled);
SURFACE_BUILTIN(builtin_draw_surface_tiled_ext);

SURFACE_BUILTIN(builtin_gpu_set_alpha_test);
SURFACE_BUILTIN(builtin_gpu_get_alpha_test);
SURFACE_BUILTIN(builtin_gpu_set_alpha_test_ref);
SURFACE_BUILTIN(builtin_gpu_get_alpha_test_ref);
SURFACE_BUILTIN(builtin_gpu_set_blend_mode);
SURFACE_BUILTIN(builtin_gpu_set_blend_factors);
SURFACE_BUILTIN(builtin_gpu_set_colour_write);
SURFACE_BUILTIN(builtin_gpu_flush);
SURFACE_BUILTIN(builtin_gpu_set_tex_filter);
SURFACE_BUILTIN(builtin_gpu_set_tex_filter_stage);
SURFACE_BUILTIN(builtin_gpu_set_tex_repeat);
SURFACE_BUILTIN(builtin_gpu_set_tex_repeat_stage);

#undef SURFACE_BUILTIN

/// The largest surface side a script may ask for in a resize.
inline constexpr int32_t SURFACE_SIDE_MAX = 8192;
