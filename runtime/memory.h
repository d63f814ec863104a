// runtime/memory.h: the tracked allocator every subsystem allocates through, with its statistics and tracking scopes.
//
// Every block carries a small header recording its size, so that live bytes can be counted and
// grown storage can be zero-filled. Blocks must be freed with mem_free (or mem_free_alt), never
// with free(). All functions are thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

/// Allocation flags.
enum : uint32_t {
    MEM_ZERO = 1u << 0,      ///< fill the new block with zeros
    MEM_MAY_FAIL = 1u << 1,  ///< answer null when the system has no memory, instead of ending the process
};

/// Allocates `size` bytes (0 is allowed and gives a unique block). `source` names the calling
/// module and `line` the call site; the out-of-memory message names them.
/// Ends the process with a message when the system is out of memory, unless `flags` holds
/// MEM_MAY_FAIL: then the answer is null.
void* mem_alloc_tracked(size_t size, const char* source, int line, uint32_t flags);
/// Reallocates a tracked block (null allocates); new bytes are zero-filled. Size 0 keeps a block of 0 bytes.
void* mem_realloc_tracked(void* block, size_t size, const char* source, int line);
/// Grows the block at `*array` to `new_size` bytes in place of the caller's pointer (null allowed);
/// the grown bytes read as zero. A smaller size leaves the block as it is.
void mem_grow(void** array, size_t new_size, const char* source, int line);
/// A block whose address is a multiple of `alignment` (a power of two, at most 4096); free it with mem_free.
void* mem_alloc_aligned(size_t size, size_t alignment, const char* source, int line);
/// Frees a tracked block; null does nothing.
void mem_free(void* block);
/// The same as mem_free: a second entry point used by the text code.
void mem_free_alt(void* block);

/// Tracked allocation with the runtime's own source identity and flag 0.
void* mem_alloc(size_t size);
/// Reallocation with the runtime's own source identity.
void* mem_realloc(void* block, size_t size);
/// Size in bytes of a tracked block as requested (0 for null).
size_t mem_block_size(const void* block);

/// Registers a byte range whose records are never freed (the loaded file image); the registration
/// lasts until mem_static_range_remove with the same start.
void mem_static_range_add(const void* begin, size_t size);
void mem_static_range_remove(const void* begin);
/// False for null and for pointers inside a registered static range; true otherwise (a heap block).
bool mem_is_heap_block(const void* pointer);

/// Labelled tracking scopes (nested, per thread): allocations made inside are counted under the
/// innermost label. The label must outlive the scope (a constant text).
void mem_track_scope_begin(const char* label);
void mem_track_scope_end();
/// A checkpoint in the statistics: remembers the label and the live bytes at this moment.
void mem_track_mark(const char* label);

/// Snapshot of the allocator's counters.
struct MemStats {
    int64_t live_bytes = 0;
    int64_t live_blocks = 0;
    int64_t peak_bytes = 0;
    int64_t total_allocations = 0;
    const char* last_mark = nullptr;   ///< label of the last mem_track_mark (null when none)
    int64_t live_bytes_at_mark = 0;
};
MemStats mem_stats();
/// Writes a short report of the counters, one line per item, into `out` (zero-terminated, cut to
/// `capacity`); answers the length the full report needs.
size_t mem_report(char* out, size_t capacity);

/// Scope guard for a labelled tracking scope.
struct MemTrackScope {
    explicit MemTrackScope(const char* label) { mem_track_scope_begin(label); }
    ~MemTrackScope() { mem_track_scope_end(); }
    MemTrackScope(const MemTrackScope&) = delete;
    MemTrackScope& operator=(const MemTrackScope&) = delete;
};

/// Allocation labelled with the calling file and line.
#define MEM_ALLOC(size) mem_alloc_tracked((size), __FILE__, __LINE__, 0)
#define MEM_ALLOC_ZERO(size) mem_alloc_tracked((size), __FILE__, __LINE__, MEM_ZERO)
