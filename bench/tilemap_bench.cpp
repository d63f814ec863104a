// bench/tilemap_bench.cpp: resizing a 4000 x 4000-cell tilemap to 4096 x 4096 and clearing it, against
// numpy doing the same on the same sizes (slicing into a zeroed array, then fill), interleaved round by
// round with the results checked equal; and the time to enter a room holding 50,000 tile elements and a
// 1024 x 1024 tilemap (the layers copied from the template, bound, and left again).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/tilemap.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"

namespace {

// Two cases time tilemap and room work with a steady clock and leave their summary lines in
// g_lines. The first builds a patterned block of cells, resizes and clears it, then has a python
// child repeat the work; a round counts only when the checksums of both sides agree. The second
// builds a data file in memory, loads it once, and then enters and leaves room 0 in each round.
// main prints the collected lines once the benchmarks have run.
constexpr int32_t OLD = 4000, SIDE = 4096, ROUNDS = 5;
constexpr uint32_t CLEAR_WORD = 0x10000005u;
std::vector<std::string> g_lines;

// The product wraps modulo 2^32, which numpy_round reproduces with an explicit remainder. For i =
// 2, 5308871522 wraps to 1013904226. Both formulas must change together or the checksums stop
// matching.
uint32_t pattern(uint32_t i) { return i * 2654435761u; }

unsigned long crc_of(const uint32_t* cells, size_t n)
{
    // zlib takes the length as a 32-bit byte count; the largest block here, 4096 x 4096 cells, is
    // 67,108,864 bytes and fits.
    return crc32(0, reinterpret_cast<const Bytef*>(cells), uInt(n * 4));
}

// numpy: the same start block, the resize as slicing into zeros, then the clear; both timed inside
// python; the crc of the resized and of the cleared block printed for the check.
bool numpy_round(double& seconds, unsigned long& resized_crc, unsigned long& cleared_crc)
{
    std::string out;
    // The products are formed in 64 bits, where the largest, about 4.2e16, cannot overflow, and
    // are then reduced to 32 bits. Both checksums are computed outside the t0..t1 and t2..t3
    // spans, so only the resize and the fill count.
    const std::string code =
        "import sys, time, zlib, numpy as np\n"
        "O, S, W = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
        "old = (np.arange(O * O, dtype=np.uint64) * 2654435761 % (1 << 32)).astype(np.uint32).reshape(O, O)\n"
        "t0 = time.perf_counter()\n"
        "new = np.zeros((S, S), dtype=np.uint32)\n"
        "new[:O, :O] = old\n"
        "t1 = time.perf_counter()\n"
        "a = zlib.crc32(new.tobytes())\n"
        "t2 = time.perf_counter()\n"
        "new.fill(W)\n"
        "t3 = time.perf_counter()\n"
        "print((t1 - t0) + (t3 - t2), a, zlib.crc32(new.tobytes()))\n";
    if (!python_run_code(code, {std::to_string(OLD), std::to_string(SIDE), std::to_string(CLEAR_WORD)}, out)) return false;
    // All three numbers must parse; python output of any other shape fails the round.
    return std::sscanf(out.c_str(), "%lf %lu %lu", &seconds, &resized_crc, &cleared_crc) == 3;
}

void BM_TilemapResizeClearVsNumpy(benchmark::State& state)
{
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        TilemapElement map;
        map.width = map.height = OLD;
        map.cells = tilemap_cells_new(OLD, OLD);
        // OLD * OLD is 16,000,000, so the int product is in range before the cast.
        for (uint32_t i = 0; i < uint32_t(OLD * OLD); ++i) map.cells[i] = pattern(i);
        auto t0 = std::chrono::steady_clock::now();
        const bool resized = layer_tilemap_resize(&map, SIDE, SIDE);
        double t = bench_seconds_since(t0);
        // The checksum covers the whole new block, so it shows both that old cells kept their row
        // and column and that the added ones are zero. It is taken with the clock stopped, and
        // must come before the clear overwrites the cells.
        const unsigned long resized_crc = crc_of(map.cells, size_t(SIDE) * SIDE);
        t0 = std::chrono::steady_clock::now();
        // The clear built-in's loop.
        const size_t n = size_t(map.width) * size_t(map.height);
        for (size_t i = 0; i < n; ++i) map.cells[i] = CLEAR_WORD;
        t += bench_seconds_since(t0);
        benchmark::DoNotOptimize(map.cells);
        const unsigned long cleared_crc = crc_of(map.cells, n);
        std::free(map.cells);
        // Only resize plus clear is reported; filling, checksums and the python child stay out of
        // the manual time.
        state.SetIterationTime(t);
        double peer = 0;
        unsigned long peer_resized = 0, peer_cleared = 0;
        if (!resized || !numpy_round(peer, peer_resized, peer_cleared) || peer_resized != resized_crc ||
            peer_cleared != cleared_crc) {
            state.SkipWithError("numpy failed or its cells differ from the player's");
            return;
        }
        ours.push_back(t);
        theirs.push_back(peer);
    }
    // This divides times, so below 1 the player is faster: 20 ms against 40 ms gives 0.50.
    const double r = bench_median(ours) / bench_median(theirs);
    state.counters["ratio"] = r;
    char line[200];
    std::snprintf(line, sizeof line,
                  "tilemap %dx%d resized to %dx%d and cleared: player %.1f ms, numpy %.1f ms (medians of %zu interleaved "
                  "rounds), ratio %.2f",
                  OLD, OLD, SIDE, SIDE, bench_median(ours) * 1e3, bench_median(theirs) * 1e3, ours.size(), r);
    g_lines.push_back(line);
}

void BM_EnterRoomWithManyLayerElements(benchmark::State& state)
{
    datafile::GameDesc desc;
    datafile::RoomDesc room;
    room.name = "big";
    room.version = 2;
    datafile::RoomLayerDesc assets;
    assets.name = "assets";
    assets.id = 1;
    assets.kind = datafile::LAYER_KIND_ASSETS;
    // Tiles lie on a 16-pixel grid, 1000 to a row and 50 rows deep: i = 1234 lands at x = 3744, y
    // = 16.
    for (int32_t i = 0; i < 50000; ++i) {
        datafile::LayerTileDesc t;
        t.x = i % 1000 * 16;
        t.y = i / 1000 * 16;
        assets.tiles.push_back(t);
    }
    datafile::RoomLayerDesc map;
    map.name = "ground";
    map.id = 2;
    map.kind = datafile::LAYER_KIND_TILEMAP;
    map.map_width = map.map_height = 1024;
    map.cells.resize(size_t(1024) * 1024);
    for (uint32_t i = 0; i < map.cells.size(); ++i) map.cells[i] = i % 64;
    room.layers = {assets, map};
    std::vector<uint8_t> bytes = datafile::build_with_rooms(desc, {room});
    // The resolver is set before the load so that it is in place while the file is read.
    g_link_resolver_test_seam = load_fixture::fixed_resolver();
    if (!load_fixture::load(bytes)) {
        state.SkipWithError(load_error_text().c_str());
        return;
    }
    hooks_install();
    std::vector<double> times;
    for (auto _ : state) {
        // Each round starts with one empty slot for room 0, matching rooms_in_play_free at the end
        // of the round before, so no round finds a room left by an earlier one.
        g_rooms_in_play.assign(1, nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        room_enter(0, false);
        // The clock stops here, so leaving the room and freeing it are not part of the printed
        // time.
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        times.push_back(t);
        // The count of 2 is the assets layer plus the tilemap layer built above; it must follow
        // any change to room.layers.
        if (!g_current_room_ptr || g_current_room_ptr->layers.count != 2) {
            state.SkipWithError("the room was not entered with its layers");
            return;
        }
        room_leave(true);
        carry_over_free();
        rooms_in_play_free();
    }
    room_store_clear();
    code_table_clear();
    char line[160];
    std::snprintf(line, sizeof line, "entering a room of 50000 tile elements and a 1024x1024 tilemap: %.2f ms (median of %zu)",
                  bench_median(times) * 1e3, times.size());
    g_lines.push_back(line);
}

// UseManualTime makes the library report the SetIterationTime values, and the fixed iteration
// count gives one sample per round, five for each median.
BENCHMARK(BM_TilemapResizeClearVsNumpy)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterRoomWithManyLayerElements)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // An unset variable gives a null pointer, which printf must not receive for %s.
    std::printf("LP_NUM_THREADS=%s\n", std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(unset)");
    g_load_log_quiet = true;
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    benchmark::Shutdown();
    return 0;
}
