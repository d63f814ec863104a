// platform/window_events.h: the window system's events, translated into one plain record and
// handed to the program's window procedure.
#pragma once
#include <cstdint>

union SDL_Event;

/// What happened.
enum class WindowEventKind : uint8_t {
    QUIT,               ///< the application was asked to quit
    KEY_DOWN,
    KEY_UP,
    TEXT,               ///< typed text
    MOUSE_MOTION,
    MOUSE_BUTTON_DOWN,
    MOUSE_BUTTON_UP,
    MOUSE_WHEEL,
    SIZE_CHANGED,
    FOCUS_GAINED,
    FOCUS_LOST,
    MINIMISED,
    RESTORED,
    CLOSE,              ///< the user asked to close the window
    DEVICES_CHANGED,    ///< a joystick was attached or detached
    KEY_TYPED,          ///< a made-up key-down asks for its key's character (real keys come as TEXT)
};

/// One event; only the fields of its kind are set.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::QUIT;
    uint32_t window_id = 0;       ///< the window it belongs to (PlatformWindow::id); 0 for QUIT
    int virtual_key = 0;          ///< KEY_*: the virtual key code (platform/sdl_keys.h), 0 for none
    bool repeat = false;          ///< KEY_*: the key was already down
    bool alt = false;             ///< KEY_*: an Alt key is held
    int x = 0, y = 0;             ///< MOUSE_MOTION, MOUSE_BUTTON_*: the pointer in client coordinates
    int button = 0;               ///< MOUSE_BUTTON_*: 1 left, 2 right, 3 middle, 0 any other
    int wheel = 0;                ///< MOUSE_WHEEL: above 0 away from the user (flipped wheels folded in)
    const char* text = nullptr;   ///< TEXT: UTF-8, valid while the handler runs
};

/// The program's window procedure; the program installs it at start-up. Until then events are dropped.
using WindowEventHandler = void (*)(const WindowEvent& event);
extern WindowEventHandler g_window_event_handler;

/// Translates one SDL event and hands it to the window procedure; events of other kinds are dropped.
void window_proc(const SDL_Event& e);
/// Drains the event queue through window_proc.
void window_events_pump();
