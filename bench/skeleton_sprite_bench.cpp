// bench/skeleton_sprite_bench.cpp: 500 skeleton-sprite instances drawn per frame through the vertex
// batch, against SDL2's own renderer drawing the same triangles from the same textures with
// SDL_RenderGeometry, on the same headless driver.
//
// The skeleton: 11 bones and 30 slots (15 regions and 15 meshes of 3 x 3 vertices), the first 15 slots
// on page 0 and the rest on page 1 of two 128 x 128 pages, loaded from a skeleton block as a sprite's
// is. Each of the 500 instances stands at its own place, angle and frame of a looping animation.
//
// Each batch run loads the asset, makes the 500 states, times posing (every instance posed over
// POSE_FRAMES advancing frames: the posing time per instance), then poses each instance at its own
// frame and times FRAMES frames of: clear, 500 x skeleton_draw, present. One extra frame, drawn
// through the batch-capture hook, records the triangles (positions, texture coordinates, colours,
// page) the batch drew. The SDL run draws exactly those triangles, one SDL_RenderGeometry call per
// batch of ours, from textures holding the same page pixels, with point sampling and alpha blending.
// Equal work: both sides draw the same number of vertices per frame and their last frames must agree
// (colour channels; a handful of edge pixels may differ by the two renderers' rasterisation) before
// a ratio is printed. Sides are interleaved (batch, SDL, batch, ...) for ROUNDS rounds and compared by
// their medians; ratio = batch frames per second / SDL frames per second.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/sdl_renderer_peer.h"
#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/png_codec.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_state.h"
#include "tools/datafile/pictures_writer.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int INSTANCES = 500;
constexpr int SLOTS = 30;
constexpr int BONES = 10;  // besides the root
constexpr int PAGE = 128, CELL = 32;
constexpr int FRAMES = 20;
constexpr int POSE_FRAMES = 20;
constexpr int WARM_UP_FRAMES = 3;
constexpr int ROUNDS = 5;
const char* const DEFAULT_LP_THREADS = "0";  // rasterise on the drawing thread: steadiest on a shared machine

// ---- The skeleton ----

std::string skeleton_text()
{
    std::string t = R"({"skeleton":{"hash":"bench","width":90,"height":90},"bones":[{"name":"root"})";
    for (int b = 0; b < BONES; ++b) {
        // Two arms of five bones from the root, each bone 8 units along its parent.
        const std::string parent = b % 5 == 0 ? "root" : "b" + std::to_string(b - 1);
        t += R"(,{"name":"b)" + std::to_string(b) + R"(","parent":")" + parent + R"(","length":8,"x":)" +
             (b % 5 == 0 ? "0" : "8") + R"(,"rotation":)" + std::to_string(b < 5 ? 10 : 190) + "}";
    }
    t += R"(],"slots":[)";
    for (int s = 0; s < SLOTS; ++s)
        t += std::string(s ? "," : "") + R"({"name":"s)" + std::to_string(s) + R"(","bone":"b)" +
             std::to_string(s % BONES) + R"(","attachment":"a)" + std::to_string(s) + R"("})";
    t += R"(],"skins":{"default":{)";
    for (int s = 0; s < SLOTS; ++s) {
        t += std::string(s ? "," : "") + R"("s)" + std::to_string(s) + R"(":{"a)" + std::to_string(s) + R"(":)";
        if (s % 2 == 0) {
            t += R"({"type":"region","x":4,"y":)" + std::to_string(s % 7 - 3) + R"(,"rotation":)" +
                 std::to_string(s * 11) + R"(,"width":20,"height":16})";
        } else {
            // A 3 x 3 grid of vertices over 20 x 20 units, eight triangles, the eight outer points as hull.
            std::string uvs, vertices, triangles;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    const int k = y * 3 + x;
                    uvs += std::string(k ? "," : "") + std::to_string(x * 0.5) + "," + std::to_string(y * 0.5);
                    const int wobble = (x == 1 && y == 1) ? 3 : 0;
                    vertices += std::string(k ? "," : "") + std::to_string(x * 10 - 10 + wobble) + "," +
                                std::to_string(y * 10 - 10);
                }
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    const int a = y * 3 + x, b = a + 1, c = a + 3, d = a + 4;
                    triangles += std::string(triangles.empty() ? "" : ",") + std::to_string(a) + "," +
                                 std::to_string(b) + "," + std::to_string(d) + "," + std::to_string(a) + "," +
                                 std::to_string(d) + "," + std::to_string(c);
                }
            t += R"({"type":"mesh","width":20,"height":20,"hull":8,"uvs":[)" + uvs + R"(],"vertices":[)" + vertices +
                 R"(],"triangles":[)" + triangles + "]}";
        }
        t += "}";
    }
    t += R"(}},"animations":{"sway":{"bones":{)";
    for (int b = 0; b < BONES; ++b)
        t += std::string(b ? "," : "") + R"("b)" + std::to_string(b) +
             R"(":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":)" + std::to_string(15 + b * 4) +
             R"(},{"time":2,"angle":0}],"translate":[{"time":0,"x":0,"y":0},{"time":2,"x":2,"y":)" +
             std::to_string(b % 3) + "}]}";
    t += "}}}}";
    return t;
}

std::string atlas_text()
{
    std::string t;
    for (int p = 0; p < 2; ++p) {
        t += "\npage";
        t += std::to_string(p) + ".png\nsize: 128, 128\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n";
        for (int k = 0; k < SLOTS / 2; ++k) {
            const int s = p * (SLOTS / 2) + k;
            t += "a";
            t += std::to_string(s) + "\n  rotate: false\n  xy: " + std::to_string(k % 4 * CELL) + ", " +
                 std::to_string(k / 4 * CELL) + "\n  size: 30, 30\n  orig: 30, 30\n  offset: 0, 0\n  index: -1\n";
        }
    }
    return t;
}

/// Page pixels as 0xAABBGGRR words: opaque, a different colour per cell and page, shaded across.
std::vector<uint32_t> page_pixels(int page)
{
    std::vector<uint32_t> px(size_t(PAGE) * PAGE);
    for (int y = 0; y < PAGE; ++y)
        for (int x = 0; x < PAGE; ++x) {
            const int cell = y / CELL * 4 + x / CELL;
            const uint32_t r = uint32_t(cell * 16 + x % CELL * 3) & 0xFF, g = uint32_t(page * 120 + y % CELL * 4) & 0xFF,
                           b = uint32_t(60 + cell * 11) & 0xFF;
            px[size_t(y) * PAGE + size_t(x)] = 0xFF000000u | b << 16 | g << 8 | r;
        }
    return px;
}

std::vector<uint8_t> g_block;  // the skeleton block, made once

const std::vector<uint8_t>& skeleton_block_bytes()
{
    if (g_block.empty()) {
        datafile::SkeletonBlockDesc d;
        d.skeleton = skeleton_text();
        d.atlas = atlas_text();
        for (int p = 0; p < 2; ++p) {
            std::vector<uint8_t> png;
            const std::vector<uint32_t> px = page_pixels(p);
            png_encode_rgba(px.data(), PAGE, PAGE, png);
            d.pages.push_back({PAGE, PAGE, png});
        }
        g_block = datafile::skeleton_block(d);
    }
    return g_block;
}

// Where instance i stands and at which frame of the 60-frame animation.
struct Placement {
    float x, y, angle, frame;
};
Placement placement(int i)
{
    return {float(30 + (i * 37) % (WIN_W - 60)), float(30 + (i * 53) % (WIN_H - 60)), float((i * 29) % 360),
            float((i * 7) % 60)};
}

// ---- What the batch drew ----

struct Batch {
    int page;
    std::vector<SDL_Vertex> vertices;
};
std::vector<Batch> g_drawn;      // the triangles of one frame, as the last batch run drew them
const Texture* g_page_texture[2];

void capture(int primitive, const Texture* texture, int format, const void* vertices, int count)
{
    if (primitive != PRIM_TRIANGLE_LIST || format != VERTEX_FORMAT_TEXTURED) return;
    const int page = texture == g_page_texture[0] ? 0 : texture == g_page_texture[1] ? 1 : -1;
    Batch b{page, {}};
    const auto* v = static_cast<const VertexTextured*>(vertices);
    b.vertices.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const uint32_t c = v[k].colour;
        b.vertices[size_t(k)] = {{v[k].x, v[k].y},
                                 {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)},
                                 {v[k].u, v[k].v}};
    }
    g_drawn.push_back(std::move(b));
}

size_t vertices_of(const std::vector<Batch>& batches)
{
    size_t n = 0;
    for (const Batch& b : batches) n += b.vertices.size();
    return n;
}

// ---- Runs ----

struct RunResult {
    double seconds = 0, cpu_seconds = 0, pose_seconds_per_instance = 0;
    size_t vertices = 0;  // per frame
    std::vector<uint8_t> pixels;
};

struct Series {
    std::vector<double> fps, cpu_fps, pose_us;
    size_t vertices = 0;
    std::vector<uint8_t> last_frame;
    std::string error;
};
Series g_batch_series, g_sdl_series;

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void read_frame(std::vector<uint8_t>& out)
{
    out.assign(size_t(WIN_W) * WIN_H * 4, 0);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
}

bool batch_run(RunResult& out, std::string& why)
{
    if (!bench_window_open(WIN_W, WIN_H, why)) return false;
    const std::vector<uint8_t>& block = skeleton_block_bytes();
    auto* asset = new SkeletonAsset;
    if (!skeleton_asset_load_block(*asset, block.data(), block.size()) || !skeleton_asset_is_loaded(asset) ||
        skeleton_atlas_page_texture(asset, 1) < 0) {
        why = "the bench skeleton did not load";
        skeleton_asset_destroy(asset);
        bench_window_close();
        return false;
    }
    for (int p = 0; p < 2; ++p) g_page_texture[p] = texture_get(skeleton_atlas_page_texture(asset, p));
    std::vector<SkeletonSpriteState*> states(INSTANCES);
    for (auto& s : states) {
        s = skeleton_state_init(asset);
        skeleton_animation_set(*s, "sway");
    }
    // Posing: every instance over advancing frames.
    const double pose_start = now_seconds();
    for (int f = 0; f < POSE_FRAMES; ++f)
        for (int i = 0; i < INSTANCES; ++i) {
            const Placement p = placement(i);
            skeleton_pose(*states[size_t(i)], p.frame + float(f), p.x, p.y, 1, 1, p.angle, nullptr, nullptr);
        }
    out.pose_seconds_per_instance = (now_seconds() - pose_start) / double(POSE_FRAMES * INSTANCES);
    for (int i = 0; i < INSTANCES; ++i) {
        const Placement p = placement(i);
        skeleton_pose(*states[size_t(i)], p.frame, p.x, p.y, 1, 1, p.angle, nullptr, nullptr);
    }
    gpu_set_tex_filter(false);
    auto frame = [&] {
        gpu_begin_frame();
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        for (SkeletonSpriteState* s : states) skeleton_draw(*asset, s->skeleton, 0xFFFFFF, 1.0f);
        gpu_present(true);
    };
    g_drawn.clear();
    g_batch_capture_test_seam = capture;
    frame();
    g_batch_capture_test_seam = nullptr;
    out.vertices = vertices_of(g_drawn);
    for (int f = 0; f < WARM_UP_FRAMES; ++f) frame();
    const double start = now_seconds(), cpu = bench_cpu_seconds();
    for (int f = 0; f < FRAMES; ++f) frame();
    read_frame(out.pixels);  // also waits for the driver to finish the frames
    out.seconds = now_seconds() - start;
    out.cpu_seconds = bench_cpu_seconds() - cpu;
    for (SkeletonSpriteState* s : states) skeleton_state_destroy(s);
    skeleton_asset_destroy(asset);
    bench_window_close();
    return true;
}

bool sdl_run(RunResult& out, std::string& why)
{
    if (g_drawn.empty()) {
        why = "no triangles recorded (the batch side did not run)";
        return false;
    }
    SdlRendererPeer peer;
    if (!sdl_renderer_peer_open(WIN_W, WIN_H, peer, why)) return false;
    SDL_Renderer* r = peer.renderer;
    SDL_Texture* pages[2];
    for (int p = 0; p < 2; ++p) {
        const std::vector<uint32_t> px = page_pixels(p);
        pages[p] = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, PAGE, PAGE);
        SDL_UpdateTexture(pages[p], nullptr, px.data(), PAGE * 4);
        SDL_SetTextureBlendMode(pages[p], SDL_BLENDMODE_BLEND);
    }
    out.vertices = 0;
    auto frame = [&](bool read_back) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        size_t drawn = 0;
        for (const Batch& b : g_drawn) {
            if (b.page < 0) continue;
            if (SDL_RenderGeometry(r, pages[b.page], b.vertices.data(), int(b.vertices.size()), nullptr, 0) == 0)
                drawn += b.vertices.size();
        }
        out.vertices = drawn;
        if (read_back) {
            out.pixels.assign(size_t(WIN_W) * WIN_H * 4, 0);
            SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ABGR8888, out.pixels.data(), WIN_W * 4);
        }
        SDL_RenderPresent(r);
    };
    for (int f = 0; f < WARM_UP_FRAMES; ++f) frame(false);
    const double start = now_seconds(), cpu = bench_cpu_seconds();
    for (int f = 0; f < FRAMES; ++f) frame(f + 1 == FRAMES);
    out.seconds = now_seconds() - start;
    out.cpu_seconds = bench_cpu_seconds() - cpu;
    for (SDL_Texture* t : pages) SDL_DestroyTexture(t);
    sdl_renderer_peer_close(peer);
    return true;
}

using RunFn = bool (*)(RunResult&, std::string&);

void register_run(const char* side, RunFn fn, Series* series, int round)
{
    benchmark::RegisterBenchmark((std::string("skeleton_sprites/") + side + "/round:" + std::to_string(round)).c_str(),
                                 [fn, series](benchmark::State& state) {
                                     for (auto _ : state) {
                                         RunResult r;
                                         std::string why;
                                         if (!fn(r, why)) {
                                             series->error = why;
                                             state.SkipWithError(why.c_str());
                                             return;
                                         }
                                         state.SetIterationTime(r.seconds);
                                         series->fps.push_back(FRAMES / r.seconds);
                                         series->cpu_fps.push_back(FRAMES / r.cpu_seconds);
                                         if (r.pose_seconds_per_instance > 0)
                                             series->pose_us.push_back(r.pose_seconds_per_instance * 1e6);
                                         series->vertices = r.vertices;
                                         series->last_frame = std::move(r.pixels);
                                         state.counters["fps"] = FRAMES / r.seconds;
                                         state.counters["vertices"] = double(r.vertices);
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

/// Pixels whose colour channels differ by more than 2 between the two last frames (-1: no frames).
long frame_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) return -1;
    long differ = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
                ++differ;
                break;
            }
    return differ;
}

void print_results()
{
    std::printf("LP_NUM_THREADS=%s; %d instances of %d slots, %d frames per run, medians of %d interleaved runs\n",
                std::getenv("LP_NUM_THREADS"), INSTANCES, SLOTS, FRAMES, ROUNDS);
    if (g_batch_series.fps.empty() || g_sdl_series.fps.empty()) {
        std::printf("skeleton sprites: no comparison (%s)\n",
                    !g_batch_series.error.empty() ? g_batch_series.error.c_str() : !g_sdl_series.error.empty() ? g_sdl_series.error.c_str() : "not run");
        return;
    }
    std::printf("posing: %.2f us per instance (median)\n", bench_median(g_batch_series.pose_us));
    if (g_batch_series.vertices != g_sdl_series.vertices || g_batch_series.vertices == 0) {
        std::printf("skeleton sprites: unequal work (batch %zu vertices a frame, SDL %zu)\n", g_batch_series.vertices,
                    g_sdl_series.vertices);
        return;
    }
    // The two renderers may round a few pixels on shared triangle edges differently; more than 0.5%
    // of the frame means they drew different things.
    const long differ = frame_differences(g_batch_series.last_frame, g_sdl_series.last_frame);
    const long allowed = long(WIN_W) * WIN_H / 200;
    if (differ < 0 || differ > allowed) {
        std::printf("skeleton sprites: the frames differ (%ld pixels)\n", differ);
        return;
    }
    // Two empty frames would agree too: most of the frame must be covered.
    long lit = 0;
    for (size_t i = 0; i < g_batch_series.last_frame.size(); i += 4)
        lit += (g_batch_series.last_frame[i] | g_batch_series.last_frame[i + 1] | g_batch_series.last_frame[i + 2]) != 0;
    if (lit < long(WIN_W) * WIN_H / 4) {
        std::printf("skeleton sprites: the batch drew too little (%ld pixels)\n", lit);
        return;
    }
    const double bf = bench_median(g_batch_series.fps), sf = bench_median(g_sdl_series.fps), bc = bench_median(g_batch_series.cpu_fps),
                 sc = bench_median(g_sdl_series.cpu_fps);
    std::printf("skeleton sprites, batch / SDL_RenderGeometry: ratio %.2f (batch %.1f fps, SDL %.1f fps; %zu vertices "
                "a frame, %ld of %ld drawn pixels differ); CPU-time ratio %.2f\n",
                bf / sf, bf, sf, g_batch_series.vertices, differ, lit, bc / sc);
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", DEFAULT_LP_THREADS, 0);
    benchmark::Initialize(&argc, argv);
    for (int round = 0; round < ROUNDS; ++round) {
        register_run("batch", batch_run, &g_batch_series, round);
        register_run("sdl", sdl_run, &g_sdl_series, round);
    }
    benchmark::RunSpecifiedBenchmarks();
    print_results();
    benchmark::Shutdown();
    return 0;
}
