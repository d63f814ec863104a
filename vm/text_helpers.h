// vm/text_helpers.h: checked text parsers, C-text helpers, the byte writer and byte stores.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/log.h"
#include "runtime/text_buffer.h"

struct ScriptValue;

// ---- Checked parsers --------------------------------------------------------------------
// Each parses from the start of the text (leading white space skipped, as the C library does)
// in the "C" locale whatever the process locale. Nothing parsed sets `failed` and, when
// `report` is set, raises a formatted runtime error naming the text.

bool text_to_bool_checked(const char* text, bool report, bool& failed);
double text_to_real_checked(const char* text, bool report, bool& failed);
int64_t text_to_int_checked(const char* text, bool report, bool& failed);

// ---- C texts ----------------------------------------------------------------------------

/// A new text a + b (tracked memory: free with mem_free); a copy of the other side when one is null; null for null + null.
char* cstring_concat(const char* a, const char* b);
/// The position of the first zero byte within the first n bytes of `text`, else n.
size_t text_length_max(const char* text, size_t n);
/// Writes `value` in `radix` (2 to 36, lower-case digits) into `buffer`, which holds at least
/// 34 bytes, as the C library's itoa does: a minus sign only in radix 10; in other radixes a
/// negative value is written as its unsigned 32-bit form. A radix out of range writes an empty text.
char* int_to_text(int32_t value, char* buffer, int radix);

// ---- Byte writer ------------------------------------------------------------------------

/// A growable byte buffer with a write cursor.
struct ByteWriter {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t cursor = 0;
    ByteWriter() = default;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    ~ByteWriter();
};

/// An empty buffer of `capacity` bytes with the cursor at its start.
void byte_writer_init(ByteWriter& writer, size_t capacity);
/// Doubles the capacity (keeping the content) until n more bytes fit behind the cursor.
void byte_writer_reserve(ByteWriter& writer, size_t n);
/// Appends the 32-bit words (little-endian).
void byte_writer_put_words(ByteWriter& writer, size_t n, const uint32_t* words);
void byte_writer_put_int32(ByteWriter& writer, int32_t value);
/// A 32-bit float widened to a double (two words).
void byte_writer_put_float(ByteWriter& writer, float value);
void byte_writer_put_int32_pair(ByteWriter& writer, int32_t a, int32_t b);
/// The same from a pair held in memory (pair[0] first).
void byte_writer_put_int32_pair(ByteWriter& writer, const int32_t pair[2]);
/// A bool as the int32 0 or 1.
void byte_writer_put_bool(ByteWriter& writer, bool value);

// ---- Typed writer -----------------------------------------------------------------------

/// A writer of typed records: each record is staged (a type word, then its data words) and
/// handed to `write`, which the concrete writer implements (the debugger link's value writer).
class TypedWriter {
public:
    virtual ~TypedWriter() = default;
    /// Takes `size` bytes of one staged record.
    virtual void write(const void* bytes, size_t size) = 0;

protected:
    uint32_t m_staging[3] = {};  ///< type word, then two data words
    friend void typed_writer_put_pair(TypedWriter& writer, int32_t a, int32_t b);
};

/// Type word of a record holding a pair of 32-bit words.
constexpr uint32_t TYPED_WRITER_PAIR = 10;
/// Writes one 12-byte record: the type word TYPED_WRITER_PAIR, then a and b (little-endian words).
void typed_writer_put_pair(TypedWriter& writer, int32_t a, int32_t b);

// ---- Byte stores ------------------------------------------------------------------------
// Two fixed-size byte stores whose operations take a type code and accept only type 1 (bytes).

constexpr int BYTE_STORE_OK = 0;
constexpr int BYTE_STORE_END = -2;
constexpr int BYTE_STORE_BAD_TYPE = -4;

/// Random access: get/set a byte at a position.
struct PositionalByteStore {
    uint8_t* bytes = nullptr;
    int64_t size = 0;
    int64_t highest_written = -1;  ///< highest position ever set, -1 for none
};
/// `out` becomes real 0, then the byte at `position` as a real when type is 1 and the position is inside.
void positional_store_get(const PositionalByteStore& store, int64_t position, int type, ScriptValue& out);
/// Stores the low byte of the value's integer when type is 1 and the position is inside.
void positional_store_set(PositionalByteStore& store, int64_t position, int type, const ScriptValue& value);

/// Sequential access: read at a read position, write at the end.
struct SequentialByteStore {
    uint8_t* bytes = nullptr;
    int64_t size = 0;          ///< capacity in bytes
    int64_t length = 0;        ///< bytes written
    int64_t position = 0;      ///< next byte to read
    int64_t highest_length = 0;
};
/// 0 with the next byte as a real; -2 at the end; -4 for a type other than 1 (out is real 0 on failure).
int sequential_store_read(SequentialByteStore& store, int type, ScriptValue& out);
/// 0 after appending the low byte of the value's integer; -2 when full; -4 for a type other than 1.
int sequential_store_write(SequentialByteStore& store, int type, const ScriptValue& value);

// ---- Pointer queues ---------------------------------------------------------------------

/// A growable array of pointers that doubles its capacity, starting at 1.
struct PointerQueue {
    void** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    PointerQueue() = default;
    PointerQueue(const PointerQueue&) = delete;
    PointerQueue& operator=(const PointerQueue&) = delete;
    ~PointerQueue();
};
/// Appends `item`; a null item is ignored.
void pointer_queue_push(PointerQueue& queue, void* item);
