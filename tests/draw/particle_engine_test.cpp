// tests/draw/particle_engine_test.cpp: particle types, systems and emitters without drawing: the
// motion model against a numpy float32 model, the edge cases of ageing and colour, the particle limit,
// and the emitters' shapes and distributions over 10^5 seeded samples (the gaussian ones judged by a
// Kolmogorov-Smirnov test in python3 against the normal distribution cut at +-3).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"
#include "runtime/random.h"
#include "tests/support/python_run.h"

namespace {

// Runs with the older room model, so systems sit on no layer and need no room. The fixed seed
// gives the statistical cases the same samples on each run, so their bounds do not fail by chance
// from one run to the next.
class ParticleEngine : public testing::Test {
protected:
    void SetUp() override
    {
        g_format.new_systems = false;
        particles_init();
        random_seed(12345);
    }
    void TearDown() override { particles_free_all(); }
};

// The numpy model of one particle's motion, size, colour and alpha over its steps, in float32 for
// every stored field (the arithmetic between stores in float64), as the engine keeps them.
const char* const MOTION_MODEL = R"PY(
import sys, math
import numpy as np
f32 = np.float32
phase = int(sys.argv[1]); steps = int(sys.argv[2]); rows = [list(map(float, l.split())) for l in sys.stdin.read().strip().split('\n')]
life = 200
speed_inc, speed_wig = f32(0.05), f32(0.5)
dir_inc, dir_wig = f32(1.5), f32(10)
grav, grav_dir = f32(0.1), f32(270)
size_inc = f32(0.01)
c1, c2, c3 = 0x0000FF, 0x00FF00, 0x804020
a1, a2, a3 = f32(1), f32(0.5), f32(0.2)
def wave(age, k, period):
    t = math.fmod(age + k * phase, period) * 4.0 / period
    if t > 2: t = 4 - t
    return t - 1
def mix(x, y, t):
    out = 0
    for sh in (0, 8, 16):
        a, b = (x >> sh) & 255, (y >> sh) & 255
        out |= int(math.floor(a * (1 - t) + b * t + 0.5)) << sh
    return out
x, y, speed, direction, size = f32(100), f32(100), f32(2), f32(30), f32(1)
bad = 0
for step in range(steps):
    age = step + 1
    speed = f32(speed + speed_inc)
    if speed < 0: speed = f32(0)
    direction = f32(direction + dir_inc)
    d, g = math.radians(float(direction)), math.radians(float(grav_dir))
    vx = math.cos(d) * float(speed) + math.cos(g) * float(grav)
    vy = -math.sin(d) * float(speed) - math.sin(g) * float(grav)
    speed = f32(math.sqrt(vx * vx + vy * vy))
    if vx != 0:
        a = math.degrees(math.atan2(vy, vx))
        nd = -a if a <= 0 else 360 - a
    elif vy > 0: nd = 270
    elif vy < 0: nd = 90
    else: nd = float(direction)
    direction = f32(math.fmod(nd, 360))
    dd = math.radians(float(direction) + float(dir_wig) * wave(age, 3, 24))
    ss = float(speed) + float(speed_wig) * wave(age, 4, 20)
    x = f32(float(x) + math.cos(dd) * ss)
    y = f32(float(y) - math.sin(dd) * ss)
    size = f32(size + size_inc)
    f = min(2.0, 2.0 * age / life)
    colour = mix(c1, c2, f) if f < 1 else mix(c2, c3, f - 1)
    gg = 2.0 * age / life
    alpha = f32((1 - gg) * float(a1) + gg * float(a2) if gg < 1 else (2 - gg) * float(a2) + (gg - 1) * float(a3))
    r = rows[step]
    want = [float(x), float(y), float(speed), float(direction), float(size), colour, float(alpha)]
    tol = [1e-3, 1e-3, 1e-5, 1e-3, 1e-6, 0, 1e-6]
    for i in range(7):
        if abs(r[i] - want[i]) > tol[i]:
            bad += 1
            if bad < 10: print('step', step, 'field', i, 'got', r[i], 'want', want[i])
print('bad', bad)
)PY";

// Compares the engine with the script above, step by step. A step adds the increments, adds
// gravity to the velocity as a vector, takes speed and direction back from the sum, and then
// moves; the wiggle bends the movement but is not stored. A change in that order shows as a
// difference in the rows.
TEST_F(ParticleEngine, MotionFollowsTheFloat32Model)
{
    const int32_t t = particle_type_create();
    // Equal lower and upper bounds fix the values compared; what is left to chance is the phase,
    // which the script is given. A life of 200 outlasts the 120 steps, and passing half life at
    // 100 takes colour and alpha through both blends: age 50 is midway from the first colour to
    // the second, age 120 a fifth of the way from the second to the third.
    particle_type_set_life(t, 200, 200);
    particle_type_set_speed(t, 2, 2, 0.05f, 0.5f);
    particle_type_set_direction(t, 30, 30, 1.5f, 10);
    particle_type_set_gravity(t, 0.1f, 270);
    particle_type_set_size(t, 1, 1, 0.01f, 0);
    particle_type_set_colour3(t, 0x0000FF, 0x00FF00, 0x804020);
    particle_type_set_alpha3(t, 1, 0.5f, 0.2f);
    const int32_t s = particle_system_create(-1, true);
    particle_spawn(s, 100, 100, t, 1);
    ParticleSystem* p = particle_system_get(s);
    ASSERT_EQ(p->count, 1);
    const int32_t phase = p->particles[0].phase;
    constexpr int STEPS = 120;
    std::ostringstream rows;
    // Nine significant digits bring a float32 back exactly, so passing the rows as text adds no
    // error to the comparison.
    rows.precision(9);
    for (int i = 0; i < STEPS; ++i) {
        particle_system_update(s);
        ASSERT_EQ(p->count, 1);
        const Particle& q = p->particles[0];
        rows << q.x << ' ' << q.y << ' ' << q.speed << ' ' << q.direction << ' ' << q.size << ' ' << q.colour << ' '
             << q.alpha << '\n';
    }
    const std::string dir = make_temp_dir("particle_motion");
    ASSERT_TRUE(write_file_bytes(dir + "/rows.txt", rows.str().data(), rows.str().size()));
    ASSERT_TRUE(write_file_bytes(dir + "/model.py", MOTION_MODEL, std::strlen(MOTION_MODEL)));
    std::string out;
    ASSERT_TRUE(run_command(std::string(python_path()) + " " + dir + "/model.py " + std::to_string(phase) + " " +
                                std::to_string(STEPS) + " < " + dir + "/rows.txt",
                            out))
        << out;
    // The script prints its number of mismatches last and up to nine of them above it, which the
    // failure message then shows.
    EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
}

// Each row of the table sets up a new type, runs its updates on one particle at (10, 20) and
// checks what is left. The lambdas capture nothing, as they are stored in plain function pointers,
// so the types reach them as arguments.
TEST_F(ParticleEngine, AgeingColourAndAlphaEdgeCases)
{
    const int32_t s = particle_system_create(-1, true);
    ParticleSystem* p = particle_system_get(s);
    struct Case {
        const char* what;
        void (*setup)(int32_t t, int32_t other);
        int32_t updates;
        void (*check)(const ParticleSystem& p, int32_t t, int32_t other);
    };
    const Case cases[] = {
        {"life (1, 1) lives one update; its death spawn (-1: always one) happens then",
         [](int32_t t, int32_t o) {
             // A life of 1 ends at the first update. A negative count is a chance of one in that
             // many, so -1 leaves nothing to chance and one particle of the other type takes the
             // place of the dead one.
             particle_type_set_life(t, 1, 1);
             particle_type_set_death(t, -1, o);
         },
         1,
         [](const ParticleSystem& p, int32_t, int32_t o) {
             ASSERT_EQ(p.count, 1);
             EXPECT_EQ(p.particles[0].type, o);
             EXPECT_EQ(p.particles[0].age, 1);  // spawned during the pass, aged in it
         }},
        {"colour mode 2 at half life is exactly colour 2",
         [](int32_t t, int32_t) {
             // 2 x 5 / 10 = 1, the point where the first blend hands over to the second: the
             // middle colour with nothing mixed in.
             particle_type_set_life(t, 10, 10);
             particle_type_set_colour3(t, 0x102030, 0xABCDEF, 0x000000);
         },
         5, [](const ParticleSystem& p, int32_t, int32_t) { EXPECT_EQ(p.particles[0].colour, 0xABCDEFu); }},
        {"alpha (1, 0.5, 0) at a quarter of life is 0.75",
         [](int32_t t, int32_t) {
             // 2 x 2 / 8 = 0.5, which is halfway from 1 to 0.5.
             particle_type_set_life(t, 8, 8);
             particle_type_set_alpha3(t, 1, 0.5f, 0);
         },
         2, [](const ParticleSystem& p, int32_t, int32_t) { EXPECT_FLOAT_EQ(p.particles[0].alpha, 0.75f); }},
        {"alpha2 (1, 0) gives 1, 0.5, 0: three quarters of life is 0.25",
         [](int32_t t, int32_t) {
             // Two alphas act as three with their mean in the middle. 2 x 6 / 8 = 1.5, which is
             // halfway from 0.5 to 0.
             particle_type_set_life(t, 8, 8);
             particle_type_set_alpha2(t, 1, 0);
         },
         6, [](const ParticleSystem& p, int32_t, int32_t) { EXPECT_FLOAT_EQ(p.particles[0].alpha, 0.25f); }},
        {"a speed increment below zero stops the particle",
         [](int32_t t, int32_t) {
             // The speed goes from 1 to 0.4 and then to -0.2, which is held at 0; without that
             // floor the particle would run backwards. Direction 0 puts the motion on x alone.
             particle_type_set_speed(t, 1, 1, -0.6f, 0);
             particle_type_set_direction(t, 0, 0, 0, 0);
         },
         3,
         [](const ParticleSystem& p, int32_t, int32_t) {
             EXPECT_EQ(p.particles[0].speed, 0.0f);
             EXPECT_FLOAT_EQ(p.particles[0].x, 10.4f);  // 0.4 in the first step, then nothing
         }},
    };
    // p is fetched once, before the loop: clearing removes the particles but keeps the system, so
    // the pointer serves for each case and particles[0] is the case's own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t t = particle_type_create(), other = particle_type_create();
        c.setup(t, other);
        particle_system_clear_particles(s);
        particle_spawn(s, 10, 20, t, 1);
        for (int i = 0; i < c.updates; ++i) particle_system_update(s);
        c.check(*p, t, other);
        particle_type_destroy(t);
        particle_type_destroy(other);
    }
}

// Each block continues from the state the one before it left, so the indices and counts expected
// further down depend on the order of the blocks.
TEST_F(ParticleEngine, SlotsQueueAndDestroyedTypes)
{
    for (int i = 0; i < 5; ++i) EXPECT_EQ(particle_type_create(), i);
    // A freed index is handed out again before the store grows, so an index kept after the
    // destruction may come to name a new type.
    particle_type_destroy(3);
    EXPECT_FALSE(particle_type_exists(3));
    EXPECT_EQ(particle_type_create(), 3);
    EXPECT_EQ(particle_type_count(), 5);

    const int32_t a = particle_system_create(-1, true), b = particle_system_create(-1, true);
    particle_system_destroy(a);
    EXPECT_EQ(particle_system_create(-1, true), a);
    EXPECT_EQ(particle_system_count(), 2);

    // Depth set twice in one step is queued once; the housekeeping empties the queue.
    particle_system_set_depth(b, 5);
    particle_system_set_depth(b, 7);
    EXPECT_EQ(particle_systems_relayer_queue_size(), 1);
    particle_systems_relayer_queued();
    EXPECT_EQ(particle_systems_relayer_queue_size(), 0);
    EXPECT_EQ(particle_system_get(b)->depth, 7.0f);

    // A destroyed type's particles stay, age, but do not move; they die at their life.
    particle_type_set_speed(1, 3, 3, 0, 0);
    // The particle takes its life when it spawns, so the life is set before the spawn and the type
    // can go afterwards. With life 4, one update here and three more below bring the age to 4 and
    // remove both particles.
    particle_type_set_life(1, 4, 4);
    particle_spawn(b, 50, 60, 1, 2);
    particle_type_destroy(1);
    particle_system_update(b);
    ParticleSystem* p = particle_system_get(b);
    ASSERT_EQ(p->count, 2);
    EXPECT_EQ(p->particles[0].age, 1);
    // With its type in place the particle would have moved by 3.
    EXPECT_EQ(p->particles[0].x, 50.0f);
    for (int i = 0; i < 3; ++i) particle_system_update(b);
    EXPECT_EQ(p->count, 0);

    // Invalid indices are ignored and answer neutral results.
    particle_spawn(99, 0, 0, 0, 5);
    particle_spawn(b, 0, 0, 99, 5);
    EXPECT_EQ(particle_system_count_particles(b), 0);
    EXPECT_EQ(particle_system_count_particles(99), 0);
    EXPECT_EQ(emitter_create(99), -1);
    EXPECT_FALSE(emitter_exists(b, 0));
    // Not a case of a bad index: b exists, but in this room model it sits on no layer.
    EXPECT_EQ(particle_system_get_layer(b), -1);

    // Destroying every system frees each (its queued re-layering too) and leaves the types.
    emitter_create(b);
    // An emitter, particles and a queued depth change give the destruction something of each kind
    // to release.
    particle_spawn(b, 0, 0, 0, 3);
    particle_system_set_depth(b, 9);
    particle_systems_destroy_all();
    EXPECT_EQ(particle_system_count(), 0);
    EXPECT_FALSE(particle_system_exists(a));
    EXPECT_FALSE(particle_system_exists(b));
    EXPECT_EQ(particle_systems_relayer_queue_size(), 0);
    // Five types were in the store and type 1 was destroyed above, which leaves four.
    EXPECT_EQ(particle_type_count(), 4);
    particle_systems_destroy_all();  // empty slots: nothing to do
    EXPECT_EQ(particle_system_create(-1, true), 0);
}

// A step count of -4 is a chance of one in four per parent and step. 100 parents over 40 steps are
// 4000 trials with a mean of 1000 and a deviation of about 27.4, so from 864 to 1136 children
// pass.
TEST_F(ParticleEngine, StepChanceSpawnsWithinABinomialBound)
{
    const int32_t s = particle_system_create(-1, true);
    const int32_t child = particle_type_create(), parent = particle_type_create();
    // Lives far beyond the 40 steps keep deaths out of the count, and the child type spawns
    // nothing itself, so each particle beyond the parents is one successful trial.
    particle_type_set_life(child, 1000, 1000);
    particle_type_set_life(parent, 1000, 1000);
    particle_type_set_step(parent, -4, child);
    constexpr int PARENTS = 100, STEPS = 40;
    particle_spawn(s, 0, 0, parent, PARENTS);
    for (int i = 0; i < STEPS; ++i) particle_system_update(s);
    const double trials = PARENTS * STEPS, mean = trials / 4, sd = std::sqrt(trials * 0.25 * 0.75);
    const double children = particle_system_count_particles(s) - PARENTS;
    EXPECT_NEAR(children, mean, 5 * sd);
}

TEST_F(ParticleEngine, CountsStopAtTheParticleLimit)
{
    const int32_t s = particle_system_create(-1, true);
    const int32_t t = particle_type_create();
    // A script count of 10^9 makes the limit's worth, no more.
    particle_spawn(s, 0, 0, t, 1000000000);
    EXPECT_EQ(particle_system_count_particles(s), PARTICLE_SYSTEM_LIMIT);
    particle_system_clear_particles(s);
    // A burst of 2^31 - 1: its size computation does not overflow.
    const int32_t e = emitter_create(s);
    emitter_set_region(s, e, 0, 10, 0, 10, 0, 0);
    emitter_emit(s, e, t, 0x7FFFFFFF);
    EXPECT_EQ(particle_system_count_particles(s), PARTICLE_SYSTEM_LIMIT);
    particle_system_clear_particles(s);
    // Two types that spawn each other every step: the pass ends at the limit.
    const int32_t a = particle_type_create(), b = particle_type_create();
    // Particles added during a pass are visited by the same pass, so a single update is enough for
    // this pair to fill the system; nothing but the limit ends the chain.
    particle_type_set_step(a, 1, b);
    particle_type_set_step(b, 1, a);
    particle_spawn(s, 0, 0, a, 1);
    particle_system_update(s);
    EXPECT_EQ(particle_system_count_particles(s), PARTICLE_SYSTEM_LIMIT);
    // A finite chain behaves as written: each parent makes one child per step.
    particle_system_clear_particles(s);
    const int32_t leaf = particle_type_create(), root = particle_type_create();
    // The leaf type spawns nothing, so the chain ends after one link: 3 roots and 3 leaves.
    particle_type_set_step(root, 1, leaf);
    particle_spawn(s, 0, 0, root, 3);
    particle_system_update(s);
    EXPECT_EQ(particle_system_count_particles(s), 6);
}

// Positions are read straight after a burst, with no update between, so they are the emitter's own
// draws. The region spans 100 to 200 in x and 300 to 400 in y; subtracting the corner and dividing
// by 100 brings a position to the range 0 to 1.
TEST_F(ParticleEngine, EmitterShapesOverSeededSamples)
{
    constexpr int N = 100000;
    const int32_t t = particle_type_create();
    const int32_t s = particle_system_create(-1, true);
    const int32_t e = emitter_create(s);
    ParticleSystem* p = particle_system_get(s);
    // The emitter outlives the clearing of its particles and is given a new shape each time. The
    // loops below index up to N, so N has to stay within the particle limit, which the count check
    // confirms.
    auto burst = [&](int32_t shape, int32_t distribution) {
        particle_system_clear_particles(s);
        emitter_set_region(s, e, 100, 200, 300, 400, shape, distribution);
        emitter_emit(s, e, t, N);
        EXPECT_EQ(p->count, N);
    };
    // Rectangle, linear: uniform over 10 x 10 cells (chi-square, 99 degrees of freedom, p = 0.001).
    burst(0, 0);
    std::vector<int> cells(100, 0);
    for (int i = 0; i < N; ++i) {
        // x = 137, y = 352 falls in column 3 of row 5, cell 53. A sample on the far edge gives 10
        // and is brought back into the last cell.
        const int cx = std::min(9, int((p->particles[i].x - 100) / 10)), cy = std::min(9, int((p->particles[i].y - 300) / 10));
        ASSERT_TRUE(cx >= 0 && cy >= 0);
        ++cells[size_t(cy * 10 + cx)];
    }
    double chi = 0;
    // A cell expects 1000 samples; one that holds 1050 adds 50 x 50 / 1000 = 2.5 to the sum.
    for (int c : cells) chi += (c - N / 100.0) * (c - N / 100.0) / (N / 100.0);
    EXPECT_LT(chi, 148.23);
    // Ellipse and diamond (every distribution): never outside their shape; line: on the diagonal.
    for (int32_t d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        burst(1, d);
        for (int i = 0; i < N; ++i) {
            const double fx = (p->particles[i].x - 100) / 100.0 - 0.5, fy = (p->particles[i].y - 300) / 100.0 - 0.5;
            // 0.25 is the square of the radius 0.5; the small allowance is for the rounding of
            // float32 positions.
            ASSERT_LE(fx * fx + fy * fy, 0.25 + 1e-5);
        }
        burst(2, d);
        for (int i = 0; i < N; ++i) {
            const double fx = (p->particles[i].x - 100) / 100.0 - 0.5, fy = (p->particles[i].y - 300) / 100.0 - 0.5;
            // The diamond's corners lie at the middles of the region's sides, so the distances
            // from the centre along the two axes add up to half a side at most.
            ASSERT_LE(std::fabs(fx) + std::fabs(fy), 0.5 + 1e-5);
        }
        burst(3, d);
        // Both sides are 100 long, so one fraction shared by the axes gives equal offsets: x = 130
        // goes with y = 330.
        for (int i = 0; i < N; ++i) ASSERT_NEAR(p->particles[i].y - 300, p->particles[i].x - 100, 1e-3);
    }
    // Gaussian and inverse gaussian, judged by a Kolmogorov-Smirnov test in python3 (critical value
    // at p = 0.001).
    const std::string dir = make_temp_dir("particle_emitters");
    // The gaussian lays -3 to +3 deviations over 0 to 1, with its peak at 0.5. The inverse swaps
    // the halves: samples crowd at both edges and thin out towards the centre. D is the widest gap
    // between the share of sorted samples and the curve; with 100000 samples it has to stay below
    // 1.949 / 316.2, about 0.0062.
    const char* judge = R"PY(
import sys, math
Phi = lambda x: 0.5 * (1 + math.erf(x / math.sqrt(2)))
Z = Phi(3) - Phi(-3)
def gauss(v): return (Phi(min(max(6 * v - 3, -3), 3)) - Phi(-3)) / Z
def inverse(v):
    a = Phi(min(6 * v, 3)) - 0.5
    b = Phi(min(6 * v - 6, 0)) - Phi(-3) if v > 0.5 else 0.0
    return (a + b) / Z
cdf = gauss if sys.argv[1] == '1' else inverse
xs = sorted(float(l) for l in open(sys.argv[2]))
n = len(xs)
d = max(max(abs((i + 1) / n - cdf(x)), abs(i / n - cdf(x))) for i, x in enumerate(xs))
print('D', d, 'critical', 1.949 / math.sqrt(n), 'ok' if d < 1.949 / math.sqrt(n) else 'FAIL')
)PY";
    ASSERT_TRUE(write_file_bytes(dir + "/ks.py", judge, std::strlen(judge)));
    // 1 picks the gaussian curve in the script and 2 the inverse one; the linear distribution was
    // judged by the cell counts above.
    for (int32_t d = 1; d <= 2; ++d) {
        SCOPED_TRACE(d);
        // The line shape keeps fx as drawn (the inverse's uniform replacement is not made for it).
        burst(3, d);
        std::ostringstream values;
        values.precision(9);
        for (int i = 0; i < N; ++i) values << (p->particles[i].x - 100) / 100.0 << '\n';
        ASSERT_TRUE(write_file_bytes(dir + "/v.txt", values.str().data(), values.str().size()));
        std::string out;
        ASSERT_TRUE(python_run(dir + "/ks.py", {std::to_string(d), dir + "/v.txt"}, out)) << out;
        EXPECT_NE(out.find("ok"), std::string::npos) << out;
    }
}

TEST_F(ParticleEngine, SpriteParticlesShowTheSubImagesOfTheirAge)
{
    // Four frames, each its own texture record (no device: the batch keeps what is reserved).
    Texture textures[4];
    const int32_t sp = sprite_add_empty();
    Sprite* sprite = sprite_get(sp);
    ASSERT_NE(sprite, nullptr);
    for (Texture& t : textures) {
        t.width = t.height = 8;
        // The slot leads to the address of a local texture. That address tells below which frame
        // was drawn, and it is also why the slots have to be dropped before the test returns.
        sprite->texture_slots.push_back(texture_create_for_device(&t, 8, 8));
    }
    sprite->frame_count = 4;
    sprite->width = sprite->height = 8;
    // Half the diagonal of an 8 by 8 image is about 5.66, so 6 covers the sprite at whatever
    // angle.
    sprite->bounding_radius = 6;
    // No view is set up here, so the visibility test is switched off; a particle judged out of
    // view would leave the batch empty.
    g_draw_no_culling = true;
    const int32_t s = particle_system_create(-1, true), t = particle_type_create();
    struct Case {
        bool animate, stretch, random;
        int32_t life, updates;
        int want;  // -1: the particle's first sub-image mod 4
    };
    // Plain animation advances one image per step of age and wraps at the frame count: (0 + 6) mod
    // 4 = 2. With stretch the frames are spread over the life instead: 6 x 4 / 8 = 3. Without
    // animation the first image stays.
    const Case cases[] = {
        {true, false, false, 100, 6, 2},  // first sub-image 0 + age 6
        {true, true, false, 8, 4, 2},     // age 4 x 4 frames / life 8
        {true, true, false, 8, 6, 3},
        {false, false, false, 100, 5, 0},
        {false, false, true, 100, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animate << c.stretch << c.random << " " << c.updates);
        particle_system_clear_particles(s);
        particle_type_set_sprite(t, sp, c.animate, c.stretch, c.random);
        particle_type_set_life(t, c.life, c.life);
        particle_spawn(s, 20, 20, t, 1);
        for (int i = 0; i < c.updates; ++i) particle_system_update(s);
        // A random first image cannot be written into the table, so it is read from the particle
        // and brought into the range of the four frames.
        const int want = c.want >= 0 ? c.want : particle_system_get(s)->particles[0].first_image % 4;
        // Emptied before the draw, so that what the batch holds afterwards comes from this
        // particle alone.
        gfx_batch_flush();
        particle_system_draw_now(s);
        int drawn = -1;
        // Nothing batched leaves drawn at -1, which matches no expected frame, so a particle that
        // is not drawn fails the case.
        for (int k = 0; k < 4; ++k)
            if (g_batch.count > 0 && g_batch.texture == &textures[k]) drawn = k;
        EXPECT_EQ(drawn, want);
        gfx_batch_flush();
    }
    g_draw_no_culling = false;
    // The order matters: the sprite gives up its slots first, so that deleting it does not reach
    // textures that live on the stack, and then the slot table forgets them.
    sprite->texture_slots.clear();
    sprite_store_delete_all();
    texture_slots_forget();
}

}  // namespace
