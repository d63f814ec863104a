// runtime/typed_buffer.h: what the runtime needs of a byte buffer: typed element writes and reads through a scratch value.
//
// The buffer class itself belongs to the files-and-buffers layer (io/buffer.h), which derives
// from this interface; value serialisation (runtime/value_serialise.h) only sees the interface.
#pragma once
#include <cstdint>

#include "runtime/value.h"

/// Element types of typed writes and reads (the buffer layer's data types; these are the ones
/// the runtime uses).
enum BufferDataType : int32_t {
    BUFFER_S32 = 6,     ///< signed 32-bit integer, written from arg_int, read as an int32 value
    BUFFER_F64 = 9,     ///< 64-bit IEEE double, written from arg_double, read as a real
    BUFFER_STRING = 11, ///< text and a terminating zero, written from arg_string, read as a string
    BUFFER_U64 = 12,    ///< 64-bit integer, written from value_as_int64, read as an int64 value
};

/// Answers of the typed operations.
inline constexpr int32_t BUFFER_OK = 0;
inline constexpr int32_t BUFFER_BAD_TYPE = -1;  ///< an unknown type, a missing text, or a read past the end
inline constexpr int32_t BUFFER_NO_ROOM = -2;   ///< a buffer that does not grow has no room left

class TypedBuffer {
public:
    TypedBuffer();
    virtual ~TypedBuffer();
    TypedBuffer(const TypedBuffer&) = delete;
    TypedBuffer& operator=(const TypedBuffer&) = delete;

    /// Converts the value as the type asks and writes one element at the position, advancing it.
    virtual int32_t write_typed(int32_t type, const ScriptValue* value) = 0;
    /// Reads one element at the position into `out` (which holds nothing to release), advancing
    /// it. Past the end `out` is left a real and the answer is BUFFER_BAD_TYPE.
    virtual int32_t read_typed(int32_t type, ScriptValue* out) = 0;
    /// Bytes between the position and the end of what may be read.
    virtual int64_t bytes_left() const = 0;

    /// The value typed writes and reads pass through (released by the destructor).
    ScriptValue scratch;
};

/// One BUFFER_STRING element of a C text; a null text is written as the empty text.
int32_t buffer_write_string(TypedBuffer* buffer, const char* text);
