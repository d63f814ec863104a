// gfx/main_window.cpp: creating the main window, its event procedure and the window operations.
#include "gfx/main_window.h"

#include <string>

#include "data/general_info.h"
#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "platform/pointer.h"
#include "platform/sdl_window.h"
#include "platform/window_events.h"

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
bool g_window_fullscreen_switch_option = true;
WindowInputHooks g_window_input;
bool g_window_cursor_option = true;

namespace {

// Game flag bits that shape the window.
constexpr uint32_t FLAG_FULLSCREEN = 0x1, FLAG_KEEP_ASPECT = 0x10, FLAG_SHOW_CURSOR = 0x20, FLAG_RESIZABLE = 0x40,
                   FLAG_BORDERLESS = 0x4000;
constexpr int DISPLAY_CHANGE_FRAMES = 10;  // lets a series of resize events settle before rebuilding

PlatformWindow g_window_storage;
std::string g_caption;
bool g_caption_set = false;
uint32_t g_window_colour = 0xFF000000u;
bool g_skip_next_size = false;
int g_mouse_capture_count = 0;

template <typename... Args, typename... Params>
void input_call(void (*hook)(Params...), Args... args)
{
    if (hook) hook(args...);
}

constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_RETURN = 0x0D;
constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// Keys go to the keyboard state as their virtual key; alt and control are reported both as the
// generic key and as their side, shift only as the generic key.
void key_message(const WindowEvent& k, bool down)
{
    const int vk = k.virtual_key;
    if (!vk) return;
    const uint32_t data = k.repeat ? 1u : 0u;  // the key was already down
    auto send = [&](int code) {
        if (down) input_call(g_window_input.key_down, code, data);
        else input_call(g_window_input.key_up, code);
    };
    switch (vk) {
    case VK_LMENU: case VK_RMENU: send(VK_MENU); send(vk); break;
    case VK_LCONTROL: case VK_RCONTROL: send(VK_CONTROL); send(vk); break;
    case VK_LSHIFT: case VK_RSHIFT: send(VK_SHIFT); break;
    default: send(vk); break;
    }
    // Backspace, Tab, Enter and Escape type a character too; SDL sends no text for them.
    if (down && (vk == 0x08 || vk == 0x09 || vk == VK_RETURN || vk == 0x1B))
        input_call(g_window_input.char_typed, uint32_t(vk));
    if (down && vk == VK_RETURN && k.alt && !k.repeat && g_window_fullscreen_switch_option)
        window_set_fullscreen(!g_window_fullscreen);
}

int g_cursor_constant = 0;
int g_limits[4] = {0, 0, 0, 0};  // min width, min height, max width, max height

// System cursors by table index (index 1 is no cursor).
constexpr SystemCursor CURSOR_TABLE[15] = {
    SystemCursor::ARROW, SystemCursor::ARROW, SystemCursor::CROSSHAIR, SystemCursor::IBEAM,
    SystemCursor::SIZE_NESW, SystemCursor::SIZE_NS, SystemCursor::SIZE_NWSE, SystemCursor::SIZE_WE,
    SystemCursor::ARROW, SystemCursor::WAIT, SystemCursor::HAND, SystemCursor::NO,
    SystemCursor::WAIT_ARROW, SystemCursor::ARROW, SystemCursor::SIZE_ALL,
};
// Cursor constant 0 .. -22 to table index. There is no up-arrow or help cursor: those show the arrow.
constexpr int CURSOR_INDEX[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

// Shows the cursor the constant names, or none: with the cursor option off, or for "no cursor".
// Constants outside 0 .. -22 leave the cursor as it is.
void cursor_apply()
{
    if (!g_main_window || g_cursor_constant > 0 || g_cursor_constant < -22) return;
    const int index = CURSOR_INDEX[-g_cursor_constant];
    if (!g_window_cursor_option || index == 1) {
        pointer_show(false);
        return;
    }
    pointer_set_system_cursor(CURSOR_TABLE[index]);
    pointer_show(true);
}

// Hands the stored limits to the window; a side without a limit is handed as none.
void apply_limits()
{
    if (!g_main_window) return;
    sdl_window_set_size_limits(*g_main_window, g_limits[0], g_limits[1], g_limits[2], g_limits[3]);
    // What the window now holds, as the window system reports it.
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    sdl_window_get_size_limits(*g_main_window, min_w, min_h, max_w, max_h);
    gfx_log_debug("window size limits %d x %d to %d x %d", min_w, min_h, max_w, max_h);
}

// Header flag bits 0x200, 0x400 and 0x800, read as one number.
constexpr uint32_t DISPLAY_MODE_SHIFT = 9, DISPLAY_MODE_MASK = 0x7;


}  // namespace

void window_create(int width, int height)
{
    if (g_main_window) return;
    int screen_w = width, screen_h = height;
    int desktop_w = 0, desktop_h = 0, bits = 0;
    if (display_desktop_mode(desktop_w, desktop_h, bits)) {
        screen_w = desktop_w;
        screen_h = desktop_h;
    }
    const bool keep_aspect = (g_game_flags & FLAG_KEEP_ASPECT) != 0;
    const bool borderless = (g_game_flags & FLAG_BORDERLESS) != 0;
    // A decorated window loses the usable-bounds margin (panels, title bar) from the height it may take.
    int available_h = screen_h;
    int usable_x = 0, usable_y = 0, usable_w = 0, usable_h = 0;
    if (!borderless && display_usable_bounds(usable_x, usable_y, usable_w, usable_h) && usable_h > 0 && usable_h < screen_h)
        available_h = usable_h;
    window_fit_size(width, height, screen_w, available_h, keep_aspect);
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
    g_cursor_constant = (g_game_flags & FLAG_SHOW_CURSOR) && g_window_cursor_option ? 0 : -1;
    cursor_apply();
}

void window_fit_size(int& width, int& height, int screen_w, int available_h, bool keep_aspect)
{
    if (width > screen_w && width > 0) {
        if (keep_aspect) height = int(float(screen_w) / float(width) * float(height));
        width = screen_w;
    }
    if (height > available_h && height > 0) {
        if (keep_aspect) width = int(float(available_h) / float(height) * float(width));
        height = available_h;
    }
}

void window_destroy()
{
    pointer_cursors_free();
    if (!g_main_window) return;
    sdl_window_destroy(*g_main_window);
    g_main_window = nullptr;
}

void window_state_reset()
{
    g_pending_client_width = g_pending_client_height = -1;
    g_remembered_windowed_width = g_remembered_windowed_height = -1;
    g_display_change_countdown = 0;
    g_size_changed = false;
    g_skip_next_size = false;
    g_window_fullscreen = false;
    g_window_fullscreen_failed = false;
    g_window_focus = true;
    for (int& limit : g_limits) limit = 0;
    g_cursor_constant = 0;
    g_window_colour = 0xFF000000u;
    g_window_cursor_option = true;
    g_window_fullscreen_switch_option = true;
    g_mouse_capture_count = 0;
}

void main_window_event(const WindowEvent& e)
{
    if (e.kind == WindowEventKind::QUIT) {
        g_window_close_requested = true;
        return;
    }
    if (e.kind == WindowEventKind::DEVICES_CHANGED) {
        input_call(g_window_input.devices_changed);
        return;
    }
    if (!g_main_window || e.window_id != g_main_window->id) return;
    switch (e.kind) {
    case WindowEventKind::KEY_DOWN:
    case WindowEventKind::KEY_UP:
        key_message(e, e.kind == WindowEventKind::KEY_DOWN);
        return;
    case WindowEventKind::KEY_TYPED:
        input_call(g_window_input.key_typed, e.virtual_key);
        return;
    case WindowEventKind::TEXT: {
        const char* p = e.text;
        while (p && *p) {
            // One UTF-8 sequence per character; malformed bytes are passed on one at a time.
            const uint8_t b = uint8_t(*p);
            int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
            uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
            for (int i = 1; i < len; ++i) {
                const uint8_t c = uint8_t(p[i]);
                if ((c & 0xC0) != 0x80) {
                    len = 1;
                    cp = b;
                    break;
                }
                cp = cp << 6 | (c & 0x3F);
            }
            input_call(g_window_input.char_typed, cp);
            p += len;
        }
        return;
    }
    case WindowEventKind::MOUSE_MOTION:
        input_call(g_window_input.mouse_move, e.x, e.y);
        return;
    case WindowEventKind::MOUSE_BUTTON_DOWN:
    case WindowEventKind::MOUSE_BUTTON_UP: {
        const int button = e.button;
        if (!button) return;
        if (e.kind == WindowEventKind::MOUSE_BUTTON_DOWN) {
            if (++g_mouse_capture_count == 1) pointer_capture(true);
            input_call(g_window_input.mouse_button_down, button, e.x, e.y);
        } else {
            if (--g_mouse_capture_count <= 0) {
                g_mouse_capture_count = 0;
                pointer_capture(false);
            }
            input_call(g_window_input.mouse_button_up, button, e.x, e.y);
        }
        return;
    }
    case WindowEventKind::MOUSE_WHEEL:
        if (g_window_input.mouse_wheel) g_window_input.mouse_wheel(e.wheel);
        return;
    case WindowEventKind::SIZE_CHANGED: {
        sdl_window_update_size(*g_main_window);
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
    case WindowEventKind::FOCUS_GAINED:
        g_window_focus = true;
        input_call(g_window_input.input_clear);
        // A full-screen window minimised when it lost the focus comes back.
        if (g_window_fullscreen) sdl_window_minimise(*g_main_window, false);
        break;
    case WindowEventKind::FOCUS_LOST:
        // Keys held while the focus leaves would never see their release.
        g_window_focus = false;
        input_call(g_window_input.input_clear);
        input_call(g_window_input.os_state_refresh);
        // A full-screen window gets out of the way of the window that took the focus.
        if (g_window_fullscreen) sdl_window_minimise(*g_main_window, true);
        break;
    case WindowEventKind::MINIMISED: g_main_window->minimised = true; break;
    case WindowEventKind::RESTORED: g_main_window->minimised = false; break;
    case WindowEventKind::CLOSE: g_window_close_requested = true; break;
    default: break;
    }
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

int window_display_mode() { return int((g_game_flags >> DISPLAY_MODE_SHIFT) & DISPLAY_MODE_MASK); }

void window_set_caption(const char* text, bool force)
{
    // Only the display modes with a caption take one, unless the caller forces it.
    const int mode = window_display_mode();
    if (!force && mode != 2 && mode != 3) return;
    g_caption = text ? text : "";
    g_caption_set = true;
    message_box_set_caption(g_caption.c_str());  // message boxes carry the window's caption
    if (g_main_window) sdl_window_set_title(*g_main_window, g_caption.c_str());
}

const char* window_get_caption() { return g_caption_set ? g_caption.c_str() : nullptr; }
void window_set_colour(uint32_t colour) { g_window_colour = colour | 0xFF000000u; }
uint32_t window_get_colour() { return g_window_colour & 0xFFFFFFu; }
int gui_get_width() { return g_gui_width; }
int gui_get_height() { return g_gui_height; }

int window_get_x()
{
    int x = 0, y = 0;
    if (g_main_window) sdl_window_get_position(*g_main_window, x, y);
    return x;
}

int window_get_y()
{
    int x = 0, y = 0;
    if (g_main_window) sdl_window_get_position(*g_main_window, x, y);
    return y;
}

void window_set_position(int x, int y)
{
    // SDL places the client area itself: no border or caption allowance is needed here.
    if (g_main_window && !g_window_fullscreen) sdl_window_set_position(*g_main_window, x, y);
}

void window_centre()
{
    if (!g_main_window || g_window_fullscreen) return;
    int w = 0, h = 0;
    sdl_window_get_size(*g_main_window, w, h);
    sdl_window_set_position(*g_main_window, (g_gfx.desktop_right - w) / 2, (g_gfx.desktop_bottom - h) / 2);
}

void window_set_rectangle(int x, int y, int width, int height)
{
    window_set_position(x, y);
    window_set_size(width, height);
    g_size_changed = true;
}

void window_set_min_width(int v) { g_limits[0] = v; apply_limits(); }
void window_set_min_height(int v) { g_limits[1] = v; apply_limits(); }
void window_set_max_width(int v) { g_limits[2] = v; apply_limits(); }
void window_set_max_height(int v) { g_limits[3] = v; apply_limits(); }

void window_set_cursor(int constant)
{
    g_cursor_constant = constant;
    cursor_apply();
}

void window_set_options(bool cursor, bool fullscreen_switch)
{
    g_window_fullscreen_switch_option = fullscreen_switch;
    if (cursor == g_window_cursor_option) return;
    g_window_cursor_option = cursor;
    cursor_apply();
}

bool window_is_foreground() { return g_main_window && g_window_focus; }

void window_bring_to_front()
{
    if (!g_main_window) return;
    sdl_window_raise(*g_main_window);
    gfx_log_debug("the main window is brought to the front");
}

int window_get_cursor() { return g_cursor_constant; }

void window_mouse_set(int x, int y)
{
    if (g_window_focus && g_main_window) pointer_warp(*g_main_window, x, y);
}

int modifier_bits() { return keyboard_modifier_bits(); }

int display_outputs_list(double left, double top, double right, double bottom, DisplayOutputEntry*& out)
{
    out = nullptr;
    const int count = display_count();
    if (count <= 0) return 0;
    out = new DisplayOutputEntry[size_t(count)]();
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        display_bounds(i, x, y, w, h);
        DisplayOutputEntry& e = out[i];
        e.left = x;
        e.top = y;
        e.right = double(x) + w;
        e.bottom = double(y) + h;
        if (right > e.left && e.right > left && bottom > e.top && e.bottom > top) {
            e.clip_left = left > e.left ? left : e.left;
            e.clip_top = top > e.top ? top : e.top;
            e.clip_right = right < e.right ? right : e.right;
            e.clip_bottom = bottom < e.bottom ? bottom : e.bottom;
        }
    }
    return count;
}
