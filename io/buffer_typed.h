// io/buffer_typed.h: the buffer data types: converting a value into an element's bytes and an
// element's bytes back into a value (little-endian; the network-order class has its own).
#pragma once
#include <cstdint>

struct ScriptValue;

/// One converted element: up to 8 bytes held here, or a text's bytes held by the value.
struct BufferElement {
    uint8_t word[8] = {};
    const uint8_t* text = nullptr;
    int64_t size = 0;
    const uint8_t* bytes() const { return text ? text : word; }
};

/// Converts the value as the data type asks (the argument readers of the runtime); false for a
/// type outside 1..13 or a null text.
bool buffer_element_encode(int32_t data_type, const ScriptValue* value, BufferElement& out);
/// Decodes `buffer_type_size(data_type)` bytes (types other than 11 and 13) into `out`.
void buffer_element_decode(int32_t data_type, const uint8_t* bytes, ScriptValue* out);
/// A string value of `length` bytes.
void buffer_set_text(ScriptValue* out, const uint8_t* bytes, int64_t length);
