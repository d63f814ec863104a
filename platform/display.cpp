// platform/display.cpp: the displays (monitors) and the desktop's display mode over SDL.
#include "platform/display.h"

#include <SDL2/SDL.h>

namespace {

// A mode's depth counts the bits each pixel takes in memory: a desktop of 8-bit red, green and
// blue held in 32-bit words is a 32-bit mode, as games ask for it. The desktop query and the
// current-mode query count alike, so a request for the depth the game was told matches.
int mode_bits_per_pixel(Uint32 format) { return int(SDL_BYTESPERPIXEL(format)) * 8; }

}  // namespace

bool display_desktop_mode(int& width, int& height, int& bits_per_pixel)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    bits_per_pixel = mode_bits_per_pixel(mode.format);
    return true;
}

bool display_usable_bounds(int& x, int& y, int& width, int& height)
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
    x = r.x;
    y = r.y;
    width = r.w;
    height = r.h;
    return true;
}

bool display_current_mode(int index, int& width, int& height, int& refresh_hz, int& bits_per_pixel)
{
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    refresh_hz = mode.refresh_rate;
    bits_per_pixel = mode_bits_per_pixel(mode.format);
    return true;
}

int display_count() { return SDL_GetNumVideoDisplays(); }

bool display_bounds(int index, int& x, int& y, int& width, int& height)
{
    SDL_Rect r{};
    const bool ok = SDL_GetDisplayBounds(index, &r) == 0;
    x = r.x;
    y = r.y;
    width = r.w;
    height = r.h;
    return ok;
}
