// gfx/builtin_shaders.h: the four built-in shader pairs (GLSL 330 core) and their vertex layouts.
#pragma once
#include <cstdint>

enum BuiltinPair : int {
    PAIR_3D_UNLIT = 0,   ///< 36-byte vertices, lighting off
    PAIR_3D_LIT = 1,     ///< 36-byte vertices, lighting on
    PAIR_COLOUR = 2,     ///< 16-byte vertices (position + colour)
    PAIR_TEXTURED = 3,   ///< 24-byte vertices (texcoord + colour + position)
    PAIR_COUNT = 4,
};

// Vertex attribute locations shared by every built-in program.
enum VertexAttrib : uint32_t { ATTRIB_POSITION = 0, ATTRIB_COLOUR = 1, ATTRIB_NORMAL = 2, ATTRIB_TEXCOORD = 3 };

/// Compiles and links the four programs; false (logged with the driver's message) when one fails.
bool builtin_shaders_create();
void builtin_shaders_release();
/// The OpenGL program of a pair in its variant with or without the alpha test and fog, 0 when not created.
uint32_t builtin_shader_program(int pair, bool alpha_test, bool fog);
