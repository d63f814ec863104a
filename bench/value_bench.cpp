// bench/value_bench.cpp: cost of copying and releasing script values of the common kinds.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

constexpr int SLOTS = 1024;

std::vector<ScriptValue> undefined_slots()
{
    std::vector<ScriptValue> v(SLOTS);
    for (ScriptValue& s : v) value_set_released(&s);
    return v;
}

// Copies one source value into a row of slots, then releases them all: the interpreter's
// store-and-pop pattern.
void copy_and_release(benchmark::State& state, ScriptValue source)
{
    std::vector<ScriptValue> slots = undefined_slots();
    for (auto _ : state) {
        for (ScriptValue& s : slots) value_copy(&s, &source);
        benchmark::ClobberMemory();
        for (ScriptValue& s : slots) value_clear(&s);
    }
    state.SetItemsProcessed(state.iterations() * SLOTS);
    value_clear(&source);
}

void BM_CopyReal(benchmark::State& state)
{
    ScriptValue v{};
    v.real = 3.5;
    copy_and_release(state, v);
}

void BM_CopyInt64(benchmark::State& state)
{
    ScriptValue v{};
    v.i64 = 1234567890123;
    v.kind = VALUE_INT64;
    copy_and_release(state, v);
}

void BM_CopyString(benchmark::State& state)
{
    ScriptValue v{};
    v.kind = VALUE_UNDEFINED;
    value_set_string(&v, "a shared text");
    copy_and_release(state, v);
}

void BM_CopyArray(benchmark::State& state)
{
    ScriptValue v{};
    v.kind = VALUE_UNDEFINED;
    value_make_real_array(&v, 4, 1.0, 2.0, 3.0, 4.0);
    copy_and_release(state, v);
}

// Overwriting reals with reals: the release test must cost no call.
void BM_AssignRealOverReal(benchmark::State& state)
{
    std::vector<ScriptValue> slots(SLOTS);
    ScriptValue a{}, b{};
    a.real = 1.0;
    b.real = 2.0;
    for (auto _ : state) {
        for (ScriptValue& s : slots) value_copy(&s, &a);
        for (ScriptValue& s : slots) value_copy(&s, &b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SLOTS * 2);
}

// A fresh text per value, as a built-in returning a text does.
void BM_SetStringAndRelease(benchmark::State& state)
{
    ScriptValue v{};
    v.kind = VALUE_UNDEFINED;
    for (auto _ : state) {
        value_set_string(&v, "a result text");
        benchmark::DoNotOptimize(v.text);
    }
    value_clear(&v);
    state.SetItemsProcessed(state.iterations());
}

// Copy on write: element writes through a non-owner of a shared 64-element row.
void BM_ArrayCopyOnWrite(benchmark::State& state)
{
    ScriptValue owner{};
    owner.kind = VALUE_UNDEFINED;
    ScriptValue x{};
    x.real = 1.0;
    value_array_set(&owner, &x, 63);
    for (auto _ : state) {
        ScriptValue other{};
        other.kind = VALUE_UNDEFINED;
        value_copy(&other, &owner);
        value_array_set(&other, &x, 0);  // clones the row
        value_clear(&other);
    }
    value_clear(&owner);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CopyReal);
BENCHMARK(BM_CopyInt64);
BENCHMARK(BM_CopyString);
BENCHMARK(BM_CopyArray);
BENCHMARK(BM_AssignRealOverReal);
BENCHMARK(BM_SetStringAndRelease);
BENCHMARK(BM_ArrayCopyOnWrite);

BENCHMARK_MAIN();
