// bench/profiler_bench.cpp: the profiler's cost on fib(27) through script calls (635,621 calls,
// each a profiler sample when sampling is on). The Google Benchmark cases time the run with
// sampling off and on; afterwards one line gives the best of five alternating rounds of each,
// their ratio (sampled / unsampled), and what the profiler itself measured: the top call's time
// (its own overhead taken out, so it should come close to the unsampled time) and its report's
// per-call time for the merged fib line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/script_store.h"
#include "diagnostics/profiler.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "tests/support/vm_programs.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr double FIB_27 = 196418.0;
constexpr double FIB_27_CALLS = 635621.0;

CodeObject* code_of(const AsmCode& c)
{
    std::string why;
    CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                              int32_t(c.locals_count), c.argument_word(), 0, why);
    if (!code) {
        std::fprintf(stderr, "%s: %s\n", c.name.c_str(), why.c_str());
        std::exit(1);
    }
    return code;
}

// The listing's "fib" becomes script 0 (function id 100000); "main" calls it.
CodeObject* load_fib()
{
    AsmModule module;
    AsmError err;
    AsmSymbols symbols;
    symbols.functions["fib"] = 100000;
    if (!asm_assemble(vm_programs::fib_calls("27"), symbols, module, err)) {
        std::fprintf(stderr, "line %d: %s\n", err.line, err.message.c_str());
        std::exit(1);
    }
    script_store_clear();
    g_script_table.records = new Script*[1]();
    g_script_table.names = new char*[1]();
    g_script_table.count = g_script_table.capacity = 1;
    CodeObject* fib = code_of(*asm_find_code(module, "fib"));
    g_script_table.records[0] = new Script(fib->name);
    g_script_table.records[0]->code = fib;
    return code_of(*asm_find_code(module, "main"));
}

// One run as a sampled (or unsampled) frame.
double run(CodeObject* main, bool sampled)
{
    profiler_init(nullptr, 0);
    profiler_set_enabled(sampled);
    profiler_frame_begin();
    ScriptValue result;
    value_set_released(&result);
    vm_execute(main, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    profiler_frame_end();
    const double r = value_as_real(&result);
    value_clear(&result);
    if (r != FIB_27) {
        std::fprintf(stderr, "fib(27) gave %.0f\n", r);
        std::exit(1);
    }
    return r;
}

CodeObject* g_main = nullptr;

void BM_Fib27(benchmark::State& state)
{
    const bool sampled = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(run(g_main, sampled));
    state.SetLabel(sampled ? "sampling on" : "sampling off");
}
BENCHMARK(BM_Fib27)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double seconds_of(bool sampled)
{
    const auto t0 = std::chrono::steady_clock::now();
    run(g_main, sampled);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    g_profiler_samples.begin = profiler_begin;
    g_profiler_samples.end = profiler_end;
    g_main = load_fib();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double off = 1e9, on = 1e9, top_call = 1e9, per_call = 0;
    for (int round = 0; round < 5; ++round) {
        off = std::min(off, seconds_of(false));
        const double t = seconds_of(true);
        if (t < on) {
            on = t;
            // The tree: root, main's fib call (node 1), then one fib node per depth below it.
            const ProfilerNode& top = g_profiler.nodes.at(1);
            top_call = double(top.total_us) * 1e-6;
            int64_t calls = 0, total = 0;
            for (const ProfilerNode& n : g_profiler.nodes)
                if (n.key == g_profiler.nodes[1].key) calls += n.calls, total += n.total_us;
            per_call = calls > 0 ? double(total) / double(calls) : 0;
        }
    }
    std::printf("fib(27) through script calls: unsampled %.1f ms (%.3f us per call), sampled %.1f ms, ratio %.2f; "
                "the profiler measured the top call at %.1f ms and reports %.3f us per call (merged line, "
                "nested calls counted in their callers)\n",
                off * 1e3, off * 1e6 / FIB_27_CALLS, on * 1e3, on / off, top_call * 1e3, per_call);
    profiler_destroy();
    delete g_main;
    script_store_clear();
    return 0;
}
