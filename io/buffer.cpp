// io/buffer.cpp: typed element writes and reads of byte buffers (little-endian).
#include "io/buffer.h"

#include <cstring>

#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace {

constexpr const char* SOURCE = "buffer";

int32_t element_size(int32_t type)
{
    switch (type) {
    case BUFFER_S32: return 4;
    case BUFFER_F64:
    case BUFFER_U64: return 8;
    default: return 0;
    }
}

// Little-endian bytes of a 64-bit word.
void store_le(uint8_t* at, uint64_t word, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) at[i] = uint8_t(word >> (8 * i));
}

uint64_t load_le(const uint8_t* at, int32_t bytes)
{
    uint64_t word = 0;
    for (int32_t i = 0; i < bytes; ++i) word |= uint64_t(at[i]) << (8 * i);
    return word;
}

}  // namespace

Buffer::Buffer(int32_t initial_size) : size(initial_size > 0 ? initial_size : 0), type(BUFFER_GROW), owns_storage(true)
{
    data = static_cast<uint8_t*>(mem_alloc_tracked(size_t(size > 0 ? size : 1), SOURCE, __LINE__, MEM_ZERO));
}

Buffer::Buffer(const uint8_t* memory, int32_t memory_size)
    : data(const_cast<uint8_t*>(memory)), size(memory_size > 0 ? memory_size : 0), type(BUFFER_FIXED),
      used_size(size), owns_storage(false)
{
}

Buffer::~Buffer()
{
    if (owns_storage) mem_free(data);
    data = nullptr;
    size = used_size = 0;
}

int64_t Buffer::bytes_left() const { return position < size ? int64_t(size) - position : 0; }

int32_t Buffer::write_typed(int32_t element_type, const ScriptValue* value)
{
    if (position < 0) position = 0;
    if (position >= size && type != BUFFER_GROW) return BUFFER_NO_ROOM;
    // The element's bytes, converted as the type asks.
    uint8_t bytes[8];
    const uint8_t* source = bytes;
    int32_t n = element_size(element_type);
    switch (element_type) {
    case BUFFER_S32: store_le(bytes, uint32_t(arg_int(value, 0)), 4); break;
    case BUFFER_F64: {
        const double d = arg_double(value, 0);
        uint64_t word;
        std::memcpy(&word, &d, sizeof word);
        store_le(bytes, word, 8);
        break;
    }
    case BUFFER_U64: store_le(bytes, uint64_t(value_as_int64(value)), 8); break;
    case BUFFER_STRING: {
        const char* text = arg_string(value, 0);
        if (!text) return BUFFER_BAD_TYPE;
        const size_t length = std::strlen(text);
        if (length >= size_t(INT32_MAX)) return BUFFER_NO_ROOM;
        source = reinterpret_cast<const uint8_t*>(text);
        n = int32_t(length) + 1;  // with its terminating zero
        break;
    }
    default: return BUFFER_BAD_TYPE;
    }
    if (int64_t(position) + n > size) {
        if (type != BUFFER_GROW) return BUFFER_NO_ROOM;
        int64_t grown = size > 0 ? size : n;
        while (grown < int64_t(position) + n) grown *= 2;
        if (grown > INT32_MAX) return BUFFER_NO_ROOM;
        data = static_cast<uint8_t*>(mem_realloc_tracked(data, size_t(grown), SOURCE, __LINE__));
        size = int32_t(grown);
    }
    std::memcpy(data + position, source, size_t(n));
    position += n;
    if (position > used_size) used_size = position;
    return BUFFER_OK;
}

int32_t Buffer::read_typed(int32_t element_type, ScriptValue* out)
{
    value_set_real(out, 0.0);
    if (position < 0) position = 0;
    if (position >= size) return BUFFER_BAD_TYPE;
    if (element_type == BUFFER_STRING) {
        // The text runs to its zero, or to the end of the buffer when it has none.
        const uint8_t* start = data + position;
        const void* zero = std::memchr(start, 0, size_t(size - position));
        const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - start) : size_t(size - position);
        char* text = static_cast<char*>(mem_alloc(length + 1));
        std::memcpy(text, start, length);
        text[length] = '\0';
        value_set_string(out, text);
        mem_free(text);
        position += int32_t(length) + 1;
        return BUFFER_OK;
    }
    const int32_t n = element_size(element_type);
    if (n == 0) return BUFFER_BAD_TYPE;
    if (int64_t(position) + n > size) return BUFFER_BAD_TYPE;
    const uint64_t word = load_le(data + position, n);
    position += n;
    switch (element_type) {
    case BUFFER_S32: value_set_int32(out, int32_t(uint32_t(word))); break;
    case BUFFER_F64: {
        double d;
        std::memcpy(&d, &word, sizeof d);
        value_set_real(out, d);
        break;
    }
    default: value_set_int64(out, int64_t(word)); break;
    }
    return BUFFER_OK;
}
