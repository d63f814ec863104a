// bench/frame_bench.cpp: the whole player process, frame loop and drawing included, beside LÖVE and
// Lua 5.4 doing the same work in their own processes.
//
// Three comparisons, each over ROUNDS interleaved rounds (player, LÖVE, Lua, player, ...):
// - The empty frame: a 640 x 480 room holding one instance that draws nothing, frame rate uncapped,
//   against LÖVE's usual loop drawing nothing into a 640 x 480 window (events pumped, the frame
//   cleared and presented).
// - The same empty frame with the application surface's depth-stencil buffer, which surfaces get
//   unless a game asks otherwise, against the game that calls surface_depth_disable(true) in its
//   room's creation code (before the application surface is made), over ten times the frames of
//   the first comparison, so that the difference stands out of start-up's spread.
// - The game step with K = 100, 1,000, 10,000 and 100,000 instances (the logic of
//   bench/support/step_logic.h, which bench/step_bench.cpp runs too: a begin-step counter, then
//   every instance moved and turned at the room's bounds) in the player, against the same logic
//   over K tables in LÖVE's loop (with its empty frame; the Lua text reaches it in
//   FRAME_BENCH_LOGIC) and in plain Lua 5.4.
//
// Every side is a child process: the player plays a data file made by the writer tool, LÖVE runs
// bench/love_frame, lua5.4 runs the program below. A side's cost per frame is the difference of the
// processor time (user and system, from wait4) of a long and a short run of the same program,
// divided by the difference of their frame counts, so start-up and shut-down are not counted. Every
// side prints at its end the begin-step counter and the sums of the final positions weighted by
// creation order; they must agree before a ratio is printed. Each side's peak memory (the largest
// resident set of its long runs, from wait4) is printed beside its time. Mesa's software
// renderer runs with a fixed LP_NUM_THREADS (0 unless set: every side rasterises on its one
// drawing thread, so processor time is the work itself and holds steady on a busy machine).
// FRAME_BENCH_ROUNDS sets the rounds (default 5); FRAME_BENCH_ONLY=empty|depth|100|1000|10000|100000
// keeps one workload;
// FRAME_BENCH_PLAYER names another player binary to measure (a copy of an earlier build, say).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/step_logic.h"
#include "bench/support/timing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 640, HEIGHT = 480;
const char* const DEFAULT_LP_THREADS = "0";

// ---- Child processes ----

struct ProcessRun {
    bool ok = false;
    double cpu = 0;      ///< user and system seconds of the child
    double peak_mb = 0;  ///< its largest resident set
    std::string output;  ///< its standard output
    std::string why;
};

ProcessRun run_process(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                       const std::string& folder)
{
    ProcessRun r;
    const std::string out_path = folder + "/out.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text = env_extra;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);  // the first of a name wins
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.why = "cannot start " + args[0];
        return r;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        r.why = "lost " + args[0];
        return r;
    }
    r.cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
            1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    r.peak_mb = double(usage.ru_maxrss) / 1024.0;
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    r.output = text.str();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!r.ok) r.why = args[0] + " failed (status " + std::to_string(status) + "): " + r.output.substr(0, 300);
    return r;
}

// ---- The three sides ----

// The player's game: `instances` movers (none for the empty frame; the logic of
// bench/support/step_logic.h) and one clock, which counts frames at the end of each step and ends
// the game after `steps`, printing the begin-step counter and the final positions summed with the
// weights 1, 2, ... in creation order (a mover's id less 100000). With `depth_off` the room's
// creation code calls surface_depth_disable(true).
std::string game_description(int instances, int steps, bool depth_off)
{
    auto weigh = [](const char* pos, const char* sum) {
        return std::string("push.v self.id\npush.d 100000\nsub.d.v\npush.v self.") + pos +
               "\nmul.v.v\npushglb.v global." + sum + "\nadd.v.v\npop.v.v global." + sum + "\n";
    };
    auto print_sum = [](const char* sum) {
        return std::string("push.s \" \"\nconv.s.v\nadd.v.v\npushglb.v global.") + sum +
               "\ncall.i string 1\nadd.v.v\n";
    };
    std::string text = "header name=frames systems=2 frame_rate=0 width=" + std::to_string(WIDTH) +
                       " height=" + std::to_string(HEIGHT) +
                       " rooms=0\n"
                       "function debug_message\nfunction game_end\nfunction string\nfunction surface_depth_disable\n"
                       "builtin id\n"
                       "asm\n" +
                       step_logic_asm("frames wx wy") +
                       ".code clock\n"
                       "pushglb.v global.frames\npushi.e 1\nadd.i.v\npop.v.v global.frames\n"
                       "pushglb.v global.frames\npush.d " +
                       std::to_string(steps) +
                       "\ncmp.d.v ge\nbf clock_done\n"
                       "pushi.e 0\npushenv weigh_end\nweigh_body:\n" +
                       weigh("px", "wx") + weigh("py", "wy") +
                       "weigh_end:\npopenv weigh_body\n"
                       "push.s \"count \"\nconv.s.v\npushglb.v global.count\ncall.i string 1\nadd.v.v\n" +
                       print_sum("wx") + print_sum("wy") +
                       "call.i debug_message 1\ndiscard.v\ncall.i game_end 0\ndiscard.v\n"
                       "clock_done:\nexit.i\n"
                       ".code depth_off\n"
                       "pushi.e 1\nconv.i.v\ncall.i surface_depth_disable 1\ndiscard.v\nexit.i\n"
                       "end\n"
                       "glob 3\n" +
                       step_logic_mover_object() +
                       "object clock\n"
                       "event step 2 clock\n"
                       "room only width=" +
                       std::to_string(WIDTH) + " height=" + std::to_string(HEIGHT) + " speed=0" +
                       (depth_off ? " code=depth_off\n" : "\n");
    for (int k = 0; k < instances; ++k) text += "instance 0 0 mover\n";
    text += "instance 0 0 clock\n";
    return text;
}

// Plain Lua 5.4: the same logic, S steps over K tables.
std::string lua_program()
{
    return std::string("local K, S = tonumber(arg[1]), tonumber(arg[2])\n"
                       "local ts, begin_step, step = (function(...)\n") +
           STEP_LOGIC_LUA + R"(
end)(K)
for s = 1, S do
  for i = 1, K do begin_step(ts[i]) end
  for i = 1, K do step(ts[i]) end
end
local wx, wy = 0, 0
for i = 1, K do wx = wx + i * ts[i].px; wy = wy + i * ts[i].py end
io.write(string.format("count %.0f %.0f %.0f\n", count, wx, wy))
)";
}

std::string g_folder;

/// One side: a run of `steps` frames; its processor seconds, its peak memory and the counters it
/// printed.
struct Side {
    const char* name;
    bool (*run)(int instances, int steps, double& cpu, double& peak_mb, std::string& counter, std::string& why);
};

bool player_game_run(int instances, int steps, bool depth_off, double& cpu, double& peak_mb, std::string& counter,
                     std::string& why)
{
    const std::string dir = g_folder + (depth_off ? "/player-no-depth-" : "/player-") + std::to_string(instances) +
                            "-" + std::to_string(steps);
    const std::string dat = dir + "/game.dat";
    if (!fs::exists(dat)) {
        fs::create_directories(dir + "/save");
        std::ofstream(dir + "/game.txt") << game_description(instances, steps, depth_off);
        const ProcessRun b = run_process(
            {std::string(PLAYER_BUILD_DIR) + "/tools/datafile/datafile_build", dir + "/game.txt", dat}, {}, dir);
        if (!b.ok) {
            why = "the game did not build: " + b.why;
            return false;
        }
    }
    const char* player = std::getenv("FRAME_BENCH_PLAYER");
    const ProcessRun r = run_process({player && *player ? std::string(player) : std::string(PLAYER_BUILD_DIR) + "/player",
                                      "-game", dat},
                                     {"XDG_DATA_HOME=" + dir + "/save", "XDG_CONFIG_HOME=" + dir + "/config"}, dir);
    if (!r.ok) {
        why = r.why;
        return false;
    }
    cpu = r.cpu;
    peak_mb = r.peak_mb;
    counter = bench_line_after(r.output, "count ");
    return true;
}

bool player_run(int instances, int steps, double& cpu, double& peak_mb, std::string& counter, std::string& why)
{
    return player_game_run(instances, steps, false, cpu, peak_mb, counter, why);
}

bool player_no_depth_run(int instances, int steps, double& cpu, double& peak_mb, std::string& counter,
                         std::string& why)
{
    return player_game_run(instances, steps, true, cpu, peak_mb, counter, why);
}

bool love_run(int instances, int steps, double& cpu, double& peak_mb, std::string& counter, std::string& why)
{
    const ProcessRun r = run_process({"love", std::string(BENCH_LOVE_DIR) + "/love_frame"},
                                     {"FRAME_BENCH_K=" + std::to_string(instances),
                                      "FRAME_BENCH_STEPS=" + std::to_string(steps),
                                      std::string("FRAME_BENCH_LOGIC=") + STEP_LOGIC_LUA},
                                     g_folder);
    if (!r.ok) {
        why = "LÖVE (Debian package love): " + r.why;
        return false;
    }
    cpu = r.cpu;
    peak_mb = r.peak_mb;
    counter = bench_line_after(r.output, "count ");
    return true;
}

bool lua_run(int instances, int steps, double& cpu, double& peak_mb, std::string& counter, std::string& why)
{
    const ProcessRun r = run_process(
        {"lua5.4", g_folder + "/step.lua", std::to_string(instances), std::to_string(steps)}, {}, g_folder);
    if (!r.ok) {
        why = "lua5.4 (Debian package lua5.4): " + r.why;
        return false;
    }
    cpu = r.cpu;
    peak_mb = r.peak_mb;
    counter = bench_line_after(r.output, "count ");
    return true;
}

struct Series {
    std::vector<double> per_frame;  ///< processor seconds per frame, one per round
    double peak_mb = 0;             ///< the largest resident set of the long runs
    std::string counter, error;
};

/// Rounds of one workload over `sides`; prints each side's median and the player's ratio to the others.
void compare(const char* title, int instances, int long_steps, int short_steps, const std::vector<Side>& sides,
             int rounds)
{
    std::vector<Series> series(sides.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t s = 0; s < sides.size(); ++s) {
            Series& out = series[s];
            if (!out.error.empty()) continue;
            double cpu_long = 0, cpu_short = 0, peak_long = 0, peak_short = 0;
            std::string counter_long, counter_short;
            if (!sides[s].run(instances, long_steps, cpu_long, peak_long, counter_long, out.error) ||
                !sides[s].run(instances, short_steps, cpu_short, peak_short, counter_short, out.error))
                continue;
            out.per_frame.push_back((cpu_long - cpu_short) / double(long_steps - short_steps));
            out.peak_mb = std::max(out.peak_mb, peak_long);
            out.counter = counter_long;
        }
    const Series& player = series[0];
    std::printf("%s, %d frames less %d, processor time per frame (median of %d rounds):\n", title, long_steps,
                short_steps, rounds);
    for (size_t s = 0; s < sides.size(); ++s) {
        if (!series[s].error.empty()) std::printf("  %s: not run (%s)\n", sides[s].name, series[s].error.c_str());
        else std::printf("  %s: %.4f ms, peak %.1f MB (counters %s)\n", sides[s].name,
                         bench_median(series[s].per_frame) * 1e3, series[s].peak_mb, series[s].counter.c_str());
    }
    for (size_t s = 1; s < sides.size(); ++s) {
        if (player.per_frame.empty() || series[s].per_frame.empty()) continue;
        if (series[s].counter != player.counter) {
            std::printf("%s: player / %s: the counters differ (%s and %s), no ratio\n", title, sides[s].name,
                        player.counter.c_str(), series[s].counter.c_str());
            continue;
        }
        std::printf("%s: player / %s: ratio %.2f (%.4f ms and %.4f ms a frame)\n", title, sides[s].name,
                    bench_median(player.per_frame) / bench_median(series[s].per_frame),
                    bench_median(player.per_frame) * 1e3, bench_median(series[s].per_frame) * 1e3);
        std::printf("%s: peak memory player / %s: ratio %.2f (%.1f MB and %.1f MB)\n", title, sides[s].name,
                    player.peak_mb / series[s].peak_mb, player.peak_mb, series[s].peak_mb);
    }
}

}  // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", DEFAULT_LP_THREADS, 0);
    const char* rounds_text = std::getenv("FRAME_BENCH_ROUNDS");
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 5;
    char folder[] = "/tmp/frame-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    g_folder = folder;
    std::ofstream(g_folder + "/step.lua") << lua_program();
    std::printf("LP_NUM_THREADS=%s, %d rounds, sides interleaved; ratio = player cost / peer cost per frame\n",
                std::getenv("LP_NUM_THREADS"), rounds);
    const Side player{"player", player_run}, love{"LÖVE", love_run}, lua{"Lua 5.4", lua_run};
    const Side no_depth{"player with surface_depth_disable(true)", player_no_depth_run};
    const char* only_text = std::getenv("FRAME_BENCH_ONLY");
    const std::string only = only_text ? only_text : "";
    if (only.empty() || only == "empty") compare("empty frame", 0, 2000, 200, {player, love}, rounds);
    if (only.empty() || only == "depth")
        compare("empty frame, depth buffer", 0, 20000, 2000, {player, no_depth}, rounds);
    if (only.empty() || only == "100") compare("game step K=100", 100, 3000, 300, {player, lua, love}, rounds);
    if (only.empty() || only == "1000") compare("game step K=1000", 1000, 1000, 100, {player, lua, love}, rounds);
    if (only.empty() || only == "10000") compare("game step K=10000", 10000, 300, 30, {player, lua, love}, rounds);
    if (only.empty() || only == "100000")
        compare("game step K=100000", 100000, 60, 10, {player, lua, love}, rounds);
    // FRAME_BENCH_KEEP=1 keeps the games and programs for profiling a side on its own.
    if (const char* keep = std::getenv("FRAME_BENCH_KEEP"); keep && *keep == '1')
        std::printf("the runs' folders are kept in %s\n", g_folder.c_str());
    else
        fs::remove_all(g_folder);
    return 0;
}
