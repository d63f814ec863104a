// platform/pointer.cpp: the mouse pointer over SDL.
#include "platform/pointer.h"

#include <SDL2/SDL.h>

#include "platform/sdl_window.h"

namespace {

// Passes pointer and modifier requests on to SDL, and keeps the system cursors it makes in a table
// shared by setting and freeing. A cursor is created on its first use and reused until the table
// is emptied.
constexpr int SHAPE_COUNT = 12;
// Indexed by the SystemCursor value, so the order must match that enum: HAND is 8 and picks the
// ninth entry.
constexpr SDL_SystemCursor SDL_SHAPES[SHAPE_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,
    SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO,        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_SIZEALL,
};
SDL_Cursor* g_shapes[SHAPE_COUNT] = {};

}  // namespace

void pointer_show(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool pointer_set_system_cursor(SystemCursor shape)
{
    const int i = static_cast<int>(shape);
    if (i < 0 || i >= SHAPE_COUNT) return false;
    // A failed creation leaves null, so the next request tries again.
    if (!g_shapes[i]) g_shapes[i] = SDL_CreateSystemCursor(SDL_SHAPES[i]);
    if (!g_shapes[i]) return false;
    SDL_SetCursor(g_shapes[i]);
    return true;
}

void pointer_cursors_free()
{
    for (SDL_Cursor*& c : g_shapes) {
        if (c) SDL_FreeCursor(c);
        // Nulling lets a later request make the shape anew.
        c = nullptr;
    }
}

void pointer_capture(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

void pointer_warp(PlatformWindow& window, int x, int y)
{
    if (window.sdl) SDL_WarpMouseInWindow(window.sdl, x, y);
}

int keyboard_modifier_bits()
{
    const SDL_Keymod m = SDL_GetModState();
    // Either side's key counts: shift with control gives 1 + 4 = 5.
    return ((m & KMOD_SHIFT) ? 1 : 0) | ((m & KMOD_ALT) ? 2 : 0) | ((m & KMOD_CTRL) ? 4 : 0);
}

void pointer_global_position(int& x, int& y)
{
    x = y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&x, &y);
}

void pointer_warp_global(int x, int y)
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
}
