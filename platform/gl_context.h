// platform/gl_context.h: an OpenGL 3.3 core context on a window, with its entry points loaded.
#pragma once
#include <string>

struct PlatformWindow;

struct GlContext {
    void* handle = nullptr;      ///< SDL_GLContext; null when there is none
    PlatformWindow* window = nullptr;
    int major = 0, minor = 0;    ///< version the driver gave
};

/// Creates a context on `window`, makes it current and loads `g_gl`. False with `why` when the
/// driver cannot give OpenGL 3.3 core or lacks an entry point; nothing is left behind then.
[[nodiscard]] bool gl_context_create(GlContext& ctx, PlatformWindow& window, std::string& why);
void gl_context_destroy(GlContext& ctx);
/// Shows the back buffer. `interval` 0 presents at once, 1 waits for the display's refresh.
void gl_context_swap(GlContext& ctx);
bool gl_context_set_swap_interval(int interval);
/// Keeps the OpenGL driver libraries loaded so far resident for the rest of the process.
void gl_driver_pin();
