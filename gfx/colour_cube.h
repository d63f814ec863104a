// gfx/colour_cube.h: the fixed 3-3-2 colour cube of 256 entries (8 red, 8 green and 4 blue levels)
// that GIF recordings use as their global colour table and, without quantising, as each frame's.
#pragma once
#include <cstdint>

/// Entry index of a colour: red level x 32 + green level x 4 + blue level, each level the
/// channel x levels / 256 rounded down.
uint8_t colour_cube_index(uint8_t red, uint8_t green, uint8_t blue);
/// The colour of an entry: each level's centre, (level + 0.5) x 255 / levels rounded down.
void colour_cube_colour(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
