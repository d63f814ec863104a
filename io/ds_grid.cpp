// io/ds_grid.cpp: the grid container.
#include "io/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/run_state.h"
#include "runtime/text.h"

// Holds the grid container's cell storage and its operations on whole grids, rectangles and disks.
// The area operations run through two walkers, one for rectangles and one for disks, which clip
// the area to the grid and hand each cell to a visitor; writes go on to ds_grid_apply, while
// queries fold the cells into a pick, a sum, a mean or a search result. Both walkers can end early
// on a pending quit request, so a result may cover part of an area. Cells own their values, so
// storage is released before it is replaced. The flag below is shared with the built-ins and turns
// on the mixed-kind warning.
uint8_t g_checked_mode = 1;

namespace {

// Inclusive cell bounds of an area, already clipped to the grid; empty when x0 > x1 or y0 > y1.
struct Bounds {
    // Signed, so that an area in a grid of width 0 can come out as x0 = 0, x1 = -1 and the loops
    // run zero times.
    int64_t x0, x1, y0, y1;
};

int64_t coord(double d) { return real_to_int64_trunc(d); }

// Orders the corners and then clips them, so callers may pass them either way round. In a 4 x 4
// grid the corners (5, 1) and (2, 9) give x 2..3 and y 1..3. A rectangle wholly to the right of
// the grid gets x0 > x1 and is empty.
Bounds rect_bounds(const DsGrid* g, double x1, double y1, double x2, double y2)
{
    const int64_t a = coord(x1), b = coord(x2), c = coord(y1), d = coord(y2);
    return {std::max<int64_t>(0, std::min(a, b)), std::min<int64_t>(g->width - 1, std::max(a, b)),
            std::max<int64_t>(0, std::min(c, d)), std::min<int64_t>(g->height - 1, std::max(c, d))};
}

// A walk that writes or reads millions of cells ends on a quit request (the running code stops
// when the built-in returns; the cells not reached keep their values): counts `more` cells done
// and, every so many cells, answers whether one is pending.
bool quit_asked(int64_t& cells, int64_t more = 1)
{
    const int64_t before = cells;
    cells += more;
    // The quotient changes when the count crosses a multiple of the interval, which also works for
    // steps larger than 1: with an interval of 1000, going from 950 to 1050 changes it from 0 to
    // 1. The pending test runs at such crossings alone.
    return before / QUIT_CHECK_INTERVAL != cells / QUIT_CHECK_INTERVAL && run_state_quit_pending();
}

// Visits the rectangle's cells, columns outer; the visitor returns true to stop.
template <typename F>
void walk_rect(DsGrid* g, double x1, double y1, double x2, double y2, F visit)
{
    // The visitor runs before the quit test, so a cell that has been counted has also been
    // handled. Visitors index nothing themselves; the bounds computed here keep the cell pointer
    // inside the array.
    const Bounds b = rect_bounds(g, x1, y1, x2, y2);
    int64_t cells = 0;
    for (int64_t x = b.x0; x <= b.x1; ++x)
        for (int64_t y = b.y0; y <= b.y1; ++y)
            if (visit(&g->cells[x + y * g->width], x, y) || quit_asked(cells)) return;
}

template <typename F>
void walk_disk(DsGrid* g, double cx, double cy, double r, F visit)
{
    // The bounding square is rounded outward before clipping, so a fractional centre or radius
    // loses no cell; the distance test below then removes the extra ones.
    const int64_t x0 = std::max<int64_t>(0, coord(std::floor(cx - r)));
    const int64_t x1 = std::min<int64_t>(g->width - 1, coord(std::ceil(cx + r)));
    const int64_t y0 = std::max<int64_t>(0, coord(std::floor(cy - r)));
    const int64_t y1 = std::min<int64_t>(g->height - 1, coord(std::ceil(cy + r)));
    int64_t cells = 0;
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y) {
            const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
            // Squared distances avoid a square root, and the edge counts as inside. For centre (2,
            // 2) and r = 1 the square is 1..3 each way, but corner (1, 1) has distance squared 2 >
            // 1, which leaves five cells.
            if (r * r >= dx * dx + dy * dy && visit(&g->cells[x + y * g->width], x, y)) return;
            // Cells outside the disk count towards the quit interval as well, since scanning them
            // takes time too.
            if (quit_asked(cells)) return;
        }
}

bool plain_text(const ScriptValue* v) { return v->kind == VALUE_STRING; }

// Stores a numeric result as a real, leaving the flags word as it was.
void store_real(ScriptValue* cell, double d)
{
    // The old value must go before its storage is overwritten. Callers work out d from the cell
    // first, as an argument, so releasing it here loses nothing still needed.
    if (value_needs_release(cell)) value_release(cell);
    cell->real = d;
    cell->kind = VALUE_REAL;
}

bool size_ok(int64_t width, int64_t height)
{
    // Dividing the limit instead of multiplying the sizes keeps a huge request from overflowing.
    // For width 8192 the quotient is 8192, so height 8192 passes and 8193 is refused. The width >
    // 0 test guards the division.
    if (width < 0 || height < 0 || (width > 0 && height > DS_GRID_MAX_CELLS / width)) {
        runtime_error("Grid size is out of range", false);
        return false;
    }
    return true;
}

void release_cells(DsGrid* g)
{
    // Depends on width and height still describing the current array, so callers change them after
    // this call, not before. Cells are cleared one by one because freeing the array alone would
    // not release what they own.
    const int64_t n = int64_t{g->width} * g->height;
    for (int64_t i = 0; i < n && g->cells; ++i) value_clear(&g->cells[i]);
    mem_free(g->cells);
    g->cells = nullptr;
}

// Keeps a pointer to the leading cell and copies it out once, after the walk, so out receives a
// single copy however often the lead changes. A sign of 1 selects the maximum and -1 the minimum.
template <typename F>
void select_cell(DsGrid* g, F walk, ScriptValue* out, int32_t sign)
{
    const ScriptValue* best = nullptr;
    bool mixed = false;
    walk([&](ScriptValue* c, int64_t, int64_t) {
        if (!best) {
            best = c;
            return false;
        }
        // The flag is gathered during the walk and reported once afterwards, so a large mixed area
        // gives one log line instead of one per cell.
        if (g_checked_mode && plain_text(best) != plain_text(c)) mixed = true;
        const int32_t d = value_compare(best, c, g_value_epsilon);
        // With sign 1 a negative comparison means the leader sorts before c, so c takes over; sign
        // -1 turns the test round. A tie gives 0 and keeps the earlier cell in walk order.
        if (d * sign < 0) best = c;
        return false;
    });
    if (mixed) g_log_error->print("Grid minimum or maximum over cells of mixed kinds\n");
    if (best) value_copy(out, best);
    (void)g;
}

// Mean (divide) or sum of the cells that are plain reals.
template <typename F>
double real_cells(F walk, bool mean)
{
    double sum = 0;
    int64_t n = 0;
    walk([&](ScriptValue* c, int64_t, int64_t) {
        if (c->kind == VALUE_REAL) {
            sum += c->real;
            ++n;
        }
        return false;
    });
    if (!mean) return sum;
    // An area with no real cells has a mean of 0, which avoids dividing by zero.
    return n ? sum / static_cast<double>(n) : 0.0;
}

// 0 exists, 1 column, 2 row.
template <typename F>
double search(F walk, const ScriptValue* v, int what)
{
    // Stands as the answer if the walk finds no match, including a walk that a quit request cuts
    // short.
    double found = what == 0 ? 0.0 : DS_NOT_FOUND;
    walk([&](ScriptValue* c, int64_t x, int64_t y) {
        if (value_compare(c, v, g_value_epsilon) != 0) return false;
        found = what == 0 ? 1.0 : static_cast<double>(what == 1 ? x : y);
        // Stops the walk at the first match. Columns are the outer loop, so a match at (1, 5) is
        // found before one at (2, 0).
        return true;
    });
    return found;
}

}  // namespace

int32_t ds_grid_create(int64_t width, int64_t height)
{
    // The grid is built before a slot is taken, so a refused size uses up no id and the table
    // never holds a half-made grid.
    DsGrid* grid = ds_grid_new_detached(width, height);
    if (!grid) return -1;
    const int32_t id = ds_slot_alloc(g_ds_grids);
    g_ds_grids.slots[id] = grid;
    return id;
}

DsGrid* ds_grid_new_detached(int64_t width, int64_t height)
{
    // Checked before the allocation because the result of the resize below is not examined; a
    // refusal there would leave an empty grid instead of null.
    if (!size_ok(width, height)) return nullptr;
    auto* grid = new DsGrid{nullptr, 0, 0};
    ds_grid_resize_clear(grid, width, height);
    return grid;
}

void ds_grid_free(DsGrid* grid)
{
    if (!grid) return;
    release_cells(grid);
    delete grid;
}

bool ds_grid_resize_clear(DsGrid* grid, int64_t width, int64_t height)
{
    // The check comes before the release, so a refused size leaves the old cells in place.
    if (!size_ok(width, height)) return false;
    release_cells(grid);
    grid->width = static_cast<int32_t>(width);
    grid->height = static_cast<int32_t>(height);
    const int64_t n = width * height;
    // With no cells the pointer stays null, as release_cells left it. The zero fill makes each new
    // cell a valid real 0, which later writes rely on when they release the previous value.
    if (n > 0) grid->cells = static_cast<ScriptValue*>(mem_alloc_tracked(sizeof(ScriptValue) * n, __FILE__, __LINE__, MEM_ZERO));
    return true;
}

bool ds_grid_resize(DsGrid* grid, int64_t width, int64_t height)
{
    if (!size_ok(width, height)) return false;
    // Takes over the old array by a plain struct copy. Clearing the pointer and sizes in grid then
    // keeps ds_grid_resize_clear from releasing cells that are still to be copied.
    DsGrid old = *grid;
    grid->cells = nullptr;
    grid->width = grid->height = 0;
    ds_grid_resize_clear(grid, width, height);
    const int64_t w = std::min<int64_t>(width, old.width), h = std::min<int64_t>(height, old.height);
    // Each index uses its own grid's width, because the same (x, y) sits at a different element
    // once the width changes: (1, 2) is element 7 at width 3 and element 11 at width 5.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) value_copy(&grid->cells[x + y * width], &old.cells[x + y * old.width]);
    release_cells(&old);
    return true;
}

void ds_grid_copy(DsGrid* grid, const DsGrid* source)
{
    // Copying a grid onto itself must stop here, since the resize below would release the cells it
    // is about to read.
    if (grid == source) return;
    ds_grid_resize_clear(grid, source->width, source->height);
    const int64_t n = int64_t{source->width} * source->height;
    for (int64_t i = 0; i < n; ++i) value_copy(&grid->cells[i], &source->cells[i]);
}

void grid_cell_set(DsGrid* grid, int32_t x, int32_t y, const ScriptValue* value)
{
    // Widening y first makes the product 64-bit.
    value_copy(&grid->cells[x + int64_t{y} * grid->width], value);
}

void ds_grid_apply(ScriptValue* cell, int32_t op, const ScriptValue* value)
{
    switch (op) {
    case DS_GRID_SET:
        value_copy(cell, value);
        return;
    case DS_GRID_ADD:
        // Two texts join, two non-texts add as numbers, and with one of each the new value
        // replaces the cell.
        if (plain_text(cell) && plain_text(value)) {
            // The joined text is built in its own string before the cell is cleared, so it stays
            // valid even where value is the same cell. A null text counts as empty.
            std::string joined = cell->text && cell->text->text ? cell->text->text : "";
            joined += value->text && value->text->text ? value->text->text : "";
            // Caps the joined text at 1023 bytes; the rest is dropped.
            if (joined.size() > 1023) joined.resize(1023);
            value_clear(cell);
            value_set_string(cell, joined.c_str());
        } else if (!plain_text(cell) && !plain_text(value)) {
            store_real(cell, value_as_real(cell) + value_as_real(value));
        } else {
            value_copy(cell, value);
        }
        return;
    case DS_GRID_MULTIPLY:
        // Text has no product, so the cell keeps its value if either side is text.
        if (plain_text(cell) || plain_text(value)) return;
        store_real(cell, value_as_real(cell) * value_as_real(value));
        return;
    default:
        return;
    }
}

void ds_grid_cell_op(int64_t id, int32_t op, int64_t x, int64_t y, const ScriptValue* value)
{
    DsGrid* grid = ds_slot_get(g_ds_grids, id);
    if (!grid) {
        runtime_error(DS_MISSING_TEXT, false);
        return;
    }
    // Tested in 64 bits before any index is formed; a miss is logged and the cell operation is
    // skipped.
    if (x < 0 || y < 0 || x >= grid->width || y >= grid->height) {
        g_log_error->print("Grid %lld: cell (%lld, %lld) is outside its %d x %d cells\n", static_cast<long long>(id),
                           static_cast<long long>(x), static_cast<long long>(y), grid->width, grid->height);
        return;
    }
    ds_grid_apply(&grid->cells[x + y * grid->width], op, value);
}

void ds_grid_set_all(DsGrid* grid, const ScriptValue* value)
{
    int64_t cells = 0;
    for (int64_t x = 0; x < grid->width; ++x) {
        for (int64_t y = 0; y < grid->height; ++y) value_copy(&grid->cells[x + y * grid->width], value);
        // Counts a whole column at a time, so a quit takes effect between columns.
        if (quit_asked(cells, grid->height)) return;
    }
}

void ds_grid_region_op(DsGrid* grid, int32_t op, double x1, double y1, double x2, double y2, const ScriptValue* value)
{
    walk_rect(grid, x1, y1, x2, y2, [&](ScriptValue* c, int64_t, int64_t) {
        ds_grid_apply(c, op, value);
        return false;
    });
}

void ds_grid_disk_op(DsGrid* grid, int32_t op, double x, double y, double r, const ScriptValue* value)
{
    walk_disk(grid, x, y, r, [&](ScriptValue* c, int64_t, int64_t) {
        ds_grid_apply(c, op, value);
        return false;
    });
}

void ds_grid_region_from_grid(DsGrid* grid, int32_t op, const DsGrid* source, double x1, double y1, double x2,
                              double y2, double dest_x, double dest_y)
{
    // Clips to the source first; the steps below then trim the same bounds to the destination.
    Bounds s = rect_bounds(source, x1, y1, x2, y2);
    int64_t dx = coord(dest_x), dy = coord(dest_y);
    // A destination left of the grid drops the source columns that would fall outside. With dx =
    // -2 and s.x0 = 1, reading starts at column 3 and writing at column 0.
    if (dx < 0) { s.x0 -= dx; dx = 0; }
    if (dy < 0) { s.y0 -= dy; dy = 0; }
    // Limits the block to the columns left in the destination: at width 5 and dx = 3, a block
    // starting at source column 0 ends at column 1 or earlier.
    s.x1 = std::min<int64_t>(s.x1, s.x0 + (grid->width - 1 - dx));
    s.y1 = std::min<int64_t>(s.y1, s.y0 + (grid->height - 1 - dy));
    if (s.x0 > s.x1 || s.y0 > s.y1) return;
    // Within one grid the blocks may overlap, so cells are read before they are overwritten.
    // Moving columns 0..2 right by one goes 2 to 3, 1 to 2, then 0 to 1; the other direction would
    // spread column 0 across the block.
    const bool x_down = dx > s.x0, y_down = dy > s.y0;
    for (int64_t i = 0; i <= s.x1 - s.x0; ++i) {
        const int64_t x = x_down ? s.x1 - i : s.x0 + i;
        for (int64_t j = 0; j <= s.y1 - s.y0; ++j) {
            const int64_t y = y_down ? s.y1 - j : s.y0 + j;
            const int64_t tx = dx + x - s.x0, ty = dy + y - s.y0;
            if (tx < 0 || ty < 0 || tx >= grid->width || ty >= grid->height) continue;
            ds_grid_apply(&grid->cells[tx + ty * grid->width], op, &source->cells[x + y * source->width]);
        }
    }
}

// Wrap a walker as a callable for the query templates. They capture by name, so the functions
// using them must call their parameters x1, y1, x2, y2 or x, y, r.
#define DS_RECT(g) [&](auto f) { walk_rect(g, x1, y1, x2, y2, f); }
#define DS_DISK(g) [&](auto f) { walk_disk(g, x, y, r, f); }

void ds_grid_region_max(DsGrid* g, double x1, double y1, double x2, double y2, ScriptValue* out) { select_cell(g, DS_RECT(g), out, 1); }
void ds_grid_region_min(DsGrid* g, double x1, double y1, double x2, double y2, ScriptValue* out) { select_cell(g, DS_RECT(g), out, -1); }
void ds_grid_disk_max(DsGrid* g, double x, double y, double r, ScriptValue* out) { select_cell(g, DS_DISK(g), out, 1); }
void ds_grid_disk_min(DsGrid* g, double x, double y, double r, ScriptValue* out) { select_cell(g, DS_DISK(g), out, -1); }
double ds_grid_region_mean(DsGrid* g, double x1, double y1, double x2, double y2) { return real_cells(DS_RECT(g), true); }
double ds_grid_disk_mean(DsGrid* g, double x, double y, double r) { return real_cells(DS_DISK(g), true); }
double ds_grid_disk_sum(DsGrid* g, double x, double y, double r) { return real_cells(DS_DISK(g), false); }

double ds_grid_region_sum(DsGrid* g, double x1, double y1, double x2, double y2)
{
    double sum = 0;
    walk_rect(g, x1, y1, x2, y2, [&](ScriptValue* c, int64_t, int64_t) {
        // Treats the cell as a one-entry argument list, so index 0 is the cell itself.
        sum += arg_double(c, 0);
        return false;
    });
    return sum;
}

double ds_grid_region_value_exists(DsGrid* g, double x1, double y1, double x2, double y2, const ScriptValue* v) { return search(DS_RECT(g), v, 0); }
double ds_grid_region_value_x(DsGrid* g, double x1, double y1, double x2, double y2, const ScriptValue* v) { return search(DS_RECT(g), v, 1); }
double ds_grid_region_value_y(DsGrid* g, double x1, double y1, double x2, double y2, const ScriptValue* v) { return search(DS_RECT(g), v, 2); }
double ds_grid_disk_value_exists(DsGrid* g, double x, double y, double r, const ScriptValue* v) { return search(DS_DISK(g), v, 0); }
double ds_grid_disk_value_x(DsGrid* g, double x, double y, double r, const ScriptValue* v) { return search(DS_DISK(g), v, 1); }
double ds_grid_disk_value_y(DsGrid* g, double x, double y, double r, const ScriptValue* v) { return search(DS_DISK(g), v, 2); }

#undef DS_RECT
#undef DS_DISK

void ds_grid_shuffle(DsGrid* grid)
{
    // An empty grid gives 0 steps, so no random number is drawn from an empty range. A 2 x 3 grid
    // makes 48 steps.
    const int64_t steps = 8 * int64_t{grid->width} * grid->height;
    for (int64_t s = 0; s < steps; ++s) {
        const int64_t x1 = random_int(grid->width), x2 = random_int(grid->width);
        const int64_t y1 = random_int(grid->height), y2 = random_int(grid->height);
        if (x1 == x2 && y1 == y2) continue;
        std::swap(grid->cells[x1 + y1 * grid->width], grid->cells[x2 + y2 * grid->width]);
    }
}

void ds_grid_sort(DsGrid* grid, int64_t column, bool ascending)
{
    if (column < 0 || column >= grid->width) return;
    const int64_t w = grid->width, h = grid->height;
    // Row numbers are sorted instead of rows, so the merges move one integer per row whatever the
    // grid's width.
    std::vector<int32_t> rows(h);
    for (int32_t i = 0; i < h; ++i) rows[i] = i;
    const int32_t sign = ascending ? 1 : -1;
    // A bottom-up merge sort that reads only valid rows: the comparison is not an order, so no
    // library sort that relies on one (unguarded inserts) may be given it. Equal rows keep their
    // order: the left run wins unless its row compares strictly after.
    std::vector<int32_t> merged(h);
    // Run length doubles each pass. With three rows, the first pass merges rows 0 and 1 and
    // carries row 2 over; the second merges that pair with row 2, and the loop ends at 4.
    for (int64_t width = 1; width < h; width *= 2) {
        for (int64_t lo = 0; lo < h; lo += 2 * width) {
            // Clamping to h lets the last run be short or missing; with mid equal to h the right
            // run is empty and the left is copied as it stands.
            const int64_t mid = std::min(lo + width, h), hi = std::min(lo + 2 * width, h);
            int64_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                const int32_t c = value_compare(&grid->cells[column + rows[a] * w],
                                                &grid->cells[column + rows[b] * w], g_value_epsilon);
                merged[out++] = (c * sign > 0) ? rows[b++] : rows[a++];
            }
            while (a < mid) merged[out++] = rows[a++];
            while (b < hi) merged[out++] = rows[b++];
        }
        // The pass just written becomes the input of the next one, so rows holds the result when
        // the loop ends.
        rows.swap(merged);
    }
    // A raw snapshot, so rows can be written back in any order. Values move as bytes without copy
    // or release; because rows is a permutation, each old row lands exactly once and its values
    // keep a single owner.
    std::vector<ScriptValue> old(grid->cells, grid->cells + w * h);
    for (int64_t i = 0; i < h; ++i)
        if (rows[i] != i) std::memcpy(&grid->cells[i * w], &old[rows[i] * w], sizeof(ScriptValue) * w);
}
