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

/// Deletes the linked programs (with the context, or before it is re-created).
void builtin_shaders_release();
/// The OpenGL program of a pair in its variant with or without the alpha test and fog, linked on first
/// use; 0 for an unknown pair or when it does not link (logged with the driver's message, and reported
/// to the user once).
uint32_t builtin_shader_program(int pair, bool alpha_test, bool fog);
