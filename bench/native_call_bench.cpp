// bench/native_call_bench.cpp: 10^6 calls of a 4-real and of a text function of the test library
// through the native-call layer, beside python3's ctypes calling the same functions of the same
// library. The two sides run interleaved; both sum their results, which must agree; one line per
// comparison prints the ratio of the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "net/native_calls.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"

namespace {

// Each round is one benchmark iteration that times both sides, so the printed medians rest on
// three pairs of times.
constexpr int ROUNDS = 3;
constexpr int CALLS = 1000000;
const char* const LIBRARY = NATIVE_TEST_LIBRARY;

// The times of one comparison, in seconds. Both vectors grow together, one entry each per round
// that agreed, so entry i of `ours` and of `peer` come from the same round and the size of one is
// the round count of both.
struct Pair {
    std::vector<double> ours, peer;
};
Pair g_reals, g_text;
bool g_failed = false;

// python3 times its own loop and prints "<seconds> <sum of results>".
const char* const CTYPES = R"(
import ctypes, sys, time
lib = ctypes.CDLL(sys.argv[1])
n = int(sys.argv[3])
if sys.argv[2] == 'reals':
    f = lib.native_sum_4
    f.restype = ctypes.c_double
    f.argtypes = [ctypes.c_double] * 4
    start = time.perf_counter(); total = 0.0
    for i in range(n):
        total += f(i, 1.5, 2.5, 3.5)
else:
    f = lib.native_text_bytes
    f.restype = ctypes.c_double
    f.argtypes = [ctypes.c_char_p]
    text = 'native call text'.encode()
    start = time.perf_counter(); total = 0.0
    for i in range(n):
        total += f(text)
print(time.perf_counter() - start, repr(total))
)";

// The seconds come from python's own clock around its loop, so starting the interpreter and
// loading the library are not counted. `repr` prints enough digits for `%lf` to read back the
// identical double, which the exact comparison in `run` relies on. Answers false when the run
// fails or the output does not begin with two numbers.
bool peer_time(const char* what, double& seconds, double& total)
{
    std::string out;
    if (!python_run_code(CTYPES, {LIBRARY, what, std::to_string(CALLS)}, out)) return false;
    return std::sscanf(out.c_str(), "%lf %lf", &seconds, &total) == 2;
}

void run(benchmark::State& state, const char* what, Pair& pair)
{
    const bool reals = std::string(what) == "reals";
    // One kind per argument: 0 goes with the arguments filled by value_set_real, 1 with the one
    // filled by value_set_string.
    const int32_t kinds[4] = {0, 0, 0, 0};
    const int32_t text_kind[1] = {1};
    const int32_t id = reals ? extcall_define(LIBRARY, "native_sum_4", 0, 4, kinds, false)
                             : extcall_define(LIBRARY, "native_text_bytes", 0, 1, text_kind, false);
    if (id < 0) {
        state.SkipWithError("the test library cannot be loaded");
        g_failed = true;
        return;
    }
    // All four values get a defined state even for the text function, which fills only the first,
    // because the loop at the end clears all four.
    ScriptValue args[4];
    for (ScriptValue& a : args) value_set_released(&a);
    // Set once outside the timed loop, as python encodes its text before starting its clock. Both
    // sides must pass the same text for the sums to agree.
    if (!reals) value_set_string(&args[0], "native call text");
    ScriptValue result;
    value_set_released(&result);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double total = 0;
        for (int i = 0; i < CALLS; ++i) {
            // The first argument runs from 0 to CALLS - 1 as in python's loop. Setting the four
            // values is part of the timed call, just as ctypes converts its four arguments on each
            // call.
            if (reals) {
                value_set_real(&args[0], i);
                value_set_real(&args[1], 1.5);
                value_set_real(&args[2], 2.5);
                value_set_real(&args[3], 3.5);
            }
            extcall_invoke(id, reals ? 4 : 1, args, &result);
            total += result.real;
        }
        const double ours = bench_seconds_since(start);
        double theirs = 0, their_total = 0;
        // No tolerance is needed: both sides add the same results in the same order as doubles. A
        // round that fails here is left before either time is stored, which keeps the pairs
        // complete.
        if (!peer_time(what, theirs, their_total) || their_total != total) {
            state.SkipWithError("python3's ctypes and the native-call layer disagree");
            g_failed = true;
            break;
        }
        pair.ours.push_back(ours);
        pair.peer.push_back(theirs);
        state.SetIterationTime(ours);
    }
    for (ScriptValue& a : args) value_clear(&a);
}

void BM_FourRealsVsCtypes(benchmark::State& state) { run(state, "reals", g_reals); }
void BM_TextVsCtypes(benchmark::State& state) { run(state, "text", g_text); }
BENCHMARK(BM_FourRealsVsCtypes)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextVsCtypes)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_ratio(const char* what, const Pair& times)
{
    const double ours = bench_median(times.ours), theirs = bench_median(times.peer);
    // Without a positive time on both sides there is no ratio to print, and the division below
    // stays defined.
    if (ours <= 0 || theirs <= 0) return;
    std::printf("%s: ours %.1f ms, python ctypes %.1f ms, ratio %.2f (ctypes' time / ours; medians of %zu "
                "interleaved rounds)\n",
                what, ours * 1e3, theirs * 1e3, theirs / ours, times.ours.size());
}

}  // namespace

int main(int argc, char** argv)
{
    g_log_console_off = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratio("10^6 calls of a 4-real function", g_reals);
    print_ratio("10^6 calls of a text function", g_text);
    extcall_reset();
    return g_failed ? 1 : 0;
}
