// platform/sdl_keys.h: SDL key and scan codes turned into the virtual key codes games use.
#pragma once
#include <cstdint>

/// The virtual key code of an SDL scancode (letters 0x41.., digits 0x30.., F1 0x70.., arrows 0x25..),
/// with left and right modifier keys kept apart (0xA0..0xA5); 0 when the key has no code.
int sdl_scancode_to_vk(int scancode);
