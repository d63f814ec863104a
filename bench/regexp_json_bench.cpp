// bench/regexp_json_bench.cpp: RegExp and JSON beside node: a failed search and a global replace over 1 MB of text, JSON.parse and JSON.stringify of a 10 MB document.
//
// Our side calls the natives from native code; node runs the same work in a child process and
// times its own loops (process.hrtime), so start-up is not counted. The Google Benchmark cases
// time our side alone; after them the two sides run interleaved, three rounds each, and one line
// per operation gives the medians and their ratio (ours / node), once both sides' results agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "runtime/gc.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tests/support/python_run.h"
#include "vm/stdlib/json_object.h"
#include "vm/stdlib/regexp_object.h"
#include "vm/stdlib/result_array.h"
#include "vm/stdlib/stdlib_setup.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int ROUNDS = 3;
constexpr int SEARCHES = 20;

// 1 MB of words with exactly 100 occurrences of "needle", none of the failed search's pattern.
const std::string& text_1mb()
{
    static const std::string text = [] {
        std::mt19937 rng(1);
        std::string t;
        const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
        while (t.size() < (1u << 20)) t += words[rng() % 5];
        for (int i = 0; i < 100; ++i) t.replace(size_t(i) * 10000 + 5, 6, "needle");
        return t;
    }();
    return text;
}

// A 10 MB document: an object of records with numbers, texts, flags and nested objects (array
// objects are written as objects of their enumerable properties, so the document has none).
const std::string& document_10mb()
{
    static const std::string doc = [] {
        std::mt19937 rng(2);
        std::string d = "{";
        for (int i = 0; d.size() < 10u * 1000 * 1000; ++i) {
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "%s\"r%d\": {\"id\": %d, \"name\": \"item %u\", \"price\": %.3f, \"ok\": %s, \"tags\": {\"a\": %u, \"b\": %u, \"c\": \"t%u\"}, \"note\": null}",
                          i ? ", " : "", i, i, unsigned(rng() % 100000), double(rng() % 1000000) / 1000.0,
                          rng() % 2 ? "true" : "false", unsigned(rng() % 100), unsigned(rng() % 100), unsigned(rng() % 50));
            d += buf;
        }
        return d + "}";
    }();
    return doc;
}

void world_start()
{
    static bool started = false;
    if (started) return;
    started = true;
    variable_tables_reset(0, 16);
    g_global_object = object_alloc(0, VALUE_UNSET, false);
    stdlib_setup();
}

ScriptValue text_value(const std::string& s)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_string(&v, s.c_str());
    return v;
}

ScriptObject* regexp(const char* pattern, const char* flags)
{
    ScriptValue args[2] = {text_value(pattern), text_value(flags)}, out;
    value_set_released(&out);
    regexp_construct(&out, nullptr, nullptr, 2, args);
    value_clear(&args[0]);
    value_clear(&args[1]);
    return out.object;
}

// The operations, ours: each answers a check value that node's side must give too.
double our_failed_search()
{
    ScriptObject* re = regexp("needle\\d+x", "");
    ScriptValue s = text_value(text_1mb());
    double found = 0;
    for (int i = 0; i < SEARCHES; ++i) found += regexp_search(re, &s);
    value_clear(&s);
    return found;
}

double our_global_replace()
{
    ScriptObject* re = regexp("needle", "g");
    ScriptValue s = text_value(text_1mb()), replacement = text_value("[$&]"), out;
    value_set_released(&out);
    regexp_replace(&out, re, &s, &replacement);
    const double length = out.text ? out.text->length : -1;
    value_clear(&out);
    value_clear(&s);
    value_clear(&replacement);
    return length;
}

// The sum of every number of a parsed document (true counts 1).
double sum_numbers(const ScriptValue& v)
{
    if (value_kind(&v) == VALUE_REAL) return v.real;
    if (value_kind(&v) != VALUE_OBJECT) return 0;
    double sum = 0;
    PropertyIterator it;
    property_iterator_init(&it, v.object);
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        if (const ScriptValue* slot = object_find_slot(v.object, name.text->text)) sum += sum_numbers(*slot);
        value_clear(&name);
    }
    return sum;
}

ScriptValue g_parsed;  // the parsed document, for the stringify side

double our_parse()
{
    ScriptValue s = text_value(document_10mb());
    value_clear(&g_parsed);
    value_set_released(&g_parsed);
    json_parse_native(&g_parsed, nullptr, nullptr, 1, &s);
    value_clear(&s);
    return sum_numbers(g_parsed);
}

ScriptValue g_written;  // the last text stringify wrote

double our_stringify()
{
    if (value_kind(&g_parsed) != VALUE_OBJECT) our_parse();
    value_clear(&g_written);
    value_set_released(&g_written);
    json_stringify_native(&g_written, nullptr, nullptr, 1, &g_parsed);
    return 0;
}

// The check of stringify, outside its timing: the written text read back gives the same numbers.
double stringify_check()
{
    ScriptValue back;
    value_set_released(&back);
    json_parse_native(&back, nullptr, nullptr, 1, &g_written);
    return sum_numbers(back);
}

template <typename F>
double seconds(F f, double* check)
{
    const auto start = std::chrono::steady_clock::now();
    *check = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// node's side: the same operations, timed inside node; prints "<seconds> <check>".
const char* NODE_SCRIPT = R"JS(
const fs = require('fs');
const [op, textFile, docFile] = process.argv.slice(2);
const text = fs.readFileSync(textFile, 'latin1');
const doc = fs.readFileSync(docFile, 'utf8');
const sum = (v) => {
  if (typeof v === 'number') return v;
  if (v === true) return 1;
  if (v && typeof v === 'object') return Object.values(v).reduce((a, e) => a + sum(e), 0);
  return 0;
};
let check = 0, t0, t1;
if (op === 'search') {
  const re = /needle\d+x/;
  t0 = process.hrtime.bigint();
  for (let i = 0; i < 20; i++) check += text.search(re);
  t1 = process.hrtime.bigint();
} else if (op === 'replace') {
  t0 = process.hrtime.bigint();
  check = text.replace(/needle/g, '[$&]').length;
  t1 = process.hrtime.bigint();
} else if (op === 'parse') {
  t0 = process.hrtime.bigint();
  const v = JSON.parse(doc);
  t1 = process.hrtime.bigint();
  check = sum(v);
} else {
  const v = JSON.parse(doc);
  t0 = process.hrtime.bigint();
  const s = JSON.stringify(v);
  t1 = process.hrtime.bigint();
  check = sum(JSON.parse(s));
}
console.log(Number(t1 - t0) / 1e9, check);
)JS";

void BM_FailedSearch1MB(benchmark::State& state)
{
    world_start();
    for (auto _ : state) benchmark::DoNotOptimize(our_failed_search());
}
BENCHMARK(BM_FailedSearch1MB)->Unit(benchmark::kMillisecond);

void BM_GlobalReplace1MB(benchmark::State& state)
{
    world_start();
    for (auto _ : state) benchmark::DoNotOptimize(our_global_replace());
}
BENCHMARK(BM_GlobalReplace1MB)->Unit(benchmark::kMillisecond);

void BM_JsonParse10MB(benchmark::State& state)
{
    world_start();
    for (auto _ : state) benchmark::DoNotOptimize(our_parse());
}
BENCHMARK(BM_JsonParse10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_JsonStringify10MB(benchmark::State& state)
{
    world_start();
    for (auto _ : state) benchmark::DoNotOptimize(our_stringify());
}
BENCHMARK(BM_JsonStringify10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world_start();

    std::string ignored;
    if (!run_command("node --version", ignored)) {
        std::printf("node is not installed: no ratios\n");
        return 0;
    }
    const std::string dir = make_temp_dir("regexp_json_bench");
    write_file_bytes(dir + "/text.txt", text_1mb().data(), text_1mb().size());
    write_file_bytes(dir + "/doc.json", document_10mb().data(), document_10mb().size());
    write_file_bytes(dir + "/peer.js", NODE_SCRIPT, std::strlen(NODE_SCRIPT));
    struct Operation {
        const char* name;
        const char* node_op;
        double (*ours)();
        double (*check)();  // null: the operation's own answer is the check
    } operations[] = {
        {"failed search, 1 MB x 20", "search", our_failed_search, nullptr},
        {"global replace, 1 MB", "replace", our_global_replace, nullptr},
        {"JSON.parse, 10 MB", "parse", our_parse, nullptr},
        {"JSON.stringify, 10 MB", "stringify", our_stringify, stringify_check},
    };
    for (const Operation& op : operations) {
        std::vector<double> ours, theirs;
        double our_check = 0, node_check = 0;
        bool agree = true;
        for (int r = 0; r < ROUNDS; ++r) {
            ours.push_back(seconds(op.ours, &our_check));
            if (op.check) our_check = op.check();
            std::string out;
            if (!run_command("node " + dir + "/peer.js " + op.node_op + " " + dir + "/text.txt " + dir + "/doc.json", out)) {
                agree = false;
                break;
            }
            double t = 0;
            if (std::sscanf(out.c_str(), "%lf %lf", &t, &node_check) != 2) agree = false;
            theirs.push_back(t);
            if (std::fabs(our_check - node_check) > 1e-6 * std::fabs(node_check)) agree = false;
        }
        if (!agree) {
            std::printf("%s: results differ (ours %.17g, node %.17g): no ratio\n", op.name, our_check, node_check);
            continue;
        }
        std::printf("%s: ours %.2f ms, node %.2f ms: ratio %.2f (ours / node)\n", op.name, bench_median(ours) * 1e3,
                    bench_median(theirs) * 1e3, bench_median(ours) / bench_median(theirs));
    }
    return 0;
}
