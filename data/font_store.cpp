// data/font_store.cpp: the game's fonts, looked up by name.
// Seam: the font chunk is not read yet, so no name is a font.
#include "data/font_store.h"

int32_t font_find(const char*) { return -1; }
