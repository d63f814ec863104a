// data/font_store.h: the game's fonts, looked up by name.
#pragma once
#include <cstdint>

/// Index of the font with that name, or -1.
int32_t font_find(const char* name);
