// bench/background_layers_bench.cpp: adding 4096 x 4096 PNG and JPEG backgrounds (decode, bitmap, texture) against
// PIL and djpeg decoding the same files, interleaved round by round; and 10,000 instances moving between 100
// depths every step on a room's layers, with element lookups by id against std::unordered_map. Prints one line
// per comparison with its ratio (player time / peer time: below 1 the player is faster).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/background.h"
#include "bench/support/pil_picture.h"
#include "bench/support/timing.h"
#include "data/layer_manager.h"
#include "data/room.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "platform/sdl_video.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// SIDE is both the width and the height the pictures must have after loading. ROUNDS is the
// iteration count of the three picture benchmarks, so each of their medians is taken over five
// samples.
constexpr int SIDE = 4096, ROUNDS = 5;
std::string g_dir;
// Result lines are collected here while the benchmarks run and printed by main afterwards, which
// keeps them out of the library's own table.
std::vector<std::string> g_lines;

// The clock runs inside the Python script, so interpreter start and imports are not counted.
// Image.open reads lazily, so convert or load forces the real decode before the time is taken. The
// checksum covers the RGBA bytes and is computed after timing.
bool pil_decode(const std::string& file, double& seconds, unsigned long& crc)
{
    std::string out;
    if (!python_run_code("import sys, time, zlib\nfrom PIL import Image\nt0 = time.perf_counter()\n"
                         "im = Image.open(sys.argv[1]); im = im.convert('RGBA') if im.mode != 'RGBA' else im; im.load()\n"
                         "t = time.perf_counter() - t0\nprint(t, zlib.crc32(im.tobytes()))\n",
                         {file}, out))
        return false;
    return std::sscanf(out.c_str(), "%lf %lu", &seconds, &crc) == 2;
}

// Here the time is taken around the whole child process, so its start is included. The output goes
// to /dev/null, which leaves no pixels to compare.
bool djpeg_decode(const std::string& file, double& seconds)
{
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ran = run_command("djpeg -pnm -outfile /dev/null '" + file + "'", out);
    seconds = bench_seconds_since(t0);
    return ran;
}

enum Peer { PEER_PIL, PEER_DJPEG };

// One round: the player adds the file as a background (read, decode, bitmap, texture), then the peer decodes it.
void add_compare(benchmark::State& state, const char* name, bool png, Peer peer)
{
    const std::string file = g_dir + (png ? "/big.png" : "/big.jpg");
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        // The bytes are in memory before the clock starts, so the player's time holds no file
        // read, while both peers open the file themselves.
        const std::vector<unsigned char> data = read_file_bytes(file);
        Background b;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = background_load_data(b, data.data(), data.size(), file.c_str(), false, false, false, true);
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        // The size must be checked before the checksum below, which reads SIDE * SIDE * 4 bytes
        // from the bitmap whatever its real size.
        if (!ok || b.width != SIDE || b.height != SIDE) {
            state.SkipWithError("the background was not made at full size");
            return;
        }
        // Taken after the time was recorded, so it costs the player nothing. The length is 4096 *
        // 4096 * 4 = 67,108,864 bytes, which fits in zlib's uInt.
        const unsigned long mine = crc32(0, reinterpret_cast<const uint8_t*>(b.bitmap->pixels()), uInt(size_t(SIDE) * SIDE * 4));
        double peer_seconds = 0;
        unsigned long peer_crc = 0;
        bool peer_ok;
        if (peer == PEER_PIL) {
            // One differing byte anywhere fails the round, so both decoders must agree exactly,
            // including on channel order and JPEG rounding.
            peer_ok = pil_decode(file, peer_seconds, peer_crc) && peer_crc == mine;
        } else {
            peer_ok = djpeg_decode(file, peer_seconds);
        }
        if (!peer_ok) {
            state.SkipWithError("the peer failed or its pixels differ from the player's");
            return;
        }
        // Both times are stored only after every check passed, so the two vectors stay equally
        // long and an index means the same round in each.
        ours.push_back(t);
        theirs.push_back(peer_seconds);
    }
    if (ours.empty()) return;
    const double r = bench_median(ours) / bench_median(theirs);
    state.counters["ratio"] = r;
    char line[220];
    std::snprintf(line, sizeof line, "%s: player %.1f ms, %s %.1f ms (medians of %zu interleaved rounds), ratio %.2f", name,
                  bench_median(ours) * 1e3, peer == PEER_PIL ? "PIL decode" : "djpeg decode", bench_median(theirs) * 1e3,
                  ours.size(), r);
    g_lines.push_back(line);
}

void BM_PngBackgroundVsPil(benchmark::State& s) { add_compare(s, "PNG 4096x4096 background add", true, PEER_PIL); }
void BM_JpegBackgroundVsPil(benchmark::State& s) { add_compare(s, "JPEG 4096x4096 background add", false, PEER_PIL); }
void BM_JpegBackgroundVsDjpeg(benchmark::State& s) { add_compare(s, "JPEG 4096x4096 background add", false, PEER_DJPEG); }

// Manual time makes the library report only what SetIterationTime was given; the peer's decode and
// the checksum would otherwise be counted.
BENCHMARK(BM_PngBackgroundVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBackgroundVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBackgroundVsDjpeg)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 instances on the dynamic layers of 100 depths; every step each instance takes a new depth.
void BM_InstancesChangeDepth(benchmark::State& state)
{
    constexpr int COUNT = 10000, DEPTHS = 100;
    g_format.new_systems = true;
    Room room;
    room_init(&room);
    instance_id_map_init(g_instance_id_map);
    std::vector<Instance*> instances;
    // A fixed seed repeats the same depths and the same lookup order on every run.
    std::mt19937 rng(35);
    for (int k = 0; k < COUNT; ++k) {
        // Ids run from 500000 to 509999 without duplicates, so each instance has its own key in
        // the id map.
        auto* i = new Instance(0, 0, 500000 + k, -1, false);
        // Depths are multiples of 10 from 0 to 990: a remainder of 37 gives 370.
        i->depth = float(int(rng() % DEPTHS) * 10);
        instance_id_map_insert(g_instance_id_map, i->id, i);
        room_instance_layer_attach(&room, i);
        instances.push_back(i);
    }
    std::vector<double> steps;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (Instance* i : instances) {
            i->depth = float(int(rng() % DEPTHS) * 10);
            // The call is given no depth, so the instance's field has to be written first. About
            // one draw in 100 repeats the old depth.
            instance_layer_depth_changed(&room, i);
        }
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        steps.push_back(t);
    }
    // Element lookups by id: the room's map against std::unordered_map over the same ids.
    std::vector<int32_t> ids;
    std::unordered_map<int32_t, LayerElement*> peer;
    // The ids come from walking the layers' own lists after the last step, so both maps are asked
    // for exactly the elements that exist then.
    for (Layer* l = room.layers.head; l; l = l->next)
        for (LayerElement* e = l->elements.head; e; e = e->next) {
            ids.push_back(e->id);
            peer[e->id] = e;
        }
    // Shuffling keeps the lookups from following list order.
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<double> ours, theirs;
    size_t found_ours = 0, found_peer = 0;
    for (int round = 0; round < 5; ++round) {
        // Each side makes 20 passes per timing, 200,000 lookups for 10,000 ids. The hit counts are
        // used later, so the loops cannot be optimised away.
        auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 20; ++rep)
            for (int32_t id : ids) found_ours += element_map_find(&room, id) != nullptr;
        ours.push_back(bench_seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 20; ++rep)
            for (int32_t id : ids) found_peer += peer.find(id) != peer.end();
        theirs.push_back(bench_seconds_since(t0));
    }
    char line[220];
    std::snprintf(line, sizeof line, "10000 instances changing depth among 100 layers: %.2f ms per step (%d layers)",
                  bench_median(steps) * 1e3, room.layers.count);
    g_lines.push_back(line);
    // Five rounds of 20 passes find each id 100 times, so 10,000 ids must give 1,000,000 hits on
    // both sides.
    if (found_ours != found_peer || found_ours != ids.size() * 100) {
        state.SkipWithError("the element map missed ids");
    } else {
        // Seconds become nanoseconds per lookup: 0.002 s over 200,000 lookups is 10 ns.
        std::snprintf(line, sizeof line, "element lookup by id: map %.1f ns, std::unordered_map %.1f ns, ratio %.2f",
                      bench_median(ours) * 1e9 / double(ids.size() * 20), bench_median(theirs) * 1e9 / double(ids.size() * 20),
                      bench_median(ours) / bench_median(theirs));
        g_lines.push_back(line);
    }
    // Each instance leaves its layer and the id map before it is deleted, so neither is left with
    // a dangling pointer.
    for (Instance* i : instances) {
        room_instance_layer_detach(&room, i);
        instance_id_map_remove(g_instance_id_map, i->id);
        delete i;
    }
    room_layers_free(&room);
}

BENCHMARK(BM_InstancesChangeDepth)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a value already set in the environment. Both variables must be in place
    // before video and the graphics device start.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::printf("LP_NUM_THREADS=%s\n", std::getenv("LP_NUM_THREADS"));
    benchmark::Initialize(&argc, argv);
    hooks_install();
    std::string why;
    if (!sdl_video_start(why)) {
        std::fprintf(stderr, "background_layers_bench: no video: %s\n", why.c_str());
        return 1;
    }
    window_create(640, 480);
    if (!g_main_window || !gpu_init(g_main_window, 640, 480, 0)) {
        std::fprintf(stderr, "background_layers_bench: no graphics device\n");
        return 1;
    }
    g_dir = make_temp_dir("background_bench");
    // The stem "big" must match the big.png and big.jpg that add_compare opens, and the pictures
    // must exist before the benchmarks run.
    if (!pil_picture_make(g_dir, "big", {SIDE, 256, 600, 300, 9, 0}, true)) {
        std::fprintf(stderr, "background_layers_bench: python3 with PIL could not make the pictures\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    // Teardown runs in reverse of setup: textures go while the device still exists, then the
    // device, the window and video.
    texture_slots_free_all();
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
    benchmark::Shutdown();
    return 0;
}
