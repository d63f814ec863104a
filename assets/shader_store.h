// assets/shader_store.h: the games' shaders: the SHDR chunk, the shader table, compiling each entry's GLSL
// pair, and choosing the shader the batch draws with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ImageRegion;

/// One SHDR entry. Texts point into the data-file image.
struct Shader {
    int32_t index = -1;
    const char* name = nullptr;
    int32_t type = 1;
    const char* sources[8] = {};          ///< six for other targets (2: GLSL vertex, 3: GLSL fragment), then two blobs
    const char* extra_blobs[4] = {};      ///< the extension's blobs, kept
    uint32_t extra_sizes[4] = {};
    const char* extra_texts[2] = {};
    std::string compile_error;            ///< empty when the shader compiled
    bool has_error = false;
    uint8_t error_stage = 0;              ///< 0 vertex, 1 fragment
    std::vector<const char*> attribute_names;
    int32_t program = -1;
    int32_t texture_sampler = -1;
    int32_t matrix_uniform = -1, light_direction_uniform = -1, light_position_uniform = -1,
            light_colour_uniform = -1, ambient_uniform = -1, lighting_uniform = -1;
};

/// The six built-in uniforms a compiled shader is given, found by these names.
inline constexpr const char* SHADER_MATRICES_UNIFORM = "u_matrices";  ///< mat4[5]: view, projection, world, world-view, world-view-projection
inline constexpr const char* SHADER_LIGHT_DIRECTIONS_UNIFORM = "u_light_directions";  ///< vec4[8]
inline constexpr const char* SHADER_LIGHT_POSITIONS_UNIFORM = "u_light_positions";    ///< vec4[8], w the range
inline constexpr const char* SHADER_LIGHT_COLOURS_UNIFORM = "u_light_colours";        ///< vec4[8]
inline constexpr const char* SHADER_AMBIENT_UNIFORM = "u_ambient_colour";             ///< vec4
inline constexpr const char* SHADER_LIGHTING_UNIFORM = "u_lighting";                  ///< int
/// Fixed compile-failure texts (the driver's message follows them).
inline constexpr const char* SHADER_VERTEX_FAILED = "The vertex shader does not compile";
inline constexpr const char* SHADER_FRAGMENT_FAILED = "The fragment shader does not compile or link";
inline constexpr const char* SHADER_NO_SOURCE = "The shader has no GLSL sources";

/// The SHDR reader: frees the table, then adds and compiles one shader per entry offset (0 is
/// skipped). False, with the load error set, when an entry, its attribute names or its extension
/// lie outside the chunk, or a text outside the file.
bool shader_load_chunk(const ImageRegion& chunk);
Shader* shader_get(int32_t index);
/// In range and the slot is filled.
bool shader_exists(int32_t index);
int32_t shader_count();
/// First index whose shader's name equals the text byte for byte; -1 when none.
int32_t shader_find(const char* name);
/// Compiles the shader's GLSL pair; false (with compile_error and error_stage set) when it fails.
bool shader_compile(Shader& shader);

extern Shader* g_shader_pending;
extern Shader* g_shader_current;
extern bool g_shader_dirty;
void shader_set_pending(Shader* shader);
/// -1: no shader; an index outside the table is a runtime error that changes nothing.
void shader_set(int32_t index);
void shader_reset();
/// Flushes the batch, makes the pending shader current and uploads the built-in uniforms; a
/// shader that failed to compile raises its error (drawing goes on with the built-in shaders).
void shader_apply();
/// Flushes the batch and applies a dirty pending shader: what every uniform write does first.
void shader_prepare_write();
/// Frees every shader and program; no shader is pending or current.
void shader_store_clear();
