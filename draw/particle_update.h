// draw/particle_update.h: particles' life: creation from a type, ageing with step and death spawns,
// motion with gravity and wiggles, size, colour and alpha over life, and the emitters' bursts and
// streams.
#pragma once
#include <cstdint>

struct Particle;
struct ParticleType;

/// The triangle wave in [-1, 1] of (age + k * phase) with period `period`.
double particle_wave(int32_t age, int32_t phase, int32_t k, int32_t period);

/// Initialises a particle of type t at (x, y) (random draws in a fixed order).
void particle_init(Particle& p, const ParticleType& type, int32_t t, float x, float y);
/// Appends n particles of the type at (x, y); stops at the system's particle limit.
void particle_spawn(int32_t s, float x, float y, int32_t type, int32_t n);
void particle_spawn_coloured(int32_t s, float x, float y, int32_t type, int32_t colour, int32_t n);
/// A burst of n particles from the emitter's region (n < 0: one with chance 1/|n|).
void emitter_emit(int32_t s, int32_t e, int32_t type, int32_t n);
/// A sample in min .. max of the distribution (0 linear, 1 gaussian, 2 inverse gaussian).
double emitter_random(double min, double max, int32_t distribution);

void particle_system_age(int32_t s);
void particle_system_move(int32_t s);
void particle_system_colour_size_alpha(int32_t s);
/// One step of the system: age, move, colour; then every active emitter streams.
void particle_system_update(int32_t s);
/// Every system whose automatic update is on, in index order.
void particles_update_all();
