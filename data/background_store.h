// data/background_store.h: the game's backgrounds, looked up by name.
#pragma once
#include <cstdint>

/// Index of the background with that name, or -1.
int32_t background_find(const char* name);
