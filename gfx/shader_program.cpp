// gfx/shader_program.cpp: the games' own shader programs: GLSL pairs compiled and linked on the device,
// their uniforms and samplers found by name, and uniform writes by handle.
#include "gfx/shader_program.h"

#include <cstring>
#include <vector>

#include "gfx/device.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"

namespace {

struct Uniform {
    std::string name;   ///< without a trailing "[0]"
    GLint location = -1;
    GLenum type = 0;
    GLint size = 1;     ///< array elements
};

struct Program {
    GLuint gl = 0;
    std::vector<Uniform> uniforms;
    std::vector<std::pair<std::string, int32_t>> samplers;  ///< name, texture unit
};

std::vector<Program> g_programs;

bool is_sampler(GLenum type)
{
    return type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE || type == GL_SAMPLER_2D_SHADOW ||
           type == GL_INT_SAMPLER_2D || type == GL_UNSIGNED_INT_SAMPLER_2D;
}

int32_t components_of(GLenum type)
{
    switch (type) {
    case GL_FLOAT: case GL_INT: case GL_BOOL: case GL_UNSIGNED_INT: return 1;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_BOOL_VEC2: return 2;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_BOOL_VEC3: return 3;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_BOOL_VEC4: return 4;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

GLuint compile(GLenum kind, const char* text, std::string& log)
{
    const GLuint s = g_gl.glCreateShader(kind);
    g_gl.glShaderSource(s, 1, &text, nullptr);
    g_gl.glCompileShader(s);
    GLint ok = 0;
    g_gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        g_gl.glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
        log = buf;
        g_gl.glDeleteShader(s);
        return 0;
    }
    return s;
}

const Uniform* uniform_at(int32_t program, int32_t handle)
{
    if (program < 0 || size_t(program) >= g_programs.size() || handle < 0) return nullptr;
    const Program& p = g_programs[size_t(program)];
    return size_t(handle) < p.uniforms.size() ? &p.uniforms[size_t(handle)] : nullptr;
}

/// Runs `write` with the program current, then puts the previous program back.
template <typename Write>
int32_t with_program(int32_t program, int32_t handle, Write write)
{
    const Uniform* u = uniform_at(program, handle);
    if (!u || !gfx_device_ready()) return 0;
    GLint previous = 0;
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    g_gl.glUseProgram(g_programs[size_t(program)].gl);
    write(*u);
    g_gl.glUseProgram(GLuint(previous));
    return 1;
}

/// Usage and index of an attribute name of the form gfx_attribute_name makes; false for other names.
bool attribute_usage(const char* name, int& usage, int& index)
{
    char made[32];
    for (int u = 1; u <= 14; ++u)
        for (int k = 0; k < 8; ++k)
            if (std::strcmp(name, gfx_attribute_name(u, k, made)) == 0) {
                usage = u;
                index = k;
                return true;
            }
    return false;
}

}  // namespace

int32_t shader_program_create(const char* vertex, const char* fragment, const char* const* attributes,
                              int32_t attribute_count, std::string& log)
{
    log.clear();
    if (!gfx_device_ready()) {
        log = "no graphics device";
        return -1;
    }
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
    if (!vs) return -1;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        g_gl.glDeleteShader(vs);
        return -2;
    }
    const GLuint p = g_gl.glCreateProgram();
    g_gl.glAttachShader(p, vs);
    g_gl.glAttachShader(p, fs);
    for (int32_t i = 0; attributes && i < attribute_count; ++i) {
        if (!attributes[i]) continue;
        // A name of the form the script formats use binds by its usage; any other name by its place.
        int usage = 0, index = 0;
        if (attribute_usage(attributes[i], usage, index)) {
            const int at = gfx_attribute_fixed_location(usage, index);
            if (at >= 0) g_gl.glBindAttribLocation(p, GLuint(at), attributes[i]);
        } else if (i < SHADER_ATTRIBUTE_LOCATIONS) {
            g_gl.glBindAttribLocation(p, GLuint(i), attributes[i]);
        }
    }
    g_gl.glLinkProgram(p);
    g_gl.glDeleteShader(vs);
    g_gl.glDeleteShader(fs);
    GLint ok = 0;
    g_gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        g_gl.glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
        log = buf;
        g_gl.glDeleteProgram(p);
        return -2;
    }
    Program program;
    program.gl = p;
    GLint count = 0;
    g_gl.glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    int32_t next_unit = 1;
    GLint previous = 0;
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    g_gl.glUseProgram(p);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        g_gl.glGetActiveUniform(p, GLuint(i), sizeof name - 1, nullptr, &size, &type, name);
        Uniform u;
        u.name = name;
        if (u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "[0]") == 0) u.name.resize(u.name.size() - 3);
        u.location = g_gl.glGetUniformLocation(p, name);
        u.type = type;
        u.size = size;
        if (u.location < 0) continue;  // a member of a uniform block
        if (is_sampler(type)) {
            const int32_t unit = u.name == SHADER_BASE_SAMPLER ? 0 : next_unit++;
            g_gl.glUniform1i(u.location, unit);
            program.samplers.emplace_back(u.name, unit);
        }
        program.uniforms.push_back(u);
    }
    g_gl.glUseProgram(GLuint(previous));
    g_programs.push_back(std::move(program));
    return int32_t(g_programs.size() - 1);
}

uint32_t shader_program_gl(int32_t program)
{
    return program >= 0 && size_t(program) < g_programs.size() ? g_programs[size_t(program)].gl : 0;
}

int32_t shader_program_uniform(int32_t program, const char* name)
{
    if (!name || program < 0 || size_t(program) >= g_programs.size()) return -1;
    const std::vector<Uniform>& list = g_programs[size_t(program)].uniforms;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name || (list[i].name.size() == std::strlen(name) + 1 && list[i].name[0] == '_' &&
                                     list[i].name.compare(1, std::string::npos, name) == 0))
            return int32_t(i);
    return -1;
}

int32_t shader_program_sampler(int32_t program, const char* name)
{
    if (!name || program < 0 || size_t(program) >= g_programs.size()) return -1;
    const std::string prefixed = std::string(SHADER_SAMPLER_PREFIX) + name;
    for (const auto& [n, unit] : g_programs[size_t(program)].samplers)
        if (n == name || n == prefixed) return unit;
    return -1;
}

int32_t shader_program_uniform_components(int32_t program, int32_t handle)
{
    const Uniform* u = uniform_at(program, handle);
    return u ? components_of(u->type) : 0;
}

int32_t shader_program_uniform_location(int32_t program, int32_t handle)
{
    const Uniform* u = uniform_at(program, handle);
    return u ? u->location : -1;
}

namespace {

/// Writes `count` elements of `components` values. A single element with fewer values than the
/// uniform has keeps the uniform's other components (they are read back first), as a write of
/// only the leading bytes of its storage would.
template <typename T, typename Read, typename Upload>
void write_elements(int32_t program, const Uniform& u, int32_t components, int32_t count, const T* values, Read read,
                    Upload upload)
{
    const int32_t own = components_of(u.type);
    const GLsizei n = GLsizei(count < u.size ? count : u.size);
    if (own >= 1 && own <= 4 && own != components && n == 1) {
        T merged[4] = {};
        read(g_programs[size_t(program)].gl, u.location, merged);
        for (int32_t i = 0; i < components && i < own; ++i) merged[i] = values[i];
        upload(own, u.location, 1, merged);
        return;
    }
    upload(components, u.location, n, values);
}

}  // namespace

int32_t shader_program_set_int(int32_t program, int32_t handle, int32_t components, int32_t count, const int32_t* values)
{
    return with_program(program, handle, [&](const Uniform& u) {
        write_elements<GLint>(
            program, u, components, count, values,
            [](GLuint p, GLint at, GLint* out) { g_gl.glGetUniformiv(p, at, out); },
            [](int32_t c, GLint at, GLsizei n, const GLint* v) {
                switch (c) {
                case 1: g_gl.glUniform1iv(at, n, v); break;
                case 2: g_gl.glUniform2iv(at, n, v); break;
                case 3: g_gl.glUniform3iv(at, n, v); break;
                default: g_gl.glUniform4iv(at, n, v); break;
                }
            });
    });
}

int32_t shader_program_set_float(int32_t program, int32_t handle, int32_t components, int32_t count, const float* values)
{
    return with_program(program, handle, [&](const Uniform& u) {
        write_elements<GLfloat>(
            program, u, components, count, values,
            [](GLuint p, GLint at, GLfloat* out) { g_gl.glGetUniformfv(p, at, out); },
            [](int32_t c, GLint at, GLsizei n, const GLfloat* v) {
                switch (c) {
                case 1: g_gl.glUniform1fv(at, n, v); break;
                case 2: g_gl.glUniform2fv(at, n, v); break;
                case 3: g_gl.glUniform3fv(at, n, v); break;
                default: g_gl.glUniform4fv(at, n, v); break;
                }
            });
    });
}

int32_t shader_program_set_matrix(int32_t program, int32_t handle, int32_t count, const float* values)
{
    return with_program(program, handle, [&](const Uniform& u) {
        g_gl.glUniformMatrix4fv(u.location, GLsizei(count < u.size ? count : u.size), GL_FALSE, values);
    });
}

void shader_programs_release()
{
    // Vertex arrays made for a program name that may be reused.
    gfx_input_layouts_clear();
    if (gfx_device_ready())
        for (const Program& p : g_programs) g_gl.glDeleteProgram(p.gl);
    g_programs.clear();
}
