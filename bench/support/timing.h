#pragma once
// Small timing helpers shared by the benchmarks that compare the player with an outside peer.
#include <chrono>
#include <string>
#include <vector>

// The median of a set of timings (0 for none); the benchmarks compare medians of interleaved rounds.
double bench_median(std::vector<double> v);

// Processor seconds used by this process so far.
double bench_cpu_seconds();

// Wall seconds since `start`.
double bench_seconds_since(std::chrono::steady_clock::time_point start);

// The rest of the first line of `output` that starts with `prefix`; empty when there is none (the
// lines a peer or a game prints its counters and times on).
std::string bench_line_after(const std::string& output, const std::string& prefix);
