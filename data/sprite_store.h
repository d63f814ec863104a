// data/sprite_store.h: the game's sprites, looked up by name.
#pragma once
#include <cstdint>

/// Index of the sprite with that name, or -1.
int32_t sprite_find(const char* name);
