// bench/ds_json_csv_bench.cpp: the container JSON built-ins and the CSV loader beside python3:
// decoding and encoding a 10 MB document (json.loads, json.dumps) and loading a 50 MB CSV file
// into a grid (csv.reader).
//
// python3 runs the same work in a child process and times its own work, so start-up is not
// counted. The Google Benchmark cases time our side alone; after them the two sides run
// interleaved, three rounds each, and one line per operation gives the medians and their ratio
// (ours / python), once both sides' check values agree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "io/csv_load.h"
#include "io/ds_destroy_all.h"
#include "io/ds_grid.h"
#include "io/ds_json.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int ROUNDS = 3;

// A 10 MB document: an object of records with numbers, texts, flags, nulls, arrays and objects.
const std::string& document_10mb()
{
    // Built on first use and then kept. The fixed seed repeats the same numbers, and both sides
    // read the same bytes in any case, since main writes this text to the file python3 opens.
    static const std::string doc = [] {
        std::mt19937 rng(2);
        std::string d = "{";
        for (int i = 0; d.size() < 10u * 1000 * 1000; ++i) {
            char buf[320];
            std::snprintf(buf, sizeof buf,
                          "%s\"r%d\": {\"id\": %d, \"name\": \"item \\u00e9 %u\", \"price\": %.3f, \"ok\": %s, "
                          "\"tags\": [%u, %u, \"t%u\"], \"box\": {\"w\": %u, \"h\": %u}, \"note\": null}",
                          i ? ", " : "", i, i, unsigned(rng() % 100000), double(rng() % 1000000) / 1000.0,
                          rng() % 2 ? "true" : "false", unsigned(rng() % 100), unsigned(rng() % 100),
                          unsigned(rng() % 50), unsigned(rng() % 1000), unsigned(rng() % 1000));
            d += buf;
        }
        return d + "}";
    }();
    return doc;
}

// A 50 MB CSV text: a header line and rows of plain, quoted and doubled-quote fields, CR LF ends.
const std::string& csv_50mb()
{
    static const std::string csv = [] {
        std::mt19937 rng(3);
        std::string c = "id,name,price,comment,code\r\n";
        for (int i = 0; c.size() < 50u * 1000 * 1000; ++i) {
            char buf[200];
            // The comment field holds a comma that must not split it and doubled quotes that stand
            // for one: "a, b and ""c"" 7" reads as a, b and "c" 7.
            std::snprintf(buf, sizeof buf, "%d,item %u,%.2f,\"a, b and \"\"c\"\" %u\",X%u\r\n", i,
                          unsigned(rng() % 100000), double(rng() % 100000) / 100.0, unsigned(rng() % 1000),
                          unsigned(rng() % 10));
            c += buf;
        }
        return c;
    }();
    return csv;
}

// The sum of every number in a container tree (markers followed).
double sum_value(const ScriptValue* v);

// Goes through the table's buckets, mask included, and each bucket's chain, calling sum_value on
// each entry. The two functions recurse into each other, so the containers must not form a cycle.
// An id without a map gives 0.
double sum_map(int64_t id)
{
    double sum = 0;
    DsMap* map = ds_slot_get(g_ds_maps, id);
    if (!map) return 0;
    for (int32_t b = 0; b <= map->table->mask; ++b)
        for (DsMapNode* n = map->table->buckets[b].head; n; n = n->next) sum += sum_value(&n->entry.value);
    return sum;
}

double sum_value(const ScriptValue* v)
{
    // The marks are tested before the plain kind because a marked value keeps the container's id
    // in real; read as a number, that id would be added to the sum.
    if (v->kind & VALUE_MARK_MAP) return sum_map(int64_t(v->real));
    if (v->kind & VALUE_MARK_LIST) {
        double sum = 0;
        if (DsList* list = ds_slot_get(g_ds_lists, int64_t(v->real)))
            for (int32_t i = 0; i < list->count; ++i) sum += sum_value(&list->items[i]);
        return sum;
    }
    // Texts and nulls add 0, as in python's total. That function adds 1.0 for each true, so the
    // sums can agree only if true decodes to the real 1.
    return value_kind(v) == VALUE_REAL ? v->real : 0;
}

// Returns the id of the decoded top-level map. The caller has to get rid of that map, here through
// clear_all.
int32_t decode_text(const char* text)
{
    ScriptValue arg, result;
    value_set_released(&arg);
    value_set_released(&result);
    value_set_string(&arg, text);
    builtin_json_decode(&result, nullptr, nullptr, 1, &arg);
    value_clear(&arg);
    return int32_t(result.real);
}

int32_t g_decoded = -1;  // the decoded document, for the encoding side
std::string g_encoded;   // the last text the encoder wrote

// Each operation's preparation, outside its timing.
void clear_all()
{
    // Destroying the containers makes the old id stale, so it is reset with them; a later map
    // could otherwise be taken for the decoded document.
    ds_destroy_all();
    g_decoded = -1;
}

void ensure_decoded()
{
    // Decodes just when no live document is held, so repeated encodings can share one. The slot is
    // checked too, in case the map went away while the id stayed.
    if (g_decoded < 0 || !ds_slot_get(g_ds_maps, g_decoded)) g_decoded = decode_text(document_10mb().c_str());
}

double our_decode()
{
    g_decoded = decode_text(document_10mb().c_str());
    // The 0 only satisfies the signature shared by the operations; the real check value is
    // computed afterwards, outside the timing.
    return 0;
}

double decode_check() { return sum_map(g_decoded); }

double our_encode()
{
    ScriptValue arg, result;
    value_set_released(&arg);
    value_set_released(&result);
    value_set_real(&arg, g_decoded);
    builtin_json_encode(&result, nullptr, nullptr, 1, &arg);
    // The text is copied out before value_clear lets go of it, and a missing text becomes an empty
    // string. The copy is inside the timed part.
    g_encoded = result.text && result.text->text ? result.text->text : "";
    value_clear(&result);
    return 0;
}

// The encoded text read back gives the same numbers.
double encode_check()
{
    // Makes a second map beside the original; clear_all then removes both. The next round's
    // ensure_decoded therefore decodes again, before the clock starts.
    const int32_t back = decode_text(g_encoded.c_str());
    const double sum = sum_map(back);
    clear_all();
    return sum;
}

int32_t g_grid = -1;

double our_csv()
{
    // A bare file name, which depends on main having pointed the sandbox at the temporary
    // directory first.
    g_grid = csv_load_grid("data.csv");
    return 0;
}

// The bytes of every cell, plus the rows.
double csv_check()
{
    DsGrid* g = ds_slot_get(g_ds_grids, g_grid);
    // python's count is never negative, so a load that failed shows up as a disagreement.
    if (!g) return -1;
    double bytes = 0;
    // The cast comes before the multiplication so that the cell count is computed in 64 bits.
    // Lengths are in bytes, matching python's len(c.encode()). The header row alone gives 2 + 4 +
    // 5 + 7 + 4 = 22, plus 1 for the row.
    for (int64_t i = 0; i < int64_t(g->width) * g->height; ++i)
        if (value_kind(&g->cells[i]) == VALUE_STRING && g->cells[i].text) bytes += g->cells[i].text->length;
    return bytes + g->height;
}

// Times one call of f and stores its return value through check, which must not be null.
template <typename F>
double seconds(F f, double* check)
{
    const auto start = std::chrono::steady_clock::now();
    *check = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// python3's side: prints "<seconds> <check>".
const char* PY_SCRIPT = R"PY(
import csv, json, sys, time
op, doc_file, csv_file = sys.argv[1:4]
def total(v):
    if isinstance(v, bool): return float(v)
    if isinstance(v, (int, float)): return float(v)
    if isinstance(v, dict): return sum(total(x) for x in v.values())
    if isinstance(v, list): return sum(total(x) for x in v)
    return 0.0
if op == 'decode':
    doc = open(doc_file, encoding='utf-8').read()
    t0 = time.perf_counter(); v = json.loads(doc); t1 = time.perf_counter()
    check = total(v)
elif op == 'encode':
    v = json.loads(open(doc_file, encoding='utf-8').read())
    t0 = time.perf_counter(); s = json.dumps(v, ensure_ascii=False); t1 = time.perf_counter()
    check = total(json.loads(s))
else:
    t0 = time.perf_counter()
    with open(csv_file, newline='', encoding='utf-8') as f: rows = list(csv.reader(f))
    t1 = time.perf_counter()
    check = sum(len(c.encode()) for r in rows for c in r) + len(rows)
print(t1 - t0, repr(check))
)PY";

void BM_JsonDecode10MB(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Frees what the previous iteration left while the clock is paused; otherwise containers
        // would pile up from one iteration to the next.
        clear_all();
        state.ResumeTiming();
        benchmark::DoNotOptimize(our_decode());
    }
}
BENCHMARK(BM_JsonDecode10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_JsonEncode10MB(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Decodes on the first iteration and then reuses the map, since encoding leaves g_decoded
        // in place.
        ensure_decoded();
        state.ResumeTiming();
        benchmark::DoNotOptimize(our_encode());
    }
}
BENCHMARK(BM_JsonEncode10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CsvLoad50MB(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clear_all();
        state.ResumeTiming();
        benchmark::DoNotOptimize(our_csv());
    }
}
BENCHMARK(BM_CsvLoad50MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    const std::string dir = make_temp_dir("ds_json_csv_bench");
    // The inputs are written before any timing, and doc.json has the same bytes that our side
    // decodes from memory.
    write_file_bytes(dir + "/doc.json", document_10mb().data(), document_10mb().size());
    write_file_bytes(dir + "/data.csv", csv_50mb().data(), csv_50mb().size());
    write_file_bytes(dir + "/peer.py", PY_SCRIPT, std::strlen(PY_SCRIPT));
    // Set before the sandbox calls, so that a data directory derived from this variable falls
    // inside the temporary one.
    setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
    sandbox_set_game_file((dir + "/game.dat").c_str(), (dir + "/").c_str());
    sandbox_set_game("Bench", false, false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // One row per comparison. In each round prepare runs first, then ours under the clock, then
    // check, which reads the globals that ours has just set.
    struct Operation {
        const char* name;
        const char* py_op;
        void (*prepare)();
        double (*ours)();
        double (*check)();
    } operations[] = {
        {"json_decode, 10 MB", "decode", clear_all, our_decode, decode_check},
        {"json_encode, 10 MB", "encode", ensure_decoded, our_encode, encode_check},
        {"csv_load, 50 MB", "csv", clear_all, our_csv, csv_check},
    };
    for (const Operation& op : operations) {
        std::vector<double> ours, theirs;
        double our_check = 0, py_check = 0;
        bool agree = true;
        for (int r = 0; r < ROUNDS; ++r) {
            double ignored = 0;
            op.prepare();
            ours.push_back(seconds(op.ours, &ignored));
            // Runs after the clock has stopped. For encoding it also clears the containers, so it
            // cannot be moved ahead of the timed call.
            our_check = op.check();
            std::string out;
            // The child reports its own measured seconds and check value on standard output. If it
            // cannot be run, the remaining rounds are dropped and no ratio is printed.
            if (!run_command(std::string(python_path()) + " " + dir + "/peer.py " + op.py_op + " " + dir + "/doc.json " +
                                 dir + "/data.csv",
                             out)) {
                agree = false;
                break;
            }
            double t = 0;
            if (std::sscanf(out.c_str(), "%lf %lf", &t, &py_check) != 2) agree = false;
            theirs.push_back(t);
            // Relative tolerance, because the two sides may add the same numbers in a different
            // order and round differently: a sum of 10^8 may be off by 0.1. If python's value is
            // 0, ours must be exactly 0.
            if (std::fabs(our_check - py_check) > 1e-9 * std::fabs(py_check)) agree = false;
        }
        // A mismatch in any round withholds this operation's ratio, but the following operations
        // still run.
        if (!agree) {
            std::printf("%s: results differ (ours %.17g, python3 %.17g): no ratio\n", op.name, our_check, py_check);
            continue;
        }
        // Below 1 our side is faster: 50 ms against 100 ms prints 0.50.
        std::printf("%s: ours %.2f ms, python3 %.2f ms: ratio %.2f (ours / python3)\n", op.name,
                    bench_median(ours) * 1e3, bench_median(theirs) * 1e3, bench_median(ours) / bench_median(theirs));
    }
    ds_destroy_all();
    sandbox_reset();
    return 0;
}
