// assets/vector_sprite_draw.h: drawing vector sprites: a timeline frame's display entries with solid,
// gradient and bitmap fills, solid strokes, an optional anti-aliasing fringe, colour transforms and
// stencil masks; tiled copies; single characters with a mask list that lasts across calls.
//
// Masks use the stencil of the current target: surfaces have one (D24S8), the application surface
// included, unless made with depth buffers disabled; those and the window's frame have none, so masks
// cannot clip there.
#pragma once
#include <cstdint>

struct Sprite;

/// Fringe on (the vector sprites' anti-aliasing) and its width in pixels.
extern bool g_vector_sprite_aa;
extern float g_vector_sprite_aa_amount;
inline constexpr bool VECTOR_SPRITE_AA_INITIAL = true;
inline constexpr float VECTOR_SPRITE_AA_AMOUNT_INITIAL = 1.0f;
/// The fringe and its width back to the values every game starts with (each pass of the restart loop).
inline void vector_sprite_aa_reset()
{
    g_vector_sprite_aa = VECTOR_SPRITE_AA_INITIAL;
    g_vector_sprite_aa_amount = VECTOR_SPRITE_AA_AMOUNT_INITIAL;
}
/// Offset k (data units, before the scale) of a character drawn on its own.
inline constexpr float VECTOR_CHARACTER_OFFSET = 0.0f;
/// Masks one run of character draws can hold; further ones are refused with a debug line.
inline constexpr int32_t VECTOR_MASKS_MAX = 256;
/// Points of one mesh part the renderer transforms.
inline constexpr uint32_t VECTOR_DRAW_POINTS_MAX = 65536;

/// One frame (wrapped into the timeline) at (x, y); angle in degrees, colour 0xBBGGRR, alpha 0..1.
/// False (nothing drawn) for a sprite without characters or frames.
bool vector_sprite_draw(const Sprite& s, int32_t frame, double origin_x, double origin_y, double x, double y,
                        double xscale, double yscale, double angle, uint32_t colour, double alpha);
/// Copies of a frame over an area, along the tiled axes; false as above.
bool vector_sprite_draw_tiled(const Sprite& s, int32_t frame, double x, double y, double xscale, double yscale,
                              bool htiled, bool vtiled, double left, double top, double width, double height,
                              uint32_t colour, double alpha);
/// One character by id (-1 begins a run, -2 ends it and balances the stencil).
void vector_character_draw(const Sprite& s, int32_t id, int32_t depth, int32_t clip_depth, double x, double y,
                           double xscale, double yscale, double angle, uint32_t colour, uint32_t add_colour,
                           double alpha);
/// Draws nothing.
void vector_sprite_draw_text(const Sprite& s, double a, double b, double c, double d, double e, double f, double g,
                             double h, double i, double j);
/// Masks recorded by the current run of character draws.
int32_t vector_mask_count();
