// data/sprite_store.cpp: the game's sprites, looked up by name.
// Seam: the sprite chunk is not read yet, so no name is a sprite.
#include "data/sprite_store.h"

int32_t sprite_find(const char*) { return -1; }
