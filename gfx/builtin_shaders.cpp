// gfx/builtin_shaders.cpp: GLSL source of the built-in shader pairs, each variant linked when first drawn with.
//
// Every vertex shader follows the project's OpenGL conventions: matrices are row-major with row
// vectors and uploaded untransposed, so `M * v` in GLSL applies them; y is multiplied by
// u_target.x (-1 when drawing into a texture, so texture rows run top-down; +1 for the window);
// depth arrives in 0..w and is mapped to OpenGL's -w..w with z' = 2z - w.
#include "gfx/builtin_shaders.h"

#include <string>

#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "platform/gl_api.h"

namespace {

// Each pair comes in four variants: with or without the alpha test (bit 0) and fog (bit 1). A shader
// that may discard fragments loses the rasterizer's fast paths, and fog costs a matrix product per
// vertex and one more value to interpolate per pixel, so only draws that use them pay for them.
constexpr int VARIANTS = 4;
GLuint g_programs[PAIR_COUNT][VARIANTS] = {};
// A pair's variant is linked when a draw first asks for it: the shader compiler and each linked
// program take memory (with a software renderer, megabytes), and most games draw with a few of the
// sixteen. A failed link is not tried again on every draw.
bool g_failed[PAIR_COUNT][VARIANTS] = {};
bool g_reported = false;  // a failed link is reported to the user once per context

const char* const VS_COMMON = R"(
layout(std140) uniform Matrices { mat4 u_world; mat4 u_world_view; mat4 u_wvp; vec4 u_target; };
layout(std140) uniform Fog { int u_lighting; int u_fog; float u_fog_start; float u_fog_scale; };
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec3 a_normal;
layout(location = 3) in vec2 a_texcoord;
out vec4 v_colour;
out vec2 v_texcoord;
#if FOG
out float v_fog;
#endif
vec4 place(vec3 p)
{
    vec4 c = u_wvp * vec4(p, 1.0);
#if FOG
    float view_z = (u_world_view * vec4(p, 1.0)).z;
    v_fog = clamp((view_z - u_fog_start) * u_fog_scale, 0.0, 1.0);
#endif
    return vec4(c.x, c.y * u_target.x, 2.0 * c.z - c.w, c.w);
}
)";

const char* const VS_PLAIN = R"(
void main()
{
    gl_Position = place(a_position);
    v_colour = a_colour;
    v_texcoord = a_texcoord;
}
)";

const char* const VS_LIT = R"(
layout(std140) uniform Lights { vec4 u_ambient; vec4 u_dir[16]; vec4 u_point[16]; };
void main()
{
    gl_Position = place(a_position);
    vec3 n = normalize(mat3(u_world) * a_normal);
    vec3 wp = (u_world * vec4(a_position, 1.0)).xyz;
    vec3 light = u_ambient.rgb;
    for (int i = 0; i < 8; ++i) {
        vec3 d = u_dir[2 * i].xyz;
        if (dot(d, d) > 0.0) light += max(dot(n, -normalize(d)), 0.0) * u_dir[2 * i + 1].rgb;
        vec3 to = u_point[2 * i].xyz - wp;
        float dist = length(to);
        float range = max(u_point[2 * i].w, 0.0001);
        float fall = clamp(1.0 - dist / range, 0.0, 1.0);
        if (dist > 0.0) light += max(dot(n, to / dist), 0.0) * fall * u_point[2 * i + 1].rgb;
    }
    v_colour = vec4(clamp(light, 0.0, 1.0) * a_colour.rgb, a_colour.a);
    v_texcoord = a_texcoord;
}
)";

const char* const FS_COMMON = R"(
layout(std140) uniform Pixel { int u_pfog; float u_fog_r; float u_fog_g; float u_fog_b; int u_alpha_test; float u_alpha_ref; };
uniform sampler2D u_texture;
in vec4 v_colour;
in vec2 v_texcoord;
#if FOG
in float v_fog;
#endif
out vec4 o_colour;
vec4 finish(vec4 c)
{
#if ALPHA_TEST
    if (c.a <= u_alpha_ref) discard;
#endif
#if FOG
    c.rgb = mix(c.rgb, vec3(u_fog_r, u_fog_g, u_fog_b), v_fog);
#endif
    return c;
}
)";

const char* const FS_TEXTURED = R"(
void main() { o_colour = finish(v_colour * texture(u_texture, v_texcoord)); }
)";

const char* const FS_COLOUR = R"(
void main() { o_colour = finish(v_colour); }
)";

GLuint compile(GLenum kind, const char* a, const char* b, const char* name, int variant)
{
    const GLuint s = g_gl.glCreateShader(kind);
    const char* parts[5] = {"#version 330 core\n", (variant & 1) ? "#define ALPHA_TEST 1\n" : "#define ALPHA_TEST 0\n",
                            (variant & 2) ? "#define FOG 1\n" : "#define FOG 0\n", a, b};
    g_gl.glShaderSource(s, 5, parts, nullptr);
    g_gl.glCompileShader(s);
    GLint ok = 0;
    g_gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        g_gl.glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        gfx_log_error("built-in %s shader of %s does not compile: %s", kind == GL_VERTEX_SHADER ? "vertex" : "fragment", name, log);
        g_gl.glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs_body, const char* fs_body, const char* name, int variant)
{
    const GLuint vs = compile(GL_VERTEX_SHADER, VS_COMMON, vs_body, name, variant);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, FS_COMMON, fs_body, name, variant);
    if (!vs || !fs) {
        if (vs) g_gl.glDeleteShader(vs);
        if (fs) g_gl.glDeleteShader(fs);
        return 0;
    }
    const GLuint p = g_gl.glCreateProgram();
    g_gl.glAttachShader(p, vs);
    g_gl.glAttachShader(p, fs);
    g_gl.glBindFragDataLocation(p, 0, "o_colour");
    g_gl.glLinkProgram(p);
    g_gl.glDeleteShader(vs);  // stays alive while attached to the program
    g_gl.glDeleteShader(fs);
    GLint ok = 0;
    g_gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        g_gl.glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        gfx_log_error("built-in shader %s does not link: %s", name, log);
        g_gl.glDeleteProgram(p);
        return 0;
    }
    // Uniform blocks a program does not use are optimised away: skip them.
    const char* blocks[4] = {"Matrices", "Fog", "Lights", "Pixel"};
    for (GLuint i = 0; i < 4; ++i) {
        const GLuint index = g_gl.glGetUniformBlockIndex(p, blocks[i]);
        if (index != GL_INVALID_INDEX) g_gl.glUniformBlockBinding(p, index, i);
    }
    // Linking may happen between draws: the program in use stays in use.
    GLint current = 0;
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    g_gl.glUseProgram(p);
    const GLint tex = g_gl.glGetUniformLocation(p, "u_texture");
    if (tex >= 0) g_gl.glUniform1i(tex, 0);
    g_gl.glUseProgram(GLuint(current));
    return p;
}

const char* const PAIR_NAMES[PAIR_COUNT] = {"3d-unlit", "3d-lit", "colour", "textured"};

GLuint link_pair(int pair, int variant)
{
    switch (pair) {
    case PAIR_3D_UNLIT: return link(VS_PLAIN, FS_TEXTURED, PAIR_NAMES[pair], variant);
    case PAIR_3D_LIT: return link(VS_LIT, FS_TEXTURED, PAIR_NAMES[pair], variant);
    case PAIR_COLOUR: return link(VS_PLAIN, FS_COLOUR, PAIR_NAMES[pair], variant);
    default: return link(VS_PLAIN, FS_TEXTURED, PAIR_NAMES[pair], variant);
    }
}

}  // namespace

void builtin_shaders_release()
{
    for (auto& pair : g_programs)
        for (GLuint& p : pair) {
            if (p && g_gl.glDeleteProgram) g_gl.glDeleteProgram(p);
            p = 0;
        }
    for (auto& pair : g_failed)
        for (bool& f : pair) f = false;
    g_reported = false;
}

uint32_t builtin_shader_program(int pair, bool alpha_test, bool fog)
{
    if (pair < 0 || pair >= PAIR_COUNT) return 0;
    const int v = (alpha_test ? 1 : 0) | (fog ? 2 : 0);
    GLuint& p = g_programs[pair][v];
    if (!p && !g_failed[pair][v]) {
        p = link_pair(pair, v);
        g_failed[pair][v] = p == 0;
        if (!p && !g_reported) {
            g_reported = true;
            gfx_report_error("the built-in shaders could not be created");
        }
    }
    return p;
}
