// io/file_handle.cpp: buffered file handles.
#include "io/file_handle.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/buffer.h"
#include "io/file_open.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace {

// A null mode has no letters, so file_handle_open neither reads nor writes for it and answers
// null.
bool has(const char* mode, char letter) { return mode && std::strchr(mode, letter) != nullptr; }

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

FileHandle* file_handle_open(const char* name, const char* mode)
{
    if (!name) return nullptr;
    // The letters' order does not matter. "w" alone never loads the old contents, so the handle
    // starts empty, while "r+" loads them and starts at the front, overwriting in place.
    const bool reads = has(mode, 'r') || has(mode, 'a');
    const bool writes = has(mode, 'w') || has(mode, 'a') || has(mode, '+');
    FileHandle* handle = nullptr;
    if (reads) {
        size_t length = 0;
        uint8_t* bytes = file_read_all_game(name, length);
        if (!bytes) bytes = file_read_all_save(name, length);
        // The limit is tested before the length is narrowed to int32_t. A longer file counts as
        // one that was not found.
        if (bytes && length <= size_t(BUFFER_SIZE_LIMIT)) {
            handle = new FileHandle;
            handle->buffer = new Buffer(int32_t(length), BUFFER_GROW, 1);
            if (length > 0) std::memcpy(handle->buffer->data, bytes, length);
            // The loaded bytes count as written: a write-back keeps what was not overwritten.
            handle->buffer->used_size = int32_t(length);
            // Only the position moves: the mark stays in the buffer, so offsets count its 3 bytes
            // and a write-back keeps it. Append mode then moves the position to the end.
            if (has(mode, 't') && length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                handle->buffer->position = 3;
        }
        mem_free(bytes);
    }
    if (writes) {
        if (!handle) {
            handle = new FileHandle;
            handle->buffer = new Buffer(0, BUFFER_GROW, 1);
        } else if (has(mode, 'a')) {
            handle->buffer->seek(2, 0);
        }
        handle->name = name;
        handle->write_back = true;
    }
    if (handle) handle->text_mode = has(mode, 't');
    return handle;
}

bool file_handle_close(FileHandle* handle)
{
    if (!handle) return false;
    bool ok = true;
    // A handle opened for writing with an empty name saves nothing and still answers true.
    if (handle->write_back && !handle->name.empty()) {
        // Saves up to used_size, not size. The handle is freed below even when this fails, so the
        // caller cannot retry the close.
        ok = handle->buffer->save_region(handle->name.c_str(), 0, handle->buffer->used_size);
        if (!ok)
            g_log_error->print("Cannot write the file %s back on closing it: %s\n", handle->name.c_str(),
                               file_write_all_save_failure());
    }
    delete handle->buffer;
    delete handle;
    return ok;
}

int32_t file_handle_read_byte(FileHandle* handle)
{
    Buffer* b = handle->buffer;
    const int32_t at = b->position;
    // Stops at INT32_MAX, since adding 1 there would overflow. A stored byte 0xFF also reads as
    // 255, so only file_handle_eof, asked before the read, tells the two apart.
    b->position = at < INT32_MAX ? at + 1 : at;
    return at >= 0 && at < b->size ? b->data[at] : 255;
}

int32_t file_handle_read_bytes(FileHandle* handle, void* destination, int32_t element_size, int32_t count)
{
    return handle->buffer->read_bytes(destination, element_size, count);
}

int32_t file_handle_read_real(FileHandle* handle, double* out)
{
    Buffer* b = handle->buffer;
    *out = 0.0;
    if (b->position < 0) b->position = 0;
    while (b->position < b->size && is_space(b->data[b->position])) ++b->position;
    // The skipped white space stays consumed even when 0 is answered.
    if (b->position >= b->size) return 0;
    const char* start = reinterpret_cast<const char*>(b->data + b->position);
    const char* end = reinterpret_cast<const char*>(b->data + b->size);
    // An optional sign, then the number; both stay inside the buffer.
    const char* digits = start;
    const bool negative = *digits == '-';
    // from_chars accepts no leading plus, so the sign is taken by hand. The next test then refuses
    // a lone sign, and a second one as in "+-5", which from_chars would otherwise parse.
    if (*digits == '+' || *digits == '-') ++digits;
    if (digits == end || *digits == '-' || *digits == '+') return 0;
    double value = 0.0;
    const auto parsed = std::from_chars(digits, end, value, std::chars_format::general);
    if (parsed.ec == std::errc::invalid_argument) return 0;
    if (parsed.ec == std::errc::result_out_of_range) {
        // Past the range of a double: infinity or zero, as the C conversion gives (the program
        // never changes the C locale).
        value = std::strtod(std::string(digits, parsed.ptr).c_str(), nullptr);
    }
    *out = negative ? -value : value;
    // Counts the sign but not the white space: for "  -12.5x" from position 0 the answer is 5 and
    // the position ends at 7, on the x.
    const int32_t consumed = int32_t(parsed.ptr - start);
    b->position += consumed;
    return consumed;
}

int32_t file_handle_write_text(FileHandle* handle, const char* text)
{
    if (!text || !*text) return 0;
    std::string expanded;
    for (const char* p = text; *p; ++p) {
        // "a\nb\r\n" goes from 5 bytes to 6, and the answer counts the added one. Only this text
        // is examined: a carriage return that ended the previous call is not seen, so a line feed
        // opening this one still gets its own.
        if (*p == '\n' && (p == text || p[-1] != '\r')) expanded += '\r';
        expanded += *p;
    }
    const int32_t written = handle->buffer->write_bytes(expanded.data(), 1, int32_t(expanded.size()));
    // The bytes stay in memory until the close writes them: the only failure is a buffer that
    // cannot grow (the largest size a buffer may have, or no memory).
    if (written == 0)
        g_log_error->print("Cannot write text to the file %s: the file cannot grow to hold it\n",
                           handle->name.empty() ? "(not named)" : handle->name.c_str());
    return written;
}

int32_t file_handle_write_bytes(FileHandle* handle, const void* bytes, int32_t element_size, int32_t count)
{
    return handle->buffer->write_bytes(bytes, element_size, count);
}

int32_t file_handle_seek(FileHandle* handle, int32_t offset, int32_t origin)
{
    if (origin >= 0 && origin <= 2) handle->buffer->seek(origin, offset);
    return handle->buffer->position;
}

int32_t file_handle_position(const FileHandle* handle) { return handle->buffer->position; }

bool file_handle_eof(const FileHandle* handle) { return handle->buffer->position >= handle->buffer->size; }

bool file_handle_eoln(const FileHandle* handle)
{
    const Buffer* b = handle->buffer;
    // A negative position answers false here, before it could index the data.
    if (b->position >= b->size || b->position < 0) return b->position >= b->size;
    const uint8_t c = b->data[b->position];
    return c == '\r' || c == '\n';
}

bool file_write_raw(const char* path, const void* bytes, size_t count)
{
    FileReplacement file(path);
    if (!file.ok()) {
        std::printf("Cannot open the file %s for writing\n", path ? path : "(no name)");
        return false;
    }
    // commit runs only after a full write. If the write fails, the destructor drops the new file
    // on return.
    return file.write(bytes, count) && file.commit();
}
