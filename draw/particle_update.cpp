// draw/particle_update.cpp: spawning, ageing, motion, colour and the emitters.
#include "draw/particle_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "draw/particle_system.h"
#include "gfx/colour.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/random.h"

namespace {

// Takes a particle system through one step: particles age, die and spawn others, the rest move,
// their colour, size and alpha follow from their age, and last the streaming emitters add new
// ones. All spawning ends in spawn_one, which appends to the system's array and stops at
// PARTICLE_SYSTEM_LIMIT. Growth reallocates that array, so a pointer or reference to a particle
// must not be used after a spawn. Angles are degrees counter-clockwise while y grows downwards,
// hence the minus signs on the sines.
constexpr double DEG_TO_RADIANS = 3.14159265358979323846 / 180.0;

// An empty or reversed range gives min without drawing a random number.
double sample(double min, double max) { return max > min ? min + random_real(1) * (max - min) : min; }

/// Makes room for `more` records past the live count (64-bit sums, capped at the limit): false
/// when none can be had. `exact` grows to exactly the size needed (bursts), else by at least 100.
bool reserve(ParticleSystem& p, int64_t more, bool exact)
{
    const int64_t need = std::min<int64_t>(int64_t(p.count) + more, PARTICLE_SYSTEM_LIMIT);
    // True means that at least one record is free, not that all of `more` fit.
    if (need <= p.capacity) return p.count < p.capacity;
    int64_t size = need;
    // Growth is the largest of the need, 100 more and half as much again: a full 100 becomes 200,
    // a full 400 becomes 600. Repeated single spawns therefore rarely reallocate.
    if (!exact) size = std::min<int64_t>(std::max<int64_t>({need, int64_t(p.capacity) + 100,
                                                             int64_t(p.capacity) + p.capacity / 2}),
                                         PARTICLE_SYSTEM_LIMIT);
    auto* grown = static_cast<Particle*>(std::realloc(p.particles, sizeof(Particle) * size_t(size)));
    // A failed realloc leaves the old array in place, and any room left in it can still be used.
    if (!grown) return p.count < p.capacity;
    p.particles = grown;
    p.capacity = int32_t(size);
    return p.count < p.capacity;
}

// One flag for all systems, so only the first one to fill up is reported.
bool g_limit_noted = false;

void note_limit(int32_t s)
{
    if (g_limit_noted) return;
    g_limit_noted = true;
    g_log_debug->print("Particle system %d is full (%d particles): further particles are not made\n", s,
                       PARTICLE_SYSTEM_LIMIT);
}

/// Appends one particle; false when the system is full.
bool spawn_one(ParticleSystem& p, int32_t s, const ParticleType& type, int32_t t, float x, float y)
{
    if (p.count >= PARTICLE_SYSTEM_LIMIT) {
        note_limit(s);
        return false;
    }
    if (p.count >= p.capacity && !reserve(p, 1, false)) return false;
    Particle& q = p.particles[p.count];
    // The record past the live count may still hold a dead particle's values.
    q = Particle{};
    particle_init(q, type, t, x, y);
    ++p.count;
    return true;
}

uint32_t colour_init(const ParticleType& t)
{
    switch (t.colour_mode) {
    case 3:
    case 4: {
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = std::trunc(sample(double(uint32_t(t.colour[2 * i])), double(uint32_t(t.colour[2 * i + 1]))));
        // Red goes in the low byte: 255, 128, 0 gives 0x0080FF.
        if (t.colour_mode == 3)
            return (uint32_t(int64_t(c[0])) & 255) | (uint32_t(int64_t(c[1])) & 255) << 8 |
                   (uint32_t(int64_t(c[2])) & 255) << 16;
        colour_clamp_rgb(c[0], c[1], c[2]);
        return colour_from_hsv(c[0], c[1], c[2]) & 0xFFFFFFu;
    }
    case 5: return colour_merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), random_real(1)) & 0xFFFFFFu;
    // Modes 1 and 2 also start at the first colour; particle_system_colour_size_alpha does the
    // fading.
    default: return uint32_t(t.colour[0]) & 0xFFFFFFu;
    }
}

/// n > 0: n; n < 0: one with chance 1/|n|; else none.
int64_t spawn_count(int32_t n)
{
    if (n > 0) return n;
    // For -4 the draw is scaled to 0..4 and truncates to 0 a quarter of the time.
    if (n < 0) return std::trunc(random_real(1) * std::fabs(double(n))) == 0 ? 1 : 0;
    return 0;
}

}  // namespace

// Triangle wave from -1 to 1 and back over `period` steps. With phase 0 and period 24, age 0 gives
// -1, age 6 gives 0, age 12 gives 1 and age 18 gives 0. The factor k shifts a particle's different
// wiggles against each other.
double particle_wave(int32_t age, int32_t phase, int32_t k, int32_t period)
{
    double t = std::fmod(double(age) + double(k) * double(phase), double(period)) * 4.0 / double(period);
    if (t > 2) t = 4 - t;
    return t - 1;
}

void particle_init(Particle& p, const ParticleType& type, int32_t t, float x, float y)
{
    p.alive = 1;
    p.type = t;
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.speed = float(sample(type.speed_min, type.speed_max));
    p.direction = float(sample(type.direction_min, type.direction_max));
    p.orientation = float(sample(type.orientation_min, type.orientation_max));
    p.life = int32_t(std::clamp(std::trunc(sample(type.life_min, type.life_max)), -2147483648.0, 2147483647.0));
    p.age = 0;
    p.colour = colour_init(type);
    p.alpha = type.alpha1;
    p.size = float(sample(type.size_min, type.size_max));
    p.first_image = type.random_image ? int32_t(random_int(10000)) : 0;
    // Without a phase of their own, particles born in the same step would wiggle in unison.
    p.phase = int32_t(random_int(100000));
}

void particle_spawn(int32_t s, float x, float y, int32_t type, int32_t n)
{
    ParticleSystem* p = particle_system_get(s);
    const ParticleType* t = particle_type_get(type);
    if (!p || !t) {
        g_log_debug->print("Particles not made: no system %d or type %d\n", s, type);
        return;
    }
    if (n <= 0) return;
    // Makes room for the whole batch at once. The result can be ignored because spawn_one checks
    // again for each particle.
    reserve(*p, n, false);
    for (int32_t i = 0; i < n; ++i)
        if (!spawn_one(*p, s, *t, type, x, y)) break;
}

void particle_spawn_coloured(int32_t s, float x, float y, int32_t type, int32_t colour, int32_t n)
{
    ParticleSystem* p = particle_system_get(s);
    const int32_t before = p ? p->count : 0;
    particle_spawn(s, x, y, type, n);
    if (!p) return;
    // New particles are appended, so they are exactly those from the old count on. With colour
    // mode 1 or 2 the next colour pass replaces this colour.
    for (int32_t i = before; i < p->count; ++i) p->particles[i].colour = uint32_t(colour) & 0xFFFFFFu;
}

double emitter_random(double min, double max, int32_t distribution)
{
    const double range = max - min;
    if (range <= 0) return min;
    if (distribution != 1 && distribution != 2) return min + random_real(1) * range;
    double x;
    do {
        // Rejection sampling: x is uniform in -3..3 and kept with probability exp(-x²/2), so 0 is
        // nearly always kept and 3 about once in 90 tries.
        x = (random_real(1) - 0.5) * 6.0;
    } while (!(std::exp(-x * x / 2.0) > random_real(1)));
    if (distribution == 1) return min + (x + 3.0) / 6.0 * range;
    // Swaps the halves so that the peak falls on both ends: x = 0.6 gives 0.1 of the range and x =
    // -0.6 gives 0.9.
    if (x < 0) x += 6.0;
    return min + x / 6.0 * range;
}

void emitter_emit(int32_t s, int32_t e, int32_t type, int32_t n)
{
    ParticleSystem* p = particle_system_get(s);
    ParticleEmitter* m = emitter_get(s, e);
    if (!p || !m || !m->active) return;
    if (n < 0) {
        // Negating INT32_MIN would overflow, so the nearest positive value stands in for it.
        if (random_int(n == INT32_MIN ? INT32_MAX : -n) != 0) return;
        n = 1;
    }
    if (n == 0) return;
    const ParticleType* t = particle_type_get(type);
    if (!t) {
        g_log_debug->print("Particles not made: no system %d or type %d\n", s, type);
        return;
    }
    if (int64_t(p->count) + n >= p->capacity) reserve(*p, n, true);
    const ParticleEmitter em = *m;  // spawning cannot move the emitter, but keep the walk simple
    for (int32_t made = 0; made < n;) {
        double fx = emitter_random(0, 1, em.distribution), fy = emitter_random(0, 1, em.distribution);
        // With both coordinates inverse gaussian the points would gather in the corners. Making
        // one of them uniform spreads them along the edges.
        if (em.distribution == 2 && em.shape != 3) {
            if (random_real(1) < 0.5) fx = random_real(1);
            else fy = random_real(1);
        }
        // Shapes are tested in the unit square before scaling. A rejected point does not count as
        // made and is drawn again: (0.1, 0.1) gives 0.32, which is above 0.25 and outside the
        // ellipse.
        if (em.shape == 1) {
            if ((fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5) > 0.25) continue;
        } else if (em.shape == 2) {
            if (std::fabs(fx - 0.5) + std::fabs(fy - 0.5) > 0.5) continue;
        } else if (em.shape == 3) {
            // Equal fractions put the point on the line from (xmin, ymin) to (xmax, ymax).
            fy = fx;
        }
        if (!spawn_one(*p, s, *t, type, float(em.xmin + (em.xmax - em.xmin) * fx),
                       float(em.ymin + (em.ymax - em.ymin) * fy)))
            break;
        ++made;
    }
}

void particle_system_age(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    // The count is read again every time: particles spawned during the pass age in it too. The
    // system's particle limit ends a pass in which particles keep spawning one another.
    for (int32_t i = 0; i < p->count; ++i) {
        Particle* q = &p->particles[i];
        ++q->age;
        const ParticleType* t = particle_type_get(q->type);
        if (q->age >= q->life) {
            // Only marked here. Removal waits for the compaction below, so indices hold while
            // spawns append to the array.
            q->alive = 0;
            if (t) {
                const int64_t n = spawn_count(t->death_number);
                const float x = q->x, y = q->y;
                if (n > 0) particle_spawn(s, x, y, t->death_type, int32_t(n));
                q = &p->particles[i];  // the array may have moved
            }
        }
        if (q->alive && t) {
            // The new particles would be reached in this same pass and spawn again up to the
            // limit, so nothing is spawned.
            if (t->step_number != 0 && t->step_type == q->type) {
                runtime_error("A particle type spawns particles of its own type every step", false);
            } else if (const int64_t n = spawn_count(t->step_number); n > 0) {
                particle_spawn(s, q->x, q->y, t->step_type, int32_t(n));
            }
        }
    }
    // Closes the gaps without changing the order of birth: A, dead, C, D becomes A, C, D with
    // count 3. The capacity stays.
    int32_t live = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        if (!p->particles[i].alive) continue;
        if (live != i) p->particles[live] = p->particles[i];
        ++live;
    }
    p->count = live;
}

void particle_system_move(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    for (int32_t i = 0; i < p->count; ++i) {
        Particle& q = p->particles[i];
        const ParticleType* t = particle_type_get(q.type);
        if (!t) continue;
        q.xprevious = q.x;
        q.yprevious = q.y;
        q.speed += t->speed_increment;
        // Slowing down stops a particle; it does not turn it round.
        if (q.speed < 0) q.speed = 0;
        q.direction += t->direction_increment;
        q.orientation += t->orientation_increment;
        if (t->gravity_amount != 0) {
            const double d = double(q.direction) * DEG_TO_RADIANS, g = double(t->gravity_direction) * DEG_TO_RADIANS;
            // Motion and gravity are added as vectors and turned back into speed and direction.
            // Gravity at 270 degrees gives a positive vy, which is down.
            const double vx = std::cos(d) * q.speed + std::cos(g) * t->gravity_amount;
            const double vy = -std::sin(d) * q.speed - std::sin(g) * t->gravity_amount;
            q.speed = float(std::sqrt(vx * vx + vy * vy));
            double dir = q.direction;
            if (vx != 0) {
                const double a = std::atan2(vy, vx) / DEG_TO_RADIANS;
                // atan2 measures with y down, so its sign is flipped into 0..360: -90 becomes 90
                // (up), and 90 becomes 270 (down).
                dir = a <= 0 ? -a : 360.0 - a;
            } else if (vy > 0) {
                dir = 270;
            } else if (vy < 0) {
                dir = 90;
            }
            q.direction = float(std::fmod(dir, 360.0));
        }
        // The wiggles affect only this step's displacement. The stored direction and speed stay
        // free of them, so they do not add up.
        const double d = (double(q.direction) + t->direction_wiggle * particle_wave(q.age, q.phase, 3, 24)) * DEG_TO_RADIANS;
        const double v = double(q.speed) + t->speed_wiggle * particle_wave(q.age, q.phase, 4, 20);
        q.x = float(q.x + std::cos(d) * v);
        q.y = float(q.y - std::sin(d) * v);
    }
}

void particle_system_colour_size_alpha(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    for (int32_t i = 0; i < p->count; ++i) {
        Particle& q = p->particles[i];
        const ParticleType* t = particle_type_get(q.type);
        if (!t) continue;
        q.size += t->size_increment;
        if (q.size < 0) q.size = 0;
        // Also keeps a life of zero or less away from the divisions below.
        if (q.age <= 0 || q.life <= 0) {
            q.colour = colour_init(*t);
        } else if (t->colour_mode == 1) {
            q.colour = colour_merge(uint32_t(t->colour[0]), uint32_t(t->colour[1]),
                                    std::min(1.0, double(q.age) / double(q.life)));
        } else if (t->colour_mode == 2) {
            // Runs from 0 to 2 over the life, with the middle colour at 1. Age 30 of 40 gives 1.5,
            // halfway between the second and third colours.
            const double f = std::min(2.0, 2.0 * double(q.age) / double(q.life));
            q.colour = f < 1 ? colour_merge(uint32_t(t->colour[0]), uint32_t(t->colour[1]), f)
                             : colour_merge(uint32_t(t->colour[1]), uint32_t(t->colour[2]), f - 1);
        }
        if (q.life <= 0) {
            q.alpha = t->alpha2;
        } else {
            // Same scale as the three-colour fade: age 25 of 100 gives 0.5, the mean of alpha1 and
            // alpha2.
            const double g = 2.0 * double(q.age) / double(q.life);
            q.alpha = float(g < 1 ? (1 - g) * t->alpha1 + g * t->alpha2 : (2 - g) * t->alpha2 + (g - 1) * t->alpha3);
        }
    }
}

void particle_system_update(int32_t s)
{
    particle_system_age(s);
    particle_system_move(s);
    particle_system_colour_size_alpha(s);
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    // Emitters run last, so streamed particles stay at age 0 where they appeared until the next
    // update. Spawning grows only the particle array, so the emitter reference stays valid.
    for (int32_t e = 0; e < p->emitter_count; ++e) {
        const ParticleEmitter& m = p->emitters[e];
        if (m.active && m.stream != 0) emitter_emit(s, e, m.type, m.stream);
    }
}

void particles_update_all()
{
    profiler_sample_begin(6, 11);
    // The slot count includes empty slots, so each record is tested for null.
    for (int32_t s = 0; s < particle_system_slots(); ++s) {
        ParticleSystem* p = particle_system_get(s);
        if (p && p->auto_update) particle_system_update(s);
    }
    profiler_sample_end();
}
