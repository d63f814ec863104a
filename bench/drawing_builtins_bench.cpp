// bench/drawing_builtins_bench.cpp: a written game whose draw event's byte code calls draw_sprite_ext
// 10,000 times a frame, and one whose byte code draws 10,000 characters a frame through draw_text,
// each beside LÖVE 11.4 (bench/love_sprites_text) drawing the same image and text from a Lua loop on
// the same headless driver. Runs are interleaved (player, LÖVE, player, ...) and compared by their
// medians (DRAWING_BENCH_ROUNDS rounds, 5 unless set; --benchmark_filter=text runs one pairing); each
// pairing prints one `ratio` line (player frames a second / LÖVE's).
//
// Equal work: each frame clears the 640 x 480 frame and draws either COUNT copies of one 32 x 32
// image, copy i at (i * 37 mod 608, i * 53 mod 448) turned by i * 7 mod 360 degrees, or LINES lines
// of LINE_CHARS characters of DejaVu Sans (12 points at 96 dots an inch here, 16 pixels there) at
// (4, j * 4.8); then it presents; the last frame of a run is read back so the GPU has finished.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_hooks.h"
#include "data/post_load.h"
#include "bench/support/bench_window.h"
#include "bench/support/frame_runs.h"
#include "bench/support/love_peer.h"
#include "bench/support/timing.h"
#include "data/room_store.h"
#include "draw/text_draw.h"
#include "draw/room_contents.h"
#include "gfx/device.h"
#include "gfx/device_steps.h"
#include "gfx/main_window.h"
#include "gfx/png_codec.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/sandbox.h"
#include "platform/gl_api.h"
#include "platform/sdl_video.h"
#include "runtime/error.h"
#include "tests/world/written_game.h"
#include "world/events/event_dispatch.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480, SIDE = 32;
constexpr int COUNT = 10000, LINES = 100, LINE_CHARS = 100;
/// Interleaved rounds per pairing (DRAWING_BENCH_ROUNDS, else 5) and timed frames per run
/// (DRAWING_BENCH_FRAMES, else 20).
int ROUNDS = 5, FRAMES = 20;
const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string line_text()
{
    std::string t;
    for (int i = 0; i < LINE_CHARS; ++i) t += char('a' + (i * 7) % 26);
    return t;
}

std::string g_png_path;
/// Frames per second of process CPU time, per side and workload ("player/text"): with LP_NUM_THREADS=0
/// each side draws on its one thread, so this measures the work and holds steadier than the wall clock
/// on a busy machine.
std::map<std::string, std::vector<double>> g_cpu_fps;

// The 32 x 32 picture both sides draw, as a PNG file.
bool write_png(std::string& why)
{
    if (!g_png_path.empty()) return true;
    std::vector<uint32_t> px;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) px.push_back(uint32_t(x * 8) | uint32_t(y * 8) << 8 | 160u << 16 | 0xFF000000u);
    std::vector<uint8_t> png;
    char path[] = "/tmp/drawing-bench-XXXXXX.png";
    const int fd = mkstemps(path, 4);
    if (fd < 0 || !png_encode_rgba(px.data(), SIDE, SIDE, png) ||
        write(fd, png.data(), png.size()) != ssize_t(png.size())) {
        if (fd >= 0) close(fd);
        why = "cannot write the picture";
        return false;
    }
    close(fd);
    g_png_path = path;
    return true;
}

// The draw event: sprites draws COUNT rotated copies of sprite 0; text draws LINES lines.
std::string game_text(bool sprites)
{
    std::string loop;
    if (sprites) {
        loop = "push.d 1\nconv.d.v\npush.d 16777215\nconv.d.v\n"
               "pushglb.v global.i\npush.d 7\nmul.d.v\npush.d 360\nmod.d.v\n"
               "push.d 1\nconv.d.v\npush.d 1\nconv.d.v\n"
               "pushglb.v global.i\npush.d 53\nmul.d.v\npush.d " + std::to_string(WIN_H - SIDE) + "\nmod.d.v\n"
               "pushglb.v global.i\npush.d 37\nmul.d.v\npush.d " + std::to_string(WIN_W - SIDE) + "\nmod.d.v\n"
               "push.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i draw_sprite_ext 9\ndiscard.v\n";
    } else {
        loop = "push.s \"" + line_text() + "\"\nconv.s.v\n"
               "pushglb.v global.i\npush.d 4.8\nmul.d.v\npush.d 4\nconv.d.v\ncall.i draw_text 3\ndiscard.v\n";
    }
    const int n = sprites ? COUNT : LINES;
    return "header name=DrawingBench systems=2 width=640 height=480 rooms=0\n"
           "function draw_sprite_ext\nfunction draw_text\nfunction font_add\nfunction draw_set_font\n"
           "asm\n.global i f\n"
           ".code start\n"
           "push.d 127\nconv.d.v\npush.d 32\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
           "push.d 12\nconv.d.v\npush.s \"" + std::string(FONT) + "\"\nconv.s.v\ncall.i font_add 6\n"
           "pop.v.v global.f\nexit.i\n"
           ".code paint\n"
           "pushglb.v global.f\ncall.i draw_set_font 1\ndiscard.v\n"
           "push.d 0\npop.v.d global.i\n"
           "top:\npushglb.v global.i\npush.d " + std::to_string(n) + "\ncmp.d.v lt\nbf done\n" + loop +
           "pushglb.v global.i\npushi.e 1\nadd.i.v\npop.v.v global.i\nb top\n"
           "done:\nexit.i\nend\n"
           "sprite spr " + g_png_path + "\n"
           "object painter\nevent create 0 start\nevent draw 0 paint\n"
           "room r width=640 height=480 version=2\ninstance 0 0 painter\n";
}

bool ours_run(bool sprites, double& fps, std::string& why)
{
    if (!write_png(why) || !bench_window_open(WIN_W, WIN_H, why)) return false;
    asset_hooks_install();
    g_no_dialogs = true;
    bool ok = written_game::load(game_text(sprites));
    if (!ok) why = "the game did not load";
    if (ok) {
        g_sandbox_off = true;  // font_add reads the face from its absolute path (the load sets the switch)
        hooks_install();
        g_rooms_in_play.assign(1, nullptr);
        room_enter(0, false);
        ok = g_current_room_ptr != nullptr;
        if (!ok) why = "the room was not entered";
    }
    const int rect[4] = {0, 0, WIN_W, WIN_H};
    auto frame = [&] {
        gpu_begin_frame();
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        room_draw_layers(g_current_room_ptr, rect);
        gfx_batch_flush();
        gpu_present(true);
    };
    if (ok) {
        for (int f = 0; f < 3; ++f) frame();
        // Without the face the text would fall back to the built-in font: not the peer's work.
        if (!sprites && (!g_text_current_font || g_text_current_font == g_default_font)) {
            why = "the game's font_add did not make the DejaVu Sans font";
            ok = false;
        }
    }
    if (ok) {
        const double wall = now_seconds(), cpu = bench_cpu_seconds();
        for (int f = 0; f < FRAMES; ++f) frame();
        std::vector<uint8_t> pixels(size_t(WIN_W) * WIN_H * 4);
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        fps = FRAMES / (now_seconds() - wall);
        g_cpu_fps[std::string("player/") + (sprites ? "sprites" : "text")].push_back(FRAMES / (bench_cpu_seconds() - cpu));
    }
    if (g_current_room_ptr) room_leave(true);
    written_game::unload();
    surface_free_all();
    asset_stores_free();
    texture_slots_free_all();
    bench_window_close();
    return ok;
}

LovePeer g_love("love_sprites_text");

bool love_run(bool sprites, double& fps, std::string& why)
{
    if (!write_png(why) || !g_love.start(why)) return false;
    std::string answer;
    if (!g_love.command("config " + g_png_path + " " + FONT + " 16 " + std::to_string(sprites ? COUNT : 0) + " " +
                            std::to_string(sprites ? 0 : LINES) + " " + line_text(),
                        answer, why))
        return false;
    if (!g_love.command("run " + std::to_string(FRAMES), answer, why)) return false;
    double seconds = 0, cpu = 0;
    if (std::sscanf(answer.c_str(), "seconds %lf cpu %lf", &seconds, &cpu) != 2 || seconds <= 0) {
        why = "LÖVE answered '" + answer + "'";
        return false;
    }
    fps = FRAMES / seconds;
    if (cpu > 0) g_cpu_fps[std::string("love/") + (sprites ? "sprites" : "text")].push_back(FRAMES / cpu);
    return true;
}

void register_pair(const char* what, bool sprites)
{
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register(std::string("player/") + what, round, FRAMES, [sprites](std::string& why) {
            double fps = 0;
            return ours_run(sprites, fps, why) ? fps : 0.0;
        });
        frame_run_register(std::string("love/") + what, round, FRAMES, [sprites](std::string& why) {
            double fps = 0;
            return love_run(sprites, fps, why) ? fps : 0.0;
        });
    }
}

void print_ratio(const char* what, const char* label)
{
    const FrameSeries& o = frame_series(std::string("player/") + what);
    const FrameSeries& l = frame_series(std::string("love/") + what);
    std::printf("%s, player / LÖVE:", label);
    if (o.fps.empty() || l.fps.empty()) {
        std::printf(" no comparison (%s)\n", !o.error.empty() ? o.error.c_str() : !l.error.empty() ? l.error.c_str() : "not run");
        return;
    }
    const double of = bench_median(o.fps), lf = bench_median(l.fps);
    std::printf(" ratio %.2f (player %.1f fps, LÖVE %.1f fps)", of / lf, of, lf);
    const std::vector<double>& oc = g_cpu_fps[std::string("player/") + what];
    const std::vector<double>& lc = g_cpu_fps[std::string("love/") + what];
    if (!oc.empty() && !lc.empty()) {
        const double ocm = bench_median(oc), lcm = bench_median(lc);
        std::printf("; CPU-time ratio %.2f (%.1f and %.1f frames per CPU second)", ocm / lcm, ocm, lcm);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    if (const char* r = std::getenv("DRAWING_BENCH_ROUNDS"); r && std::atoi(r) > 0) ROUNDS = std::atoi(r);
    if (const char* f = std::getenv("DRAWING_BENCH_FRAMES"); f && std::atoi(f) > 0) FRAMES = std::atoi(f);
    std::printf("LP_NUM_THREADS=%s, %d rounds of %d frames, sides interleaved\n", std::getenv("LP_NUM_THREADS"),
                ROUNDS, FRAMES);
    benchmark::Initialize(&argc, argv);
    register_pair("sprites", true);
    register_pair("text", false);
    benchmark::RunSpecifiedBenchmarks();
    g_love.stop();
    if (!g_png_path.empty()) std::remove(g_png_path.c_str());
    std::printf("medians of %d interleaved runs; ratio = player rate / LÖVE rate\n", ROUNDS);
    print_ratio("sprites", "10,000 draw_sprite_ext calls a frame from byte code");
    print_ratio("text", "10,000 characters a frame through draw_text from byte code");
    benchmark::Shutdown();
    return 0;
}
