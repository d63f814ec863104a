// io/buffer.h: the byte buffer: a block of bytes with a position, an alignment and a growth
// policy, read and written as typed values; the general byte container of the player.
//
// Positions, offsets and sizes are int32 as stored, but every fit test and every growth step is
// computed in 64 bits, and no buffer grows past BUFFER_SIZE_LIMIT (growth past it answers
// BUFFER_NO_ROOM and changes nothing). No operation reads or writes outside the storage: an
// access that does not fit does nothing and, where it is a script's poke, fill, copy or load,
// writes a debug line naming the buffer, the offset and the size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/typed_buffer.h"

enum BufferType : int32_t {
    BUFFER_FIXED = 0,      ///< writes past the end are refused or clamped; positions clamp at 0
    BUFFER_GROW = 1,       ///< writes past the end enlarge the buffer
    BUFFER_WRAP = 2,       ///< positions and writes wrap modulo the size
    BUFFER_NET_ORDER = 3,  ///< multi-byte values big-endian; writes enlarge
    BUFFER_TYPE_4 = 4,     ///< accepted; behaves as BUFFER_FIXED
};

/// The element types besides the four the runtime declares (runtime/typed_buffer.h).
enum : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_BOOL = 10,
    BUFFER_TEXT = 13,
};

/// A raw write with an element size other than 1.
inline constexpr int32_t BUFFER_BAD_ELEMENT = -4;
/// The largest size a buffer may have: size + alignment (at most 1024) must stay an int32.
inline constexpr int32_t BUFFER_SIZE_LIMIT = INT32_MAX - 1024;
/// The real a failed typed read leaves in its out value.
inline constexpr double BUFFER_READ_FAILED = -3.0e38;

/// Bytes of a data type: 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0 for types 1 to 13; 0 otherwise.
int32_t buffer_type_size(int32_t data_type);
/// The smallest power of two not below the request, clamped to 1..1024.
int32_t buffer_alignment_round(int32_t requested);

class Buffer : public TypedBuffer {
public:
    /// An empty growing buffer (no storage, size 0, alignment 1) owning what it later receives.
    Buffer();
    /// Own zero-filled storage of `size` bytes (0..BUFFER_SIZE_LIMIT; others give size 0). When
    /// the memory cannot be had the buffer has size 0 and `storage_failed` is set.
    Buffer(int32_t size, int32_t type, int32_t alignment);
    /// Over caller memory, not copied; freed with mem_free on destruction when `owns`.
    Buffer(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    ~Buffer() override;

    // Typed access (the network-order class replaces these four).
    int32_t write_typed(int32_t data_type, const ScriptValue* value) override;
    int32_t read_typed(int32_t data_type, ScriptValue* out) override;
    /// The value at an absolute offset, decoded as a read would, without aligning or moving the
    /// position; `out` is left as it was when nothing can be read there.
    virtual void peek(int32_t offset, int32_t data_type, ScriptValue* out);
    /// Writes at an absolute offset without aligning or moving the position.
    virtual void poke(int32_t offset, int32_t data_type, const ScriptValue* value);
    int64_t bytes_left() const override;

    /// 0, BUFFER_BAD_ELEMENT for an element size other than 1, BUFFER_NO_ROOM.
    int32_t write_raw(int32_t element_size, const void* bytes, int32_t count);
    /// The new position (see docs/format.md, "Buffers").
    int32_t seek(int32_t origin, int32_t offset);
    /// New storage of `new_size` bytes keeping min(old, new) of them, the new bytes zero; false
    /// (nothing changed) for a size outside 0..BUFFER_SIZE_LIMIT or when memory runs out. Growth
    /// that fits the room an earlier resize reserved keeps the storage where it is. `room` (when
    /// above the new size) is the room to reserve when new storage is needed: the size stays
    /// `new_size`, and later growth up to `room` costs no copy.
    bool resize(int32_t new_size, int32_t room = 0);

    /// Raw bytes at the position (see docs/format.md); the bytes written or read.
    int32_t write_bytes(const void* bytes, int32_t element_size, int32_t count);
    int32_t read_bytes(void* destination, int32_t element_size, int32_t count);

    /// `buffer_copy_from_memory` into this buffer with grow = BUFFER_GROW or size 0 and
    /// destination wrap = BUFFER_WRAP; true when the source was not null.
    bool copy_memory_in(const uint8_t* source, int64_t length, int64_t source_offset, int64_t size,
                        int64_t destination_offset);
    /// A new tracked block (mem_free) holding the region clamped to the used size; its length in
    /// `length`. Null (length 0) for an empty region.
    uint8_t* copy_region_out(int64_t offset, int64_t size, int64_t& length) const;

    /// The region written to a file on the save side; true on success.
    bool save_region(const char* name, int64_t offset, int64_t size) const;
    /// Part of a file (save side first, then game side) copied in at `destination`.
    bool load_file_part(const char* name, int64_t source_offset, int64_t size, int64_t destination);
    /// The region (clamped to the used size) as base64 text into `out`.
    void to_base64(ScriptValue* out, int64_t offset, int64_t size) const;
    /// Decodes the text and copies it in at `destination`; true when at least one byte decoded.
    bool load_base64(const char* text, int64_t destination, int64_t size);
    /// Lower-case hexadecimal digests of the region (wrapping for BUFFER_WRAP); `out` unchanged
    /// for a buffer of size 0.
    void md5_region(ScriptValue* out, int64_t offset, int64_t size) const;
    void sha1_region(ScriptValue* out, int64_t offset, int64_t size) const;
    /// Copies a region of this buffer into another; see buffer_copy_from_memory.
    int32_t copy_to_buffer(int64_t source_offset, int64_t size, Buffer* destination, int64_t destination_offset) const;
    /// Fills a region with copies of one converted value.
    void fill(int64_t offset, int64_t size, int32_t data_type, const ScriptValue* value, int32_t stride,
              bool zero_padding);
    /// zlib stream of the region (clamped to the used size): a new tracked block, or null.
    uint8_t* compress(int64_t offset, int64_t size, int32_t& out_size) const;
    /// The inflated used bytes: a new tracked block, or null (a debug line says why).
    uint8_t* decompress(int32_t& out_size) const;

    /// Copies the surface's pixels (R, G, B, A bytes, rows `row_gap` bytes apart beyond their
    /// length) in at `offset`, or writes the pixels at `offset` into the surface. Nothing when the
    /// surface does not exist or its pixels do not fit; true when the pixels moved.
    bool from_surface(int32_t surface, int64_t offset, int64_t row_gap);
    bool to_surface(int32_t surface, int64_t offset);

    /// Raises the used size to `end`, at most the size.
    void mark_used(int64_t end);
    /// Where a typed access starts: the position rounded up by the alignment and the wrap phase.
    int64_t aligned_position();

    uint8_t* raw_storage = nullptr;
    int32_t storage_size = 0;  ///< size + alignment
    int32_t storage_room = 0;  ///< bytes of own storage (storage size or more); 0 over caller memory
    uint8_t* data = nullptr;   ///< raw storage rounded up to the alignment
    int32_t size = 0;          ///< usable bytes
    int32_t alignment = 1;     ///< a power of two from 1 to 1024
    int32_t type = BUFFER_GROW;
    int32_t position = 0;
    int32_t used_size = 0;     ///< high-water mark of writes, at most size
    int32_t wrap_phase = 0;    ///< 0..alignment - 1
    bool owns_storage = true;
    bool storage_failed = false;     ///< the constructor found no memory for the size asked for
    int32_t pending_operations = 0;  ///< asynchronous loads that will write into this buffer
    int32_t index = -1;              ///< its slot in the buffer table (debug lines name it), -1 outside it
    /// Set when the buffer is made, from a counter that never repeats: tells a buffer apart from a
    /// later one that took the same slot (and perhaps the same memory).
    const uint64_t serial;

protected:
    bool wraps() const { return type == BUFFER_WRAP; }
    /// Moves a wrap position that passed the end back into the buffer, keeping the phase.
    void wrap_position(int64_t& at);
    /// Grows a BUFFER_GROW buffer by doubling until `needed` bytes fit; false past the limit.
    bool grow_to(int64_t needed);
    /// Copies `count` bytes in or out at a wrapping offset, in at most two pieces per pass.
    void wrap_copy_in(int64_t at, const uint8_t* bytes, int64_t count);
    void wrap_copy_out(int64_t at, uint8_t* bytes, int64_t count) const;
};

/// The network-byte-order buffer (type 3): 16- and 32-bit values big-endian; 64-bit values as
/// two big-endian 32-bit halves, the low half first. Numbers are taken as reals and read back as
/// reals.
class NetOrderBuffer final : public Buffer {
public:
    using Buffer::Buffer;
    int32_t write_typed(int32_t data_type, const ScriptValue* value) override;
    int32_t read_typed(int32_t data_type, ScriptValue* out) override;
    void peek(int32_t offset, int32_t data_type, ScriptValue* out) override;
    void poke(int32_t offset, int32_t data_type, const ScriptValue* value) override;
};

/// A standard buffer, or the network-order class for type 3, with own storage.
Buffer* buffer_construct(int32_t size, int32_t type, int32_t alignment);
Buffer* buffer_construct_external(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns);

/// One BUFFER_STRING through the typed read (the write is runtime/typed_buffer.h's
/// buffer_write_string): a new mem_alloc'd copy of the text, or null when the value read is not
/// a string. The scratch value is released either way.
char* buffer_read_string(Buffer* buffer);

/// The copy engine behind loading, base64 decoding and buffer-to-buffer copies. Answers the
/// destination offset after the copy, or -1 (nothing copied). See docs/format.md, "Buffers".
int64_t buffer_copy_from_memory(Buffer* buffer, const uint8_t* source, int64_t source_length, int64_t source_offset,
                                int64_t size, int64_t destination_offset, bool grow, bool destination_wraps,
                                bool source_wraps);
/// The same clamping and wrapping rules between two plain blocks; the destination offset after
/// the copy, or -1.
int64_t memory_copy_wrapped(uint8_t* destination, int64_t destination_length, int64_t destination_offset,
                            bool destination_wraps, const uint8_t* source, int64_t source_length,
                            int64_t source_offset, int64_t size, bool source_wraps);

/// A region of a block of `length` bytes after the region rule: a negative size means the whole
/// block; wrapping reduces the offset modulo the length, otherwise the offset is clamped to
/// 0..length - 1 and the size to what remains. Empty (size 0) for a block of length 0.
struct BufferRegion {
    int64_t offset = 0;
    int64_t size = 0;
};
BufferRegion buffer_region(int64_t length, int64_t offset, int64_t size, bool wraps);

/// The 20-byte header record: magic 0x46465542 ("BUFF" as a little-endian word), version 1, then
/// three words returned as they stand.
struct BufferHeader {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t words[3] = {};
};
/// Reads the header record at the start of a file, found as buffer loads find it (the save folder
/// first, then the game folder), or of a base64 text. False, with `out` unchanged, when the
/// bytes are fewer than 20 or the magic or the version differ.
bool buffer_header_read_file(const char* name, BufferHeader& out);
bool buffer_header_read_base64(const char* text, BufferHeader& out);

/// True when the name begins with a prefix that file loads refuse ("http://", "https://").
bool buffer_name_refused(const char* name);
