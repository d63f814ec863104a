// data/shader_store.cpp: the game's shaders: lookup by name.
// Seam: the shader chunk is not read yet, so no name is a shader and no shader error is ever
// recorded (the report's shader name, runtime/error.h, stays empty).
#include "data/shader_store.h"

int32_t shader_find(const char*) { return -1; }
