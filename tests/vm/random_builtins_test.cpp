// tests/vm/random_builtins_test.cpp: the random built-ins against a python3 model of WELL512 with the draw formulas, their edge list and a chi-square test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/random.h"
#include "runtime/value.h"
#include "tests/support/oracle.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/random_builtins.h"

namespace {

using oracle::Result;

// The second argument is the receiver; these built-ins are called with undefined there, so a
// result can depend only on the arguments and the generator state.
Result call(NativeFunction f, std::vector<ScriptValue> args) { return oracle::call_native(f, oracle::undefined(), std::move(args)); }
// Wraps plain doubles as real values and reads the result back as a real, so it suits the numeric
// built-ins only; text results go through call instead.
double draw(NativeFunction f, std::vector<double> args)
{
    std::vector<ScriptValue> values;
    for (double a : args) values.push_back(oracle::real(a));
    return call(f, std::move(values)).real();
}

// The published WELL512 step, the seeding generator, and the draw formulas.
const char* WELL512_MODEL = R"PY(
import sys
M = 0xFFFFFFFF
G = '%.17g'
class Well:
    def seed(self, s):
        s &= M
        self.w = []
        for _ in range(16):
            p = (s * 214013 + 2531011) & M
            if p & 0x80000000: p -= 1 << 32
            s = (p >> 16) & 0x7FFFFFFF
            self.w.append(s)
        self.i = 0
    def next(self):
        w, i = self.w, self.i
        a = w[i]; c = w[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = w[(i + 9) & 15]; c ^= c >> 11
        a = w[i] = b ^ c
        d = a ^ ((a << 5) & 0xDA442D24)
        i = (i + 15) & 15
        a = w[i]
        w[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        self.i = i
        return w[i]
    def real(self): return self.next() / 4294967296.0
    def r63(self):
        low = self.next(); high = self.next() & 0x7FFFFFFF
        return (high << 32) | low
g = Well()
out = []
for line in open(sys.argv[1]):
    op, *a = line.split()
    if op == 'seed': g.seed(int(a[0])); continue
    if op == 'real': out.append(G % (g.real() * float(a[0])))
    elif op == 'range':
        x, y = float(a[0]), float(a[1])
        lo, span = (y, x - y) if x > y else (x, y - x)
        out.append(G % (g.real() * span + lo))
    elif op == 'int':
        n = int(a[0]); r = g.r63() % (abs(n) + 1)
        out.append(G % (float(r if n >= 0 else -r)))
    elif op == 'irange':
        x, y = int(a[0]), int(a[1]); lo, hi = min(x, y), max(x, y)
        out.append(G % (float(lo + g.r63() % (hi - lo + 1))))
    elif op == 'pick':
        out.append(G % (float(g.next() % int(a[0]))))
print('\n'.join(out))
)PY";

// Uses the same 17 significant digits as the model's G format. That many digits tell any two
// doubles apart, so comparing the printed lines is as strict as comparing the numbers. The longest
// such text has 24 characters and fits the buffer.
std::string repr(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

}  // namespace

// Each draw advances the generator, so the model has to replay the same operations in the same
// order. The loop therefore runs every native call while it writes the matching line of the
// operation file, and the two outputs are compared line by line afterwards.
TEST(RandomBuiltins, SequencesEqualThePythonModel)
{
    StdlibWorld world;
    std::string script, ours;
    // The output of mt19937 is fixed by the C++ standard, so the operands are the same on every
    // run and a failing draw number can be reproduced.
    std::mt19937 rng(3);
    for (int seed : {0, 1, 12345, -1, 2147483647}) {
        // The model is given the seed as unsigned, so -1 is written as 4294967295, while the
        // built-in below receives the real -1.0 and must reach the same state.
        script += "seed " + std::to_string(uint32_t(seed)) + "\n";
        call(builtin_random_set_seed, {oracle::real(seed)});
        for (int i = 0; i < 400; ++i) {
            // The value a runs from -125 to 125 in steps of 1/8 and b over whole numbers from
            // -1000 to 1000. Both are exact in binary, so the text form loses nothing.
            const double a = double(int(rng() % 2001) - 1000) / 8, b = double(int(rng() % 2001) - 1000);
            const long long n = (long long)(rng() % 2000001) - 1000000;
            char line[96];
            double got = 0;
            switch (i % 5) {
            case 0: std::snprintf(line, sizeof line, "real %.17g\n", a); got = draw(builtin_random_real, {a}); break;
            // Here a is often above b, which checks that the built-in orders its bounds before
            // scaling, as the model does.
            case 1: std::snprintf(line, sizeof line, "range %.17g %.17g\n", a, b); got = draw(builtin_random_real_range, {a, b}); break;
            // The model negates an integer, so a negative n with remainder 0 prints 0. A built-in
            // returning -0.0 would print -0 and be reported.
            case 2: std::snprintf(line, sizeof line, "int %lld\n", n); got = draw(builtin_random_int, {double(n)}); break;
            case 3:
                std::snprintf(line, sizeof line, "irange %lld %lld\n", n, (long long)b);
                got = draw(builtin_random_int_range, {double(n), b});
                break;
            default: {
                const int k = 1 + int(rng() % 6);
                std::snprintf(line, sizeof line, "pick %d\n", k);
                std::vector<ScriptValue> args;
                // Each argument equals its own index, so the value picked is the index the model
                // computes. With k = 1 the model still uses up one draw.
                for (int j = 0; j < k; ++j) args.push_back(oracle::real(j));
                got = call(builtin_random_pick, std::move(args)).real();
            }
            }
            script += line;
            ours += repr(got) + "\n";
        }
    }
    const std::string dir = make_temp_dir("random_builtins");
    ASSERT_TRUE(write_file_bytes(dir + "/ops.txt", script.data(), script.size()));
    std::string output;
    ASSERT_TRUE(python_run_code(WELL512_MODEL, {dir + "/ops.txt"}, output)) << output;
    std::istringstream want(output), got(ours);
    std::string w, g;
    int line = 0, failures = 0;
    while (std::getline(want, w)) {
        ASSERT_TRUE(std::getline(got, g));
        ++line;
        // Counts every mismatch but reports the first nine, because one wrong step of the
        // generator would spoil nearly all later lines.
        if (w != g && ++failures < 10) ADD_FAILURE() << "draw " << line << ": python " << w << ", ours " << g;
    }
    // Five seeds with 400 draws each; seed lines print nothing. This catches model output that
    // ends early, which the loop above would accept.
    EXPECT_EQ(line, 2000);
}

TEST(RandomBuiltins, EdgeList)
{
    StdlibWorld world;
    call(builtin_random_set_seed, {oracle::real(99)});
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(draw(builtin_random_int, {0}), 0.0);
        const double m3 = draw(builtin_random_int, {-3});
        EXPECT_TRUE(m3 == -3 || m3 == -2 || m3 == -1 || m3 == 0) << m3;
        const double one = draw(builtin_random_int, {1});
        EXPECT_TRUE(one == 0 || one == 1);
        // Reversed bounds must give the same inclusive whole numbers, 2 to 5.
        for (const auto& bounds : {std::pair{5.0, 2.0}, std::pair{2.0, 5.0}}) {
            const double r = draw(builtin_random_int_range, {bounds.first, bounds.second});
            EXPECT_TRUE(r >= 2 && r <= 5 && r == std::floor(r)) << r;
        }
        EXPECT_EQ(draw(builtin_random_int_range, {4, 4}), 4.0);
        EXPECT_EQ(draw(builtin_random_real_range, {10, 10}), 10.0);
        EXPECT_TRUE(std::isnan(draw(builtin_random_real_range, {std::nan(""), 1})));
        const double neg = draw(builtin_random_real, {-2});
        // The unit draw can be 0 but stays below 1, so scaling by -2 may give zero and cannot
        // reach -2.
        EXPECT_TRUE(neg <= 0 && neg > -2);
        // The full 64-bit range neither overflows nor leaves its bounds.
        const int64_t full = random_int_range_plain(INT64_MIN, INT64_MAX);
        (void)full;
        // The magnitude of INT64_MIN does not fit an int64_t, so this is the limit where a plain
        // negation would overflow.
        const int64_t low = random_int_plain(INT64_MIN);
        EXPECT_LE(low, 0);
        EXPECT_GE(random_int_plain(INT64_MAX), 0);
        EXPECT_EQ(random_int64_below(0), 0);
    }
    call(builtin_random_set_seed, {oracle::real(-1)});
    // The seed is kept as 32 unsigned bits, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(draw(builtin_random_get_seed, {}), 4294967295.0);
    const double reseeded = draw(builtin_random_reseed, {});
    EXPECT_EQ(draw(builtin_random_get_seed, {}), reseeded);
    EXPECT_EQ(call(builtin_random_pick, {oracle::text("only")}).text, "only");
    EXPECT_EQ(call(builtin_random_pick, {}).real(), 0.0);
    call(builtin_random_set_mode, {oracle::real(1)});
    EXPECT_EQ(g_random_mask, RANDOM_MASK_ALTERNATIVE);
    // The alternative mask is in force when the loop starts, so the 0.0 round shows the switch
    // back and the -5.0 round shows that a negative mode does not select the alternative.
    for (double m : {0.0, -5.0}) {
        call(builtin_random_set_mode, {oracle::real(m)});
        EXPECT_EQ(g_random_mask, RANDOM_MASK_STANDARD);
    }
}

TEST(RandomBuiltins, IntegerDrawsPassChiSquare)
{
    StdlibWorld world;
    // With a fixed seed the statistic is the same on each run, so the test cannot fail by chance
    // now and then.
    random_seed(2024);
    constexpr int BINS = 10;
    constexpr int DRAWS = 1000000;
    long counts[BINS] = {};
    // The limit is inclusive: 9 gives the ten values 0 to 9, which index counts directly.
    for (int i = 0; i < DRAWS; ++i) ++counts[random_int_plain(BINS - 1)];
    double chi = 0;
    const double expected = double(DRAWS) / BINS;
    for (long c : counts) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 27.88);  // 9 degrees of freedom, p = 0.001
    long real_counts[BINS] = {};
    // Truncating a real from 0 up to but not including 10 gives the same ten bins; a draw of
    // exactly 10 would index past the array.
    for (int i = 0; i < DRAWS; ++i) ++real_counts[int(random_real_plain(BINS))];
    chi = 0;
    for (long c : real_counts) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 27.88);
}
