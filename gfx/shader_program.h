// gfx/shader_program.h: the games' own shader programs: GLSL pairs compiled and linked on the device,
// their uniforms and samplers found by name, uniform writes into CPU copies that are uploaded before
// each draw, and re-creation after the context is lost.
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
/// the attribute names to locations (see gfx_attribute_name). `type` is the shader's type: type 1
/// keeps its matrices transposed in the CPU copies. Answers the program index, or -1 when the
/// vertex stage fails, -2 when the fragment stage or the link fails; `log` then holds the driver's
/// message. The texts are kept for re-creation.
int32_t shader_program_create(const char* vertex, const char* fragment, const char* const* attributes,
                              int32_t attribute_count, std::string& log, int32_t type = 0);
/// The OpenGL program of an index, 0 for none.
uint32_t shader_program_gl(int32_t program);
/// Handle of the uniform called `name` (or "_" + name); -1 when there is none.
int32_t shader_program_uniform(int32_t program, const char* name);
/// Texture unit of the sampler called `name` (or the sampler prefix + name); -1 when none.
int32_t shader_program_sampler(int32_t program, const char* name);
/// Writes `bytes` bytes into the uniform's CPU copy and marks it for upload: an array of elements
/// with fewer than four components takes one 16-byte register per element (too little or too much
/// data is logged and ignored); a matrix uniform takes only the whole matrices that fit; anything
/// else min(bytes, size). 0 for an invalid handle, else 1.
int32_t shader_program_write(int32_t program, int32_t handle, const void* data, int32_t bytes);
/// `components` values per element, `count` elements: a write of 4 x components x count bytes.
int32_t shader_program_set_int(int32_t program, int32_t handle, int32_t components, int32_t count, const int32_t* values);
int32_t shader_program_set_float(int32_t program, int32_t handle, int32_t components, int32_t count, const float* values);
/// `count` 4 x 4 matrices, row-major with row vectors.
int32_t shader_program_set_matrix(int32_t program, int32_t handle, int32_t count, const float* values);
/// The uniform's location, for reading it back; -1 for an invalid handle.
int32_t shader_program_uniform_location(int32_t program, int32_t handle);
/// Bytes of a uniform's CPU copy; 0 for an invalid handle.
int32_t shader_program_uniform_size(int32_t program, int32_t handle);
/// Uploads the changed uniforms of the program whose OpenGL name is `gl` (current for drawing).
void shader_program_upload_gl(uint32_t gl);
/// Deletes every program (the game is unloaded).
void shader_programs_release();
/// The context is going away: deletes the device programs, keeping texts and uniform values.
void shader_programs_device_release();
/// A new context: compiles every program again and marks its uniform values for upload.
void shader_programs_recreate();
