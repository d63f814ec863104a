// assets/shader_store.cpp: the games' shaders: the SHDR chunk, the shader table, compiling each entry's GLSL
// pair, and choosing the shader the batch draws with.
#include "assets/shader_store.h"

#include <cstring>

#include "data/data_image.h"
#include "data/load_error.h"
#include "gfx/light_table.h"
#include "gfx/pipeline_state.h"
#include "gfx/shader_program.h"
#include "gfx/vertex_batch.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/log.h"

// Turns the SHDR chunk into a table of compiled shaders and decides which of them the batch draws
// with. A load empties the table, then reads and compiles one entry at a time. Selection has two
// steps: a pending shader is noted and the dirty flag raised, then shader_apply flushes the batch,
// makes it current and uploads matrices and lights. The pending and current pointers point into
// the table, so emptying it must null both.
Shader* g_shader_pending = nullptr;
Shader* g_shader_current = nullptr;
// The functions here keep this equal to "pending differs from current", so picking another shader
// and returning to the current one before an apply leaves nothing to do.
bool g_shader_dirty = false;

namespace {

// Owns the shaders; shader_store_clear deletes them. A shader's position here equals its index
// field.
std::vector<Shader*> g_shaders;

/// Words of an entry before its attribute names: name, type, eight sources, the count.
constexpr uint32_t ENTRY_FIXED_WORDS = 11;

// Wraps region_text so that a bad offset leaves a load error naming both the shader and the field.
// The name serves the message alone.
bool text_at(const ImageRegion& r, uint32_t offset, const char*& out, const char* what, const char* name)
{
    if (region_text(r, offset, out)) return true;
    return load_error_set("shader %s: its %s lies outside the file", name, what);
}

}  // namespace

// The range test comes before the cast, so a negative index is refused instead of becoming a huge
// size_t.
Shader* shader_get(int32_t index) { return index >= 0 && index < shader_count() ? g_shaders[size_t(index)] : nullptr; }
bool shader_exists(int32_t index) { return shader_get(index) != nullptr; }
int32_t shader_count() { return int32_t(g_shaders.size()); }

int32_t shader_find(const char* name)
{
    if (!name) return -1;
    // Unnamed shaders are passed over, because strcmp needs two real texts.
    for (int32_t i = 0; i < shader_count(); ++i)
        if (g_shaders[size_t(i)] && g_shaders[size_t(i)]->name && std::strcmp(g_shaders[size_t(i)]->name, name) == 0)
            return i;
    return -1;
}

// The texts inside a shader belong to the data-file image and are not freed here. The batch
// program goes back to 0 along with the pointers, so nothing keeps naming a program that is about
// to be released.
void shader_store_clear()
{
    for (Shader* s : g_shaders) delete s;
    g_shaders.clear();
    g_shader_pending = g_shader_current = nullptr;
    g_shader_dirty = false;
    g_batch_program = 0;
    shader_programs_release();
}

// Old results are wiped first, so compiling again cannot leave a stale program or message. Success
// returns from inside the first branch; the failing paths fall through to the end, where has_error
// is set.
bool shader_compile(Shader& s)
{
    const char* vertex = s.sources[2];
    const char* fragment = s.sources[3];
    s.has_error = false;
    s.compile_error.clear();
    s.program = -1;
    if (vertex && fragment) {
        std::string log;
        const int32_t id = shader_program_create(vertex, fragment, s.attribute_names.data(),
                                                 int32_t(s.attribute_names.size()), log, s.type);
        if (id >= 0) {
            s.program = id;
            s.texture_sampler = shader_program_sampler(id, SHADER_BASE_SAMPLER);
            s.matrix_uniform = shader_program_uniform(id, SHADER_MATRICES_UNIFORM);
            s.light_direction_uniform = shader_program_uniform(id, SHADER_LIGHT_DIRECTIONS_UNIFORM);
            s.light_position_uniform = shader_program_uniform(id, SHADER_LIGHT_POSITIONS_UNIFORM);
            s.light_colour_uniform = shader_program_uniform(id, SHADER_LIGHT_COLOURS_UNIFORM);
            s.ambient_uniform = shader_program_uniform(id, SHADER_AMBIENT_UNIFORM);
            s.lighting_uniform = shader_program_uniform(id, SHADER_LIGHTING_UNIFORM);
            return true;
        }
        // A negative id also tells the stage: -1 is the vertex shader, any other negative value
        // the fragment shader or the link.
        s.error_stage = id == -1 ? 0 : 1;
        s.compile_error = std::string(id == -1 ? SHADER_VERTEX_FAILED : SHADER_FRAGMENT_FAILED) + ": " + log;
    } else if (vertex || fragment) {
        // The one text present is the message of the stage that could not be made.
        s.compile_error = vertex ? vertex : fragment;
        s.error_stage = vertex ? 0 : 1;
    } else {
        g_log_debug->print("shader %s has no GLSL sources\n", s.name ? s.name : "");
        s.compile_error = SHADER_NO_SOURCE;
        s.error_stage = 0;
    }
    s.has_error = true;
    return false;
}

// The chunk starts with a count, then that many 32-bit offsets measured from the start of the
// file. A failed load returns at once and leaves the shaders read so far in the table, until the
// next clear.
bool shader_load_chunk(const ImageRegion& r)
{
    shader_store_clear();
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the SHDR chunk has no count");
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the test.
    if (!r.has(4, uint64_t(count) * 4)) return load_error_set("the SHDR chunk's %u entry offsets run past it", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 4 + 4 * i);
        if (at == 0) continue;
        // The comparison must come before the subtraction, which would wrap for an offset below
        // the chunk. With the chunk at 1000, an entry at 1040 becomes relative offset 40 and needs
        // 44 bytes there.
        if (at < r.offset || !r.has(at - r.offset, ENTRY_FIXED_WORDS * 4))
            return load_error_set("shader entry %u lies outside the SHDR chunk", i);
        const uint64_t rel = at - r.offset;
        // Reads without checking, so each use must follow an r.has that covers the word.
        auto word = [&](uint64_t w) { return image_load_u32(r.data() + rel + 4 * w); };
        auto* s = new Shader;
        s->index = int32_t(g_shaders.size());
        // Stored before its fields are read, so the table already owns the shader when a later
        // check returns false. A skipped zero offset takes no slot, so later shaders move down.
        g_shaders.push_back(s);
        if (!text_at(r, word(0), s->name, "name", "?")) return false;
        const char* name = s->name ? s->name : "(unnamed)";
        const uint32_t type = word(1);
        // The top bit only marks an extension; the type is the low 31 bits. 0x80000001 is type 1
        // with an extension.
        s->type = int32_t(type & 0x7FFFFFFFu);
        for (int k = 0; k < 8; ++k)
            if (!text_at(r, word(2 + uint64_t(k)), s->sources[k], "source", name)) return false;
        const uint32_t attributes = word(10);
        if (!r.has(rel + ENTRY_FIXED_WORDS * 4, uint64_t(attributes) * 4))
            return load_error_set("shader %s: its %u attribute names run past the SHDR chunk", name, attributes);
        s->attribute_names.assign(attributes, nullptr);
        for (uint32_t a = 0; a < attributes; ++a)
            if (!text_at(r, word(ENTRY_FIXED_WORDS + a), s->attribute_names[a], "attribute name", name)) return false;
        if (type & 0x80000000u) {
            // The extension follows the attribute names: with 2 attributes it starts at word 13.
            const uint64_t ext = ENTRY_FIXED_WORDS + attributes;
            if (!r.has(rel + ext * 4, 4)) return load_error_set("shader %s: its extension runs past the SHDR chunk", name);
            const uint32_t version = word(ext);
            // Version 1 has the version word and four offset and size pairs, 1 + 4 * 2 = 9 words.
            // Version 2 adds two pairs, making 13, of which just the first word of each pair is
            // read.
            const uint64_t words = version >= 2 ? 13 : version >= 1 ? 9 : 1;
            if (!r.has(rel + ext * 4, words * 4))
                return load_error_set("shader %s: its extension runs past the SHDR chunk", name);
            if (version >= 1)
                for (int k = 0; k < 4; ++k) {
                    const uint32_t offset = word(ext + 1 + 2 * uint64_t(k)), size = word(ext + 2 + 2 * uint64_t(k));
                    if (offset != 0 && !image_has(r.image_size, offset, size))
                        return load_error_set("shader %s: an extension blob lies outside the file", name);
                    s->extra_blobs[k] = offset ? reinterpret_cast<const char*>(r.image + offset) : nullptr;
                    s->extra_sizes[k] = size;
                }
            if (version >= 2)
                for (int k = 0; k < 2; ++k)
                    if (!text_at(r, word(ext + 9 + 2 * uint64_t(k)), s->extra_texts[k], "extension text", name)) return false;
        }
        // The result is ignored on purpose of control flow: a shader that does not compile still
        // loads, and its error is raised when it is applied.
        shader_compile(*s);
    }
    return true;
}

// Only notes the choice; no flush or upload happens until shader_apply.
void shader_set_pending(Shader* shader)
{
    if (shader == g_shader_pending) return;
    g_shader_pending = shader;
    g_shader_dirty = shader != g_shader_current;
}

void shader_set(int32_t index)
{
    if (index == -1) {
        shader_set_pending(nullptr);
    } else {
        Shader* s = shader_get(index);
        if (!s) {
            char text[96];
            std::snprintf(text, sizeof text, "shader_set: shader %d does not exist", index);
            runtime_error(text, false);
            return;
        }
        shader_set_pending(s);
    }
    if (g_shader_dirty) shader_apply();
}

// Works from the pending shader: if one was chosen but not yet applied and nothing is current,
// dirty drops to false and no apply is needed.
void shader_reset()
{
    gfx_batch_flush();
    if (g_shader_pending) {
        g_shader_pending = nullptr;
        g_shader_dirty = g_shader_current != nullptr;
    }
    if (g_shader_dirty) shader_apply();
}

void shader_apply()
{
    // Vertices already queued belong to the previous shader and must be drawn before the program
    // changes.
    gfx_batch_flush();
    g_shader_current = g_shader_pending;
    g_shader_dirty = false;
    Shader* s = g_shader_current;
    g_batch_program = s && s->program >= 0 ? shader_program_gl(s->program) : 0;
    if (s && s->has_error) {
        g_error_shader_name = s->name ? s->name : "";
        g_error_shader_stage = s->error_stage;
        // The event type is changed just while the error is raised, then the whole context is put
        // back, so the event that was running carries on with its own values.
        const EventContext saved = g_event_context;
        g_event_context.type = EVENT_TYPE_SHADER_ERROR;
        runtime_error(s->compile_error.c_str(), false);
        g_event_context = saved;
    }
    if (!s || s->program < 0) {
        g_batch_base_stage = 0;
        return;
    }
    float matrices[5 * 16];
    for (int i = 0; i < 5; ++i) gfx_get_matrix(i, matrices + 16 * i);
    // Drawing into a texture (the frame texture included) keeps rows top-down by flipping clip-space
    // y, as the built-in programs do: the projection and world-view-projection carry the flip, so
    // a shader computing `u_matrices[4] * vec4(position, 1.0)` draws where the built-in pair does.
    if (!g_pipeline.target_is_window)
        for (int m : {1, 4})
            for (int r = 0; r < 4; ++r) matrices[16 * m + 4 * r + 1] = -matrices[16 * m + 4 * r + 1];
    shader_program_set_matrix(s->program, s->matrix_uniform, 5, matrices);
    // Without a base sampler in the program, the batch texture stays on stage 0.
    g_batch_base_stage = s->texture_sampler >= 0 ? s->texture_sampler : 0;
    // The lights come from the script-side table the light built-ins keep.
    float colours[32], directions[32], positions[32], ambient[4];
    int32_t lighting = 0;
    light_table_uniforms(colours, directions, positions, ambient, lighting);
    // The two numbers are components and elements: 4 times 8 matches the 32 floats of each light
    // array.
    shader_program_set_float(s->program, s->light_colour_uniform, 4, 8, colours);
    shader_program_set_float(s->program, s->ambient_uniform, 4, 1, ambient);
    shader_program_set_float(s->program, s->light_direction_uniform, 4, 8, directions);
    shader_program_set_float(s->program, s->light_position_uniform, 4, 8, positions);
    shader_program_set_int(s->program, s->lighting_uniform, 1, 1, &lighting);
}

void shader_prepare_write()
{
    // The flush is needed even when nothing is dirty, since queued vertices must be drawn with the
    // old uniform values.
    gfx_batch_flush();
    if (g_shader_dirty) shader_apply();
}
