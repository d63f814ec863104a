// bench/ds_bench.cpp: the map and list containers against std::unordered_map and std::vector on
// the same work (10^6 inserts, finds and deletes of real and text keys; append, insert at 0 and
// find), first/next iteration over growing maps, and creating and destroying containers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/run_times.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/text.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int KEYS = 1000000;

// Real keys run 0.25, 0.75, 1.25 and so on: exact in binary and all distinct, so exact comparison
// finds each one.
std::vector<ScriptValue> make_keys(bool text)
{
    std::vector<ScriptValue> keys(KEYS);
    for (int i = 0; i < KEYS; ++i) {
        value_set_released(&keys[i]);
        if (text) value_set_string(&keys[i], ("key" + std::to_string(i * 7919)).c_str());
        else value_set_real(&keys[i], i * 0.5 + 0.25);
    }
    return keys;
}

const std::vector<ScriptValue>& keys_of(bool text)
{
    // Both key sets are built on the first call, whichever is asked for, and then shared by the
    // cases. Callers therefore fetch them before their timing loop.
    static const std::vector<ScriptValue> reals = make_keys(false), texts = make_keys(true);
    return text ? texts : reals;
}

void ds_map_work(benchmark::State& state, bool text)
{
    const auto& keys = keys_of(text);
    ScriptValue one;
    value_set_released(&one);
    // One value serves for all entries, so the cost measured is that of the keys.
    value_set_real(&one, 1);
    for (auto _ : state) {
        DsMap* m = ds_map_new_detached();
        // Each iteration starts with an empty map, so growth from the initial size is part of the
        // timing, as it is for the standard map below.
        for (const ScriptValue& k : keys) ds_map_insert(m, &k, &one);
        for (const ScriptValue& k : keys) benchmark::DoNotOptimize(ds_map_find(m, &k));
        for (const ScriptValue& k : keys) ds_map_delete(m, &k);
        ds_map_delete_handle(m);
    }
}

void std_map_work(benchmark::State& state, bool text)
{
    const auto& keys = keys_of(text);
    for (auto _ : state) {
        if (text) {
            std::unordered_map<std::string, double> m;
            // The key type is std::string, so a string is built from the characters for each
            // insert, find and erase, and that cost counts on this side.
            for (const ScriptValue& k : keys) m.emplace(k.text->text, 1.0);
            for (const ScriptValue& k : keys) benchmark::DoNotOptimize(m.find(k.text->text));
            for (const ScriptValue& k : keys) m.erase(k.text->text);
        } else {
            std::unordered_map<double, double> m;
            for (const ScriptValue& k : keys) m.emplace(k.real, 1.0);
            for (const ScriptValue& k : keys) benchmark::DoNotOptimize(m.find(k.real));
            for (const ScriptValue& k : keys) m.erase(k.real);
        }
    }
}

void ds_real_map(benchmark::State& s) { ds_map_work(s, false); }
void std_real_map(benchmark::State& s) { std_map_work(s, false); }
void ds_text_map(benchmark::State& s) { ds_map_work(s, true); }
void std_text_map(benchmark::State& s) { std_map_work(s, true); }
BENCHMARK(ds_real_map)->Unit(benchmark::kMillisecond);
BENCHMARK(std_real_map)->Unit(benchmark::kMillisecond);
BENCHMARK(ds_text_map)->Unit(benchmark::kMillisecond);
BENCHMARK(std_text_map)->Unit(benchmark::kMillisecond);

// Front inserts and finds are far fewer than appends because each one can touch the whole list.
constexpr int LIST_APPENDS = 1000000, LIST_FRONT = 20000, LIST_FINDS = 2000;

void ds_list_work(benchmark::State& state)
{
    ScriptValue v;
    value_set_released(&v);
    for (auto _ : state) {
        DsList* l = ds_list_new_detached();
        for (int i = 0; i < LIST_APPENDS; ++i) { value_set_real(&v, i); ds_list_add(l, &v); }
        for (int i = 0; i < LIST_FRONT; ++i) { value_set_real(&v, i); ds_list_insert(l, 0, &v); }
        for (int i = 0; i < LIST_FINDS; ++i) {
            // Looks for values near the end. The front inserts leave 20000 smaller values ahead,
            // so appended value 999999 sits at index 1019999 and a scan from the front passes
            // everything before it.
            value_set_real(&v, LIST_APPENDS - 1 - i);
            benchmark::DoNotOptimize(ds_list_find_index(l, &v));
        }
        ds_list_free(l);
    }
}

void std_vector_work(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> l;
        // Holds bare doubles, while the other side is handed a whole ScriptValue for each element.
        for (int i = 0; i < LIST_APPENDS; ++i) l.push_back(i);
        // Each insert at the front shifts all present elements: 20000 inserts over a million
        // elements make about 2 * 10^10 moves.
        for (int i = 0; i < LIST_FRONT; ++i) l.insert(l.begin(), i);
        for (int i = 0; i < LIST_FINDS; ++i)
            benchmark::DoNotOptimize(std::find(l.begin(), l.end(), double(LIST_APPENDS - 1 - i)));
    }
}
BENCHMARK(ds_list_work)->Unit(benchmark::kMillisecond);
BENCHMARK(std_vector_work)->Unit(benchmark::kMillisecond);

// First/next iteration: each next step walks from the first entry, so a full pass is quadratic.
void map_iterate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DsMap* m = ds_map_new_detached();
    // Indexes the shared key array directly, so no Arg below may exceed KEYS. Filling the map
    // happens once, outside the timing.
    for (int i = 0; i < n; ++i) ds_map_insert(m, &keys_of(false)[i], &keys_of(false)[i]);
    for (auto _ : state) {
        int steps = 0;
        for (DsMapEntry* e = ds_map_first_key(m); e; e = ds_map_next_key(m, &e->key)) ++steps;
        benchmark::DoNotOptimize(steps);
    }
    // Counts entries visited, so the reported rate falls as n grows when the cost per step grows
    // with the map.
    state.SetItemsProcessed(state.iterations() * n);
    ds_map_delete_handle(m);
}
// One iteration each: at 100000 keys a quadratic pass is already about 5 * 10^9 entry visits, a
// hundred times the 10000 case.
BENCHMARK(map_iterate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Uses containers registered under an index, unlike the detached ones above, so taking and
// returning slots is part of the cost.
void create_destroy(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int32_t> maps, lists;
        for (int i = 0; i < 50000; ++i) { maps.push_back(ds_map_new()); lists.push_back(ds_list_new()); }
        for (int32_t id : maps) ds_map_destroy_by_index(id);
        // The list is reached through its slot, so it is freed before the slot is given back.
        for (int32_t id : lists) { ds_list_free(g_ds_lists.slots[id]); ds_slot_free(g_ds_lists, id); }
    }
}
BENCHMARK(create_destroy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // Must come before any case runs: with no tolerance, real keys compare exactly, as they do in
    // the standard containers.
    value_epsilon_set(0);
    benchmark::Initialize(&argc, argv);
    RunTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratio above 1: the container is slower than the standard one on the same work. CPU time,
    // not wall time: each side runs on one thread, and CPU time holds steady on a loaded machine.
    const std::pair<const char*, const char*> pairs[] = {
        {"ds_real_map", "std_real_map"}, {"ds_text_map", "std_text_map"}, {"ds_list_work", "std_vector_work"}};
    // The names must equal the registered function names, because the reporter's times are looked
    // up by them. Renaming a case without changing its pair silently drops the ratio.
    for (auto [ours, theirs] : pairs) {
        const auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        // A benchmark filter can leave either side without a time. Such a pair is skipped, as is a
        // zero divisor.
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        std::printf("%s / %s CPU time ratio %.3f\n", ours, theirs, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
