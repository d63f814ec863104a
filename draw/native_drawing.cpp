// draw/native_drawing.cpp: the drawing family's plain functions that native libraries call.
#include "draw/native_drawing.h"

#include <cmath>

#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "draw/sprite_builtins.h"
#include "draw/text_draw.h"
#include "gfx/shapes.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "runtime/error.h"
#include "runtime/instance.h"

namespace {

/// No text width limit and the font's own line separation.
constexpr int32_t TEXT_DEFAULT = -1;

// The sprite to draw and its frame: a negative frame is the instance's image index, truncated.
Sprite* native_sprite(Instance* instance, int32_t sprite, int32_t& frame)
{
    // frame is a reference, so the number chosen here is the one the caller then draws.
    if (frame < 0) {
        float image = 0.0f;
        // When the image_index hook is set it takes precedence over the instance's own field.
        if (instance)
            image = g_sprite_builtin_hooks.image_index ? g_sprite_builtin_hooks.image_index(instance) : instance->image_index;
        // The fraction is cut towards zero: 2.9 draws frame 2, and -0.5 gives frame 0.
        frame = int32_t(std::trunc(image));
    }
    Sprite* s = sprite_get(sprite);
    if (!s) runtime_error_fmt("Trying to draw sprite %d, which does not exist", int(sprite));
    // Null makes each caller skip its drawing, should the error call return.
    return s;
}

}  // namespace

// Exported for the native libraries a game loads, which draw through them without the
// interpreter; nothing in the player itself calls them.
void native_gpu_set_blend_mode(int32_t mode) { gpu_set_blend_mode(mode); }
// Like the blend mode and alignment setters around it, this changes the player's own drawing state
// and keeps no copy of the former value, so a library that wants it back must set it again itself.
void native_draw_set_font(int32_t font) { draw_set_font(font); }
void native_draw_set_halign(int32_t align) { draw_set_halign(align); }
void native_draw_set_valign(int32_t align) { draw_set_valign(align); }

void native_draw_sprite(Instance* instance, int32_t sprite, int32_t frame, double x, double y)
{
    // native_sprite runs in the condition, before frame is read for the draw, so a negative frame
    // has been replaced by then.
    if (Sprite* s = native_sprite(instance, sprite, frame)) sprite_draw(*s, frame, x, y);
}

void native_draw_sprite_ext(Instance* instance, int32_t sprite, int32_t frame, double x, double y, double xscale,
                            double yscale, double angle, uint32_t colour, double alpha)
{
    // The top byte is dropped, so 0xFF0000FF draws as 0x0000FF; opacity comes from the alpha
    // argument alone.
    if (Sprite* s = native_sprite(instance, sprite, frame))
        sprite_draw_ext(*s, frame, x, y, xscale, yscale, angle, colour & 0xFFFFFFu, alpha);
}

void native_draw_sprite_part(Instance* instance, int32_t sprite, int32_t frame, double left, double top, double width,
                             double height, double x, double y)
{
    // This call needs scale, colour and alpha spelled out, so the draw alpha is fetched at the
    // moment of the call.
    if (Sprite* s = native_sprite(instance, sprite, frame))
        sprite_draw_part_ext(*s, frame, left, top, width, height, x, y, 1, 1, 0xFFFFFF, draw_get_alpha());
}

void native_draw_text(double x, double y, const char* text)
{
    // A null text becomes an empty string, here and in the other text functions below, so the
    // drawing code is never handed a null pointer.
    draw_text(x, y, text ? text : "", TEXT_DEFAULT, TEXT_DEFAULT);
}

void native_draw_text_colour(double x, double y, const char* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             double alpha)
{
    // The four colours go through as given, without the mask that native_draw_sprite_ext applies.
    draw_text_colour(x, y, text ? text : "", TEXT_DEFAULT, TEXT_DEFAULT, c1, c2, c3, c4, alpha);
}

void native_draw_text_ext_colour(double x, double y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                                 uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    // Separation and width come from the library here; passing -1 for either gives the same
    // default as the shorter forms.
    draw_text_colour(x, y, text ? text : "", separation, width, c1, c2, c3, c4, alpha);
}

void native_draw_text_transformed(double x, double y, const char* text, double xscale, double yscale, double angle)
{
    draw_text_transformed(x, y, text ? text : "", TEXT_DEFAULT, TEXT_DEFAULT, xscale, yscale, angle);
}

void native_draw_text_transformed_colour(double x, double y, const char* text, double xscale, double yscale,
                                         double angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    // Scale and angle follow the two defaults, and the colours and alpha come last, which is the
    // parameter order of draw_text_transformed_colour.
    draw_text_transformed_colour(x, y, text ? text : "", TEXT_DEFAULT, TEXT_DEFAULT, xscale, yscale, angle, c1, c2,
                                 c3, c4, alpha);
}

void native_draw_text_ext_transformed_colour(double x, double y, const char* text, int32_t separation, int32_t width,
                                             double xscale, double yscale, double angle, uint32_t c1, uint32_t c2,
                                             uint32_t c3, uint32_t c4, double alpha)
{
    draw_text_transformed_colour(x, y, text ? text : "", separation, width, xscale, yscale, angle, c1, c2, c3, c4,
                                 alpha);
}

// The stage is fixed at 0, so a library cannot choose another one through this function.
bool native_surface_set_target(int32_t surface) { return surface_set_target(0, surface); }

void native_window_set_caption(const char* text) { window_set_caption(text, false); }
