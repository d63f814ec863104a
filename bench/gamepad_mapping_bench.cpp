// bench/gamepad_mapping_bench.cpp: the gamepad mapping database against SDL's own: parsing SDL's
// whole database text for this platform and looking up every identifier in it, beside
// SDL_GameControllerAddMappingsFromRW and SDL_GameControllerMappingForGUID on the same text.
//
// The two sides run interleaved for ROUNDS rounds, each round doing the work PASSES times; both
// sides' lookups are checked to find every identifier before one line with the ratio of the
// medians is printed (SDL's time / ours: above 1 means faster than SDL). SDL keeps the lines it
// already holds and, on a line identical to the one it holds, skips the update, so after the first
// pass its side is mostly the lookups; ours starts from an empty database on every pass. The
// benchmarks build only in the release preset.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "input/gamepad_mapping.h"
#include "runtime/log.h"

namespace {

constexpr int ROUNDS = 7;
constexpr int PASSES = 20;

using Clock = std::chrono::steady_clock;

std::string g_text;
std::vector<SDL_JoystickGUID> g_guids;
std::vector<double> g_ours, g_sdl;
bool g_failed = false;

void BM_MappingParseAndFindVsSdl(benchmark::State& state)
{
    for (auto _ : state) {
        size_t found = 0;
        Clock::time_point start = Clock::now();
        for (int p = 0; p < PASSES; ++p) {
            gamepad_mappings_free();
            gamepad_mappings_parse(g_text.data(), g_text.size());
            for (const SDL_JoystickGUID& g : g_guids) found += gamepad_mapping_find(g.data) != nullptr;
        }
        const double t_ours = bench_seconds_since(start);

        size_t sdl_found = 0;
        start = Clock::now();
        for (int p = 0; p < PASSES; ++p) {
            SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(g_text.data(), int(g_text.size())), 1);
            for (const SDL_JoystickGUID& g : g_guids) {
                char* line = SDL_GameControllerMappingForGUID(g);
                sdl_found += line != nullptr;
                SDL_free(line);
            }
        }
        const double t_sdl = bench_seconds_since(start);
        if (found != sdl_found || found != g_guids.size() * PASSES) {
            state.SkipWithError("the lookups differ from SDL's");
            g_failed = true;
            return;
        }
        g_ours.push_back(t_ours);
        g_sdl.push_back(t_sdl);
        state.SetIterationTime(t_ours);
    }
}
BENCHMARK(BM_MappingParseAndFindVsSdl)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    g_log_console_off = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 1;
    for (int i = 0; i < SDL_GameControllerNumMappings(); ++i) {
        char* line = SDL_GameControllerMappingForIndex(i);
        if (!line) continue;
        const std::string text(line);
        SDL_free(line);
        g_text += text + "\n";
        const std::string id = text.substr(0, text.find(','));
        if (id.size() == 32) g_guids.push_back(SDL_JoystickGetGUIDFromString(id.c_str()));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = bench_median(g_ours), sdl = bench_median(g_sdl);
    if (ours > 0 && sdl > 0)
        std::printf("Mapping database of %zu lines (%zu bytes), parsed and every identifier looked up %d times: "
                    "ours %.3f s, SDL %.3f s, ratio %.2f (SDL's time / ours; medians of %zu interleaved rounds)\n",
                    g_guids.size(), g_text.size(), PASSES, ours, sdl, sdl / ours, g_ours.size());
    gamepad_mappings_free();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return g_failed ? 1 : 0;
}
