// bench/gif_texture_bench.cpp: recording 100 frames of 640 x 480 as a GIF (quantised and with the
// fixed colour cube) against PIL's quantize(256) plus GIF save of the same frames, and decoding a
// 2048 x 2048 ETC1 texture against the GL driver's decode of the same blocks on upload (as ETC2
// RGB). Rounds are interleaved; prints one ratio line per comparison (player time / peer time:
// below 1 the player is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "gfx/device.h"
#include "gfx/etc1_decoder.h"
#include "gfx/gif_recording.h"
#include "gfx/main_window.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// Runs three player-against-peer comparisons, each of which leaves one text line in g_lines for
// main to print at the end. make_frames has to succeed first: it loads the pictures into
// g_pictures and points the buffer hooks at them, so a surface id is simply an index from 0 to 9.
// The GIF builtins are then called as a script would call them, while the PIL script reads the
// same pictures from the raw files in g_dir. The ETC1 comparison uses none of that and sets up and
// tears down its own window and GL device.
constexpr int W = 640, H = 480, FRAMES = 100, PICTURES = 10, ROUNDS = 3, ETC_SIDE = 2048;
std::string g_dir;
std::vector<std::string> g_lines;
// One 32-bit value per pixel, with red in the lowest byte and alpha in the highest.
std::vector<std::vector<uint32_t>> g_pictures;

// An id outside the loaded pictures gives false and leaves w and h untouched.
bool surface_size(int32_t id, int32_t& w, int32_t& h)
{
    if (id < 0 || id >= int32_t(g_pictures.size())) return false;
    w = W;
    h = H;
    return true;
}
// Returns a fresh malloc copy of 640 x 480 x 4 = 1,228,800 bytes that belongs to the caller, so
// g_pictures stays the same for later frames. The id is not checked here and must be one that
// surface_size accepts.
uint32_t* surface_read(int32_t id)
{
    auto* copy = static_cast<uint32_t*>(std::malloc(size_t(W) * H * 4));
    std::memcpy(copy, g_pictures[size_t(id)].data(), size_t(W) * H * 4);
    return copy;
}

// Photo-like frames made by PIL: gradients, blurred noise and shapes moving from frame to frame.
const char* const MAKE_FRAMES = R"PY(
import sys, random
from PIL import Image, ImageDraw, ImageFilter
out, w, h, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(5)
noise = Image.frombytes('RGB', (w, h), bytes(rnd.getrandbits(8) for _ in range(w * h * 3))).filter(ImageFilter.GaussianBlur(3))
for i in range(n):
    base = Image.linear_gradient('L').resize((w, h)).rotate(20 * i)
    im = Image.merge('RGB', (base, base.transpose(Image.FLIP_LEFT_RIGHT), base.transpose(Image.FLIP_TOP_BOTTOM)))
    im = Image.blend(im, noise, 0.35)
    d = ImageDraw.Draw(im)
    for k in range(6):
        x, y = 60 + 90 * k + 7 * i, 80 + 40 * ((k + i) % 7)
        d.ellipse((x, y, x + 110, y + 80), fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    open('%s/frame%d.rgb' % (out, i), 'wb').write(im.tobytes())
)PY";

// PIL quantises the same 100 frames (the 10 pictures in turn) and saves them as one GIF in memory.
const char* const PIL_GIF = R"PY(
import sys, io, time
from PIL import Image
d, w, h, n, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
pics = [Image.frombytes('RGB', (w, h), open('%s/frame%d.rgb' % (d, i), 'rb').read()) for i in range(n)]
t0 = time.perf_counter()
q = [pics[i % n].quantize(256) for i in range(frames)]
buf = io.BytesIO()
q[0].save(buf, 'GIF', save_all=True, append_images=q[1:], duration=40, loop=0)
print(time.perf_counter() - t0, len(buf.getvalue()))
)PY";

// Gives false when Python fails or a frame file is not exactly 640 x 480 x 3 = 921,600 bytes. The
// hooks are set last, once all the pictures are loaded.
bool make_frames()
{
    g_dir = make_temp_dir("gif_bench");
    std::string out;
    if (!python_run_code(MAKE_FRAMES, {g_dir, std::to_string(W), std::to_string(H), std::to_string(PICTURES)}, out))
        return false;
    for (int i = 0; i < PICTURES; ++i) {
        const std::vector<unsigned char> rgb = read_file_bytes(g_dir + "/frame" + std::to_string(i) + ".rgb");
        if (rgb.size() != size_t(W) * H * 3) return false;
        std::vector<uint32_t> px(size_t(W) * H);
        // Red 0x10, green 0x20 and blue 0x30 become 0xFF302010, with alpha fully opaque.
        for (size_t p = 0; p < px.size(); ++p)
            px[p] = uint32_t(rgb[p * 3]) | uint32_t(rgb[p * 3 + 1]) << 8 | uint32_t(rgb[p * 3 + 2]) << 16 | 0xFF000000u;
        g_pictures.push_back(std::move(px));
    }
    g_buffer_hooks.surface_size = surface_size;
    g_buffer_hooks.surface_read = surface_read;
    return true;
}

// Calls a script builtin from C++: the numbers become real arguments, both object pointers are
// null, and the result is read back as a double. There is room for six arguments, which is exactly
// what adding a frame takes. The result starts as 0, so a builtin that leaves it alone reads as 0.
double call(void (*fn)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*),
            std::initializer_list<double> values)
{
    ScriptValue args[6] = {};
    int32_t n = 0;
    for (double v : values) value_set_real(&args[n++], v);
    ScriptValue result = {};
    value_set_real(&result, 0);
    fn(&result, nullptr, nullptr, n, args);
    return value_as_real(&result);
}

// Records the 100 frames and finishes into a buffer; false on any failure.
bool record(bool quantised)
{
    const int handle = int(call(builtin_gif_open, {double(W), double(H)}));
    if (handle < 0) return false;
    // The pictures repeat in turn, so frame 57 shows picture 7, the same order the PIL script
    // uses.
    for (int i = 0; i < FRAMES; ++i)
        if (call(builtin_gif_add_frame, {double(handle), double(i % PICTURES), 4, 0, 0, quantised ? 1.0 : 0.0}) != 0)
            return false;
    const int buffer = int(call(builtin_gif_save_buffer, {double(handle)}));
    if (buffer < 0) return false;
    // The encoded GIF is dropped at once so that rounds do not pile up buffers; this falls inside
    // the timed part.
    buffer_destroy(buffer);
    return true;
}

// Each iteration times the player first and then runs PIL. The script measures its own time after
// loading the pictures, so starting Python and reading files do not count against PIL. A failure
// returns before any line is added.
void gif_vs_pil(benchmark::State& state, bool quantised)
{
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = record(quantised);
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        std::string out;
        double peer = 0;
        // The script prints its seconds followed by the GIF's size; sscanf takes just the first
        // number.
        if (!ok || !python_run_code(PIL_GIF, {g_dir, std::to_string(W), std::to_string(H), std::to_string(PICTURES),
                                              std::to_string(FRAMES)},
                                    out) ||
            std::sscanf(out.c_str(), "%lf", &peer) != 1) {
            state.SkipWithError("recording or the PIL peer failed");
            return;
        }
        ours.push_back(t);
        theirs.push_back(peer);
    }
    const double r = bench_median(ours) / bench_median(theirs);
    state.counters["ratio"] = r;
    char line[240];
    std::snprintf(line, sizeof line,
                  "GIF 100 frames 640x480 %s: player %.0f ms, PIL quantize(256) + save %.0f ms (medians of %zu rounds), "
                  "ratio %.2f",
                  quantised ? "quantised" : "fixed cube", bench_median(ours) * 1e3, bench_median(theirs) * 1e3,
                  ours.size(), r);
    g_lines.push_back(line);
}

void BM_GifQuantisedVsPil(benchmark::State& s) { gif_vs_pil(s, true); }
void BM_GifFixedCubeVsPil(benchmark::State& s) { gif_vs_pil(s, false); }

#ifndef GL_COMPRESSED_RGB8_ETC2
// Defined here for GL headers that lack the name. ETC2 RGB is a superset of ETC1, which is why a
// driver can decode the same blocks under this format.
#define GL_COMPRESSED_RGB8_ETC2 0x9274
#endif

void BM_Etc1DecodeVsDriver(benchmark::State& state)
{
    std::string why;
    if (!sdl_video_start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    window_create(64, 64);
    if (!g_main_window || !gpu_init(g_main_window, 64, 64, 0)) {
        state.SkipWithError("no GL device");
        return;
    }
    // Random blocks without differential sums outside 0..31 (the driver reads those as other modes).
    std::mt19937 rng(11);
    std::vector<uint8_t> blocks;
    // ETC1 stores each 4 x 4 block in 8 bytes, so 512 x 512 blocks come to 2,097,152 bytes.
    const size_t count = etc1_data_size(ETC_SIDE, ETC_SIDE);
    while (blocks.size() < count) {
        uint8_t b[8];
        for (auto& v : b) v = uint8_t(rng());
        bool inside = true;
        // This bit selects differential mode. Blocks without it hold two separate colours, cannot
        // overflow, and are kept as they are.
        if (b[3] & 2)
            for (int c = 0; c < 3; ++c) {
                // The low three bits are a signed step from -4 to 3, so 7 means -1, and the upper
                // five bits are the base. Byte 0xFB has base 31 and step 3, making 34, so its
                // block is thrown away and drawn again.
                const int d = (b[c] & 7) >= 4 ? (b[c] & 7) - 8 : (b[c] & 7);
                inside = inside && (b[c] >> 3) + d >= 0 && (b[c] >> 3) + d <= 31;
            }
        if (inside) blocks.insert(blocks.end(), b, b + 8);
    }
    std::vector<uint8_t> ours(size_t(ETC_SIDE) * ETC_SIDE * 4), driver(ours.size());
    std::vector<double> our_times, driver_times;
    GLuint texture = 0;
    g_gl.glGenTextures(1, &texture);
    g_gl.glBindTexture(GL_TEXTURE_2D, texture);
    bool checked = false;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        etc1_decompress(blocks.data(), blocks.size(), ETC_SIDE, ETC_SIDE, ours.data());
        const double t = bench_seconds_since(t0);
        state.SetIterationTime(t);
        our_times.push_back(t);
        t0 = std::chrono::steady_clock::now();
        g_gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, ETC_SIDE, ETC_SIDE, 0,
                                    GLsizei(blocks.size()), blocks.data());
        // Uploads may be queued, so the clock stops after glFinish has waited for the driver to
        // complete the work.
        g_gl.glFinish();
        driver_times.push_back(bench_seconds_since(t0));
        // Pixels are read back once, after both times are taken, so the check costs neither side
        // anything. The texture has no alpha and GL returns 255 for it, which the player's output
        // must match.
        if (!checked) {
            g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
            g_gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, driver.data());
            if (driver != ours) {
                state.SkipWithError("the decoded pixels differ from the driver's");
                // Leaves the loop instead of returning, so the GL teardown below still runs;
                // checked stays false and no ratio is recorded.
                break;
            }
            checked = true;
        }
    }
    // Released in the reverse order of setup, with the texture going while its GL device still
    // exists.
    g_gl.glDeleteTextures(1, &texture);
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
    if (!checked) return;
    const double r = bench_median(our_times) / bench_median(driver_times);
    state.counters["ratio"] = r;
    char line[200];
    std::snprintf(line, sizeof line, "ETC1 decode 2048x2048: player %.1f ms, driver upload %.1f ms (medians of %zu rounds), ratio %.2f",
                  bench_median(our_times) * 1e3, bench_median(driver_times) * 1e3, our_times.size(), r);
    g_lines.push_back(line);
}

// Manual time means the framework's table shows the player's time; the peer appears in the ratio
// counter and the printed line.
BENCHMARK(BM_GifQuantisedVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFixedCubeVsPil)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Etc1DecodeVsDriver)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    // The last argument 0 keeps a driver already chosen in the environment. It must be set before
    // SDL video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (!make_frames()) {
        std::fprintf(stderr, "gif_texture_bench: python3 with PIL could not make the frames\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
    benchmark::Shutdown();
    return 0;
}
