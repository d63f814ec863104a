// platform/sdl_window.cpp: creating and changing the SDL window.
#include "platform/sdl_window.h"

#include <SDL2/SDL.h>

#include "platform/gl_context.h"
#include "platform/keyboard_state.h"

bool sdl_window_create(PlatformWindow& w, const WindowDesc& desc, std::string& why)
{
    if (desc.width <= 0 || desc.height <= 0) {
        why = "window size must be positive";
        return false;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* sdl = SDL_CreateWindow(desc.title ? desc.title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       desc.width, desc.height, flags);
    if (!sdl) {
        why = std::string("window creation failed: ") + SDL_GetError();
        return false;
    }
    gl_driver_pin();  // SDL loaded the OpenGL library for this window
    w = PlatformWindow{};
    w.sdl = sdl;
    w.id = SDL_GetWindowID(sdl);
    SDL_GetWindowSize(sdl, &w.width, &w.height);
    return true;
}

namespace {

// Drops a queued event of the window whose id `data` points at: window ids are handed out
// afresh when the video subsystem starts again, so a later window may carry the same id and
// would take the destroyed window's leftover resizes, keys and clicks as its own.
int drop_window_event(void* data, SDL_Event* e)
{
    const uint32_t id = *static_cast<const uint32_t*>(data);
    const uint32_t typed = keyboard_typed_event_type();
    if (typed != 0 && e->type == typed) return e->user.windowID == id ? 0 : 1;
    switch (e->type) {
    case SDL_WINDOWEVENT: return e->window.windowID == id ? 0 : 1;
    case SDL_KEYDOWN: case SDL_KEYUP: return e->key.windowID == id ? 0 : 1;
    case SDL_TEXTINPUT: return e->text.windowID == id ? 0 : 1;
    case SDL_TEXTEDITING: return e->edit.windowID == id ? 0 : 1;
    case SDL_MOUSEMOTION: return e->motion.windowID == id ? 0 : 1;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e->button.windowID == id ? 0 : 1;
    case SDL_MOUSEWHEEL: return e->wheel.windowID == id ? 0 : 1;
    default: return 1;
    }
}

}  // namespace

void sdl_window_destroy(PlatformWindow& w)
{
    if (w.sdl) {
        uint32_t id = SDL_GetWindowID(w.sdl);
        SDL_DestroyWindow(w.sdl);
        SDL_FilterEvents(drop_window_event, &id);
    }
    w = PlatformWindow{};
}

void sdl_window_get_drawable_size(const PlatformWindow& w, int& width, int& height)
{
    width = height = 0;
    if (w.sdl) SDL_GL_GetDrawableSize(w.sdl, &width, &height);
}

void sdl_window_set_size(PlatformWindow& w, int width, int height)
{
    if (!w.sdl || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(w.sdl, width, height);
    SDL_GetWindowSize(w.sdl, &w.width, &w.height);
}

void sdl_window_set_title(PlatformWindow& w, const char* title)
{
    if (w.sdl) SDL_SetWindowTitle(w.sdl, title ? title : "");
}

void sdl_window_show(PlatformWindow& w, bool visible)
{
    if (!w.sdl) return;
    if (visible) SDL_ShowWindow(w.sdl);
    else SDL_HideWindow(w.sdl);
}

void sdl_window_set_fullscreen(PlatformWindow& w, bool fullscreen)
{
    if (w.sdl) SDL_SetWindowFullscreen(w.sdl, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

int sdl_window_display_index(const PlatformWindow& w) { return w.sdl ? SDL_GetWindowDisplayIndex(w.sdl) : -1; }

bool sdl_window_is_fullscreen(const PlatformWindow& w)
{
    return w.sdl && (SDL_GetWindowFlags(w.sdl) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void sdl_window_update_size(PlatformWindow& w)
{
    if (w.sdl) SDL_GetWindowSize(w.sdl, &w.width, &w.height);
}

void sdl_window_get_position(const PlatformWindow& w, int& x, int& y)
{
    x = y = 0;
    if (w.sdl) SDL_GetWindowPosition(w.sdl, &x, &y);
}

void sdl_window_set_position(PlatformWindow& w, int x, int y)
{
    if (w.sdl) SDL_SetWindowPosition(w.sdl, x, y);
}

void sdl_window_set_size_limits(PlatformWindow& w, int min_width, int min_height, int max_width, int max_height)
{
    if (!w.sdl) return;
    // SDL takes only positive sizes and refuses a maximum below the minimum (or the reverse) as a
    // whole call: a side without a limit is handed as 1 (minimum) or the largest window size
    // (maximum), larger limits are cut to that size, and a maximum below its minimum is raised to
    // it. The maximum is opened first, so a new minimum never meets the old maximum.
    auto side = [](int v, int none) { return v > 0 ? (v < WINDOW_SIZE_LIMIT_NONE ? v : WINDOW_SIZE_LIMIT_NONE) : none; };
    const int min_w = side(min_width, 1), min_h = side(min_height, 1);
    int max_w = side(max_width, WINDOW_SIZE_LIMIT_NONE), max_h = side(max_height, WINDOW_SIZE_LIMIT_NONE);
    if (max_w < min_w) max_w = min_w;
    if (max_h < min_h) max_h = min_h;
    SDL_SetWindowMaximumSize(w.sdl, WINDOW_SIZE_LIMIT_NONE, WINDOW_SIZE_LIMIT_NONE);
    SDL_SetWindowMinimumSize(w.sdl, min_w, min_h);
    SDL_SetWindowMaximumSize(w.sdl, max_w, max_h);
    SDL_GetWindowSize(w.sdl, &w.width, &w.height);
}

void sdl_window_get_size_limits(const PlatformWindow& w, int& min_width, int& min_height, int& max_width,
                                int& max_height)
{
    min_width = min_height = max_width = max_height = 0;
    if (!w.sdl) return;
    SDL_GetWindowMinimumSize(w.sdl, &min_width, &min_height);
    SDL_GetWindowMaximumSize(w.sdl, &max_width, &max_height);
}

void sdl_window_raise(PlatformWindow& w)
{
    if (!w.sdl) return;
    SDL_ShowWindow(w.sdl);
    SDL_RaiseWindow(w.sdl);
}

void sdl_window_get_size(const PlatformWindow& w, int& width, int& height)
{
    width = height = 0;
    if (w.sdl) SDL_GetWindowSize(w.sdl, &width, &height);
}

void sdl_window_minimise(PlatformWindow& w, bool minimise)
{
    if (!w.sdl) return;
    if (minimise)
        SDL_MinimizeWindow(w.sdl);
    else
        SDL_RestoreWindow(w.sdl);
    w.minimised = minimise;
}
