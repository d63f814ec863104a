// platform/gl_context.cpp: making, using and dropping the OpenGL context through SDL.
#include "platform/gl_context.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <SDL2/SDL.h>

#include "platform/gl_api.h"
#include "platform/sdl_window.h"

namespace {

// Keeps the OpenGL driver libraries resident once they were loaded. SDL unloads its GL library
// when the last GL window goes away, and the EGL vendor unloads the Mesa driver when its display
// is terminated; that tears the whole driver down and loads it again for the next window (context
// re-creation, window re-creation in tests): slow, and the driver's internal allocations become
// unreachable, unowned memory. Pinning only touches libraries that are already loaded.
int pin_library(struct dl_phdr_info* info, size_t, void*)
{
    const char* path = info->dlpi_name;
    if (!path || !*path) return 0;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    if (std::strstr(base, "_dri.so") || std::strncmp(base, "libEGL", 6) == 0 || std::strncmp(base, "libGL", 5) == 0 ||
        std::strncmp(base, "libOpenGL", 9) == 0 || std::strncmp(base, "libglapi", 8) == 0 ||
        std::strncmp(base, "libgallium", 10) == 0)
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

void gl_driver_pin() { dl_iterate_phdr(pin_library, nullptr); }

bool gl_context_create(GlContext& ctx, PlatformWindow& window, std::string& why)
{
    ctx = GlContext{};
    if (!window.sdl) {
        why = "no window for the OpenGL context";
        return false;
    }
    SDL_GLContext c = SDL_GL_CreateContext(window.sdl);
    if (!c) {
        why = std::string("OpenGL 3.3 core context creation failed: ") + SDL_GetError();
        return false;
    }
    gl_driver_pin();
    if (SDL_GL_MakeCurrent(window.sdl, c) != 0) {
        why = std::string("OpenGL context cannot be made current: ") + SDL_GetError();
        SDL_GL_DeleteContext(c);
        return false;
    }
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    if (major < 3 || (major == 3 && minor < 3)) {
        why = "the OpenGL driver gives version " + std::to_string(major) + "." + std::to_string(minor) +
              "; 3.3 core is needed";
        SDL_GL_DeleteContext(c);
        return false;
    }
    if (!gl_api_load(g_gl, why)) {
        SDL_GL_DeleteContext(c);
        return false;
    }
    ctx.handle = c;
    ctx.window = &window;
    ctx.major = major;
    ctx.minor = minor;
    return true;
}

void gl_context_destroy(GlContext& ctx)
{
    if (ctx.handle) {
        if (ctx.window && ctx.window->sdl) SDL_GL_MakeCurrent(ctx.window->sdl, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx.handle));
    }
    ctx = GlContext{};
}

void gl_context_swap(GlContext& ctx)
{
    if (!ctx.handle || !ctx.window || !ctx.window->sdl) return;
    SDL_GL_SwapWindow(ctx.window->sdl);
    // The offscreen driver's swap shows nothing and does not flush: the frame's commands, and a
    // driver block with each frame, pile up in the driver's queue until it empties it, so memory
    // grows with the frame rate. A flush after the swap hands every frame over at once.
    static const bool offscreen = [] {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && std::strcmp(driver, "offscreen") == 0;
    }();
    if (offscreen && g_gl.glFlush) g_gl.glFlush();
}

bool gl_context_set_swap_interval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}
