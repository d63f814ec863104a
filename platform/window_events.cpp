// platform/window_events.cpp: SDL's events translated into window events for the program's window procedure.
#include "platform/window_events.h"

#include <SDL2/SDL.h>

#include "platform/keyboard_state.h"
#include "platform/sdl_keys.h"

// Drains SDL's queue and hands each event the program cares about to one handler, as a
// WindowEvent. window_events_pump polls, window_proc translates and calls the handler directly, so
// the handler runs inside the pump. Kinds without a translation are dropped. While no handler is
// set, polled events are lost, not kept for later.
WindowEventHandler g_window_event_handler = nullptr;

namespace {

// SDL numbers the middle button 2 and the right one 3; here they are the other way round. Other
// buttons become 0 and are still delivered.
int mouse_button(uint8_t sdl_button)
{
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

// The window-event kinds the program hears of; false for the others.
bool window_kind(uint8_t sdl_event, WindowEventKind& kind)
{
    switch (sdl_event) {
    // SDL reports this for every change of size, whether made by the user or by the program.
    case SDL_WINDOWEVENT_SIZE_CHANGED: kind = WindowEventKind::SIZE_CHANGED; return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED: kind = WindowEventKind::FOCUS_GAINED; return true;
    case SDL_WINDOWEVENT_FOCUS_LOST: kind = WindowEventKind::FOCUS_LOST; return true;
    case SDL_WINDOWEVENT_MINIMIZED: kind = WindowEventKind::MINIMISED; return true;
    case SDL_WINDOWEVENT_RESTORED: kind = WindowEventKind::RESTORED; return true;
    case SDL_WINDOWEVENT_CLOSE: kind = WindowEventKind::CLOSE; return true;
    default: return false;
    }
}

}  // namespace

void window_proc(const SDL_Event& e)
{
    if (!g_window_event_handler) return;
    WindowEvent w;
    const uint32_t typed = keyboard_typed_event_type();
    // This type is known only at run time, so it cannot be a case label below; 0 is taken as no
    // such type.
    if (typed != 0 && e.type == typed) {
        w.kind = WindowEventKind::KEY_TYPED;
        w.window_id = e.user.windowID;
        // The code already is a virtual key, so it skips the scancode translation that key-down
        // and key-up need.
        w.virtual_key = e.user.code;
        g_window_event_handler(w);
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        w.kind = WindowEventKind::QUIT;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        w.kind = e.type == SDL_KEYDOWN ? WindowEventKind::KEY_DOWN : WindowEventKind::KEY_UP;
        w.window_id = e.key.windowID;
        w.virtual_key = sdl_scancode_to_vk(e.key.keysym.scancode);
        w.repeat = e.key.repeat != 0;
        w.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        break;
    case SDL_TEXTINPUT:
        w.kind = WindowEventKind::TEXT;
        w.window_id = e.text.windowID;
        w.text = e.text.text;
        break;
    case SDL_MOUSEMOTION:
        w.kind = WindowEventKind::MOUSE_MOTION;
        w.window_id = e.motion.windowID;
        w.x = e.motion.x;
        w.y = e.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        w.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::MOUSE_BUTTON_DOWN : WindowEventKind::MOUSE_BUTTON_UP;
        w.window_id = e.button.windowID;
        w.button = mouse_button(e.button.button);
        w.x = e.button.x;
        w.y = e.button.y;
        break;
    case SDL_MOUSEWHEEL:
        w.kind = WindowEventKind::MOUSE_WHEEL;
        w.window_id = e.wheel.windowID;
        // A flipped wheel reports its movement with the sign reversed; negating it gives both
        // modes one direction, so a flipped -1 arrives as 1.
        w.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        // Arrival and removal become the same event, with no device named in it.
        w.kind = WindowEventKind::DEVICES_CHANGED;
        break;
    case SDL_WINDOWEVENT:
        // An unlisted window event leaves here, before the handler call at the end.
        if (!window_kind(e.window.event, w.kind)) return;
        w.window_id = e.window.windowID;
        break;
    default:
        return;
    }
    g_window_event_handler(w);
}

void window_events_pump()
{
    // The loop runs until the queue is empty, so events queued by the handler meanwhile are
    // handled in the same call.
    SDL_Event e;
    while (SDL_PollEvent(&e)) window_proc(e);
}
