// bench/room_draw_bench.cpp: a room of 10,000 sprite instances drawn through the room draw, and a
// 512 x 512-cell tilemap drawn by the room draw's tilemap renderer, each beside SDL's own renderer
// drawing the same quads with SDL_RenderCopy, on the same offscreen driver. The two sides run interleaved (player, SDL, player, ...) for ROUNDS rounds, each drawing FRAMES
// frames and reading the last one back so that the GPU has finished; their medians give one line per
// pair: frames a second and player time / SDL time per frame (SDL fps / player fps), below 1 the
// player is faster.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/background.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "bench/support/bench_window.h"
#include "bench/support/frame_runs.h"
#include "bench/support/timing.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "draw/camera_cache.h"
#include "draw/room_contents.h"
#include "draw/room_draw.h"
#include "gfx/device.h"
#include "gfx/device_steps.h"
#include "gfx/main_window.h"
#include "gfx/pixel_read.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/view_ports.h"
#include "platform/sdl_video.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480, SPRITES = 10000, SIDE = 32, FRAMES = 60, ROUNDS = 5;

struct Place {
    float x, y;
};

// The same sprite picture and the same places for both sides: a ring with an alpha edge, at
// positions from a fixed linear congruential sequence.
std::vector<uint32_t> sprite_pixels()
{
    std::vector<uint32_t> px(size_t(SIDE) * SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const int dx = x - SIDE / 2, dy = y - SIDE / 2, d2 = dx * dx + dy * dy;
            const uint32_t a = d2 < 14 * 14 ? 255u : d2 < 16 * 16 ? 128u : 0u;
            px[size_t(y) * SIDE + size_t(x)] = a << 24 | uint32_t(40 + 6 * y) << 16 | uint32_t(200 - 5 * x) << 8 | 90u;
        }
    return px;
}

std::vector<Place> places()
{
    std::vector<Place> out(SPRITES);
    uint32_t s = 12345;
    for (Place& p : out) {
        s = s * 1103515245u + 12345u;
        p.x = float(s >> 8 & 0x3FF) * WIN_W / 1024.0f;
        s = s * 1103515245u + 12345u;
        p.y = float(s >> 8 & 0x3FF) * WIN_H / 1024.0f;
    }
    return out;
}

// Draws one frame to settle caches, then FRAMES frames, the last read back so that the GPU has
// finished; frames a second.
template <typename Frame> double timed_frames(Frame frame)
{
    frame(false);
    const auto wall = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; ++f) frame(f + 1 == FRAMES);
    return FRAMES / bench_seconds_since(wall);
}

// The player's side: video, the main window and the graphics device, and their shut-down.
bool player_device_start(std::string& why)
{
    return bench_window_open(WIN_W, WIN_H, why);
}

void player_device_stop()
{
    texture_slots_free_all();
    bench_window_close();
}

// SDL's side: a hidden window, its OpenGL renderer and one blended texture of the given pixels.
struct SdlSide {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    bool start(int tex_w, int tex_h, const std::vector<uint32_t>& pixels, std::string& why)
    {
        if (!sdl_video_start(why)) return false;
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        window = SDL_CreateWindow("bench", 0, 0, WIN_W, WIN_H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, tex_w, tex_h)
                           : nullptr;
        if (!texture) {
            why = "SDL's renderer is not available";
            stop();
            return false;
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), tex_w * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_GL_SetSwapInterval(0);
        return true;
    }
    void clear()
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    void present(bool read_back)
    {
        if (read_back) {
            const SDL_Rect one{0, 0, 1, 1};
            uint32_t pixel = 0;
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
        }
        SDL_RenderPresent(renderer);
    }
    void stop()
    {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        sdl_video_stop();
    }
};

// Frames a second of the room draw: one room, one object, SPRITES instances at equal depth.
double player_run(std::string& why)
{
    if (!player_device_start(why)) return 0;
    g_format.new_systems = false;
    g_app_surface = AppSurfaceState();
    hooks_install();
    camera_cache_clear();
    const std::vector<uint32_t> px = sprite_pixels();
    const int32_t sprite = sprite_add_from_pixels(px.data(), SIDE, SIDE, 1, false, false, true, SIDE / 2, SIDE / 2);
    Room room;
    room_init(&room);
    room.width = WIN_W;
    room.height = WIN_H;
    ObjectDefinition plain;
    event_map_init(plain.events, 8);
    std::vector<Instance*> instances;
    Instance* prev = nullptr;
    for (const Place& p : places()) {
        Instance* i = instance_init(p.x, p.y, 100001 + int32_t(instances.size()), 0, false);
        i->object = &plain;
        i->sprite_index = sprite;
        i->flags |= INSTANCE_VISIBLE;
        i->room_prev = prev;
        if (prev) prev->room_next = i;
        else room.active.head = i;
        prev = i;
        ++room.active.count;
        instances.push_back(i);
    }
    room.active.tail = prev;

    auto frame = [&](bool read_back) {
        if (!gpu_begin_frame()) return;
        room_draw(&room);
        gfx_end_frame();
        if (read_back) std::free(gfx_read_texture_region(g_frame_texture, 0, 0, 1, 1));
    };
    const double fps = timed_frames(frame);

    for (Instance* i : instances) {
        i->object = nullptr;
        instance_delete(i);
    }
    room.active = RoomInstanceList{};
    room_destroy(&room);
    surface_free_all();
    sprite_store_delete_all();
    g_app_surface = AppSurfaceState();
    player_device_stop();
    return sprite >= 0 ? fps : (why = "no sprite", 0);
}

// Frames a second of SDL's renderer: one texture of the same pixels copied to the same places.
double sdl_run(std::string& why)
{
    SdlSide sdl;
    if (!sdl.start(SIDE, SIDE, sprite_pixels(), why)) return 0;
    const std::vector<Place> at = places();
    const double fps = timed_frames([&](bool read_back) {
        sdl.clear();
        for (const Place& p : at) {
            const SDL_FRect dst{p.x - SIDE / 2, p.y - SIDE / 2, float(SIDE), float(SIDE)};
            SDL_RenderCopyF(sdl.renderer, sdl.texture, nullptr, &dst);
        }
        sdl.present(read_back);
    });
    sdl.stop();
    return fps;
}

// The tile set: 4 columns x 2 rows of 8 x 8 tiles, each with a 1-pixel border (a 40 x 20 image); the map
// is 512 x 512 cells of tiles 1 to 7 with every eighth cell empty. Both sides draw what the window
// shows: the renderer is given the window's rectangle (as the room draw gives it a view's), SDL skips
// the quads outside its viewport.
constexpr int TILE = 8, BORDER = 1, COLUMNS = 4, IMAGE_W = 40, IMAGE_H = 20, MAP = 512;

std::vector<uint32_t> tileset_pixels()
{
    std::vector<uint32_t> px(size_t(IMAGE_W) * IMAGE_H);
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x)
            px[size_t(y) * IMAGE_W + size_t(x)] = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 12) << 8 | uint32_t(x ^ y);
    return px;
}

std::vector<uint32_t> map_cells()
{
    std::vector<uint32_t> cells(size_t(MAP) * MAP);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint32_t(i % 8);
    return cells;
}

Background* g_tileset = nullptr;

double player_tilemap_run(std::string& why)
{
    if (!player_device_start(why)) return 0;
    const std::vector<uint32_t> px = tileset_pixels();
    std::vector<uint8_t> ids;  // 8 tiles x 1 frame, little-endian words: tile i shows image tile i
    for (int32_t i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) ids.push_back(uint8_t(uint32_t(i) >> (8 * k)));
    Background tileset;
    tileset.width = IMAGE_W;
    tileset.height = IMAGE_H;
    tileset.texture_slot = texture_create(IMAGE_W, IMAGE_H, px.data(), px.size() * 4);
    tileset.tile_width = tileset.tile_height = TILE;
    tileset.tileset_words[0] = tileset.tileset_words[1] = BORDER;
    tileset.tileset_words[2] = COLUMNS;
    tileset.frames_per_tile = 1;
    tileset.tile_count = 8;
    tileset.tile_ids = ids.data();
    TexturePageEntry entry;
    entry.source_width = entry.target_width = entry.bounding_width = IMAGE_W;
    entry.source_height = entry.target_height = entry.bounding_height = IMAGE_H;
    entry.texture = int16_t(tileset.texture_slot);
    tileset.page_entry = &entry;
    g_tileset = &tileset;
    g_room_background_lookup_test_seam = [](int32_t index) -> Background* { return index == 0 ? g_tileset : nullptr; };
    g_tile_mask = 0xFFFFFFFFu;
    std::vector<uint32_t> cells = map_cells();
    TilemapElement map;
    map.tileset = 0;
    map.width = MAP;
    map.height = MAP;
    map.cells = cells.data();
    const int rect[4] = {0, 0, WIN_W, WIN_H};

    auto frame = [&](bool read_back) {
        if (!gpu_begin_frame()) return;
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        tilemap_draw(rect, nullptr, map, 0, 0, 0);
        gfx_end_frame();
        if (read_back) std::free(gfx_read_texture_region(g_frame_texture, 0, 0, 1, 1));
    };
    const double fps = timed_frames(frame);

    map.cells = nullptr;
    tileset.tile_ids = nullptr;
    tileset.page_entry = nullptr;
    texture_free(tileset.texture_slot);
    tileset.texture_slot = -1;
    g_tileset = nullptr;
    g_room_background_lookup_test_seam = background_get;
    player_device_stop();
    return fps;
}

double sdl_tilemap_run(std::string& why)
{
    SdlSide sdl;
    if (!sdl.start(IMAGE_W, IMAGE_H, tileset_pixels(), why)) return 0;
    const std::vector<uint32_t> cells = map_cells();
    const double fps = timed_frames([&](bool read_back) {
        sdl.clear();
        for (int cy = 0; cy < MAP; ++cy)
            for (int cx = 0; cx < MAP; ++cx) {
                const uint32_t tile = cells[size_t(cy) * MAP + size_t(cx)];
                if (tile == 0) continue;
                const SDL_Rect src{int(tile % COLUMNS) * (TILE + 2 * BORDER) + BORDER,
                                   int(tile / COLUMNS) * (TILE + 2 * BORDER) + BORDER, TILE, TILE};
                const SDL_Rect dst{cx * TILE, cy * TILE, TILE, TILE};
                SDL_RenderCopy(sdl.renderer, sdl.texture, &src, &dst);
            }
        sdl.present(read_back);
    });
    sdl.stop();
    return fps;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register("player_room_draw", round, FRAMES, player_run);
        frame_run_register("sdl_render_copy", round, FRAMES, sdl_run);
    }
    for (int round = 0; round < ROUNDS; ++round) {
        frame_run_register("player_tilemap", round, FRAMES, player_tilemap_run);
        frame_run_register("sdl_tilemap", round, FRAMES, sdl_tilemap_run);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto report = [](const char* what, const char* player, const char* sdl) {
        const FrameSeries& p = frame_series(player);
        const FrameSeries& s = frame_series(sdl);
        if (p.fps.empty() || s.fps.empty()) {
            std::printf("%s: no ratio (%s)\n", what, !p.error.empty() ? p.error.c_str() : s.error.c_str());
            return;
        }
        const double pf = bench_median(p.fps), sf = bench_median(s.fps);
        std::printf("%s, %dx%d window: player %.1f fps (%.2f ms a frame), SDL_RenderCopy %.1f fps (%.2f ms); "
                    "ratio %.2f\n",
                    what, WIN_W, WIN_H, pf, 1000 / pf, sf, 1000 / sf, sf / pf);
    };
    report("room draw of 10000 sprite instances 32x32", "player_room_draw", "sdl_render_copy");
    report("tilemap of 512x512 cells of 8x8 tiles", "player_tilemap", "sdl_tilemap");
    benchmark::Shutdown();
    return 0;
}
