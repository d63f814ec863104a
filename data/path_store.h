// data/path_store.h: the game's paths, looked up by name.
#pragma once
#include <cstdint>

/// Index of the path with that name, or -1.
int32_t path_find(const char* name);
