// io/binary_stream.h: BinaryStream, the growable little-endian byte stream of saved state and packed data.
//
// A stream is a byte array with a read/write position. Its `size` is the storage size, which is
// also the readable extent; writes grow the storage by doubling, so after writes `size` can
// exceed what was written, and the position marks the end of the written content. Storage that
// growth adds, and any gap between the old end and a position beyond it, reads as zero.
// Reading never fails: a read outside 0 <= position < size yields 0 and leaves the position.
// A stream may instead be a borrowed view of someone else's bytes: it never frees or grows them.
// A stream holds at most STREAM_SIZE_MAX bytes; a write that would need more writes nothing.
// No lock: one thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <memory>

/// The most bytes a stream holds (its lengths and positions are 32-bit in stored data).
constexpr int64_t STREAM_SIZE_MAX = INT32_MAX;

struct BinaryStream {
    bool borrowed = false;  ///< the bytes belong to someone else: never freed or grown here
    int64_t size = 0;       ///< bytes of storage, the readable extent
    int64_t position = 0;   ///< next byte read or written; may lie outside 0..size after seeks
    uint8_t* data = nullptr;

    BinaryStream() = default;
    /// A stream of `initial_size` zero bytes (none for 0) at position 0.
    explicit BinaryStream(int64_t initial_size);
    ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;
};

// ---- Storage and position ---------------------------------------------------------------

/// Frees the storage unless borrowed; the stream is then empty (no data, size 0, position kept).
void stream_free(BinaryStream& s);
/// `stream_free`, then deletes the stream (null does nothing).
void stream_delete(BinaryStream* s);
/// Points the stream at `bytes` (n of them) at position 0, after freeing its own storage.
/// Unless the caller then sets `borrowed`, the stream owns them: they must be a tracked block.
void stream_attach(BinaryStream& s, uint8_t* bytes, int64_t n);
inline uint8_t* stream_data(const BinaryStream& s) { return s.data; }
/// The low 32 bits of the position and of the size.
inline int32_t stream_position(const BinaryStream& s) { return int32_t(s.position); }
inline int32_t stream_size(const BinaryStream& s) { return int32_t(s.size); }
inline void stream_set_position(BinaryStream& s, int64_t p) { s.position = p; }
/// Bytes stored from the position to the end; 0 when the position lies outside the storage.
inline int64_t stream_bytes_left(const BinaryStream& s)
{
    return s.position >= 0 && s.position < s.size ? s.size - s.position : 0;
}
/// Origin 0: position = offset as an unsigned 32-bit value; 1: position += offset; 2: position =
/// size + offset, computed in 32 bits; any other origin leaves it. Answers the new position.
int64_t stream_seek(BinaryStream& s, int32_t offset, int origin);

// ---- Writing: at the position, which advances; the storage grows first when needed ---------

void stream_write_int32(BinaryStream& s, int32_t v);
void stream_write_int64(BinaryStream& s, int64_t v);
void stream_write_double(BinaryStream& s, double v);
/// int32 1 when `flag` equals 1, else int32 0.
void stream_write_bool(BinaryStream& s, uint8_t flag);
/// An int32 byte length (0 for null), then the bytes without a terminator.
void stream_write_string(BinaryStream& s, const char* text);
/// Answers n, or 0 with nothing written for n <= 0, a null source, a negative position, a
/// borrowed stream that would have to grow, or a stream that would exceed STREAM_SIZE_MAX.
int64_t stream_write_bytes(BinaryStream& s, const void* bytes, int64_t n);
/// Makes room for n more bytes at the position without writing; n, or 0 as for writes.
int64_t stream_reserve(BinaryStream& s, int64_t n);

// ---- Reading ------------------------------------------------------------------------------
// A fixed-width read needs 0 <= position < size; it reads bytes past the end as zero and
// advances by the full width. Otherwise it answers 0 and leaves the position.

int32_t stream_read_int32(BinaryStream& s);
int64_t stream_read_int64(BinaryStream& s);
double stream_read_double(BinaryStream& s);
/// An int32, true when not 0.
bool stream_read_bool(BinaryStream& s);
/// Copies min(n, bytes left) bytes and advances by that many; 0 for a null destination, n <= 0
/// or no bytes left.
int64_t stream_read_bytes(BinaryStream& s, void* dest, int64_t n);
/// Reads an int32 length L, then a new zero-terminated tracked text (free with mem_free) of the
/// min(L, bytes left) bytes that follow; answers that count. L <= 0 gives null and 0.
int32_t stream_read_string(BinaryStream& s, char** text);
/// `stream_read_string` answering the text itself (null for L <= 0).
char* stream_read_text(BinaryStream& s);
/// Reads an int32 length L and answers a new stream holding a copy of the next L bytes (clamped
/// to what is left; none for L < 0) at position 0. L = 0 copies the whole stream and moves this
/// stream's position to its end.
std::unique_ptr<BinaryStream> stream_read_block(BinaryStream& s);
/// Reads an int32 length L and moves the position by L.
void stream_skip_block(BinaryStream& s);

// ---- Copying between streams --------------------------------------------------------------

/// n = 0: the whole source is written into `dest` (which owns that copy) and the source's
/// position ends at its size. With `borrow`: `dest` becomes a view of the source's next n bytes
/// (clamped to what is left; position at the view's end). Otherwise min(n, left) bytes are
/// written at dest's position. The source advances past what was copied or viewed; a view
/// held by `dest` before is dropped first. Answers the bytes written or viewed.
int64_t stream_init_from(BinaryStream& dest, BinaryStream& source, int64_t n, bool borrow);
inline int64_t stream_copy_from(BinaryStream& dest, BinaryStream& source, int64_t n)
{
    return stream_init_from(dest, source, n, false);
}

// ---- Hexadecimal text ---------------------------------------------------------------------

/// The stored bytes before the position as lower-case hexadecimal digits, high nibble first, in
/// a new tracked text; answers the byte count. Null and 0 when the position is 0 or less.
int64_t stream_to_hex(const BinaryStream& s, char** text);
/// Replaces the storage by the bytes of the leading pairs of hexadecimal digits (either case)
/// of `text`, stopping at the first pair that is not two digits; position 0. An empty or null
/// text changes nothing. Answers the byte count.
int64_t stream_from_hex(BinaryStream& s, const char* text);

// ---- Files ----------------------------------------------------------------------------------

/// Replaces the storage by the bytes after the first `skip` of the file `name`, read through
/// the sandbox from the save folder when the file is there, else from the game folder. A missing
/// file, or one not longer than `skip` (or a negative `skip`), leaves the stream empty and
/// answers false. The position is not changed.
bool stream_load_file(BinaryStream& s, const char* name, int64_t skip);
/// Writes the stored bytes before the position to the file at `path` (a real path: no sandbox
/// mapping). False, with a line on the error channel, when the file cannot be opened or written
/// completely; false without one when the stream holds nothing to write.
bool stream_save_file(const BinaryStream& s, const char* path);

// ---- Scrambling -----------------------------------------------------------------------------

/// Substitutes the bytes of [start, start + count) (count <= 0: to the end) through a fixed
/// byte permutation; `stream_unscramble` undoes it. Ranges are clamped to the storage.
void stream_scramble(BinaryStream& s, int64_t start, int64_t count);
void stream_unscramble(BinaryStream& s, int64_t start, int64_t count);
