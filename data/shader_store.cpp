// data/shader_store.cpp: the game's shaders: lookup by name and the shader named in an error report.
// Seam: the shader chunk is not read yet, so no name is a shader and no shader error is ever
// recorded (the report's shader name stays empty).
#include "data/shader_store.h"

const char* g_error_shader_name = "";
int32_t g_error_shader_stage = 0;

int32_t shader_find(const char*) { return -1; }
