// data/path_store.cpp: the game's paths, looked up by name.
// Seam: the path chunk is not read yet, so no name is a path.
#include "data/path_store.h"

int32_t path_find(const char*) { return -1; }
