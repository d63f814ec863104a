// bench/font_bench.cpp: frames of 10,000 characters of DejaVu Sans text drawn by the TrueType font's line
// drawer through its glyph cache (a cache large enough for every glyph, then one of 64 x 64 that must
// render glyphs again), against SDL2_ttf rendering the same lines into textures drawn with
// SDL_RenderCopy on the same headless driver; and the time of making the font (font_create_truetype
// of DejaVu Sans, whose kerning search is the costly part).
//
// Equal work: each side clears the 640 x 480 frame, draws LINES lines of LINE_CHARS characters at
// 12 points and 96 dpi, presents, and reads the last frame of a run back. Runs are interleaved
// (player, SDL, player, ...) for ROUNDS rounds and compared by their medians. Before the ratios the
// line widths of both sides are compared (SDL_ttf with its kerning off, as the line drawers use none).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/glyph_cache.h"
#include "bench/support/bench_window.h"
#include "bench/support/frame_runs.h"
#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/sandbox.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int LINES = 100, LINE_CHARS = 100;
constexpr int FRAMES = 10;
constexpr int ROUNDS = 3;
constexpr int SIZE = 12;
const char* const FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const DEFAULT_LP_THREADS = "0";

/// Printable ASCII, each line starting further along, so lines differ.
std::vector<std::string> make_lines()
{
    std::vector<std::string> out;
    for (int l = 0; l < LINES; ++l) {
        std::string s;
        for (int c = 0; c < LINE_CHARS; ++c) s += char(33 + (l * 7 + c * 13) % 94);
        out.push_back(s);
    }
    return out;
}

std::vector<double> g_player_widths, g_sdl_widths;

bool start_window(std::string& why) { return bench_window_open(WIN_W, WIN_H, why); }

void stop_window()
{
    texture_slots_free_all();
    bench_window_close();
}

double player_run(int64_t cache, std::string& why)
{
    if (!start_window(why)) return 0;
    g_sandbox_off = true;
    g_font_texture_size = cache;
    std::unique_ptr<Font> f(font_create_truetype(FACE, SIZE, false, false, 32, 127));
    const std::vector<std::string> lines = make_lines();
    std::vector<std::vector<uint32_t>> text;
    for (const std::string& s : lines) {
        std::vector<uint32_t> t(s.begin(), s.end());
        t.push_back(0);
        text.push_back(t);
    }
    if (g_player_widths.empty())
        for (const auto& t : text) g_player_widths.push_back(font_text_width(*f, t.data()));
    auto frame = [&]() {
        gpu_begin_frame();
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        for (int l = 0; l < LINES; ++l) font_draw_line(*f, 0, (l * 19) % (WIN_H - 20), text[size_t(l)].data(), 0xFFFFFF, 1.0);
        gpu_present(true);
    };
    frame();
    const auto wall = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES; ++i) frame();
    std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const double seconds = bench_seconds_since(wall);
    f.reset();
    g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;
    stop_window();
    return FRAMES / seconds;
}

double sdl_run(std::string& why)
{
    if (!sdl_video_start(why)) return 0;
    if (TTF_Init() != 0) {
        why = "SDL_ttf does not start";
        sdl_video_stop();
        return 0;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, WIN_W, WIN_H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    TTF_Font* font = TTF_OpenFontDPI(FACE, SIZE, 96, 96);
    if (!r || !font) {
        why = !r ? "SDL's renderer is not available" : "SDL_ttf cannot open the face";
        if (font) TTF_CloseFont(font);
        if (r) SDL_DestroyRenderer(r);
        if (w) SDL_DestroyWindow(w);
        TTF_Quit();
        sdl_video_stop();
        return 0;
    }
    TTF_SetFontKerning(font, 0);
    SDL_GL_SetSwapInterval(0);
    const std::vector<std::string> lines = make_lines();
    if (g_sdl_widths.empty())
        for (const std::string& s : lines) {
            int tw = 0, th = 0;
            TTF_SizeUTF8(font, s.c_str(), &tw, &th);
            g_sdl_widths.push_back(tw);
        }
    std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
    auto frame = [&](bool read_back) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int l = 0; l < LINES; ++l) {
            SDL_Surface* s = TTF_RenderUTF8_Blended(font, lines[size_t(l)].c_str(), SDL_Color{255, 255, 255, 255});
            if (!s) continue;
            SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
            const SDL_Rect dst{0, (l * 19) % (WIN_H - 20), s->w, s->h};
            SDL_RenderCopy(r, t, nullptr, &dst);
            SDL_DestroyTexture(t);
            SDL_FreeSurface(s);
        }
        if (read_back) SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), WIN_W * 4);
        SDL_RenderPresent(r);
    };
    frame(false);
    const auto wall = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES; ++i) frame(i + 1 == FRAMES);
    const double seconds = bench_seconds_since(wall);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    TTF_Quit();
    sdl_video_stop();
    return FRAMES / seconds;
}

void font_add_time(benchmark::State& state)
{
    g_sandbox_off = true;
    for (auto _ : state) {
        std::unique_ptr<Font> f(font_create_truetype(FACE, SIZE, false, false, 32, 127));
        benchmark::DoNotOptimize(f->glyphs.size());
        f.reset();
        texture_slots_free_all();
    }
}
BENCHMARK(font_add_time)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", DEFAULT_LP_THREADS, 0);
    std::printf("LP_NUM_THREADS=%s, %d rounds of %d frames of %d characters, sides interleaved\n",
                std::getenv("LP_NUM_THREADS"), ROUNDS, FRAMES, LINES * LINE_CHARS);
    benchmark::Initialize(&argc, argv);
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register("player_large_cache", round, FRAMES, [](std::string& why) { return player_run(1024, why); });
        frame_run_register("sdl_ttf", round, FRAMES, sdl_run);
        frame_run_register("player_small_cache", round, FRAMES, [](std::string& why) { return player_run(64, why); });
    }
    benchmark::RunSpecifiedBenchmarks();
    const FrameSeries& large = frame_series("player_large_cache");
    const FrameSeries& small = frame_series("player_small_cache");
    const FrameSeries& peer = frame_series("sdl_ttf");
    if (large.fps.empty() || small.fps.empty() || peer.fps.empty()) {
        std::printf("no comparison (%s)\n", !large.error.empty() ? large.error.c_str() : peer.error.c_str());
    } else {
        // Both sides must lay the lines out alike before their speeds are compared.
        double worst = 0;
        for (size_t i = 0; i < g_player_widths.size() && i < g_sdl_widths.size(); ++i)
            worst = std::max(worst, std::fabs(g_player_widths[i] - g_sdl_widths[i]) / std::max(1.0, g_sdl_widths[i]));
        if (worst > 0.02) {
            std::printf("line widths differ by up to %.1f%%: no ratio\n", worst * 100);
        } else {
            const double p = bench_median(peer.fps);
            std::printf("%d characters a frame: player %.1f fps (large cache), %.1f fps (64 x 64 cache), SDL2_ttf %.1f "
                        "fps; ratio %.2f (large cache), ratio %.2f (small cache)\n",
                        LINES * LINE_CHARS, bench_median(large.fps), bench_median(small.fps), p,
                        bench_median(large.fps) / p, bench_median(small.fps) / p);
        }
    }
    benchmark::Shutdown();
    return 0;
}
