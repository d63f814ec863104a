// gfx/shader_program.cpp: the games' own shader programs: GLSL pairs compiled and linked on the device,
// their uniforms and samplers found by name, CPU copies of uniform values uploaded before each draw,
// and re-creation after the context is lost.
#include "gfx/shader_program.h"

#include <cstring>
#include <vector>

#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"
#include "runtime/log.h"

namespace {

// Keeps each shader program as its source texts plus CPU copies of uniform values, so the device
// objects can be dropped and rebuilt. Creation compiles, links and lists the uniforms; positions
// in the program list and in its uniform list are the handles callers hold. Writes go into the
// copies and set a dirty flag, and the upload, which finds the program by its OpenGL name, sends
// what is dirty. On a context loss the device release has to run before the re-creation, because
// it zeroes the names that re-creation looks for.
struct Uniform {
    std::string name;      ///< without a trailing "[0]"
    std::string gl_name;   ///< as the driver listed it
    GLint location = -1;
    GLenum type = 0;
    GLint size = 1;        ///< array elements
    int32_t columns = 0;   ///< components per element; 16 for a matrix
    bool registers = false;  ///< an array of fewer than four components: one 16-byte register each
    std::vector<uint8_t> copy;
    bool dirty = false;
};

struct Program {
    // 0 means that the program has no device object at the moment.
    GLuint gl = 0;
    int32_t type = 0;
    std::string vertex, fragment;
    // Kept because attribute bindings have to be made again before each new link.
    std::vector<std::string> attributes;
    // The order must not change while callers hold handles, which are indices into this list.
    std::vector<Uniform> uniforms;
    std::vector<std::pair<std::string, int32_t>> samplers;  ///< name, texture unit
    bool drawing = false;  ///< it was the batch's program when the context went away
};

// Entries are only appended, or all cleared together, so an index stays valid until the release of
// all programs.
std::vector<Program> g_programs;
// This is only a hint: the upload checks both its range and the OpenGL name before using it, so
// clearing the list need not reset it.
size_t g_last_upload = 0;

// A sampler type outside this list gets no texture unit; it stays in the uniform list with an
// empty copy.
bool is_sampler(GLenum type)
{
    return type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE || type == GL_SAMPLER_2D_SHADOW ||
           type == GL_INT_SAMPLER_2D || type == GL_UNSIGNED_INT_SAMPLER_2D;
}

// Answering 0 gives the uniform an empty copy: it still has a handle, but the upload passes over
// it. Samplers end up here too.
int32_t components_of(GLenum type)
{
    // Unsigned and other matrix types take no writes: the setters speak reals and signed integers.
    switch (type) {
    case GL_FLOAT: case GL_INT: case GL_BOOL: return 1;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_BOOL_VEC2: return 2;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_BOOL_VEC3: return 3;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_BOOL_VEC4: return 4;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

// Types that are not float go through the integer upload calls, which OpenGL accepts for booleans
// as well.
bool is_float(GLenum type)
{
    return type == GL_FLOAT || type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4 ||
           type == GL_FLOAT_MAT4;
}

// On failure the shader object is deleted here and the driver's message goes to the log, so the
// caller has nothing to clean up for this stage.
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

// Checks both indices for the handle-based functions. The pointer goes into a vector, so it must
// not be held across a creation or release of programs.
Uniform* uniform_at(int32_t program, int32_t handle)
{
    if (program < 0 || size_t(program) >= g_programs.size() || handle < 0) return nullptr;
    Program& p = g_programs[size_t(program)];
    return size_t(handle) < p.uniforms.size() ? &p.uniforms[size_t(handle)] : nullptr;
}

/// Usage and index of an attribute name of the form gfx_attribute_name makes; false for other names.
bool attribute_usage(const char* name, int& usage, int& index)
{
    // Makes every candidate name and compares it, at most 14 x 8 = 112 of them, which is paid only
    // at link time. On false the outputs are left unchanged.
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

/// Compiles and links the program's texts; the device program, or 0 with the code in `code`.
GLuint link(const Program& program, std::string& log, int32_t& code)
{
    code = 0;
    const GLuint vs = compile(GL_VERTEX_SHADER, program.vertex.c_str(), log);
    if (!vs) {
        code = -1;
        return 0;
    }
    const GLuint fs = compile(GL_FRAGMENT_SHADER, program.fragment.c_str(), log);
    if (!fs) {
        // The vertex stage has already compiled, so without this delete it would stay behind on
        // the device.
        g_gl.glDeleteShader(vs);
        code = -2;
        return 0;
    }
    const GLuint p = g_gl.glCreateProgram();
    g_gl.glAttachShader(p, vs);
    g_gl.glAttachShader(p, fs);
    // Bindings take effect at the next link, so they all have to be made before glLinkProgram.
    for (size_t i = 0; i < program.attributes.size(); ++i) {
        const char* name = program.attributes[i].c_str();
        // An empty name is skipped but keeps its place: in a list of an empty name and then "pos",
        // "pos" still binds to location 1.
        if (!*name) continue;
        // A name of the form the script formats use binds by its usage; any other name by its place.
        int usage = 0, index = 0;
        if (attribute_usage(name, usage, index)) {
            const int at = gfx_attribute_fixed_location(usage, index);
            // A recognised name with no fixed location is left for the linker to place; it does
            // not fall back to its position in the list.
            if (at >= 0) g_gl.glBindAttribLocation(p, GLuint(at), name);
        } else if (i < size_t(SHADER_ATTRIBUTE_LOCATIONS)) {
            g_gl.glBindAttribLocation(p, GLuint(i), name);
        }
    }
    g_gl.glLinkProgram(p);
    // Deleting an attached shader only flags it. OpenGL frees it together with the program, so the
    // linked program goes on working.
    g_gl.glDeleteShader(vs);
    g_gl.glDeleteShader(fs);
    GLint ok = 0;
    g_gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        g_gl.glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
        log = buf;
        g_gl.glDeleteProgram(p);
        // A failed link shares its code with a failed fragment stage; only the log tells them
        // apart.
        code = -2;
        return 0;
    }
    return p;
}

/// Reads the uniforms and samplers the driver lists for a newly linked program and gives each
/// sampler its texture unit.
void introspect(Program& program)
{
    const GLuint p = program.gl;
    GLint count = 0;
    g_gl.glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    // Unit 0 is held back for the base sampler, so the others count from 1 even in a program that
    // has none.
    int32_t next_unit = 1;
    GLint previous = 0;
    // glUniform1i writes to the current program, so this one is made current for the loop and the
    // former one is restored afterwards.
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    g_gl.glUseProgram(p);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        g_gl.glGetActiveUniform(p, GLuint(i), sizeof name - 1, nullptr, &size, &type, name);
        Uniform u;
        u.gl_name = name;
        u.name = name;
        // Drivers list an array as "name[0]". Callers ask for the plain name, while gl_name keeps
        // the driver's spelling for the lookup after a context loss.
        if (u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "[0]") == 0) u.name.resize(u.name.size() - 3);
        u.location = g_gl.glGetUniformLocation(p, name);
        u.type = type;
        u.size = size > 0 ? size : 1;
        if (u.location < 0) continue;  // a member of a uniform block
        if (is_sampler(type)) {
            const int32_t unit = u.name == SHADER_BASE_SAMPLER ? 0 : next_unit++;
            g_gl.glUniform1i(u.location, unit);
            program.samplers.emplace_back(u.name, unit);
        }
        // Samplers come through here as well and get a handle and a location, but no copy, so the
        // upload never overwrites their unit.
        u.columns = components_of(type);
        u.registers = u.size > 1 && u.columns >= 1 && u.columns < 4;
        // In a register array each element but the last takes 16 bytes. A float[3] needs 16 x 2 +
        // 4 = 36 bytes, with its elements at 0, 16 and 32; a vec4[3] is packed and needs 48.
        const size_t bytes = u.registers ? size_t(16 * (u.size - 1) + 4 * u.columns) : size_t(4 * u.columns * u.size);
        u.copy.assign(bytes, 0);
        program.uniforms.push_back(std::move(u));
    }
    g_gl.glUseProgram(GLuint(previous));
}

/// Sends the program's changed uniforms to the device; the program is current.
void upload(Program& p)
{
    std::vector<uint8_t> packed;
    for (Uniform& u : p.uniforms) {
        // Unwritten uniforms and those of unsupported types are passed over.
        if (!u.dirty || u.copy.empty()) continue;
        u.dirty = false;
        const GLint at = u.location;
        if (u.columns == 16) {
            // Type-1 copies hold their matrices transposed; the upload undoes it, so both kinds
            // reach the shader alike.
            g_gl.glUniformMatrix4fv(at, u.size, p.type == 1 ? GL_TRUE : GL_FALSE,
                                    reinterpret_cast<const GLfloat*>(u.copy.data()));
            continue;
        }
        const uint8_t* data = u.copy.data();
        if (u.registers) {
            // OpenGL wants the elements tightly packed, so the register padding is taken out: the
            // 36 bytes of a float[3] become 12. The buffer is reused from one uniform to the next.
            packed.assign(size_t(4 * u.columns * u.size), 0);
            for (GLint e = 0; e < u.size; ++e) std::memcpy(&packed[size_t(4 * u.columns * e)], data + 16 * e, size_t(4 * u.columns));
            data = packed.data();
        }
        if (is_float(u.type)) {
            const auto* f = reinterpret_cast<const GLfloat*>(data);
            switch (u.columns) {
            case 1: g_gl.glUniform1fv(at, u.size, f); break;
            case 2: g_gl.glUniform2fv(at, u.size, f); break;
            case 3: g_gl.glUniform3fv(at, u.size, f); break;
            // Only four components can reach this case: 16 was handled above, and 0 means an empty
            // copy.
            default: g_gl.glUniform4fv(at, u.size, f); break;
            }
        } else {
            const auto* i = reinterpret_cast<const GLint*>(data);
            switch (u.columns) {
            case 1: g_gl.glUniform1iv(at, u.size, i); break;
            case 2: g_gl.glUniform2iv(at, u.size, i); break;
            case 3: g_gl.glUniform3iv(at, u.size, i); break;
            default: g_gl.glUniform4iv(at, u.size, i); break;
            }
        }
    }
}

}  // namespace

int32_t shader_program_create(const char* vertex, const char* fragment, const char* const* attributes,
                              int32_t attribute_count, std::string& log, int32_t type)
{
    log.clear();
    // This shares -1 with a failed vertex stage; the log tells the two apart.
    if (!gfx_device_ready()) {
        log = "no graphics device";
        return -1;
    }
    Program program;
    program.type = type;
    program.vertex = vertex ? vertex : "";
    program.fragment = fragment ? fragment : "";
    // A null name is stored as an empty one, so the names after it keep their positions.
    for (int32_t i = 0; attributes && i < attribute_count; ++i) program.attributes.emplace_back(attributes[i] ? attributes[i] : "");
    int32_t code = 0;
    program.gl = link(program, log, code);
    // A failed program is never added to the list, so every index handed out belongs to a program
    // that linked once.
    if (!program.gl) return code;
    introspect(program);
    g_programs.push_back(std::move(program));
    return int32_t(g_programs.size() - 1);
}

uint32_t shader_program_gl(int32_t program)
{
    // Also 0 for a valid index whose device program is gone, between a context loss and a
    // successful re-creation.
    return program >= 0 && size_t(program) < g_programs.size() ? g_programs[size_t(program)].gl : 0;
}

int32_t shader_program_uniform(int32_t program, const char* name)
{
    if (!name || program < 0 || size_t(program) >= g_programs.size()) return -1;
    const std::vector<Uniform>& list = g_programs[size_t(program)].uniforms;
    // The first match in the driver's order wins: "tint" finds "tint" or "_tint". The length test
    // comes before the first character is read, so the name is not empty there.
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

// Re-creation looks locations up again, so a location must not be held across a context loss; the
// handle stays good.
int32_t shader_program_uniform_location(int32_t program, int32_t handle)
{
    const Uniform* u = uniform_at(program, handle);
    return u ? u->location : -1;
}

// Register padding is counted, so a float[3] answers 36 and not 12.
int32_t shader_program_uniform_size(int32_t program, int32_t handle)
{
    const Uniform* u = uniform_at(program, handle);
    return u ? int32_t(u->copy.size()) : 0;
}

int32_t shader_program_write(int32_t program, int32_t handle, const void* data, int32_t bytes)
{
    Uniform* u = uniform_at(program, handle);
    if (!u || !data || bytes < 0) return 0;
    const Program& p = g_programs[size_t(program)];
    const auto* in = static_cast<const uint8_t*>(data);
    const int64_t size = int64_t(u->copy.size());
    if (u->registers) {
        const int64_t d = 4 * u->columns;
        // Whole elements only. For a vec2[3], whose copy has 40 bytes, 24 bytes of input are 3
        // elements and need 16 x 2 + 8 = 40, which fits; 32 bytes would need 56 and are refused.
        // The answer is still 1, because the handle was valid.
        const int64_t count = bytes / d;
        if (count <= 0) {
            g_log_debug->print("shader uniform %s: %d bytes are less than one element\n", u->name.c_str(), bytes);
            return 1;
        }
        if (size < 16 * (count - 1) + d) {
            g_log_debug->print("shader uniform %s: %d bytes are more than it holds\n", u->name.c_str(), bytes);
            return 1;
        }
        for (int64_t i = 0; i < count; ++i) std::memcpy(&u->copy[size_t(16 * i)], in + d * i, size_t(d));
        const int64_t rest = bytes - count * d;
        // A trailing part of an element is stored if the next register has room for it. With 12
        // bytes for a vec2[3], one element goes to offset 0 and the remaining 4 bytes to offset
        // 16.
        if (rest > 0 && 16 * count + rest <= size) std::memcpy(&u->copy[size_t(16 * count)], in + d * count, size_t(rest));
    } else if (u->columns == 16) {
        // Whole matrices only, and only as many as the uniform holds.
        int64_t matrices = bytes / 64;
        if (matrices > size / 64) matrices = size / 64;
        for (int64_t m = 0; m < matrices; ++m) {
            const auto* src = reinterpret_cast<const float*>(in + 64 * m);
            float out[16];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    float v;
                    // A type-1 program swaps row and column here, and the upload passes GL_TRUE to
                    // turn the matrix back. The two conditions have to change together.
                    std::memcpy(&v, src + (p.type == 1 ? c * 4 + r : r * 4 + c), 4);
                    out[r * 4 + c] = v;
                }
            std::memcpy(&u->copy[size_t(64 * m)], out, 64);
        }
    } else {
        // A short write leaves the rest of the copy as it was; a long one is cut to the copy's
        // size.
        std::memcpy(u->copy.data(), in, size_t(bytes < size ? bytes : size));
    }
    u->dirty = true;
    return 1;
}

int32_t shader_program_set_int(int32_t program, int32_t handle, int32_t components, int32_t count, const int32_t* values)
{
    if (components < 0 || count < 0) return 0;
    // The values are stored bit for bit, without conversion, so the caller has to pick the setter
    // that matches the uniform's type.
    return shader_program_write(program, handle, values, 4 * components * count);
}

int32_t shader_program_set_float(int32_t program, int32_t handle, int32_t components, int32_t count, const float* values)
{
    if (components < 0 || count < 0) return 0;
    return shader_program_write(program, handle, values, 4 * components * count);
}

int32_t shader_program_set_matrix(int32_t program, int32_t handle, int32_t count, const float* values)
{
    // The limit keeps the byte count within 32 bits: 64 x 2^24 is 2^30.
    if (count < 0 || count > (1 << 24)) return 0;
    return shader_program_write(program, handle, values, 64 * count);
}

void shader_program_upload_gl(uint32_t gl)
{
    if (!gl) return;
    // Successive draws often use the same program, so the last one found is tried before the
    // search.
    if (g_last_upload < g_programs.size() && g_programs[g_last_upload].gl == gl) {
        upload(g_programs[g_last_upload]);
        return;
    }
    // A name that belongs to none of these programs falls through without effect.
    for (size_t i = 0; i < g_programs.size(); ++i)
        if (g_programs[i].gl == gl) {
            g_last_upload = i;
            upload(g_programs[i]);
            return;
        }
}

void shader_programs_release()
{
    // Vertex arrays made for a program name that may be reused.
    gfx_input_layouts_clear();
    // Deleting needs a live device; without one the names are simply dropped with the list.
    if (gfx_device_ready())
        for (const Program& p : g_programs)
            if (p.gl) g_gl.glDeleteProgram(p.gl);
    // Every index and uniform handle given out before is void from here on, and the next program
    // created gets index 0 again.
    g_programs.clear();
}

void shader_programs_device_release()
{
    for (Program& p : g_programs) {
        // This has to be noted before the name is zeroed and the batch's program is reset, or
        // re-creation could not tell which program was in use.
        p.drawing = p.gl && p.gl == g_batch_program;
        // The function pointer is tested too, as it may be null at this point.
        if (p.gl && g_gl.glDeleteProgram) g_gl.glDeleteProgram(p.gl);
        p.gl = 0;
    }
    g_batch_program = 0;
}

void shader_programs_recreate()
{
    for (Program& p : g_programs) {
        // Programs that still have a device object are left alone, so a second call rebuilds only
        // those that failed.
        if (p.gl) continue;
        std::string log;
        int32_t code = 0;
        p.gl = link(p, log, code);
        if (!p.gl) {
            gfx_log_error("a shader program could not be made again: %s", log.c_str());
            continue;
        }
        // The same texts list the same uniforms; their new locations are looked up by name.
        GLint previous = 0;
        g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        g_gl.glUseProgram(p.gl);
        for (Uniform& u : p.uniforms) {
            u.location = g_gl.glGetUniformLocation(p.gl, u.gl_name.c_str());
            // A new program starts without the values written earlier, so every copy is marked for
            // upload. Samplers are left out because their units are set directly below.
            u.dirty = u.location >= 0 && !is_sampler(u.type);
        }
        // The recorded units are used again, so unit numbers that callers already hold stay right.
        for (const auto& [name, unit] : p.samplers) {
            for (const Uniform& u : p.uniforms)
                if (u.name == name && u.location >= 0) g_gl.glUniform1i(u.location, unit);
        }
        g_gl.glUseProgram(GLuint(previous));
        // The batch's former program name died with the old context, so it is given the new one.
        if (p.drawing) g_batch_program = p.gl;
        p.drawing = false;
    }
}
