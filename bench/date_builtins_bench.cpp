// bench/date_builtins_bench.cpp: date extraction, increments and texts through the built-in table
// beside the same C library calls made directly (gmtime_r, timegm, strftime_l). One line with the
// ratio of the built-ins' time to libc's over 10^6 calls of each kind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <vector>

#include "system/date_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"

namespace {

// The closing comparison in main uses this count; the registered cases pass 10000 per iteration
// instead.
constexpr int CALLS = 1000000;

// The three functions are looked up by name once, so the timed loop pays for the calls and not for
// the search.
struct Table {
    BuiltinFunction get_day, inc_day, text;
    Table()
    {
        builtins_free();
        date_builtins_register();
        // Keeps the built-ins on the same footing as gmtime_r and timegm on the libc side, which
        // work in UTC.
        g_date_use_local = false;
        builtin_entry_get(builtin_find("date_get_day"), nullptr, &get_day, nullptr);
        builtin_entry_get(builtin_find("date_inc_day"), nullptr, &inc_day, nullptr);
        builtin_entry_get(builtin_find("date_datetime_text"), nullptr, &text, nullptr);
    }
};

const Table& table()
{
    // Built on the first call and never rebuilt, so through_table must not run again after main's
    // builtins_free.
    static Table t;
    return t;
}

// The built-ins as byte code calls them: a result value, the arguments, the table's function.
double through_table(int calls)
{
    const Table& t = table();
    ScriptValue args[2], result;
    value_set_released(&args[0]);
    value_set_released(&args[1]);
    value_set_released(&result);
    // The day count for inc_day. The other two calls pass an argument count of 1, which covers
    // args[0] alone.
    value_set_real(&args[1], 1);
    volatile double sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        // Steps of 7919 seconds (about 2 h 12 min) vary both day and time. The int64_t cast is
        // needed because 999999 * 7919 is about 7.9e9, beyond a 32-bit int.
        value_set_real(&args[0], date_from_seconds(1600000000 + int64_t(i) * 7919));
        t.get_day(&result, nullptr, nullptr, 1, args);
        sink = sink + result.real;
        t.inc_day(&result, nullptr, nullptr, 2, args);
        sink = sink + result.real;
        t.text(&result, nullptr, nullptr, 1, args);
        // Drops the text before the next round reuses result; this cost is inside the timed loop.
        value_clear(&result);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double libc_direct(int calls)
{
    // Taken from the environment, or "C" if that locale cannot be made, and before the clock
    // starts.
    locale_t loc = newlocale(LC_ALL_MASK, "", nullptr);
    if (!loc) loc = newlocale(LC_ALL_MASK, "C", nullptr);
    volatile double sink = 0;
    char buffer[1024];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        const time_t s = time_t(1600000000 + int64_t(i) * 7919);
        struct tm t;
        gmtime_r(&s, &t);
        sink = sink + t.tm_mday;
        // Broken down afresh for each operation, since each built-in call also starts from the
        // date value.
        gmtime_r(&s, &t);
        // May pass the month's end: day 31 becomes 32, which timegm normalises to the 1st of the
        // next month.
        t.tm_mday += 1;
        sink = sink + double(timegm(&t));
        gmtime_r(&s, &t);
        strftime_l(buffer, sizeof buffer, DATE_FORMAT_DATETIME, &t, loc);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    freelocale(loc);
    return seconds;
}

void BM_DateBuiltins(benchmark::State& state)
{
    // Manual time reports just the loop measured inside, leaving out the table's setup on the
    // first call.
    for (auto _ : state) state.SetIterationTime(through_table(10000));
}
BENCHMARK(BM_DateBuiltins)->UseManualTime();

void BM_DateLibc(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(libc_direct(10000));
}
BENCHMARK(BM_DateLibc)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = through_table(CALLS), theirs = libc_direct(CALLS);
    std::printf("date extraction, increment and text, 10^6 calls each: built-ins %.1f ns, libc %.1f ns per triple: "
                "ratio %.2f (built-ins' time / libc's)\n",
                ours / CALLS * 1e9, theirs / CALLS * 1e9, ours / theirs);
    builtins_free();
    return 0;
}
