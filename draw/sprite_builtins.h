// draw/sprite_builtins.h: the drawing family's built-ins for sprite frames, backgrounds, 2D shapes,
// paths and user primitives, draw-self and the shape settings.
#pragma once
#include <cstdint>

struct Instance;
struct Room;
struct ScriptValue;
struct ScriptObject;

/// What these built-ins need of the game world besides its services (the current room, for the
/// tiled forms' area): an instance's image index as the world reads it. The default reads the
/// instance's stored image index; the program installs the world's.
struct SpriteBuiltinHooks {
    float (*image_index)(Instance* instance) = nullptr;
};
extern SpriteBuiltinHooks g_sprite_builtin_hooks;

#define SPRITE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

SPRITE_BUILTIN(builtin_draw_sprite);
SPRITE_BUILTIN(builtin_draw_sprite_ext);
SPRITE_BUILTIN(builtin_draw_sprite_general);
SPRITE_BUILTIN(builtin_draw_sprite_part);
SPRITE_BUILTIN(builtin_draw_sprite_part_ext);
SPRITE_BUILTIN(builtin_draw_sprite_stretched);
SPRITE_BUILTIN(builtin_draw_sprite_stretched_ext);
SPRITE_BUILTIN(builtin_draw_sprite_tiled);
SPRITE_BUILTIN(builtin_draw_sprite_tiled_ext);
SPRITE_BUILTIN(builtin_draw_sprite_pos);
SPRITE_BUILTIN(builtin_draw_sprite_vector);
SPRITE_BUILTIN(builtin_draw_sprite_vector_text);
SPRITE_BUILTIN(builtin_draw_self);
SPRITE_BUILTIN(builtin_sprite_point_in_frame);

SPRITE_BUILTIN(builtin_draw_background);
SPRITE_BUILTIN(builtin_draw_background_ext);
SPRITE_BUILTIN(builtin_draw_background_general);
SPRITE_BUILTIN(builtin_draw_background_part);
SPRITE_BUILTIN(builtin_draw_background_part_ext);
SPRITE_BUILTIN(builtin_draw_background_stretched);
SPRITE_BUILTIN(builtin_draw_background_stretched_ext);
SPRITE_BUILTIN(builtin_draw_background_tiled);
SPRITE_BUILTIN(builtin_draw_background_tiled_ext);

SPRITE_BUILTIN(builtin_draw_point);
SPRITE_BUILTIN(builtin_draw_point_colour);
SPRITE_BUILTIN(builtin_draw_line);
SPRITE_BUILTIN(builtin_draw_line_colour);
SPRITE_BUILTIN(builtin_draw_line_width);
SPRITE_BUILTIN(builtin_draw_line_width_colour);
SPRITE_BUILTIN(builtin_draw_arrow);
SPRITE_BUILTIN(builtin_draw_rectangle);
SPRITE_BUILTIN(builtin_draw_rectangle_colour);
SPRITE_BUILTIN(builtin_draw_roundrect);
SPRITE_BUILTIN(builtin_draw_roundrect_colour);
SPRITE_BUILTIN(builtin_draw_roundrect_ext);
SPRITE_BUILTIN(builtin_draw_roundrect_colour_ext);
SPRITE_BUILTIN(builtin_draw_ellipse);
SPRITE_BUILTIN(builtin_draw_ellipse_colour);
SPRITE_BUILTIN(builtin_draw_circle);
SPRITE_BUILTIN(builtin_draw_circle_colour);
SPRITE_BUILTIN(builtin_draw_triangle);
SPRITE_BUILTIN(builtin_draw_triangle_colour);
SPRITE_BUILTIN(builtin_draw_button);
SPRITE_BUILTIN(builtin_draw_healthbar);
SPRITE_BUILTIN(builtin_draw_clear);
SPRITE_BUILTIN(builtin_draw_clear_alpha);
SPRITE_BUILTIN(builtin_draw_path);

SPRITE_BUILTIN(builtin_draw_primitive_begin);
SPRITE_BUILTIN(builtin_draw_primitive_begin_texture);
SPRITE_BUILTIN(builtin_draw_vertex);
SPRITE_BUILTIN(builtin_draw_vertex_colour);
SPRITE_BUILTIN(builtin_draw_vertex_texture);
SPRITE_BUILTIN(builtin_draw_vertex_texture_colour);
SPRITE_BUILTIN(builtin_draw_primitive_end);

SPRITE_BUILTIN(builtin_draw_set_circle_precision);
SPRITE_BUILTIN(builtin_draw_get_circle_precision);
SPRITE_BUILTIN(builtin_draw_set_corner_marks);

#undef SPRITE_BUILTIN
