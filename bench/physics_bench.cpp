// bench/physics_bench.cpp: 2,000 bodies piled in a box for 600 frames, through the physics world
// (step, write-back to instances, contact recording and collision events) and through a raw
// engine world stepped the same way in the same process. Prints the ratio of the two times on a
// line with the word "ratio" (above 1: the wrapper's cost over the bare engine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runtime/instance.h"
#include "runtime/world_services.h"

namespace {

// The same pile is built twice from one layout: fill() hands every box to a callback, so
// run_wrapper() and run_raw() differ only in how they create and step the bodies. Each run makes a
// fresh world, times just its frame loop and returns seconds. The benchmark cases report those
// seconds as manual time, then main() runs both once more for the ratio. g_events keeps adding up
// across wrapper runs.
constexpr int BODIES = 2000;
constexpr int FRAMES = 600;
constexpr float SCALE = 0.1f;

std::vector<std::pair<int32_t, int32_t>> g_pairs = {{0, 0}};
long long g_events = 0;

// Walls and floor of a 40 m wide box; bodies in a grid above the floor.
template <typename MakeBox>
void fill(MakeBox box)
{
    box(20.0f, 60.0f, 20.0f, 0.5f, false);
    box(0.0f, 30.0f, 0.5f, 30.0f, false);
    box(40.0f, 30.0f, 0.5f, 30.0f, false);
    // Fifty boxes a row, 40 rows, with y growing downward: k = 0 sits at (1.5, 58), k = 49 at x =
    // 38.25, and k = 50 starts the next row up at y = 57.25. The 0.75 spacing leaves 0.15 between
    // boxes 0.6 wide, so none overlap at the start.
    for (int k = 0; k < BODIES; ++k) box(1.5f + float(k % 50) * 0.75f, 58.0f - float(k / 50) * 0.75f, 0.3f, 0.3f, true);
}

double run_wrapper()
{
    g_physics_world_hooks = PhysicsWorldHooks{};
    g_physics_world_hooks.collision_pair_count = []() { return int32_t(g_pairs.size()); };
    g_physics_world_hooks.collision_pair = [](int32_t k, int32_t* a, int32_t* b) {
        *a = g_pairs[size_t(k)].first;
        *b = g_pairs[size_t(k)].second;
    };
    g_world_services.event_perform = [](Instance*, ScriptObject*, int32_t, int32_t) {
        ++g_events;
        return true;
    };
    PhysicsWorld* w = physics_world_init(SCALE, 60);
    std::vector<std::unique_ptr<Instance>> instances;
    PhysicsFixture* f = physics_fixture_create();
    fill([&](float x, float y, float hw, float hh, bool dynamic) {
        // Positions are divided by SCALE, so 1.5 m becomes 15; ids run on from 100000 in creation
        // order.
        auto i = std::make_unique<Instance>(x / SCALE, y / SCALE, 100000 + int32_t(instances.size()), 0, false);
        // One fixture serves every box: its shape and density are rewritten before each bind.
        physics_fixture_make_box(f, hw, hh);
        f->density = dynamic ? 1.0f : 0.0f;
        physics_bind_fixture(w, f, i.get(), 0.0f, 0.0f);
        // Link before the move below, which empties i; the step gets the head of this list.
        if (!instances.empty()) instances.back()->room_next = i.get();
        instances.push_back(std::move(i));
    });
    physics_fixture_delete(f->id);
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) physics_world_step_frame(w, instances.front().get(), 60, false);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Freed after the clock is read, so teardown is not timed, and while the instances still
    // exist.
    physics_world_free(w);
    return t;
}

double run_raw()
{
    b2World world(b2Vec2(0.0f, 10.0f));
    fill([&](float x, float y, float hw, float hh, bool dynamic) {
        b2BodyDef bd;
        bd.type = dynamic ? b2_dynamicBody : b2_staticBody;
        bd.position.Set(x, y);
        b2PolygonShape shape;
        shape.SetAsBox(hw, hh);
        // CreateFixture clones the shape, so a local one is enough.
        world.CreateBody(&bd)->CreateFixture(&shape, dynamic ? 1.0f : 0.0f);
    });
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_physics_pile_wrapper(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_wrapper());
}
// One iteration is already a whole 600-frame run, so the library must not repeat it to fill its
// minimum time.
BENCHMARK(BM_physics_pile_wrapper)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_physics_pile_raw(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(run_raw());
}
BENCHMARK(BM_physics_pile_raw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double ours = run_wrapper();
    const double raw = run_raw();
    std::printf("physics pile of %d bodies, %d frames: wrapper / raw engine time ratio %.3f (%.1f ms / %.1f ms, %lld events)\n",
                BODIES, FRAMES, ours / raw, ours * 1e3, raw * 1e3, g_events);
    benchmark::Shutdown();
    return 0;
}
