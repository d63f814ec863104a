// draw/particle_draw.h: drawing a particle system's particles as sprites or shape quads, the shape
// textures (built-in pictures, or embedded images of the data file by fixed names), and the older
// rooms' depth order of systems.
#pragma once
#include <cstdint>

struct Texture;
struct TexturePageEntry;

/// Number of particle shapes (0..13).
inline constexpr int32_t PARTICLE_SHAPE_COUNT = 14;
/// A system's depth equals a merge depth when they differ by less than this.
inline constexpr float PARTICLE_DEPTH_TOLERANCE = 0.001f;
/// What the depth queries answer when there is no (further) system: below every real depth.
inline constexpr float PARTICLE_DEPTH_NONE = -1.0e30f;
/// A particle's angle (degrees) is drawn unrotated when its magnitude is below this.
inline constexpr double PARTICLE_ANGLE_TOLERANCE = 1.0e-4;

/// The embedded-image names that replace the built-in shape textures, in shape order.
extern const char* const PARTICLE_SHAPE_IMAGE_NAMES[PARTICLE_SHAPE_COUNT];

/// Makes the shape textures once the device exists (later calls do nothing).
void particle_textures_init();
void particle_textures_free();
/// The built-in texture of a shape (0..13), 14 for the glow, 15 for the 64 x 64 white; null when none.
Texture* particle_shape_texture(int32_t index);
/// After the embedded images are read: keeps the page entries of the shape names (case-insensitive).
void effect_sprites_bind();
/// The bound page entry of a shape, or null.
TexturePageEntry* particle_shape_entry(int32_t shape);

/// Draws particles first, first + step, ... up to (not including) end.
void particle_system_draw(int32_t s, int32_t first, int32_t end, int32_t step);
/// All particles, oldest or newest first as the system is set.
void particle_system_draw_now(int32_t s);
/// A layer element's draw: the system when its automatic draw is on.
void particle_system_draw_element(int32_t s);

float particle_systems_max_depth();
float particle_systems_next_depth(float d);
void particle_systems_draw_at_depth(float d);
