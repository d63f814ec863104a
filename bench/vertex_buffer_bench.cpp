// bench/vertex_buffer_bench.cpp: 100,000 triangles a frame from one script vertex buffer, frozen (filled
// once) and refilled every frame through the checked and through the fast writer built-ins, beside
// LÖVE 11.4's static and stream Meshes drawing the same triangles (bench/love_mesh, Debian `love`,
// same offscreen driver). Runs are interleaved; each pairing prints a ratio of frames a second
// (above 1: the player is faster). The player's three ways must draw identical frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "bench/support/frame_runs.h"
#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

namespace {

// Each run measures frames a second for one way of feeding the same triangles, either in this
// process through the script built-ins or in a LÖVE child process. main registers the runs round
// by round under series names, and print_ratio later looks up the same names to compare medians.
// player_run opens and closes its own window and keeps the pixels of its last frame in
// g_last_frame, which main compares once everything has run. The built-ins must be registered
// before the first run, because a Call looks its function up when it is made.
constexpr int WIN_W = 640, WIN_H = 480;
constexpr int TRIANGLES = 100000;
constexpr int ROUNDS = 3;
// These frames are drawn before the clock starts, so first-use costs stay out of the player's
// rate.
constexpr int WARM_UP_FRAMES = 3;

// The values index g_last_frame, so they must stay within 0 to 2.
enum Way { FROZEN, CHECKED, FAST };
const char* const WAY_NAMES[] = {"frozen", "checked", "fast"};
// A refilled frame makes 600,000 writer calls, so those ways get fewer frames. The LÖVE runs use
// the same counts as the ways they are compared with.
int frames_of(Way w) { return w == FROZEN ? 20 : 8; }

/// A built-in by name, called as byte code calls it.
struct Call {
    BuiltinFunction fn = nullptr;
    explicit Call(const char* name)
    {
        const int32_t at = builtin_find(name);
        if (at >= 0) fn = g_builtins.entries[at].function;
    }
    // At most six arguments fit; the longest call here passes three. The answer is read as a real
    // whatever its kind, so this suits only built-ins that answer with a number or whose answer is
    // ignored.
    double operator()(std::initializer_list<double> in) const
    {
        ScriptValue args[6];
        int32_t n = 0;
        for (double d : in) {
            // Each slot is put into a known state first, so that the setter does not meet leftover
            // stack contents.
            value_set_released(&args[n]);
            value_set_real(&args[n++], d);
        }
        ScriptValue result;
        value_set_released(&result);
        // A built-in that writes no result therefore answers 0.
        value_set_real(&result, 0);
        fn(&result, nullptr, nullptr, n, args);
        return result.real;
    }
};

void fill(double vb, double format)
{
    static const Call begin("vertex_begin"), end("vertex_end"), position("vertex_position"), argb("vertex_argb");
    begin({vb, format});
    for (int i = 0; i < TRIANGLES; ++i) {
        // The modulus leaves room for the 8-pixel legs, so every corner stays inside the window: x
        // is at most 631 and x + 8 at most 639. Triangle 20 starts at (108, 116).
        const double x = (i * 37) % (WIN_W - 8), y = (i * 53) % (WIN_H - 8);
        // Opaque ARGB that depends on i alone, so each fill writes the same picture; triangle 20
        // gets 0xFF44048C. A double holds any 32-bit value exactly.
        const double colour = double(0xFF000000u | uint32_t((i * 29) % 256) << 16 | uint32_t((i * 13) % 256) << 8 |
                                     uint32_t((i * 7) % 256));
        const double corners[3][2] = {{x, y}, {x + 8, y}, {x, y + 8}};
        for (const auto& c : corners) {
            // Position then colour, the order in which player_run adds them to the format.
            position({vb, c[0], c[1]});
            argb({vb, colour});
        }
    }
    end({vb});
}

// Each run overwrites its way's pixels, so the last round's remain; a way that has not run leaves
// its entry empty.
std::vector<uint8_t> g_last_frame[3];

double player_run(Way way, std::string& why)
{
    if (!bench_window_open(WIN_W, WIN_H, why)) return 0;
    vbuffer_builtins_rebind(way != FAST);
    static const Call fbegin("vertex_format_begin"), fpos("vertex_format_add_position"), fcol("vertex_format_add_colour"),
        fend("vertex_format_end"), create("vertex_create_buffer"), submit("vertex_submit"), freeze("vertex_freeze"),
        del("vertex_delete_buffer"), fdel("vertex_format_delete");
    fbegin({});
    fpos({});
    fcol({});
    const double format = fend({});
    const double vb = create({});
    // The frozen buffer is filled once, outside the frame function, so its timed frames contain no
    // writer calls.
    if (way == FROZEN) {
        fill(vb, format);
        freeze({vb});
    }
    auto frame = [&] {
        gpu_begin_frame();
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        if (way != FROZEN) fill(vb, format);
        submit({vb, PRIM_TRIANGLE_LIST, -1});
        gpu_present(true);
    };
    for (int f = 0; f < WARM_UP_FRAMES; ++f) frame();
    const int frames = frames_of(way);
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) frame();
    const double seconds = bench_seconds_since(start);
    g_last_frame[way].assign(size_t(WIN_W) * WIN_H * 4, 0);
    // With alignment 1 the rows are packed without padding, which is the size the buffer above was
    // given.
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, g_last_frame[way].data());
    del({vb});
    fdel({format});
    vbuffer_builtins_rebind(true);
    bench_window_close();
    return seconds > 0 ? frames / seconds : 0;
}

double love_run(const char* mode, int frames, std::string& why)
{
    const std::string command = std::string("love ") + BENCH_LOVE_DIR + "/love_mesh " + mode + " " + std::to_string(frames) +
                                " " + std::to_string(TRIANGLES) + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        why = "the love program (Debian package love) cannot be started";
        return 0;
    }
    char line[256];
    double seconds = -1, cpu = 0;
    // Other output is skipped until a line with both numbers appears. popen starts a shell, so a
    // missing love program usually shows up as no such line, leaving seconds at -1 for the check
    // below.
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "seconds %lf cpu %lf", &seconds, &cpu) == 2) break;
    pclose(child);
    if (seconds <= 0) {
        why = "love printed no time (is the Debian package love installed?)";
        return 0;
    }
    return frames / seconds;
}

void print_ratio(const char* ours, const char* peer, const char* what)
{
    const FrameSeries& a = frame_series(ours);
    const FrameSeries& b = frame_series(peer);
    // A series may be empty because its runs failed or were filtered out; the player's error is
    // preferred, then LÖVE's.
    if (a.fps.empty() || b.fps.empty()) {
        std::printf("%s: no comparison (%s)\n", what, !a.error.empty() ? a.error.c_str() : !b.error.empty() ? b.error.c_str() : "not run");
        return;
    }
    // These are rates, not times, so the player goes on top: 60 fps against 40 gives 1.50.
    const double x = bench_median(a.fps), y = bench_median(b.fps);
    std::printf("%s: ratio %.2f (player %.1f fps, LÖVE %.1f fps)\n", what, x / y, x, y);
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // The final 0 keeps a value already set in the environment. Both variables must be set before
    // the first window opens.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    builtins_register_all();
    benchmark::Initialize(&argc, argv);
    // Registering whole rounds in turn, not all rounds of one series, is what interleaves the
    // runs, so a change in machine load falls on both sides. One love_stream run per round serves
    // both refill comparisons.
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register("player_frozen", round, frames_of(FROZEN), [](std::string& why) { return player_run(FROZEN, why); });
        frame_run_register("love_static", round, frames_of(FROZEN), [](std::string& why) { return love_run("static", frames_of(FROZEN), why); });
        frame_run_register("player_checked", round, frames_of(CHECKED), [](std::string& why) { return player_run(CHECKED, why); });
        frame_run_register("player_fast", round, frames_of(FAST), [](std::string& why) { return player_run(FAST, why); });
        frame_run_register("love_stream", round, frames_of(FAST), [](std::string& why) { return love_run("stream", frames_of(FAST), why); });
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("%d triangles a frame; LP_NUM_THREADS=%s; medians of %d interleaved runs\n", TRIANGLES,
                std::getenv("LP_NUM_THREADS"), ROUNDS);
    // The comparison is byte for byte; a difference is printed but does not change the exit code.
    const bool same = g_last_frame[FROZEN] == g_last_frame[CHECKED] && g_last_frame[FROZEN] == g_last_frame[FAST];
    std::printf("frozen, checked and fast frames %s\n", same ? "identical" : "DIFFER");
    print_ratio("player_frozen", "love_static", "frozen buffer / static Mesh");
    print_ratio("player_checked", "love_stream", "checked refill / stream Mesh");
    print_ratio("player_fast", "love_stream", "fast refill / stream Mesh");
    benchmark::Shutdown();
    return 0;
}
