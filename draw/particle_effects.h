// draw/particle_effects.h: the twelve ready-made effects (explosion, ring, ellipse, firework, smoke,
// rising smoke, star, spark, flare, cloud, rain, snow) fired behind or in front of the room, held in
// two kept particle systems and a set of types made on first use.
#pragma once
#include <cstdint>

/// The effects' reference frame rate: at this rate or below their speeds and lives are as written.
inline constexpr double EFFECT_REFERENCE_RATE = 30.0;
/// Below this ratio of target to measured rate the target rate scales the effects, else the
/// measured one.
inline constexpr double EFFECT_RATE_THRESHOLD = 1.2;
/// Depths of the two systems: older games, then layered games.
inline constexpr float EFFECT_DEPTH_BEHIND = 100000.0f, EFFECT_DEPTH_FRONT = -100000.0f;
inline constexpr float EFFECT_DEPTH_BEHIND_LAYERED = 50.0f, EFFECT_DEPTH_FRONT_LAYERED = -15000.0f;
/// Types the effects make: one per kind, plus the second type of the explosion.
inline constexpr int32_t EFFECT_TYPE_COUNT = 13;

/// Fires an effect of kind 0..11 (others do nothing) at (x, y) in size 0 small, 2 large, else medium.
void effect_create(bool behind, int32_t kind, float x, float y, int32_t size, int32_t colour);
/// Removes all particles of both effect systems.
void effect_clear();
/// The factor that speeds, size increments and gravities are multiplied by and lives divided by.
double effect_time_scale();
/// The two systems exist (made kept, at their depths) and so do the types.
void effect_systems_ensure();
/// Index of the behind (true) or front system, -1 before the first effect.
int32_t effect_system(bool behind);
/// Index of the type of the kind (the explosion's second type: kind 12), -1 before the first effect.
int32_t effect_type(int32_t kind);
/// All types were freed: the next effect makes them again.
void effect_types_forget();
/// All systems were freed.
void effect_systems_forget();
