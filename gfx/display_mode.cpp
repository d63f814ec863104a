// gfx/display_mode.cpp: a plain frame wait, display queries and deferred display changes.
#include "gfx/display_mode.h"

#include <cstdint>

#include "data/game_options.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "gfx/device.h"
#include "gfx/device_steps.h"
#include "gfx/main_window.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gfx/frame_pacer.h"
#include "platform/display.h"
#include "platform/pointer.h"
#include "platform/sdl_window.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"

// Answers display queries and carries out window-size and full-screen changes in stages, while the
// desktop mode itself stays as it is. A pending change lives in g_pending_client_width and
// g_pending_client_height (negative means none) and in g_display_change_countdown.
// display_change_tick resizes the window while the countdown is above 1; at 1, display_reset frees
// the surfaces, rebuilds the window's targets and restores the drawing state. The frame pacer
// shares that countdown and takes its rate from g_gfx_frame_rate.
double g_gfx_frame_rate = 0.0;

bool gfx_frame_pacing_wait()
{
    // The last argument is true when the next display_change_tick would reset the display.
    return frame_pacer_wait(g_pacer, g_gfx_frame_rate, g_display_change_countdown == 1);
}

void gfx_refresh_measure()
{
    if (!g_main_window) return;
    const int monitor = sdl_window_display_index(*g_main_window);
    int w = 0, h = 0, hz = 0, bits = 0;
    // An unreadable mode counts as a rate of 0, so the pacer is still told which monitor the
    // window is on.
    if (monitor < 0 || !display_current_mode(monitor, w, h, hz, bits)) hz = 0;
    frame_pacer_refresh(g_pacer, monitor, float(hz));
}

int display_get_frequency()
{
    int w = 0, h = 0, hz = 0, bits = 0;
    // Display 0 is asked, whichever monitor the window is on; gfx_refresh_measure asks the
    // window's own.
    if (!display_current_mode(0, w, h, hz, bits) || hz <= 0) return -1;
    return hz;
}

int display_test_all(int width, int height, int frequency, int depth)
{
    // Desktop modes are not changed here: a request succeeds when it asks for the mode in use.
    int w = 0, h = 0, hz = 0, bits = 0;
    if (!display_current_mode(0, w, h, hz, bits)) return 0;
    // On a 1920 x 1080 desktop at 60 Hz, a request of (1920, 0, 60, 0) answers 1, while (1280, 0,
    // 0, 0) answers 0 because 1280 differs from w.
    if (width > 0 && width != w) return 0;
    if (height > 0 && height != h) return 0;
    if (frequency > 0 && frequency != hz) return 0;
    if (depth > 0 && depth != bits) return 0;
    return 1;
}

int display_set_all(int width, int height, int frequency, int depth) { return display_test_all(width, height, frequency, depth); }
// The zeros skip their tests, so only the values named by the caller have to match.
int display_set_size(int width, int height) { return display_set_all(width, height, 0, 0); }
int display_set_frequency(int frequency) { return display_set_all(0, 0, frequency, 0); }
int display_set_depth(int depth) { return display_set_all(0, 0, 0, depth); }

int display_mouse_x()
{
    int x = 0, y = 0;
    pointer_global_position(x, y);
    return x;
}

int display_mouse_y()
{
    int x = 0, y = 0;
    pointer_global_position(x, y);
    return y;
}

void display_mouse_set(int x, int y)
{
    if (g_window_focus) pointer_warp_global(x, y);
}

int display_get_depth()
{
    int width = 0, height = 0, bits = 0;
    if (!display_desktop_mode(width, height, bits)) return -1;
    // A mode that reads back with a depth of 0 also answers -1.
    return bits > 0 ? bits : -1;
}

// Width and height come from the size stored in g_gfx, not from a fresh query as the depth does.
int display_get_width() { return g_gfx.desktop_right; }
int display_get_height() { return g_gfx.desktop_bottom; }

void screen_get_size(int& width, int& height)
{
    width = g_gfx.draw_width;
    height = g_gfx.draw_height;
}

void gpu_set_draw_size(int w, int h)
{
    int ww = 0, wh = 0;
    gfx_window_size(ww, wh);
    // Capped at the window; without one (programs that draw into surfaces only) as asked.
    if (ww > 0 && w > ww) w = ww;
    // Each axis is capped alone: 1024 x 500 in an 800 x 600 window becomes 800 x 500, without
    // keeping the proportions.
    if (wh > 0 && h > wh) h = wh;
    // With an unchanged size neither the viewport nor the projection is sent again.
    if (w == g_gfx.draw_width && h == g_gfx.draw_height) return;
    g_gfx.draw_width = w;
    g_gfx.draw_height = h;
    if (g_gfx.ready) {
        // Vertices already batched were meant for the old viewport, so they are drawn before it
        // changes.
        gfx_batch_flush();
        gfx_set_viewport_scissor(0, 0, w, h);
    }
    gpu_set_view_projection(0, 0, float(w), float(h), 0);
}

void display_change_step()
{
    // Full-screen changes are left to window_apply_mode_change; a resize step needs both pending
    // sizes set.
    if (g_window_fullscreen || g_pending_client_width < 0 || g_pending_client_height < 0 || !g_main_window) return;
    int w = 0, h = 0;
    sdl_window_get_drawable_size(*g_main_window, w, h);
    if (w != g_pending_client_width || h != g_pending_client_height)
        sdl_window_set_size(*g_main_window, g_pending_client_width, g_pending_client_height);
    // While the window is still smaller than asked, gpu_set_draw_size caps this size, and a later
    // step can raise it.
    gpu_set_draw_size(g_pending_client_width, g_pending_client_height);
}

void window_apply_mode_change()
{
    GraphicsDevice& d = g_gfx;
    frame_pacer_fresh_chance(g_pacer);
    const bool leaving_fullscreen = !g_window_fullscreen && g_remembered_windowed_width > 0;
    if (leaving_fullscreen) {
        // A size asked for explicitly wins over the one remembered from before full screen.
        if (g_pending_client_width < 0) {
            g_pending_client_width = g_remembered_windowed_width;
            g_pending_client_height = g_remembered_windowed_height;
        }
        // Forgotten once used, so the next windowed change is not taken for leaving full screen
        // again.
        g_remembered_windowed_width = g_remembered_windowed_height = -1;
    }
    d.fullscreen_wish = g_window_fullscreen;
    int tw = g_pending_client_width >= 0 ? g_pending_client_width : d.backbuffer_width;
    int th = g_pending_client_height >= 0 ? g_pending_client_height : d.backbuffer_height;
    if (g_main_window) {
        if (!g_window_fullscreen) {
            // Full screen is left before the drawable is measured, so the comparison below sees
            // the windowed size.
            if (sdl_window_is_fullscreen(*g_main_window)) sdl_window_set_fullscreen(*g_main_window, false);
            int w = 0, h = 0;
            sdl_window_get_drawable_size(*g_main_window, w, h);
            if (w != tw || h != th) sdl_window_set_size(*g_main_window, tw, th);
        } else {
            int desktop_w = 0, desktop_h = 0, bits = 0;
            // Full screen takes the desktop's size; if that cannot be read, the pending or back
            // buffer size stands.
            if (display_desktop_mode(desktop_w, desktop_h, bits)) {
                tw = desktop_w;
                th = desktop_h;
            }
        }
        gfx_create_swap_chain(g_main_window, tw, th, d.init_flags);
        if (g_window_fullscreen && !d.fullscreen_actual) g_window_fullscreen_failed = true;
        int w = 0, h = 0;
        // Measured again because the window may not have ended up at tw x th; a zero measurement
        // falls back to those.
        sdl_window_get_drawable_size(*g_main_window, w, h);
        d.swap_width = d.backbuffer_width = w > 0 ? w : tw;
        d.swap_height = d.backbuffer_height = h > 0 ? h : th;
    }
    gfx_recreate_frame_texture();
    gpu_set_draw_size(d.backbuffer_width, d.backbuffer_height);
    gfx_clear(0, 1.0f, 0, 7);
    // Cleared last, as the target size above is worked out from them.
    g_pending_client_width = g_pending_client_height = -1;
}

bool display_reset()
{
    // Surfaces do not outlive a display change: scripts see them gone (surface_exists) and make
    // them again; the application surface is made again when the next frame draws.
    surface_free_all();
    window_apply_mode_change();
    gfx_clear(0, 1.0f, 0, 7);
    // State is restored after the rebuild and the clears, through the store that matches the
    // game's format.
    if (g_format.new_systems) g_render_states.apply_all();
    else gpu_restore_state();
    return true;
}

void display_change_tick()
{
    // A countdown of 3 gives two resize steps, at 3 and 2, then the reset on the third tick; 0
    // does nothing.
    if (g_display_change_countdown > 1) {
        display_change_step();
        --g_display_change_countdown;
    } else if (g_display_change_countdown == 1) {
        display_reset();
        g_display_change_countdown = 0;
    }
}

bool display_setup()
{
    if (g_option_display_change) {
        DisplayMode m = display_mode_from_codes(g_option_resolution_code, g_option_frequency_code,
                                                g_option_depth_code);
        // The desktop mode is never switched: the change succeeds only when it asks for the mode in use.
        const int changed = display_set_all(m.width, m.height, m.frequency, m.depth);
        // A refusal is only logged, and start-up goes on in the desktop mode.
        load_log_info("Display change to %d x %d, %d Hz, depth %d: %s", m.width, m.height, m.frequency, m.depth,
                      changed ? "the mode in use" : "refused, the desktop mode stays");
    }
    load_log_info("Graphics device for a %d x %d window", g_window_width, g_window_height);
    // The caller makes the background and sprite textures on the new device right after this (the
    // picture stores sit above the device); at the first start-up both stores are still empty, as
    // the data file loads after the device.
    return gpu_init(g_main_window, g_window_width, g_window_height, g_game_flags);
}
