// io/binary_stream.cpp: BinaryStream storage, fixed-width values, texts, blocks, hexadecimal text, files and scrambling.
#include "io/binary_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/file_open.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Keeps a growable byte buffer with one position that reads and writes share and advance. Writes
// get their space from make_room, which grows owned storage and refuses to grow a borrowed view.
// Texts and blocks are stored as a 32-bit length followed by their bytes. Hexadecimal output and
// saving take the bytes before the position, so they are called after writing and before a rewind.
// Values are copied as they lie in memory, hence the check on byte order.
static_assert(std::endian::native == std::endian::little, "stream values are stored in host order");

namespace {

// Makes room for `n` bytes at the position. Growth doubles the size, or goes to exactly the
// position + n when that is larger. New storage, gaps included, is zero-filled by the
// allocator. False when the room cannot be had.
bool make_room(BinaryStream& s, int64_t n)
{
    // Comparing with STREAM_SIZE_MAX - n instead of adding first keeps the sum from overflowing. A
    // count of zero or less is refused too, so callers treat an empty write as nothing written.
    if (n <= 0 || s.position < 0 || s.position > STREAM_SIZE_MAX - n) return false;
    const int64_t end = s.position + n;
    if (end <= s.size) return true;
    // A view's memory belongs to another stream and cannot be reallocated here. Writes that fit
    // inside the view have already passed and change the owner's bytes.
    if (s.borrowed) return false;
    // With size 16 and position 14, writing 4 bytes needs 18 and grows to 32; writing 40 needs 54
    // and grows to exactly 54. An empty stream therefore grows to just what is asked.
    int64_t grown = std::min(s.size * 2, STREAM_SIZE_MAX);
    if (end >= grown) grown = end;
    s.data = static_cast<uint8_t*>(mem_realloc_tracked(s.data, size_t(grown), __FILE__, __LINE__));
    s.size = grown;
    return true;
}

template <typename T>
void write_value(BinaryStream& s, T v)
{
    // A value that finds no room is dropped whole, and the position stays.
    if (!make_room(s, sizeof v)) return;
    std::memcpy(s.data + s.position, &v, sizeof v);
    s.position += sizeof v;
}

template <typename T>
T read_value(BinaryStream& s)
{
    T v{};
    // A read that starts outside the data gives zero and does not move the position.
    if (s.position < 0 || s.position >= s.size) return v;
    // The value's bytes past the end read as zero.
    uint8_t bytes[sizeof(T)] = {};
    std::memcpy(bytes, s.data + s.position, size_t(std::min<int64_t>(sizeof(T), s.size - s.position)));
    std::memcpy(&v, bytes, sizeof v);
    // Advances by the full width even when the value was cut short: with size 6, an int32 read at
    // 4 takes two bytes and leaves the position at 8, past the end. Code that uses the position
    // must allow for that.
    s.position += sizeof v;
    return v;
}

// Drops a borrowed view (nothing to free) or frees owned storage; the stream holds nothing.
void release_storage(BinaryStream& s)
{
    if (!s.borrowed) mem_free(s.data);
    s.data = nullptr;
    s.size = 0;
    s.borrowed = false;
}

}  // namespace

BinaryStream::BinaryStream(int64_t initial_size)
{
    // A size outside 1 to STREAM_SIZE_MAX allocates nothing; later writes get their storage from
    // make_room.
    if (initial_size > 0 && initial_size <= STREAM_SIZE_MAX) {
        data = static_cast<uint8_t*>(MEM_ALLOC_ZERO(size_t(initial_size)));
        size = initial_size;
    }
}

BinaryStream::~BinaryStream() { stream_free(*this); }

void stream_free(BinaryStream& s)
{
    if (!s.borrowed) mem_free(s.data);
    s.data = nullptr;
    s.size = 0;
}

void stream_delete(BinaryStream* s) { delete s; }

void stream_attach(BinaryStream& s, uint8_t* bytes, int64_t n)
{
    stream_free(s);
    s.data = bytes;
    // A null pointer gives size 0 whatever n says, and a negative n counts as 0.
    s.size = bytes ? std::max<int64_t>(n, 0) : 0;
    s.position = 0;
}

int64_t stream_seek(BinaryStream& s, int32_t offset, int origin)
{
    switch (origin) {
    // The offset from the start is taken as unsigned, so it reaches up to 4294967295 and -1 does
    // not mean a negative position. No origin clamps its result to the data.
    case 0: s.position = int64_t(uint32_t(offset)); break;
    case 1: s.position += offset; break;
    // The sum is made in 32 bits: size 100 with offset -4 gives 96.
    case 2: s.position = int32_t(uint32_t(s.size) + uint32_t(offset)); break;
    default: break;
    }
    return s.position;
}

void stream_write_int32(BinaryStream& s, int32_t v) { write_value(s, v); }
void stream_write_int64(BinaryStream& s, int64_t v) { write_value(s, v); }
void stream_write_double(BinaryStream& s, double v) { write_value(s, v); }
// Takes four bytes in the stream. Only a flag of exactly 1 is stored as true, while the reader
// accepts every non-zero value.
void stream_write_bool(BinaryStream& s, uint8_t flag) { write_value(s, int32_t(flag == 1 ? 1 : 0)); }

void stream_write_string(BinaryStream& s, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (int64_t(length) > STREAM_SIZE_MAX) return;
    // The length goes first and the text follows without its terminating zero; a null text is
    // stored as length 0 alone.
    write_value(s, int32_t(length));
    stream_write_bytes(s, text, int64_t(length));
}

int64_t stream_write_bytes(BinaryStream& s, const void* bytes, int64_t n)
{
    if (!bytes || !make_room(s, n)) return 0;
    std::memcpy(s.data + s.position, bytes, size_t(n));
    s.position += n;
    return n;
}

// Makes the room without moving the position, so the caller can fill the bytes itself.
int64_t stream_reserve(BinaryStream& s, int64_t n) { return make_room(s, n) ? n : 0; }

int32_t stream_read_int32(BinaryStream& s) { return read_value<int32_t>(s); }
int64_t stream_read_int64(BinaryStream& s) { return read_value<int64_t>(s); }
double stream_read_double(BinaryStream& s) { return read_value<double>(s); }
bool stream_read_bool(BinaryStream& s) { return read_value<int32_t>(s) != 0; }

int64_t stream_read_bytes(BinaryStream& s, void* dest, int64_t n)
{
    if (!dest || n <= 0) return 0;
    const int64_t count = std::min(n, stream_bytes_left(s));
    if (count <= 0) return 0;
    std::memcpy(dest, s.data + s.position, size_t(count));
    s.position += count;
    return count;
}

int32_t stream_read_string(BinaryStream& s, char** text)
{
    *text = nullptr;
    const int32_t length = stream_read_int32(s);
    // An empty text and a negative length both leave the caller's pointer null, so callers must
    // expect null rather than "".
    if (length <= 0) return 0;
    // Only what the stream still holds is allocated: a stored length is not trusted.
    const int64_t count = std::min<int64_t>(length, stream_bytes_left(s));
    // The block passes to the caller; the extra byte holds the terminating zero.
    char* out = static_cast<char*>(MEM_ALLOC(size_t(count) + 1));
    if (count > 0) std::memcpy(out, s.data + s.position, size_t(count));
    out[count] = 0;
    s.position += count;
    *text = out;
    return int32_t(count);
}

char* stream_read_text(BinaryStream& s)
{
    char* text = nullptr;
    stream_read_string(s, &text);
    return text;
}

std::unique_ptr<BinaryStream> stream_read_block(BinaryStream& s)
{
    const int32_t length = stream_read_int32(s);
    auto block = std::make_unique<BinaryStream>();
    if (length == 0) {
        // Length 0 stands for the whole source from its first byte, the length field itself
        // included, not for an empty block.
        stream_write_bytes(*block, s.data, s.size);
        s.position = s.size;
    } else {
        stream_write_bytes(*block, s.data + std::max<int64_t>(s.position, 0), std::min<int64_t>(length, stream_bytes_left(s)));
        // The block's position equals the bytes really copied, so the source moves by that much
        // even when the stored length was too large or negative. The block is rewound only
        // afterwards.
        s.position += block->position;
    }
    block->position = 0;
    return block;
}

// The right side of the assignment is evaluated first (C++17), so the length is added after the
// read has passed its own field: from position 8 with length 20, the result is 32. Length 0 skips
// just the field.
void stream_skip_block(BinaryStream& s) { s.position += stream_read_int32(s); }

int64_t stream_init_from(BinaryStream& dest, BinaryStream& source, int64_t n, bool borrow)
{
    // A view the destination held is dropped with its position, which was the view's own.
    auto drop_view = [&dest] {
        // Owned storage is kept along with its position, so a copy is written where the
        // destination stands.
        if (!dest.borrowed) return;
        release_storage(dest);
        dest.position = 0;
    };
    if (n == 0) {
        // The destination owns this copy whatever `borrow` says.
        drop_view();
        source.position = 0;
        const int64_t written = stream_write_bytes(dest, source.data, source.size);
        source.position = source.size;
        return written;
    }
    const int64_t count = std::clamp<int64_t>(n, 0, stream_bytes_left(source));
    if (borrow) {
        release_storage(dest);
        dest.borrowed = true;
        // The view points into the source's storage, so it is valid only until the source
        // reallocates or frees it.
        dest.data = count > 0 ? source.data + source.position : nullptr;
        dest.size = count;
        // Leaves the position at the end, as a copy into an empty stream would, so hexadecimal
        // output and saving cover the whole view.
        dest.position = count;
        source.position += count;
        return count;
    }
    drop_view();
    const int64_t written = count > 0 ? stream_write_bytes(dest, source.data + source.position, count) : 0;
    // Moves by what was written: if the destination refuses the bytes, the source stays where it
    // was.
    source.position += written;
    return written;
}

int64_t stream_to_hex(const BinaryStream& s, char** text)
{
    *text = nullptr;
    // The position can lie past the end after a seek or a cut read, so it is capped by the size.
    // The answer counts bytes, half the length of the text.
    const int64_t count = std::min(s.position, s.size);
    if (count <= 0) return 0;
    static const char DIGITS[] = "0123456789abcdef";
    char* out = static_cast<char*>(MEM_ALLOC(size_t(count) * 2 + 1));
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = DIGITS[s.data[i] >> 4];
        out[2 * i + 1] = DIGITS[s.data[i] & 15];
    }
    out[2 * count] = 0;
    *text = out;
    return count;
}

int64_t stream_from_hex(BinaryStream& s, const char* text)
{
    // An empty text returns before the stream is touched, whereas a text that does not start with
    // two digits empties it.
    if (!text || !text[0]) return 0;
    auto is_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    // A digit's value is its low four bits, plus 9 for the letters (bit 6 set).
    auto value = [](char c) { return uint8_t((c & 15) + ((c & 0x40) ? 9 : 0)); };
    // Counts whole pairs up to the first other character; the terminating zero is no digit, so the
    // scan ends there. "4f7" gives one byte, 0x4F, and the odd 7 is ignored.
    int64_t pairs = 0;
    while (is_digit(text[2 * pairs]) && is_digit(text[2 * pairs + 1])) ++pairs;
    release_storage(s);
    if (pairs > 0) {
        s.data = static_cast<uint8_t*>(MEM_ALLOC(size_t(pairs)));
        for (int64_t i = 0; i < pairs; ++i) s.data[i] = uint8_t(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
    }
    s.size = pairs;
    s.position = 0;
    return pairs;
}

bool stream_load_file(BinaryStream& s, const char* name, int64_t skip)
{
    // The old storage goes first, so a failed load leaves the stream without data.
    release_storage(s);
    size_t size = 0;
    uint8_t* bytes = nullptr;
    // The save area is asked first, so a file there hides a game file of the same name.
    if (file_exists_save(name))
        bytes = file_read_all_save(name, size);
    else if (file_exists_game(name))
        bytes = file_read_all_game(name, size);
    if (!bytes) return false;
    // At least one byte must remain after the skip, so an empty file fails even with skip 0.
    if (skip < 0 || int64_t(size) <= skip || int64_t(size) - skip > STREAM_SIZE_MAX) {
        mem_free(bytes);
        return false;
    }
    if (skip > 0) {
        // The skipped bytes' room stays in the block; zeroed, like every gap a write can open.
        std::memmove(bytes, bytes + skip, size - size_t(skip));
        std::memset(bytes + (size - size_t(skip)), 0, size_t(skip));
    }
    // The bytes were moved to the front, so this is still the start of the allocation, which
    // mem_free needs.
    s.data = bytes;
    s.size = int64_t(size) - skip;
    return true;
}

bool stream_save_file(const BinaryStream& s, const char* path)
{
    const int64_t count = std::min(s.position, s.size);
    if (!s.data || count <= 0) return false;
    FileReplacement file(path);
    if (!file.ok()) {
        g_log_error->print("Cannot save the stream to %s: %s\n", path ? path : "(no path)", std::strerror(errno));
        return false;
    }
    if (!file.write(s.data, size_t(count)) || !file.commit()) {
        g_log_error->print("Saving the stream to %s failed: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

namespace {

// The scrambler's permutation: a Fisher-Yates shuffle of 0..255 driven by a linear
// congruential generator from a fixed seed (recorded in docs/format.md).
constexpr uint32_t SCRAMBLE_SEED = 0x2F6B9D13u;

std::array<uint8_t, 256> scramble_table()
{
    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
    uint32_t x = SCRAMBLE_SEED;
    for (int i = 255; i > 0; --i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so every platform gets the same
        // table. Changing a constant, the shift or the loop order would make data scrambled
        // earlier unreadable.
        x = x * 1103515245u + 12345u;
        // Uses the upper 16 bits because the low bits of such a generator repeat after short
        // periods; j lies in 0..i.
        const int j = int((x >> 16) % uint32_t(i + 1));
        std::swap(table[size_t(i)], table[size_t(j)]);
    }
    return table;
}

void substitute(BinaryStream& s, int64_t start, int64_t count, const std::array<uint8_t, 256>& table)
{
    if (!s.data || start < 0 || start >= s.size) return;
    // A count of zero or less runs to the end. Capping the count by the size before adding keeps
    // the sum small: size 10, start 6 and count 100 give min(10, 16) = 10.
    const int64_t end = count <= 0 ? s.size : std::min(s.size, start + std::min(count, s.size));
    for (int64_t i = start; i < end; ++i) s.data[i] = table[s.data[i]];
}

}  // namespace

void stream_scramble(BinaryStream& s, int64_t start, int64_t count) { substitute(s, start, count, scramble_table()); }

void stream_unscramble(BinaryStream& s, int64_t start, int64_t count)
{
    const std::array<uint8_t, 256> forward = scramble_table();
    std::array<uint8_t, 256> inverse;
    // The table is a permutation, so this fills every entry exactly once. The same start and count
    // must be passed as for scrambling, or other bytes are changed.
    for (int i = 0; i < 256; ++i) inverse[forward[size_t(i)]] = uint8_t(i);
    substitute(s, start, count, inverse);
}
