// io/buffer.h: the byte buffer read and written as typed elements (what of it exists so far).
//
// Not built yet (the buffer built-ins build the rest): alignment (every buffer here has
// alignment 1), the wrapping and network-order types, element types other than 6, 9, 11 and 12,
// raw reads and writes, seek, peek and poke, files, base64, digests, compression, surfaces and
// the buffer table. What exists is what saved values need: a growing buffer to write into and a
// fixed buffer over given bytes to read from, little-endian.
#pragma once
#include <cstdint>

#include "runtime/typed_buffer.h"

enum BufferType : int32_t {
    BUFFER_FIXED = 0,  ///< writes past the end are refused
    BUFFER_GROW = 1,   ///< writes past the end enlarge the buffer (its size doubles)
};

class Buffer final : public TypedBuffer {
public:
    /// A growing buffer with `size` zero-filled bytes of its own.
    explicit Buffer(int32_t size);
    /// A fixed buffer over `size` bytes of caller memory, neither copied nor owned.
    Buffer(const uint8_t* memory, int32_t size);
    ~Buffer() override;

    int32_t write_typed(int32_t type, const ScriptValue* value) override;
    int32_t read_typed(int32_t type, ScriptValue* out) override;
    int64_t bytes_left() const override;

    uint8_t* data = nullptr;
    int32_t size = 0;       ///< usable bytes
    int32_t type = BUFFER_GROW;
    int32_t position = 0;   ///< the read and write offset
    int32_t used_size = 0;  ///< the high-water mark of writes (at most size)
    bool owns_storage = false;
};
