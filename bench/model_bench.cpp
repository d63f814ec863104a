// bench/model_bench.cpp: 1,000 recorded models of 1,000 triangles each drawn every frame, two ways,
// each beside LÖVE 11.4 (the Lua program in bench/love_meshes, a child process on the same offscreen
// driver) drawing the same triangles from 1,000 static Meshes:
//   - replayed: `model3d_draw` of each model, which after the first frame draws its cached lists from
//     their static vertex buffers;
//   - immediate: the same strips sent through the 3D primitive builder every frame.
// Every side clears the 640 x 480 frame, draws the 1,000 thin strips (columns 0.05 apart, 6 pixels
// high, vertex colours) at fixed positions, presents, and reads the last frame back so that the driver
// has finished it. Runs are interleaved (replayed, immediate, LÖVE, ...) for ROUNDS rounds and compared
// by their medians: each pairing prints its frames a second and a ratio line (player time a frame /
// LÖVE time a frame; below 1 the player is faster). LP_NUM_THREADS defaults to 0 (rasterizing on the
// drawing thread), the steadiest setting on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/frame_runs.h"
#include "bench/support/love_peer.h"
#include "bench/support/timing.h"
#include "draw/model.h"
#include "draw/primitive_builder_3d.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480, MODELS = 1000, TRIANGLES = 1000, FRAMES = 5, ROUNDS = 3;
constexpr int STRIP = TRIANGLES + 2;

struct StripVertex {
    float x, y;
    uint32_t colour;  ///< 0x00BBGGRR
};

/// Vertex k of model m: the formulas of bench/love_meshes/main.lua.
StripVertex strip_vertex(int m, int k)
{
    const uint32_t r = uint32_t(m * 7 + k) % 256, g = uint32_t(m * 13) % 256, b = uint32_t(k * 3) % 256;
    return {float(k / 2) * 0.05f, float(k % 2) * 6.0f, b << 16 | g << 8 | r};
}

float model_x(int m) { return float((m * 37) % (WIN_W - 30)); }
float model_y(int m) { return float((m * 53) % (WIN_H - 8)); }

bool device_start(std::string& why)
{
    return bench_window_open(WIN_W, WIN_H, why);
}

void device_stop()
{
    model3d_destroy_all();
    texture_slots_free_all();
    bench_window_close();
}

/// One untimed frame, then FRAMES frames, the last read back; frames a second.
template <typename Draw> double timed_frames(Draw draw)
{
    const auto frame = [&](bool read_back) {
        gpu_begin_frame();
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        draw();
        gfx_batch_flush();
        if (read_back) {
            uint8_t pixel[4];
            g_gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        }
        gpu_present(true);
    };
    frame(false);
    const auto wall = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; ++f) frame(f + 1 == FRAMES);
    return FRAMES / bench_seconds_since(wall);
}

double replayed_run(std::string& why)
{
    if (!device_start(why)) return 0;
    for (int m = 0; m < MODELS; ++m) {
        const int32_t id = model3d_create();
        const double begin[10] = {PRIM_TRIANGLE_STRIP}, end[10] = {};
        model3d_add_command(id, MODEL_BEGIN, begin);
        for (int k = 0; k < STRIP; ++k) {
            const StripVertex v = strip_vertex(m, k);
            const double values[10] = {v.x, v.y, 0, double(v.colour), 1};
            model3d_add_command(id, MODEL_VERTEX_COLOUR, values);
        }
        model3d_add_command(id, MODEL_END, end);
    }
    const double fps = timed_frames([] {
        for (int m = 0; m < MODELS; ++m) model3d_draw(m, model_x(m), model_y(m), 0, -1);
    });
    device_stop();
    return fps;
}

double immediate_run(std::string& why)
{
    if (!device_start(why)) return 0;
    std::vector<StripVertex> strips;
    strips.reserve(size_t(MODELS) * STRIP);
    for (int m = 0; m < MODELS; ++m)
        for (int k = 0; k < STRIP; ++k) strips.push_back(strip_vertex(m, k));
    const double fps = timed_frames([&] {
        const StripVertex* v = strips.data();
        for (int m = 0; m < MODELS; ++m) {
            const float x = model_x(m), y = model_y(m);
            draw3d_primitive_begin(PRIM_TRIANGLE_STRIP, -1);
            for (int k = 0; k < STRIP; ++k, ++v) draw3d_vertex_colour(x + v->x, y + v->y, 0, v->colour, 1.0f);
            draw3d_primitive_end();
        }
    });
    device_stop();
    return fps;
}

LovePeer g_love("love_meshes");

double love_run(std::string& why)
{
    if (!g_love.start(why)) return 0;
    std::string answer;
    if (!g_love.command("config " + std::to_string(MODELS) + " " + std::to_string(TRIANGLES), answer, why)) return 0;
    if (!g_love.command("run " + std::to_string(FRAMES), answer, why)) return 0;
    double seconds = 0, cpu = 0;
    if (std::sscanf(answer.c_str(), "seconds %lf cpu %lf", &seconds, &cpu) != 2 || seconds <= 0) {
        why = "LÖVE answered '" + answer + "'";
        return 0;
    }
    return FRAMES / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register("player_models_replayed", round, FRAMES, replayed_run);
        frame_run_register("player_models_immediate", round, FRAMES, immediate_run);
        frame_run_register("love_static_meshes", round, FRAMES, love_run);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_love.stop();
    const FrameSeries& love = frame_series("love_static_meshes");
    const auto report = [&](const char* what, const char* key) {
        const FrameSeries& p = frame_series(key);
        if (p.fps.empty() || love.fps.empty()) {
            std::printf("%s: no ratio (%s)\n", what, !p.error.empty() ? p.error.c_str() : love.error.c_str());
            return;
        }
        const double pf = bench_median(p.fps), lf = bench_median(love.fps);
        std::printf("%s, %d models of %d triangles, %dx%d window, LP_NUM_THREADS=%s: player %.2f fps (%.1f ms a "
                    "frame), LÖVE static meshes %.2f fps (%.1f ms); ratio %.2f\n",
                    what, MODELS, TRIANGLES, WIN_W, WIN_H, std::getenv("LP_NUM_THREADS"), pf, 1000 / pf, lf,
                    1000 / lf, lf / pf);
    };
    report("recorded models replayed from their cached lists", "player_models_replayed");
    report("the same strips through the immediate 3D builder", "player_models_immediate");
    benchmark::Shutdown();
    return 0;
}
