// bench/sprite_bench.cpp: adding a 64-frame sprite from a 2048 x 2048 PNG strip against PIL decoding and cropping
// the same file (interleaved round by round, pixels compared), and precise sprite-against-sprite tests of two
// 64 x 64 sprites per second, unrotated and rotated. Prints one line per measure (for the comparison: player
// time / PIL time, below 1 the player is faster).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/pil_picture.h"
#include "bench/support/timing.h"
#include "assets/sprite.h"
#include "assets/sprite_mask.h"
#include "assets/sprite_store.h"
#include "gfx/bitmap.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/texture_slots.h"
#include "io/sandbox.h"
#include "platform/sdl_video.h"
#include "tests/support/python_run.h"

namespace {

constexpr int SIDE = 2048, FRAMES = 64, ROUNDS = 5, SPRITE = 64;
std::string g_dir;
std::vector<std::string> g_lines;

// A 2048 x 2048 RGBA strip of 64 frames (32 pixels wide each): gradients, noise, circles and an alpha ramp.
bool make_strip()
{
    g_dir = make_temp_dir("sprite_bench");
    return pil_picture_make(g_dir, "strip", {SIDE, 64, 200, 120, 5, 90}, false);
}

// PIL opens, decodes and crops the strip into its frames; prints its own time and the CRC-32 of the frames' bytes.
bool pil_crop(double& seconds, unsigned long& crc)
{
    std::string out;
    if (!python_run_code(R"PY(
import sys, time, zlib
from PIL import Image
t0 = time.perf_counter()
im = Image.open(sys.argv[1]).convert('RGBA')
w = im.width // 64
frames = [im.crop((f * w, 0, f * w + w, im.height)) for f in range(64)]
for f in frames: f.load()
t = time.perf_counter() - t0
c = 0
for f in frames: c = zlib.crc32(f.tobytes(), c)
print(t, c)
)PY",
                         {g_dir + "/strip.png"}, out))
        return false;
    return std::sscanf(out.c_str(), "%lf %lu", &seconds, &crc) == 2;
}

void BM_SpriteAddStripVsPil(benchmark::State& state)
{
    std::vector<double> ours, theirs;
    bool checked = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t index = sprite_add("strip.png", FRAMES, false, false, false, false, 0, 0);
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        const Sprite* s = sprite_get(index);
        unsigned long mine = 0;
        if (s && s->frame_count == FRAMES && s->bitmaps.size() == size_t(FRAMES))
            for (const auto& b : s->bitmaps)
                mine = crc32(mine, reinterpret_cast<const Bytef*>(b->pixels()), uInt(size_t(b->width()) * b->height() * 4));
        if (index >= 0) sprite_delete(index);
        double peer = 0;
        unsigned long crc = 0;
        if (!s || !pil_crop(peer, crc) || crc != mine) {
            state.SkipWithError("the sprite's frames differ from PIL's crops");
            return;
        }
        checked = true;
        ours.push_back(t);
        theirs.push_back(peer);
    }
    if (!checked) return;
    const double r = bench_median(ours) / bench_median(theirs);
    state.counters["ratio"] = r;
    char line[200];
    std::snprintf(line, sizeof line,
                  "sprite_add of a 64-frame 2048x2048 PNG strip: player %.1f ms, PIL decode and crop %.1f ms (medians of "
                  "%zu interleaved rounds), ratio %.2f",
                  bench_median(ours) * 1e3, bench_median(theirs) * 1e3, ours.size(), r);
    g_lines.push_back(line);
}

// Two 64 x 64 precise sprites, a solid only in its left half and b only in its right half: placed alike they
// never collide, so every test walks the whole overlap.
void collide(benchmark::State& state, float angle)
{
    std::vector<uint32_t> left(SPRITE * SPRITE), right(SPRITE * SPRITE);
    for (int i = 0; i < SPRITE * SPRITE; ++i) {
        left[size_t(i)] = (i % SPRITE < SPRITE / 2 ? 0xFF000000u : 0u) | 0x204060u;
        right[size_t(i)] = (i % SPRITE >= SPRITE / 2 ? 0xFF000000u : 0u) | 0x604020u;
    }
    Sprite a, b;
    for (auto [s, px] : {std::pair{&a, &left}, std::pair{&b, &right}}) {
        if (!sprite_set_from_pixels(*s, px->data(), SPRITE, SPRITE, 1, 1, true, false, false, 32, 32, true)) {
            state.SkipWithError("no sprite");
            return;
        }
        s->transparent = true;
        sprite_build_alpha_masks(*s);
    }
    // Instance boxes hold the rotated frame.
    const SpriteBox box = angle == 0 ? SpriteBox{68, 68, 131, 131} : SpriteBox{55, 55, 145, 145};
    int64_t tests = 0;
    bool hit = false;
    for (auto _ : state) {
        hit |= sprite_collide_precise(a, 0, box, 100, 100, 1, 1, angle, &b, 0, box, 100, 100, 1, 1, angle);
        ++tests;
    }
    if (hit) state.SkipWithError("complementary halves collided");
    state.counters["tests_per_second"] = benchmark::Counter(double(tests), benchmark::Counter::kIsRate);
}

void BM_CollidePreciseUnrotated(benchmark::State& s) { collide(s, 0); }
void BM_CollidePreciseRotated(benchmark::State& s) { collide(s, 30); }

BENCHMARK(BM_SpriteAddStripVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollidePreciseUnrotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollidePreciseRotated)->Unit(benchmark::kMicrosecond);

// Prints the tests-per-second lines from the reporter's counters.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("tests_per_second");
            if (it == r.counters.end() || r.error_occurred) continue;
            char line[200];
            std::snprintf(line, sizeof line, "precise sprite-against-sprite tests, 64x64, %s: %.0f per second",
                          r.benchmark_name().find("Unrotated") != std::string::npos ? "unrotated" : "rotated by 30 degrees",
                          it->second.value);
            rates.push_back(line);
        }
    }
    std::vector<std::string> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string why;
    if (!make_strip()) {
        std::fprintf(stderr, "sprite_bench: python3 with PIL could not make the strip\n");
        return 1;
    }
    if (!sdl_video_start(why)) {
        std::fprintf(stderr, "sprite_bench: %s\n", why.c_str());
        return 1;
    }
    window_create(64, 64);
    if (!g_main_window || !gpu_init(g_main_window, 64, 64, 0)) {
        std::fprintf(stderr, "sprite_bench: no graphics device\n");
        return 1;
    }
    sandbox_set_game_file((g_dir + "/game.win").c_str(), g_dir.c_str());
    sandbox_set_game("sprite_bench", false, false);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& l : g_lines)
        if (l.rfind("sprite_add", 0) == 0) std::printf("%s\n", l.c_str());
    for (const std::string& l : reporter.rates) std::printf("%s\n", l.c_str());
    sprite_store_clear();
    texture_slots_free_all();
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
    benchmark::Shutdown();
    return 0;
}
