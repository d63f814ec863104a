// bench/batch_bench.cpp: textured 32x32 quads per frame through the vertex batch and through SDL's own
// OpenGL renderer (SDL_RenderCopy), on the same headless driver; prints frames per second and their ratio.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "world/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480, QUAD = 32;
std::map<std::string, double> g_fps;  // "batch/1000" -> frames per second

std::vector<uint32_t> quad_pixels()
{
    std::vector<uint32_t> px(QUAD * QUAD);
    for (int y = 0; y < QUAD; ++y)
        for (int x = 0; x < QUAD; ++x) px[size_t(y) * QUAD + size_t(x)] = 0xFF000000u | uint32_t(x * 8) | uint32_t(y * 8) << 8;
    return px;
}

void quad_position(int i, float& x, float& y)
{
    x = float((i * 37) % (WIN_W - QUAD));
    y = float((i * 53) % (WIN_H - QUAD));
}

void BM_Batch(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::string why;
    if (!sdl_video_start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    window_create(WIN_W, WIN_H);
    if (!g_main_window || !gpu_init(g_main_window, WIN_W, WIN_H, 0)) {
        state.SkipWithError("no graphics device");
        sdl_video_stop();
        return;
    }
    const std::vector<uint32_t> px = quad_pixels();
    Texture* tex = gfx_texture_from_rgba(px.data(), QUAD, QUAD);
    for (auto _ : state) {
        gpu_begin_frame();
        for (int i = 0; i < n; ++i) {
            float x, y;
            quad_position(i, x, y);
            auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, tex, VERTEX_FORMAT_TEXTURED, 6));
            const float x1 = x + QUAD, y1 = y + QUAD;
            v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
            v[1] = {1, 0, 0xFFFFFFFFu, x1, y, 0};
            v[2] = {0, 1, 0xFFFFFFFFu, x, y1, 0};
            v[3] = {1, 0, 0xFFFFFFFFu, x1, y, 0};
            v[4] = {1, 1, 0xFFFFFFFFu, x1, y1, 0};
            v[5] = {0, 1, 0xFFFFFFFFu, x, y1, 0};
        }
        gpu_present(true);
        g_gl.glFinish();  // count finished frames, as for SDL's renderer
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    gfx_texture_free(tex);
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
}

void BM_SdlRenderer(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::string why;
    if (!sdl_video_start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, WIN_W, WIN_H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (!r || SDL_GetRendererInfo(r, &info) != 0 || std::string(info.name) != "opengl") {
        state.SkipWithError("SDL's OpenGL renderer is not available");
        if (r) SDL_DestroyRenderer(r);
        if (w) SDL_DestroyWindow(w);
        sdl_video_stop();
        return;
    }
    SDL_GL_SetSwapInterval(0);
    auto finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    const std::vector<uint32_t> px = quad_pixels();
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, QUAD, QUAD);
    SDL_UpdateTexture(tex, nullptr, px.data(), QUAD * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < n; ++i) {
            float x, y;
            quad_position(i, x, y);
            const SDL_Rect dst{int(x), int(y), QUAD, QUAD};
            SDL_RenderCopy(r, tex, nullptr, &dst);
        }
        SDL_RenderPresent(r);
        if (finish) finish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    sdl_video_stop();
}

BENCHMARK(BM_Batch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SdlRenderer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Collects each run's frames per second for the comparison lines.
class FpsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("fps");
            if (it != run.counters.end() && !run.error_occurred) g_fps[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // Headless by default; an explicit driver in the environment wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    FpsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int n : {1000, 10000}) {
        const std::string key = "/" + std::to_string(n) + "/min_time:1.000/real_time";
        const auto b = g_fps.find("BM_Batch" + key), s = g_fps.find("BM_SdlRenderer" + key);
        if (b == g_fps.end() || s == g_fps.end() || s->second <= 0.0) continue;
        std::printf("%d quads of 32x32 per frame: batch %.1f fps, SDL renderer %.1f fps, ratio %.2f\n", n, b->second,
                    s->second, b->second / s->second);
    }
    benchmark::Shutdown();
    return 0;
}
