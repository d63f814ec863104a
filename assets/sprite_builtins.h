// assets/sprite_builtins.h: the sprite family of the asset built-ins.
#pragma once
#include <cstdint>

class Image;

/// Registers the sprite block: 45 built-ins, then 3 more with the newer systems (byte code links them
/// by table index, so the order and the counts must not change).
void builtins_register_sprites();

/// Reads a rectangle of a surface into a new 32-bit image, or null when the surface does not exist:
/// the surfaces' own read-back (gfx/surface.h); tests may put their own here.
extern Image* (*g_sprite_surface_read)(int32_t surface, int x, int y, int width, int height);
/// The value every built-in that "returns the default real" starts with.
constexpr double SPRITE_BUILTIN_DEFAULT = -1.0;
