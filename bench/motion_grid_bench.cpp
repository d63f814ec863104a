// bench/motion_grid_bench.cpp: grid searches on 1024 x 1024 grids with 30% blocked cells, side by
// side with the Boost Graph Library's breadth_first_search on the same graph; and reading and
// writing the built-in variable x through byte code, side by side with a user instance variable.
// After the Google Benchmark cases each comparison prints one line with both times and their
// ratio (ours / peer), each the median of interleaved rounds.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/visitors.hpp>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "data/path.h"
#include "runtime/builtin_variables.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "world/builtins/builtin_variables.h"
#include "world/hooks/hook_install.h"
#include "world/instances/motion_grid.h"

namespace {

// Compares two pairs of workloads: a grid search against a Boost breadth-first search, and byte
// code that updates x against byte code that updates a user variable. Each pair is first run as
// ordinary benchmark cases. main then builds the inputs afresh and times both sides in alternating
// rounds with search_seconds, bgl_seconds and run_seconds, which return elapsed seconds.
// make_graph derives the Boost graph from the grid itself, so both searches see the same cells,
// and VariableLoops holds what the byte code runs need.
constexpr int32_t SIDE = 1024;

// A grid with 30% of its cells blocked (start and goal corners free).
int32_t make_grid()
{
    const int32_t grid = motion_grid_create(0, 0, SIDE, SIDE, 1, 1);
    // The fixed seed gives the same layout on every call, so separately built grids can be
    // compared.
    std::mt19937 rng(1024);
    for (int32_t c = 0; c < SIDE; ++c)
        for (int32_t r = 0; r < SIDE; ++r)
            if (rng() % 100 < 30) motion_grid_add_cell(grid, c, r);
    // The corners are freed after the random pass, which may have blocked them.
    motion_grid_clear_cell(grid, 0, 0);
    motion_grid_clear_cell(grid, SIDE - 1, SIDE - 1);
    return grid;
}

double search_seconds(int32_t grid, Path* path)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(motion_grid_path(grid, path, 0, 0, SIDE - 1, SIDE - 1, true));
    return bench_seconds_since(start);
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// The same graph: 8 neighbours, a diagonal only where both orthogonal neighbours are free.
Graph make_graph(const MotionGrid& g)
{
    // Vertices are numbered column by column: with 1024 rows, cell (2, 5) is vertex 2 * 1024 + 5 =
    // 2053, its right neighbour 3077 and the next row 2054. Blocked cells keep their vertex but
    // get no edges, which keeps this numbering direct.
    Graph graph(size_t(g.columns) * g.rows);
    // Also asked about column g.columns and row g.rows at the far sides; the edges stay inside the
    // graph only if cell answers nonzero there.
    auto free = [&](int32_t c, int32_t r) { return g.cell(c, r) == 0; };
    for (int32_t c = 0; c < g.columns; ++c)
        for (int32_t r = 0; r < g.rows; ++r) {
            if (!free(c, r)) continue;
            const size_t at = size_t(c) * g.rows + r;
            // The graph is undirected, so each cell adds just four of its eight possible edges: to
            // the next row and to three cells in the next column. The other four come from the
            // neighbours' own turns.
            if (free(c + 1, r)) boost::add_edge(at, at + g.rows, graph);
            if (free(c, r + 1)) boost::add_edge(at, at + 1, graph);
            if (free(c + 1, r + 1) && free(c + 1, r) && free(c, r + 1)) boost::add_edge(at, at + g.rows + 1, graph);
            if (r > 0 && free(c + 1, r - 1) && free(c + 1, r) && free(c, r - 1))
                boost::add_edge(at, at + g.rows - 1, graph);
        }
    return graph;
}

// distance needs one entry per vertex, since the visitor writes through a bare pointer. Clearing
// it is part of the timed work. The search does not stop at the goal but visits everything
// reachable from vertex 0; the last entry belongs to the opposite corner and stays 0 if that was
// not reached.
double bgl_seconds(const Graph& graph, std::vector<int32_t>& distance)
{
    const auto start = std::chrono::steady_clock::now();
    std::fill(distance.begin(), distance.end(), 0);
    boost::breadth_first_search(
        graph, boost::vertex(0, graph),
        boost::visitor(boost::make_bfs_visitor(boost::record_distances(distance.data(), boost::on_tree_edge()))));
    benchmark::DoNotOptimize(distance.back());
    return bench_seconds_since(start);
}

void BM_GridSearch(benchmark::State& state)
{
    const int32_t grid = make_grid();
    Path path;
    path_init(&path);
    for (auto _ : state) benchmark::DoNotOptimize(motion_grid_path(grid, &path, 0, 0, SIDE - 1, SIDE - 1, true));
    motion_grid_destroy(grid);
}
BENCHMARK(BM_GridSearch)->Unit(benchmark::kMillisecond);

void BM_BoostBfs(benchmark::State& state)
{
    const int32_t grid = make_grid();
    // The graph holds its own edges, so the grid is needed only while it is being built.
    const Graph graph = make_graph(*motion_grid_get(grid));
    std::vector<int32_t> distance(boost::num_vertices(graph));
    for (auto _ : state) bgl_seconds(graph, distance);
    motion_grid_destroy(grid);
}
BENCHMARK(BM_BoostBfs)->Unit(benchmark::kMillisecond);

// ---- x through byte code against a user instance variable ----

// Sets the variable to 0 (a user variable must exist before its first read), then 1,000,000
// times: read it, add 1, write it back.
std::string loop_listing(const char* variable)
{
    // The counter i is handled by the same instructions in both listings, so only the access to
    // the named variable differs. Its cost is still part of both times, which pulls the ratio
    // towards 1. The value returned is 1000000.
    const std::string v = variable;
    return ".builtin x 0\n.instvar user\n.code main\n.local i\n"
           "    push.d 0\n    pop.v.d local.i\n"
           "    push.d 0\n    pop.v.d self." + v + "\n"
           "top:\n    pushloc.v local.i\n    push.d 1000000\n    cmp.d.v lt\n    bf done\n"
           "    push.v self." + v + "\n    push.d 1\n    add.d.v\n    pop.v.v self." + v + "\n"
           "    pushloc.v local.i\n    push.d 1\n    add.d.v\n    pop.v.v local.i\n    b top\n"
           "done:\n    push.v self." + v + "\n    ret.v\n";
}

// Prints the reason and ends the program on failure, so callers get a usable object, which they
// own and must delete.
CodeObject* assemble(const std::string& listing)
{
    AsmModule module;
    AsmError err;
    if (!asm_assemble(listing, {}, module, err)) {
        std::fprintf(stderr, "line %d: %s\n", err.line, err.message.c_str());
        std::exit(1);
    }
    // Dereferenced without a check, which relies on the listing having a code named main;
    // loop_listing always writes one.
    const AsmCode& c = *asm_find_code(module, "main");
    std::string why;
    CodeObject* code = code_object_from_bytes("main", c.bytes.data(), int32_t(c.bytes.size()), int32_t(c.locals_count),
                                              c.argument_word(), 0, why);
    if (!code) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    return code;
}

// The instance stands in for both self and the second instance argument. The listing sets its
// variable to 0 itself, so repeated runs on one instance do the same work.
double run_seconds(CodeObject* code, Instance* self)
{
    self->x = 0;
    const auto start = std::chrono::steady_clock::now();
    ScriptValue result;
    value_set_released(&result);
    vm_execute(code, self, self, &result, nullptr, 0, nullptr, nullptr);
    value_clear(&result);
    return bench_seconds_since(start);
}

// Owns both code objects and the instance through plain pointers, so it must not be copied: a
// second destructor would delete them again.
struct VariableLoops {
    CodeObject* builtin = nullptr;
    CodeObject* user = nullptr;
    Instance* self = nullptr;
    // The variable names are registered before the listings that use them are assembled.
    VariableLoops()
    {
        builtin_variables_register_all();
        variable_tables_reset(4, 8);
        variable_name_register("user", VARIABLE_KIND_INSTANCE, 0);
        builtin = assemble(loop_listing("x"));
        user = assemble(loop_listing("user"));
        self = instance_init(0, 0, 100001, 0, false);
    }
    // The tables are reset last, after the code objects and the instance are gone.
    ~VariableLoops()
    {
        delete builtin;
        delete user;
        instance_delete(self);
        variable_tables_reset(0, 0);
    }
};

void BM_BuiltinX(benchmark::State& state)
{
    VariableLoops loops;
    for (auto _ : state) run_seconds(loops.builtin, loops.self);
}
BENCHMARK(BM_BuiltinX)->Unit(benchmark::kMillisecond);

void BM_UserVariable(benchmark::State& state)
{
    VariableLoops loops;
    for (auto _ : state) run_seconds(loops.user, loops.self);
}
BENCHMARK(BM_UserVariable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The comparisons below run whatever benchmark filter was given.
    benchmark::Shutdown();

    {
        const int32_t grid = make_grid();
        const Graph graph = make_graph(*motion_grid_get(grid));
        std::vector<int32_t> distance(boost::num_vertices(graph));
        Path path;
        path_init(&path);
        std::vector<double> ours, peer;
        // Alternating the two sides spreads slow drifts in machine speed over both, and the
        // medians damp single outliers.
        for (int round = 0; round < 5; ++round) {
            ours.push_back(search_seconds(grid, &path));
            peer.push_back(bgl_seconds(graph, distance));
        }
        const double a = bench_median(ours), b = bench_median(peer);
        std::printf("grid search 1024x1024, 30%% blocked: ours %.2f ms, Boost BFS %.2f ms, ratio %.2f\n", a * 1e3,
                    b * 1e3, a / b);
        motion_grid_destroy(grid);
    }
    {
        VariableLoops loops;
        std::vector<double> builtin, user;
        for (int round = 0; round < 5; ++round) {
            // Both loops share one instance but write different variables.
            builtin.push_back(run_seconds(loops.builtin, loops.self));
            user.push_back(run_seconds(loops.user, loops.self));
        }
        const double a = bench_median(builtin), b = bench_median(user);
        std::printf("x read and written 1,000,000 times: built-in %.2f ms, user variable %.2f ms, ratio %.2f\n",
                    a * 1e3, b * 1e3, a / b);
    }
    return 0;
}
