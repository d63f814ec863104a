// draw/display_builtins.h: the drawing family's built-ins for colours, the draw colour and alpha,
// display modes, frame pacing settings, the window and pointer, pixel read-back and screenshots,
// the empty stubs of the family and the vector-sprite and skeleton switches.
#pragma once
#include <cstdint>

#include "runtime/native_export.h"

struct ScriptValue;
struct ScriptObject;

#define DISPLAY_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

DISPLAY_BUILTIN(builtin_colour_get_red);
DISPLAY_BUILTIN(builtin_colour_get_green);
DISPLAY_BUILTIN(builtin_colour_get_blue);
DISPLAY_BUILTIN(builtin_colour_get_hue);
DISPLAY_BUILTIN(builtin_colour_get_saturation);
DISPLAY_BUILTIN(builtin_colour_get_value);
DISPLAY_BUILTIN(builtin_colour_make_rgb);
DISPLAY_BUILTIN(builtin_colour_make_hsv);
DISPLAY_BUILTIN(builtin_colour_merge);
DISPLAY_BUILTIN(builtin_draw_set_colour);
DISPLAY_BUILTIN(builtin_draw_get_colour);
DISPLAY_BUILTIN(builtin_draw_set_alpha);
DISPLAY_BUILTIN(builtin_draw_get_alpha);

DISPLAY_BUILTIN(builtin_display_get_width);
DISPLAY_BUILTIN(builtin_display_get_height);
DISPLAY_BUILTIN(builtin_display_get_depth);
DISPLAY_BUILTIN(builtin_display_get_frequency);
DISPLAY_BUILTIN(builtin_display_query_stub);
DISPLAY_BUILTIN(builtin_display_mouse_get_x);
DISPLAY_BUILTIN(builtin_display_mouse_get_y);
DISPLAY_BUILTIN(builtin_display_mouse_set);
DISPLAY_BUILTIN(builtin_display_set_size);
DISPLAY_BUILTIN(builtin_display_set_depth);
DISPLAY_BUILTIN(builtin_display_set_frequency);
DISPLAY_BUILTIN(builtin_display_set_all);
DISPLAY_BUILTIN(builtin_display_test_all);
DISPLAY_BUILTIN(builtin_display_reset);
DISPLAY_BUILTIN(builtin_display_get_outputs);

DISPLAY_BUILTIN(builtin_frame_sleep_margin_set);
DISPLAY_BUILTIN(builtin_frame_sleep_margin_get);
DISPLAY_BUILTIN(builtin_display_set_timing_method);
DISPLAY_BUILTIN(builtin_display_get_timing_method);
DISPLAY_BUILTIN(builtin_draw_set_auto_draw);

DISPLAY_BUILTIN(builtin_window_centre);
DISPLAY_BUILTIN(builtin_window_get_caption);
DISPLAY_BUILTIN(builtin_window_set_caption);
DISPLAY_BUILTIN(builtin_window_get_colour);
DISPLAY_BUILTIN(builtin_window_set_colour);
DISPLAY_BUILTIN(builtin_window_get_cursor);
DISPLAY_BUILTIN(builtin_window_set_cursor);
DISPLAY_BUILTIN(builtin_window_get_fullscreen);
DISPLAY_BUILTIN(builtin_window_set_fullscreen);
DISPLAY_BUILTIN(builtin_window_get_width);
DISPLAY_BUILTIN(builtin_window_get_height);
DISPLAY_BUILTIN(builtin_window_get_x);
DISPLAY_BUILTIN(builtin_window_get_y);
DISPLAY_BUILTIN(builtin_window_set_position);
DISPLAY_BUILTIN(builtin_window_set_size);
DISPLAY_BUILTIN(builtin_window_set_rectangle);
DISPLAY_BUILTIN(builtin_window_set_max_height);
DISPLAY_BUILTIN(builtin_window_set_max_width);
DISPLAY_BUILTIN(builtin_window_set_min_height);
DISPLAY_BUILTIN(builtin_window_set_min_width);
DISPLAY_BUILTIN(builtin_window_mouse_get_x);
DISPLAY_BUILTIN(builtin_window_mouse_get_y);
DISPLAY_BUILTIN(builtin_window_mouse_set);
DISPLAY_BUILTIN(builtin_window_view_mouse_get_x);
DISPLAY_BUILTIN(builtin_window_view_mouse_get_y);
DISPLAY_BUILTIN(builtin_mouse_get_room_x);
DISPLAY_BUILTIN(builtin_mouse_get_room_y);
DISPLAY_BUILTIN(builtin_mouse_events_enabled);

DISPLAY_BUILTIN(builtin_draw_get_pixel);
DISPLAY_BUILTIN(builtin_draw_get_pixel_ext);
DISPLAY_BUILTIN(builtin_screen_save);
DISPLAY_BUILTIN(builtin_screen_save_part);

/// The family's empty stubs: the getters answer the real 0, the setters do nothing.
DISPLAY_BUILTIN(builtin_stub_getter);
DISPLAY_BUILTIN(builtin_stub_setter);

DISPLAY_BUILTIN(builtin_vector_sprite_set_aa);
DISPLAY_BUILTIN(builtin_vector_sprite_set_aa_amount);
DISPLAY_BUILTIN(builtin_vector_sprite_get_aa_amount);
DISPLAY_BUILTIN(builtin_skeleton_set_slot_blend);
DISPLAY_BUILTIN(builtin_skeleton_get_slot_blend);

#undef DISPLAY_BUILTIN

/// Whether skeleton sprites blend their slots; switched by a built-in, read by the skeleton drawer.
extern bool g_skeleton_slot_blend;

/// Sets every pixel's alpha byte to 255 (0xAABBGGRR words).
void pixels_set_opaque(uint32_t* pixels, int64_t count);
/// Exchanges byte 0 and byte 2 (red and blue) of each of `width` x `rows` 4-byte pixels; nothing
/// for a null buffer or a size below 1.
void pixels_swap_rb(uint32_t* pixels, int32_t width, int32_t rows);

/// Fixed-parameter forms for native libraries (exported; the colour built-ins use them too).
NATIVE_EXPORT uint32_t native_colour_get_red(uint32_t colour);
NATIVE_EXPORT uint32_t native_colour_get_green(uint32_t colour);
NATIVE_EXPORT uint32_t native_colour_get_blue(uint32_t colour);
NATIVE_EXPORT int32_t native_colour_make_rgb(int32_t red, int32_t green, int32_t blue);
