// skeleton/colour.h: tints of the skeletal-animation runtime, every channel kept in 0..1.
#pragma once

struct RgbaColor {
    float r, g, b, a;
};

/// Stores the four channels, then clamps each to 0..1.
void rgba_color_set(RgbaColor* colour, float r, float g, float b, float a);
/// Adds to each channel, then clamps.
void rgba_color_add(RgbaColor* colour, float dr, float dg, float db, float da);
void rgba_color_add_color(RgbaColor* colour, const RgbaColor* other);
void rgba_color_clamp(RgbaColor* colour);
/// Copies the four channels without clamping.
void rgba_color_copy(RgbaColor* colour, const RgbaColor* from);
/// A colour record whose channels the caller sets (not cleared).
RgbaColor* rgba_color_create();
/// Frees a colour record; null is allowed.
void rgba_color_dispose(RgbaColor* colour);
