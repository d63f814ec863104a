// gfx/main_window.cpp: creating the main window, its event procedure and the window operations.
#include "gfx/main_window.h"

#include <SDL2/SDL.h>

#include <string>

#include "data/general_info.h"
#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "platform/sdl_window.h"

PlatformWindow* g_main_window = nullptr;
int g_pending_client_width = -1, g_pending_client_height = -1;
int g_remembered_windowed_width = -1, g_remembered_windowed_height = -1;
int g_display_change_countdown = 0;
bool g_size_changed = false;
bool g_window_focus = true;
bool g_window_fullscreen = false;
bool g_window_fullscreen_failed = false;
bool g_window_close_requested = false;
int g_gui_width = 0, g_gui_height = 0;

namespace {

// Game flag bits that shape the window.
constexpr uint32_t FLAG_FULLSCREEN = 0x1, FLAG_KEEP_ASPECT = 0x10, FLAG_RESIZABLE = 0x40, FLAG_BORDERLESS = 0x4000;
constexpr int DISPLAY_CHANGE_FRAMES = 10;  // lets a series of resize events settle before rebuilding

PlatformWindow g_window_storage;
std::string g_caption;
bool g_caption_set = false;
uint32_t g_window_colour = 0xFF000000u;
bool g_skip_next_size = false;

}  // namespace

void window_create(int width, int height)
{
    if (g_main_window) return;
    int screen_w = width, screen_h = height;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        screen_w = mode.w;
        screen_h = mode.h;
    }
    const bool keep_aspect = (g_game_flags & FLAG_KEEP_ASPECT) != 0;
    const bool borderless = (g_game_flags & FLAG_BORDERLESS) != 0;
    if (width > screen_w) {
        if (keep_aspect) height = int(float(screen_w) / float(width) * float(height));
        width = screen_w;
    }
    // A decorated window loses the usable-bounds margin (panels, title bar) from the height it may take.
    int available_h = screen_h;
    SDL_Rect usable;
    if (!borderless && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.h < screen_h) available_h = usable.h;
    if (height > available_h) {
        if (keep_aspect) width = int(float(available_h) / float(height) * float(width));
        height = available_h;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    g_gui_width = g_window_width > 0 ? g_window_width : width;
    g_gui_height = g_window_height > 0 ? g_window_height : height;
    WindowDesc desc;
    desc.title = "";
    desc.width = width;
    desc.height = height;
    desc.visible = false;  // shown with the first presented frame
    desc.resizable = (g_game_flags & FLAG_RESIZABLE) != 0;
    desc.borderless = borderless;
    if (g_game_flags & FLAG_FULLSCREEN) {
        g_remembered_windowed_width = g_window_width;
        g_remembered_windowed_height = g_window_height;
        g_window_fullscreen = true;
    }
    std::string why;
    if (!sdl_window_create(g_window_storage, desc, why)) {
        gfx_log_error("the main window could not be created: %s", why.c_str());
        return;
    }
    g_main_window = &g_window_storage;
    window_set_caption(g_window_caption_text.c_str(), true);
}

void window_destroy()
{
    if (!g_main_window) return;
    sdl_window_destroy(*g_main_window);
    g_main_window = nullptr;
}

void window_proc(const SDL_Event& e)
{
    if (e.type == SDL_QUIT) {
        g_window_close_requested = true;
        return;
    }
    if (e.type != SDL_WINDOWEVENT || !g_main_window || e.window.windowID != g_main_window->id) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        SDL_GetWindowSize(g_main_window->sdl, &g_main_window->width, &g_main_window->height);
        if (g_window_fullscreen || g_gfx.resizing) break;
        if (g_skip_next_size) {
            g_skip_next_size = false;
            break;
        }
        int w = 0, h = 0;
        sdl_window_get_drawable_size(*g_main_window, w, h);
        // SDL reports our own size changes too, later, from its queue: they are not new requests.
        if (w == g_pending_client_width && h == g_pending_client_height) break;
        if (g_display_change_countdown == 0 && w == g_gfx.swap_width && h == g_gfx.swap_height) break;
        g_size_changed = true;
        g_pending_client_width = (w > 0 && h > 0) ? w : -1;
        g_pending_client_height = (w > 0 && h > 0) ? h : -1;
        g_display_change_countdown = DISPLAY_CHANGE_FRAMES;
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED: g_window_focus = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: g_window_focus = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: g_main_window->minimised = true; break;
    case SDL_WINDOWEVENT_RESTORED: g_main_window->minimised = false; break;
    case SDL_WINDOWEVENT_CLOSE: g_window_close_requested = true; break;
    default: break;
    }
}

void window_events_pump()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) window_proc(e);
}

int window_client_width()
{
    int w = 0, h = 0;
    if (g_main_window) sdl_window_get_drawable_size(*g_main_window, w, h);
    return w;
}

int window_client_height()
{
    int w = 0, h = 0;
    if (g_main_window) sdl_window_get_drawable_size(*g_main_window, w, h);
    return h;
}

void window_set_size(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    g_pending_client_width = width;
    g_pending_client_height = height;
    if ((width == window_client_width() && height == window_client_height()) || g_window_fullscreen) return;
    if (g_display_change_countdown <= DISPLAY_CHANGE_FRAMES && g_display_change_countdown != 1)
        g_display_change_countdown = DISPLAY_CHANGE_FRAMES;
}

bool window_get_fullscreen() { return g_window_fullscreen; }

void window_set_fullscreen(bool on)
{
    if (on == g_window_fullscreen) return;
    if (on) {
        g_remembered_windowed_width = g_gfx.backbuffer_width;
        g_remembered_windowed_height = g_gfx.backbuffer_height;
    }
    g_window_fullscreen = on;
    g_window_fullscreen_failed = false;
    g_display_change_countdown = 1;
}

void window_set_caption(const char* text, bool force)
{
    (void)force;  // every display mode of this platform has a caption
    g_caption = text ? text : "";
    g_caption_set = true;
    if (g_main_window) sdl_window_set_title(*g_main_window, g_caption.c_str());
}

const char* window_get_caption() { return g_caption_set ? g_caption.c_str() : nullptr; }
void window_set_colour(uint32_t colour) { g_window_colour = colour | 0xFF000000u; }
uint32_t window_get_colour() { return g_window_colour & 0xFFFFFFu; }
int gui_get_width() { return g_gui_width; }
int gui_get_height() { return g_gui_height; }
