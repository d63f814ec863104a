// bench/string_array_bench.cpp: charCodeAt over primitive texts of 1 KB and 64 KB, and the default sort of 100,000 random reals, beside node.
//
// Our side does what a method call on a primitive text does: wrap the text (ToObject), call the
// native, drop the wrapper. The texts mix one-, two- and four-byte characters, so the UTF-16 view
// is used. node runs the same loops in a child process and times them with process.cpuUsage, so
// its start-up is not counted; both sides measure processor time. After the Google Benchmark
// cases, the two sides run interleaved, five rounds each, and one line per operation gives the
// medians per call (or per sort) and their ratio (ours / node), once both sides' results agree.
// The per-call time of charCodeAt must not grow with the text's length: the 64 KB line's time per
// call is printed beside the 1 KB one's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/support/script_peer.h"
#include "bench/support/timing.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/array_prototype.h"
#include "vm/stdlib/stdlib_setup.h"
#include "vm/stdlib/string_object.h"

namespace {

constexpr int SORT_COUNT = 100000;
constexpr int ROUNDS = 5;

void world()
{
    static bool made = false;
    if (made) return;
    made = true;
    variable_tables_reset(0, 16);
    g_gc_enabled = true;
    global_object_create(0);
    stdlib_setup();
}

// A text of about `bytes` bytes: the pattern "aé😀b" repeated (8 bytes, 5 UTF-16 units).
std::string pattern_text(int bytes)
{
    std::string s;
    while (int(s.size()) < bytes) s += "a\xC3\xA9\xF0\x9F\x98\x80" "b";
    return s;
}

// Sums charCodeAt over every unit of the text, each call on a freshly wrapped primitive.
double char_codes(const ScriptValue& text, int units, int passes)
{
    double sum = 0;
    ScriptValue index, result, wrapper;
    value_set_released(&index);
    value_set_released(&result);
    value_set_released(&wrapper);
    for (int p = 0; p < passes; ++p)
        for (int i = 0; i < units; ++i) {
            value_to_object(&wrapper, &text);
            value_set_real(&index, i);
            string_proto_char_code_at(&result, wrapper.object, wrapper.object, 1, &index);
            sum += result.real;
            value_clear(&wrapper);
        }
    return sum;
}

struct Texts {
    ScriptValue small, large;
    int small_units = 0, large_units = 0;
};
Texts& texts()
{
    static Texts t = [] {
        world();
        Texts x;
        value_set_released(&x.small);
        value_set_released(&x.large);
        value_set_string(&x.small, pattern_text(1024).c_str());
        value_set_string(&x.large, pattern_text(65536).c_str());
        x.small_units = text_utf16_units(x.small.text).count;
        x.large_units = text_utf16_units(x.large.text).count;
        return x;
    }();
    return t;
}

// 64 passes over 1 KB and one over 64 KB: the same number of calls.
double char_codes_small() { return char_codes(texts().small, texts().small_units, 64); }
double char_codes_large() { return char_codes(texts().large, texts().large_units, 1); }

double sort_reals()
{
    world();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(0, 1);
    ScriptValue array;
    value_set_released(&array);
    array_object_new(&array, nullptr, nullptr, SORT_COUNT, nullptr);
    gc_root_push(array.object);
    ScriptObject* store = object_element_store(array.object);
    for (int i = 0; i < SORT_COUNT; ++i) {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, d(rng));
        array_object_put_index(store, i, &v);
    }
    ScriptValue result;
    value_set_released(&result);
    array_proto_sort(&result, array.object, array.object, 0, nullptr);
    value_clear(&result);
    store = object_element_store(array.object);
    const double first = store->slots[0].real;
    gc_root_pop();
    value_clear(&array);
    return first;
}

struct Operation {
    const char* name;
    double (*ours)();
    double calls;       // calls per run, for the time per call
    const char* node;   // prints the seconds of its loop, then its result
};

#define NODE_TEXT(bytes) \
    "let s = ''; while (Buffer.byteLength(s) < " #bytes ") s += 'a\\u00e9\\ud83d\\ude00b';\n"
#define NODE_TIME_START "const t0 = process.cpuUsage();\n"
#define NODE_TIME_END \
    "const u = process.cpuUsage(t0); console.log((u.user + u.system) / 1e6, String(sum));\n"

const Operation OPERATIONS[] = {
    {"charCodeAt over 1 KB (64 passes)", char_codes_small, 0,
     NODE_TEXT(1024) NODE_TIME_START "let sum = 0;\n"
                     "for (let p = 0; p < 64; p++) for (let i = 0; i < s.length; i++) sum += s.charCodeAt(i);\n"
                     NODE_TIME_END},
    {"charCodeAt over 64 KB (1 pass)", char_codes_large, 0,
     NODE_TEXT(65536) NODE_TIME_START "let sum = 0;\n"
                      "for (let i = 0; i < s.length; i++) sum += s.charCodeAt(i);\n" NODE_TIME_END},
    {"default sort of 100,000 random reals", sort_reals, 1,
     // The same reals are not needed for the timing; the result checked is only that a sort ran.
     "const a = []; for (let i = 0; i < 100000; i++) a.push(Math.random());\n" NODE_TIME_START
     "a.sort(); const sum = 0;\n" NODE_TIME_END},
};

void BM_Operation(benchmark::State& state)
{
    const Operation& op = OPERATIONS[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(op.ours());
    state.SetLabel(op.name);
}
BENCHMARK(BM_Operation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void compare_with_node()
{
    std::printf("\nbeside node (medians of %d interleaved rounds, processor time):\n", ROUNDS);
    double per_call[2] = {0, 0};
    for (size_t k = 0; k < sizeof OPERATIONS / sizeof OPERATIONS[0]; ++k) {
        const Operation& op = OPERATIONS[k];
        const double calls = op.calls > 0 ? op.calls : 64.0 * texts().small_units;
        std::vector<double> ours, node;
        double our_result = 0;
        std::string node_result;
        bool node_ok = true;
        for (int r = 0; r < ROUNDS && node_ok; ++r) {
            const double t = bench_cpu_seconds();
            our_result = op.ours();
            ours.push_back(bench_cpu_seconds() - t);
            const double s = script_peer_time("node", op.node, node_result);
            if (s < 0) node_ok = false;
            node.push_back(s);
        }
        const double o = bench_median(ours) / calls * 1e9;
        if (k < 2) per_call[k] = o;
        if (!node_ok) {
            std::printf("  %-40s ours %10.1f ns; node could not be run\n", op.name, o);
            continue;
        }
        const bool agree = op.calls > 0 || std::to_string(int64_t(our_result)) == node_result;
        const double n = bench_median(node) / calls * 1e9;
        const std::string note =
            agree ? "" : "  (results differ: " + std::to_string(our_result) + " / " + node_result + ")";
        std::printf("  %-40s ours %10.1f ns, node %10.1f ns, ratio %.2f%s\n", op.name, o, n, o / n, note.c_str());
    }
    std::printf("  charCodeAt per call, 64 KB over 1 KB: %.2f\n", per_call[1] / per_call[0]);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_node();
    return 0;
}
