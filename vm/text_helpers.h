// vm/text_helpers.h: checked text parsers, C-text helpers, the byte writer, the typed writer and
// the two fixed-size byte stores.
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

/// A new text a + b (tracked memory: free with mem_free); a copy of the other side when one is
/// null; null for null + null.
char* cstring_concat(const char* a, const char* b);
/// The position of the first zero byte within the first n bytes of `text`, else n (0 for null).
size_t text_length_max(const char* text, size_t n);
/// Writes `value` in `radix` (2 to 36, lower-case digits) into `buffer`, which holds at least
/// 34 bytes, as the C library's itoa does: a minus sign only in radix 10; in other radixes a
/// negative value is written as its unsigned 32-bit form. A radix out of range writes an empty
/// text. Answers `buffer`.
char* int_to_text(int32_t value, char* buffer, int radix);

// ---- Byte writer ------------------------------------------------------------------------

/// A growable byte buffer with a write cursor (tracked memory, freed with the writer).
struct ByteWriter {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t cursor = 0;
    ByteWriter() = default;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    ~ByteWriter();
};

/// An empty buffer of `capacity` bytes with the cursor at its start (what it held is freed).
void byte_writer_init(ByteWriter& writer, size_t capacity);
/// Doubles the capacity (keeping the content) until n more bytes fit behind the cursor; an empty
/// writer starts from 16 bytes.
void byte_writer_reserve(ByteWriter& writer, size_t n);
/// Appends the n 32-bit words (little-endian), making room first.
void byte_writer_put_words(ByteWriter& writer, size_t n, const uint32_t* words);
/// Typed appends, each through byte_writer_put_words.
void byte_writer_put_int32(ByteWriter& writer, int32_t value);
/// A 32-bit float widened to a double (two words, the low word first).
void byte_writer_put_float(ByteWriter& writer, float value);
void byte_writer_put_int32_pair(ByteWriter& writer, int32_t a, int32_t b);
/// The same from a pair held in memory (pair[0] first).
void byte_writer_put_int32_pair(ByteWriter& writer, const int32_t pair[2]);
/// A bool as the int32 0 or 1.
void byte_writer_put_bool(ByteWriter& writer, bool value);

// ---- Typed writer -----------------------------------------------------------------------

/// A writer of typed records: each record is staged (a type word, then its data words) and
/// handed to `write`, which the concrete writer implements.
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
/// Writes one 12-byte record in one write: the type word TYPED_WRITER_PAIR, then a and b
/// (little-endian words).
void typed_writer_put_pair(TypedWriter& writer, int32_t a, int32_t b);

// ---- Byte stores ------------------------------------------------------------------------
// Two fixed-size byte stores over memory their owner provides. Every operation carries a type
// code and accepts only BYTE_STORE_TYPE_BYTE; values go in and out as script values.

constexpr int BYTE_STORE_TYPE_BYTE = 1;
constexpr int BYTE_STORE_OK = 0;
constexpr int BYTE_STORE_END = -2;
constexpr int BYTE_STORE_BAD_TYPE = -4;

/// Random access: get and set a byte at a position.
struct PositionalByteStore {
    uint8_t* bytes = nullptr;
    int64_t size = 0;
    int64_t highest_written = -1;  ///< highest position ever set, -1 for none
};
/// `out` becomes real 0, then the unsigned byte at `position` as a real when the type is a byte
/// and the position is inside the store.
void positional_store_get(const PositionalByteStore& store, int64_t position, int type, ScriptValue& out);
/// When the type is a byte and the position is inside, stores the low byte of the value's
/// integer (arg_int) and remembers the highest position written; otherwise does nothing.
void positional_store_set(PositionalByteStore& store, int64_t position, int type, const ScriptValue& value);

/// Sequential access: reads at a read position, writes at the end of what was written.
struct SequentialByteStore {
    uint8_t* bytes = nullptr;
    int64_t size = 0;            ///< capacity in bytes
    int64_t length = 0;          ///< bytes written
    int64_t position = 0;        ///< next byte to read
    int64_t highest_length = 0;  ///< the greatest length the store has had
};
/// BYTE_STORE_OK with the next byte as a real and the read position advanced; BYTE_STORE_END
/// when every written byte was read; BYTE_STORE_BAD_TYPE for a type other than a byte. `out`
/// is real 0 on both failures.
int sequential_store_read(SequentialByteStore& store, int type, ScriptValue& out);
/// BYTE_STORE_OK after storing the low byte of the value's integer (arg_int) at the length and
/// advancing it; BYTE_STORE_END when the store is full; BYTE_STORE_BAD_TYPE for a type other
/// than a byte.
int sequential_store_write(SequentialByteStore& store, int type, const ScriptValue& value);
