// gfx/shader_program.h: the games' own shader programs: GLSL pairs compiled and linked on the device,
// their uniforms and samplers found by name, and uniform writes by handle.
#pragma once
#include <cstdint>
#include <string>

/// The name of a program's base-texture sampler; it samples texture unit 0, where the vertex batch
/// binds the texture it draws with. Further samplers take units 1, 2, ... in program order.
inline constexpr const char* SHADER_BASE_SAMPLER = "u_base_texture";
/// A sampler is also found by this prefix followed by the asked name.
inline constexpr const char* SHADER_SAMPLER_PREFIX = "sampler_";
/// Vertex attribute locations a program's attribute names are bound to, in order: position,
/// colour, normal, texture coordinate (the locations the vertex batch feeds).
inline constexpr int32_t SHADER_ATTRIBUTE_LOCATIONS = 4;

/// Compiles and links a vertex and a fragment text (each a whole GLSL 330 core shader), binding
/// the attribute names in order to the attribute locations. Answers the program index, or -1 when
/// the vertex stage fails, -2 when the fragment stage or the link fails; `log` then holds the
/// driver's message.
int32_t shader_program_create(const char* vertex, const char* fragment, const char* const* attributes,
                              int32_t attribute_count, std::string& log);
/// The OpenGL program of an index, 0 for none.
uint32_t shader_program_gl(int32_t program);
/// Handle of the uniform called `name` (or "_" + name); -1 when there is none.
int32_t shader_program_uniform(int32_t program, const char* name);
/// Texture unit of the sampler called `name` (or the sampler prefix + name); -1 when none.
int32_t shader_program_sampler(int32_t program, const char* name);
/// Uniform writes to a program (made current for the write, the previous one restored after).
/// `components` values per element (1 to 4), `count` elements; 0 for an invalid handle.
int32_t shader_program_set_int(int32_t program, int32_t handle, int32_t components, int32_t count, const int32_t* values);
int32_t shader_program_set_float(int32_t program, int32_t handle, int32_t components, int32_t count, const float* values);
/// `count` 4 x 4 matrices, row-major with row vectors, uploaded untransposed.
int32_t shader_program_set_matrix(int32_t program, int32_t handle, int32_t count, const float* values);
/// Components of one element of a uniform (1 to 4, 16 for a matrix), 0 for an invalid handle.
int32_t shader_program_uniform_components(int32_t program, int32_t handle);
/// The uniform's location, for reading it back; -1 for an invalid handle.
int32_t shader_program_uniform_location(int32_t program, int32_t handle);
/// Deletes every program (the context is going away or the game is unloaded).
void shader_programs_release();
