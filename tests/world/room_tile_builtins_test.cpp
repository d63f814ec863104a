// tests/world/room_tile_builtins_test.cpp: the built-ins over the current room's tiles: the documented cases as one
// table, and the point search over random overlapping tiles against a nearest-centre search in python.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "assets/background.h"
#include "data/room.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/python_run.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_tile_builtins.h"

namespace {

// Builds a real argument. The value is put in the released state first, so value_set_real
// overwrites something defined.
ScriptValue real(double d)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

// Calls a registered built-in; the result starts as the real -12345.
ScriptValue call(const char* name, std::vector<double> args)
{
    // The built-in is found by name in the registry, so each call also depends on its
    // registration. The caller owns the returned value; when it is an array, passing it to reals()
    // releases it.
    std::vector<ScriptValue> values;
    for (double d : args) values.push_back(real(d));
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    // A name that isn't found fails the check above but does not stop the test, so the pointer
    // starts as null and is tested before the call.
    BuiltinFunction f = nullptr;
    builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    // A start value that no expected answer uses tells a built-in that leaves its result alone
    // from one that writes 0 or -1.
    value_set_real(&result, -12345);
    if (f) f(&result, nullptr, nullptr, int32_t(values.size()), values.data());
    for (ScriptValue& v : values) value_release(&v);
    return result;
}

// Copies the first row of an array and releases the value, so it can be used once per result. An
// array without rows gives an empty list, while anything that is not an array gives -999 and can't
// be mistaken for an empty one.
std::vector<double> reals(ScriptValue& v)
{
    std::vector<double> out;
    if (value_kind(&v) != VALUE_ARRAY || !v.array) return {-999};
    if (v.array->row_count > 0)
        for (int32_t k = 0; k < v.array->rows[0].count; ++k) out.push_back(v.array->rows[0].items[k].real);
    value_release(&v);
    return out;
}

// Returns the last error and clears it, so each check sees just the errors raised since the
// previous call. An empty string means there were none.
std::string error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

// The tests work on a room built here, without a loaded game: the built-ins find it through
// g_current_room_ptr. The registry is emptied before and after, so it holds nothing but the tile
// built-ins.
class RoomTiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_free();
        room_tile_builtins_register();
        room_init(&room);
        g_current_room_ptr = &room;
        background_store_clear();
        background_add_empty();  // background 0 exists
        // Drops an error that an earlier test may have left.
        error_take();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the room it points to is destroyed.
        g_current_room_ptr = nullptr;
        room_destroy(&room);
        background_store_clear();
        builtins_free();
    }
    // Adds a tile cut from background 0 at left 1, top 2, and returns its id. The source position
    // and size come before the room position and depth in the argument list.
    double add(double x, double y, double depth, double w = 10, double h = 10)
    {
        return call("room_tile_add", {0, 1, 2, w, h, x, y, depth}).real;
    }
    Room room;
};

// Scripts may be bound by index, so the first and last positions are pinned along with the count.
// The argument count starts at -1 to show that it is really filled in, and 8 matches the list that
// add() passes.
TEST_F(RoomTiles, RegisterThirtyFiveInOrder)
{
    EXPECT_EQ(g_builtins.count, 35);
    EXPECT_EQ(builtin_find("room_tile_get_x"), 0);
    EXPECT_EQ(builtin_find("room_tile_layer_depth"), 34);
    int32_t argc = -1;
    builtin_entry_get(builtin_find("room_tile_add"), nullptr, nullptr, &argc);
    EXPECT_EQ(argc, 8);
}

TEST_F(RoomTiles, DocumentedCases)
{
    // Nothing to list in an empty room: the result is left as it was.
    EXPECT_EQ(call("room_tile_get_ids", {}).real, -12345);
    EXPECT_EQ(call("room_tile_get_ids_at_depth", {100}).real, -12345);
    // A missing background: an error, -1, nothing added.
    EXPECT_EQ(call("room_tile_add", {7, 0, 0, 8, 8, 0, 0, 100}).real, -1);
    // Taking the error here also clears it, which the later check for no error relies on.
    EXPECT_NE(error_take().find("background"), std::string::npos);
    EXPECT_EQ(call("room_tile_count", {}).real, 0);
    // Two tiles at depth 100 and one at 7, so the group operations below have a tile that they
    // must leave alone. Ids go up by one with each tile added.
    const double a = add(0, 0, 100), b = add(20, 0, 100), c = add(40, 0, 7);
    EXPECT_EQ(b, a + 1);
    // 16777215 is 0xFFFFFF, white, the blend a new tile starts with.
    EXPECT_EQ(call("room_tile_get_blend", {a}).real, 16777215);
    EXPECT_EQ(call("room_tile_get_left", {a}).real, 1);
    EXPECT_EQ(call("room_tile_get_depth", {c}).real, 7);
    EXPECT_EQ(call("room_tile_get_visible", {c}).real, 1);
    // Moving a depth group: none left at 100, all at 50 in array order.
    call("room_tile_layer_depth", {100, 50});
    // The room still has tiles, so unlike in the empty room above the result is written, even
    // though nothing matches.
    ScriptValue at100 = call("room_tile_get_ids_at_depth", {100});
    EXPECT_EQ(reals(at100), std::vector<double>{});  // an empty array, not [0]
    ScriptValue at50 = call("room_tile_get_ids_at_depth", {50});
    EXPECT_EQ(reals(at50), (std::vector<double>{a, b}));
    ScriptValue all = call("room_tile_get_ids", {});
    EXPECT_EQ(reals(all), (std::vector<double>{a, b, c}));
    // A surplus argument raises an error and leaves the result untouched.
    EXPECT_EQ(call("room_tile_get_ids", {1}).real, -12345);
    EXPECT_NE(error_take().find("no arguments"), std::string::npos);
    // Positions: the count itself is outside.
    EXPECT_EQ(call("room_tile_get_id", {2}).real, c);
    EXPECT_EQ(call("room_tile_get_id", {3}).real, -1);
    EXPECT_EQ(call("room_tile_get_id", {-1}).real, -1);
    // Setters and the group operations.
    call("room_tile_set_scale", {a, 2, -1});
    EXPECT_EQ(call("room_tile_get_yscale", {a}).real, -1);
    call("room_tile_set_visible", {b, 0});
    EXPECT_EQ(call("room_tile_get_visible", {b}).real, 0);
    // Showing the group at depth 50 brings back the tile hidden just before.
    call("room_tile_layer_show", {50});
    EXPECT_EQ(call("room_tile_get_visible", {b}).real, 1);
    call("room_tile_layer_shift", {50, 5, 6});
    // The tile was added at (20, 0), so the shift by (5, 6) puts it at (25, 6).
    EXPECT_EQ(call("room_tile_get_x", {b}).real, 25);
    EXPECT_EQ(call("room_tile_get_y", {b}).real, 6);
    call("room_tile_set_blend", {c, -1});
    // The blend is kept as given: -1 comes back as -1 and is not masked to 24 bits.
    EXPECT_EQ(call("room_tile_get_blend", {c}).real, -1);
    EXPECT_EQ(error_take(), "");
    // A deleted tile: getters raise the shared error and answer 0; exists answers 0 without one.
    call("room_tile_delete", {a});
    EXPECT_EQ(call("room_tile_get_x", {a}).real, 0);
    EXPECT_NE(error_take().find("tile does not exist"), std::string::npos);
    EXPECT_EQ(call("room_tile_exists", {a}).real, 0);
    EXPECT_EQ(call("room_tile_exists", {b}).real, 1);
    EXPECT_EQ(error_take(), "");
    EXPECT_EQ(call("room_tile_get_id", {0}).real, b);  // later tiles moved down
    // The remaining tile at depth 50 covers 25 to 35 by 6 to 16, so the point (26, 7) hits it.
    // Removing depth 7 then takes the last tile.
    call("room_tile_layer_delete_at", {50, 26, 7});
    call("room_tile_layer_delete", {7});
    EXPECT_EQ(call("room_tile_count", {}).real, 0);
}

TEST_F(RoomTiles, PointSearchEqualsANearestCentreSearch)
{
    // The fixed seed gives the same tiles and points on each run, so a failure can be repeated.
    std::mt19937 rng(163);
    std::ostringstream tiles, points;
    for (int k = 0; k < 120; ++k) {
        const double x = rng() % 80, y = rng() % 80, w = 1 + rng() % 30, h = 1 + rng() % 30, d = rng() % 3;
        const double id = add(x, y, d, w, h);
        // A quarter of the tiles are mirrored, a quarter doubled and half left at 1. A mirrored
        // tile lies to the left of its x: at x 40 with width 10 it covers 30 to 40.
        const double sx = rng() % 4 == 0 ? -1.0 : rng() % 3 == 0 ? 2.0 : 1.0;
        const double sy = rng() % 5 == 0 ? 0.5 : 1.0;
        call("room_tile_set_scale", {id, sx, sy});
        // The id is written as an integer because a stream prints a double with six significant
        // digits by default, which would cut a long id.
        tiles << int64_t(id) << ' ' << x << ' ' << y << ' ' << w << ' ' << h << ' ' << sx << ' ' << sy << ' ' << d << '\n';
    }
    std::vector<double> got;
    for (int k = 0; k < 400; ++k) {
        // Points run from -10 to 89.9, so some fall outside the tiles. The call takes the depth
        // first, while the text line has it last, as the script below reads it.
        const double px = double(rng() % 1000) / 10 - 10, py = double(rng() % 1000) / 10 - 10, d = rng() % 3;
        points << px << ' ' << py << ' ' << d << '\n';
        got.push_back(call("room_tile_layer_find", {d, px, py}).real);
    }
    std::string out;
    // The reference search sorts both edges, so mirrored tiles work, and counts the left and top
    // edges as inside but not the right and bottom ones. The strict comparison keeps the earlier
    // tile when two centres are equally near. Tiles reach it in the order they were added.
    ASSERT_TRUE(python_run_code(R"(
import sys
tiles = [list(map(float, l.split())) for l in sys.argv[1].splitlines()]
res = []
for line in sys.argv[2].splitlines():
    px, py, d = map(float, line.split())
    best, best_d = -1, None
    for tid, x, y, w, h, sx, sy, td in tiles:
        if td != d:
            continue
        x0, x1 = sorted((x, x + w * sx))
        y0, y1 = sorted((y, y + h * sy))
        if not (x0 <= px < x1 and y0 <= py < y1):
            continue
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        dist = (px - cx) ** 2 + (py - cy) ** 2
        if best_d is None or dist < best_d:
            best, best_d = int(tid), dist
    res.append(str(best))
print(' '.join(res))
)",
                                {tiles.str(), points.str()}, out));
    std::istringstream want(out);
    int hits = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        double w = 0;
        want >> w;
        EXPECT_EQ(got[k], w) << "point " << k;
        // Counts the points that lie on a tile; -1 means none.
        hits += w >= 0;
    }
    // At least 101 of the 400 points must hit, or the two searches could agree merely by both
    // finding nothing.
    EXPECT_GT(hits, 100);
}

}  // namespace
