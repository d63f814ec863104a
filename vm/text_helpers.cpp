// vm/text_helpers.cpp: checked text parsers, C-text helpers, the byte writer, the typed writer and
// the two fixed-size byte stores.
#include "vm/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/error.h"
#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/value.h"

namespace {

// Every parse failure report quotes the text; a null text reads as empty.
const char* quoted(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- Checked parsers --------------------------------------------------------------------

bool text_to_bool_checked(const char* text, bool report, bool& failed)
{
    // A false result is ambiguous by itself, so callers must read failed to tell a parsed false
    // from a text that did not parse.
    failed = false;
    bool value = false;
    if (text == nullptr || !text_parse_bool(text, &value)) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to a boolean", quoted(text));
        return false;
    }
    return value;
}

double text_to_real_checked(const char* text, bool report, bool& failed)
{
    failed = false;
    char* end = nullptr;
    double value = text != nullptr ? text_strtod(text, &end) : 0.0;
    // An end pointer still at the start means that nothing was consumed. Only the beginning has to
    // parse: "12abc" gives 12 and succeeds, "abc" fails.
    if (text == nullptr || end == text) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to a number", quoted(text));
        return 0.0;
    }
    return value;
}

int64_t text_to_int_checked(const char* text, bool report, bool& failed)
{
    failed = false;
    char* end = nullptr;
    long long value = text != nullptr ? text_strtoll(text, &end) : 0;
    // As with reals, what follows the number is ignored, so "3.7" gives 3 without failing.
    if (text == nullptr || end == text) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to an integer", quoted(text));
        return 0;
    }
    return value;
}

// ---- C texts ----------------------------------------------------------------------------

char* cstring_concat(const char* a, const char* b)
{
    if (a == nullptr && b == nullptr)
        return nullptr;
    const size_t la = a != nullptr ? strlen(a) : 0;
    const size_t lb = b != nullptr ? strlen(b) : 0;
    char* out = static_cast<char*>(mem_alloc(la + lb + 1));
    // A zero length also stands for a null side, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (la != 0)
        memcpy(out, a, la);
    if (lb != 0)
        memcpy(out + la, b, lb);
    out[la + lb] = '\0';
    return out;
}

size_t text_length_max(const char* text, size_t n)
{
    if (text == nullptr)
        return 0;
    // The search is bounded by n, so the text needs no terminator within its first n bytes.
    const void* zero = memchr(text, 0, n);
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : n;
}

char* int_to_text(int32_t value, char* buffer, int radix)
{
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Work on an unsigned magnitude so that the most negative value needs no special case.
    const bool negative = radix == 10 && value < 0;
    // For -2147483648 the cast gives 2147483648, and subtracting that from 0u wraps to 2147483648
    // again, which is the magnitude wanted after the minus sign.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Radix 2 needs the most room, 32 digits for a 32-bit magnitude.
    char reversed[33];
    int n = 0;
    // The body runs before the test so that 0 still yields one digit. Digits come out lowest
    // first: 26 in radix 16 gives 'a', then '1', and the copy below turns them round to "1a".
    do {
        reversed[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = reversed[--n];
    *out = '\0';
    return buffer;
}

// ---- Byte writer ------------------------------------------------------------------------

ByteWriter::~ByteWriter()
{
    mem_free(data);
}

void byte_writer_init(ByteWriter& writer, size_t capacity)
{
    // The writer must already be constructed, since its data pointer is freed here whatever the
    // new capacity is.
    mem_free(writer.data);
    writer.data = capacity != 0 ? static_cast<uint8_t*>(mem_alloc(capacity)) : nullptr;
    writer.capacity = capacity;
    writer.cursor = 0;
}

void byte_writer_reserve(ByteWriter& writer, size_t n)
{
    size_t capacity = writer.capacity != 0 ? writer.capacity : 16;
    // The cursor never exceeds the capacity, so the subtraction cannot wrap. With capacity 16,
    // cursor 12 and n = 8, only 4 bytes are left, so the capacity doubles to 32 and leaves 20.
    while (capacity - writer.cursor < n)
        capacity *= 2;
    if (capacity != writer.capacity) {
        // The block may move, so pointers into data taken before a reserve are no longer valid.
        // For an empty writer this is also the first allocation.
        writer.data = static_cast<uint8_t*>(mem_realloc(writer.data, capacity));
        writer.capacity = capacity;
    }
}

void byte_writer_put_words(ByteWriter& writer, size_t n, const uint32_t* words)
{
    // Room for all the words is made once, so the loop can store without further checks.
    byte_writer_reserve(writer, 4 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = words[i];
        uint8_t* p = writer.data + writer.cursor;
        // Shifting out the bytes makes the layout independent of the host: 0x11223344 is stored as
        // 44 33 22 11.
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
        p[2] = static_cast<uint8_t>(w >> 16);
        p[3] = static_cast<uint8_t>(w >> 24);
        writer.cursor += 4;
    }
}

void byte_writer_put_int32(ByteWriter& writer, int32_t value)
{
    const uint32_t word = static_cast<uint32_t>(value);
    byte_writer_put_words(writer, 1, &word);
}

void byte_writer_put_float(ByteWriter& writer, float value)
{
    const double wide = value;
    uint64_t bits;
    // Copying the bytes reads the double's bit pattern without breaking the aliasing rules. 1.0f
    // becomes 0x3FF0000000000000, written as the words 0 and 0x3FF00000, so a float takes 8 bytes
    // in the output.
    memcpy(&bits, &wide, sizeof bits);
    const uint32_t words[2] = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    byte_writer_put_words(writer, 2, words);
}

void byte_writer_put_int32_pair(ByteWriter& writer, int32_t a, int32_t b)
{
    const uint32_t words[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    byte_writer_put_words(writer, 2, words);
}

void byte_writer_put_int32_pair(ByteWriter& writer, const int32_t pair[2])
{
    byte_writer_put_int32_pair(writer, pair[0], pair[1]);
}

void byte_writer_put_bool(ByteWriter& writer, bool value)
{
    // A bool takes four bytes, so a reader must consume a whole word for it.
    byte_writer_put_int32(writer, value ? 1 : 0);
}

// ---- Typed writer -----------------------------------------------------------------------

void typed_writer_put_pair(TypedWriter& writer, int32_t a, int32_t b)
{
    // The staged words are written as little-endian bytes whatever the host's byte order.
    writer.m_staging[0] = TYPED_WRITER_PAIR;
    writer.m_staging[1] = static_cast<uint32_t>(a);
    writer.m_staging[2] = static_cast<uint32_t>(b);
    uint8_t bytes[sizeof writer.m_staging];
    // Byte k of word i lands at 4 * i + k: bits 16 to 23 of a, with i = 1 and k = 2, go to
    // bytes[6].
    for (size_t i = 0; i < 3; ++i)
        for (size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(writer.m_staging[i] >> (8 * k));
    // The array lives only until this function returns, so a writer that keeps the record must
    // copy it.
    writer.write(bytes, sizeof bytes);
}

// ---- Byte stores ------------------------------------------------------------------------

void positional_store_get(const PositionalByteStore& store, int64_t position, int type, ScriptValue& out)
{
    // Setting 0 first gives every rejected request a defined result, which the caller cannot tell
    // from a stored 0.
    value_set_real(&out, 0.0);
    if (type == BYTE_STORE_TYPE_BYTE && store.bytes != nullptr && position >= 0 && position < store.size)
        value_set_real(&out, static_cast<double>(store.bytes[position]));
}

void positional_store_set(PositionalByteStore& store, int64_t position, int type, const ScriptValue& value)
{
    if (type != BYTE_STORE_TYPE_BYTE || store.bytes == nullptr || position < 0 || position >= store.size)
        return;
    // The value is read as a one-element argument list, hence index 0. The cast keeps the low
    // byte: 300 is stored as 44 and -1 as 255.
    store.bytes[position] = static_cast<uint8_t>(arg_int(&value, 0));
    if (position > store.highest_written)
        store.highest_written = position;
}

int sequential_store_read(SequentialByteStore& store, int type, ScriptValue& out)
{
    value_set_real(&out, 0.0);
    if (type != BYTE_STORE_TYPE_BYTE)
        return BYTE_STORE_BAD_TYPE;
    // Reading is bounded by length, not size, so bytes that were not written yet are not handed
    // out.
    if (store.bytes == nullptr || store.position < 0 || store.position >= store.length)
        return BYTE_STORE_END;
    // The position moves only after both checks have passed, so a failed read can be repeated and
    // a later write makes the next byte available.
    value_set_real(&out, static_cast<double>(store.bytes[store.position++]));
    return BYTE_STORE_OK;
}

int sequential_store_write(SequentialByteStore& store, int type, const ScriptValue& value)
{
    if (type != BYTE_STORE_TYPE_BYTE)
        return BYTE_STORE_BAD_TYPE;
    // Writing is bounded by size: a store of 4 bytes takes its last byte at length 3 and reports
    // the end at length 4.
    if (store.bytes == nullptr || store.length < 0 || store.length >= store.size)
        return BYTE_STORE_END;
    store.bytes[store.length++] = static_cast<uint8_t>(arg_int(&value, 0));
    // The peak only rises here, so it is kept if length is set back.
    if (store.length > store.highest_length)
        store.highest_length = store.length;
    return BYTE_STORE_OK;
}
