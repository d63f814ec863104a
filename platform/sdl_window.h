// platform/sdl_window.h: the program's OS window over SDL2, made ready for an OpenGL 3.3 core context.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

/// How to make a window. Sizes are in window units (pixels on every driver we use).
struct WindowDesc {
    const char* title = "";
    int width = 640;
    int height = 480;
    bool visible = true;      ///< false: created hidden (tests, until the first frame)
    bool resizable = true;
    bool borderless = false;
    bool fullscreen = false;  ///< desktop full screen
};

/// Window state the rest of the program reads; only platform/sdl_window.cpp writes it.
struct PlatformWindow {
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;          ///< SDL's window id, to match events
    int width = 0;            ///< client size as last seen
    int height = 0;
    bool minimised = false;
    bool has_focus = true;
};

/// Creates the window with the OpenGL attributes the renderer needs (3.3 core, RGBA8, 24-bit
/// depth, 8-bit stencil, double-buffered). Video must be started. False with `why` on failure.
[[nodiscard]] bool sdl_window_create(PlatformWindow& w, const WindowDesc& desc, std::string& why);
void sdl_window_destroy(PlatformWindow& w);
/// Size of the drawable area in pixels (may differ from the window size on high-density screens).
void sdl_window_get_drawable_size(const PlatformWindow& w, int& width, int& height);
/// Reads the window's size in window units afresh into `width` and `height`.
void sdl_window_update_size(PlatformWindow& w);
/// The window's size in window units (0 x 0 without a window).
void sdl_window_get_size(const PlatformWindow& w, int& width, int& height);
/// The window's position on the desktop (0, 0 without a window).
void sdl_window_get_position(const PlatformWindow& w, int& x, int& y);
void sdl_window_set_position(PlatformWindow& w, int x, int y);
/// The largest window side; a maximum of this size is no limit at all.
inline constexpr int WINDOW_SIZE_LIMIT_NONE = 16384;
/// Client-size limits; 0 or less on a side is no limit there (a minimum of 1, a maximum of
/// WINDOW_SIZE_LIMIT_NONE). A maximum below its minimum is raised to it. The window is resized at
/// once to fit the limits.
void sdl_window_set_size_limits(PlatformWindow& w, int min_width, int min_height, int max_width, int max_height);
/// The limits the window system holds (all 0 without a window).
void sdl_window_get_size_limits(const PlatformWindow& w, int& min_width, int& min_height, int& max_width,
                                int& max_height);
/// Shows the window and raises it above the others, asking for the input focus.
void sdl_window_raise(PlatformWindow& w);
/// Asks for a new client size; the change arrives as a resize event on most drivers.
void sdl_window_set_size(PlatformWindow& w, int width, int height);
void sdl_window_set_title(PlatformWindow& w, const char* title);
void sdl_window_show(PlatformWindow& w, bool visible);
void sdl_window_set_fullscreen(PlatformWindow& w, bool fullscreen);
/// Index of the display that shows most of the window; -1 when unknown.
int sdl_window_display_index(const PlatformWindow& w);
bool sdl_window_is_fullscreen(const PlatformWindow& w);
/// Minimises the window, or restores a minimised one. Records the request in `minimised` at once
/// (the window system's own event confirms it later; some drivers never send one).
void sdl_window_minimise(PlatformWindow& w, bool minimise);
