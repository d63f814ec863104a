// data/shader_store.h: the game's shaders: lookup by name.
#pragma once
#include <cstdint>

/// Index of the shader with that name, or -1.
int32_t shader_find(const char* name);
