// data/background_store.cpp: the game's backgrounds, looked up by name.
// Seam: the background chunk is not read yet, so no name is a background.
#include "data/background_store.h"

int32_t background_find(const char*) { return -1; }
