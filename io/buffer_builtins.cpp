// io/buffer_builtins.cpp: the script built-ins of buffers.
#include "io/buffer_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/buffer.h"
#include "io/buffer_groups.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

namespace {

// The buffer the argument names, or null after the index error.
Buffer* indexed(const ScriptValue* args, int32_t i)
{
    const int32_t index = arg_int(args, i);
    // The index error is raised here, so a caller only has to test for null and return; it must
    // not report the index a second time.
    Buffer* b = buffer_get(index);
    if (!b) buffer_index_error(index);
    return b;
}

// Names only `result` and `args`. The argument count stays unnamed, so a body cannot test it and
// relies on the number given for it in the table of buffer_builtins_register: a body that reads
// args[4] needs an entry of at least 5.
#define BUILTIN(name) void builtin_##name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)

BUILTIN(buffer_create)
{
    // Set before any check, so that every early return below answers -1, which is never a valid
    // index.
    value_set_real(result, -1);
    const int32_t size = arg_int(args, 0), type = arg_int(args, 1), alignment = arg_int(args, 2);
    // The limit leaves room for the alignment in the int32 storage size: 2147482623 bytes with
    // alignment 1024 come to exactly 2147483647.
    if (size < 0 || size > BUFFER_SIZE_LIMIT) {
        runtime_error_fmt("buffer_create: illegal size %d (from 0 to %d)", size, BUFFER_SIZE_LIMIT);
        return;
    }
    // Only the range is checked. A value that is not a power of two passes, although a buffer's
    // alignment is always one; buffer_alignment_round takes 24 to 32, for example.
    if (alignment < 1 || alignment > 1024) {
        runtime_error_fmt("buffer_create: illegal alignment %d (from 1 to 1024)", alignment);
        return;
    }
    const int32_t index = buffer_create(size, type, alignment);
    if (index >= 0) value_set_real(result, index);
}

BUILTIN(buffer_delete)
{
    (void)result;
    const int32_t index = arg_int(args, 0);
    Buffer* b = buffer_get(index);
    // An index without a buffer is ignored here, with no index error. Slots are reused, so an old
    // index may by now name a later buffer, and that one would be deleted.
    if (!b) return;
    // A pending asynchronous load will still write into this buffer, so its storage has to outlive
    // the operation; the script must wait and delete again.
    if (b->pending_operations > 0) {
        runtime_error_fmt("buffer_delete: buffer %d has %d pending asynchronous operation%s", index,
                          b->pending_operations, b->pending_operations == 1 ? "" : "s");
        return;
    }
    buffer_destroy(index);  // the buffer's sounds are released before its storage goes
}

BUILTIN(buffer_write)
{
    // The answer is the status of the write, not the number of bytes. The value is passed on as
    // the script gave it, and write_typed converts it to the element type.
    if (Buffer* b = indexed(args, 0)) value_set_real(result, b->write_typed(arg_int(args, 1), &args[2]));
}

BUILTIN(buffer_read)
{
    Buffer* b = indexed(args, 0);
    if (!b) return;
    // The value is decoded straight into `result`, so after a failure `result` holds whatever the
    // read left there.
    const int32_t rc = b->read_typed(arg_int(args, 1), result);
    // All three tests are needed. The code separates a failed read from a stored value that
    // happens to equal the marker, and the kind must be known to be real before the `real` member
    // is looked at.
    if (rc != BUFFER_OK && value_kind(result) == VALUE_REAL && result->real == BUFFER_READ_FAILED) {
        runtime_error_fmt("buffer_read: nothing left to read in buffer %d at position %d (size %d)", b->index,
                          b->position, b->size);
        // Replaces the marker, so that a script which carries on after the error gets 0 and not
        // -3.0e38.
        value_set_real(result, 0);
    }
}

BUILTIN(buffer_poke)
{
    (void)result;
    if (Buffer* b = indexed(args, 0)) b->poke(arg_int(args, 1), arg_int(args, 2), &args[3]);
}

BUILTIN(buffer_peek)
{
    // peek leaves its out value alone when nothing can be read at the offset, so this is the
    // answer a script sees for an offset outside the buffer. Unlike buffer_read, no error is
    // raised.
    value_set_undefined(result);
    if (Buffer* b = indexed(args, 0)) b->peek(arg_int(args, 1), arg_int(args, 2), result);
}

BUILTIN(buffer_seek)
{
    if (Buffer* b = indexed(args, 0)) value_set_real(result, b->seek(arg_int(args, 1), arg_int(args, 2)));
}

// A file save answers whether the file was written; one that was not says so on the error channel,
// naming the file, so that neither the game nor its author takes a lost file for a saved one.
void save_answer(ScriptValue* result, const char* builtin, const Buffer* b, const char* name, int64_t offset,
                 int64_t size)
{
    const bool ok = b->save_region(name, offset, size);
    if (!ok)
        g_log_error->print("%s: cannot write buffer %d to the file \"%s\": %s\n", builtin, b->index,
                           name ? name : "", file_write_all_save_failure());
    value_set_real(result, ok ? 1.0 : 0.0);
}

BUILTIN(buffer_save)
{
    // Covers a missing buffer as well: a script that tests the answer sees 0, as for a failed
    // write.
    value_set_real(result, 0.0);
    if (Buffer* b = indexed(args, 0)) save_answer(result, "buffer_save", b, arg_string(args, 1), 0, -1);
}

BUILTIN(buffer_save_region)
{
    value_set_real(result, 0.0);
    if (Buffer* b = indexed(args, 0))
        save_answer(result, "buffer_save_region", b, arg_string(args, 1), arg_int64(args, 2), arg_int64(args, 3));
}

BUILTIN(buffer_load)
{
    value_set_real(result, -1);
    const char* name = arg_string(args, 0);
    // The buffer starts outside the table, empty and growing, so the load enlarges it to fit the
    // file. It gets an index only once the load has succeeded; until then it belongs to this
    // function, and a failure needs no more than the delete.
    auto* b = new Buffer();
    if (!b->load_file_part(name, 0, -1, 0)) {
        delete b;
        g_log_debug->print("buffer_load: cannot load %s\n", name);
        return;
    }
    value_set_real(result, buffer_add(b));
}

BUILTIN(buffer_load_at)
{
    (void)result;
    if (Buffer* b = indexed(args, 0)) b->load_file_part(arg_string(args, 1), 0, -1, arg_int64(args, 2));
}

BUILTIN(buffer_load_part)
{
    (void)result;
    // The order is file name, offset in the file, size, then offset in the buffer. buffer_load_at
    // is the same call with file offset 0 and size -1, which asks for the whole file.
    if (Buffer* b = indexed(args, 0))
        b->load_file_part(arg_string(args, 1), arg_int64(args, 2), arg_int64(args, 3), arg_int64(args, 4));
}

BUILTIN(buffer_copy)
{
    (void)result;
    const int32_t source_index = arg_int(args, 0), destination_index = arg_int(args, 3);
    Buffer* source = buffer_get(source_index);
    Buffer* destination = buffer_get(destination_index);
    if (!source || !destination) {
        // One error is raised even when both are missing, and the source is named first: the
        // destination index is reported only if the source was found.
        buffer_index_error(source ? destination_index : source_index);
        return;
    }
    // The copy may grow its destination, and growing can replace the storage. With one buffer on
    // both sides, that would be the storage the source bytes are being read from.
    if (source == destination) {
        runtime_error_fmt("buffer_copy: buffer %d cannot be copied into itself", source_index);
        return;
    }
    // The script gives the destination buffer after the size, and its offset last.
    source->copy_to_buffer(arg_int64(args, 1), arg_int64(args, 2), destination, arg_int64(args, 4));
}

BUILTIN(buffer_exists)
{
    const ScriptValue* v = &args[0];
    double index = -1;
    // Any kind of argument is accepted without an error. Numeric text counts as an index, so "3"
    // asks for buffer 3; other text, and kinds such as undefined, keep -1 and answer false.
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: index = value_as_real(v); break;
    case VALUE_STRING:
        if (!text_to_real(arg_string(v, 0), &index)) index = -1;
        break;
    default: break;
    }
    // The range is tested on the real, before the conversion, because converting a real too large
    // for int64 is undefined. NaN fails the first comparison. A fraction is cut off, so 3.7 asks
    // for buffer 3, but -0.5 is refused although it would be cut to 0.
    value_set_bool(result, index >= 0 && index < 2147483648.0 && buffer_get(int64_t(index)) != nullptr);
}

// The buffer a numeric argument names, or null without an error.
Buffer* quietly_indexed(const ScriptValue* v)
{
    const uint32_t k = value_kind(v);
    // Narrower than buffer_exists: booleans and numeric text are not taken as an index here, so
    // the getters below answer -1 for them.
    if (k != VALUE_REAL && k != VALUE_INT32 && k != VALUE_INT64) return nullptr;
    const double d = value_as_real(v);
    return d >= 0 && d < 2147483648.0 ? buffer_get(int64_t(d)) : nullptr;
}

BUILTIN(buffer_get_type)
{
    value_set_real(result, -1);
    if (Buffer* b = quietly_indexed(&args[0])) value_set_real(result, b->type);
}

BUILTIN(buffer_get_alignment)
{
    value_set_real(result, -1);
    if (Buffer* b = quietly_indexed(&args[0])) value_set_real(result, b->alignment);
}

BUILTIN(buffer_fill)
{
    (void)result;
    // The script's order is offset, type, value, size, while the method takes the size second;
    // hence args[4] before args[2].
    if (Buffer* b = indexed(args, 0)) b->fill(arg_int64(args, 1), arg_int64(args, 4), arg_int(args, 2), &args[3], -1, true);
}

BUILTIN(buffer_get_size)
{
    // This is the usable size, not the high-water mark of writes: a new buffer of 100 bytes
    // answers 100 before anything is written.
    if (Buffer* b = indexed(args, 0)) value_set_real(result, b->size);
}

BUILTIN(buffer_tell)
{
    if (Buffer* b = indexed(args, 0)) value_set_real(result, b->position);
}

BUILTIN(buffer_resize)
{
    (void)result;
    Buffer* b = indexed(args, 0);
    if (!b) return;
    const int32_t size = arg_int(args, 1);
    // resize would refuse such a size too, but only by returning false; the check here turns it
    // into an error the script sees.
    if (size < 0 || size > BUFFER_SIZE_LIMIT) {
        runtime_error_fmt("buffer_resize: illegal size %d (from 0 to %d)", size, BUFFER_SIZE_LIMIT);
        return;
    }
    b->resize(size);  // the buffer's sounds are released before its storage is replaced
}

BUILTIN(buffer_md5)
{
    if (Buffer* b = indexed(args, 0)) b->md5_region(result, arg_int64(args, 1), arg_int64(args, 2));
}

BUILTIN(buffer_sha1)
{
    if (Buffer* b = indexed(args, 0)) b->sha1_region(result, arg_int64(args, 1), arg_int64(args, 2));
}

BUILTIN(buffer_base64_encode)
{
    if (Buffer* b = indexed(args, 0)) b->to_base64(result, arg_int64(args, 1), arg_int64(args, 2));
}

BUILTIN(buffer_base64_decode)
{
    value_set_real(result, -1);
    auto* b = new Buffer();
    // Text from which no byte can be decoded, the empty text included, makes no buffer and answers
    // -1 without an error. As in buffer_load, the buffer enters the table only after success.
    if (!b->load_base64(arg_string(args, 0), 0, -1)) {
        delete b;
        return;
    }
    value_set_real(result, buffer_add(b));
}

BUILTIN(buffer_base64_decode_into)
{
    (void)result;
    if (Buffer* b = indexed(args, 0)) b->load_base64(arg_string(args, 1), arg_int64(args, 2), -1);
}

BUILTIN(buffer_sizeof) { value_set_real(result, buffer_type_size(arg_int(args, 0))); }

BUILTIN(buffer_get_address)
{
    // The address is that of the aligned data, not of the raw storage. It is borrowed: deleting
    // the buffer, or a resize or growing write that needs new storage, leaves it dangling.
    if (Buffer* b = indexed(args, 0)) value_set_pointer(result, b->data);
}

// The surface argument, checked: a surface that does not exist raises the error.
bool surface_checked(const char* who, int32_t surface)
{
    int32_t w = 0, h = 0;
    // Without the hook no surface can exist, so every index is refused. The width and height are
    // needed only for the call.
    if (g_buffer_hooks.surface_size && g_buffer_hooks.surface_size(surface, w, h)) return true;
    runtime_error_fmt("%s: surface %d does not exist", who, surface);
    return false;
}

BUILTIN(buffer_get_surface)
{
    (void)result;
    Buffer* b = indexed(args, 0);
    const int32_t surface = arg_int(args, 1);
    // The surface is checked only once the buffer is known to exist, so one call raises at most
    // one of the two errors. The offset is args[3] here and in buffer_set_surface; the row gap,
    // args[4], applies only in this direction.
    if (b && surface_checked("buffer_get_surface", surface)) b->from_surface(surface, arg_int64(args, 3), arg_int64(args, 4));
}

BUILTIN(buffer_set_surface)
{
    (void)result;
    Buffer* b = indexed(args, 0);
    const int32_t surface = arg_int(args, 1);
    if (b && surface_checked("buffer_set_surface", surface)) b->to_surface(surface, arg_int64(args, 3));
}

// The vertex buffer an argument names, checked for the errors its built-ins share (reported
// without ending the game).
bool vertex_source(const char* who, int32_t index, BufferVertexSource& out)
{
    // The tests run in order and the first that fails gives the message. The hook must succeed
    // before the fields of `out` mean anything, so its test has to stay first. After a true answer
    // the vertex count and the stride are positive and the data is not null, which the copies
    // below rely on.
    const char* problem = nullptr;
    if (!g_buffer_hooks.vbuffer_get || !g_buffer_hooks.vbuffer_get(index, out)) {
        problem = "the vertex buffer does not exist";
    } else if (out.frozen) {
        problem = "the vertex buffer is frozen";
    } else if (out.vertex_count <= 0 || !out.data || !out.has_format) {
        problem = "the vertex buffer has no vertices or no format";
    } else if (out.stride <= 0) {
        problem = "the vertex format cannot be found";
    }
    if (!problem) return true;
    char message[256];
    std::snprintf(message, sizeof message, "%s: %s (%d)", who, problem, index);
    runtime_error(message, false);
    return false;
}

bool alignment_checked(const char* who, int32_t alignment)
{
    if (alignment >= 1 && alignment <= 1024) return true;
    char message[160];
    std::snprintf(message, sizeof message, "%s: illegal alignment %d (from 1 to 1024)", who, alignment);
    runtime_error(message, false);
    return false;
}

// Checks `first` and clamps `count` to the vertices that remain; false after the error.
bool vertex_range(const char* who, const BufferVertexSource& v, int32_t first, int32_t& count)
{
    char message[160];
    if (count <= 0) {
        std::snprintf(message, sizeof message, "%s: the vertex count %d is not positive", who, count);
    } else if (first < 0 || first >= v.vertex_count) {
        std::snprintf(message, sizeof message, "%s: the first vertex %d lies outside the %d vertices", who, first,
                      v.vertex_count);
    } else {
        // `first` is already known to lie inside, so the difference is at least 1 and cannot
        // overflow. With 10 vertices, first 7 and count 5, the count becomes 3.
        count = std::min(count, v.vertex_count - first);
        return true;
    }
    runtime_error(message, false);
    return false;
}

void vertex_copy_new(ScriptValue* result, const char* who, const BufferVertexSource& v, int32_t type, int32_t alignment,
                     int32_t first, int32_t count)
{
    // Multiplied in 64 bits: 70000000 vertices of 36 bytes are 2520000000 bytes, which would
    // overflow an int32 before the limit could be tested.
    const int64_t bytes = int64_t(count) * v.stride;
    if (bytes > BUFFER_SIZE_LIMIT) {
        runtime_error_fmt("%s: %lld bytes are more than a buffer holds", who, static_cast<long long>(bytes));
        return;
    }
    const int32_t index = buffer_create(int32_t(bytes), type, alignment);
    if (index < 0) return;
    Buffer* b = buffer_get(index);
    // Copies straight into the storage, past the write methods, so the position stays at 0 and the
    // script reads from the first vertex on.
    std::memcpy(b->data, v.data + int64_t(first) * v.stride, size_t(bytes));
    // The direct copy does not raise the high-water mark. Left at 0, it would make compression and
    // base64 encoding, which clamp to the used size, treat the buffer as empty.
    b->used_size = b->size;
    value_set_real(result, index);
}

BUILTIN(buffer_create_from_vertex_buffer)
{
    value_set_real(result, -1);
    BufferVertexSource v;
    const int32_t type = arg_int(args, 1), alignment = arg_int(args, 2);
    if (!vertex_source("buffer_create_from_vertex_buffer", arg_int(args, 0), v) ||
        !alignment_checked("buffer_create_from_vertex_buffer", alignment))
        return;
    // No vertex_range call is needed: vertex_source has established that there is at least one
    // vertex, and the range is all of them.
    vertex_copy_new(result, "buffer_create_from_vertex_buffer", v, type, alignment, 0, v.vertex_count);
}

BUILTIN(buffer_create_from_vertex_buffer_ext)
{
    value_set_real(result, -1);
    BufferVertexSource v;
    const char* who = "buffer_create_from_vertex_buffer_ext";
    const int32_t type = arg_int(args, 1), alignment = arg_int(args, 2), first = arg_int(args, 3);
    int32_t count = arg_int(args, 4);
    // The order matters: vertex_source fills `v`, which vertex_range then reads, and vertex_range
    // may lower `count` before it is used below.
    if (!vertex_source(who, arg_int(args, 0), v) || !alignment_checked(who, alignment) ||
        !vertex_range(who, v, first, count))
        return;
    vertex_copy_new(result, who, v, type, alignment, first, count);
}

BUILTIN(buffer_copy_from_vertex_buffer)
{
    (void)result;
    BufferVertexSource v;
    const char* who = "buffer_copy_from_vertex_buffer";
    const int32_t first = arg_int(args, 1);
    int32_t count = arg_int(args, 2);
    if (!vertex_source(who, arg_int(args, 0), v) || !vertex_range(who, v, first, count)) return;
    Buffer* b = buffer_get(arg_int(args, 3));
    if (!b) {
        runtime_error("buffer_copy_from_vertex_buffer: the target buffer cannot be found", false);
        return;
    }
    // The source handed over is already cut to the chosen vertices: with stride 12, first 2 and
    // count 3 it starts at byte 24 and is 36 bytes long. Offset 0 and size -1 then take all of it.
    // An empty target may grow whatever its type; otherwise only a growing buffer does, and a
    // wrapping one wraps.
    buffer_copy_from_memory(b, v.data + int64_t(first) * v.stride, int64_t(count) * v.stride, 0, -1,
                            arg_int64(args, 4), b->type == BUFFER_GROW || b->size == 0, b->type == BUFFER_WRAP, false);
}

// An invalid index for compression: reported without ending the game.
Buffer* indexed_gently(const char* who, const ScriptValue* args)
{
    const int32_t index = arg_int(args, 0);
    Buffer* b = buffer_get(index);
    if (!b) {
        char message[128];
        std::snprintf(message, sizeof message, "%s: illegal buffer index %d", who, index);
        runtime_error(message, false);
    }
    return b;
}

BUILTIN(buffer_compress)
{
    value_set_real(result, -1);
    Buffer* b = indexed_gently("buffer_compress", args);
    if (!b) return;
    int32_t size = 0;
    // The compressed block is not copied: `true` makes the new buffer its owner, which frees it
    // with mem_free, so it must not be freed here. A null block leaves the answer at -1.
    if (uint8_t* block = b->compress(arg_int64(args, 1), arg_int64(args, 2), size))
        value_set_real(result, buffer_create_external(block, size, true));
}

BUILTIN(buffer_decompress)
{
    value_set_real(result, -1);
    Buffer* b = indexed_gently("buffer_decompress", args);
    if (!b) return;
    int32_t size = 0;
    // Ownership passes as in buffer_compress. There is no region to choose: all the used bytes are
    // taken as one stream.
    if (uint8_t* block = b->decompress(size)) value_set_real(result, buffer_create_external(block, size, true));
}

#undef BUILTIN

}  // namespace

void buffer_builtins_register()
{
    struct Entry {
        const char* name;
        BuiltinFunction function;
        int32_t argc;
    };
    // The last column is the number of script arguments and must cover the highest index the
    // function reads; buffer_fill reads args[4] and so has 5. A new built-in needs its entry here
    // before scripts can call it by name.
    static const Entry ENTRIES[] = {
        {"buffer_create", builtin_buffer_create, 3},
        {"buffer_delete", builtin_buffer_delete, 1},
        {"buffer_write", builtin_buffer_write, 3},
        {"buffer_read", builtin_buffer_read, 2},
        {"buffer_poke", builtin_buffer_poke, 4},
        {"buffer_peek", builtin_buffer_peek, 3},
        {"buffer_seek", builtin_buffer_seek, 3},
        {"buffer_save", builtin_buffer_save, 2},
        {"buffer_save_region", builtin_buffer_save_region, 4},
        {"buffer_load", builtin_buffer_load, 1},
        {"buffer_load_at", builtin_buffer_load_at, 3},
        {"buffer_load_part", builtin_buffer_load_part, 5},
        {"buffer_save_async", builtin_buffer_save_async, 4},
        {"buffer_load_async", builtin_buffer_load_async, 4},
        {"buffer_group_begin", builtin_buffer_group_begin, 1},
        {"buffer_group_end", builtin_buffer_group_end, 0},
        {"buffer_group_option", builtin_buffer_group_option, 2},
        {"buffer_copy", builtin_buffer_copy, 5},
        {"buffer_exists", builtin_buffer_exists, 1},
        {"buffer_get_type", builtin_buffer_get_type, 1},
        {"buffer_get_alignment", builtin_buffer_get_alignment, 1},
        {"buffer_fill", builtin_buffer_fill, 5},
        {"buffer_get_size", builtin_buffer_get_size, 1},
        {"buffer_tell", builtin_buffer_tell, 1},
        {"buffer_resize", builtin_buffer_resize, 2},
        {"buffer_md5", builtin_buffer_md5, 3},
        {"buffer_sha1", builtin_buffer_sha1, 3},
        {"buffer_base64_encode", builtin_buffer_base64_encode, 3},
        {"buffer_base64_decode", builtin_buffer_base64_decode, 1},
        {"buffer_base64_decode_into", builtin_buffer_base64_decode_into, 3},
        {"buffer_sizeof", builtin_buffer_sizeof, 1},
        {"buffer_get_address", builtin_buffer_get_address, 1},
        {"buffer_get_surface", builtin_buffer_get_surface, 5},
        {"buffer_set_surface", builtin_buffer_set_surface, 5},
        {"buffer_create_from_vertex_buffer", builtin_buffer_create_from_vertex_buffer, 3},
        {"buffer_create_from_vertex_buffer_ext", builtin_buffer_create_from_vertex_buffer_ext, 5},
        {"buffer_copy_from_vertex_buffer", builtin_buffer_copy_from_vertex_buffer, 5},
        {"buffer_compress", builtin_buffer_compress, 3},
        {"buffer_decompress", builtin_buffer_decompress, 1},
    };
    for (const Entry& e : ENTRIES) builtin_register(e.name, e.function, e.argc);
}

void buffer_shutdown()
{
    // The groups are reset while the buffers still exist; in the other order the reset would run
    // with the table already emptied.
    buffer_groups_reset();
    buffer_table_free_all();
}
