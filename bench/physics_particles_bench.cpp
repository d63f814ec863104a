// bench/physics_particles_bench.cpp: 5,000 particles poured into a container for 300 frames by our
// particle solver, beside the engine stepping 5,000 circle bodies of the particle radius in the
// same container, in the same process and in interleaved rounds. Prints the ratio of the median
// times on a line with the word "ratio" (above 1: the particles cost more than the bodies).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/timing.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

namespace {

constexpr int COUNT = 5000;
constexpr int FRAMES = 300;
constexpr int ROUNDS = 3;
constexpr float RADIUS = 0.15f;
constexpr float SIZE = 40.0f;  // the container's inside is SIZE x SIZE metres

// The container's floor and walls, then COUNT starting places in a block above the floor.
void container(b2World& world)
{
    b2BodyDef def;
    b2Body* ground = world.CreateBody(&def);
    b2PolygonShape box;
    const float half = SIZE / 2;
    box.SetAsBox(half + 1, 0.5f, b2Vec2(half, SIZE + 0.5f), 0);
    ground->CreateFixture(&box, 0);
    box.SetAsBox(0.5f, half + 1, b2Vec2(-0.5f, half), 0);
    ground->CreateFixture(&box, 0);
    box.SetAsBox(0.5f, half + 1, b2Vec2(SIZE + 0.5f, half), 0);
    ground->CreateFixture(&box, 0);
}

b2Vec2 start(int k)
{
    const float stride = 2.0f * RADIUS * 0.9f;
    return b2Vec2(2.0f + float(k % 100) * stride, SIZE - 2.0f - float(k / 100) * stride);
}

double run_particles()
{
    PhysicsWorld* w = physics_world_init(0.1f, 60);
    container(*w->engine);
    PhysicsParticles& s = *w->particles;
    s.radius = RADIUS;
    for (int k = 0; k < COUNT; ++k) particle_create(s, 0, start(k), b2Vec2(0, 0), {}, 0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) physics_world_step_frame(w, nullptr, 60, false);
    const double t = bench_seconds_since(t0);
    physics_world_free(w);
    return t;
}

double run_bodies()
{
    b2World world(b2Vec2(0.0f, 10.0f));
    container(world);
    b2CircleShape circle;
    circle.m_radius = RADIUS;
    for (int k = 0; k < COUNT; ++k) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = start(k);
        world.CreateBody(&def)->CreateFixture(&circle, 1.0f);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    return bench_seconds_since(t0);
}

void BM_physics_particles(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_particles());
}
BENCHMARK(BM_physics_particles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_physics_particle_bodies(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_bodies());
}
BENCHMARK(BM_physics_particle_bodies)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::vector<double> ours, bodies;
    for (int round = 0; round < ROUNDS; ++round) {
        ours.push_back(run_particles());
        bodies.push_back(run_bodies());
    }
    const double a = bench_median(ours), b = bench_median(bodies);
    std::printf("physics particles, %d in a container for %d frames: particles / circle bodies time ratio %.3f "
                "(%.1f ms / %.1f ms, medians of %d interleaved rounds)\n",
                COUNT, FRAMES, a / b, a * 1e3, b * 1e3, ROUNDS);
    benchmark::Shutdown();
    return 0;
}
