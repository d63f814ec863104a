// io/buffer_net_order.cpp: the network-byte-order buffer's typed access.
//
// Numbers are taken as reals (any numeric kind converted to its real value) and read back as
// reals. 16- and 32-bit quantities are big-endian; a 64-bit quantity is two big-endian 32-bit
// halves, the low half first. Half floats are refused.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/buffer.h"
#include "io/buffer_typed.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/value.h"

namespace {

// A real truncated toward zero to 64 bits; NaN gives 0 and the ends saturate.
int64_t truncate_real(double d)
{
    // NaN has to be caught first: both comparisons below are false for it, and converting it to an
    // integer is undefined.
    if (std::isnan(d)) return 0;
    // The literal rounds to 2^63 as a double, one more than INT64_MAX, so the test must include
    // equality to keep the cast in range.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(d);
}

// Writes the highest of the requested bytes first: 0x1234 in two bytes becomes 12 34.
void store_be(uint8_t* at, uint64_t word, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i) at[i] = uint8_t(word >> (8 * (bytes - 1 - i)));
}

// Undoes store_be by shifting what it has up one byte before adding the next; 12 34 gives 0x1234
// again.
uint64_t load_be(const uint8_t* at, int32_t bytes)
{
    uint64_t word = 0;
    for (int32_t i = 0; i < bytes; ++i) word = word << 8 | at[i];
    return word;
}

// Each half is big-endian on its own: 0x0102030405060708 is stored as 05 06 07 08 01 02 03 04.
void store_64(uint8_t* at, uint64_t word)
{
    store_be(at, uint32_t(word), 4);
    store_be(at + 4, uint32_t(word >> 32), 4);
}

uint64_t load_64(const uint8_t* at) { return load_be(at, 4) | load_be(at + 4, 4) << 32; }

// Prepares one value for write_typed and poke without touching the buffer, so a refused type
// leaves the contents unchanged. Numbers go into the element's own word; text is only pointed to,
// so the element must not outlive the string in the value.
bool encode(int32_t data_type, const ScriptValue* value, BufferElement& out)
{
    out.text = nullptr;
    out.size = buffer_type_size(data_type);
    if (data_type == BUFFER_STRING || data_type == BUFFER_TEXT) {
        // A number is not turned into text here; it is refused.
        if (value_kind(value) != VALUE_STRING) return false;
        const char* text = arg_string(value, 0);
        out.text = reinterpret_cast<const uint8_t*>(text);
        // A string carries its ending zero and plain text does not: "abc" takes 4 bytes as
        // BUFFER_STRING and 3 as BUFFER_TEXT.
        out.size = int64_t(std::strlen(text)) + (data_type == BUFFER_STRING ? 1 : 0);
        return true;
    }
    const double d = value_as_real(value);
    switch (data_type) {
    case BUFFER_U8:
    // Truncation comes first, then the low byte is kept, so 300 is stored as 44 and -1 as 255.
    case BUFFER_S8: out.word[0] = uint8_t(truncate_real(d)); break;
    case BUFFER_U16:
    // Signed and unsigned kinds share the same bit pattern: -2 is stored as FF FE, and only decode
    // tells them apart.
    case BUFFER_S16: store_be(out.word, uint16_t(truncate_real(d)), 2); break;
    case BUFFER_U32:
    case BUFFER_S32: store_be(out.word, uint32_t(truncate_real(d)), 4); break;
    case BUFFER_F32: {
        const float f = float(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        store_be(out.word, bits, 4);
        break;
    }
    case BUFFER_F64: {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        store_64(out.word, bits);
        break;
    }
    // Exactly 0.5 counts as false, and so does NaN.
    case BUFFER_BOOL: out.word[0] = d > 0.5 ? 1 : 0; break;
    case BUFFER_U64: store_64(out.word, uint64_t(truncate_real(d))); break;
    default: return false;  // half floats and unknown types
    }
    return true;
}

// Expects the caller to have checked that all bytes of the type lie inside the buffer.
double decode(int32_t data_type, const uint8_t* bytes)
{
    switch (data_type) {
    case BUFFER_U8:
    case BUFFER_BOOL: return bytes[0];
    case BUFFER_S8: return int8_t(bytes[0]);
    case BUFFER_U16: return double(load_be(bytes, 2));
    // The cast to the signed kind restores the sign: FF FE reads as -2 here and as 65534 for
    // BUFFER_U16.
    case BUFFER_S16: return int16_t(load_be(bytes, 2));
    case BUFFER_U32: return double(load_be(bytes, 4));
    case BUFFER_S32: return int32_t(uint32_t(load_be(bytes, 4)));
    case BUFFER_F32: {
        const uint32_t bits = uint32_t(load_be(bytes, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case BUFFER_F64: {
        const uint64_t bits = load_64(bytes);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // Goes through the signed kind, so a -1 stored by encode comes back as -1.
    case BUFFER_U64: return double(int64_t(load_64(bytes)));
    default: return 0.0;
    }
}

}  // namespace

int32_t NetOrderBuffer::write_typed(int32_t data_type, const ScriptValue* value)
{
    const int64_t at = aligned_position();
    BufferElement e;
    if (!encode(data_type, value, e)) return BUFFER_BAD_TYPE;
    // Growth comes before the copy because it may replace the storage; the data pointer is read
    // only afterwards.
    if (at + e.size > size && !grow_to(at + e.size)) return BUFFER_NO_ROOM;
    // An empty BUFFER_TEXT has no bytes to copy, yet still counts as written.
    if (e.size > 0) std::memcpy(data + at, e.bytes(), size_t(e.size));
    position = int32_t(at + e.size);
    mark_used(at + e.size);
    return BUFFER_OK;
}

int32_t NetOrderBuffer::read_typed(int32_t data_type, ScriptValue* out)
{
    value_set_real(out, 0.0);
    const int64_t at = aligned_position();
    // With nothing left to read, the script value is BUFFER_READ_FAILED and the position is not
    // moved.
    if (at >= size) {
        value_set_real(out, BUFFER_READ_FAILED);
        return BUFFER_NO_ROOM;
    }
    if (data_type == BUFFER_STRING || data_type == BUFFER_TEXT) {
        const uint8_t* start = data + at;
        // The search stops at the end of the buffer; without a zero, everything that is left
        // becomes the text.
        const void* zero = std::memchr(start, 0, size_t(size - at));
        const int64_t length = zero ? static_cast<const uint8_t*>(zero) - start : size - at;
        buffer_set_text(out, start, length);
        // Steps over the ending zero as well: a 3-character text at 8 moves the position to 12.
        // The cap keeps the sum within 32 bits.
        position = int32_t(std::min<int64_t>(at + length + 1, INT32_MAX));
        return BUFFER_OK;
    }
    const int32_t n = buffer_type_size(data_type);
    if (n == 0 || data_type == BUFFER_F16) return BUFFER_BAD_TYPE;
    if (at + n > size) {
        value_set_real(out, BUFFER_READ_FAILED);
        return BUFFER_BAD_TYPE;
    }
    value_set_real(out, decode(data_type, data + at));
    position = int32_t(at + n);
    return BUFFER_OK;
}

// Reads at a given offset without alignment and without moving the position; whatever cannot be
// read leaves the result at 0.
void NetOrderBuffer::peek(int32_t offset, int32_t data_type, ScriptValue* out)
{
    value_set_real(out, 0.0);
    if (offset < 0 || offset >= size || data_type == BUFFER_F16 || data_type == BUFFER_STRING) return;
    const uint8_t* start = data + offset;
    if (data_type == BUFFER_TEXT) {
        const void* zero = std::memchr(start, 0, size_t(size - offset));
        buffer_set_text(out, start, zero ? static_cast<const uint8_t*>(zero) - start : size - offset);
        return;
    }
    const int32_t n = buffer_type_size(data_type);
    // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass
    // the test.
    if (n == 0 || int64_t(offset) + n > size) return;
    value_set_real(out, decode(data_type, start));
}

// Neither grows the buffer nor moves the position, unlike write_typed; a value that does not fit
// whole is not written at all.
void NetOrderBuffer::poke(int32_t offset, int32_t data_type, const ScriptValue* value)
{
    if (offset < 0 || offset >= size || data_type == BUFFER_F16) return;
    BufferElement e;
    if (!encode(data_type, value, e)) return;
    // With 8 bytes, a 4-byte value fits at offset 4 but not at 5, since 5 + 4 is 9.
    if (int64_t(offset) + e.size > size) {
        g_log_debug->print("Buffer %d: poke at offset %d of %d bytes lies outside its %d bytes\n", index, offset,
                           int32_t(e.size), size);
        return;
    }
    std::memcpy(data + offset, e.bytes(), size_t(e.size));
    mark_used(int64_t(offset) + e.size);
}
