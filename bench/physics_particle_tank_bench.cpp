// bench/physics_particle_tank_bench.cpp: the step cost of a tank of 2,000 water particles for 300
// frames, alone and with 10 boxes dropped into it (five that float, five that sink), each box
// taking the impulses of the particles that touch it. Both tanks are stepped in the same process
// in interleaved rounds; prints the milliseconds a frame of each and their ratio on a line with
// the word "ratio" (above 1: the bodies make the step dearer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/timing.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

namespace {

constexpr int COUNT = 2000;
constexpr int COLUMNS = 50;
constexpr int FRAMES = 300;
constexpr int ROUNDS = 3;
constexpr int BODIES = 10;
constexpr float RADIUS = 0.15f;
constexpr float WIDTH = 16.0f;  // the tank's inside is WIDTH x HEIGHT metres
constexpr float HEIGHT = 12.0f;

void fixture(b2Body* body, const b2PolygonShape& shape, float density)
{
    physics_fixture_filter_set(body->CreateFixture(&shape, density), 1, 0xFFFFFFFFu);
}

// A tank of 2,000 particles (a block settling from rest) and, with `bodies`, ten 0.8 m boxes
// above the water, of densities 0.4 and 2.5 in turn. Answers the seconds of FRAMES frames.
double run_tank(bool bodies)
{
    PhysicsWorld* w = physics_world_init(0.1f, 60);
    b2World& world = *w->engine;
    b2BodyDef def;
    b2Body* ground = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(WIDTH / 2 + 1, 0.5f, b2Vec2(WIDTH / 2, HEIGHT + 0.5f), 0);
    fixture(ground, box, 0);
    box.SetAsBox(0.5f, HEIGHT / 2 + 1, b2Vec2(-0.5f, HEIGHT / 2), 0);
    fixture(ground, box, 0);
    box.SetAsBox(0.5f, HEIGHT / 2 + 1, b2Vec2(WIDTH + 0.5f, HEIGHT / 2), 0);
    fixture(ground, box, 0);
    PhysicsParticles& s = *w->particles;
    s.radius = RADIUS;
    const float stride = PARTICLE_STRIDE * 2.0f * RADIUS;
    for (int k = 0; k < COUNT; ++k) {
        const b2Vec2 at(0.5f + float(k % COLUMNS) * stride, HEIGHT - RADIUS - float(k / COLUMNS) * stride);
        particle_create(s, 0, at, b2Vec2(0, 0), {}, 0);
    }
    if (bodies) {
        box.SetAsBox(0.4f, 0.4f);
        for (int k = 0; k < BODIES; ++k) {
            b2BodyDef body;
            body.type = b2_dynamicBody;
            body.position.Set(1.0f + float(k) * (WIDTH - 2.0f) / float(BODIES - 1), 1.0f);
            fixture(world.CreateBody(&body), box, k % 2 ? 2.5f : 0.4f);
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) physics_world_step_frame(w, nullptr, 60, false);
    const double t = bench_seconds_since(t0);
    physics_world_free(w);
    return t;
}

void BM_physics_particle_tank(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_tank(false));
}
BENCHMARK(BM_physics_particle_tank)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_physics_particle_tank_bodies(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_tank(true));
}
BENCHMARK(BM_physics_particle_tank_bodies)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::vector<double> alone, with_bodies;
    for (int round = 0; round < ROUNDS; ++round) {
        alone.push_back(run_tank(false));
        with_bodies.push_back(run_tank(true));
    }
    const double a = bench_median(alone), b = bench_median(with_bodies);
    std::printf("physics particle tank, %d particles for %d frames: with %d bodies / alone step time ratio %.3f "
                "(%.3f ms / %.3f ms a frame, medians of %d interleaved rounds)\n",
                COUNT, FRAMES, BODIES, b / a, b * 1e3 / FRAMES, a * 1e3 / FRAMES, ROUNDS);
    benchmark::Shutdown();
    return 0;
}
