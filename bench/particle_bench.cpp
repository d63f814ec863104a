// bench/particle_bench.cpp: streamed shape particles (update and draw each frame) against LÖVE 11.4's
// ParticleSystem with matching settings, on the same headless driver, runs interleaved.
//
// Equal work: a stream keeps COUNT particles alive over the 640 x 480 frame (each lives LIFE frames,
// moves 2 pixels a frame in a random direction, drawn as a 16 x 16 disk from the same 64 x 64 picture
// with point sampling, colour (1, 0.5, 0.25) and alpha 0.5, normal blending); every frame is one fixed
// step, a clear, the draw and a present; the last frame of a run is read back. Before a ratio is
// printed both sides must hold COUNT particles within 5 %. LÖVE runs as a child process
// (bench/love_particles); Mesa's software renderer uses a fixed LP_NUM_THREADS (printed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/love_peer.h"
#include "bench/support/timing.h"
#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "runtime/random.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int ROUNDS = 3;
// Steps each particle lives. With the stream's rate of count / LIFE it fixes the steady
// population, so the counts below should be multiples of it.
constexpr int LIFE = 50;
constexpr int COUNTS[] = {10000, 100000};

// Fewer frames for the large count keep a run short: 20 frames of 100000 particles are 2 million
// particle steps, 100 frames of 10000 are 1 million.
int frames_for(int count) { return count >= 100000 ? 20 : 100; }

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What one run of either side reports: wall and CPU seconds for `frames` frames, and the particles
// alive at its end.
struct RunResult {
    double seconds = 0, cpu_seconds = 0;
    int frames = 0;
    int particles = 0;
};

// The results of one side at one count, gathered over its rounds. `particles` and `error` hold the
// latest value only, while the rates are kept for the medians.
struct Series {
    std::vector<double> fps, cpu_fps;
    int particles = 0;
    std::string error;
};
// Keyed by side and count, such as "love/10000". register_run and print_ratio build the key
// separately and must spell it alike.
std::map<std::string, Series> g_series;

std::string g_disk_path;

/// The disk shape's picture as a PNG file for the peer.
bool write_disk(std::string& why)
{
    // Both sides call this at the start of every run; only the first successful call writes the
    // file.
    if (!g_disk_path.empty()) return true;
    size_t size = 0;
    const uint8_t* table = builtin_images_default(&size);
    builtin_images_set(table, size);
    // The 1 added here is the shape number that ours_run gives its particle type, so the two must
    // change together.
    const int index = BUILTIN_IMAGE_SHAPE_FIRST + 1;
    // mkstemp replaces the X's in place, so this has to be a writable array, and it holds the real
    // file name afterwards.
    char path[] = "/tmp/particle-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        why = "no temporary file";
        return false;
    }
    const bool ok = write(fd, builtin_image_pointer(index), builtin_image_size(index)) == ssize_t(builtin_image_size(index));
    close(fd);
    if (!ok) {
        why = "cannot write the disk picture";
        return false;
    }
    // Recorded only after a complete write, since a non-empty path tells later calls, and the
    // clean-up in main, that the file is there.
    g_disk_path = path;
    return true;
}

// ---- The player's particles ----

void ours_frame(int32_t s)
{
    // One update per drawn frame makes each frame exactly one fixed step, whatever time it takes.
    gpu_begin_frame();
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    particle_system_update(s);
    particle_system_draw_now(s);
    gpu_present(true);
}

bool ours_run(int count, int frames, RunResult& out, std::string& why)
{
    if (!write_disk(why) || !bench_window_open(WIN_W, WIN_H, why)) return false;
    gpu_set_tex_filter(false);
    particles_init();
    particle_textures_init();
    // Reseeding gives every round the same random sequence, so rounds differ in timing rather than
    // in particles.
    random_seed(1);
    const int32_t t = particle_type_create();
    particle_type_set_shape(t, 1);
    // A quarter of the 64-pixel picture gives the 16-pixel disk.
    particle_type_set_size(t, 0.25f, 0.25f, 0, 0);
    // Equal bounds give every particle the same life, which makes the number alive constant once
    // the stream has filled.
    particle_type_set_life(t, LIFE, LIFE);
    particle_type_set_speed(t, 2, 2, 0, 0);
    particle_type_set_direction(t, 0, 360, 0, 0);
    // Red is in the low byte: FF, 80 and 40 read from the low end are red 1, green 0.5 and blue
    // 0.25.
    particle_type_set_colour1(t, 0x4080FF);
    particle_type_set_alpha1(t, 0.5f);
    const int32_t s = particle_system_create(-1, true);
    const int32_t e = emitter_create(s);
    emitter_set_region(s, e, 20, 620, 20, 460, 0, 0);
    // 10000 / 50 emits 200 particles a step, and 200 a step living 50 steps keeps 10000 alive.
    emitter_set_stream(s, e, t, count / LIFE);
    // One whole lifetime of undrawn steps fills the stream, so the timed frames start at the full
    // count, with births balancing deaths.
    for (int f = 0; f < LIFE; ++f) particle_system_update(s);
    // Three complete frames before the clocks start keep first-use costs of drawing out of the
    // measurement.
    for (int f = 0; f < 3; ++f) ours_frame(s);
    const double wall = now_seconds(), cpu = bench_cpu_seconds();
    for (int f = 0; f < frames; ++f) ours_frame(s);
    std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glReadPixels into client memory returns only when the drawing it depends on is finished, so
    // rendering still queued is counted. It must stay ahead of the clock readings below.
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    out.seconds = now_seconds() - wall;
    out.cpu_seconds = bench_cpu_seconds() - cpu;
    out.frames = frames;
    out.particles = particle_system_count_particles(s);
    particles_free_all();
    bench_window_close();
    return true;
}

// ---- LÖVE ----

LovePeer g_love("love_particles");

// The same contract as ours_run, carried out by the child process: `config` sets up the particles
// and has to precede `run`, whose answer carries the times the peer measured itself. Time spent
// passing commands is therefore not in the result.
bool love_run(int count, int frames, RunResult& out, std::string& why)
{
    if (!write_disk(why) || !g_love.start(why)) return false;
    std::string answer;
    if (!g_love.command("config " + std::to_string(count) + " " + std::to_string(LIFE) + " " + g_disk_path, answer, why))
        return false;
    if (!g_love.command("run " + std::to_string(frames), answer, why)) return false;
    // All three fields must parse; any other answer is quoted in the error text.
    if (std::sscanf(answer.c_str(), "seconds %lf cpu %lf count %d", &out.seconds, &out.cpu_seconds, &out.particles) != 3) {
        why = "LÖVE answered '" + answer + "'";
        return false;
    }
    out.frames = frames;
    return true;
}

using RunFn = bool (*)(int, int, RunResult&, std::string&);

// Registers one round as a benchmark of its own, because separate registrations are what lets main
// alternate the sides. The lambda captures by value, as it runs long after this function has
// returned.
void register_run(const char* side, RunFn fn, int count, int round)
{
    const std::string key = std::string(side) + "/" + std::to_string(count);
    benchmark::RegisterBenchmark((key + "/round:" + std::to_string(round)).c_str(),
                                 [fn, count, key](benchmark::State& state) {
                                     // A std::map never moves its elements, so this reference
                                     // stays valid when other keys are added.
                                     Series& s = g_series[key];
                                     for (auto _ : state) {
                                         RunResult r;
                                         std::string why;
                                         if (!fn(count, frames_for(count), r, why)) {
                                             s.error = why;
                                             state.SkipWithError(why.c_str());
                                             return;
                                         }
                                         state.SetIterationTime(r.seconds);
                                         s.fps.push_back(double(r.frames) / r.seconds);
                                         // Frames per CPU second, which shows the work done apart
                                         // from time spent waiting.
                                         s.cpu_fps.push_back(double(r.frames) / r.cpu_seconds);
                                         s.particles = r.particles;
                                         state.counters["fps"] = double(r.frames) / r.seconds;
                                         state.counters["particles"] = r.particles;
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void print_ratio(int count)
{
    // Looking up a key that never ran creates an empty series, which the check below reports as
    // "not run".
    const Series& o = g_series["particles/" + std::to_string(count)];
    const Series& l = g_series["love/" + std::to_string(count)];
    std::printf("%d streamed particles, player / LÖVE:", count);
    if (o.fps.empty() || l.fps.empty()) {
        std::printf(" no comparison (%s)\n", !o.error.empty() ? o.error.c_str() : !l.error.empty() ? l.error.c_str() : "not run");
        return;
    }
    // The two counts are compared with each other. For 10000 particles the limit is 500, and a
    // difference of exactly 500 still passes.
    if (std::abs(o.particles - l.particles) > count * 5 / 100) {
        std::printf(" the sides hold different counts (%d and %d): no ratio\n", o.particles, l.particles);
        return;
    }
    // Each median is taken on its own, so the two sides' values may stem from different rounds.
    // Rates are divided player first, so above 1 means the player is faster.
    const double of = bench_median(o.fps), lf = bench_median(l.fps), oc = bench_median(o.cpu_fps), lc = bench_median(l.cpu_fps);
    std::printf(" ratio %.2f (player %.1f fps, LÖVE %.1f fps; %d and %d particles); CPU-time ratio %.2f\n", of / lf, of,
                lf, o.particles, l.particles, oc / lc);
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // The final 0 keeps a value already in the environment. Both variables are set before any
    // window opens or the peer starts, so the child process can inherit them.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::printf("LP_NUM_THREADS=%s, %d rounds, sides interleaved\n", std::getenv("LP_NUM_THREADS"), ROUNDS);
    benchmark::Initialize(&argc, argv);
    // Benchmarks run in registration order by default, so each round of the player is followed by
    // the same round of LÖVE, and slow drift of the machine affects both sides alike.
    for (int count : COUNTS)
        for (int round = 0; round < ROUNDS; ++round) {
            register_run("particles", ours_run, count, round);
            register_run("love", love_run, count, round);
        }
    benchmark::RunSpecifiedBenchmarks();
    g_love.stop();
    // Removed only after the peer has stopped, because its `config` command refers to this file by
    // path.
    if (!g_disk_path.empty()) std::remove(g_disk_path.c_str());
    std::printf("LP_NUM_THREADS=%s; medians of %d interleaved runs; ratio = player rate / LÖVE rate\n",
                std::getenv("LP_NUM_THREADS"), ROUNDS);
    for (int count : COUNTS) print_ratio(count);
    benchmark::Shutdown();
    return 0;
}
