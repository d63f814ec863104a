// tests/io/ds_grid_test.cpp: grid cells, rectangle and disk walks, ops on texts and numbers,
// queries, block moves within one grid, resize, refused sizes and the stable row sort.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/ds_grid.h"
#include "io/ds_grid_variant.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;
using script_values::text;

// Fills the grid row by row from a list of reals.
DsGrid* grid_of(int w, int h, std::vector<double> cells)
{
    DsGrid* g = ds_grid_new_detached(w, h);
    // Index i maps to column i % w and row i / w: with w = 3, i = 4 lands at (1, 1). The list must
    // hold at least w * h numbers.
    for (int i = 0; i < w * h; ++i) {
        const ScriptValue v = real(cells[i]);
        grid_cell_set(g, i % w, i / w, &v);
    }
    return g;
}

// Reads the real field of each cell without looking at its kind, so the result means something
// only for grids that hold nothing but reals.
std::vector<double> reals(const DsGrid* g)
{
    std::vector<double> out;
    for (int i = 0; i < g->width * g->height; ++i) out.push_back(g->cells[i].real);
    return out;
}

// The comparison tolerance is global state. It is set to 0 so that values compare exactly here,
// and put back afterwards for the cases that follow.
struct DsGridTest : testing::Test {
    void SetUp() override { saved = g_value_epsilon; value_epsilon_set(0); }
    void TearDown() override { value_epsilon_set(saved); }
    double saved = 0;
};

}  // namespace

TEST_F(DsGridTest, AreasCoverTheCellsTheySay)
{
    DsGrid* g = ds_grid_new_detached(5, 5);
    std::set<std::pair<int64_t, int64_t>> seen;
    // The distance is taken from the centre to the cell's whole coordinates. Cell (1, 1) lies
    // about 0.71 from (1.5, 1.5) and is inside radius 1, while (0, 1) lies about 1.58 away and is
    // outside, which leaves four cells.
    ds_grid_disk_op(g, DS_GRID_SET, 1.5, 1.5, 1, &(const ScriptValue&)real(1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (g->cells[x + y * 5].real == 1) seen.insert({x, y});
    EXPECT_EQ(seen, (std::set<std::pair<int64_t, int64_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    ds_grid_resize_clear(g, 5, 5);
    // The corners are given in reverse order and must be swapped into columns 1 to 4 and rows 0 to
    // 3, which is 16 cells. The sum over the whole grid is also 16, so no cell outside the area
    // was touched.
    ds_grid_region_op(g, DS_GRID_ADD, 4, 3, 1, 0, &(const ScriptValue&)real(1));
    EXPECT_EQ(ds_grid_region_sum(g, 1, 0, 4, 3), 16);
    EXPECT_EQ(ds_grid_region_sum(g, 0, 0, 4, 4), 16);
    ds_grid_resize_clear(g, 5, 5);
    // The area is cut to the grid, so of the six by six cells named only (0, 0) exists and is set.
    ds_grid_region_op(g, DS_GRID_SET, -5, -5, 0, 0, &(const ScriptValue&)real(2));
    EXPECT_EQ(ds_grid_region_sum(g, 0, 0, 4, 4), 2);
    ds_grid_region_op(g, DS_GRID_SET, 7, 7, 9, 9, &(const ScriptValue&)real(2));  // wholly outside
    EXPECT_EQ(ds_grid_region_sum(g, 0, 0, 4, 4), 2);
    // The search is for 0, which untouched cells hold, so pulling the area back onto the grid
    // instead of finding it empty could give a false match.
    EXPECT_EQ(ds_grid_region_value_x(g, 7, 7, 9, 9, &(const ScriptValue&)real(0)), DS_NOT_FOUND);
    ds_grid_free(g);
}

TEST_F(DsGridTest, OpsOnTextsAndNumbers)
{
    // want_t also picks the check: when it is null the result must be a real equal to want_n,
    // otherwise a text.
    struct Case { bool cell_text; const char* cell_t; double cell_n; int32_t op; bool v_text; const char* v_t; double v_n; const char* want_t; double want_n; };
    // Adding text to text appends the operand, and adding across kinds replaces the cell with the
    // operand. Multiplying a text by a number leaves the text as it was.
    const Case cases[] = {
        {true, "cd", 0, DS_GRID_ADD, true, "ab", 0, "cdab", 0},
        {true, "cd", 0, DS_GRID_ADD, false, nullptr, 2, nullptr, 2},
        {false, nullptr, 3, DS_GRID_ADD, true, "x", 0, "x", 0},
        {true, "cd", 0, DS_GRID_MULTIPLY, false, nullptr, 2, "cd", 0},
        {false, nullptr, 3, DS_GRID_MULTIPLY, false, nullptr, 4, nullptr, 12},
        {false, nullptr, 3, DS_GRID_ADD, false, nullptr, 4, nullptr, 7},
    };
    for (const Case& c : cases) {
        ScriptValue cell = c.cell_text ? text(c.cell_t) : real(c.cell_n);
        ScriptValue v = c.v_text ? text(c.v_t) : real(c.v_n);
        ds_grid_apply(&cell, c.op, &v);
        if (c.want_t) {
            ASSERT_EQ(value_kind(&cell), VALUE_STRING);
            EXPECT_STREQ(cell.text->text, c.want_t);
        } else {
            EXPECT_EQ(cell.kind, static_cast<uint32_t>(VALUE_REAL));
            EXPECT_EQ(cell.real, c.want_n);
        }
        value_clear(&cell);
        value_clear(&v);
    }
}

TEST_F(DsGridTest, QueriesOverMixedCells)
{
    DsGrid* g = ds_grid_new_detached(4, 1);
    const ScriptValue one = real(1), two = real(2);
    ScriptValue five = text("5");
    grid_cell_set(g, 0, 0, &one);
    grid_cell_set(g, 1, 0, &two);
    grid_cell_set(g, 2, 0, &five);
    ScriptValue undef;
    value_set_released(&undef);
    grid_cell_set(g, 3, 0, &undef);
    // Only the two reals count, in the sum and in the divisor: (1 + 2) / 2 = 1.5. The text and the
    // undefined cell are skipped.
    EXPECT_EQ(ds_grid_region_mean(g, 0, 0, 3, 0), 1.5);
    // All four cells lie within radius 2, yet the disk sum takes just the reals: 1 + 2 = 3.
    EXPECT_EQ(ds_grid_disk_sum(g, 1.5, 0, 2), 3);
    // Unlike the disk sum, the rectangle sum reads the text "5" as a number: 1 + 2 + 5 = 8.
    EXPECT_EQ(ds_grid_region_sum(g, 0, 0, 2, 0), 8);
    EXPECT_EQ(ds_grid_region_value_x(g, 0, 0, 3, 0, &five), 2);
    value_clear(&five);

    DsGrid* m = grid_of(3, 1, {3, 7, 7});
    ScriptValue out = real(-1);
    ds_grid_region_max(m, 0, 0, 2, 0, &out);
    EXPECT_EQ(out.real, 7);
    // Set back to -1, a value no cell holds, so that a write by the empty query would show.
    out = real(-1);
    ds_grid_region_max(m, 5, 5, 6, 6, &out);
    EXPECT_EQ(out.real, -1);  // no cell: untouched
    ds_grid_free(m);
    ds_grid_free(g);
}

TEST_F(DsGridTest, BlockMovesWithinOneGridAndResizeKeepsTheOverlap)
{
    DsGrid* g = grid_of(4, 1, {1, 2, 3, 4});
    // Source and target overlap. Copying cell by cell from the left would read cells already
    // overwritten and give 1, 1, 1, 1.
    ds_grid_region_from_grid(g, DS_GRID_SET, g, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(reals(g), (std::vector<double>{1, 1, 2, 3}));
    // The same overlap the other way round: copying from the right would give 3, 3, 3, 3. Both
    // directions together rule out any fixed copy order that works in place.
    ds_grid_region_from_grid(g, DS_GRID_SET, g, 1, 0, 3, 0, 0, 0);
    EXPECT_EQ(reals(g), (std::vector<double>{1, 2, 3, 3}));
    ds_grid_free(g);

    g = grid_of(2, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ds_grid_resize(g, 3, 2));
    // Cells keep their column and row, not their place in the array. The row 5, 6 falls away and
    // the new third column is filled with 0.
    EXPECT_EQ(reals(g), (std::vector<double>{1, 2, 0, 3, 4, 0}));
    ds_grid_free(g);
}

TEST_F(DsGridTest, RefusedSizesAllocateNothingAndKeepTheGrid)
{
    g_no_dialogs = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DsGrid* g = grid_of(2, 2, {1, 2, 3, 4});
    // Besides negative sides, these sizes catch narrow arithmetic. 65536 * 65537 is 4295032832,
    // whose low 32 bits are just 65536, and a width of 2^40 would be cut to 0 in 32 bits.
    const std::pair<int64_t, int64_t> sizes[] = {{-1, 2}, {2, -1}, {1 << 20, 1 << 20}, {int64_t{1} << 40, 1}, {65536, 65537}};
    for (auto [w, h] : sizes) {
        EXPECT_FALSE(ds_grid_resize(g, w, h)) << w << "x" << h;
        EXPECT_FALSE(ds_grid_resize_clear(g, w, h));
        EXPECT_EQ(ds_grid_new_detached(w, h), nullptr);
        // A refused resize must leave the old cells in place, so the size has to be checked before
        // anything is freed or cleared.
        EXPECT_EQ(reals(g), (std::vector<double>{1, 2, 3, 4}));
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ds_grid_free(g);
}

TEST_F(DsGridTest, SortIsStableAndSafeWithMixedKinds)
{
    // column 0 holds sort keys, column 1 the original row number
    DsGrid* g = grid_of(2, 6, {2, 0, 1, 1, 2, 2, 1, 3, 0, 4, 2, 5});
    // Rows with equal keys keep their order: key 1 comes from rows 1 and 3, and key 2 from rows 0,
    // 2 and 5.
    ds_grid_sort(g, 0, true);
    EXPECT_EQ(reals(g), (std::vector<double>{0, 4, 1, 1, 1, 3, 2, 0, 2, 2, 2, 5}));
    // Descending order is not the ascending result turned round: the rows with key 2 still read 0,
    // 2, 5.
    ds_grid_sort(g, 0, false);
    EXPECT_EQ(reals(g), (std::vector<double>{2, 0, 2, 2, 2, 5, 1, 1, 1, 3, 0, 4}));
    ds_grid_sort(g, 5, true);  // outside: nothing
    ds_grid_free(g);

    // Reals sort before texts but texts and undefined answer 1 both ways: not an order.
    DsGrid* mixed = ds_grid_new_detached(1, 64);
    for (int i = 0; i < 64; ++i) {
        ScriptValue v = (i % 3 == 0) ? text("t") : real(64 - i);
        if (i % 5 == 0) { value_clear(&v); }
        grid_cell_set(mixed, 0, i, &v);
        value_clear(&v);
    }
    // No resulting order is checked, because there is no right one. The point is that the sort
    // ends and stays inside the array, which std::sort does not promise for a comparison that is
    // not a strict weak order.
    ds_grid_sort(mixed, 0, true);
    ds_grid_sort(mixed, 0, false);
    ds_grid_free(mixed);
}

namespace {
// The bodies are empty because these functions are never called. The test tells them apart by
// address alone, so they must remain four separate functions.
void grid_get_checked(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}
void grid_get_fast(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}
void grid_set_checked(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}
void grid_set_fast(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}
}  // namespace

// The switch is set up by hand on a built-in table of its own, which is freed as shut-down frees
// the player's: the stand-in forms never reach the table other cases call through.
TEST(DsGridVariant, TheSwitchRebindsBothCellBuiltinsAndSetsTheMode)
{
    // This copies the struct, not what it points to, so the real table must stay untouched until
    // it is put back.
    const BuiltinTable saved_table = g_builtins;
    const DsGridCellBuiltins saved_forms = g_ds_grid_cell_builtins;
    const uint8_t saved_mode = g_checked_mode;
    g_builtins = {};
    builtin_register("ds_grid_get", grid_get_checked, 3);
    builtin_register("ds_grid_set", grid_set_checked, 4);
    g_ds_grid_cell_builtins = {grid_get_checked, grid_get_fast, grid_set_checked, grid_set_fast};
    // The indexes are looked up once and used after both switches, which relies on the switch
    // changing the function inside an entry and not moving the entry.
    const int32_t get = builtin_find("ds_grid_get"), set = builtin_find("ds_grid_set");
    // The checked forms were registered, so switching to the fast ones first proves that both
    // entries really change.
    ds_builtins_rebind_checked(false);
    EXPECT_EQ(g_checked_mode, 0);
    EXPECT_EQ(g_builtins.entries[get].function, grid_get_fast);
    EXPECT_EQ(g_builtins.entries[set].function, grid_set_fast);
    ds_builtins_rebind_checked(true);
    EXPECT_EQ(g_checked_mode, 1);
    EXPECT_EQ(g_builtins.entries[get].function, grid_get_checked);
    EXPECT_EQ(g_builtins.entries[set].function, grid_set_checked);
    // Must run before the saved table is put back, otherwise it would free the real table and
    // leave this one behind.
    builtins_free();
    g_builtins = saved_table;
    g_ds_grid_cell_builtins = saved_forms;
    g_checked_mode = saved_mode;
}
