// tests/skeleton/foundations_test.cpp: growable arrays over every element kind, colours, the
// random and easing helpers against python3, allocation hooks and whole-file reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/colour.h"
#include "skeleton/grow_array.h"
#include "skeleton/runtime_hooks.h"
#include "tests/support/python_run.h"

namespace {

// Element kinds the runtime keeps in growable arrays, with a way to make distinct values.
struct TrackStandIn {
    int unused;
};
// Declared without a body, so a kind added to the list below fails to compile until it gets its
// own make.
template <typename T>
struct Values;
template <> struct Values<float> { static float make(int i) { return static_cast<float>(i) + 0.5f; } };
// Distinct values that need more than 16 bits from i = 1 on; the product stays within int32_t up
// to i = 2147.
template <> struct Values<int32_t> { static int32_t make(int i) { return i * 1000003; } };
// Small indices give negative values, v(0) being -50, so a lost sign would show.
template <> struct Values<int16_t> { static int16_t make(int i) { return static_cast<int16_t>(i - 50); } };
// Values from 60000 up do not fit in a signed 16-bit element, so treating them as signed would
// show.
template <> struct Values<uint16_t> { static uint16_t make(int i) { return static_cast<uint16_t>(60000 + i); } };
template <typename P>
struct Values<P*> {
    // Distinct, stable addresses into one static pool per pointee type, valid for i from 0 to 255.
    // The tests compare the pointers and never look through them.
    static P* make(int i)
    {
        static P pool[256];
        return &pool[i];
    }
};

template <typename T>
class GrowArrayKinds : public ::testing::Test {};
using Kinds = ::testing::Types<float, int32_t, int16_t, uint16_t, GrowArray<float>*, GrowArray<int16_t>*,
                               TrackStandIn*, uint32_t*>;
TYPED_TEST_SUITE(GrowArrayKinds, Kinds);

TYPED_TEST(GrowArrayKinds, GrowsClearsRemovesAndFinds)
{
    using T = TypeParam;
    auto v = [](int i) { return Values<T>::make(i); };

    GrowArray<T>* a = grow_array_create<T>(0);
    EXPECT_EQ(a->size, 0);
    grow_array_add(a, v(0));
    EXPECT_EQ(a->capacity, 8) << "adding to capacity 0 grows to the minimum";
    for (int i = 1; i < 9; i++)
        grow_array_add(a, v(i));
    // The ninth element does not fit in 8, so the capacity is multiplied by the growth factor.
    EXPECT_EQ(a->capacity, static_cast<int32_t>(8 * GROW_ARRAY_FACTOR));
    EXPECT_EQ(a->size, 9);

    GrowArray<T>* b = grow_array_create<T>(2);
    grow_array_set_size(b, 3);
    // Size 3 exceeds the capacity of 2, but the minimum of 8 wins over the scaled size; with size
    // 20 below, the scaled size wins.
    EXPECT_EQ(b->capacity, 8);
    grow_array_set_size(b, 20);
    EXPECT_EQ(b->capacity, static_cast<int32_t>(20 * GROW_ARRAY_FACTOR));
    grow_array_clear(b);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(b->capacity, static_cast<int32_t>(20 * GROW_ARRAY_FACTOR)) << "clear keeps the block";

    GrowArray<T>* c = grow_array_create<T>(2);
    grow_array_ensure_capacity(c, 5);
    // ensure_capacity takes the request as it is, with neither the growth factor nor the minimum
    // of 8 applied.
    EXPECT_EQ(c->capacity, 5);
    EXPECT_EQ(c->size, 0);
    grow_array_ensure_capacity(c, 3);
    EXPECT_EQ(c->capacity, 5) << "never shrinks";

    // add all, self included, then add values from an offset.
    grow_array_add_all(c, a);
    // Source and destination are the same array here, and going from 9 to 18 elements can move the
    // block while it is being copied. The loop below finds the first nine values repeated in
    // order.
    grow_array_add_all(c, c);
    ASSERT_EQ(c->size, 18);
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(c->items[i], v(i % 9)) << i;
    T raw[6] = {v(20), v(21), v(22), v(23), v(24), v(25)};
    // Offset 2 and count 3 pick v(22), v(23) and v(24) out of raw, which land at indices 18 to 20.
    grow_array_add_values(c, raw, 2, 3);
    ASSERT_EQ(c->size, 21);
    EXPECT_EQ(c->items[18], v(22));
    EXPECT_EQ(c->items[20], v(24));

    // remove at shifts the tail down, including from the first and the last place.
    grow_array_remove_at(a, 0);
    // The first removal already moved everything down, so index 3 now holds v(4). The last call
    // then takes v(8), leaving six elements.
    grow_array_remove_at(a, 3);
    grow_array_remove_at(a, a->size - 1);
    std::vector<T> expected = {v(1), v(2), v(3), v(5), v(6), v(7)};
    ASSERT_EQ(a->size, 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a->items[i], expected[static_cast<size_t>(i)]);

    // contains answers -1 for found and 0 for not found, so compare its result with zero, not with
    // 1.
    EXPECT_EQ(grow_array_contains(a, v(5)), -1);
    EXPECT_EQ(grow_array_contains(a, v(4)), 0);
    EXPECT_EQ(grow_array_contains(a, v(8)), 0) << "a removed element is gone";
    EXPECT_EQ(grow_array_peek(a), v(7));
    EXPECT_EQ(grow_array_pop(a), v(7));
    EXPECT_EQ(grow_array_pop(a), v(6));
    EXPECT_EQ(a->size, 4);

    grow_array_dispose(a);
    grow_array_dispose(b);
    grow_array_dispose(c);
    // A bare nullptr gives nothing to deduce T from, so it is spelled out.
    grow_array_dispose<T>(nullptr);
}

TEST(RgbaColor, SetAddClampAndCopy)
{
    RgbaColor c;
    rgba_color_set(&c, -0.5f, 1.5f, 0.25f, 1);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.b, 0.25f);
    EXPECT_EQ(c.a, 1);
    // Each channel is clamped after the sum: green goes 1 - 2 = -1 and becomes 0, while red is 0 +
    // 0.75.
    rgba_color_add(&c, 0.75f, -2, 0.5f, -0.25f);
    EXPECT_EQ(c.r, 0.75f);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0.75f);
    EXPECT_EQ(c.a, 0.75f);
    RgbaColor d = {0.5f, 0.5f, 0.5f, 0.5f};
    // Red reaches 0.75 + 0.5 = 1.25 and is held at 1, as is alpha.
    rgba_color_add_color(&c, &d);
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.a, 1);

    RgbaColor* wild = rgba_color_create();
    *wild = {-3, 7, 0.5f, 2};
    rgba_color_copy(&c, wild);
    EXPECT_EQ(c.r, -3) << "copy does not clamp";
    EXPECT_EQ(c.g, 7);
    rgba_color_clamp(&c);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.a, 1);
    rgba_color_dispose(wild);
    rgba_color_dispose(nullptr);
}

// A fixed random sequence, installed as the random hook.
std::vector<float> g_sequence;
size_t g_next;
// Every call moves g_next on by one and wraps at the end. The sequence must be filled before this
// is installed, since an empty one would mean a modulo by zero.
float sequence_random() { return g_sequence[g_next++ % g_sequence.size()]; }

// python3 evaluates the triangular random, interpolation and both easing functions on the same
// inputs in double precision; the runtime's single-precision results must agree.
TEST(RuntimeHooks, RandomAndEasingEqualPython)
{
    g_sequence.clear();
    uint32_t state = 12345;
    for (int i = 0; i < 64; i++) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run and
        // platform.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 fit a float exactly and stay below 1.
        g_sequence.push_back(static_cast<float>(state >> 8) / 16777216.0f);
    }
    // The two ends of the range are put in by hand; the generator cannot produce 1 at all.
    g_sequence[3] = 0;
    g_sequence[4] = 1;
    std::ostringstream args;
    // Nine significant digits identify a float exactly, so python3 works on the same inputs.
    args.precision(9);
    for (float u : g_sequence)
        args << u << ' ';

    // Prints seven columns per u, in the order of got below, so the two must change together. tri
    // inverts the cumulative triangular distribution: for -3, 5 and mode 1 its branches meet at u
    // = 4 / 8 = 0.5, where both give 1.
    const char* code = R"PY(
import sys, math
us = [float(x) for x in sys.argv[1].split()]
p = int(sys.argv[2])
def tri(u, lo, hi, m):
    d = hi - lo
    if u <= (m - lo) / d:
        return lo + math.sqrt(u * d * (m - lo))
    return hi - math.sqrt((1 - u) * d * (hi - m))
def inout(a):
    return (2 * a) ** p * 0.5 if a <= 0.5 else 1 - (2 * (a - 1)) ** p * 0.5
def out(a):
    return 1 - (a - 1) ** p
for u in us:
    print(repr(tri(u, -3.0, 5.0, 1.0)), repr(tri(u, 2.0, 10.0, 9.0)), repr(tri(u, -2.0, 2.0, 0.0)),
          repr(-2.0 + u * 6.0), repr(inout(u)), repr(out(u)), repr(10.0 + (-4.0 - 10.0) * inout(u)))
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(code, {args.str(), std::to_string(RUNTIME_EASE_EXPONENT)}, text));

    runtime_set_random(sequence_random);
    g_next = 0;
    std::istringstream lines(text);
    for (size_t i = 0; i < g_sequence.size(); i++) {
        const float u = g_sequence[i];
        // Each random call below draws u again (a braced list evaluates in order).
        double want[7];
        for (double& w : want)
            ASSERT_TRUE(lines >> w);
        // The comma expressions put g_next back to i before each draw; without them the second
        // call would read the next element instead of u. The last three entries take u directly.
        const float got[7] = {
            (g_next = i, runtime_random_triangular_mode(-3, 5, 1)),
            (g_next = i, runtime_random_triangular_mode(2, 10, 9)),
            (g_next = i, runtime_random_triangular(-2, 2)),
            (g_next = i, runtime_random_range(-2, 4)),
            runtime_ease_pow_in_out(u),
            runtime_ease_pow_out(u),
            runtime_interpolate(runtime_ease_pow_in_out, 10, -4, u),
        };
        // The tolerance is absolute near zero and relative for large values: 2e-5 at 0, 2.2e-4 at
        // 10.
        for (int k = 0; k < 7; k++)
            EXPECT_NEAR(got[k], want[k], 2e-5 * (1 + std::fabs(want[k]))) << "u=" << u << " column " << k;
    }
    runtime_set_random(nullptr);
    // With the hook cleared, the runtime must still deliver a value from 0 to 1.
    float r = runtime_random();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 1);
}

struct AllocRecord {
    size_t size;
    std::string source;
    int line;
};
std::vector<AllocRecord> g_allocs;
void* recording_alloc(size_t size, const char* source, int line)
{
    // The source is copied into a string, with null stored as empty, so a record does not depend
    // on the caller's pointer.
    g_allocs.push_back({size, source ? source : "", line});
    return std::malloc(size);
}
void* dirty_malloc(size_t size)
{
    void* block = std::malloc(size);
    // Fresh memory from malloc is often zero already; the fill makes sure that zeros seen later
    // were written by the runtime.
    std::memset(block, 0xAB, size);
    return block;
}

TEST(RuntimeHooks, AllocationRoutesThroughHooksAndZeroes)
{
    runtime_set_alloc(dirty_malloc);
    // 5 elements of 7 bytes each, so 35 bytes have to be cleared.
    auto* zeroed = static_cast<unsigned char*>(runtime_alloc_zeroed(5, 7, "here", 1));
    for (int i = 0; i < 35; i++)
        ASSERT_EQ(zeroed[i], 0) << i;
    runtime_free(zeroed);
    runtime_free(nullptr);

    runtime_set_debug_alloc(recording_alloc);
    g_allocs.clear();
    GrowArray<float>* array = grow_array_create<float>(4);
    char* copy = RT_COPY_TEXT("bone");
    // Both hooks are removed before the checks, because a failing ASSERT leaves the test at once
    // and would otherwise keep them installed for later tests.
    runtime_set_debug_alloc(nullptr);
    runtime_set_alloc(nullptr);
    // Three records in call order: the array header, its block of 4 floats, and the copied text.
    // The last one carries this file's name, so RT_COPY_TEXT reports the place where it is used.
    ASSERT_EQ(g_allocs.size(), 3u);
    EXPECT_EQ(g_allocs[1].size, 4 * sizeof(float));
    EXPECT_NE(g_allocs[0].source.find("grow_array.h"), std::string::npos);
    EXPECT_GT(g_allocs[0].line, 0);
    EXPECT_NE(g_allocs[2].source.find("foundations_test"), std::string::npos) << g_allocs[2].source;
    EXPECT_STREQ(copy, "bone");
    runtime_free(copy);
    grow_array_dispose(array);
}

TEST(RuntimeHooks, FileReadTakesRegularFilesOnly)
{
    std::string dir = make_temp_dir("skeleton-read");
    std::string path = dir + "/data.bin";
    // The leading zero byte would cut the data to nothing if it were handled as a C string.
    const unsigned char bytes[] = {0, 1, 2, 'a', 0xff};
    ASSERT_TRUE(write_file_bytes(path, bytes, sizeof bytes));
    std::string empty = dir + "/empty";
    ASSERT_TRUE(write_file_bytes(empty, bytes, 0));

    // A value no read can return, so the checks prove that length was written.
    int length = -7;
    char* data = runtime_file_read(path.c_str(), &length);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    runtime_free(data);

    data = skeleton_file_read(empty.c_str(), &length);
    ASSERT_NE(data, nullptr) << "an empty file is read, with length 0";
    EXPECT_EQ(length, 0);
    runtime_free(data);

    // A path that does not exist, a directory, a character device and a link to a directory. Each
    // must give null and also set length to 0.
    const char* missing[] = {"/nonexistent/skeleton.atlas", dir.c_str(), "/dev/null", "/proc/self"};
    for (const char* p : missing) {
        length = -7;
        EXPECT_EQ(runtime_file_read(p, &length), nullptr) << p;
        EXPECT_EQ(length, 0) << p;
    }
}

} // namespace
