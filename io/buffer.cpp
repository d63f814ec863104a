// io/buffer.cpp: the standard buffer: storage, alignment and wrapping, typed and raw access,
// seeks, regions, copies, fills, files, base64, digests and compression.
#include "io/buffer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "io/base64.h"
#include "io/buffer_hooks.h"
#include "io/buffer_typed.h"
#include "io/md5.h"
#include "io/sandbox.h"
#include "io/sha1.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"

// Implements a byte buffer whose one position is shared by typed and raw access, while peek, poke,
// copies, fills and digests take explicit offsets. Typed access first rounds the position up in
// aligned_position, then converts through a BufferElement; region work first normalises offset and
// size in buffer_region. The buffer type decides what happens at the end of storage: grow buffers
// enlarge, wrap buffers continue at offset 0, others refuse or shorten the write. Growth goes
// through resize, which may move the bytes, so pointers into data must be taken again afterwards.
// used_size records how far content reaches and bounds saving, base64, compression and
// decompression.
BufferHooks g_buffer_hooks;

namespace {

constexpr const char* SOURCE = "buffer";

// The C++ remainder keeps the sign of a, so m is added before a second remainder brings the result
// into 0..m-1: for a = -3 and m = 8, -3 + 8 gives 5. m must be positive.
int64_t positive_mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

std::string hex_text(const uint8_t* bytes, size_t count)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 15];
    }
    return out;
}

// Visits the bytes of a region of `data` (length `length`) in at most two pieces when it wraps.
template <typename F>
void region_pieces(const uint8_t* data, int64_t length, BufferRegion r, F&& visit)
{
    // The first piece runs to the end of the data and the rest starts at offset 0: length 10,
    // offset 8, size 5 visits 2 bytes at 8, then 3 at 0. Two pieces suffice because buffer_region
    // keeps size within length.
    const int64_t first = std::min(r.size, length - r.offset);
    if (first > 0) visit(data + r.offset, first);
    if (r.size > first) visit(data, r.size - first);
}

}  // namespace

// Types 11 and 13 have no fixed width and answer 0, as do numbers outside 1..13; read_typed takes
// a 0 to mean a type it cannot read.
int32_t buffer_type_size(int32_t data_type)
{
    static const int32_t SIZES[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return data_type >= 1 && data_type <= 13 ? SIZES[data_type] : 0;
}

// Doubles from 1 until the request is met or 1024 is reached: 5 gives 8, 0 or less gives 1, 5000
// gives 1024. The result must be a power of two because the alignment code masks with alignment -
// 1.
int32_t buffer_alignment_round(int32_t requested)
{
    int32_t a = 1;
    while (a < requested && a < 1024) a *= 2;
    return a;
}

// Compares the start of the name, case-sensitively. A null name is not refused here, so callers
// test for null themselves.
bool buffer_name_refused(const char* name)
{
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

BufferRegion buffer_region(int64_t length, int64_t offset, int64_t size, bool wraps)
{
    BufferRegion r;
    if (length <= 0) return r;
    // A negative size asks for the whole length, and so does one that is too large.
    if (size < 0 || size > length) size = length;
    if (wraps) {
        // Wrapping accepts offsets on either side of the data: -3 in a length of 10 becomes 7. The
        // size is left whole, since the region may run past the end and continue at 0.
        r.offset = positive_mod(offset, length);
        r.size = size;
    } else {
        // Without wrapping the offset is pulled to the nearest valid byte and the size cut at the
        // end: offset 12, size 4 in a length of 10 becomes offset 9, size 1. An offset below 0
        // becomes 0 without shortening the size.
        r.offset = std::clamp<int64_t>(offset, 0, length - 1);
        r.size = std::min(size, length - r.offset);
    }
    return r;
}

// ---- construction ----

namespace {

uint64_t buffer_next_serial()
{
    // Atomic, so buffers constructed on different threads still get different serials; the first
    // one handed out is 1.
    static std::atomic<uint64_t> serials{0};
    return ++serials;
}

}  // namespace

Buffer::Buffer() : alignment(1), type(BUFFER_GROW), owns_storage(true), serial(buffer_next_serial()) {}

Buffer::Buffer(int32_t requested_size, int32_t buffer_type, int32_t requested_alignment)
    : alignment(buffer_alignment_round(requested_alignment)), type(buffer_type), owns_storage(true),
      serial(buffer_next_serial())
{
    // An impossible size becomes an empty buffer rather than a failure; storage_failed is set just
    // for a failed allocation.
    if (requested_size < 0 || requested_size > BUFFER_SIZE_LIMIT) requested_size = 0;
    // The extra bytes leave room to move the start of the data up to an aligned address, which
    // costs at most alignment - 1 bytes.
    storage_size = requested_size + alignment;
    raw_storage =
        static_cast<uint8_t*>(mem_alloc_tracked(size_t(storage_size), SOURCE, __LINE__, MEM_ZERO | MEM_MAY_FAIL));
    if (!raw_storage) {
        // No memory for it: the buffer stays empty and says so (buffer_create answers -1).
        storage_failed = true;
        storage_size = 0;
        return;
    }
    // Rounds the address up to a multiple of the alignment: a block at 0x1003 with alignment 16
    // gives data at 0x1010. raw_storage keeps the original address, which is the one that must be
    // freed.
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw_storage) + uintptr_t(alignment - 1)) &
                                      ~uintptr_t(alignment - 1));
    size = requested_size;
    storage_room = storage_size;
}

// Wraps existing memory without copying it or moving its start to an aligned address. Null memory
// or a size of 0 or less gives size 0. With `owns` set the destructor hands the block to mem_free,
// so it must come from the matching allocator.
Buffer::Buffer(uint8_t* memory, int32_t memory_size, int32_t buffer_type, int32_t requested_alignment, bool owns)
    : raw_storage(memory), data(memory), size(memory && memory_size > 0 ? memory_size : 0),
      alignment(buffer_alignment_round(requested_alignment)), type(buffer_type), owns_storage(owns),
      serial(buffer_next_serial())
{
    // Added in 64 bits and capped, because a size near INT32_MAX plus the alignment would overflow
    // 32 bits.
    storage_size = int32_t(std::min<int64_t>(int64_t(size) + alignment, INT32_MAX));
}

Buffer::~Buffer()
{
    // The hook runs while the bytes still exist, so whatever refers to them can let go before they
    // are freed.
    if (g_buffer_hooks.sounds_release) g_buffer_hooks.sounds_release(this);
    if (owns_storage) mem_free(raw_storage);
    raw_storage = data = nullptr;
    size = storage_size = storage_room = used_size = 0;
}

// The byte-order variant is a separate class, so buffers of that type must be made here or in
// buffer_construct_external rather than with a plain new Buffer. The caller receives ownership of
// the new object.
Buffer* buffer_construct(int32_t size, int32_t type, int32_t alignment)
{
    if (type == BUFFER_NET_ORDER) return new NetOrderBuffer(size, type, alignment);
    return new Buffer(size, type, alignment);
}

Buffer* buffer_construct_external(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
{
    if (type == BUFFER_NET_ORDER) return new NetOrderBuffer(memory, size, type, alignment, owns);
    return new Buffer(memory, size, type, alignment, owns);
}

// A negative position counts as 0, as it does in the reads and writes; a position at or past the
// end leaves 0 bytes.
int64_t Buffer::bytes_left() const { return position < size ? int64_t(size) - std::max(position, 0) : 0; }

// Raises the high-water mark and does not lower it. Wrapping writers pass their end before it is
// reduced, so crossing the end marks the whole buffer: 4 bytes at 14 in a size of 16 give end 18,
// capped to 16.
void Buffer::mark_used(int64_t end)
{
    const int64_t capped = std::min<int64_t>(end, size);
    if (capped > used_size) used_size = int32_t(capped);
}

bool Buffer::resize(int32_t new_size, int32_t room)
{
    if (new_size < 0 || new_size > BUFFER_SIZE_LIMIT) return false;
    // Called before either branch, since the bytes may move to a new block below.
    if (g_buffer_hooks.sounds_release) g_buffer_hooks.sounds_release(this);
    // Growing in place needs an owned block whose room covers the new size plus alignment slack.
    // Room is reserved without being zeroed, so the newly exposed bytes are cleared here.
    if (new_size > size && owns_storage && raw_storage && int64_t(new_size) + alignment <= storage_room) {
        // Growth into the room reserved earlier: the bytes stay where they are.
        std::memset(data + size, 0, size_t(new_size - size));
    } else {
        // The room is at least the new size and at most the limit, so a smaller `room` reserves
        // nothing extra.
        int32_t reserved = std::clamp(room, new_size, BUFFER_SIZE_LIMIT);
        auto* storage = static_cast<uint8_t*>(
            mem_alloc_tracked(size_t(reserved) + size_t(alignment), SOURCE, __LINE__, MEM_MAY_FAIL));
        if (!storage && reserved > new_size) {
            reserved = new_size;  // no memory for the room: the exact size may still be had
            storage = static_cast<uint8_t*>(
                mem_alloc_tracked(size_t(reserved) + size_t(alignment), SOURCE, __LINE__, MEM_MAY_FAIL));
        }
        // The old storage has not been touched yet, so a failed allocation leaves bytes, size and
        // position as they were.
        if (!storage) return false;
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage) + uintptr_t(alignment - 1)) &
                                                   ~uintptr_t(alignment - 1));
        const int32_t kept = std::min(size, new_size);
        if (kept > 0) std::memcpy(aligned, data, size_t(kept));
        std::memset(aligned + kept, 0, size_t(new_size - kept));
        // Borrowed memory is left to its owner. The replacement block belongs to the buffer, so
        // ownership switches on from here.
        if (owns_storage) mem_free(raw_storage);
        owns_storage = true;
        raw_storage = storage;
        storage_room = reserved + alignment;
        data = aligned;
    }
    storage_size = new_size + alignment;
    size = new_size;
    // A position equal to the new size is also reset: position 8 with new size 8 goes to 0.
    // Callers that resize in the middle of a write therefore keep their offset in a local and set
    // the position afterwards.
    if (position >= new_size) {
        position = 0;
        wrap_phase = 0;
    }
    // Bytes before the position count as used even if nothing marked them, and the mark cannot
    // stay beyond the new end.
    used_size = std::min(std::max(used_size, position), new_size);
    return true;
}

bool Buffer::grow_to(int64_t needed)
{
    if (needed <= size) return true;
    if (needed > BUFFER_SIZE_LIMIT) return false;
    // Doubles so that repeated small writes do not copy the bytes each time: size 100 with 450
    // needed goes 200, 400, 800. An empty buffer starts at the needed size, as doubling 0 would
    // not end.
    int64_t grown = size > 0 ? size : needed;
    while (grown < needed) grown *= 2;
    return resize(int32_t(std::min<int64_t>(grown, BUFFER_SIZE_LIMIT)));
}

// ---- alignment and wrapping ----

void Buffer::wrap_position(int64_t& at)
{
    // Offsets inside the buffer need no reduction, and an empty buffer would divide by zero.
    if (size <= 0 || at < size) return;
    const int64_t turns = at / size;
    at -= turns * size;
    // wrap_phase holds the stream offset lost by wrapping, modulo the alignment, so alignment
    // follows the continuous stream and not the storage. With size 10, alignment 4 and phase 0,
    // offset 10 becomes 0 and the phase 2. Both factors are reduced first to keep the product
    // small.
    wrap_phase = int32_t(((turns % alignment) * (size % alignment) + wrap_phase) % alignment);
}

// Rounds the position up to the alignment and stores it, so a typed read or write that then fails
// has still moved the position. The answer may lie at or beyond the size in a buffer that does not
// wrap; callers check that.
int64_t Buffer::aligned_position()
{
    int64_t at = std::max(position, 0);
    // The phase is added before rounding and removed after. At offset 0 with phase 2 and alignment
    // 4 the sum rounds from 2 to 4, giving offset 2, which is stream offset 12 after one turn of
    // 10 bytes.
    at = ((at + wrap_phase + alignment - 1) & ~int64_t(alignment - 1)) - wrap_phase;
    if (wraps()) wrap_position(at);  // the rounded stream offset stays aligned after the reduction
    position = int32_t(std::min<int64_t>(at, INT32_MAX));
    return at;
}

// `at` must lie inside a buffer that is not empty, or the pieces would not advance the loop. A
// count above the size goes round again and overwrites what it wrote: 6 bytes at 2 in a size of 4
// are copied as 2, then 4 from offset 0.
void Buffer::wrap_copy_in(int64_t at, const uint8_t* bytes, int64_t count)
{
    while (count > 0) {
        const int64_t piece = std::min(count, int64_t(size) - at);
        std::memcpy(data + at, bytes, size_t(piece));
        bytes += piece;
        count -= piece;
        at = 0;
    }
}

void Buffer::wrap_copy_out(int64_t at, uint8_t* bytes, int64_t count) const
{
    while (count > 0) {
        const int64_t piece = std::min(count, int64_t(size) - at);
        std::memcpy(bytes, data + at, size_t(piece));
        bytes += piece;
        count -= piece;
        at = 0;
    }
}

// ---- typed access ----

int32_t Buffer::write_typed(int32_t data_type, const ScriptValue* value)
{
    if (wraps() && size == 0) return BUFFER_NO_ROOM;  // a wrap buffer with no room
    const int64_t at = aligned_position();
    // Tested before encoding, so a full buffer reports no room even for a bad type, and an element
    // of no bytes is refused there too.
    if (at >= size && type != BUFFER_GROW && !wraps()) return BUFFER_NO_ROOM;
    BufferElement e;
    if (!buffer_element_encode(data_type, value, e)) return BUFFER_BAD_TYPE;
    const int64_t end = at + e.size;
    if (end > size) {
        if (type == BUFFER_GROW) {
            // resize may reset the position, but `at` and `end` were taken before and the position
            // is set from them below.
            if (!grow_to(end)) return BUFFER_NO_ROOM;
        } else if (!wraps()) {
            return BUFFER_NO_ROOM;
        }
    }
    if (wraps()) {
        wrap_copy_in(at, e.bytes(), e.size);
        // Uses the end before reduction, so a write across the end marks the whole buffer as used.
        mark_used(end);
        int64_t next = end;
        wrap_position(next);
        position = int32_t(next);
    } else {
        if (e.size > 0) std::memcpy(data + at, e.bytes(), size_t(e.size));
        position = int32_t(end);
        mark_used(end);
    }
    return BUFFER_OK;
}

// Sets `out` on each path: the value, BUFFER_READ_FAILED when nothing can be read at the position,
// or real 0 for a type without a width. Numbers are copied to a local array and decoded from
// there, so the source address need not suit the type.
int32_t Buffer::read_typed(int32_t data_type, ScriptValue* out)
{
    value_set_real(out, 0.0);
    if (wraps() && size == 0) {
        value_set_real(out, BUFFER_READ_FAILED);
        return BUFFER_BAD_TYPE;
    }
    const int64_t at = aligned_position();
    if (at < size) {
        if (data_type == BUFFER_STRING || data_type == BUFFER_TEXT) {
            const uint8_t* start = data + at;
            // Text ends at the first zero byte or at the end of storage; it does not continue at
            // offset 0 in a wrap buffer.
            const void* zero = std::memchr(start, 0, size_t(size - at));
            const int64_t length = zero ? static_cast<const uint8_t*>(zero) - start : size - at;
            buffer_set_text(out, start, length);
            // Steps over the terminator. In a buffer that does not wrap, text without one leaves
            // the position one past the size: 3 characters from offset 2 in a size of 5 give 6,
            // and later reads fail.
            int64_t next = at + length + 1;
            if (wraps()) wrap_position(next);
            position = int32_t(std::min<int64_t>(next, INT32_MAX));
            return BUFFER_OK;
        }
        const int32_t n = buffer_type_size(data_type);
        if (n == 0) return BUFFER_BAD_TYPE;
        if (at + n <= size || wraps()) {
            // Eight bytes is the largest width in the table of buffer_type_size.
            uint8_t bytes[8];
            if (wraps()) {
                wrap_copy_out(at, bytes, n);
            } else {
                std::memcpy(bytes, data + at, size_t(n));
            }
            int64_t next = at + n;
            if (wraps()) wrap_position(next);
            position = int32_t(next);
            buffer_element_decode(data_type, bytes, out);
            return BUFFER_OK;
        }
    }
    value_set_real(out, BUFFER_READ_FAILED);
    return BUFFER_BAD_TYPE;
}

// Reads at the exact offset, with no alignment and no change to the position. Unlike read_typed it
// leaves `out` untouched on failure, so the caller must set a default beforehand.
void Buffer::peek(int32_t offset, int32_t data_type, ScriptValue* out)
{
    if (offset < 0 || size == 0 || data_type < 1 || data_type > 13) return;
    int64_t at = offset;
    if (wraps()) at %= size;
    if (at >= size) return;
    if (data_type == BUFFER_STRING || data_type == BUFFER_TEXT) {
        const uint8_t* start = data + at;
        const void* zero = std::memchr(start, 0, size_t(size - at));
        buffer_set_text(out, start, zero ? static_cast<const uint8_t*>(zero) - start : size - at);
        return;
    }
    const int32_t n = buffer_type_size(data_type);
    if (at + n > size && !wraps()) return;
    uint8_t bytes[8];
    wrap_copy_out(at, bytes, n);
    buffer_element_decode(data_type, bytes, out);
}

// Writes at the exact offset without aligning or moving the position, and does not enlarge even a
// grow buffer.
void Buffer::poke(int32_t offset, int32_t data_type, const ScriptValue* value)
{
    if (offset < 0 || data_type < 1 || data_type > 13) return;
    BufferElement e;
    if (!buffer_element_encode(data_type, value, e)) return;
    int64_t at = offset;
    if (wraps()) {
        if (size == 0) return;
        at %= size;
        wrap_copy_in(at, e.bytes(), e.size);
    } else {
        // The second test catches an element of no bytes at offset == size, which the first would
        // let through.
        if (at + e.size > size || at >= size) {
            g_log_debug->print("Buffer %d: poke at offset %d of %d bytes lies outside its %d bytes\n", index,
                               offset, int32_t(e.size), size);
            return;
        }
        std::memcpy(data + at, e.bytes(), size_t(e.size));
    }
    mark_used(at + e.size);
}

// ---- raw access ----

int32_t Buffer::write_raw(int32_t element_size, const void* bytes, int32_t count)
{
    // Raw writes count in single bytes and ignore alignment. They are all or nothing: a buffer
    // that cannot grow, wrap buffers included, refuses bytes past its end instead of taking part
    // of them.
    if (element_size != 1) return BUFFER_BAD_ELEMENT;
    if (count <= 0 || !bytes) return BUFFER_OK;
    const int64_t at = std::max(position, 0);
    const int64_t end = at + count;
    if (end > size) {
        if (type != BUFFER_GROW || end > BUFFER_SIZE_LIMIT) return BUFFER_NO_ROOM;
        // Takes the larger of double the size and the exact end, within the limit: size 100 and
        // end 130 give 200.
        if (!resize(int32_t(std::min<int64_t>(std::max<int64_t>(2 * int64_t(size), end), BUFFER_SIZE_LIMIT))))
            return BUFFER_NO_ROOM;
    }
    std::memcpy(data + at, bytes, size_t(count));
    position = int32_t(end);
    mark_used(end);
    return BUFFER_OK;
}

// Answers the bytes taken, which depends on the type: a grow buffer takes the full count or 0, a
// wrap buffer goes round as needed, and others take what fits before the end.
int32_t Buffer::write_bytes(const void* bytes, int32_t element_size, int32_t count)
{
    if (count <= 0 || element_size <= 0 || !bytes) return 0;
    int64_t n = int64_t(element_size) * count;
    int64_t at = std::max(position, 0);
    const auto* source = static_cast<const uint8_t*>(bytes);
    if (type == BUFFER_GROW) {
        // The size becomes exactly the end of the bytes; room for as many again is reserved, so a
        // file written a piece at a time is copied a bounded number of times.
        if (at + n > size && (at + n > BUFFER_SIZE_LIMIT ||
                              !resize(int32_t(at + n), int32_t(std::min<int64_t>(2 * (at + n), BUFFER_SIZE_LIMIT)))))
            return 0;
    } else if (wraps()) {
        if (size == 0) return 0;
        // Seeks can leave the position beyond the size, so it is reduced before it serves as a
        // storage offset.
        wrap_position(at);
        wrap_copy_in(at, source, n);  // as often round as the count needs
        mark_used(at + n);
        int64_t next = at + n;
        wrap_position(next);
        position = int32_t(next);
        return int32_t(std::min<int64_t>(n, INT32_MAX));
    } else {
        if (at >= size) return 0;
        // Shortens the write to the space left: 5 bytes at position 8 in a size of 10 store 2 and
        // answer 2.
        n = std::min<int64_t>(n, size - at);
    }
    std::memcpy(data + at, source, size_t(n));
    position = int32_t(at + n);
    mark_used(at + n);
    return int32_t(n);
}

// Mirrors write_bytes: a wrap buffer delivers the full count, repeating its content when the count
// exceeds the size, while others stop at the end and answer the shorter count.
int32_t Buffer::read_bytes(void* destination, int32_t element_size, int32_t count)
{
    if (count <= 0 || element_size <= 0 || !destination) return 0;
    int64_t n = int64_t(element_size) * count;
    int64_t at = std::max(position, 0);
    auto* out = static_cast<uint8_t*>(destination);
    if (wraps()) {
        if (size == 0) return 0;
        wrap_position(at);
        wrap_copy_out(at, out, n);
        int64_t next = at + n;
        wrap_position(next);
        position = int32_t(next);
        return int32_t(std::min<int64_t>(n, INT32_MAX));
    }
    if (at >= size) return 0;
    n = std::min<int64_t>(n, size - at);
    std::memcpy(out, data + at, size_t(n));
    position = int32_t(at + n);
    return int32_t(n);
}

int32_t Buffer::seek(int32_t origin, int32_t offset)
{
    if (wraps() && size == 0) {
        position = wrap_phase = 0;
        return 0;
    }
    const int64_t o = std::max(offset, 0);
    switch (origin) {
    case 0:
        // The position may be set beyond the size here; later access wraps, grows or refuses it.
        // Starting from an absolute offset also clears the phase.
        position = int32_t(o);
        wrap_phase = 0;
        break;
    case 1: {
        int64_t target = int64_t(std::max(position, 0)) + offset;
        if (wraps()) {
            if (target < 0) {
                // Counts the turns needed to bring a negative target to 0 or more, rounded up.
                // With size 10, position 3 and offset -5 the target is -2, so one turn gives 8.
                const int64_t turns = (-target + size - 1) / size;
                target += turns * size;
                const int64_t back = ((turns % alignment) * (size % alignment)) % alignment;
                // Going back a turn takes away what wrap_position adds. With size 10, alignment 4
                // and phase 0, one turn back gives phase 2, so offset 8 stands for stream offset
                // 10, which matches -2 modulo 4.
                wrap_phase = int32_t(positive_mod(wrap_phase - back, alignment));
            }
            wrap_position(target);
        }
        position = int32_t(std::clamp<int64_t>(target, 0, INT32_MAX));
        break;
    }
    case 2:
        // The offset counts backwards from the end: 3 in a size of 10 gives 7. More than the size
        // gives 0, and a negative offset gives the end.
        position = int32_t(size - std::min<int64_t>(size, o));
        wrap_phase = 0;
        break;
    default: break;
    }
    return position;
}

// ---- regions, copies and fills ----

int64_t memory_copy_wrapped(uint8_t* destination, int64_t destination_length, int64_t destination_offset,
                            bool destination_wraps, const uint8_t* source, int64_t source_length,
                            int64_t source_offset, int64_t size, bool source_wraps)
{
    if (!destination || !source || source_length < 1 || destination_length < 1) return -1;
    const BufferRegion r = buffer_region(source_length, source_offset, size, source_wraps);
    int64_t at = std::max<int64_t>(destination_offset, 0);
    int64_t n = r.size;
    if (destination_wraps) {
        at %= destination_length;
    } else {
        if (at >= destination_length) return -1;
        n = std::min(n, destination_length - at);
    }
    int64_t from = r.offset;
    while (n > 0) {
        // A piece stops at whichever comes first: the end of the request, of the source or of the
        // destination. Copying 5 bytes from offset 8 of 10 to offset 18 of 20, both wrapping,
        // moves 2 bytes, then 3, and answers 3.
        const int64_t piece = std::min({n, source_length - from, destination_length - at});
        std::memmove(destination + at, source + from, size_t(piece));
        n -= piece;
        from = (from + piece) % source_length;
        at += piece;
        // Without wrapping the answer may equal the destination length, meaning the copy ended
        // exactly at the end.
        if (at == destination_length && destination_wraps) at = 0;
    }
    return at;
}

int64_t buffer_copy_from_memory(Buffer* buffer, const uint8_t* source, int64_t source_length, int64_t source_offset,
                                int64_t size, int64_t destination_offset, bool grow, bool destination_wraps,
                                bool source_wraps)
{
    if (!buffer || !source || source_length < 1) return -1;
    // The region is worked out before growing because its clamped size, not the requested one,
    // decides how large the buffer must become.
    const BufferRegion r = buffer_region(source_length, source_offset, size, source_wraps);
    const int64_t at = std::max<int64_t>(destination_offset, 0);
    // Grows to the exact end of the copy, without the doubling that typed writes use.
    if (grow && buffer->type == BUFFER_GROW && at + r.size > buffer->size) {
        if (at + r.size > BUFFER_SIZE_LIMIT || !buffer->resize(int32_t(at + r.size))) {
            g_log_debug->print("Buffer %d: cannot grow to %lld bytes for a copy\n", buffer->index,
                               static_cast<long long>(at + r.size));
            return -1;
        }
    }
    // An empty buffer is refused even when wrapping, as the remainder by its size below would
    // divide by zero.
    if (buffer->size == 0 || (!destination_wraps && at >= buffer->size)) {
        g_log_debug->print("Buffer %d: copy to offset %lld of %lld bytes lies outside its %d bytes\n", buffer->index,
                           static_cast<long long>(at), static_cast<long long>(r.size), buffer->size);
        return -1;
    }
    const int64_t start = destination_wraps ? at % buffer->size : at;
    // A wrapping copy keeps its full size; otherwise it is cut at the end of the buffer.
    const int64_t n = destination_wraps ? r.size : std::min<int64_t>(r.size, buffer->size - start);
    const int64_t end = memory_copy_wrapped(buffer->data, buffer->size, start, destination_wraps, source,
                                            source_length, r.offset, n, source_wraps);
    buffer->mark_used(start + n);
    return end;
}

bool Buffer::copy_memory_in(const uint8_t* source, int64_t length, int64_t source_offset, int64_t region_size,
                            int64_t destination_offset)
{
    buffer_copy_from_memory(this, source, length, source_offset, region_size, destination_offset,
                            type == BUFFER_GROW || size == 0, wraps(), false);
    return source != nullptr;
}

uint8_t* Buffer::copy_region_out(int64_t offset, int64_t region_size, int64_t& length) const
{
    // Bounded by used_size rather than size, so storage that was not written stays out: with 40 of
    // 256 bytes used, a size of -1 copies 40. An offset past the used part is clamped to its last
    // byte.
    const BufferRegion r = buffer_region(used_size, offset, region_size, false);
    length = r.size;
    // An empty region still gets a one-byte block. The caller frees the result with mem_free.
    auto* out = static_cast<uint8_t*>(mem_alloc_tracked(size_t(r.size > 0 ? r.size : 1), SOURCE, __LINE__, 0));
    if (r.size > 0) std::memcpy(out, data + r.offset, size_t(r.size));
    return out;
}

int32_t Buffer::copy_to_buffer(int64_t source_offset, int64_t region_size, Buffer* destination,
                               int64_t destination_offset) const
{
    if (!destination) return -1;
    // Source and destination wrap independently, each by its own type. The source region is
    // measured against the full size, not the used part.
    return int32_t(buffer_copy_from_memory(destination, data, size, source_offset, region_size, destination_offset,
                                           destination->type == BUFFER_GROW || destination->size == 0,
                                           destination->type == BUFFER_WRAP, wraps()));
}

void Buffer::fill(int64_t offset, int64_t region_size, int32_t data_type, const ScriptValue* value, int32_t stride,
                  bool zero_padding)
{
    if (size == 0) return;
    BufferElement e;
    if (!buffer_element_encode(data_type, value, e)) return;
    if (!wraps() && (offset < 0 || offset >= size)) {
        g_log_debug->print("Buffer %d: fill at offset %lld of %lld bytes lies outside its %d bytes\n", index,
                           static_cast<long long>(offset), static_cast<long long>(region_size), size);
        return;
    }
    const BufferRegion r = buffer_region(size, offset, region_size, wraps());
    // A stride shorter than the element cuts it: a 4-byte value with stride 2 repeats its first 2
    // bytes.
    const int64_t element = stride > 0 ? std::min<int64_t>(e.size, stride) : e.size;
    static const uint8_t ZEROS[64] = {};
    // Writes `count` bytes at region offset k (zeros when `bytes` is null), wrapping.
    auto put = [&](int64_t k, const uint8_t* bytes, int64_t count) {
        int64_t at = (r.offset + k) % size;
        while (count > 0) {
            // Zeros come from a 64-byte block, so long padding is written in several pieces.
            const int64_t piece = std::min({count, int64_t(size) - at, bytes ? count : int64_t(sizeof ZEROS)});
            std::memcpy(data + at, bytes ? bytes : ZEROS, size_t(piece));
            if (bytes) bytes += piece;
            count -= piece;
            at = (at + piece) % size;
        }
    };
    auto pad = [&](int64_t k, int64_t count) {
        // Without zero_padding the gaps keep the bytes they held before.
        if (zero_padding && count > 0) put(k, nullptr, count);
    };
    int64_t k = 0;
    // A fill of millions of elements ends on a quit request (the running code stops when the
    // built-in returns); what is filled stays.
    int64_t elements = 0;
    auto quit_asked = [&elements] { return ++elements % QUIT_CHECK_INTERVAL == 0 && run_state_quit_pending(); };
    // Handled apart because an element of no bytes would not advance the loop without a stride.
    if (element == 0) {
        pad(0, r.size);  // an empty text: nothing but padding
    } else if (stride > 0) {
        for (; k < r.size && !quit_asked(); k += stride) {
            // An element that no longer fits is not written in part; the rest of the region
            // becomes padding.
            if (r.size - k < element) {
                pad(k, r.size - k);
                break;
            }
            put(k, e.bytes(), element);
            // The padding fills up to the next stride or the region's end. A 2-byte value with
            // stride 4 in 10 bytes goes to 0, 4 and 8, with gaps of 2, 2 and 0.
            pad(k + element, std::min<int64_t>(stride, r.size - k) - element);
        }
    } else {
        while (k < r.size && !quit_asked()) {
            // Without a stride, elements start at buffer offsets that are multiples of the
            // alignment. With alignment 4 and offset 0, a 2-byte value lands at 0, 4 and 8 with
            // 2-byte gaps between.
            const int64_t misalign = (r.offset + k) & (alignment - 1);
            const int64_t gap = std::min(misalign ? alignment - misalign : 0, r.size - k);
            pad(k, gap);
            k += gap;
            if (k >= r.size) break;
            if (r.size - k < element) {
                pad(k, r.size - k);
                break;
            }
            put(k, e.bytes(), element);
            k += element;
        }
    }
    // Marks the whole region, including gaps left unpadded and elements skipped after a quit
    // request.
    mark_used(r.offset + r.size);
}

// ---- files, base64, digests ----

bool Buffer::save_region(const char* name, int64_t offset, int64_t region_size) const
{
    int64_t length = 0;
    // Copies out through the used part, so unwritten storage at the end does not reach the file.
    uint8_t* bytes = copy_region_out(offset, region_size, length);
    const bool ok = file_write_all_save(name, bytes, size_t(length));
    mem_free(bytes);
    return ok;
}

// Web addresses are refused before the file layer sees them. Offset and size select a part of the
// file, `destination` is an offset in this buffer, and the position does not move.
bool Buffer::load_file_part(const char* name, int64_t source_offset, int64_t region_size, int64_t destination)
{
    if (!name || buffer_name_refused(name)) return false;
    size_t length = 0;
    uint8_t* bytes = file_read_all_save_or_game(name, length);
    if (!bytes) return false;
    buffer_copy_from_memory(this, bytes, int64_t(length), source_offset, region_size, destination,
                            type == BUFFER_GROW || size == 0, wraps(), false);
    mem_free(bytes);
    return true;
}

// Encodes a region of the used part, as save_region does, so the text does not cover storage
// beyond used_size.
void Buffer::to_base64(ScriptValue* out, int64_t offset, int64_t region_size) const
{
    int64_t length = 0;
    uint8_t* bytes = copy_region_out(offset, region_size, length);
    value_set_string(out, base64_encode(bytes, size_t(length)).c_str());
    mem_free(bytes);
}

bool Buffer::load_base64(const char* text, int64_t destination, int64_t region_size)
{
    if (!text) return false;
    const size_t capacity = base64_decoded_length(text);
    // One byte more than the decoded length, so that an empty text does not ask for a block of
    // size 0.
    auto* bytes = static_cast<uint8_t*>(mem_alloc_tracked(capacity + 1, SOURCE, __LINE__, 0));
    const size_t n = base64_decode(text, capacity, bytes, false);
    if (n > 0) copy_memory_in(bytes, int64_t(n), 0, region_size, destination);
    mem_free(bytes);
    return n > 0;
}

// Hashes a region of the full size, unwritten zeros included, unlike to_base64 and save_region. An
// empty buffer leaves `out` untouched.
void Buffer::md5_region(ScriptValue* out, int64_t offset, int64_t region_size) const
{
    if (size == 0) return;
    Md5Context c;
    md5_init(c);
    // A region that wraps is fed as two updates in stream order, which gives the same digest as
    // one joined block.
    region_pieces(data, size, buffer_region(size, offset, region_size, wraps()),
                  [&](const uint8_t* p, int64_t n) { md5_update(c, p, size_t(n)); });
    value_set_string(out, hex_text(md5_final(c), 16).c_str());
}

void Buffer::sha1_region(ScriptValue* out, int64_t offset, int64_t region_size) const
{
    if (size == 0) return;
    Sha1Context c;
    sha1_reset(c);
    region_pieces(data, size, buffer_region(size, offset, region_size, wraps()),
                  [&](const uint8_t* p, int64_t n) { sha1_input(c, p, size_t(n)); });
    uint8_t digest[20];
    sha1_result(c);
    sha1_digest_bytes(c, digest);
    value_set_string(out, hex_text(digest, 20).c_str());
}

// ---- compression ----

uint8_t* Buffer::compress(int64_t offset, int64_t region_size, int32_t& out_size) const
{
    out_size = 0;
    int64_t length = 0;
    uint8_t* region = copy_region_out(offset, region_size, length);
    if (length <= 0) {
        mem_free(region);
        return nullptr;
    }
    // Room for the worst case, so that the single zlib call does not run out: for 1000 bytes the
    // first formula gives 10 + 1000 + 12 = 1022, and the larger of the two bounds is used.
    const uLong bound = std::max<uLong>(uLong(length / 100 + length + 12), compressBound(uLong(length)));
    auto* out = static_cast<uint8_t*>(mem_alloc_tracked(bound, SOURCE, __LINE__, 0));
    // Passed in as the capacity and changed by zlib to the bytes produced.
    uLongf produced = bound;
    // The leading :: selects zlib's function; a plain name would find this member.
    const int rc = ::compress(out, &produced, region, uLong(length));
    mem_free(region);
    if (rc != Z_OK) {
        mem_free(out);
        return nullptr;
    }
    out_size = int32_t(produced);
    return out;
}

// Expands the zlib stream at the start of the used bytes, regardless of the position, and leaves
// the buffer unchanged. The caller frees the result; null means no data or a failed stream.
uint8_t* Buffer::decompress(int32_t& out_size) const
{
    out_size = 0;
    if (!data || used_size <= 0) return nullptr;
    // Starts at twice the input but at least 8192 bytes: 100 used bytes give 8192, 5000 give
    // 10000.
    int64_t capacity = 2 * int64_t(used_size);
    if (capacity < 8191 || capacity == 8192) capacity = 8192;
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) {
        g_log_debug->print("Buffer %d: cannot start decompression (zlib code %d)\n", index, rc);
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(mem_alloc_tracked(size_t(capacity), SOURCE, __LINE__, 0));
    z.next_in = data;
    z.avail_in = uInt(used_size);
    int64_t produced = 0;
    for (;;) {
        // Set again on each round, because the reallocation below may move the block; `produced`
        // marks where output resumes.
        z.next_out = out + produced;
        z.avail_out = uInt(std::min<int64_t>(capacity - produced, UINT32_MAX));
        rc = inflate(&z, Z_NO_FLUSH);
        produced = int64_t(z.total_out);
        if (rc == Z_STREAM_END) break;
        // A full block is not yet an error. Even if the data ended exactly there, another call
        // with more room is needed to reach Z_STREAM_END.
        if (rc == Z_OK && z.avail_out == 0) {
            // The block is full: double it, within the size limit.
            if (capacity >= BUFFER_SIZE_LIMIT) {
                rc = Z_MEM_ERROR;
            } else {
                capacity = std::min<int64_t>(2 * capacity, BUFFER_SIZE_LIMIT);
                out = static_cast<uint8_t*>(mem_realloc_tracked(out, size_t(capacity), SOURCE, __LINE__));
                continue;
            }
        }
        // Reached with room left in the block and no end marker: the whole input was supplied at
        // the start, so there is nothing more to feed.
        if (rc == Z_OK) rc = Z_BUF_ERROR;  // the input ended before the stream did
        g_log_debug->print("Buffer %d: decompression failed (zlib code %d: %s)\n", index, rc,
                           z.msg ? z.msg : "no further detail");
        inflateEnd(&z);
        mem_free(out);
        return nullptr;
    }
    inflateEnd(&z);
    out_size = int32_t(produced);
    return out;
}

// ---- direct helpers ----

char* buffer_read_string(Buffer* buffer)
{
    if (!buffer) return nullptr;
    char* copy = nullptr;
    // Reads through read_typed, so the position moves past the terminator. The text is duplicated
    // because scratch is cleared below; a failed read answers null.
    if (buffer->read_typed(BUFFER_STRING, &buffer->scratch) == BUFFER_OK && value_kind(&buffer->scratch) == VALUE_STRING)
        copy = cstring_dup(arg_string(&buffer->scratch, 0));
    value_clear(&buffer->scratch);
    return copy;
}

namespace {

bool header_from_bytes(const uint8_t* bytes, size_t length, BufferHeader& out)
{
    // The header is five 32-bit words, 20 bytes in all. Null bytes, as from a file that could not
    // be read, are refused here too.
    if (!bytes || length < 20) return false;
    uint32_t words[5];
    for (int i = 0; i < 5; ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    // Both words are checked before `out` is written, so a refused header leaves it unchanged.
    if (words[0] != 0x46465542u || words[1] != 1) return false;
    out.magic = words[0];
    out.version = words[1];
    for (int i = 0; i < 3; ++i) out.words[i] = words[2 + i];
    return true;
}

}  // namespace

bool buffer_header_read_file(const char* name, BufferHeader& out)
{
    if (!name || buffer_name_refused(name)) return false;
    size_t length = 0;
    uint8_t* bytes = file_read_all_save_or_game(name, length);
    const bool ok = header_from_bytes(bytes, length, out);
    mem_free(bytes);
    return ok;
}

bool buffer_header_read_base64(const char* text, BufferHeader& out)
{
    if (!text) return false;
    // Only the first 20 bytes matter: a longer text is decoded no further.
    uint8_t bytes[24] = {};
    const size_t n = base64_decode(text, sizeof bytes, bytes, false);
    return header_from_bytes(bytes, n, out);
}
