// bench/step_bench.cpp: the game step with K instances running small events, side by side with
// Lua 5.4 doing the same update over K tables.
//
// The game is made with the project's writer: one room, K instances of one object, running the
// logic of bench/support/step_logic.h (a position and two speeds from a global counter at
// creation, a begin-step counter, a step that moves and turns at the room's bounds). The Lua
// program keeps K tables and calls one function per table for each event.
//
// The Google Benchmark cases time single frames (`ns_per_instance_step`, printed with the unit
// s: read it as nanoseconds). After them, for K = 1,000, 10,000 and 50,000, the game and Lua run
// the same number of steps in interleaved rounds (STEP_BENCH_ROUNDS, default 10); the first
// round's counter and positions must agree (checked through weighted sums, so every instance
// counts), and the median processor times print as microseconds per instance-step with a `ratio` line
// (game / Lua). Lua runs as a child process (Debian's lua5.4) and times its own loop with
// os.clock, so process start-up is not counted. STEP_BENCH_ONLY=K keeps one instance count.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/step_logic.h"
#include "bench/support/timing.h"
#include "data/post_load.h"
#include "data/room.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "tests/world/written_game.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_instances.h"

namespace {

constexpr int WIDTH = STEP_LOGIC_WIDTH, HEIGHT = STEP_LOGIC_HEIGHT;

// The game: one room of the movers' size holding K movers (the logic of bench/support/step_logic.h).
std::string game_description(int instances)
{
    std::string text = "header name=steps systems=2 frame_rate=0 rooms=0\n"
                       "asm\n" +
                       step_logic_asm() +
                       "end\n"
                       "glob 3\n" +
                       step_logic_mover_object() + "room only width=" + std::to_string(WIDTH) +
                       " height=" + std::to_string(HEIGHT) + " speed=0\n";
    for (int k = 0; k < instances; ++k) text += "instance 0 0 mover\n";
    return text;
}

// The Lua side: the same logic over K tables, timing its own loop.
std::string lua_program()
{
    return std::string("local K, S = tonumber(arg[1]), tonumber(arg[2])\n"
                       "local ts, begin_step, step = (function(...)\n") +
           STEP_LOGIC_LUA + R"(
end)(K)
local c = os.clock()
for s = 1, S do
  for i = 1, K do begin_step(ts[i]) end
  for i = 1, K do step(ts[i]) end
end
c = os.clock() - c
local wx, wy = 0, 0
for i = 1, K do wx = wx + i * ts[i].px; wy = wy + i * ts[i].py end
io.write(string.format("%.9f %.0f %.0f %.0f\n", c, count, wx, wy))
)";
}

// What a run reached: the begin-step counter and the positions weighted by creation order.
struct Outcome {
    double count = 0, weighted_x = 0, weighted_y = 0;
    bool operator==(const Outcome& o) const
    {
        return count == o.count && weighted_x == o.weighted_x && weighted_y == o.weighted_y;
    }
};

double read_number(ScriptObject* self, const char* name)
{
    ScriptValue v;
    value_init_unset(&v);
    if (self) variable_get_by_id(self, VARIABLE_ID_USER_BASE + variable_slot_find(self, name), ARRAY_INDEX_NONE, &v);
    else global_variable_get(VARIABLE_ID_USER_BASE + global_name_find(name), ARRAY_INDEX_NONE, &v);
    const double d = value_as_real(&v);
    value_clear(&v);
    return d;
}

Outcome game_outcome()
{
    Outcome o;
    o.count = read_number(nullptr, "count");
    Room* room = g_current_room_ptr;
    if (!room) return o;
    int32_t first = INT32_MAX;
    for (Instance* i = room->active.head; i; i = i->room_next) first = std::min(first, i->id);
    for (Instance* i = room->active.head; i; i = i->room_next) {
        const double weight = double(i->id - first + 1);
        o.weighted_x += weight * read_number(i, "px");
        o.weighted_y += weight * read_number(i, "py");
    }
    return o;
}

bool game_start(int instances)
{
    if (!written_game::load(game_description(instances))) {
        std::fprintf(stderr, "step_bench: the game did not load: %s\n", load_error_text().c_str());
        return false;
    }
    // The global-init code sets the counters before the room's instances are created.
    if (!data_file_post_load()) return false;
    g_frame_pacing = 0;
    // The room's entry lists every instance on the debug channel: K lines nobody reads here.
    struct Quiet final : OutputChannel {
        void vprint(const char*, va_list) override {}
    } quiet;
    OutputChannel* const debug = g_log_debug;
    g_log_debug = &quiet;
    run_start();
    g_log_debug = debug;
    return g_run_flag == 1;
}

void game_stop_run()
{
    g_run_flag = 0;
    game_end_run();
}

// Processor seconds of `steps` frames of the running game (processor time, as Lua's os.clock
// measures, so a busy machine weighs on both alike).
double game_steps(int steps)
{
    const double t0 = bench_cpu_seconds();
    for (int s = 0; s < steps && g_run_flag == 1; ++s) frame_run();
    return bench_cpu_seconds() - t0;
}

// Seconds of one Lua run (negative when lua5.4 cannot run), with what it reached.
double lua_steps(const std::string& path, int instances, int steps, Outcome& out)
{
    const std::string command = "lua5.4 " + path + " " + std::to_string(instances) + " " + std::to_string(steps);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    const int got = std::fscanf(pipe, "%lf %lf %lf %lf", &seconds, &out.count, &out.weighted_x, &out.weighted_y);
    if (pclose(pipe) != 0 || got != 4) return -1;
    return seconds;
}

void frame(benchmark::State& state)
{
    const int instances = int(state.range(0));
    if (!game_start(instances)) {
        state.SkipWithError("the game did not start");
        return;
    }
    for (auto _ : state) frame_run();
    state.counters["ns_per_instance_step"] =
        benchmark::Counter(double(instances) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    game_stop_run();
}

// One instance count side by side; false when the results differ.
bool compare(int instances, int rounds, const std::string& lua_path)
{
    // About half a million instance-steps per round.
    const int steps = std::max(10, 500000 / instances);
    if (!game_start(instances)) return false;
    std::vector<double> game_times, lua_times;
    Outcome game_first, lua_first;
    bool lua_ok = true;
    for (int r = 0; r < rounds; ++r) {
        game_times.push_back(game_steps(steps));
        if (r == 0) game_first = game_outcome();
        if (!lua_ok) continue;
        Outcome lua;
        const double s = lua_steps(lua_path, instances, steps, lua);
        if (s < 0) lua_ok = false;
        else lua_times.push_back(s);
        if (r == 0) lua_first = lua;
    }
    const double total_count = read_number(nullptr, "count");
    game_stop_run();
    const double per = 1e6 / (double(instances) * steps);
    const double game_us = bench_median(game_times) * per;
    const bool count_ok = total_count == double(instances) * steps * rounds;
    if (!lua_ok) {
        std::printf("K=%d: game %.4f us per instance-step (%.3f ms per step), counter %s, lua5.4 not available, "
                    "ratio n/a\n",
                    instances, game_us, game_us * instances / 1e3, count_ok ? "as expected" : "WRONG");
        return count_ok;
    }
    const bool same = count_ok && game_first == lua_first;
    std::printf("K=%d: counter %.0f / %.0f, positions %.0f %.0f / %.0f %.0f (%s)\n", instances, game_first.count,
                lua_first.count, game_first.weighted_x, game_first.weighted_y, lua_first.weighted_x,
                lua_first.weighted_y, same ? "equal" : "MISMATCH");
    const double lua_us = bench_median(lua_times) * per;
    std::printf("K=%d: game %.4f us per instance-step (%.3f ms per step), lua5.4 %.4f us (%.3f ms), ratio %.2f\n",
                instances, game_us, game_us * instances / 1e3, lua_us, lua_us * instances / 1e3, game_us / lua_us);
    return same;
}

}  // namespace

BENCHMARK(frame)->Arg(1000)->Arg(10000)->Arg(50000)->ArgNames({"instances"})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    hooks_install();
    g_no_dialogs = true;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* rounds_text = std::getenv("STEP_BENCH_ROUNDS");
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 10;
    const char* only = std::getenv("STEP_BENCH_ONLY");
    const std::string path = "/tmp/player_step_bench_" + std::to_string(getpid()) + ".lua";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(lua_program().c_str(), f);
        std::fclose(f);
    }
    int failures = 0;
    for (int k : {1000, 10000, 50000}) {
        if (only && std::atoi(only) != k) continue;
        failures += !compare(k, rounds, path);
    }
    std::remove(path.c_str());
    return failures ? 1 : 0;
}
