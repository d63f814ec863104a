// platform/sdl_video.cpp: counted start-up of SDL's video subsystem.
#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

namespace {
int g_sdl_video_users = 0;  // main thread only, like every SDL video call
}

bool sdl_video_start(std::string& why)
{
    if (g_sdl_video_users > 0) {
        ++g_sdl_video_users;
        return true;
    }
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
