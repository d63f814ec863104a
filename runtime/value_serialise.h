// runtime/value_serialise.h: the binary value format, in which saved games, instance states and network buffers carry script values.
//
// A value is a sequence of typed elements of a TypedBuffer (layout in docs/format.md, "Binary
// value format"): its whole kind word (markers included) as a signed 32-bit integer, then the
// payload its kind carries: a real or bool as a double, a text, an array's rows (a row count,
// then per row an item count and the items, each a value in this format), a pointer or an int64
// as a 64-bit integer, an int32 as a 32-bit integer. Every other kind is its kind word alone, so
// an object reads back as an object value with no object, and a marked real as 0 with its marker.
//
// Reading trusts nothing: every count is checked against the bytes left, nesting is bounded, and
// a kind word no writer makes is refused; a refused read is reported and leaves the value undefined.
#pragma once
#include <cstdint>

struct ScriptValue;
class TypedBuffer;

/// The deepest nesting of arrays written or read; a deeper value is written as undefined (and
/// reported), and a deeper one met by the reader is refused.
inline constexpr int32_t VALUE_FORMAT_MAX_DEPTH = 256;

/// Writes the value in the binary value format.
void value_write_to_buffer(const ScriptValue* value, TypedBuffer* buffer);
/// Reads one value into `value`, which holds nothing to release; its flags are kept, but a
/// value read never owns a pointee. False (after a non-aborting runtime error naming what was
/// wrong) for a broken or truncated buffer: the value is then undefined.
bool value_read_from_buffer(ScriptValue* value, TypedBuffer* buffer);
/// Writes one BUFFER_S32 element.
void buffer_write_int32(TypedBuffer* buffer, int32_t value);
