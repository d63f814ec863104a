// bench/step_soak_bench.cpp: the player's memory over a long run at frame rate 0, headless.
//
// The player binary runs a writer-made game through SDL's offscreen driver (with the GL
// driver's threads as a user would have them) in a room at frame rate 0, so frames follow each
// other without waiting. The game counts its steps and ends itself at step N by an error its
// options make aborting. The peak resident memory of a run to step 100 and of a run to step
// 40,000 (STEP_SOAK_STEPS) print side by side with their difference; the run fails when the
// long run's peak exceeds the short one's by more than 16 MB (the player holding on to memory
// per frame). The Google Benchmark case times the short run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"

namespace {

namespace fs = std::filesystem;

// The player beside the benchmarks' folder (bench/ lies in the build folder); empty when absent.
std::string player_binary()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const fs::path p = self.parent_path().parent_path() / "player";
    return fs::is_regular_file(p) ? p.string() : "";
}

// The game: one instance whose step event adds one to its count and, at `steps`, deletes an
// object that does not exist (an error that ends the run).
std::string game_path(int steps)
{
    const std::string text = std::string(R"(header name=soak systems=2 frame_rate=0 rooms=0
options layout=newer flags=0x200010
function object_delete
asm
.instvar count
.code start
push.d 0
conv.d.v
pop.v.v self.count
exit.i
.code tick
push.v self.count
push.d 1
conv.d.v
add.v.v
pop.v.v self.count
push.v self.count
push.d )") + std::to_string(steps) + R"(
conv.d.v
cmp.v.v lt
bt done
push.d 999
conv.d.v
call.i object_delete 1
discard.v
done:
exit.i
end
object ticker
event create 0 start
event step 0 tick
room only
instance 0 0 ticker
)";
    const std::string path = "/tmp/player_step_soak_" + std::to_string(getpid()) + "_" + std::to_string(steps) + ".bin";
    if (!datafile::write_file(path, datafile::build_world(datafile::parse_world_description(text)))) return "";
    return path;
}

// Peak resident kilobytes of one player run to step `steps`; negative when it could not run.
long peak_kb(const std::string& player, int steps)
{
    const std::string game = game_path(steps);
    if (game.empty()) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
        if (FILE* quiet = std::freopen("/dev/null", "w", stderr)) (void)quiet;
        execl(player.c_str(), "player", "-game", game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    const pid_t done = wait4(child, &status, 0, &usage);
    std::remove(game.c_str());
    if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
    return usage.ru_maxrss;
}

void short_run(benchmark::State& state)
{
    const std::string player = player_binary();
    if (player.empty()) {
        state.SkipWithError("needs the player binary");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(peak_kb(player, 100));
}

}  // namespace

BENCHMARK(short_run)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::string player = player_binary();
    if (player.empty()) {
        std::printf("soak: the player binary is not built\n");
        return 1;
    }
    const char* steps_text = std::getenv("STEP_SOAK_STEPS");
    const int steps = steps_text ? std::max(200, std::atoi(steps_text)) : 40000;
    const long early = peak_kb(player, 100);
    const long late = peak_kb(player, steps);
    if (early < 0 || late < 0) {
        std::printf("soak: the player did not run\n");
        return 1;
    }
    std::printf("soak: peak memory %.1f MB after 100 steps, %.1f MB over %d steps, growth %.1f MB\n", early / 1024.0,
                late / 1024.0, steps, (late - early) / 1024.0);
    return late - early > 16 * 1024 ? 1 : 0;
}
