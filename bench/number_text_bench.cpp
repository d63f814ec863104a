// bench/number_text_bench.cpp: number_to_text against snprintf("%.17g") on the same doubles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/number_text.h"

namespace {

// A mix the runtime sees: integers, short decimals and arbitrary doubles.
const std::vector<double>& sample_doubles()
{
    // Built on the first call and shared from then on. The fixed seed gives both sides, and every
    // run, the same 4096 doubles.
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(12345);
        std::vector<double> v;
        v.reserve(4096);
        for (int i = 0; i < 4096; ++i) {
            switch (i % 3) {
            // The low 32 bits taken as signed, so about half of the integers are negative.
            case 0: v.push_back(static_cast<double>(static_cast<int32_t>(rng()))); break;
            // Two-decimal values from 0 to 999.99: a draw of 12345 becomes 123.45.
            case 1: v.push_back(static_cast<double>(rng() % 100000) / 100.0); break;
            default: {
                uint64_t bits = rng();
                // Keeps the random sign and the 52 mantissa bits and replaces the exponent field
                // with 900 to 1149. Less the bias of 1023 that is -123 to 126, so magnitudes run
                // from 2^-123 to just below 2^127, and no infinity, NaN or subnormal can occur.
                bits = (bits & 0x800FFFFFFFFFFFFFull) | ((900ull + rng() % 250) << 52);
                double x;
                memcpy(&x, &bits, sizeof x);
                v.push_back(x);
            }
            }
        }
        return v;
    }();
    return values;
}

void BM_NumberToText(benchmark::State& state)
{
    const auto& values = sample_doubles();
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_to_text(buffer, &values[i], 0, sizeof buffer));
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_NumberToText);

void BM_Snprintf17g(benchmark::State& state)
{
    const auto& values = sample_doubles();
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%.17g", values[i]));
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_Snprintf17g);

// Taking the callable as a template parameter lets the compiler inline it, so neither side pays
// for an indirect call.
template <typename Fn>
double seconds_for_all(Fn fn, int rounds)
{
    const auto& values = sample_doubles();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const double& x : values)
            fn(x);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // One side-by-side line over the same doubles.
    char buffer[256];
    // Adding every text length to a volatile keeps the compiler from dropping the conversions, at
    // the same cost for both sides.
    volatile size_t sink = 0;
    const int rounds = 200;
    const double ours = seconds_for_all([&](double x) { sink = sink + static_cast<size_t>(number_to_text(buffer, &x, 0, sizeof buffer) - buffer); }, rounds);
    const double theirs = seconds_for_all([&](double x) { sink = sink + static_cast<size_t>(snprintf(buffer, sizeof buffer, "%.17g", x)); }, rounds);
    // 200 rounds of 4096 values make 819200 conversions, the divisor that turns the total seconds
    // into time per double.
    const double count = static_cast<double>(rounds) * static_cast<double>(sample_doubles().size());
    printf("number_to_text %.1f ns, snprintf %%.17g %.1f ns per double: ratio %.2f (snprintf time / number_to_text time)\n",
           ours / count * 1e9, theirs / count * 1e9, theirs / ours);
    return 0;
}
