// bench/batch_bench.cpp: frames of textured quads through the vertex batch, against two peers drawing the
// same frames on the same headless driver: LÖVE (the Lua program in bench/love_quads, run as a child
// process) and SDL's own OpenGL renderer (SDL_RenderCopy).
//
// Equal work: every side clears the 640 x 480 frame, draws `count` copies of one SIDE x SIDE image at the
// same integer positions with point sampling and alpha blending, presents, and reads the last frame of a
// run back (which also waits for the driver to finish it). Runs are interleaved (batch, LÖVE, SDL, batch,
// ...) for ROUNDS rounds and compared by their medians; a side's last frame must equal the batch's before
// a ratio is printed. Mesa's software renderer is used with a fixed LP_NUM_THREADS (printed). Each
// pairing prints two ratios: of frames per wall-clock second, and of frames per second of the process's
// CPU time. With LP_NUM_THREADS=0 every side does all its work on its one drawing thread, so the second
// measures the work itself and holds steady on a busy machine, where wall-clock rates follow the load.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/love_peer.h"
#include "bench/support/sdl_renderer_peer.h"
#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "world/hooks/hook_install.h"

extern char** environ;

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int ROUNDS = 5;
constexpr int WARM_UP_FRAMES = 3;
const char* const DEFAULT_LP_THREADS = "0";  // rasterize on the drawing thread: steadiest on a shared machine

struct Config {
    int side;   ///< quad and image size in pixels
    int count;  ///< quads per frame
};
constexpr Config CONFIGS[] = {{8, 1000}, {8, 10000}, {8, 50000}, {32, 1000}, {32, 10000}, {32, 50000}};

/// Frames per timed run: about a few hundred thousand quads, at least 8 frames.
int frames_for(const Config& c) { return std::clamp(300000 / c.count, 8, 300); }

std::string config_name(const Config& c)
{
    return std::to_string(c.side) + "x" + std::to_string(c.side) + "/" + std::to_string(c.count);
}

/// The image: red across, green down, blue 160, opaque; pixels as 0xAABBGGRR words.
std::vector<uint32_t> image_pixels(int side)
{
    std::vector<uint32_t> px(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            px[size_t(y) * size_t(side) + size_t(x)] =
                0xFF000000u | 160u << 16 | uint32_t(y * 255 / (side - 1)) << 8 | uint32_t(x * 255 / (side - 1));
    return px;
}

void quad_positions(const Config& c, std::vector<float>& xs, std::vector<float>& ys)
{
    xs.resize(size_t(c.count));
    ys.resize(size_t(c.count));
    for (int i = 0; i < c.count; ++i) {
        xs[size_t(i)] = float((i * 37) % (WIN_W - c.side));
        ys[size_t(i)] = float((i * 53) % (WIN_H - c.side));
    }
}

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Wall-clock and CPU seconds of a stretch of this process.
struct Stopwatch {
    double wall = now_seconds(), cpu = bench_cpu_seconds();
    void stop(double& wall_out, double& cpu_out) const
    {
        wall_out = now_seconds() - wall;
        cpu_out = bench_cpu_seconds() - cpu;
    }
};

/// One timed run of a side: its seconds and the last frame (RGBA bytes, rows top-down).
struct RunResult {
    double seconds = 0;
    double cpu_seconds = 0;
    int frames = 0;
    std::vector<uint8_t> pixels;
};

struct Series {
    std::vector<double> fps, cpu_fps;
    std::vector<uint8_t> last_frame;
    std::string error;
};
std::map<std::string, Series> g_series;  // "batch/8x8/1000" -> runs

// ---- The vertex batch ----

void batch_draw_frame(Texture* tex, const Config& c, const std::vector<float>& xs, const std::vector<float>& ys)
{
    gpu_begin_frame();
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    const float s = float(c.side);
    for (int i = 0; i < c.count; ++i) {
        const float x = xs[size_t(i)], y = ys[size_t(i)], x1 = x + s, y1 = y + s;
        auto* v = static_cast<VertexTextured*>(gfx_batch_begin_quads(tex, VERTEX_FORMAT_TEXTURED, 1));
        v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
        v[1] = {1, 0, 0xFFFFFFFFu, x1, y, 0};
        v[2] = {1, 1, 0xFFFFFFFFu, x1, y1, 0};
        v[3] = {0, 1, 0xFFFFFFFFu, x, y1, 0};
    }
    gpu_present(true);
}

bool batch_run(const Config& c, int frames, RunResult& out, std::string& why)
{
    if (!bench_window_open(WIN_W, WIN_H, why)) return false;
    const std::vector<uint32_t> px = image_pixels(c.side);
    Texture* tex = gfx_texture_from_rgba(px.data(), c.side, c.side);
    std::vector<float> xs, ys;
    quad_positions(c, xs, ys);
    for (int f = 0; f < WARM_UP_FRAMES; ++f) batch_draw_frame(tex, c, xs, ys);
    out.pixels.assign(size_t(WIN_W) * WIN_H * 4, 0);
    const Stopwatch watch;
    for (int f = 0; f < frames; ++f) batch_draw_frame(tex, c, xs, ys);
    // The frame texture is the current target again after the present; its rows run top-down.
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
    watch.stop(out.seconds, out.cpu_seconds);
    out.frames = frames;
    gfx_texture_free(tex);
    bench_window_close();
    return true;
}

// ---- SDL's renderer ----

bool sdl_run(const Config& c, int frames, RunResult& out, std::string& why)
{
    SdlRendererPeer peer;
    if (!sdl_renderer_peer_open(WIN_W, WIN_H, peer, why)) return false;
    SDL_Renderer* r = peer.renderer;
    const std::vector<uint32_t> px = image_pixels(c.side);
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, c.side, c.side);
    SDL_UpdateTexture(tex, nullptr, px.data(), c.side * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    std::vector<float> xs, ys;
    quad_positions(c, xs, ys);
    out.pixels.assign(size_t(WIN_W) * WIN_H * 4, 0);
    auto frame = [&](bool read_back) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < c.count; ++i) {
            const SDL_Rect dst{int(xs[size_t(i)]), int(ys[size_t(i)]), c.side, c.side};
            SDL_RenderCopy(r, tex, nullptr, &dst);
        }
        if (read_back) SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ABGR8888, out.pixels.data(), WIN_W * 4);
        SDL_RenderPresent(r);
    };
    for (int f = 0; f < WARM_UP_FRAMES; ++f) frame(false);
    const Stopwatch watch;
    for (int f = 0; f < frames; ++f) frame(f + 1 == frames);
    watch.stop(out.seconds, out.cpu_seconds);
    out.frames = frames;
    SDL_DestroyTexture(tex);
    sdl_renderer_peer_close(peer);
    return true;
}

// ---- LÖVE ----

LovePeer g_love("love_quads");

bool love_run(const Config& c, int frames, RunResult& out, std::string& why)
{
    if (!g_love.start(why)) return false;
    std::string answer;
    if (!g_love.command("config " + std::to_string(c.side) + " " + std::to_string(c.count), answer, why)) return false;
    if (!g_love.command("run " + std::to_string(frames), answer, why)) return false;
    if (std::sscanf(answer.c_str(), "seconds %lf cpu %lf", &out.seconds, &out.cpu_seconds) != 2) {
        why = "LÖVE answered '" + answer + "'";
        return false;
    }
    out.frames = frames;
    char path[] = "/tmp/batch-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        why = "no temporary file";
        return false;
    }
    close(fd);
    const bool ok = g_love.command(std::string("pixels ") + path, answer, why);
    if (ok) {
        out.pixels.assign(size_t(WIN_W) * WIN_H * 4, 0);
        FILE* f = std::fopen(path, "rb");
        const size_t got = f ? std::fread(out.pixels.data(), 1, out.pixels.size(), f) : 0;
        if (f) std::fclose(f);
        if (got != out.pixels.size()) out.pixels.clear();
    }
    std::remove(path);
    return ok;
}

// ---- Runs and comparisons ----

using RunFn = bool (*)(const Config&, int, RunResult&, std::string&);

void register_run(const char* side, RunFn fn, const Config& c, int round)
{
    const std::string key = std::string(side) + "/" + config_name(c);
    benchmark::RegisterBenchmark((key + "/round:" + std::to_string(round)).c_str(),
                                 [fn, c, key](benchmark::State& state) {
                                     Series& s = g_series[key];
                                     for (auto _ : state) {
                                         RunResult r;
                                         std::string why;
                                         if (!fn(c, frames_for(c), r, why)) {
                                             s.error = why;
                                             state.SkipWithError(why.c_str());
                                             return;
                                         }
                                         state.SetIterationTime(r.seconds);
                                         s.fps.push_back(double(r.frames) / r.seconds);
                                         s.cpu_fps.push_back(double(r.frames) / r.cpu_seconds);
                                         s.last_frame = std::move(r.pixels);
                                         state.counters["fps"] = double(r.frames) / r.seconds;
                                         state.counters["cpu_fps"] = double(r.frames) / r.cpu_seconds;
                                         state.counters["frames"] = r.frames;
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

/// Empty when `got` equals `want`; otherwise where the first difference is.
std::string frame_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got)
{
    if (got.size() != want.size()) return "no frame to compare";
    int differ = 0;
    std::string first;
    for (size_t i = 0; i < want.size(); i += 4) {
        if (std::memcmp(&want[i], &got[i], 4) == 0) continue;
        if (differ++ == 0) {
            char text[128];
            const size_t p = i / 4;
            std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %d,%d,%d,%d, the batch drew %d,%d,%d,%d", p % WIN_W,
                          p / WIN_W, got[i], got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1], want[i + 2],
                          want[i + 3]);
            first = text;
        }
    }
    return differ ? std::to_string(differ) + " pixels differ; " + first : "";
}

void print_ratio(const Config& c, const char* peer, const char* peer_name, double goal)
{
    const Series& b = g_series["batch/" + config_name(c)];
    const Series& p = g_series[std::string(peer) + "/" + config_name(c)];
    char head[96];
    std::snprintf(head, sizeof head, "%dx%d, %d quads, batch / %s:", c.side, c.side, c.count, peer_name);
    if (b.fps.empty() || p.fps.empty()) {
        std::printf("%s no comparison (%s)\n", head,
                    !b.error.empty() ? b.error.c_str() : !p.error.empty() ? p.error.c_str() : "not run");
        return;
    }
    const std::string diff = frame_difference(b.last_frame, p.last_frame);
    if (!diff.empty()) {
        std::printf("%s %s drew a different frame: %s\n", head, peer_name, diff.c_str());
        return;
    }
    const double bf = bench_median(b.fps), pf = bench_median(p.fps), bc = bench_median(b.cpu_fps), pc = bench_median(p.cpu_fps);
    std::printf("%s ratio %.2f (batch %.1f fps, %s %.1f fps); CPU-time ratio %.2f (%.1f and %.1f frames per CPU second)",
                head, bf / pf, bf, peer_name, pf, bc / pc, bc, pc);
    if (goal > 0) std::printf("; goal %.1f", goal);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // Headless by default; an explicit driver in the environment wins. The child peer inherits both.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", DEFAULT_LP_THREADS, 0);
    std::printf("LP_NUM_THREADS=%s, %d rounds, sides interleaved\n", std::getenv("LP_NUM_THREADS"), ROUNDS);
    benchmark::Initialize(&argc, argv);
    for (const Config& c : CONFIGS)
        for (int round = 0; round < ROUNDS; ++round) {
            register_run("batch", batch_run, c, round);
            register_run("love", love_run, c, round);
            register_run("sdl", sdl_run, c, round);
        }
    benchmark::RunSpecifiedBenchmarks();
    g_love.stop();
    std::printf("LP_NUM_THREADS=%s; medians of %d interleaved runs; ratio = batch rate / peer rate\n",
                std::getenv("LP_NUM_THREADS"), ROUNDS);
    for (const Config& c : CONFIGS) print_ratio(c, "love", "LÖVE", c.side == 8 ? 1.5 : 1.0);
    for (const Config& c : CONFIGS) print_ratio(c, "sdl", "SDL renderer", 0);
    benchmark::Shutdown();
    return 0;
}
