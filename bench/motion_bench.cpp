// bench/motion_bench.cpp: the game step's motion phase over 10,000 and 100,000 instances, half of them on smooth paths.
//
// Every instance has a speed, friction and gravity; every second one follows a smooth closed
// path (restarting at its end). The path cases vary the generated point count from about 50 to
// about 1,000: the point at a position is found by walking the segments in order, so the time
// per instance grows with the count. Each case reports the time per instance and step
// (`ns_per_instance_step`, printed with the unit s: read it as nanoseconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"

namespace {

// A smooth closed path of `controls` control points on a wavy circle; precision 4 makes about
// 17 points per control point at this size.
int32_t make_path(int controls)
{
    const int32_t index = path_add();
    Path* p = path_get(index);
    path_set_kind(p, PATH_SMOOTH);
    for (int k = 0; k < controls; ++k) {
        const double a = 2 * M_PI * k / controls;
        const double r = 300 + 40 * std::sin(5 * a);
        path_add_point(p, float(400 + r * std::cos(a)), float(400 + r * std::sin(a)), float(50 + (k % 7) * 25));
    }
    return index;
}

void motion_phase(benchmark::State& state)
{
    const int instances = int(state.range(0));
    const int controls = int(state.range(1));
    hooks_install();
    g_instance_world.set_object = [](Instance*, int32_t, bool) {};
    path_store_clear();
    const int32_t path = make_path(controls);
    Room room;
    room_init(&room);
    room_set_current(&room);
    for (int k = 0; k < instances; ++k) {
        Instance* i = room_instance_create(&room, float(k % 800), float(k / 800), 0);
        i->friction = 0.01f;
        i->gravity = 0.05f;
        instance_set_direction(i, float(k % 360));
        instance_set_speed(i, 2);
        if (k % 2 == 0) {
            instance_path_start(i, path, 3 + float(k % 5), 1, float(k % 90), true, 1);
            // Spread along the path, so the segment walk covers every part of it.
            instance_path_set_position(i, float(k % 97) / 97.0f);
        }
    }
    for (auto _ : state) room_instances_move(&room);
    state.counters["generated_points"] = path_get(path)->generated_count;
    state.counters["ns_per_instance_step"] =
        benchmark::Counter(double(instances) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    room_set_current(nullptr);
    room_destroy(&room);
    path_store_clear();
}

}  // namespace

BENCHMARK(motion_phase)
    ->ArgsProduct({{10000, 100000}, {3, 12, 30, 60}})
    ->ArgNames({"instances", "controls"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
