// assets/sprite_draw.h: drawing one sprite frame: the frame rule, view culling and the quad kernels.
//
// Vector sprites draw through assets/vector_sprite_draw.h; skeleton sprites through the skeleton
// table (assets/sprite_skeleton.h), posed from the frame, position, scales and angle they are given.
// Every method answers whether a kernel drew (false for culled or undrawable frames).
#pragma once
#include <cstdint>

struct Instance;
struct Sprite;

/// The instance whose draw event or default drawing is running (null otherwise).
extern Instance* g_drawing_instance;

/// Frame of an integer image on a sprite of `count` frames: image mod count, wrapped into 0..count-1.
int32_t sprite_frame_of(int32_t image, int32_t count);
/// Frame of a real image: trunc(floor(image)) mod count, wrapped into 0..count-1.
int32_t sprite_frame_of_real(double image, int32_t count);
/// Whether a circle of radius r around (cx, cy) reaches the culling rectangle (touching counts).
bool sprite_in_view(double cx, double cy, double r);

bool sprite_draw_ext(Sprite& s, double image, double x, double y, double xscale, double yscale, double angle,
                     uint32_t colour, double alpha);
bool sprite_draw_instance(Sprite& s, Instance* instance);
bool sprite_draw(Sprite& s, int32_t image, double x, double y);
bool sprite_draw_instance_plain(Sprite& s, Instance* instance);
bool sprite_draw_part_ext(Sprite& s, int32_t image, double left, double top, double width, double height, double x,
                          double y, double xscale, double yscale, uint32_t colour, double alpha);
/// c1..c4: top-left, top-right, bottom-right, bottom-left.
bool sprite_draw_general(Sprite& s, int32_t image, double left, double top, double width, double height, double x,
                         double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, double alpha);
bool sprite_draw_stretched(Sprite& s, int32_t image, double x, double y, double width, double height, uint32_t colour,
                           double alpha);
bool sprite_draw_tiled(Sprite& s, int32_t image, double x, double y, double xscale, double yscale, bool htiled,
                       bool vtiled, double left, double top, double width, double height, uint32_t colour,
                       double alpha);
/// Four free corners: top-left, top-right, bottom-right, bottom-left (texture-page frames only).
bool sprite_draw_pos(Sprite& s, int32_t image, double x1, double y1, double x2, double y2, double x3, double y3,
                     double x4, double y4, uint32_t colour, double alpha);
