// tests/data/tilemap_cells_test.cpp: tilemap cell blocks against numpy (resize as slicing and zero
// padding, room point to cell as a floor mapping), the tile data word built-ins against python's
// bit operations, and the tile animation's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "data/room_layer.h"
#include "data/tilemap.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "world/rooms/layer_builtins.h"

namespace {

// Checks tilemap code mostly by comparing it with a second implementation. The first three tests
// feed random input from a fixed seed to the C++ code, write input and result as one text line per
// case, and let a Python script recompute each line and count mismatches. Cell blocks hold full
// 32-bit random words, so a lost or moved cell shows up. The animation test uses a hand-worked
// table instead. Tests own the blocks from make_map and free them themselves.
TilemapElement make_map(int32_t w, int32_t h, std::mt19937& rng)
{
    TilemapElement m;
    m.width = w;
    m.height = h;
    m.cells = tilemap_cells_new(w, h);
    for (int32_t i = 0; i < w * h; ++i) m.cells[i] = rng();
    return m;
}

// Looks the built-in up by name and calls it through its registered pointer. Both argument slots
// are always filled; argc tells the built-in how many were passed.
double call_word(const char* name, double a, double b, int32_t argc)
{
    ScriptValue args[2];
    value_set_released(&args[0]);
    value_set_released(&args[1]);
    value_set_real(&args[0], a);
    value_set_real(&args[1], b);
    BuiltinFunction f = nullptr;
    builtin_entry_get(builtin_find(name), nullptr, &f, nullptr);
    ScriptValue r;
    value_set_released(&r);
    // A marker result: if the name isn't found, or the built-in writes nothing, -12345 comes back
    // and fails the comparison with Python.
    value_set_real(&r, -12345);
    if (f) f(&r, nullptr, nullptr, argc, args);
    return r.real;
}

}  // namespace

TEST(TilemapCells, ResizeEqualsNumpySlicingAndPadding)
{
    std::mt19937 rng(162);
    std::ostringstream cases;
    for (int k = 0; k < 200; ++k) {
        const int32_t ow = 1 + int32_t(rng() % 9), oh = 1 + int32_t(rng() % 9);
        // Requested sizes run from -2 to 10, so zero and negative ones occur too. Each side is
        // raised to at least 1: a request of -2 x 3 must give 1 x 3.
        int32_t nw = int32_t(rng() % 13) - 2, nh = int32_t(rng() % 13) - 2;
        if (k == 0) nw = nh = 0;  // 0 x 0 gives 1 x 1
        TilemapElement m = make_map(ow, oh, rng);
        cases << ow << ' ' << oh << ' ' << nw << ' ' << nh;
        // The old cells go into the line before the resize, which may replace or cut the block.
        for (int32_t i = 0; i < ow * oh; ++i) cases << ' ' << m.cells[i];
        ASSERT_TRUE(layer_tilemap_resize(&m, nw, nh));
        cases << " |";
        cases << ' ' << m.width << ' ' << m.height;
        for (int32_t i = 0; i < m.width * m.height; ++i) cases << ' ' << m.cells[i];
        cases << '\n';
        // Reads the pointer from the map again, because a resize can leave it with a different
        // block.
        std::free(m.cells);
    }
    // The cells are row-major, so a width change must move rows, not just cut the block. Going
    // from 3 x 2 to 2 x 4 keeps old cells 0, 1, 3 and 4 as the first two rows and fills the last
    // two rows with zeros.
    const std::string code = R"(
import sys, numpy as np
bad = 0
for line in open(sys.argv[1]):
    a, b = line.split('|')
    a = [int(v) for v in a.split()]; b = [int(v) for v in b.split()]
    ow, oh, nw, nh = a[:4]
    old = np.array(a[4:], dtype=np.uint32).reshape(oh, ow)
    w, h = max(nw, 1), max(nh, 1)
    new = np.zeros((h, w), dtype=np.uint32)
    new[:min(h, oh), :min(w, ow)] = old[:min(h, oh), :min(w, ow)]
    got = np.array(b[2:], dtype=np.uint32).reshape(b[1], b[0])
    if (b[0], b[1]) != (w, h) or not np.array_equal(new, got):
        bad += 1
print(bad)
)";
    const std::string dir = make_temp_dir("tilemap_resize");
    const std::string path = dir + "/cases.txt";
    const std::string text = cases.str();
    ASSERT_TRUE(write_file_bytes(path, text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(code, {path}, out)) << out;
    EXPECT_EQ(out, "0\n");
    // The same size changes nothing; a size past the cell limit is refused and keeps the block.
    TilemapElement m = make_map(3, 2, rng);
    uint32_t* before = m.cells;
    EXPECT_TRUE(layer_tilemap_resize(&m, 3, 2));
    EXPECT_EQ(m.cells, before);
    // The cell count here is 2^40, whose low 32 bits are all zero, so a product taken in 32 bits
    // would look like an empty map. INT32_MAX x 1 fits as a count, but not as a 32-bit byte size.
    EXPECT_FALSE(layer_tilemap_resize(&m, 1 << 20, 1 << 20));
    EXPECT_FALSE(layer_tilemap_resize(&m, INT32_MAX, 1));
    EXPECT_EQ(m.cells, before);
    EXPECT_EQ(m.width, 3);
    std::free(m.cells);
}

TEST(TilemapCells, PointToCellEqualsNumpyFloor)
{
    std::mt19937 rng(163);
    std::uniform_real_distribution<float> coord(-50.0f, 400.0f);
    std::ostringstream cases;
    for (int k = 0; k < 2000; ++k) {
        TilemapElement m;
        m.width = 1 + int32_t(rng() % 10);
        m.height = 1 + int32_t(rng() % 10);
        const int32_t tw = 1 + int32_t(rng() % 33), th = 1 + int32_t(rng() % 33);
        const float ox = coord(rng) / 4, oy = coord(rng) / 4;
        float px = coord(rng), py = coord(rng);
        // The far edges are exclusive. With 4 columns of 16 and an origin of 10, the point 74 lies
        // at offset 64, which is not below 4 * 16, so it is outside.
        if (k % 10 == 0) px = ox + float(m.width * tw);   // on the right edge
        if (k % 10 == 1) py = oy + float(m.height * th);  // on the bottom edge
        // No inside point can have a negative cell, so -7 reveals an output that was never
        // written.
        int32_t column = -7, row = -7;
        const bool inside = tilemap_point_cell(m, ox, oy, tw, th, px, py, column, row);
        char line[200];
        // Nine significant digits bring a float back exactly, so Python starts from the same
        // coordinates.
        std::snprintf(line, sizeof line, "%d %d %d %d %.9g %.9g %.9g %.9g %d %d %d\n", m.width, m.height, tw, th,
                      double(ox), double(oy), double(px), double(py), inside ? 1 : 0, column, row);
        cases << line;
    }
    // Works in float32 and multiplies by the reciprocal of the tile size, because near a cell
    // border this can round differently from a direct division. Cells are compared only for points
    // inside.
    const std::string code = R"(
import sys, numpy as np
bad = []
for line in open(sys.argv[1]):
    v = line.split()
    w, h, tw, th = (int(x) for x in v[:4])
    ox, oy, px, py = (np.float32(x) for x in v[4:8])
    inside, col, row = (int(x) for x in v[8:])
    x = np.float32(px - ox); y = np.float32(py - oy)
    want_inside = x >= 0 and y >= 0 and float(x) < w * tw and float(y) < h * th
    if want_inside != bool(inside):
        bad.append(line); continue
    if inside:
        c = int(np.floor(x * (np.float32(1) / np.float32(tw))))
        r = int(np.floor(y * (np.float32(1) / np.float32(th))))
        if (c, r) != (col, row): bad.append(line)
print(len(bad)); print(''.join(bad[:5]))
)";
    const std::string dir = make_temp_dir("tilemap_point");
    const std::string path = dir + "/cases.txt";
    const std::string text = cases.str();
    ASSERT_TRUE(write_file_bytes(path, text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(code, {path}, out)) << out;
    // Only the count is compared, as up to five failing lines follow it in the output.
    EXPECT_EQ(out.substr(0, 2), "0\n") << out;
}

TEST(TilemapCells, TileDataBuiltinsEqualPythonBitOperations)
{
    builtins_free();
    tilemap_builtins_register(2);
    std::mt19937 rng(164);
    std::ostringstream cases;
    const char* names[] = {"tile_set_empty", "tile_set_index", "tile_set_flip", "tile_set_mirror", "tile_set_rotate",
                           "tile_get_empty", "tile_get_index", "tile_get_flip", "tile_get_mirror", "tile_get_rotate"};
    for (int k = 0; k < 400; ++k) {
        const uint32_t word = rng();
        // Scripts see the word as a signed number: 0xFFFFFFFF is passed as -1. The script's s32
        // applies the same reading to the expected result.
        const double signed_word = double(int32_t(word));
        for (int n = 0; n < 10; ++n) {
            double second = 0;
            // The index mask 0x7FFFF covers 19 bits, while this reaches 21. The expected result
            // ORs the value in unmasked, so 0x80000 also sets bit 19.
            if (n == 1) second = double(rng() % (1u << 21));  // may spill above the index bits
            // Gives values from 0 to 1.01, among them 0.5, which must clear the bit, and 0.51,
            // which must set it.
            if (n >= 2 && n <= 4) second = (rng() % 5) * 0.25 + (rng() % 2) * 0.01;  // around 0.5
            const double got = call_word(names[n], signed_word, second, n >= 1 && n <= 4 ? 2 : 1);
            char line[160];
            std::snprintf(line, sizeof line, "%d %u %.17g %.17g\n", n, word, second, got);
            cases << line;
        }
    }
    builtins_free();
    const std::string code = R"(
import sys
def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v
def bit(w, b, f): return w | b if f > 0.5 else w & ~b
ops = [
    lambda w, a: w & 0xFFF80000,
    lambda w, a: (w & 0xFFF80000) | int(a),
    lambda w, a: bit(w, 1 << 29, a),
    lambda w, a: bit(w, 1 << 28, a),
    lambda w, a: bit(w, 1 << 30, a),
    lambda w, a: 1 if w & 0x7FFFF == 0 else 0,
    lambda w, a: w & 0x7FFFF,
    lambda w, a: (w >> 29) & 1,
    lambda w, a: (w >> 28) & 1,
    lambda w, a: (w >> 30) & 1,
]
bad = 0
for line in open(sys.argv[1]):
    n, w, a, got = line.split()
    if s32(ops[int(n)](int(w), float(a))) != float(got): bad += 1
print(bad)
)";
    const std::string dir = make_temp_dir("tile_words");
    const std::string path = dir + "/cases.txt";
    const std::string text = cases.str();
    ASSERT_TRUE(write_file_bytes(path, text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(code, {path}, out)) << out;
    EXPECT_EQ(out, "0\n");
}

TEST(TilemapCells, TileAnimationEdgeCases)
{
    struct Case {
        const char* what;
        float frame;
        int64_t frame_length;
        int32_t frames_per_tile;
        double rate;
        int steps;
        float expected;
    };
    // Frame lengths are in microseconds: 15 steps at 60 a second last 0.25 s, or one frame of
    // 250000. 75 steps last 1.25 s, or five frames, which wrap at 4 to frame 1.
    const Case cases[] = {
        {"4 frames a second at 60 steps a second, 15 steps", 0, 250000, 4, 60, 15, 1.0f},
        {"wraps at the frames per tile", 0, 250000, 4, 60, 75, 1.0f},
        {"a frame length of 0", 2.5f, 0, 4, 60, 1, 0.0f},
        {"a negative frame length", 2.5f, -5, 4, 60, 1, 0.0f},
        {"no frames per tile", 2.5f, 250000, 0, 60, 1, 0.0f},
        {"a rate of 0 holds the frame", 1.5f, 250000, 4, 0, 3, 1.5f},
    };
    for (const Case& k : cases) {
        TilemapElement m;
        m.frame = k.frame;
        for (int s = 0; s < k.steps; ++s) tilemap_animate(m, k.frame_length, k.frames_per_tile, k.rate);
        EXPECT_FALSE(std::isnan(m.frame)) << k.what;
        // The tolerance absorbs the rounding that builds up when a float frame is advanced in many
        // small steps.
        EXPECT_NEAR(m.frame, k.expected, 1e-3) << k.what;
    }
}
