// gfx/vertex_batch.cpp: reserving vertices in the open batch, straight into mapped memory of the ring of
// streaming vertex buffers, and submitting draws with the built-in programs.
//
// Ring discipline: a batch maps the rest of a ring node from its write offset and the caller writes
// vertices there; the flush unmaps and draws. A node is appended to (unsynchronised map) while it has
// room; it is only mapped from offset 0 with invalidation when it was last used in an earlier frame,
// so the driver never has to wait for the GPU to finish with bytes a draw of this frame still reads.
#include "gfx/vertex_batch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/builtin_shaders.h"
#include "gfx/device.h"
#include "gfx/frame_copy.h"
#include "gfx/known_fill.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/primitive_list.h"
#include "gfx/render_state_cache.h"
#include "gfx/shader_program.h"
#include "gfx/texture.h"
#include "gfx/vertex_format.h"
#include "io/text_helpers.h"
#include "platform/gl_api.h"

VertexBatch g_batch;
BatchStats g_batch_stats;
int g_batch_base_stage = 0;
uint32_t g_batch_program = 0;
int g_batch_test_fail_maps = 0;
void (*g_batch_capture_test_seam)(int, const Texture*, int, const void*, int) = nullptr;

namespace {

struct Ring {
    VertexBufferNode* head = nullptr;
    VertexBufferNode* tail = nullptr;
    VertexBufferNode* current = nullptr;
};
Ring g_ring;

// One vertex array per built-in layout, remembering which buffer its pointers name. Each also holds
// the quad index buffer.
struct LayoutVao {
    GLuint vao = 0;
    GLuint buffer = 0;
    size_t base = 0;
};
LayoutVao g_vaos[3];  // 16, 24, 36
GLuint g_bound_program = 0;
GLuint g_quad_indices = 0;

// One vertex array per (program, script format) pair; few pairs live at once, so a short list.
struct ScriptLayout {
    GLuint program = 0;
    int format = 0;
    GLuint vao = 0;
    GLuint buffer = 0;
    size_t base = 0;
    bool pointed = false;
};
std::vector<ScriptLayout> g_script_layouts;
ScriptLayout* g_last_script_layout = nullptr;

bool is_builtin_primitive(int primitive) { return primitive >= PRIM_POINT_LIST && primitive <= PRIM_TRIANGLE_FAN; }

GLenum gl_mode(int primitive)
{
    switch (primitive) {
    case PRIM_LINE_LIST: return GL_LINES;
    case PRIM_LINE_STRIP: return GL_LINE_STRIP;
    case PRIM_TRIANGLE_LIST: case PRIM_QUAD_LIST: return GL_TRIANGLES;
    case PRIM_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    // A fan is the list of triangles (0, i, i + 1): OpenGL draws exactly those.
    case PRIM_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
    default: return GL_POINTS;
    }
}

int layout_slot(int format)
{
    switch (format) {
    case VERTEX_FORMAT_COLOUR: return 0;
    case VERTEX_FORMAT_TEXTURED: return 1;
    case VERTEX_FORMAT_3D: return 2;
    default: return -1;
    }
}

void attrib(GLuint index, GLint size, GLenum type, GLboolean norm, GLsizei stride, size_t offset)
{
    g_gl.glEnableVertexAttribArray(index);
    g_gl.glVertexAttribPointer(index, size, type, norm, stride, reinterpret_cast<const void*>(offset));
}

// Points the layout's attributes at `buffer` from byte `base`.
void layout_point(int slot, GLuint buffer, size_t base)
{
    LayoutVao& l = g_vaos[slot];
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    switch (slot) {
    case 0:
        attrib(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 16, base + 0);
        attrib(ATTRIB_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, base + 12);
        break;
    case 1:
        attrib(ATTRIB_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 24, base + 0);
        attrib(ATTRIB_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        attrib(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        break;
    default:
        attrib(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 36, base + 0);
        attrib(ATTRIB_NORMAL, 3, GL_FLOAT, GL_FALSE, 36, base + 12);
        attrib(ATTRIB_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 36, base + 24);
        attrib(ATTRIB_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 36, base + 28);
        break;
    }
    l.buffer = buffer;
    l.base = base;
}

// The index buffer every quad draw shares: quad q is (4q, 4q+1, 4q+2) and (4q+2, 4q+3, 4q).
bool make_quad_indices()
{
    std::vector<uint16_t> idx(size_t(BATCH_MAX_QUADS) * 6);
    for (size_t q = 0; q < size_t(BATCH_MAX_QUADS); ++q) {
        const auto v = uint16_t(q * 4);
        uint16_t* i = &idx[q * 6];
        i[0] = v; i[1] = uint16_t(v + 1); i[2] = uint16_t(v + 2);
        i[3] = uint16_t(v + 2); i[4] = uint16_t(v + 3); i[5] = v;
    }
    g_gl.glGenBuffers(1, &g_quad_indices);
    for (LayoutVao& l : g_vaos) {
        g_gl.glBindVertexArray(l.vao);
        g_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_quad_indices);
    }
    g_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint16_t)), idx.data(), GL_STATIC_DRAW);
    return gfx_check_gl("quad index buffer", __FILE__, __LINE__);
}

VertexBufferNode* ring_choose(size_t bytes, int stride)
{
    VertexBufferNode* cur = g_ring.current;
    if (cur) {
        const size_t s = size_t(stride);
        cur->write_offset = (cur->write_offset + s - 1) / s * s;
        if (cur->write_offset + bytes <= cur->capacity) {
            if (g_batch_stats.longest_probe[0] < 1) g_batch_stats.longest_probe[0] = 1;
            return cur;
        }
        // Search once round the ring, starting after the current node.
        int probe = 0;
        VertexBufferNode* n = cur->next ? cur->next : g_ring.head;
        for (;;) {
            ++probe;
            if (n->capacity >= bytes && n->last_used_frame < g_batch_stats.frame) {
                n->write_offset = 0;
                if (probe > g_batch_stats.longest_probe[1]) g_batch_stats.longest_probe[1] = probe;
                return n;
            }
            if (n == cur) break;
            n = n->next ? n->next : g_ring.head;
        }
        if (probe > g_batch_stats.longest_probe[1]) g_batch_stats.longest_probe[1] = probe;
    }
    auto* node = new VertexBufferNode;
    const size_t want = bytes > RING_NODE_BYTES ? bytes : RING_NODE_BYTES;
    if (!node->create_buffer(g_batch.format, int(want / size_t(stride)), 2)) {
        delete node;
        return nullptr;
    }
    if (g_ring.tail) g_ring.tail->next = node;
    else g_ring.head = node;
    g_ring.tail = node;
    ++g_batch_stats.ring_nodes;
    return node;
}

// Maps the rest of a ring node with room for `bytes` and points the batch there; false when there is
// no device or the driver refuses.
bool batch_map(size_t bytes)
{
    VertexBatch& b = g_batch;
    if (!gfx_device_ready()) return false;
    VertexBufferNode* node = ring_choose(bytes, b.stride);
    g_ring.current = node;
    if (!node) {
        b.map_failed = true;
        return false;
    }
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, node->buffer);
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT |
                              (node->write_offset == 0 ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    void* mapped = nullptr;
    if (g_batch_test_fail_maps > 0) --g_batch_test_fail_maps;
    else mapped = g_gl.glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(node->write_offset), GLsizeiptr(node->capacity - node->write_offset), access);
    node->last_used_frame = g_batch_stats.frame;
    if (!mapped) {
        b.map_failed = true;
        return false;
    }
    b.node = node;
    b.store = static_cast<uint8_t*>(mapped);
    b.store_vertices = int((node->capacity - node->write_offset) / size_t(b.stride));
    return true;
}

// Flushes and opens a batch with `key` and room for `n` vertices.
void batch_open(int primitive, Texture* texture, int format, int n)
{
    VertexBatch& b = g_batch;
    gfx_batch_flush();
    b.primitive = primitive;
    b.texture = texture;
    b.format = format;
    b.stride = gfx_format_stride(format);
    b.non_mergeable = primitive == PRIM_LINE_STRIP || primitive == PRIM_TRIANGLE_STRIP || primitive == PRIM_TRIANGLE_FAN;
    const size_t need = size_t(n) * size_t(b.stride);
    if (!batch_map(need)) {
        // Vertices nobody will draw still need somewhere to go.
        if (need > b.scratch_bytes) {
            const size_t bytes = next_power_of_two(need);
            auto* grown = static_cast<uint8_t*>(std::realloc(b.scratch, bytes));
            if (!grown) {
                gfx_log_error("out of memory for %zu bytes of vertices", bytes);
                std::abort();
            }
            b.scratch = grown;
            b.scratch_bytes = bytes;
        }
        b.store = b.scratch;
        b.store_vertices = int(b.scratch_bytes / size_t(b.stride));
    }
    if (primitive == PRIM_QUAD_LIST && b.store_vertices > BATCH_MAX_QUADS * 4) b.store_vertices = BATCH_MAX_QUADS * 4;
}

// Ends the batch's mapping, if any, without drawing; leaves the batch closed.
void batch_close()
{
    VertexBatch& b = g_batch;
    if (b.node) {
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, b.node->buffer);
        g_gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    b.node = nullptr;
    b.map_failed = false;
    b.store = nullptr;
    b.store_vertices = 0;
    b.primitive = -1;
    b.non_mergeable = true;
    b.count = 0;
}

// The built-in pair that reads a script format: the 3D pair for position, colour, normal and
// texture coordinate, the textured pair for position, colour and texture coordinate, otherwise the
// colour pair over the format's own position and colour elements.
int script_pair(const VertexFormat& f)
{
    const uint32_t pcnt = 1u << VUSAGE_POSITION | 1u << VUSAGE_COLOUR | 1u << VUSAGE_NORMAL | 1u << VUSAGE_TEXCOORD;
    const uint32_t pct = 1u << VUSAGE_POSITION | 1u << VUSAGE_COLOUR | 1u << VUSAGE_TEXCOORD;
    if ((f.usages & pcnt) == pcnt) return g_pipeline.values.lighting ? PAIR_3D_LIT : PAIR_3D_UNLIT;
    if ((f.usages & pct) == pct) return PAIR_TEXTURED;
    return PAIR_COLOUR;
}

// Where `program` reads an element: a game program by the element's attribute name (the first of
// usages 1 to 4 also at its fixed location); the built-in programs at the fixed locations only.
GLint element_location(GLuint program, bool builtin, const VertexInputElement& e)
{
    if (!builtin) {
        char name[32];
        const GLint at = g_gl.glGetAttribLocation(program, gfx_attribute_name(e.usage, e.usage_index, name));
        if (at >= 0) return at;
    }
    return gfx_attribute_fixed_location(e.usage, e.usage_index);
}

void script_layout_point(ScriptLayout& l, const VertexFormat& f, bool builtin, GLuint buffer, size_t base)
{
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (!l.pointed) {
        for (int32_t i = 0; i < f.element_count; ++i) {
            const GLint at = element_location(l.program, builtin, f.inputs[i]);
            if (at >= 0) g_gl.glEnableVertexAttribArray(GLuint(at));
        }
        l.pointed = true;
    }
    for (int32_t i = 0; i < f.element_count; ++i) {
        const VertexInputElement& e = f.inputs[i];
        const GLint at = element_location(l.program, builtin, e);
        if (at < 0) continue;
        const void* where = reinterpret_cast<const void*>(base + size_t(e.offset));
        if (e.type == VTYPE_UBYTE4)
            g_gl.glVertexAttribIPointer(GLuint(at), 4, GL_UNSIGNED_BYTE, f.stride, where);
        else if (e.type == VTYPE_COLOUR)
            g_gl.glVertexAttribPointer(GLuint(at), 4, GL_UNSIGNED_BYTE, GL_TRUE, f.stride, where);
        else
            g_gl.glVertexAttribPointer(GLuint(at), e.type, GL_FLOAT, GL_FALSE, f.stride, where);
    }
    l.buffer = buffer;
    l.base = base;
}

ScriptLayout* script_layout(GLuint program, int format)
{
    ScriptLayout* last = g_last_script_layout;
    if (last && last->program == program && last->format == format) return last;
    for (ScriptLayout& l : g_script_layouts)
        if (l.program == program && l.format == format) return g_last_script_layout = &l;
    ScriptLayout made;
    made.program = program;
    made.format = format;
    g_gl.glGenVertexArrays(1, &made.vao);
    g_gl.glBindVertexArray(made.vao);
    if (g_quad_indices) g_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_quad_indices);
    g_script_layouts.push_back(made);
    return g_last_script_layout = &g_script_layouts.back();
}

void draw_arrays(int primitive, int count, GLint first)
{
    frame_copy_settle_if_owed();  // a draw may land in, or sample, either side of a pending copy
    if (known_fill_any()) known_fill_forget_all();  // and may change any target's texels
    // Depth and stencil are written only while their test is on; then the depth target's next
    // clear must be made.
    if (g_pipeline.values.depth_test || g_pipeline.values.stencil_test) gfx_depth_target_drawn();
    if (primitive == PRIM_QUAD_LIST) {
        // 16-bit indices reach BATCH_MAX_QUADS quads: longer runs are drawn in parts.
        for (int done = 0, quads = count / 4; done < quads; done += BATCH_MAX_QUADS) {
            const int q = quads - done < BATCH_MAX_QUADS ? quads - done : BATCH_MAX_QUADS;
            g_gl.glDrawElementsBaseVertex(GL_TRIANGLES, q * 6, GL_UNSIGNED_SHORT, nullptr, first + done * 4);
        }
    } else {
        g_gl.glDrawArrays(gl_mode(primitive), first, count);
    }
    GL_CHECK("draw");
}

void use_program(GLuint program)
{
    if (g_bound_program != program) {
        g_gl.glUseProgram(program);
        g_bound_program = program;
    }
    // A game program's changed uniform values go up before it draws.
    if (program == g_batch_program) shader_program_upload_gl(program);
}

// Draws vertices of a script format: the game program when one is set, else the built-in pair that
// fits, each through its own vertex array for this format.
void submit_script(int primitive, int count, size_t byte_offset, int format, GLuint buffer)
{
    const VertexFormat* f = vformat_find(format);
    if (!f || f->stride <= 0 || !f->inputs) {
        gfx_log_error("vertex format %d is not registered; nothing drawn", format);
        return;
    }
    const bool builtin = g_batch_program == 0;
    const GLuint program =
        builtin ? builtin_shader_program(script_pair(*f), g_pipeline.values.alpha_test, g_pipeline.values.fog) : g_batch_program;
    if (!program) {
        gfx_log_error("no program for vertex format %d; nothing drawn", format);
        return;
    }
    ScriptLayout* l = script_layout(program, format);
    g_gl.glBindVertexArray(l->vao);
    const size_t stride = size_t(f->stride);
    const size_t base = byte_offset % stride;
    if (!l->pointed || l->buffer != buffer || l->base != base) script_layout_point(*l, *f, builtin, buffer, base);
    use_program(program);
    gfx_apply_pipeline_state(true);
    draw_arrays(primitive, count, GLint(byte_offset / stride));
}

// Draws `count` vertices of `buffer` from `byte_offset` with the built-in program for `format`.
void submit(int primitive, int count, size_t byte_offset, int format, GLuint buffer)
{
    if (format & VERTEX_FORMAT_SCRIPT_BIT) {
        submit_script(primitive, count, byte_offset, format, buffer);
        return;
    }
    int pair;
    switch (format) {
    case VERTEX_FORMAT_COLOUR: pair = PAIR_COLOUR; break;
    case VERTEX_FORMAT_TEXTURED: pair = PAIR_TEXTURED; break;
    case VERTEX_FORMAT_3D: pair = g_pipeline.values.lighting ? PAIR_3D_LIT : PAIR_3D_UNLIT; break;
    default: pair = -1; break;
    }
    const int slot = layout_slot(format);
    const GLuint program =
        g_batch_program ? g_batch_program : builtin_shader_program(pair, g_pipeline.values.alpha_test, g_pipeline.values.fog);
    if (slot < 0 || !g_vaos[slot].vao || !program) {
        gfx_log_error("no vertex layout for format %d; nothing drawn", format);
        return;
    }
    const size_t stride = size_t(format);
    LayoutVao& l = g_vaos[slot];
    g_gl.glBindVertexArray(l.vao);
    // Whole-vertex offsets reuse the attribute pointers and start the draw at a vertex index.
    const size_t base = byte_offset % stride;
    if (l.buffer != buffer || l.base != base) layout_point(slot, buffer, base);
    use_program(program);
    gfx_apply_pipeline_state(true);
    draw_arrays(primitive, count, GLint(byte_offset / stride));
}

}  // namespace

int gfx_format_stride(int format)
{
    switch (format) {
    case VERTEX_FORMAT_COLOUR: case VERTEX_FORMAT_TEXTURED: case VERTEX_FORMAT_3D: return format;
    default:
        if (format & VERTEX_FORMAT_SCRIPT_BIT) {
            const VertexFormat* f = vformat_find(format);
            if (f && f->stride > 0) return f->stride;
        }
        gfx_log_error("vertex format %d is not registered", format);
        return 1;
    }
}

void gfx_input_layouts_forget(int format)
{
    for (size_t i = g_script_layouts.size(); i-- > 0;) {
        if (g_script_layouts[i].format != format) continue;
        if (g_script_layouts[i].vao && g_gl.glDeleteVertexArrays) g_gl.glDeleteVertexArrays(1, &g_script_layouts[i].vao);
        g_script_layouts.erase(g_script_layouts.begin() + std::ptrdiff_t(i));
    }
    g_last_script_layout = nullptr;
}

void gfx_input_layouts_clear()
{
    for (ScriptLayout& l : g_script_layouts)
        if (l.vao && g_gl.glDeleteVertexArrays) g_gl.glDeleteVertexArrays(1, &l.vao);
    g_script_layouts.clear();
    g_last_script_layout = nullptr;
}

const char* gfx_attribute_name(int usage, int index, char* out)
{
    static const char* const names[] = {"in_Position", "in_Colour", "in_Normal", "in_TextureCoord"};
    int n = usage >= 1 && usage <= 4 ? std::snprintf(out, 32, "%s", names[usage - 1]) : std::snprintf(out, 32, "in_Usage%d", usage);
    if (index > 0 && n > 0 && n < 28) std::snprintf(out + n, size_t(32 - n), "%d", index);
    return out;
}

int gfx_attribute_fixed_location(int usage, int index)
{
    if (index != 0) return -1;
    switch (usage) {
    case VUSAGE_POSITION: return ATTRIB_POSITION;
    case VUSAGE_COLOUR: return ATTRIB_COLOUR;
    case VUSAGE_NORMAL: return ATTRIB_NORMAL;
    case VUSAGE_TEXCOORD: return ATTRIB_TEXCOORD;
    default: return -1;
    }
}

void* gfx_batch_begin(int primitive, Texture* texture, int format, int n)
{
    VertexBatch& b = g_batch;
    ++g_batch_stats.reservations;
    if (!is_builtin_primitive(primitive)) [[unlikely]] primitive = PRIM_POINT_LIST;
    if (texture != b.texture || primitive != b.primitive || format != b.format || g_render_states.any_dirty ||
        b.non_mergeable || b.count + n > b.store_vertices) [[unlikely]]
        batch_open(primitive, texture, format, n);
    void* p = b.store + size_t(b.count) * size_t(b.stride);
    b.count += n;
    return p;
}

void* gfx_batch_begin_quads(Texture* texture, int format, int quads)
{
    VertexBatch& b = g_batch;
    ++g_batch_stats.reservations;
    const int n = quads * 4;
    if (texture != b.texture || b.primitive != PRIM_QUAD_LIST || format != b.format || g_render_states.any_dirty ||
        b.count + n > b.store_vertices) [[unlikely]]
        batch_open(PRIM_QUAD_LIST, texture, format, n);
    void* p = b.store + size_t(b.count) * size_t(b.stride);
    b.count += n;
    return p;
}

void gfx_batch_unreserve(int n) { g_batch.count -= n; }

void gfx_batch_forget_texture(Texture* t)
{
    if (t && g_batch.texture == t) {
        gfx_batch_flush();
        g_batch.texture = nullptr;
    }
}

void gfx_batch_flush()
{
    VertexBatch& b = g_batch;
    if (b.primitive == -1) {
        g_render_states.apply_dirty();
        return;
    }
    if (b.count > g_batch_stats.largest_batch) g_batch_stats.largest_batch = b.count;
    if (g_batch_capture_test_seam && b.count > 0) g_batch_capture_test_seam(b.primitive, b.texture, b.format, b.store, b.count);
    // Vertices as triangle lists would have them, for the statistics.
    int listed = b.count;
    if (b.primitive == PRIM_TRIANGLE_FAN) listed = b.count >= 3 ? (b.count - 2) * 3 : 0;
    else if (b.primitive == PRIM_QUAD_LIST) listed = b.count / 4 * 6;
    VertexBufferNode* node = b.node;
    const size_t bytes = size_t(b.count) * size_t(b.stride);
    if (node) {
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, node->buffer);
        if (bytes) g_gl.glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes));
        g_gl.glUnmapBuffer(GL_ARRAY_BUFFER);
        b.node = nullptr;
        if (listed > 0) {
            if (g_batch_base_stage >= 0) gfx_bind_texture(g_batch_base_stage, b.texture, false);
            submit(b.primitive, b.count, node->write_offset, b.format, node->buffer);
            node->write_offset += bytes;
            g_batch_stats.vertices_this_frame += uint64_t(listed);
            ++g_batch_stats.draw_calls;
        }
    } else if (b.map_failed && b.count > 0) {
        // Nothing reaches the device from a buffer the driver would not give us.
        ++g_batch_stats.failed_maps;
        gfx_log_error("vertex buffer of %zu bytes could not be mapped; %d vertices not drawn", bytes, b.count);
    }
    batch_close();
    g_render_states.apply_dirty();
}

void gfx_draw(int primitive, int count, size_t byte_offset, int format, uint32_t buffer)
{
    submit(primitive, count, byte_offset, format, buffer);
}

void gfx_draw_buffer(int primitive, int count, size_t byte_offset, int format, Texture* texture, VertexBufferNode* node)
{
    if (!node) return;
    gfx_batch_flush();
    if (g_batch_base_stage >= 0) gfx_bind_texture(g_batch_base_stage, texture, false);
    gfx_draw(primitive, count, byte_offset, format, node->buffer);
    ++g_batch_stats.draw_calls;
}

bool gfx_builtin_shaders()
{
    gfx_release_vertex_buffers();  // the built-in programs too: they are linked again when drawn with
    bool ok = true;
    for (LayoutVao& l : g_vaos) {
        g_gl.glGenVertexArrays(1, &l.vao);
        l.buffer = 0;
        l.base = 0;
    }
    ok = make_quad_indices() && ok;
    return ok;
}

void gfx_release_vertex_buffers()
{
    // The open batch's mapping goes with its buffer.
    g_batch.node = nullptr;
    batch_close();
    for (VertexBufferNode* n = g_ring.head; n;) {
        VertexBufferNode* next = n->next;
        n->release_buffer();
        delete n;
        n = next;
    }
    g_ring = Ring{};
    g_batch_stats.ring_nodes = 0;
    // Static buffers of recorded models go with the context too; their lists rebuild them.
    prim_batches_release_all_buffers();
    for (LayoutVao& l : g_vaos) {
        if (l.vao && g_gl.glDeleteVertexArrays) g_gl.glDeleteVertexArrays(1, &l.vao);
        l = LayoutVao{};
    }
    gfx_input_layouts_clear();
    if (g_quad_indices && g_gl.glDeleteBuffers) g_gl.glDeleteBuffers(1, &g_quad_indices);
    g_quad_indices = 0;
    builtin_shaders_release();
    g_bound_program = 0;
}

void gfx_frame_stats_end()
{
    ++g_batch_stats.frame;
    batch_close();
    if (g_batch_stats.vertices_this_frame > g_batch_stats.largest_frame)
        g_batch_stats.largest_frame = g_batch_stats.vertices_this_frame;
    g_batch_stats.vertices_this_frame = 0;
}

// ---- VertexBufferNode ----

bool VertexBufferNode::create_buffer(int format_id, int vertices, uint32_t node_flags)
{
    format = format_id;
    stride = gfx_format_stride(format_id);
    flags = node_flags;
    capacity = size_t(vertices) * size_t(stride);
    write_offset = 0;
    g_gl.glGenBuffers(1, &buffer);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    g_gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, (flags & 2) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    return gfx_check_gl("vertex buffer creation", __FILE__, __LINE__);
}

void VertexBufferNode::upload(const void* data, size_t length)
{
    if (!buffer || !data) return;
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    g_gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length < capacity ? length : capacity), data);
}

void VertexBufferNode::release_buffer()
{
    if (buffer && g_gl.glDeleteBuffers) g_gl.glDeleteBuffers(1, &buffer);
    buffer = 0;
}
