// platform/keyboard_state.cpp: SDL's keyboard state read through virtual key codes.
#include "platform/keyboard_state.h"

#include <SDL2/SDL.h>

#include "platform/sdl_keys.h"

namespace {

// Registered with SDL when the first made-up key-down is pushed.
uint32_t g_typed_event_type = 0;

// Scancodes held by made-up key-downs. SDL's key state follows only the keys really pressed, so
// the queries of the key held now add these.
bool g_made_up_held[SDL_NUM_SCANCODES] = {};

// Whether the key of a scancode is held now, really or by a made-up key-down; `keys` is SDL's key
// state of `count` scancodes.
bool scancode_held(const Uint8* keys, int count, int sc)
{
    return (keys && sc < count && keys[sc] != 0) || g_made_up_held[sc];
}

bool side_of(int generic, int vk)
{
    switch (generic) {
    case 16: return vk == 0xA0 || vk == 0xA1;
    case 17: return vk == 0xA2 || vk == 0xA3;
    case 18: return vk == 0xA4 || vk == 0xA5;
    default: return vk == generic;
    }
}

// The first scancode whose virtual key is `vk` (or one side of a generic modifier); 0 when none.
int scancode_of(int vk)
{
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
        if (side_of(vk, sdl_scancode_to_vk(sc))) return sc;
    return 0;
}

}  // namespace

bool keyboard_virtual_key_held(int virtual_key)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || virtual_key <= 0) return false;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
        if (scancode_held(keys, count, sc) && side_of(virtual_key, sdl_scancode_to_vk(sc))) return true;
    return false;
}

bool keyboard_shift_held(bool right)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    return scancode_held(keys, count, right ? SDL_SCANCODE_RSHIFT : SDL_SCANCODE_LSHIFT);
}

bool keyboard_numlock_on() { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_NUM) != 0; }

bool keyboard_key_event_push(int virtual_key, bool down, unsigned window_id)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const int sc = scancode_of(virtual_key);
    if (sc == 0) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.windowID = window_id;
    e.key.keysym.scancode = SDL_Scancode(sc);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    e.key.keysym.mod = SDL_GetModState();
    if (SDL_PushEvent(&e) != 1) return false;
    g_made_up_held[sc] = down;
    if (!down) return true;
    if (g_typed_event_type == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == Uint32(-1)) return true;  // no user event type left: the key types nothing
        g_typed_event_type = type;
    }
    SDL_Event typed{};
    typed.type = g_typed_event_type;
    typed.user.windowID = window_id;
    typed.user.code = virtual_key;
    SDL_PushEvent(&typed);
    return true;
}

uint32_t keyboard_typed_event_type() { return g_typed_event_type; }
