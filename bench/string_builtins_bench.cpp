// bench/string_builtins_bench.cpp: the game's replace-all and count over a 1 MB text and the number format, beside python3's str.replace, str.count and '%'.
//
// The text repeats a 16-byte pattern of one-, two- and three-byte characters holding one
// occurrence of the searched word. After the Google Benchmark cases, both sides run each
// operation interleaved for five rounds; python3 times its own loops with time.process_time in a
// child process, so its start-up is not counted, and our side measures processor time too. One
// line per operation prints the medians per call and their ratio (ours / python3), once both
// sides' results agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "vm/stdlib/string_builtins.h"

namespace {

constexpr int ROUNDS = 5;
constexpr int TEXT_BYTES = 1 << 20;
constexpr int FORMAT_CALLS = 20000;
const char* const PATTERN = "ab\xE2\x82\xAC" "xy\xC3\xA9z-word-";  // 16 bytes, "word" once

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

std::string big_text()
{
    std::string s;
    while (int(s.size()) < TEXT_BYTES) s += PATTERN;
    return s;
}

struct Args {
    std::vector<ScriptValue> v;
    explicit Args(std::vector<std::string> texts)
    {
        for (const std::string& t : texts) {
            ScriptValue x;
            value_set_released(&x);
            value_set_string(&x, t.c_str());
            v.push_back(x);
        }
    }
    ~Args()
    {
        for (ScriptValue& x : v) value_clear(&x);
    }
};

/// Calls f and answers its result as a number (a text's byte length).
double run(Builtin f, const std::vector<ScriptValue>& args)
{
    ScriptValue r;
    value_set_released(&r);
    f(&r, nullptr, nullptr, int32_t(args.size()), args.data());
    const double out = value_kind(&r) == VALUE_STRING ? double(r.text->length) : r.real;
    value_clear(&r);
    return out;
}

double format_loop()
{
    std::vector<ScriptValue> args(3);
    for (ScriptValue& a : args) value_set_released(&a);
    double bytes = 0;
    for (int i = 0; i < FORMAT_CALLS; ++i) {
        value_set_real(&args[0], i * 1.37 - 5000.0);
        value_set_real(&args[1], 8);
        value_set_real(&args[2], 3);
        bytes += run(builtin_string_format_number, args);
    }
    return bytes;
}

void BM_ReplaceAll(benchmark::State& state)
{
    Args a({big_text(), "word", "WORDS"});
    for (auto _ : state) benchmark::DoNotOptimize(run(builtin_string_replace_all, a.v));
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& state)
{
    Args a({"word", big_text()});
    for (auto _ : state) benchmark::DoNotOptimize(run(builtin_string_count, a.v));
}
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);

void BM_FormatNumber(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(format_loop());
}
BENCHMARK(BM_FormatNumber)->Unit(benchmark::kMillisecond);

// python3's side: prints "<seconds per call> <result>" for the operation named by argv[1].
const char* const PYTHON_SIDE = R"(import sys, time
pattern = 'ab\u20acxy\u00e9z-word-'
text = pattern * ((1 << 20) // 16)
op = sys.argv[1]
t0 = time.process_time()
if op == 'replace':
    r = len(text.replace('word', 'WORDS').encode())
elif op == 'count':
    r = text.count('word')
else:
    r = 0
    for i in range(20000):
        r += len('%*.*f' % (12, 3, i * 1.37 - 5000.0))
print(time.process_time() - t0, r)
)";

void compare_with_python()
{
    struct Op {
        const char* name;
        const char* python;
    };
    const Op ops[] = {{"replace-all, 1 MB", "replace"}, {"count, 1 MB", "count"}, {"number format x20000", "format"}};
    Args replace_args({big_text(), "word", "WORDS"});
    Args count_args({"word", big_text()});
    for (const Op& op : ops) {
        std::vector<double> ours, theirs;
        double our_result = 0, their_result = -1;
        for (int round = 0; round < ROUNDS; ++round) {
            const double t0 = bench_cpu_seconds();
            if (op.python[0] == 'r') our_result = run(builtin_string_replace_all, replace_args.v);
            else if (op.python[0] == 'c') our_result = run(builtin_string_count, count_args.v);
            else our_result = format_loop();
            ours.push_back(bench_cpu_seconds() - t0);
            std::string out;
            if (!python_run_code(PYTHON_SIDE, {op.python}, out)) {
                std::printf("%s: python3 did not run\n", op.name);
                return;
            }
            double seconds = 0;
            std::sscanf(out.c_str(), "%lf %lf", &seconds, &their_result);
            theirs.push_back(seconds);
        }
        if (our_result != their_result) {
            std::printf("%s: results differ (%.0f vs %.0f)\n", op.name, our_result, their_result);
            continue;
        }
        const double a = bench_median(ours), b = bench_median(theirs);
        std::printf("%s: ours %.3f ms, python3 %.3f ms, ratio %.2f\n", op.name, a * 1e3, b * 1e3, b > 0 ? a / b : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    compare_with_python();
    benchmark::Shutdown();
    return 0;
}
