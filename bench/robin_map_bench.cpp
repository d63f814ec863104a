// bench/robin_map_bench.cpp: find and insert on the robin-hood maps against std::unordered_map on the same keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/robin_map.h"

namespace {

// Every loop and index here relies on this one size: the key lists hold this many entries, the
// lookup order holds the indices 0 to KEY_COUNT - 1 into them, and the item counts multiply by it.
constexpr int KEY_COUNT = 4096;

// The list is built on the first call and then shared by reference until the program exits, so
// pointers and views into its strings outlive the maps in the benchmarks.
const std::vector<std::string>& text_keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        // The products are distinct and fit in an int: i = 2 gives "variable_name_15838", and the
        // largest is 4095 * 7919 = 32428305. All keys share a 14-character prefix, so comparing
        // two of them has to go past it.
        for (int i = 0; i < KEY_COUNT; ++i) k.push_back("variable_name_" + std::to_string(i * 7919));
        return k;
    }();
    return keys;
}

// Variable ids as objects use them: 100000 and up, not dense.
const std::vector<int32_t>& int_keys()
{
    static const std::vector<int32_t> keys = [] {
        std::vector<int32_t> k;
        std::mt19937 rng(7);
        // The fixed seed repeats the same draws on each run, from 100000 to 299999. Nothing
        // removes duplicates, so a map filled from this list may hold fewer than KEY_COUNT
        // entries.
        for (int i = 0; i < KEY_COUNT; ++i) k.push_back(100000 + int32_t(rng() % 200000));
        return k;
    }();
    return keys;
}

// Lookup order: every key, shuffled, so both maps see the same access pattern.
std::vector<int> lookup_order()
{
    std::vector<int> order(KEY_COUNT);
    for (int i = 0; i < KEY_COUNT; ++i) order[i] = i;
    // A new engine with a constant seed gives the same permutation on each call, which is what
    // lets paired benchmarks call this separately.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    return order;
}

void robin_text_find(benchmark::State& state)
{
    const auto& keys = text_keys();
    StrMap m(128);
    strmap_init(m);
    for (int i = 0; i < KEY_COUNT; ++i) strmap_insert(m, keys[i].c_str(), i);
    const auto order = lookup_order();
    // Only this loop is timed; filling the map and shuffling the order happen before it.
    for (auto _ : state)
        for (int i : order) benchmark::DoNotOptimize(strmap_find(m, keys[i].c_str()));
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void std_text_find(benchmark::State& state)
{
    const auto& keys = text_keys();
    std::unordered_map<std::string_view, intptr_t> m;
    // The views point into the strings of text_keys(), so no text is copied.
    for (int i = 0; i < KEY_COUNT; ++i) m[keys[i]] = i;
    const auto order = lookup_order();
    // Making the view from c_str() measures the string's length on each lookup; the robin-hood
    // side is likewise given only a pointer.
    for (auto _ : state)
        for (int i : order) benchmark::DoNotOptimize(m.find(std::string_view(keys[i].c_str())));
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void robin_text_insert(benchmark::State& state)
{
    const auto& keys = text_keys();
    // The map is created, filled and destroyed inside the timed loop, so all three count towards
    // the result.
    for (auto _ : state) {
        StrMap m(128);
        strmap_init(m);
        for (int i = 0; i < KEY_COUNT; ++i) strmap_insert(m, keys[i].c_str(), i);
        benchmark::DoNotOptimize(m.count);
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void std_text_insert(benchmark::State& state)
{
    const auto& keys = text_keys();
    for (auto _ : state) {
        // Without a reserve() call, the time includes the rehashes as the table grows.
        std::unordered_map<std::string_view, intptr_t> m;
        for (int i = 0; i < KEY_COUNT; ++i) m[keys[i]] = i;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void robin_int_find(benchmark::State& state)
{
    const auto& keys = int_keys();
    PropertyMap m(8);
    property_map_init(m);
    for (int i = 0; i < KEY_COUNT; ++i) property_map_insert(m, keys[i], nullptr);
    const auto order = lookup_order();
    for (auto _ : state)
        for (int i : order) benchmark::DoNotOptimize(property_map_find(m, keys[i]));
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void std_int_find(benchmark::State& state)
{
    const auto& keys = int_keys();
    std::unordered_map<int32_t, ScriptValue*> m;
    // A repeated key overwrites its entry, yet the item count below still counts lookups, not
    // distinct keys.
    for (int i = 0; i < KEY_COUNT; ++i) m[keys[i]] = nullptr;
    const auto order = lookup_order();
    for (auto _ : state)
        for (int i : order) benchmark::DoNotOptimize(m.find(keys[i]));
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void robin_int_insert(benchmark::State& state)
{
    const auto& keys = int_keys();
    for (auto _ : state) {
        PropertyMap m(8);
        property_map_init(m);
        for (int i = 0; i < KEY_COUNT; ++i) property_map_insert(m, keys[i], nullptr);
        benchmark::DoNotOptimize(m.count);
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void std_int_insert(benchmark::State& state)
{
    const auto& keys = int_keys();
    for (auto _ : state) {
        std::unordered_map<int32_t, ScriptValue*> m;
        for (int i = 0; i < KEY_COUNT; ++i) m[keys[i]] = nullptr;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

// The function names become the run names that main() looks up, so renaming one drops its ratio
// line without an error.
BENCHMARK(robin_text_find);
BENCHMARK(std_text_find);
BENCHMARK(robin_text_insert);
BENCHMARK(std_text_insert);
BENCHMARK(robin_int_find);
BENCHMARK(std_int_find);
BENCHMARK(robin_int_insert);
BENCHMARK(std_int_insert);

// Keeps each run's time per iteration so the pairs can be compared after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The base call keeps the normal console table. Aggregate runs such as means are left out of
    // the map.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratio below 1: the robin-hood map is faster than std::unordered_map.
    for (const char* what : {"text_find", "text_insert", "int_find", "int_insert"}) {
        const auto robin = reporter.times.find(std::string("robin_") + what);
        const auto std_map = reporter.times.find(std::string("std_") + what);
        // A pair is skipped when a filter left out either side, and a zero time never becomes a
        // divisor. With 60 against 80, the line prints 0.750.
        if (robin == reporter.times.end() || std_map == reporter.times.end() || std_map->second <= 0) continue;
        std::printf("%s: robin-hood / std::unordered_map time ratio %.3f\n", what, robin->second / std_map->second);
    }
    benchmark::Shutdown();
    return 0;
}
