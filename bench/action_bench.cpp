// bench/action_bench.cpp: 10,000 instances each doing a relative motion action and a relative
// rectangle action per step, against the same work through the built-ins those actions forward
// to (the motion-adding built-in, and the rectangle built-in with self's position added by the
// caller, as a script would), in the same run.
//
// Both sides call through the built-in table's function pointers, as byte code does. Each round
// resets the instances, runs STEPS steps (one flush of the vertex batch per step) and reads the
// frame back; the two sides must leave the same motion and the same pixels before a ratio is
// printed. Rounds are interleaved (actions, built-ins, ...) and compared by their medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "data/room.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/main_window.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "runtime/builtin_registry.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "world/start/startup.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int COUNT = 10000;
constexpr int STEPS = 10;
constexpr int ROUNDS = 5;

struct World {
    Room room;
    std::vector<Instance*> instances;
    BuiltinFunction relative_set, move_free, draw_rect_action, motion_add, draw_rect;
};

BuiltinFunction find(const char* name)
{
    BuiltinFunction f = nullptr;
    builtin_entry_get(builtin_find(name), nullptr, &f, nullptr);
    return f;
}

void reset(World& w)
{
    for (int k = 0; k < COUNT; ++k) {
        Instance* i = w.instances[size_t(k)];
        instance_set_position(i, float((k * 37) % (WIN_W - 8)), float((k * 53) % (WIN_H - 8)));
        instance_set_speed(i, 0);
        instance_set_direction(i, 0);
    }
}

struct Outcome {
    double seconds = 0;
    std::vector<float> motion;
    std::vector<uint8_t> pixels;
};

// One round: STEPS steps of every instance's motion and rectangle, by the actions or by the
// built-ins.
Outcome round(World& w, bool actions)
{
    reset(w);
    ScriptValue args[5], result;
    value_set_real(&result, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < STEPS; ++step) {
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        for (Instance* i : w.instances) {
            value_set_real(&args[0], double(i->id % 360));
            value_set_real(&args[1], 0.01);
            if (actions) {
                // An event's actions: the flag is set once, then both actions honour it.
                value_set_real(&args[2], 1);
                w.relative_set(&result, i, i, 1, &args[2]);
                w.move_free(&result, i, i, 2, args);
                for (int a = 0; a < 4; ++a) value_set_real(&args[a], a < 2 ? 0 : 6);
                value_set_real(&args[4], 0);
                w.draw_rect_action(&result, i, i, 5, args);
                g_action_relative = 0;
            } else {
                w.motion_add(&result, i, i, 2, args);
                value_set_real(&args[0], i->x);
                value_set_real(&args[1], i->y);
                value_set_real(&args[2], double(i->x) + 6);
                value_set_real(&args[3], double(i->y) + 6);
                value_set_real(&args[4], 0);
                w.draw_rect(&result, i, i, 5, args);
            }
        }
        gfx_batch_flush();
    }
    Outcome out;
    out.pixels.resize(size_t(WIN_W) * WIN_H * 4);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
    out.seconds = bench_seconds_since(start);
    for (Instance* i : w.instances) {
        out.motion.push_back(i->speed);
        out.motion.push_back(i->direction);
    }
    return out;
}

World* g_world = nullptr;
std::vector<double> g_action_times, g_builtin_times;
bool g_same = true;

void compare(benchmark::State& state)
{
    for (auto _ : state) {
        const Outcome a = round(*g_world, true);
        const Outcome b = round(*g_world, false);
        g_same = g_same && a.motion == b.motion && a.pixels == b.pixels;
        g_action_times.push_back(a.seconds);
        g_builtin_times.push_back(b.seconds);
        state.SetIterationTime(a.seconds);
    }
}

}  // namespace

BENCHMARK(compare)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    hooks_install();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::string why;
    if (!sdl_video_start(why)) {
        std::printf("no video: %s\n", why.c_str());
        return 0;
    }
    window_create(WIN_W, WIN_H);
    if (!g_main_window || !gpu_init(g_main_window, WIN_W, WIN_H, 0) || !gpu_begin_frame()) {
        std::printf("no graphics device\n");
        return 0;
    }
    draw_reset_defaults();
    draw_set_colour(0x00FFFF);
    builtins_register_all();
    hooks_install();
    g_instance_world.set_object = [](Instance*, int32_t, bool) {};
    static World w;
    room_init(&w.room);
    room_set_current(&w.room);
    for (int k = 0; k < COUNT; ++k) w.instances.push_back(room_instance_create(&w.room, 0, 0, 0));
    w.relative_set = find("action_relative_set");
    w.move_free = find("action_move_free");
    w.draw_rect_action = find("action_draw_rectangle");
    w.motion_add = find("motion_add");
    w.draw_rect = find("draw_rectangle");
    if (!w.relative_set || !w.move_free || !w.draw_rect_action || !w.motion_add || !w.draw_rect) {
        std::printf("a built-in is missing\n");
        return 1;
    }
    g_world = &w;
    std::printf("LP_NUM_THREADS=%s, %d instances, %d steps per round, %d rounds, sides interleaved\n",
                std::getenv("LP_NUM_THREADS"), COUNT, STEPS, ROUNDS);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!g_same) {
        std::printf("the two sides differ: no ratio\n");
    } else if (!g_action_times.empty()) {
        const double a = bench_median(g_action_times) / STEPS, b = bench_median(g_builtin_times) / STEPS;
        std::printf("step of %d instances (motion + rectangle): actions %.3f ms, built-ins %.3f ms, ratio %.3f\n", COUNT,
                    a * 1e3, b * 1e3, a / b);
    }
    benchmark::Shutdown();
    room_set_current(nullptr);
    room_destroy(&w.room);
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
    return 0;
}
