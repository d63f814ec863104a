// data/shader_store.h: the game's shaders: lookup by name and the shader named in an error report.
#pragma once
#include <cstdint>

/// Index of the shader with that name, or -1.
int32_t shader_find(const char* name);

/// The shader whose compile error is being reported (name and stage: 0 vertex, 1 fragment);
/// the error report names them.
extern const char* g_error_shader_name;
extern int32_t g_error_shader_stage;
