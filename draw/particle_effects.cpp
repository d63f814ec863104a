// draw/particle_effects.cpp: the ready-made effects. Base values are those of a 30-frame game; the
// time scale keeps each effect's duration at other frame rates.
#include "draw/particle_effects.h"

#include <cmath>

#include "data/room.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "runtime/random.h"
#include "runtime/world_services.h"

namespace {

// Fires the ready-made effects by setting up particle types and spawning particles into one of two
// shared systems, behind or in front. effect_create makes sure that the systems and types exist,
// resets the type of its kind, fills it from tables indexed by size, scales it with
// effect_time_scale, then spawns. The indices are kept here between calls, so whoever frees all
// types or systems must call the matching forget function, or stale indices would be used.
int32_t g_behind = -1, g_front = -1;
// Meaningful only while g_types_made is set; the forget function leaves the old indices in place.
int32_t g_types[EFFECT_TYPE_COUNT];
bool g_types_made = false;

// Whatever the caller passes, the result is 0, 1 or 2, so it can index the three-entry tables
// without a check: 7 or -1 gives 1.
int32_t size_index(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

/// A life scaled by the time scale, in whole steps.
int32_t life(double base, double s) { return int32_t(std::lround(base / s)); }

void room_size(double& w, double& h)
{
    // Stands in when there is no current room, so rain and snow still get an area to cover.
    w = 640, h = 480;
    if (const Room* room = g_world_services.current_room()) w = room->width, h = room->height;
}

}  // namespace

// Inspection for tests: the effect systems and types the effect calls made.
int32_t effect_system(bool behind) { return behind ? g_behind : g_front; }
int32_t effect_type(int32_t kind) { return g_types_made && kind >= 0 && kind < EFFECT_TYPE_COUNT ? g_types[kind] : -1; }
void effect_types_forget() { g_types_made = false; }
void effect_systems_forget() { g_behind = g_front = -1; }

double effect_time_scale()
{
    const double target = room_frame_rate(g_world_services.current_room());
    const double measured = g_world_services.frames_per_second();
    // Past this line both rates are above 30, so the divisions are sound and the factor stays
    // below 1.
    if (target <= EFFECT_REFERENCE_RATE || measured <= EFFECT_REFERENCE_RATE) return 1.0;
    // Target 60 and measured 55 give a ratio of about 1.09, so the factor is 30 / 60 = 0.5. If
    // only 40 frames are reached the ratio is 1.5, and the measured rate gives 30 / 40 = 0.75.
    if (target / measured < EFFECT_RATE_THRESHOLD) return EFFECT_REFERENCE_RATE / target;
    return EFFECT_REFERENCE_RATE / measured;
}

void effect_systems_ensure()
{
    const bool layered = particles_layered();
    // Tests the system itself and not just the index, so one destroyed in the meantime is made
    // again. The depth is set only on creation, so a later change to it is kept.
    if (!particle_system_exists(g_behind)) {
        g_behind = particle_system_create(-1, true);
        particle_system_set_depth(g_behind, layered ? EFFECT_DEPTH_BEHIND_LAYERED : EFFECT_DEPTH_BEHIND);
    }
    if (!particle_system_exists(g_front)) {
        g_front = particle_system_create(-1, true);
        particle_system_set_depth(g_front, layered ? EFFECT_DEPTH_FRONT_LAYERED : EFFECT_DEPTH_FRONT);
    }
    if (!g_types_made) {
        for (int32_t& t : g_types) t = particle_type_create();
        g_types_made = true;
    }
}

void effect_clear()
{
    particle_system_clear_particles(g_behind);
    particle_system_clear_particles(g_front);
}

void effect_create(bool behind, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Comes before anything is made, so an unknown kind leaves no systems or types behind.
    if (kind < 0 || kind > 11) return;
    effect_systems_ensure();
    // Read after the ensure call, which may have just replaced the index.
    const int32_t sys = behind ? g_behind : g_front;
    const int32_t z = size_index(size);
    const double s = effect_time_scale();
    const float fs = float(s);
    const int32_t t = g_types[kind];
    // Each kind has a single type, shared by both systems and set up afresh on every call.
    // Particles still alive from an earlier call refer to the same type, so they are drawn with
    // its new shape and scale.
    particle_type_reset(t);
    particle_type_set_colour1(t, colour);
    switch (kind) {
    case 0: {  // explosion: a burst of puffs and one dark core
        static constexpr float SIZE[3] = {0.1f, 0.3f, 0.4f}, SPEED[3] = {2.0f, 4.0f, 7.0f};
        static constexpr float GROW[3] = {0.02f, 0.04f, 0.05f}, GROW2[3] = {0.03f, 0.06f, 0.08f};
        static constexpr double LIFE[3] = {10, 15, 20};
        particle_type_set_shape(t, 10);
        particle_type_set_size(t, SIZE[z], SIZE[z], GROW[z] * fs, 0);
        particle_type_set_orientation(t, 0, 360, 0, 0, false);
        particle_type_set_direction(t, 0, 360, 0, 0);
        // At scale 1 a medium puff starts at 4 and loses 4 / 15 a step, so it comes to rest as its
        // 15 steps end.
        particle_type_set_speed(t, SPEED[z] * fs, SPEED[z] * fs, -SPEED[z] / float(LIFE[z]) * fs, 0);
        particle_type_set_alpha2(t, 0.6f, 0);
        particle_type_set_life(t, life(LIFE[z], s), life(LIFE[z], s));
        // The core needs a type of its own because its colour, alpha and growth differ from the
        // puffs'. It is given no speed, and black replaces the caller's colour.
        const int32_t t2 = g_types[12];
        particle_type_reset(t2);
        particle_type_set_shape(t2, 10);
        particle_type_set_size(t2, SIZE[z], SIZE[z], GROW2[z] * fs, 0);
        particle_type_set_orientation(t2, 0, 360, 0, 0, false);
        particle_type_set_alpha2(t2, 0.8f, 0);
        particle_type_set_colour1(t2, 0);
        particle_type_set_life(t2, life(LIFE[z], s), life(LIFE[z], s));
        particle_spawn(sys, x, y, t, 20);
        particle_spawn(sys, x, y, t2, 1);
        return;
    }
    case 1:
    case 2: {  // a growing ring, or an ellipse
        static constexpr float GROW[2][3] = {{0.05f, 0.1f, 0.2f}, {0.07f, 0.14f, 0.28f}};
        static constexpr double LIFE[2][3] = {{10, 15, 20}, {12, 17, 22}};
        const int32_t k = kind - 1;
        particle_type_set_shape(t, 6);
        particle_type_set_alpha2(t, 1, 0);
        // Starts at nothing and grows: a medium ring gains 0.1 over 15 steps and ends at size 1.5.
        // With a time scale of 0.5 it gains 0.05 over 30 steps, which comes to the same.
        particle_type_set_size(t, 0, 0, GROW[k][z] * fs, 0);
        if (kind == 2) particle_type_set_scale(t, 1, 0.5f);
        particle_type_set_life(t, life(LIFE[k][z], s), life(LIFE[k][z], s));
        particle_spawn(sys, x, y, t, 1);
        return;
    }
    case 3: {  // firework: sparks thrown out, falling
        static constexpr float SPEED[3] = {3.0f, 5.0f, 7.0f}, GRAVITY[3] = {0.1f, 0.15f, 0.2f};
        static constexpr int32_t COUNT[3] = {75, 150, 250};
        particle_type_set_shape(t, 8);
        particle_type_set_size(t, 0.1f, 0.2f, 0, 0);
        // The wide range of speeds fills the burst instead of forming a ring; only the upper limit
        // depends on the size.
        particle_type_set_speed(t, 0.5f * fs, SPEED[z] * fs, 0, 0);
        particle_type_set_direction(t, 0, 360, 0, 0);
        particle_type_set_alpha2(t, 1, 0.4f);
        particle_type_set_gravity(t, GRAVITY[z] * fs, 270);
        particle_type_set_life(t, life(20, s), life(30, s));
        particle_spawn(sys, x, y, t, COUNT[z]);
        return;
    }
    case 4:
    case 5: {  // smoke, or smoke rising
        static constexpr float SMIN[3] = {0.2f, 0.4f, 0.4f}, SMAX[3] = {0.4f, 0.7f, 1.0f};
        static constexpr int32_t COUNT[3] = {6, 11, 16}, SPREAD[3] = {10, 30, 60};
        static constexpr float RISE[3] = {1.0f, 1.5f, 2.0f};
        static constexpr double LIFE[3] = {15, 20, 25};
        particle_type_set_shape(t, 10);
        particle_type_set_size(t, SMIN[z], SMAX[z], 0.01f * fs, 0);
        particle_type_set_alpha2(t, 0.4f, 0);
        particle_type_set_life(t, life(LIFE[z], s), life(LIFE[z], s));
        // Plain smoke gets no speed and stays where it was spawned.
        if (kind == 5) {
            particle_type_set_speed(t, RISE[z] * 0.5f * fs, RISE[z] * fs, 0, 0);
            particle_type_set_direction(t, 90, 90, 0, 0);
        }
        // Puffs are scattered over a square centred on the point: for medium, n is 30 and 15 is
        // taken off each random offset.
        const int32_t n = SPREAD[z], h = n / 2;
        for (int32_t i = 0; i < COUNT[z]; ++i) {
            // The vertical offset is drawn first; swapping the two calls would move the puffs for
            // the same random sequence.
            const int32_t dy = int32_t(random_int(n));
            const int32_t dx = int32_t(random_int(n));
            particle_spawn(sys, x - float(h) + float(dx), y - float(h) + float(dy), t, 1);
        }
        return;
    }
    case 6:
    case 7:
    case 8: {  // a star, a spark or a flare that shrinks away
        static constexpr int32_t SHAPE[3] = {4, 9, 8};
        static constexpr float SIZE[3] = {0.4f, 0.75f, 1.2f};
        static constexpr double LIFE = 20;
        particle_type_set_shape(t, SHAPE[kind - 6]);
        // The shrink uses up the size exactly over the life: medium loses 0.75 / 20 a step for 20
        // steps, or half that for 40 steps at a time scale of 0.5.
        particle_type_set_size(t, SIZE[z], SIZE[z], -SIZE[z] / float(LIFE) * fs, 0);
        particle_type_set_orientation(t, 0, 360, 0, 0, false);
        particle_type_set_life(t, life(LIFE, s), life(LIFE, s));
        particle_spawn(sys, x, y, t, 1);
        return;
    }
    case 9: {  // a cloud fading in and out
        static constexpr float SIZE[3] = {2, 4, 8};
        particle_type_set_shape(t, 10);
        particle_type_set_size(t, SIZE[z], SIZE[z], 0, 0);
        particle_type_set_scale(t, 1, 0.5f);
        particle_type_set_alpha3(t, 0, 0.3f, 0);
        particle_type_set_life(t, life(100, s), life(100, s));
        particle_spawn(sys, x, y, t, 1);
        return;
    }
    case 10:
    case 11: {  // rain or snow over the whole room
        double w, h;
        room_size(w, h);
        static constexpr int32_t COUNT[2][3] = {{2, 5, 9}, {1, 3, 7}};
        if (kind == 10) {
            particle_type_set_shape(t, 3);
            particle_type_set_size(t, 0.2f, 0.3f, 0, 0);
            // The relative flag adds the direction to the angle when drawing, so each streak lies
            // along its fall.
            particle_type_set_orientation(t, 0, 0, 0, 0, true);
            particle_type_set_speed(t, 5 * fs, 5 * fs, 0, 0);
            particle_type_set_direction(t, 260, 260, 0, 0);
            particle_type_set_alpha1(t, 0.4f);
            // The life is tied to the fall: in a room 480 high, 96 steps at speed 5 cover 480
            // pixels. The time scale cancels out, since it slows the speed and lengthens the life
            // alike.
            const int32_t l = life(0.2 * h, s);
            particle_type_set_life(t, l, l);
        } else {
            particle_type_set_shape(t, 13);
            particle_type_set_size(t, 0.1f, 0.25f, 0, 0);
            particle_type_set_alpha1(t, 0.6f);
            particle_type_set_orientation(t, 0, 360, 0, 0, false);
            particle_type_set_speed(t, 1 * fs, 2 * fs, 0, 0);
            particle_type_set_direction(t, 240, 300, 0, 20);
            // Snow moves at 1 to 2 a step, so 240 steps in a room 480 high cover between 240 and
            // 480 pixels.
            const int32_t l = life(0.5 * h, s);
            particle_type_set_life(t, l, l);
        }
        // One call adds only a few particles, so lasting rain or snow needs repeated calls.
        for (int32_t i = 0; i < COUNT[kind - 10][z]; ++i) {
            // Rain falls a little to the left: it starts over a band that reaches past the right edge.
            const double px = kind == 10 ? random_real(1) * w * 1.2 : random_real(1) * w;
            // Starts above the top edge at varied heights, so particles do not pop up in view or
            // enter in one row.
            const double py = -10.0 - random_real(1) * 20.0;
            particle_spawn(sys, float(px), float(py), t, 1);
        }
        return;
    }
    default: return;
    }
}
