// bench/shapes_bench.cpp: frames of 10,000 filled rectangles and 10,000 rotated textured quads, drawn by
// the shape and quad kernels through the vertex batch, against SDL's own OpenGL renderer drawing the same
// frames (SDL_RenderFillRects, SDL_RenderCopyEx) on the same headless driver.
//
// Equal work: each side clears the 640 x 480 frame, draws COUNT rectangles of SIDE x SIDE in one colour and
// COUNT copies of one SIDE x SIDE image turned by a per-quad angle about its centre, with point sampling and
// alpha blending, presents, and reads the last frame of a run back (which waits for the driver). Runs are
// interleaved (kernels, SDL, kernels, ...) for ROUNDS rounds and compared by their medians, as frames per
// wall-clock second and per CPU second of the process. Mesa's software renderer runs with a fixed
// LP_NUM_THREADS (printed; 0 keeps all rasterizing on the drawing thread, steadiest on a busy machine).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assets/quad_kernels.h"
#include "bench/support/bench_window.h"
#include "bench/support/sdl_renderer_peer.h"
#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "gfx/shapes.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int COUNT = 10000;
constexpr int SIDE = 16;
constexpr int FRAMES = 20;
constexpr int ROUNDS = 5;
constexpr int WARM_UP_FRAMES = 3;
const char* const DEFAULT_LP_THREADS = "0";

struct Scene {
    std::vector<float> rx, ry;          ///< rectangles' top-left corners
    std::vector<float> qx, qy, angle;   ///< quads' centres and angles in degrees
};

Scene make_scene()
{
    Scene s;
    for (int i = 0; i < COUNT; ++i) {
        s.rx.push_back(float((i * 37) % (WIN_W - SIDE)));
        s.ry.push_back(float((i * 53) % (WIN_H - SIDE)));
        s.qx.push_back(float(SIDE + (i * 41) % (WIN_W - 2 * SIDE)));
        s.qy.push_back(float(SIDE + (i * 29) % (WIN_H - 2 * SIDE)));
        s.angle.push_back(float((i * 7) % 360));
    }
    return s;
}

/// Red across, green down, blue 160, opaque; 0xAABBGGRR words.
std::vector<uint32_t> image_pixels()
{
    std::vector<uint32_t> px(size_t(SIDE) * SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            px[size_t(y) * SIDE + size_t(x)] =
                0xFF000000u | 160u << 16 | uint32_t(y * 255 / (SIDE - 1)) << 8 | uint32_t(x * 255 / (SIDE - 1));
    return px;
}

struct RunResult {
    double seconds = 0, cpu_seconds = 0;
};

struct Series {
    std::vector<double> fps, cpu_fps;
    std::string error;
};
std::map<std::string, Series> g_series;

// ---- The kernels ----

void kernels_frame(int32_t slot, const Scene& s)
{
    gpu_begin_frame();
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    draw_set_colour(0x3080F0);
    for (int i = 0; i < COUNT; ++i)
        draw_rectangle(s.rx[size_t(i)], s.ry[size_t(i)], s.rx[size_t(i)] + SIDE - 1, s.ry[size_t(i)] + SIDE - 1, false);
    constexpr double half = SIDE / 2.0;
    for (int i = 0; i < COUNT; ++i)
        draw_texture_ext(slot, half, half, s.qx[size_t(i)], s.qy[size_t(i)], 1, 1, s.angle[size_t(i)] * M_PI / 180,
                         0xFFFFFF, 1);
    gpu_present(true);
}

bool kernels_run(RunResult& out, std::string& why)
{
    if (!bench_window_open(WIN_W, WIN_H, why)) return false;
    draw_reset_defaults();
    gpu_set_tex_filter(false);
    const std::vector<uint32_t> px = image_pixels();
    const int32_t slot = texture_create(SIDE, SIDE, px.data(), px.size() * 4);
    const Scene s = make_scene();
    for (int f = 0; f < WARM_UP_FRAMES; ++f) kernels_frame(slot, s);
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench_cpu_seconds();
    for (int f = 0; f < FRAMES; ++f) kernels_frame(slot, s);
    std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    out.seconds = bench_seconds_since(wall);
    out.cpu_seconds = bench_cpu_seconds() - cpu;
    texture_slots_free_all();
    bench_window_close();
    return true;
}

// ---- SDL's renderer ----

bool sdl_run(RunResult& out, std::string& why)
{
    SdlRendererPeer peer;
    if (!sdl_renderer_peer_open(WIN_W, WIN_H, peer, why)) return false;
    SDL_Renderer* r = peer.renderer;
    const std::vector<uint32_t> px = image_pixels();
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, SIDE, SIDE);
    SDL_UpdateTexture(tex, nullptr, px.data(), SIDE * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    const Scene s = make_scene();
    std::vector<SDL_Rect> rects;
    for (int i = 0; i < COUNT; ++i) rects.push_back({int(s.rx[size_t(i)]), int(s.ry[size_t(i)]), SIDE, SIDE});
    std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
    auto frame = [&](bool read_back) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_SetRenderDrawColor(r, 0xF0, 0x80, 0x30, 255);
        SDL_RenderFillRects(r, rects.data(), COUNT);
        for (int i = 0; i < COUNT; ++i) {
            const SDL_Rect dst{int(s.qx[size_t(i)]) - SIDE / 2, int(s.qy[size_t(i)]) - SIDE / 2, SIDE, SIDE};
            // SDL turns clockwise on the screen; the kernels counter-clockwise.
            SDL_RenderCopyEx(r, tex, nullptr, &dst, -double(s.angle[size_t(i)]), nullptr, SDL_FLIP_NONE);
        }
        if (read_back) SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), WIN_W * 4);
        SDL_RenderPresent(r);
    };
    for (int f = 0; f < WARM_UP_FRAMES; ++f) frame(false);
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench_cpu_seconds();
    for (int f = 0; f < FRAMES; ++f) frame(f + 1 == FRAMES);
    out.seconds = bench_seconds_since(wall);
    out.cpu_seconds = bench_cpu_seconds() - cpu;
    SDL_DestroyTexture(tex);
    sdl_renderer_peer_close(peer);
    return true;
}

// ---- Runs and the comparison ----

using RunFn = bool (*)(RunResult&, std::string&);

void register_run(const char* side, RunFn fn, int round)
{
    const std::string key = side;
    benchmark::RegisterBenchmark((key + "/round:" + std::to_string(round)).c_str(),
                                 [fn, key](benchmark::State& state) {
                                     Series& s = g_series[key];
                                     for (auto _ : state) {
                                         RunResult r;
                                         std::string why;
                                         if (!fn(r, why)) {
                                             s.error = why;
                                             state.SkipWithError(why.c_str());
                                             return;
                                         }
                                         state.SetIterationTime(r.seconds);
                                         s.fps.push_back(FRAMES / r.seconds);
                                         s.cpu_fps.push_back(FRAMES / r.cpu_seconds);
                                         state.counters["fps"] = FRAMES / r.seconds;
                                         state.counters["cpu_fps"] = FRAMES / r.cpu_seconds;
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", DEFAULT_LP_THREADS, 0);
    std::printf("LP_NUM_THREADS=%s, %d rounds of %d frames, sides interleaved\n", std::getenv("LP_NUM_THREADS"),
                ROUNDS, FRAMES);
    benchmark::Initialize(&argc, argv);
    for (int round = 0; round < ROUNDS; ++round) {
        register_run("kernels", kernels_run, round);
        register_run("sdl", sdl_run, round);
    }
    benchmark::RunSpecifiedBenchmarks();
    const Series& k = g_series["kernels"];
    const Series& p = g_series["sdl"];
    if (k.fps.empty() || p.fps.empty()) {
        std::printf("no comparison (%s)\n", !k.error.empty() ? k.error.c_str() : !p.error.empty() ? p.error.c_str() : "not run");
    } else {
        const double kf = bench_median(k.fps), pf = bench_median(p.fps);
        const double kc = bench_median(k.cpu_fps), pc = bench_median(p.cpu_fps);
        std::printf("%d filled rectangles + %d rotated textured quads (%dx%d) per frame: kernels %.1f fps, SDL renderer "
                    "%.1f fps, ratio %.2f; per CPU second %.1f and %.1f, ratio %.2f\n",
                    COUNT, COUNT, SIDE, SIDE, kf, pf, kf / pf, kc, pc, kc / pc);
    }
    benchmark::Shutdown();
    return 0;
}
