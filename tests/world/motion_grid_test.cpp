// tests/world/motion_grid_test.cpp: motion-planning grids: creation limits, rectangles, the ring
// queue, the search and its walk back, and routes compared with networkx's shortest paths.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/path.h"
#include "tests/support/python_run.h"
#include "world/instances/motion_grid.h"

namespace {

// Drives motion-planning grids through integer handles, from creation and cell marking to the
// queue and the search. picture turns a grid into text and points turns a path into coordinate
// pairs, so results can be compared as plain values. The last test runs its searches first, writes
// each grid with its start and goal cells to one text file, and then compares the route lengths
// with a Python script's answers in the same order. Grids live in a shared table outside the
// tests, so TearDown clears it after each one.
struct GridFixture : ::testing::Test {
    void TearDown() override { motion_grids_free_all(); }
};

// Every cell of the grid as a string of '#' (blocked) and '.' (free), row by row.
std::string picture(int32_t grid)
{
    // There is no null check: the handle has to name an existing grid.
    const MotionGrid* g = motion_grid_get(grid);
    std::string out;
    for (int32_t r = 0; r < g->rows; ++r) {
        // A positive cell is neither blocked nor free, so it shows as '?'. That makes a search
        // label left behind visible when two pictures are compared.
        for (int32_t c = 0; c < g->columns; ++c) out += g->cell(c, r) < 0 ? '#' : g->cell(c, r) == 0 ? '.' : '?';
        out += '\n';
    }
    return out;
}

// Keeps only x and y, so the third value given to path_add_point takes no part in the comparisons.
std::vector<std::pair<float, float>> points(const Path& p)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < path_point_count(&p); ++i) out.emplace_back(path_get_point(&p, i).x, path_get_point(&p, i).y);
    return out;
}

TEST_F(GridFixture, CreationRefusesBadSizesAndReusesSlots)
{
    // The sizes probe the product as well as each factor. 65536 x 65536 is 2^32, which would wrap
    // to 0 in 32 bits, and 4096 x 4097 = 16781312 is just above 2^24 and is refused. A grid of 0 x
    // 0 cells is accepted, while a cell width or height of 0 is not.
    struct Case {
        int32_t columns, rows, cell_width, cell_height;
        bool made;
    } cases[] = {
        {4, 4, 0, 8, false}, {4, 4, 8, 0, false}, {4, 4, -2, 8, false}, {-5, 4, 8, 8, false},
        {4, -1, 8, 8, false}, {100000, 100000, 1, 1, false}, {65536, 65536, 1, 1, false},
        {4096, 4097, 1, 1, false}, {0, 0, 1, 1, true}, {1000, 1000, 1, 1, true}, {3, 2, 16, 16, true},
    };
    for (const Case& c : cases) {
        const int32_t grid = motion_grid_create(0, 0, c.columns, c.rows, c.cell_width, c.cell_height);
        EXPECT_EQ(grid >= 0, c.made) << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x"
                                     << c.cell_height;
        // Runs for refused cases too, where the handle is negative, so destroying such a handle
        // has to be harmless.
        motion_grid_destroy(grid);
    }
    const int32_t a = motion_grid_create(0, 0, 2, 2, 8, 8), b = motion_grid_create(0, 0, 2, 2, 8, 8);
    // The three grids the loop made were destroyed, so they no longer count.
    EXPECT_EQ(motion_grids_count(), 2);
    motion_grid_destroy(a);
    EXPECT_EQ(motion_grid_create(0, 0, 1, 1, 8, 8), a);  // the lowest null slot first
    EXPECT_NE(a, b);
    // Operations on a missing grid or outside a grid do nothing.
    motion_grid_add_cell(99, 0, 0);
    // One step outside on either side of the 2 x 2 grid: column 2 is past the last column, row -1
    // before the first row.
    motion_grid_add_cell(b, 2, 0);
    motion_grid_add_cell(b, 0, -1);
    EXPECT_EQ(picture(b), "..\n..\n");
    // Outside reads as -1, the same value a blocked cell holds, so a caller cannot tell the two
    // apart from the result.
    EXPECT_EQ(motion_grid_get_cell(b, 5, 5), -1);
    EXPECT_EQ(motion_grid_get_cell(99, 0, 0), -1);
}

TEST_F(GridFixture, RectanglesIncludeTheirFarEdgeInAnyCornerOrder)
{
    const int32_t grid = motion_grid_create(0, 0, 4, 3, 32, 32);
    // The grid covers x 0 to 127 and y 0 to 95. The far corner 32 / 32 = 1 falls in column and row
    // 1, so two columns and two rows are marked.
    motion_grid_add_rectangle(grid, 0, 0, 32, 32);
    EXPECT_EQ(picture(grid), "##..\n##..\n....\n");
    motion_grid_clear_all(grid);
    motion_grid_add_rectangle(grid, 40, 40, 0, 0);
    const std::string reversed = picture(grid);
    motion_grid_clear_all(grid);
    motion_grid_add_rectangle(grid, 0, 0, 40, 40);
    EXPECT_EQ(picture(grid), reversed);
    motion_grid_clear_all(grid);
    // The right edge 31 / 32 = 0 stays in column 0 and the top 70 / 32 = 2 is the last row; the
    // other two limits lie far outside.
    motion_grid_add_rectangle(grid, -500, 70, 31, 9999);  // clipped to column 0 and the last row
    EXPECT_EQ(picture(grid), "....\n....\n#...\n");
    // 127 and 95 are the last coordinates inside the grid, so this blocks every cell before the
    // middle is cleared again.
    motion_grid_add_rectangle(grid, 0, 0, 127, 95);
    motion_grid_clear_rectangle(grid, 33, 33, 64, 64);  // 64 lies in column and row 2
    EXPECT_EQ(picture(grid), "####\n#..#\n#..#\n");
    motion_grid_clear_cell(grid, 0, 0);
    EXPECT_EQ(motion_grid_get_cell(grid, 0, 0), 0);
}

TEST_F(GridFixture, TheQueueGrowsFrom4096To8192InOrder)
{
    // The queue is one global object, so a fresh one makes the capacity checks independent of
    // earlier use.
    g_motion_queue = MotionQueue{};
    EXPECT_EQ(motion_queue_pop(), -1);
    motion_queue_push(7);  // the first push into no storage makes it
    EXPECT_EQ(g_motion_queue.capacity, 4096);
    EXPECT_EQ(motion_queue_pop(), 7);
    for (int32_t i = 0; i < 4095; ++i) motion_queue_push(i);
    EXPECT_EQ(g_motion_queue.capacity, 4096);  // at most capacity - 1 wait
    // This is the 4096th waiting value, one more than a ring of 4096 slots holds here, so the push
    // doubles the storage.
    motion_queue_push(4095);
    EXPECT_EQ(g_motion_queue.capacity, 8192);
    for (int32_t i = 4096; i < 5000; ++i) motion_queue_push(i);
    // Values pushed before and after the growth have to come out in one unbroken order. 5000
    // waiting values still fit in 8192, so no second growth takes place.
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(motion_queue_pop(), i);
    EXPECT_EQ(motion_queue_pop(), -1);
    EXPECT_EQ(g_motion_queue.capacity, 8192);  // kept
}

TEST_F(GridFixture, SearchEdgeCases)
{
    Path path;
    path_init(&path);
    // The grid spans x 10 to 39 and y 20 to 49. Inner route points are cell centres, so (15, 35)
    // stands for column 0, row 1, while the two ends keep the exact start and goal coordinates.
    const int32_t grid = motion_grid_create(10, 20, 3, 3, 10, 10);
    struct Case {
        const char* what;
        const char* blocked;  // rows of '#' and '.'
        int32_t xs, ys, xg, yg;
        bool diagonal, found;
        std::vector<std::pair<float, float>> route;  // when found
    } cases[] = {
        {"start and goal in one cell", "...\n...\n...\n", 11, 21, 18, 28, false, true, {{11, 21}, {18, 28}}},
        {"the walk back prefers left: through the lower left cell", "...\n...\n...\n", 10, 20, 25, 35, false, true,
         {{10, 20}, {15, 35}, {25, 35}}},
        {"a diagonal step where both sides are open", "...\n...\n...\n", 10, 20, 25, 35, true, true,
         {{10, 20}, {25, 35}}},
        {"no diagonal past a blocked side", ".#.\n...\n...\n", 10, 20, 25, 35, true, true,
         {{10, 20}, {15, 35}, {25, 35}}},
        {"no diagonal between two blocked sides", ".#.\n#..\n...\n", 10, 20, 25, 35, true, false, {}},
        {"a start on the right edge is outside", "...\n...\n...\n", 40, 25, 15, 25, false, false, {}},
        {"a start above the grid is outside", "...\n...\n...\n", 15, 19, 15, 25, false, false, {}},
        {"a blocked goal", "...\n...\n..#\n", 15, 25, 35, 45, true, false, {}},
        {"a walled-off goal", "...\n.##\n.#.\n", 15, 25, 35, 45, true, false, {}},
    };
    for (const Case& c : cases) {
        motion_grid_clear_all(grid);
        // i walks the string and the loops walk the cells. The extra ++i in the outer loop skips
        // the newline, so row 1 starts at index 4.
        for (int32_t r = 0, i = 0; r < 3; ++r, ++i)
            for (int32_t col = 0; col < 3; ++col, ++i)
                if (c.blocked[i] == '#') motion_grid_add_cell(grid, col, r);
        const std::string before = picture(grid);
        path_clear(&path);
        // A marker point from before the search: success has to replace it, and failure has to
        // leave it as the only point.
        path_add_point(&path, -1, -1, 5);
        EXPECT_EQ(motion_grid_path(grid, &path, c.xs, c.ys, c.xg, c.yg, c.diagonal), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(points(path), c.route) << c.what;
            EXPECT_FALSE(path_closed(&path)) << c.what;
        } else {
            EXPECT_EQ(points(path), (std::vector<std::pair<float, float>>{{-1, -1}})) << c.what;
        }
        EXPECT_EQ(picture(grid), before) << c.what;  // labels are gone
    }
    // The last case leaves cell (0, 0) free, and both calls start and end there, so only the null
    // path and the missing grid can cause the refusals.
    EXPECT_FALSE(motion_grid_path(grid, nullptr, 15, 25, 15, 25, false));
    EXPECT_FALSE(motion_grid_path(grid + 1, &path, 15, 25, 15, 25, false));
}

// Routes over random grids have the length of networkx's shortest path on the same graph (a
// diagonal edge only where both orthogonal neighbours are free), step between neighbouring free
// cells, and leave every cell 0 or -1.
TEST_F(GridFixture, RoutesMatchNetworkxShortestPaths)
{
    // The fixed seed gives the same grids on every run. Adding, removing or moving a draw changes
    // all later grids, and with them the count of unreachable goals checked at the end.
    std::mt19937 rng(34);
    std::ostringstream lines;
    struct Run {
        int32_t grid;
        bool found;
        int32_t edges;
    };
    std::vector<Run> runs;
    Path path;
    path_init(&path);
    for (int k = 0; k < 200; ++k) {
        const int32_t columns = 1 + int32_t(rng() % 24), rows = 1 + int32_t(rng() % 24);
        const int32_t cw = 1 + int32_t(rng() % 9), ch = 1 + int32_t(rng() % 9);
        // Origins from -20 to 20 and cells that need not be square show up mistakes in turning
        // coordinates into cells.
        const int32_t left = int32_t(rng() % 41) - 20, top = int32_t(rng() % 41) - 20;
        const bool diagonal = rng() % 2;
        const int32_t grid = motion_grid_create(left, top, columns, rows, cw, ch);
        ASSERT_GE(grid, 0);
        MotionGrid* g = motion_grid_get(grid);
        const int blocked_percent = int(rng() % 45);
        std::string cells;
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r)
                if (int(rng() % 100) < blocked_percent) motion_grid_add_cell(grid, c, r);
        // Taken before the search and in storage order, column by column, which is why the script
        // reads cells[c * rows + r]. picture goes row by row and would not fit here.
        for (int32_t v : g->cells) cells += v < 0 ? '#' : '.';
        // Offsets stay below the grid's width and height, so both points lie inside it, though
        // either may fall on a blocked cell. With left -20, cell width 9 and offset 17, xs is -3
        // and sc is 17 / 9 = 1.
        const int32_t xs = left + int32_t(rng() % uint32_t(columns * cw)), ys = top + int32_t(rng() % uint32_t(rows * ch));
        const int32_t xg = left + int32_t(rng() % uint32_t(columns * cw)), yg = top + int32_t(rng() % uint32_t(rows * ch));
        const int32_t sc = (xs - left) / cw, sr = (ys - top) / ch, gc = (xg - left) / cw, gr = (yg - top) / ch;
        path_clear(&path);
        const bool found = motion_grid_path(grid, &path, xs, ys, xg, yg, diagonal);
        int32_t edges = -1;
        if (found) {
            const auto route = points(path);
            ASSERT_GE(route.size(), 2u);
            EXPECT_EQ(route.front(), std::make_pair(float(xs), float(ys)));
            EXPECT_EQ(route.back(), std::make_pair(float(xg), float(yg)));
            // Cells along the route: neighbours, free, diagonals only past free sides.
            std::vector<std::pair<int32_t, int32_t>> on;
            for (const auto& [x, y] : route) on.emplace_back((int32_t(x) - left) / cw, (int32_t(y) - top) / ch);
            // A start and goal in one cell still give two points. Dropping one makes the edge
            // count 0, the length networkx gives for a node to itself.
            if (on.size() == 2 && on[0] == on[1]) on.pop_back();
            for (size_t i = 1; i < on.size(); ++i) {
                const int32_t dc = on[i].first - on[i - 1].first, dr = on[i].second - on[i - 1].second;
                ASSERT_LE(std::abs(dc) + std::abs(dr), diagonal ? 2 : 1) << k;
                ASSERT_GE(std::abs(dc) + std::abs(dr), 1) << k;
                EXPECT_EQ(g->cell(on[i].first, on[i].second), 0) << k;
                // A step from (2, 3) to (3, 4) needs (3, 3) and (2, 4) free.
                if (dc && dr) {
                    EXPECT_EQ(g->cell(on[i - 1].first + dc, on[i - 1].second), 0) << k;
                    EXPECT_EQ(g->cell(on[i - 1].first, on[i - 1].second + dr), 0) << k;
                }
            }
            edges = int32_t(on.size()) - 1;
        }
        for (int32_t v : g->cells) ASSERT_TRUE(v == 0 || v == -1) << k;
        // The script splits each line at white space, so the cells go last as one word; it is
        // never empty because both sizes are at least 1.
        lines << columns << ' ' << rows << ' ' << int(diagonal) << ' ' << sc << ' ' << sr << ' ' << gc << ' ' << gr
              << ' ' << cells << '\n';
        runs.push_back({grid, found, edges});
        // g points into this grid and is used by the checks above, so the grid can go only now.
        motion_grid_destroy(grid);
    }
    const std::string dir = make_temp_dir("motion_grid");
    const std::string input = dir + "/grids.txt";
    const std::string text = lines.str();
    ASSERT_TRUE(write_file_bytes(input, text.data(), text.size()));
    // Prints one number per input line, -1 when an end is blocked or there is no way through. The
    // graph is undirected, so each cell adds only its edges to higher columns or rows and two of
    // the four diagonals. Edges have no weight: a diagonal counts as one step, as in the edges
    // value of a run.
    const char* const SCRIPT = R"(
import sys, networkx as nx
for line in open(sys.argv[1]):
    cols, rows, diag, sc, sr, gc, gr, cells = line.split()
    cols, rows, diag, sc, sr, gc, gr = map(int, (cols, rows, diag, sc, sr, gc, gr))
    free = lambda c, r: 0 <= c < cols and 0 <= r < rows and cells[c * rows + r] == '.'
    G = nx.Graph()
    for c in range(cols):
        for r in range(rows):
            if not free(c, r): continue
            G.add_node((c, r))
            for dc, dr in ((1, 0), (0, 1)):
                if free(c + dc, r + dr): G.add_edge((c, r), (c + dc, r + dr))
            if diag:
                for dc, dr in ((1, 1), (1, -1)):
                    if free(c + dc, r + dr) and free(c + dc, r) and free(c, r + dr):
                        G.add_edge((c, r), (c + dc, r + dr))
    s, g = (sc, sr), (gc, gr)
    if s in G and g in G and nx.has_path(G, s, g): print(nx.shortest_path_length(G, s, g))
    else: print(-1)
)";
    std::string out;
    ASSERT_TRUE(python_run_code(SCRIPT, {input}, out)) << out;
    std::istringstream expected(out);
    int unreachable = 0;
    // Only the position ties an answer to its run, so both sides have to keep the order in which
    // the grids were made.
    for (size_t k = 0; k < runs.size(); ++k) {
        int32_t length = -2;
        expected >> length;
        EXPECT_EQ(runs[k].found, length >= 0) << k;
        if (length >= 0) {
            EXPECT_EQ(runs[k].edges, length) << k;
        }
        unreachable += length < 0;
    }
    EXPECT_GT(unreachable, 10);  // the sample holds unreachable goals too
    // Fewer than 150 of 200 unreachable leaves at least 51 routes whose lengths were really
    // compared.
    EXPECT_LT(unreachable, 150);
}

}  // namespace
