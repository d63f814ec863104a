// world/start/splash.cpp: the start-up splash picture.
//
// The picture is drawn with identity matrices as one textured triangle fan whose corners are the
// letter-box rectangle mapped from window pixels to clip space: the same pixels an orthographic
// projection of the window would give, without disturbing the game's own projection state.
#include "world/start/splash.h"

#include <cstdlib>
#include <cstring>

#include "data/general_info.h"
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "io/sandbox.h"
#include "runtime/clock.h"
#include "runtime/memory.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"

int g_splash_wait_ms = 500;

namespace {

constexpr int SPLASH_FRAMES = 5;
constexpr float EXTENT = 1.0f;   // the window's extent in texture and letter-box units
constexpr float CENTRE = 0.5f;   // share of the margin on each side

Texture* s_texture = nullptr;
bool s_builtin = false;
uint8_t* s_file = nullptr;
size_t s_file_size = 0;
int s_width = 0, s_height = 0;
int s_calls = 0;

bool make_texture()
{
    if (s_texture) return true;
    TextureInfo info;
    if (g_game_flags & GAME_FLAG_SPLASH) {
        s_texture = image_blob_decode(BUILTIN_IMAGE_SPLASH);
        s_builtin = true;
        if (s_texture) {
            s_width = s_texture->width;
            s_height = s_texture->height;
        }
    } else {
        if (!s_file) s_file = file_read_all_game(SPLASH_FILE_NAME, s_file_size);
        if (!s_file) return false;
        // A texture made from a blob keeps it and frees it with free(): it gets its own copy, and
        // the file image stays ours until the splash is freed.
        auto* copy = static_cast<uint8_t*>(std::malloc(s_file_size));
        if (!copy) return false;
        std::memcpy(copy, s_file, s_file_size);
        s_texture = gfx_texture_from_blob(copy, s_file_size, &info, 0, false);
        if (!s_texture) std::free(copy);
        s_builtin = false;
        s_width = info.width;
        s_height = info.height;
    }
    return s_texture && s_width > 0 && s_height > 0;
}

void free_all()
{
    if (s_file) mem_free(s_file);
    s_file = nullptr;
    s_file_size = 0;
    if (s_texture && !s_builtin) gfx_texture_free(s_texture);
    s_texture = nullptr;
}

}  // namespace

void splash_letterbox(int window_w, int window_h, int w, int h, float out[4])
{
    const float W = float(window_w), H = float(window_h);
    out[0] = 0;
    out[1] = 0;
    out[2] = W;
    out[3] = H;
    if (window_w <= 0 || window_h <= 0 || w <= 0 || h <= 0) return;
    const float m = W / H, a = float(w) / float(h);
    if (m > a) {
        const float side = (EXTENT - a / m) * CENTRE * W;
        out[0] = side;
        out[2] = W - side;
    } else if (m < a) {
        const float top = (EXTENT - m / a) * CENTRE * H;
        out[1] = top;
        out[3] = H - top;
    }
}

void splash_draw(int frame)
{
    if (frame < 0) {
        free_all();
        return;
    }
    const bool first = s_calls++ == 0;
    if (make_texture()) {
        const int W = window_client_width(), H = window_client_height();
        float box[4];
        splash_letterbox(W, H, s_width, s_height, box);
        const auto clip_x = [W](float x) { return W > 0 ? 2.0f * x / float(W) - 1.0f : 0.0f; };
        const auto clip_y = [H](float y) { return H > 0 ? 1.0f - 2.0f * y / float(H) : 0.0f; };
        float world[16], view[16], projection[16], identity[16];
        gfx_get_matrix(MATRIX_WORLD, world);
        gfx_get_matrix(MATRIX_VIEW, view);
        gfx_get_matrix(MATRIX_PROJECTION, projection);
        matrix_set_identity(identity);
        gfx_set_matrices(identity, identity, identity);
        auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_FAN, s_texture, VERTEX_FORMAT_TEXTURED, 4));
        if (v) {
            const float l = clip_x(box[0]), t = clip_y(box[1]), r = clip_x(box[2]), b = clip_y(box[3]);
            v[0] = {0, 0, 0xFFFFFFFFu, l, t, 1};
            v[1] = {1, 0, 0xFFFFFFFFu, r, t, 1};
            v[2] = {1, EXTENT, 0xFFFFFFFFu, r, b, 1};
            v[3] = {0, EXTENT, 0xFFFFFFFFu, l, b, 1};
        }
        gfx_batch_flush();
        gfx_set_matrices(world, view, projection);
    }
    // A quit request cuts the pause short.
    if (!first && g_splash_wait_ms > 0) time_sleep_unless_quit(int64_t(g_splash_wait_ms) * 1000);
}

bool splash_available()
{
    return (g_game_flags & GAME_FLAG_SPLASH) != 0 || file_exists_game(SPLASH_FILE_NAME);
}

void splash_show()
{
    if (g_command_line_settings.batch || !splash_available()) return;
    const bool interpolation = gpu_get_tex_filter_stage(0);
    gpu_set_tex_filter_stage(0, true);
    for (int frame = 0; frame < SPLASH_FRAMES; ++frame) {
        if (gpu_begin_frame()) {
            gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
            splash_draw(frame);
            gpu_present(true);
        }
        window_pump_messages();
    }
    gpu_set_tex_filter_stage(0, interpolation);
    splash_draw(-1);
    s_calls = 0;
}
