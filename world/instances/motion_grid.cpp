// world/instances/motion_grid.cpp: motion-planning grids, their breadth-first search over a shared ring
// queue, and the linear and potential-field step planners.
#include "world/instances/motion_grid.h"

#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/path.h"
#include "gfx/shapes.h"
#include "io/ds_grid.h"
#include "io/ds_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"

// Callers hold indices into this table, never pointers, so a destroyed grid leaves its slot null
// and the positions of the others do not shift.
std::vector<MotionGrid*> g_motion_grids;
// One queue serves every search. motion_grid_find_path empties it at its start, so two searches
// cannot be interleaved; the storage stays for the next one.
MotionQueue g_motion_queue;
// Shared by all instances: planner_try_direction reads the turn limit and look-ahead,
// planner_potential_step the sweep increment and the turn on the spot.
PlannerSettings g_planner_settings;

namespace {

// Each point written to a route gets this same speed, so it does not vary along the path.
constexpr float ROUTE_SPEED = 100.0f;

// The cell range of a pixel span, clamped to the grid.
void clamp_span(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t& first, int32_t& last)
{
    // The subtraction is done in 64 bits because two extreme 32-bit coordinates can differ by more
    // than 32 bits hold. Both ends are inclusive: with origin 0 and size 32, the span 40 to 100
    // gives cells 1 to 3.
    const int64_t lo = (int64_t(std::min(a, b)) - origin) / size;
    const int64_t hi = (int64_t(std::max(a, b)) - origin) / size;
    // Only the low end is raised to 0 and only the high end is cut to count - 1. A span wholly
    // past the far edge therefore gives first greater than last, and the callers' loops do
    // nothing.
    first = int32_t(std::max<int64_t>(lo, 0));
    last = int32_t(std::min<int64_t>(hi, count - 1));
}

// The corners may come in either order, since clamp_span sorts each pair. Any cell the rectangle
// touches is written whole, even if only one pixel of it is covered.
void fill_rectangle(MotionGrid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    int32_t c0, c1, r0, r1;
    clamp_span(x1, x2, g.left, g.cell_width, g.columns, c0, c1);
    clamp_span(y1, y2, g.top, g.cell_height, g.rows, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) g.cells[size_t(c) * g.rows + r] = value;
}

void motion_queue_grow()
{
    MotionQueue& q = g_motion_queue;
    // The capacity must stay a power of two, because positions wrap with & (capacity - 1) instead
    // of a division. Starting at 4096 and doubling keeps that true.
    const int32_t capacity = q.capacity == 0 ? MOTION_QUEUE_FIRST_CAPACITY : q.capacity * 2;
    std::vector<int32_t> storage(size_t(capacity), 0);
    // The waiting entries are copied in queue order to the front of the new storage. Copying slot
    // by slot would leave a wrapped queue with a gap in its middle, as the old wrap point means
    // nothing under the larger mask.
    for (int32_t i = 0; i < q.count; ++i) storage[size_t(i)] = q.storage[size_t((q.head + i) & (q.capacity - 1))];
    q.storage.swap(storage);
    q.capacity = capacity;
    q.head = 0;
    q.tail = q.count;
}

}  // namespace

// The first push into the empty queue makes its storage (a full test on no storage cannot fire).
void motion_queue_push(int32_t value)
{
    MotionQueue& q = g_motion_queue;
    // The queue grows while one slot is still unused, so head and tail meet only when it is empty.
    // With capacity 4096, head 0 and tail 4095, the next push first doubles the storage. Growing
    // also moves tail, so the write below must come after it.
    if (q.capacity == 0 || ((q.tail + 1) & (q.capacity - 1)) == q.head) motion_queue_grow();
    q.storage[size_t(q.tail)] = value;
    ++q.count;
    q.tail = (q.tail + 1) & (q.capacity - 1);
}

int32_t motion_queue_pop()
{
    MotionQueue& q = g_motion_queue;
    // Cell indices are never negative, so -1 cannot be mistaken for a queued cell.
    if (q.count == 0) return -1;
    const int32_t value = q.storage[size_t(q.head)];
    q.head = (q.head + 1) & (q.capacity - 1);
    --q.count;
    return value;
}

void MotionGrid::clear_all() { std::fill(cells.begin(), cells.end(), MOTION_CELL_FREE); }

int32_t MotionGrid::cell(int32_t column, int32_t row) const
{
    // Outside counts as blocked, so a caller probing past the edge meets a wall and needs no
    // bounds test of its own.
    if (column < 0 || column >= columns || row < 0 || row >= rows) return MOTION_CELL_BLOCKED;
    return cells[size_t(column) * rows + row];
}

void MotionGrid::add_rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    fill_rectangle(*this, x1, y1, x2, y2, MOTION_CELL_BLOCKED);
}

void MotionGrid::clear_rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    fill_rectangle(*this, x1, y1, x2, y2, MOTION_CELL_FREE);
}

// Blocks the cells an instance covers and never frees one, so an instance that moved away leaves
// its old cells blocked until they are cleared.
void MotionGrid::add_instance(Instance* i, bool precise)
{
    // The box must be brought up to date before it is read, since it alone decides which cells are
    // visited below.
    instance_bbox_refresh(i);
    int32_t c0, c1, r0, r1;
    clamp_span(i->bbox_left, i->bbox_right, left, cell_width, columns, c0, c1);
    clamp_span(i->bbox_top, i->bbox_bottom, top, cell_height, rows, r0, r1);
    const Sprite* sprite = sprite_exists(i->sprite_index) ? sprite_get(i->sprite_index) : nullptr;
    // Without the per-cell test the whole bounding box is blocked. The test also runs unasked when
    // the instance has no mask of its own and its sprite has separating_axis set.
    const bool test = precise || (i->mask_index < 0 && sprite && sprite->separating_axis);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            int32_t& v = cells[size_t(c) * rows + r];
            if (!test) {
                v = MOTION_CELL_BLOCKED;
                continue;
            }
            // The result could only be blocked again, so the costlier collision test is skipped.
            if (v == MOTION_CELL_BLOCKED) continue;
            const float x1 = float(left + c * cell_width), y1 = float(top + r * cell_height);
            // The far corner is the cell's last pixel, not the first of its neighbour: a cell of
            // width 16 starting at 32 is tested over 32 to 47.
            if (instance_collide_rect(i, x1, y1, x1 + float(cell_width - 1), y1 + float(cell_height - 1), true))
                v = MOTION_CELL_BLOCKED;
        }
}

void MotionGrid::draw() const
{
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            // The sign alone picks the colour: blocked cells are negative, and searches reset
            // their positive labels before returning.
            const uint32_t colour = cells[size_t(c) * rows + r] < 0 ? 0x0000FFu : 0x008000u;
            const double x1 = double(left) + double(c) * cell_width, y1 = double(top) + double(r) * cell_height;
            draw_rectangle_kernel(x1, y1, x1 + cell_width, y1 + cell_height, colour, colour, colour, colour, false);
        }
}

// Cell sizes below 1 (cells are found by dividing by them), negative counts and more cells than
// the limit are refused.
int32_t motion_grid_create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cell_width,
                           int32_t cell_height)
{
    if (cell_width < 1 || cell_height < 1 || columns < 0 || rows < 0) return -1;
    // Multiplied in 64 bits so that two large counts cannot wrap round and slip under the limit. A
    // zero count passes and makes a grid without cells, in which every position is outside.
    const int64_t count = int64_t(columns) * int64_t(rows);
    if (count > MOTION_GRID_MAX_CELLS) return -1;
    MotionGrid* g = new MotionGrid;
    g->left = left;
    g->top = top;
    g->cell_width = cell_width;
    g->cell_height = cell_height;
    g->columns = columns;
    g->rows = rows;
    g->cell_count = int32_t(count);
    g->cells.assign(size_t(count), MOTION_CELL_FREE);
    // The lowest empty slot is filled before the table grows, so the index of a destroyed grid can
    // be given out again for a new one.
    for (size_t slot = 0; slot < g_motion_grids.size(); ++slot)
        if (!g_motion_grids[slot]) {
            g_motion_grids[slot] = g;
            return int32_t(slot);
        }
    g_motion_grids.push_back(g);
    return int32_t(g_motion_grids.size() - 1);
}

// Out-of-range indices and emptied slots both answer null. The wrappers below rely on this to turn
// calls on a missing grid into no-ops.
MotionGrid* motion_grid_get(int32_t grid)
{
    return grid >= 0 && size_t(grid) < g_motion_grids.size() ? g_motion_grids[size_t(grid)] : nullptr;
}

void motion_grid_destroy(int32_t grid)
{
    if (MotionGrid* g = motion_grid_get(grid)) {
        delete g;
        // The slot is nulled, not erased, since erasing would shift every later grid to another
        // index. A second destroy then finds null and does nothing.
        g_motion_grids[size_t(grid)] = nullptr;
    }
}

void motion_grid_clear_all(int32_t grid)
{
    if (MotionGrid* g = motion_grid_get(grid)) g->clear_all();
}

void motion_grid_add_cell(int32_t grid, int32_t column, int32_t row)
{
    MotionGrid* g = motion_grid_get(grid);
    if (g && column >= 0 && column < g->columns && row >= 0 && row < g->rows)
        g->cells[size_t(column) * g->rows + row] = MOTION_CELL_BLOCKED;
}

void motion_grid_clear_cell(int32_t grid, int32_t column, int32_t row)
{
    MotionGrid* g = motion_grid_get(grid);
    if (g && column >= 0 && column < g->columns && row >= 0 && row < g->rows)
        g->cells[size_t(column) * g->rows + row] = MOTION_CELL_FREE;
}

int32_t motion_grid_get_cell(int32_t grid, int32_t column, int32_t row)
{
    MotionGrid* g = motion_grid_get(grid);
    // A missing grid reads as blocked everywhere, just like a position outside an existing one.
    return g ? g->cell(column, row) : MOTION_CELL_BLOCKED;
}

void motion_grid_add_rectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (MotionGrid* g = motion_grid_get(grid)) g->add_rectangle(x1, y1, x2, y2);
}

void motion_grid_clear_rectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (MotionGrid* g = motion_grid_get(grid)) g->clear_rectangle(x1, y1, x2, y2);
}

void motion_grid_add_instance(int32_t grid, Instance* instance, bool precise)
{
    MotionGrid* g = motion_grid_get(grid);
    if (g && instance) g->add_instance(instance, precise);
}

// Labels spread from the start cell in rings: the start gets 1, its open neighbours 2, and so on,
// until the goal is taken from the queue. The route is then read backwards by stepping to a cell
// one label lower each time. The path is left untouched when no route is found.
bool motion_grid_find_path(MotionGrid* g, Path* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal)
{
    if (!path || !g) return false;
    MotionQueue& q = g_motion_queue;
    q.head = q.tail = q.count = 0;
    // The far edges are exclusive and computed in 64 bits. A grid with no rows or columns has no
    // inside, so it is refused here, before anything is divided by rows.
    const int64_t right = int64_t(g->left) + int64_t(g->columns) * g->cell_width;
    const int64_t bottom = int64_t(g->top) + int64_t(g->rows) * g->cell_height;
    auto inside = [&](int32_t x, int32_t y) { return x >= g->left && x < right && y >= g->top && y < bottom; };
    if (!inside(xs, ys) || !inside(xg, yg)) return false;
    const int32_t rows = g->rows, columns = g->columns;
    // Rounding towards zero is correct here only because the points were just found to be inside,
    // which makes the differences non-negative.
    const int32_t sc = (xs - g->left) / g->cell_width, sr = (ys - g->top) / g->cell_height;
    const int32_t gc = (xg - g->left) / g->cell_width, gr = (yg - g->top) / g->cell_height;
    int32_t* cells = g->cells.data();
    const int32_t start = sc * rows + sr, goal = gc * rows + gr;
    // The early returns must stay above the first label, since they skip the clean-up at the end.
    if (cells[start] < 0 || cells[goal] < 0) return false;

    // Labels begin at 1 because 0 means free and unvisited; a start labelled 0 would be entered
    // again from its neighbours.
    cells[start] = 1;
    motion_queue_push(start);
    bool found = false;
    while (q.count > 0) {
        const int32_t at = motion_queue_pop();
        // If start and goal share a cell, this holds on the first pass, and the route is just the
        // two exact points.
        if (at == goal) {
            found = true;
            break;
        }
        // Undoes the column * rows + row layout: with 10 rows, index 37 is column 3, row 7.
        // Neighbouring columns therefore lie rows apart and neighbouring rows 1 apart.
        const int32_t c = at / rows, r = at % rows;
        const int32_t label = cells[at] + 1;
        // A neighbour is open when free and not yet labelled. A diagonal step needs both cells
        // beside it free (not blocked): one already labelled still lets the step pass, so the
        // route found is a shortest one.
        const bool left_free = c > 0 && cells[at - rows] >= 0;
        const bool right_free = c + 1 < columns && cells[at + rows] >= 0;
        const bool up_free = r > 0 && cells[at - 1] >= 0;
        const bool down_free = r + 1 < rows && cells[at + 1] >= 0;
        // All eight flags are read before any cell is labelled. The free flags accept labelled
        // cells, while these also ask for 0, so a cell already reached is not queued twice.
        const bool left = left_free && cells[at - rows] == 0;
        const bool right = right_free && cells[at + rows] == 0;
        const bool up = up_free && cells[at - 1] == 0;
        const bool down = down_free && cells[at + 1] == 0;
        const bool left_down = left_free && down_free && cells[at - rows + 1] == 0;
        const bool left_up = left_free && up_free && cells[at - rows - 1] == 0;
        const bool right_down = right_free && down_free && cells[at + rows + 1] == 0;
        const bool right_up = right_free && up_free && cells[at + rows - 1] == 0;
        // A cell is labelled when it is queued, not when it is popped. Otherwise several
        // neighbours could queue it before its turn came.
        auto open = [&](int32_t index) {
            cells[index] = label;
            motion_queue_push(index);
        };
        if (left) open(at - rows);
        if (right) open(at + rows);
        if (up) open(at - 1);
        if (down) open(at + 1);
        if (diagonal) {
            if (left_down) open(at - rows + 1);
            if (left_up) open(at - rows - 1);
            if (right_down) open(at + rows + 1);
            if (right_up) open(at + rows - 1);
        }
    }
    if (found) {
        path_clear(path);
        path_set_kind(path, 0);
        path_set_closed(path, false);
        // The route is built from goal to start, so the exact goal point goes in first and stands
        // in for the centre of its cell.
        path_add_point(path, float(xg), float(yg), ROUTE_SPEED);
        int32_t c = gc, r = gr;
        // The four straight steps must come first, because a search without diagonals tries only
        // that part of the table. The order also settles ties between equally short routes: left,
        // right, up, down, then the diagonals.
        static const int32_t STEPS[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        while (!(c == sc && r == sr)) {
            // From a goal labelled 5 the walk visits cells labelled 4, 3 and 2 and ends at the
            // start, labelled 1.
            const int32_t want = cells[size_t(c) * rows + r] - 1;
            bool stepped = false;
            for (int k = 0; k < (diagonal ? 8 : 4) && !stepped; ++k) {
                const int32_t nc = c + STEPS[k][0], nr = r + STEPS[k][1];
                if (nc < 0 || nc >= columns || nr < 0 || nr >= rows || cells[size_t(nc) * rows + nr] != want) continue;
                // A cell one label lower can lie diagonally across a blocked corner without being
                // the cell the search came from: the step back, like the step out, passes only
                // cells that are not blocked (the search's own parent always does).
                if (STEPS[k][0] != 0 && STEPS[k][1] != 0 &&
                    (cells[size_t(nc) * rows + r] < 0 || cells[size_t(c) * rows + nr] < 0))
                    continue;
                c = nc;
                r = nr;
                stepped = true;
            }
            if (!stepped) break;  // cannot happen: every labelled cell has a parent one label lower
            // The start cell adds no centre, as the exact start point follows the loop. Other
            // cells add theirs: with left 0 and width 32, column 2 gives x = 80.
            if (!(c == sc && r == sr))
                path_add_point(path, float(g->left + c * g->cell_width + g->cell_width / 2),
                               float(g->top + r * g->cell_height + g->cell_height / 2), ROUTE_SPEED);
        }
        path_add_point(path, float(xs), float(ys), ROUTE_SPEED);
        // Turns the goal-to-start order round, so that the path runs from the start.
        path_reverse(path);
    }
    // Runs after failed searches too: a leftover label would look visited to the next search and
    // would show up in motion_grid_get_cell. Blocked cells are negative and stay as they are.
    for (int32_t& v : g->cells)
        if (v > 0) v = 0;
    return found;
}

bool motion_grid_path(int32_t grid, Path* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal)
{
    MotionGrid* g = motion_grid_get(grid);
    return g && motion_grid_find_path(g, path, xs, ys, xg, yg, diagonal);
}

void motion_grid_draw(int32_t grid)
{
    if (MotionGrid* g = motion_grid_get(grid)) g->draw();
}

void motion_grid_to_ds_grid(int32_t grid, int32_t ds_grid)
{
    MotionGrid* g = motion_grid_get(grid);
    int32_t count = 0;
    DsGrid** table = ds_grid_table(&count);
    DsGrid* d = ds_grid >= 0 && ds_grid < count && table ? table[ds_grid] : nullptr;
    if (!g || !d) {
        runtime_error("motion_grid_to_ds_grid: the motion grid or the data-structure grid does not exist", false);
        return;
    }
    // The copy indexes both grids with the same column and row and has no bounds test of its own,
    // so it depends on equal sizes.
    if (d->width != g->columns || d->height != g->rows) {
        runtime_error("motion_grid_to_ds_grid: the two grids differ in size", false);
        return;
    }
    // The two layouts differ: the motion grid stores column after column, the data-structure grid
    // row after row. A straight copy of the array would transpose the picture.
    for (int32_t r = 0; r < g->rows; ++r)
        for (int32_t c = 0; c < g->columns; ++c) {
            ScriptValue v;
            value_set_real(&v, g->cells[size_t(c) * g->rows + r]);
            ScriptValue& cell = d->cells[size_t(r) * d->width + c];
            value_clear(&cell);
            cell = v;
        }
}

int32_t motion_grids_count()
{
    // Empty slots are left out, so the count can be smaller than the table and is no upper bound
    // for valid indices.
    return int32_t(std::count_if(g_motion_grids.begin(), g_motion_grids.end(), [](MotionGrid* g) { return g; }));
}

void motion_grids_free_all()
{
    for (MotionGrid* g : g_motion_grids) delete g;
    // Emptying the table makes indices start from 0 again; the shared queue keeps its storage.
    g_motion_grids.clear();
}

// ---------------------------------------------------------------------------------------------
// Step planners.

float planner_direction_to(float x1, float y1, float x2, float y2)
{
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // Vertical directions are answered exactly, without rounding from atan2, and two equal points
    // give 0.
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    const double a = std::atan2(dy, dx) * 180.0 / M_PI;
    // The sign is flipped because y points down. One right and one down gives a = 45 and so 315;
    // one right and one up gives -45 and so 45.
    return float(a <= 0 ? -a : 360.0 - a);
}

bool planner_position_free(Instance* i, float x, float y, int32_t target, bool check_all)
{
    // With target -3, check_all picks between two general tests; with any other target, only
    // meeting that target counts as not free.
    if (target == -3) return check_all ? instance_place_empty(i, x, y, -3) : instance_place_free(i, x, y);
    return !instance_place_meeting(i, target, x, y);
}

// True says that the goal lies within one step, not that the instance moved: if the position is
// not free it stays where it was, with its direction unchanged.
bool planner_linear_step(Instance* i, float xg, float yg, float step, int32_t target, bool check_all)
{
    if (i->x == xg && i->y == yg) return true;
    const double d = std::hypot(double(xg) - i->x, double(yg) - i->y);
    bool reached = false;
    float cx, cy;
    if (step >= d) {
        cx = xg;
        cy = yg;
        reached = true;
    } else {
        // d is greater than 0 here because equal points returned above. From (0, 0) to (30, 40)
        // the distance is 50, so a step of 5 lands on (3, 4).
        cx = float(i->x + (double(xg) - i->x) * step / d);
        cy = float(i->y + (double(yg) - i->y) * step / d);
    }
    if (planner_position_free(i, cx, cy, target, check_all)) {
        // The direction is taken from the old position, so it has to be set before the move.
        instance_set_direction(i, planner_direction_to(i->x, i->y, cx, cy));
        instance_set_position(i, cx, cy);
    }
    return reached;
}

namespace {

void path_start_route(Path* path, float x, float y)
{
    path_clear(path);
    path_set_kind(path, 0);
    path_set_closed(path, false);
    path_add_point(path, x, y, ROUTE_SPEED);
}

void put_back(Instance* i, float x, float y, float direction)
{
    instance_set_position(i, x, y);
    instance_set_direction(i, direction);
}

}  // namespace

// Walks the instance itself along the line, records where it lands, and then puts it back. A
// failed walk leaves the points recorded so far in the path.
bool planner_linear_path(Instance* i, Path* path, float xg, float yg, float step, int32_t target, bool check_all)
{
    if (!path || step <= 0) return false;
    const float x0 = i->x, y0 = i->y, d0 = i->direction;
    path_start_route(path, x0, y0);
    bool result = false;
    for (;;) {
        const float px = i->x, py = i->y;
        if (planner_linear_step(i, xg, yg, step, target, check_all)) {
            path_add_point(path, xg, yg, ROUTE_SPEED);
            result = true;
            break;
        }
        // No movement means that the way is blocked. The linear planner tries no other direction,
        // so repeating the step would loop for ever.
        if (i->x == px && i->y == py) break;
        path_add_point(path, i->x, i->y, ROUTE_SPEED);
    }
    put_back(i, x0, y0, d0);
    return result;
}

void planner_potential_settings(float max_rotation, float rotation_step, float ahead, bool rotate_on_spot)
{
    g_planner_settings.max_rotation = std::max(max_rotation, 1.0f);
    // At least 1, because the sweep in planner_potential_step adds this value until it reaches 180
    // and would not end with 0.
    g_planner_settings.rotation_step = std::max(rotation_step, 1.0f);
    g_planner_settings.ahead = std::max(ahead, 1.0f);
    g_planner_settings.rotate_on_spot = rotate_on_spot;
}

bool planner_try_direction(float direction, Instance* i, float step, int32_t target, bool check_all)
{
    double d = direction, own = i->direction;
    // An infinite or undefined angle could not be brought into range by the steps below, so it is
    // refused first.
    if (!std::isfinite(d) || !std::isfinite(own)) return false;
    d = std::fmod(d, 360.0);
    while (d <= 0) d += 360.0;
    while (d >= 360.0) d -= 360.0;
    own = std::fmod(own, 360.0);
    while (own < 0) own += 360.0;
    while (own >= 360.0) own -= 360.0;
    double turn = std::fabs(d - own);
    // Takes the shorter way round: from 10 to 350 the plain difference is 340, but the turn is
    // only 20.
    if (turn > 180.0) turn = 360.0 - turn;
    if (turn > g_planner_settings.max_rotation) return false;
    const double r = double(direction) * M_PI / 180.0;
    // The look-ahead is counted in steps: with ahead 3 and step 4, the position 12 away must be
    // free as well as the one 4 away. This turns the instance aside before it stands right against
    // an obstacle.
    const double ahead = double(g_planner_settings.ahead) * step;
    if (!planner_position_free(i, float(i->x + std::cos(r) * ahead), float(i->y - std::sin(r) * ahead), target,
                               check_all))
        return false;
    const float sx = float(i->x + std::cos(r) * step), sy = float(i->y - std::sin(r) * step);
    if (!planner_position_free(i, sx, sy, target, check_all)) return false;
    instance_set_direction(i, direction);
    instance_set_position(i, sx, sy);
    return true;
}

// Moves at most one step, in the usable direction nearest to the goal's. False covers both a step
// made and being stuck; true means that the goal was within one step, where the turn limit is not
// applied.
bool planner_potential_step(Instance* i, float xg, float yg, float step, int32_t target, bool check_all)
{
    if (i->x == xg && i->y == yg) return true;
    const double d = std::hypot(double(xg) - i->x, double(yg) - i->y);
    if (step >= d) {
        if (planner_position_free(i, xg, yg, target, check_all)) {
            instance_set_direction(i, planner_direction_to(i->x, i->y, xg, yg));
            instance_set_position(i, xg, yg);
        }
        return true;
    }
    const float g = planner_direction_to(i->x, i->y, xg, yg);
    // The sweep widens on both sides of the goal direction, lower angle first. With a rotation
    // step of 10 it tries 0, -10, +10, -20, +20 and so on up to 170 either way.
    for (float offset = 0; offset < 180.0f; offset += g_planner_settings.rotation_step) {
        if (planner_try_direction(g - offset, i, step, target, check_all)) return false;
        if (planner_try_direction(g + offset, i, step, target, check_all)) return false;
    }
    // Directions beyond the turn limit were refused, so turning in place brings new ones within
    // reach of the next call.
    if (g_planner_settings.rotate_on_spot) instance_set_direction(i, i->direction + g_planner_settings.max_rotation);
    return false;
}

bool planner_potential_path(Instance* i, Path* path, float xg, float yg, float step, float factor, int32_t target,
                            bool check_all)
{
    if (!path || factor < 1 || step <= 0) return false;
    const float x0 = i->x, y0 = i->y, d0 = i->direction;
    // A detour may be at most factor times the straight distance: 200 pixels with factor 4 allow a
    // route of 800.
    const double limit = std::hypot(double(xg) - x0, double(yg) - y0) * factor;
    path_start_route(path, x0, y0);
    int32_t stalls = 0;
    float previous = 0;
    bool result = false;
    bool reached = planner_potential_step(i, xg, yg, step, target, check_all);
    while (!reached) {
        path_add_point(path, i->x, i->y, ROUTE_SPEED);
        const float length = path_length(path);
        if (length > limit) break;
        // An unchanged length means the instance did not move, perhaps because it turned on the
        // spot. Up to 100 such steps in a row are allowed, the next one gives up, and any real
        // movement restarts the count.
        if (length == previous) {
            if (++stalls > 100) break;
        } else {
            stalls = 0;
        }
        previous = length;
        reached = planner_potential_step(i, xg, yg, step, target, check_all);
    }
    if (reached) {
        path_add_point(path, xg, yg, ROUTE_SPEED);
        result = true;
    }
    // Undoes turns as well as movement, on success and failure alike, so planning leaves the
    // instance's position and direction as they were.
    put_back(i, x0, y0, d0);
    return result;
}
