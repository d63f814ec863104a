/*
 * Registers whole-frame runs with Google Benchmark under a key and round number, and collects
 * their rates in one process-wide map. The registered function runs later, when the benchmarks are
 * run, so a series is filled only after that.
 */
#include "bench/support/frame_runs.h"

#include <benchmark/benchmark.h>

#include <map>

// The first use of a key creates an empty series. References stay valid as other keys are added,
// since map nodes do not move.
FrameSeries& frame_series(const std::string& key)
{
    static std::map<std::string, FrameSeries> series;
    return series[key];
}

void frame_run_register(const std::string& key, int round, int frames, std::function<double(std::string&)> fn)
{
    benchmark::RegisterBenchmark((key + "/round:" + std::to_string(round)).c_str(),
                                 [fn, key, frames](benchmark::State& state) {
                                     FrameSeries& s = frame_series(key);
                                     for (auto _ : state) {
                                         std::string why;
                                         const double fps = fn(why);
                                         if (fps <= 0) {
                                             s.error = why;
                                             state.SkipWithError(why.c_str());
                                             return;
                                         }
                                         // Manual time is in seconds: 120 frames at 60 a second
                                         // count as 2 s, shown as 2000 ms.
                                         state.SetIterationTime(frames / fps);
                                         s.fps.push_back(fps);
                                         state.counters["fps"] = fps;
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
