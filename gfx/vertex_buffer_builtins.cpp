// gfx/vertex_buffer_builtins.cpp: the vertex-buffer built-ins. The attribute writers, submit and freeze
// come in two sets: a checked one that reports every misuse, and a fast one that appends values with
// one capacity check each; vbuffer_builtins_rebind switches between them.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/colour.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

namespace {

// These functions let a script fill a vertex buffer and draw it. vertex_begin resets the record
// and fixes the format, the writers add one value per call, and vertex_end turns the writing
// format into the content format that submit and freeze rely on. The checked writers place a value
// at its element's offset and track progress in mask; the fast ones append bytes in call order and
// count elements. A buffer can also be filled in one step from a script buffer. Registration binds
// the checked set, and rebinding swaps the functions behind the same names.
#define VB_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)

/// A fatal runtime error (the game stops) naming the built-in.
void fail(const char* who, const char* problem, int32_t index)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s (vertex buffer %d)", who, problem, index);
    runtime_error(text, true);
}

/// The kinds of fast misuse logged in this run (registration starts a run without any).
std::vector<std::pair<const char*, const char*>> g_fast_misuse_seen;

/// One log line for the first misuse of each kind by each fast built-in; later ones are silent.
/// Both texts are literals, so their addresses name the kind.
void fast_misuse(const char* who, const char* problem)
{
    std::vector<std::pair<const char*, const char*>>& seen = g_fast_misuse_seen;
    for (const auto& [w, p] : seen)
        if (w == who && p == problem) return;
    seen.emplace_back(who, problem);
    g_log_error->print("%s: %s; nothing done\n", who, problem);
}

// The attribute writers.
enum Attribute { A_POSITION, A_POSITION_3D, A_COLOUR, A_ARGB, A_TEXCOORD, A_NORMAL, A_FLOAT1, A_FLOAT2, A_FLOAT3, A_FLOAT4, A_UBYTE4 };
// The table below is indexed by Attribute, so its rows must stay in the order of the enum. argc
// includes the buffer argument: vertex_position takes the buffer, x and y, which makes 3.
struct AttributeInfo {
    const char* name;
    int32_t argc;
    int32_t type;
    int32_t usage;  ///< 0: the next unwritten element of the type
};
constexpr AttributeInfo ATTRIBUTES[] = {
    {"vertex_position", 3, VTYPE_FLOAT2, VUSAGE_POSITION},   {"vertex_position_3d", 4, VTYPE_FLOAT3, VUSAGE_POSITION},
    {"vertex_colour", 3, VTYPE_COLOUR, VUSAGE_COLOUR},       {"vertex_argb", 2, VTYPE_COLOUR, VUSAGE_COLOUR},
    {"vertex_texcoord", 3, VTYPE_FLOAT2, VUSAGE_TEXCOORD},   {"vertex_normal", 4, VTYPE_FLOAT3, VUSAGE_NORMAL},
    {"vertex_float1", 2, VTYPE_FLOAT1, 0},                   {"vertex_float2", 3, VTYPE_FLOAT2, 0},
    {"vertex_float3", 4, VTYPE_FLOAT3, 0},                   {"vertex_float4", 5, VTYPE_FLOAT4, 0},
    {"vertex_ubyte4", 5, VTYPE_UBYTE4, 0},
};

/// The value bytes of an attribute from its arguments (after the buffer).
int32_t value_bytes(Attribute a, const ScriptValue* args, uint8_t out[16])
{
    if (a == A_COLOUR || a == A_ARGB) {
        uint32_t c;
        if (a == A_COLOUR) c = colour_with_alpha(arg_uint(args, 1), alpha_to_byte(arg_double(args, 2)));
        else c = arg_uint(args, 1);
        std::memcpy(out, &c, 4);
        return 4;
    }
    if (a == A_UBYTE4) {
        // The cast keeps the low 8 bits, so an argument read as 256 is stored as 0 and 257 as 1.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(arg_uint(args, 1 + i));
        return 4;
    }
    const int32_t n = ATTRIBUTES[a].type;  // reals: the type is the count
    for (int32_t i = 0; i < n; ++i) {
        const float f = arg_float(args, 1 + i);
        std::memcpy(out + 4 * i, &f, 4);
    }
    return 4 * n;
}

// Finds the format element that the value belongs to and stores it at that element's offset in the
// current vertex, so the order of calls does not decide where the bytes land. length stays at the
// start of the vertex until the last element is in. With a float2 position and a colour, the
// position takes bytes 0 to 7, the colour 8 to 11, and then length grows by 12.
void checked_write(Attribute a, int32_t argc, const ScriptValue* args)
{
    const AttributeInfo& info = ATTRIBUTES[a];
    const int32_t index = argc > 0 ? arg_int(args, 0) : -1;
    if (argc != info.argc) return fail(info.name, "wrong number of arguments", index);
    VertexBuffer* b = vbuffer_get(index);
    if (!b) return fail(info.name, "the vertex buffer does not exist", index);
    if (b->frozen) return fail(info.name, "the vertex buffer is frozen", index);
    if (b->writing_format == -1) return fail(info.name, "vertex_begin was not called", index);
    const VertexFormat* f = vformat_find(b->writing_format);
    if (!f) return fail(info.name, "the vertex format no longer exists", index);
    // Room for the whole vertex is reserved at its first element, when mask is still 0. Later
    // elements of the same vertex rely on that and do not check the capacity again.
    if (b->mask == 0 && !vbuffer_reserve(*b, f->stride)) return fail(info.name, "the vertex buffer cannot grow", index);
    // The element: by usage and type, or the first unwritten one of the type.
    int32_t found = -1;
    // any tells two failures apart: the format has no matching element, or it has some and they
    // are all written already.
    bool any = false;
    for (int32_t i = 0; i < f->element_count; ++i) {
        const VertexElement& e = f->elements[i];
        // Usage 0 matches on type alone, so vertex_float2 can fill a float2 element of any usage.
        // When several elements match, successive calls fill them in format order.
        if (e.type != info.type || (info.usage && e.usage != info.usage)) continue;
        any = true;
        if (!(b->mask & e.bit)) {
            found = i;
            break;
        }
    }
    if (!any) return fail(info.name, "the vertex format has no such element", index);
    if (found < 0) return fail(info.name, "the element was already written in this vertex", index);
    const VertexElement& e = f->elements[found];
    if (info.usage)
        for (uint32_t bit = 1; bit < e.bit; bit <<= 1)
            if ((f->bits & bit) && !(b->mask & bit))
                g_log_error->print("%s: vertex elements written out of order\n", info.name);
    uint8_t bytes[16];
    const int32_t size = value_bytes(a, args, bytes);
    b->mask |= e.bit;
    std::memcpy(b->data + b->length + e.offset, bytes, size_t(size));
    // The vertex is complete once its written bits equal the format's bits. Only now do the count
    // and the length move on, so a half-written vertex is never counted.
    if (b->mask == f->bits) {
        b->mask = 0;
        ++b->vertex_count;
        b->length += f->stride;
    }
}

// Appends the value at length without matching it to an element's type, usage or offset. The
// script must therefore write the elements in format order, or the bytes land in the wrong fields.
// Unlike in checked_write, length grows with each value rather than with each vertex.
void fast_write(Attribute a, const ScriptValue* args)
{
    const AttributeInfo& info = ATTRIBUTES[a];
    VertexBuffer* b = vbuffer_get(arg_int(args, 0));
    // The format is looked up (a one-entry cache) rather than trusted: it may have been deleted.
    if (!b || b->frozen || b->writing_format == -1 || vformat_find(b->writing_format) != b->format || !b->format)
        return fast_misuse(info.name, "the buffer is unknown, frozen or not begun");
    uint8_t bytes[16];
    const int32_t size = value_bytes(a, args, bytes);
    // Reserves the larger of the stride and the value, because the value may not belong to the
    // format: a float4 of 16 bytes can arrive for a format with a stride of 12.
    if (!vbuffer_reserve(*b, b->format->stride > size ? b->format->stride : size))
        return fast_misuse(info.name, "the vertex buffer cannot grow");
    std::memcpy(b->data + b->length, bytes, size_t(size));
    b->length += size;
    // A vertex is finished by the number of calls, not by bytes: with three elements in the
    // format, every third write raises vertex_count.
    if (++b->fast_elements >= b->elements_per_vertex) {
        b->fast_elements = 0;
        ++b->vertex_count;
    }
}

// Makes the checked and the fast built-in of one attribute. Both hand over to the shared write
// functions, and the fast one does not look at argc.
#define WRITERS(attr, checked_name, fast_name)                                                            \
    VB_BUILTIN(checked_name) { (void)result; checked_write(attr, argc, args); }                           \
    VB_BUILTIN(fast_name) { (void)result, (void)argc; fast_write(attr, args); }
WRITERS(A_POSITION, checked_position, fast_position)
WRITERS(A_POSITION_3D, checked_position_3d, fast_position_3d)
WRITERS(A_COLOUR, checked_colour, fast_colour)
WRITERS(A_ARGB, checked_argb, fast_argb)
WRITERS(A_TEXCOORD, checked_texcoord, fast_texcoord)
WRITERS(A_NORMAL, checked_normal, fast_normal)
WRITERS(A_FLOAT1, checked_float1, fast_float1)
WRITERS(A_FLOAT2, checked_float2, fast_float2)
WRITERS(A_FLOAT3, checked_float3, fast_float3)
WRITERS(A_FLOAT4, checked_float4, fast_float4)
WRITERS(A_UBYTE4, checked_ubyte4, fast_ubyte4)
#undef WRITERS

Texture* texture_of(int32_t value)
{
    if (value == -1) return nullptr;
    if (g_vbuffer_texture_hook) return g_vbuffer_texture_hook(value);
    return texture_get(value);
}

VB_BUILTIN(checked_submit)
{
    (void)result;
    const char* who = "vertex_submit";
    // The index is read before argc is checked so that the message can name it; without arguments
    // it falls back to -1.
    const int32_t index = argc > 0 ? arg_int(args, 0) : -1;
    if (argc != 3) return fail(who, "wrong number of arguments", index);
    VertexBuffer* b = vbuffer_get(index);
    if (!b) return fail(who, "the vertex buffer does not exist", index);
    if (b->content_format == -1) return fail(who, "the vertex buffer has no content (vertex_end was not called)", index);
    const int32_t kind = arg_int(args, 1);
    // The upper limit depends on the state: a frozen buffer may be drawn up to the triangle strip,
    // an unfrozen one up to the fan, which is drawn from the kept bytes.
    if (kind < PRIM_POINT_LIST || kind > (b->frozen ? PRIM_TRIANGLE_STRIP : PRIM_TRIANGLE_FAN))
        return fail(who, "illegal primitive kind", index);
    Texture* t = texture_of(arg_int(args, 2));
    // An unfrozen buffer needs its format for the stride when vbuffer_draw copies the vertices. A
    // frozen one is drawn from its node and looks the format up only if it has to be rebuilt.
    if (!b->frozen || kind == PRIM_TRIANGLE_FAN) {
        const VertexFormat* f = vformat_find(b->content_format);
        if (!f) return fail(who, "the vertex format no longer exists", index);
        // With no program set, the format must supply both a position and a colour; usages is the
        // bit set gathered by add_element.
        if (g_batch_program == 0 && !gfx_format_has_pos_colour(f->usages))
            return fail(who, "without a shader the vertex format needs a position and a colour", index);
    }
    vbuffer_draw(*b, kind, t);
}

// Tests what vbuffer_draw depends on and logs a misuse once instead of stopping the game. The
// primitive kind is not range-checked here, apart from the fan of a frozen buffer.
VB_BUILTIN(fast_submit)
{
    (void)result, (void)argc;
    VertexBuffer* b = vbuffer_get(arg_int(args, 0));
    const int32_t kind = arg_int(args, 1);
    if (!b || b->content_format == -1 || !vformat_exists(b->content_format))
        return fast_misuse("vertex_submit", "the buffer is unknown or has no content");
    if (b->frozen && kind == PRIM_TRIANGLE_FAN) return fast_misuse("vertex_submit", "a frozen buffer cannot be a fan");
    vbuffer_draw(*b, kind, texture_of(arg_int(args, 2)));
}

VB_BUILTIN(checked_freeze)
{
    (void)result;
    const char* who = "vertex_freeze";
    const int32_t index = argc > 0 ? arg_int(args, 0) : -1;
    if (argc != 1) return fail(who, "wrong number of arguments", index);
    VertexBuffer* b = vbuffer_get(index);
    if (!b) return fail(who, "the vertex buffer does not exist", index);
    if (b->frozen) return fail(who, "the vertex buffer is already frozen", index);
    if (b->writing_format != -1) return fail(who, "the vertex buffer is being written (vertex_end was not called)", index);
    // The result is not passed on. If the device buffer cannot be made, for instance because there
    // are no vertices, the buffer stays unfrozen and is drawn through the batch.
    vbuffer_freeze(*b);
}

VB_BUILTIN(fast_freeze)
{
    (void)result, (void)argc;
    VertexBuffer* b = vbuffer_get(arg_int(args, 0));
    // Freezing between begin and end is refused because content_format does not yet describe the
    // vertices being written.
    if (!b || b->frozen || b->writing_format != -1)
        return fast_misuse("vertex_freeze", "the buffer is unknown, frozen or being written");
    vbuffer_freeze(*b);
}

VB_BUILTIN(vertex_create_buffer)
{
    (void)argc, (void)args;
    const int32_t index = vbuffer_create(VBUFFER_DEFAULT_BYTES);
    if (index < 0) fail("vertex_create_buffer", "the vertex buffer could not be created", index);
    // The result is set after a failure as well, so it is then -1, which vbuffer_get answers with
    // null.
    value_set_real(result, index);
}

VB_BUILTIN(vertex_create_buffer_ext)
{
    (void)argc;
    // The size is read as unsigned 32 bits: -1 asks for 4 GiB, which the size limit refuses.
    int64_t size = int64_t(arg_uint(args, 0));
    // Small requests are raised to the minimum: 0 and 100 both give 256 bytes. Large ones are left
    // for vbuffer_create to refuse.
    if (size < VBUFFER_MIN_BYTES) size = VBUFFER_MIN_BYTES;
    const int32_t index = vbuffer_create(size);
    if (index < 0) fail("vertex_create_buffer_ext", "the vertex buffer could not be created", index);
    value_set_real(result, index);
}

VB_BUILTIN(vertex_delete_buffer)
{
    (void)result, (void)argc;
    vbuffer_delete(arg_int(args, 0));
}

// Starts the content over while keeping the data block and its capacity, so refilling a buffer
// each frame need not allocate again. The checks come before any change, so a refused call leaves
// the record as it was.
VB_BUILTIN(vertex_begin)
{
    (void)result, (void)argc;
    const int32_t index = arg_int(args, 0), format = arg_int(args, 1);
    VertexBuffer* b = vbuffer_get(index);
    const VertexFormat* f = vformat_find(format);
    if (!b) return runtime_error_fmt("vertex_begin: vertex buffer %d does not exist", index);
    if (b->frozen) return runtime_error_fmt("vertex_begin: vertex buffer %d is frozen", index);
    if (!f) return runtime_error_fmt("vertex_begin: vertex format %d does not exist", format);
    b->mask = 0;
    b->length = 0;
    b->vertex_count = 0;
    // The progress of both writer sets is cleared along with mask above, since either set may do
    // the writing.
    b->fast_elements = 0;
    b->writing_format = format;
    b->elements_per_vertex = f->element_count;
    // The record pointer is kept for the fast writers, which compare it with a fresh lookup before
    // they use it.
    b->format = f;
}

VB_BUILTIN(vertex_end)
{
    (void)result, (void)argc;
    const int32_t index = arg_int(args, 0);
    VertexBuffer* b = vbuffer_get(index);
    if (!b) return runtime_error_fmt("vertex_end: vertex buffer %d does not exist", index);
    if (b->frozen) return runtime_error_fmt("vertex_end: vertex buffer %d is frozen", index);
    // A checked vertex still missing elements leaves bits in mask. The call then changes nothing,
    // so the script can write the missing elements and call vertex_end again.
    if (b->mask != 0) return runtime_error_fmt("vertex_end: vertex buffer %d ends in a half-written vertex", index);
    b->content_format = b->writing_format;
    b->writing_format = -1;
    // Dropping the pointer together with the writing format closes the buffer to both writer sets
    // until the next vertex_begin.
    b->format = nullptr;
}

VB_BUILTIN(vertex_get_number)
{
    const int32_t index = argc > 0 ? arg_int(args, 0) : -1;
    // The result is set to 0 first, so each error path below returns a number.
    value_set_real(result, 0);
    if (argc != 1) return fail("vertex_get_number", "wrong number of arguments", index);
    const VertexBuffer* b = vbuffer_get(index);
    if (!b) return fail("vertex_get_number", "the vertex buffer does not exist", index);
    value_set_real(result, b->vertex_count);
}

VB_BUILTIN(vertex_get_buffer_size)
{
    (void)argc;
    const int32_t index = arg_int(args, 0);
    value_set_real(result, 0);
    const VertexBuffer* b = vbuffer_get(index);
    if (!b) return runtime_error_fmt("vertex_get_buffer_size: vertex buffer %d does not exist", index);
    value_set_real(result, double(b->capacity));
}

/// The script buffer and format of a creation; null after the error.
Buffer* creation_source(const char* who, int32_t argc, int32_t want, const ScriptValue* args, const VertexFormat*& f)
{
    if (argc != want) {
        fail(who, "wrong number of arguments", -1);
        return nullptr;
    }
    Buffer* src = buffer_get(arg_int(args, 0));
    f = vformat_find(arg_int(args, 1));
    if (!src) fail(who, "the buffer does not exist", -1);
    else if (!f) fail(who, "the vertex format does not exist", -1);
    else if (f->stride <= 0) fail(who, "the vertex format has no elements", -1);
    else return src;
    return nullptr;
}

// Copies the used bytes whole and derives the count by division. With 100 used bytes and a stride
// of 24, the capacity is 256, length is 100 and vertex_count is 4; the last 4 bytes belong to no
// vertex.
VB_BUILTIN(vertex_create_buffer_from_buffer)
{
    const char* who = "vertex_create_buffer_from_buffer";
    value_set_real(result, -1);
    const VertexFormat* f = nullptr;
    Buffer* src = creation_source(who, argc, 2, args, f);
    if (!src) return;
    const int64_t used = src->used_size > 0 ? src->used_size : 0;
    // The size is raised to the minimum, so an empty source still gives a valid buffer with no
    // vertices.
    const int32_t index = vbuffer_create(used > VBUFFER_MIN_BYTES ? used : VBUFFER_MIN_BYTES);
    if (index < 0) return fail(who, "the vertex buffer could not be created", index);
    VertexBuffer* b = vbuffer_get(index);
    if (used) std::memcpy(b->data, src->data, size_t(used));
    b->length = used;
    b->vertex_count = int32_t(used / f->stride);
    // Setting the content format directly makes the buffer ready for submit or freeze without
    // begin and end.
    b->content_format = f->id;
    value_set_real(result, index);
}

VB_BUILTIN(vertex_create_buffer_from_buffer_ext)
{
    const char* who = "vertex_create_buffer_from_buffer_ext";
    value_set_real(result, -1);
    const VertexFormat* f = nullptr;
    Buffer* src = creation_source(who, argc, 4, args, f);
    if (!src) return;
    const int64_t offset = arg_int64(args, 2), count = arg_int64(args, 3);
    const int64_t size = count * f->stride;
    // The bound on count also makes the later cast to int32_t exact, as 0x40000000 fits in it.
    if (count < 0 || count > VBUFFER_SIZE_LIMIT || size > VBUFFER_SIZE_LIMIT)
        return fail(who, "the vertex count is out of range", -1);
    // The size test keeps the modulo below from dividing by zero. An empty wrap buffer takes the
    // ordinary range check instead.
    const bool wrap = src->type == BUFFER_WRAP && src->size > 0;
    // The size is compared with what remains after offset rather than adding the two, which could
    // overflow. An offset equal to the buffer size is allowed when no bytes are wanted.
    if (!wrap && (offset < 0 || offset > src->size || size > src->size - offset))
        return fail(who, "the range lies outside the buffer", -1);
    const int32_t index = vbuffer_create(size);
    if (index < 0) return fail(who, "the vertex buffer could not be created", index);
    VertexBuffer* b = vbuffer_get(index);
    if (wrap) {
        // The remainder of a negative offset is negative, so it is shifted up. With a 16-byte
        // source, offset -4 becomes 12; a copy of 24 bytes then takes 4 bytes from the end, 16
        // from the start, and 4 from the start again.
        int64_t at = offset % src->size;
        if (at < 0) at += src->size;
        for (int64_t done = 0; done < size;) {
            const int64_t n = std::min<int64_t>(size - done, src->size - at);
            std::memcpy(b->data + done, src->data + at, size_t(n));
            done += n;
            at = 0;
        }
    } else if (size) {
        std::memcpy(b->data, src->data + offset, size_t(size));
    }
    b->length = size;
    b->vertex_count = int32_t(count);
    b->content_format = f->id;
    value_set_real(result, index);
}

/// What the buffer built-ins see of a vertex buffer.
bool buffer_source(int32_t index, BufferVertexSource& out)
{
    const VertexBuffer* b = vbuffer_get(index);
    if (!b) return false;
    const VertexFormat* f = b->content_format != -1 ? vformat_find(b->content_format) : nullptr;
    out.data = b->data;
    out.stride = f ? f->stride : 0;
    out.frozen = b->frozen;
    out.has_format = f != nullptr;
    // Only vertices that lie whole in the written bytes.
    out.vertex_count = f && f->stride > 0 ? int32_t(std::min<int64_t>(b->vertex_count, b->length / f->stride)) : 0;
    return true;
}

// Pairs the two functions of one script name. argc is the count given at registration and again
// includes the buffer argument.
struct Rebound {
    const char* name;
    BuiltinFunction checked, fast;
    int32_t argc;
};
// Both spellings of the colour writer share the same functions, so a message from vertex_color
// names vertex_colour. The built-ins missing here have one version and are not affected by
// rebinding.
const Rebound REBOUND[] = {
    {"vertex_position", checked_position, fast_position, 3},
    {"vertex_position_3d", checked_position_3d, fast_position_3d, 4},
    {"vertex_colour", checked_colour, fast_colour, 3},
    {"vertex_color", checked_colour, fast_colour, 3},
    {"vertex_argb", checked_argb, fast_argb, 2},
    {"vertex_texcoord", checked_texcoord, fast_texcoord, 3},
    {"vertex_normal", checked_normal, fast_normal, 4},
    {"vertex_float1", checked_float1, fast_float1, 2},
    {"vertex_float2", checked_float2, fast_float2, 3},
    {"vertex_float3", checked_float3, fast_float3, 4},
    {"vertex_float4", checked_float4, fast_float4, 5},
    {"vertex_ubyte4", checked_ubyte4, fast_ubyte4, 5},
    {"vertex_submit", checked_submit, fast_submit, 3},
    {"vertex_freeze", checked_freeze, fast_freeze, 1},
};

}  // namespace

void vbuffer_builtins_register()
{
    g_fast_misuse_seen.clear();
    builtin_register("vertex_create_buffer", vertex_create_buffer, 0);
    builtin_register("vertex_create_buffer_ext", vertex_create_buffer_ext, 1);
    builtin_register("vertex_delete_buffer", vertex_delete_buffer, 1);
    builtin_register("vertex_begin", vertex_begin, 2);
    builtin_register("vertex_end", vertex_end, 1);
    for (const Rebound& r : REBOUND) builtin_register(r.name, r.checked, r.argc);
    builtin_register("vertex_get_number", vertex_get_number, 1);
    builtin_register("vertex_get_buffer_size", vertex_get_buffer_size, 1);
    builtin_register("vertex_create_buffer_from_buffer", vertex_create_buffer_from_buffer, 2);
    builtin_register("vertex_create_buffer_from_buffer_ext", vertex_create_buffer_from_buffer_ext, 4);
    // Lets the buffer built-ins reach vertex buffers through a hook instead of calling this code
    // directly.
    g_buffer_hooks.vbuffer_get = buffer_source;
}

// Swaps functions only. Buffers in the middle of being written keep their mask and element count
// as they are.
void vbuffer_builtins_rebind(bool checked)
{
    for (const Rebound& r : REBOUND) builtin_rebind(r.name, checked ? r.checked : r.fast);
}
