// io/buffer_typed.cpp: value conversions of the buffer data types.
#include "io/buffer_typed.h"

#include <cstring>
#include <string>

#include "io/buffer.h"
#include "io/half_float.h"
#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/value.h"

namespace {

// Converts script values to the little-endian bytes of a buffer element and back. Encoding fills
// an element that holds a number in its own word or points at the value's text; decoding gathers
// the bytes into one 64-bit word and then reads it as the wanted type. Text has no decode case and
// is set through buffer_set_text.
void store_le(uint8_t* at, uint64_t word, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) at[i] = uint8_t(word >> (8 * i));
}

// The bytes not read stay zero, so the word has no sign yet; the signed cases of the decoder add
// it.
uint64_t load_le(const uint8_t* at, int32_t bytes)
{
    uint64_t word = 0;
    for (int32_t i = 0; i < bytes; ++i) word |= uint64_t(at[i]) << (8 * i);
    return word;
}

}  // namespace

// On false the element must not be used. Text is borrowed from the value, so it has to be copied
// while the value still holds it.
bool buffer_element_encode(int32_t data_type, const ScriptValue* value, BufferElement& out)
{
    out.text = nullptr;
    out.size = buffer_type_size(data_type);
    switch (data_type) {
    case BUFFER_U8:
    case BUFFER_S8: out.word[0] = uint8_t(arg_int(value, 0)); break;
    case BUFFER_U16: store_le(out.word, arg_uint(value, 0), 2); break;
    case BUFFER_S16: store_le(out.word, uint32_t(arg_int(value, 0)), 2); break;
    case BUFFER_U32: store_le(out.word, arg_uint(value, 0), 4); break;
    case BUFFER_S32: store_le(out.word, uint32_t(arg_int(value, 0)), 4); break;
    // The value is narrowed to a float before it becomes a half, so it is rounded in two stages.
    case BUFFER_F16: store_le(out.word, half_from_float(float(arg_double(value, 0))), 2); break;
    case BUFFER_F32: {
        const float f = arg_float(value, 0);
        uint32_t bits;
        // Copies the bit pattern; a cast would convert the number instead, turning 1.0 into 1
        // rather than 0x3F800000.
        std::memcpy(&bits, &f, 4);
        store_le(out.word, bits, 4);
        break;
    }
    case BUFFER_F64: {
        const double d = arg_double(value, 0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        store_le(out.word, bits, 8);
        break;
    }
    case BUFFER_BOOL: out.word[0] = arg_bool(value, 0) ? 1 : 0; break;
    case BUFFER_U64: store_le(out.word, uint64_t(value_as_int64(value)), 8); break;
    case BUFFER_STRING:
    case BUFFER_TEXT: {
        const char* text = arg_string(value, 0);
        if (!text) return false;
        out.text = reinterpret_cast<const uint8_t*>(text);
        // BUFFER_STRING includes the ending zero: "hi" gives 3 bytes, against 2 for BUFFER_TEXT.
        out.size = int64_t(std::strlen(text)) + (data_type == BUFFER_STRING ? 1 : 0);
        break;
    }
    default: return false;
    }
    return true;
}

// The bytes of the whole type must be readable, as no length is checked here. A type without a
// case leaves the result untouched.
void buffer_element_decode(int32_t data_type, const uint8_t* bytes, ScriptValue* out)
{
    const uint64_t word = load_le(bytes, buffer_type_size(data_type));
    switch (data_type) {
    case BUFFER_U8:
    case BUFFER_BOOL: value_set_int32(out, int32_t(word)); break;
    // The narrowing cast brings the sign back: the byte FE becomes -2 here and 254 for BUFFER_U8.
    case BUFFER_S8: value_set_int32(out, int8_t(word)); break;
    case BUFFER_U16: value_set_int32(out, int32_t(word)); break;
    case BUFFER_S16: value_set_int32(out, int16_t(word)); break;
    // Needs the wider kind, because 4294967295 would turn into -1 in a 32-bit integer.
    case BUFFER_U32: value_set_int64(out, int64_t(word)); break;
    case BUFFER_S32: value_set_int32(out, int32_t(uint32_t(word))); break;
    case BUFFER_F16: value_set_real(out, half_to_float(uint16_t(word))); break;
    case BUFFER_F32: {
        float f;
        const uint32_t bits = uint32_t(word);
        std::memcpy(&f, &bits, 4);
        value_set_real(out, f);
        break;
    }
    case BUFFER_F64: {
        double d;
        std::memcpy(&d, &word, 8);
        value_set_real(out, d);
        break;
    }
    case BUFFER_U64: value_set_int64(out, int64_t(word)); break;
    default: break;
    }
}

void buffer_set_text(ScriptValue* out, const uint8_t* bytes, int64_t length)
{
    // The bytes need no ending zero; the copy is limited by the length and supplies one for
    // value_set_string.
    const std::string text(reinterpret_cast<const char*>(bytes), size_t(length));
    value_set_string(out, text.c_str());
}
