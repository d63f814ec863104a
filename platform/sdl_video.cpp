// platform/sdl_video.cpp: counted start-up of SDL's video subsystem.
#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int g_sdl_video_users = 0;  // main thread only, like every SDL video call

// Mesa's llvmpipe (the software driver of headless runs) has a second rasterizer for fragment
// shaders whose colour comes only from textures and uniforms. On a render target stored blue
// first, which every single-sampled 8-bit target of this program is, that path mixes up the
// channels of a uniform read through a swizzle (`vec4(u.rgb, 1.0)` comes out red and blue
// swapped) and truncates instead of rounding. None of the built-in programs takes that path
// (each reads the vertex colour), and the frame's copy to the window does not rasterize, so
// turning it off costs only game shaders' speed, which then draw as they should. The driver
// reads the flag when it starts, so it is set before the first video start; a value the user
// gave is kept, with the flag added.
void llvmpipe_linear_rasterizer_off()
{
    static const char FLAG[] = "no_rast_linear";
    const char* now = std::getenv("LP_PERF");
    if (now && std::strstr(now, FLAG)) return;
    const std::string value = now && *now ? std::string(now) + "," + FLAG : std::string(FLAG);
    setenv("LP_PERF", value.c_str(), 1);
}
}  // namespace

bool sdl_video_start(std::string& why)
{
    if (g_sdl_video_users > 0) {
        ++g_sdl_video_users;
        return true;
    }
    llvmpipe_linear_rasterizer_off();
    // The program never chooses the driver itself: the environment (SDL_VIDEODRIVER) does,
    // which is how headless runs pick the offscreen driver.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = std::string("video start-up failed: ") + SDL_GetError();
        return false;
    }
    g_sdl_video_users = 1;
    return true;
}

void sdl_video_stop()
{
    if (g_sdl_video_users <= 0) return;
    if (--g_sdl_video_users == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

const char* sdl_video_driver()
{
    const char* name = g_sdl_video_users > 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}
