// bench/texture_upload_bench.cpp: making 2048 x 2048 RGBA textures and binding them for the first time
// (which uploads them) through the player's texture layer, and through SDL2's own OpenGL renderer
// (SDL_CreateTexture + SDL_UpdateTexture) on the same offscreen driver, interleaved round by round;
// prints one ratio line (player time / SDL time: below 1 the player is faster).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/pixel_read.h"
#include "gfx/texture.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int SIDE = 2048, TEXTURES_PER_ROUND = 4, ROUNDS = 7;
std::vector<std::string> g_lines;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TextureCreateAndBindVsSdl(benchmark::State& state)
{
    std::string why;
    if (!sdl_video_start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    window_create(256, 256);
    if (!g_main_window || !gpu_init(g_main_window, 256, 256, 0)) {
        state.SkipWithError("no graphics device");
        return;
    }
    SDL_Window* ours = g_main_window->sdl;
    SDL_GLContext our_context = SDL_GL_GetCurrentContext();
    // SDL's OpenGL renderer wants its default context attributes, not the player's core profile.
    SDL_GL_ResetAttributes();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window* sw = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = sw ? SDL_CreateRenderer(sw, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (!r || SDL_GetRendererInfo(r, &info) != 0 || std::string(info.name) != "opengl") {
        const std::string e = std::string("SDL's OpenGL renderer is not available: ") + SDL_GetError() + " (" +
                              (r ? info.name : "none") + ")";
        state.SkipWithError(e.c_str());
        return;
    }
    std::vector<uint32_t> px(size_t(SIDE) * SIDE);
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    std::vector<double> mine, theirs;
    bool checked = false;
    for (auto _ : state) {
        // The player: create, fill, first bind, then wait for the driver.
        SDL_GL_MakeCurrent(ours, our_context);
        auto t0 = std::chrono::steady_clock::now();
        Texture* made[TEXTURES_PER_ROUND];
        for (Texture*& t : made) {
            t = gfx_texture_from_rgba(px.data(), SIDE, SIDE);
            gfx_bind_texture(0, t, false);
        }
        g_gl.glFinish();
        const double a = since(t0);
        state.SetIterationTime(a);
        mine.push_back(a);
        if (!checked) {
            uint32_t* back = gfx_read_texture_region(made[0], 0, 0, SIDE, 2);
            if (!back || std::memcmp(back, px.data(), size_t(SIDE) * 2 * 4) != 0) {
                std::free(back);
                state.SkipWithError("the player's texture does not hold the pixels");
                return;
            }
            std::free(back);
        }
        gfx_bind_texture(0, nullptr, true);
        for (Texture* t : made) gfx_texture_free(t);
        g_gl.glFinish();

        // SDL's renderer: the same textures through its own calls.
        // SDL's renderer makes its own context current in its calls.
        t0 = std::chrono::steady_clock::now();
        SDL_Texture* st[TEXTURES_PER_ROUND];
        for (SDL_Texture*& t : st) {
            t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, SIDE, SIDE);
            SDL_UpdateTexture(t, nullptr, px.data(), SIDE * 4);
        }
        SDL_RenderFlush(r);
        auto finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        if (finish) finish();
        theirs.push_back(since(t0));
        if (!checked) {
            // SDL's copy drawn 1:1 reads back as the source.
            const SDL_Rect src{0, 0, 4, 1}, dst{0, 0, 4, 1};
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            SDL_RenderCopy(r, st[0], &src, &dst);
            uint32_t got[4] = {};
            SDL_RenderReadPixels(r, &dst, SDL_PIXELFORMAT_ABGR8888, got, 16);
            if (std::memcmp(got, px.data(), 16) != 0) {
                state.SkipWithError("SDL's texture does not hold the pixels");
                return;
            }
            checked = true;
        }
        for (SDL_Texture* t : st) SDL_DestroyTexture(t);
        SDL_RenderFlush(r);
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(sw);
    SDL_GL_MakeCurrent(ours, our_context);
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
    const double ratio = median(mine) / median(theirs);
    state.counters["ratio"] = ratio;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%d textures of %dx%d created and first bound: player %.1f ms, SDL renderer %.1f ms (medians of %zu "
                  "interleaved rounds), ratio %.2f",
                  TEXTURES_PER_ROUND, SIDE, SIDE, median(mine) * 1e3, median(theirs) * 1e3, mine.size(), ratio);
    g_lines.push_back(line);
}

BENCHMARK(BM_TextureCreateAndBindVsSdl)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // Headless by default, Mesa's rasterizer on a fixed number of threads; the environment wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::printf("LP_NUM_THREADS=%s\n", std::getenv("LP_NUM_THREADS"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    benchmark::Shutdown();
    return 0;
}
