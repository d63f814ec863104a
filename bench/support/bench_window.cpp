/*
 * Brings up the video layer, the window and the graphics device in that order and takes them down
 * in reverse, so each successful open needs one close.
 */
#include "bench/support/bench_window.h"

#include "gfx/device.h"
#include "gfx/main_window.h"
#include "platform/sdl_video.h"

bool bench_window_open(int width, int height, std::string& why)
{
    if (!sdl_video_start(why)) return false;
    window_create(width, height);
    if (!g_main_window || !gpu_init(g_main_window, width, height, 0)) {
        why = "no graphics device";
        // The device has no shutdown here because it never came up.
        if (g_main_window) window_destroy();
        sdl_video_stop();
        return false;
    }
    return true;
}

void bench_window_close()
{
    gpu_shutdown();
    window_destroy();
    sdl_video_stop();
}
