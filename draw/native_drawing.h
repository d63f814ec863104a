// draw/native_drawing.h: the drawing family's plain functions with fixed parameter lists, which
// native libraries call by name (exported; they read no script values). Drawing goes where the
// built-ins of the same meaning draw, so a library calls them while the game draws (a draw event).
// The colour ones are in draw/display_builtins.h.
#pragma once
#include <cstdint>

#include "runtime/native_export.h"

struct Instance;

NATIVE_EXPORT void native_gpu_set_blend_mode(int32_t mode);
NATIVE_EXPORT void native_draw_set_font(int32_t font);
NATIVE_EXPORT void native_draw_set_halign(int32_t align);
NATIVE_EXPORT void native_draw_set_valign(int32_t align);
/// A negative frame is the instance's image index (truncated; frame 0 without an instance); a
/// sprite that does not exist is a fatal runtime error naming its index.
NATIVE_EXPORT void native_draw_sprite(Instance* instance, int32_t sprite, int32_t frame, double x, double y);
/// As native_draw_sprite, with the colour masked to 0xBBGGRR.
NATIVE_EXPORT void native_draw_sprite_ext(Instance* instance, int32_t sprite, int32_t frame, double x, double y,
                                          double xscale, double yscale, double angle, uint32_t colour, double alpha);
/// As native_draw_sprite: a part of the frame at scale 1, white, in the current draw alpha.
NATIVE_EXPORT void native_draw_sprite_part(Instance* instance, int32_t sprite, int32_t frame, double left, double top,
                                           double width, double height, double x, double y);
NATIVE_EXPORT void native_draw_text(double x, double y, const char* text);
NATIVE_EXPORT void native_draw_text_colour(double x, double y, const char* text, uint32_t c1, uint32_t c2,
                                           uint32_t c3, uint32_t c4, double alpha);
NATIVE_EXPORT void native_draw_text_ext_colour(double x, double y, const char* text, int32_t separation,
                                               int32_t width, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                               double alpha);
NATIVE_EXPORT void native_draw_text_transformed(double x, double y, const char* text, double xscale, double yscale,
                                                double angle);
NATIVE_EXPORT void native_draw_text_transformed_colour(double x, double y, const char* text, double xscale,
                                                       double yscale, double angle, uint32_t c1, uint32_t c2,
                                                       uint32_t c3, uint32_t c4, double alpha);
NATIVE_EXPORT void native_draw_text_ext_transformed_colour(double x, double y, const char* text, int32_t separation,
                                                           int32_t width, double xscale, double yscale, double angle,
                                                           uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                                           double alpha);
/// Makes the surface the target of stage 0; answers whether it became it.
NATIVE_EXPORT bool native_surface_set_target(int32_t surface);
/// The window caption, as the caption built-in sets it (not forced).
NATIVE_EXPORT void native_window_set_caption(const char* text);
