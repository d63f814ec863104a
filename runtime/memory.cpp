// runtime/memory.cpp: the tracked allocator: sized block headers, counters, tracking scopes and static ranges.
#include "runtime/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Every block starts with this header; the caller's pointer follows it. `offset` is the distance
// from the start of the system allocation to the caller's pointer (16, or more for aligned blocks).
struct BlockHeader {
    uint64_t size;
    uint32_t magic;
    uint32_t offset;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the caller's block 16-byte aligned");

constexpr uint32_t BLOCK_MAGIC = 0x4D454D54u;  // live tracked block
constexpr uint32_t FREED_MAGIC = 0x46524545u;  // written on free, to catch a second free
constexpr size_t MAX_ALIGNMENT = 4096;

// The counters are kept per thread and summed on demand, so an allocation or a free costs no
// locked instruction: each thread's record is written only by its own thread (plain relaxed
// stores) and read by mem_stats under the registry's mutex. A record counts what its thread
// allocated and freed, so a block freed on another thread than its own makes one record's live
// counts smaller and another's larger; only the sum means anything. A thread's counts move
// into the retired totals when it ends.
struct ThreadCounts {
    std::atomic<int64_t> live_bytes{0};
    std::atomic<int64_t> live_blocks{0};
    std::atomic<int64_t> allocations{0};
    int64_t growth_since_peak_check = 0;  // only its own thread touches it
    bool shared = false;                   // the record of threads whose own record has ended
    ThreadCounts* next = nullptr;
    ThreadCounts* prev = nullptr;
};

// Every this many bytes of growth a thread sums all counters and updates the peak: the peak is
// sampled, at most that much per thread below the true one.
constexpr int64_t PEAK_CHECK_BYTES = 64 * 1024;

struct CounterRegistry {
    std::mutex mutex;
    ThreadCounts* threads = nullptr;
    int64_t retired_bytes = 0;
    int64_t retired_blocks = 0;
    int64_t retired_allocations = 0;
    int64_t peak_bytes = 0;
    // Counts of allocations and frees made while a thread ends, after its own record was retired.
    ThreadCounts ended;
    CounterRegistry()
    {
        ended.shared = true;
        threads = &ended;
    }
};

// Never destroyed: threads may still end (and fold their counts in) during static destruction.
CounterRegistry& registry()
{
    static CounterRegistry* r = new CounterRegistry;
    return *r;
}

// Sums every counter; the caller holds the registry's mutex.
void sum_counts(CounterRegistry& r, int64_t& bytes, int64_t& blocks, int64_t& allocations)
{
    bytes = r.retired_bytes;
    blocks = r.retired_blocks;
    allocations = r.retired_allocations;
    for (ThreadCounts* t = r.threads; t; t = t->next) {
        bytes += t->live_bytes.load(std::memory_order_relaxed);
        blocks += t->live_blocks.load(std::memory_order_relaxed);
        allocations += t->allocations.load(std::memory_order_relaxed);
    }
    if (bytes > r.peak_bytes) r.peak_bytes = bytes;
}

// The record of the running thread. The pointer is a plain thread-local (no guard on each use);
// the owner object, with its constructor and destructor, is touched only the first time.
thread_local ThreadCounts* t_counts = nullptr;

// Registers the thread's record on first use and retires it when the thread ends.
struct ThreadCountsOwner {
    ThreadCounts counts;
    ThreadCountsOwner()
    {
        CounterRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        counts.next = r.threads;
        if (r.threads) r.threads->prev = &counts;
        r.threads = &counts;
    }
    ~ThreadCountsOwner()
    {
        CounterRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.retired_bytes += counts.live_bytes.load(std::memory_order_relaxed);
        r.retired_blocks += counts.live_blocks.load(std::memory_order_relaxed);
        r.retired_allocations += counts.allocations.load(std::memory_order_relaxed);
        if (counts.prev) counts.prev->next = counts.next;
        else r.threads = counts.next;
        if (counts.next) counts.next->prev = counts.prev;
        t_counts = &r.ended;
    }
};

ThreadCounts& thread_counts()
{
    if (!t_counts) [[unlikely]] {
        thread_local ThreadCountsOwner owner;
        t_counts = &owner.counts;
    }
    return *t_counts;
}

// Adds to a counter of the running thread's record: only this thread writes it, unless it is
// the shared record of ended threads.
inline void bump(const ThreadCounts& t, std::atomic<int64_t>& counter, int64_t delta)
{
    if (t.shared) [[unlikely]]
        counter.fetch_add(delta, std::memory_order_relaxed);
    else
        counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void check_peak()
{
    CounterRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int64_t bytes, blocks, allocations;
    sum_counts(r, bytes, blocks, allocations);
}

void count_growth(ThreadCounts& t, int64_t delta)
{
    bump(t, t.live_bytes, delta);
    if (delta <= 0 || t.shared) return;
    t.growth_since_peak_check += delta;
    if (t.growth_since_peak_check >= PEAK_CHECK_BYTES) [[unlikely]] {
        t.growth_since_peak_check = 0;
        check_peak();
    }
}

std::mutex s_mark_mutex;
const char* s_last_mark = nullptr;
int64_t s_live_at_mark = 0;

thread_local std::vector<const char*> t_scopes;

struct StaticRange {
    const char* begin;
    size_t size;
};
std::mutex s_range_mutex;
std::vector<StaticRange> s_ranges;

BlockHeader* header_of(const void* block)
{
    BlockHeader* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(block)) - sizeof(BlockHeader));
    if (h->magic != BLOCK_MAGIC) {
        std::fprintf(stderr, "tracked memory: %p is not a live tracked block (%s)\n", block,
                     h->magic == FREED_MAGIC ? "freed twice" : "foreign pointer");
        std::abort();
    }
    return h;
}

[[noreturn]] void out_of_memory(size_t size, const char* source, int line)
{
    std::fprintf(stderr, "out of memory: %zu bytes requested at %s:%d\n", size, source ? source : "?", line);
    std::exit(1);
}

void count_alloc(size_t size)
{
    ThreadCounts& t = thread_counts();
    bump(t, t.live_blocks, 1);
    bump(t, t.allocations, 1);
    count_growth(t, int64_t(size));
}

void count_free(size_t size)
{
    ThreadCounts& t = thread_counts();
    bump(t, t.live_bytes, -int64_t(size));
    bump(t, t.live_blocks, -1);
}

// Allocates a block of `size` bytes whose caller pointer is a multiple of `alignment` (>= 16).
void* block_alloc(size_t size, size_t alignment, const char* source, int line, bool zero, bool may_fail = false)
{
    const size_t extra = sizeof(BlockHeader) + (alignment > 16 ? alignment : 0);
    if (size > SIZE_MAX - extra) {
        if (may_fail) return nullptr;
        out_of_memory(size, source, line);
    }
    char* raw = static_cast<char*>(zero ? std::calloc(1, size + extra) : std::malloc(size + extra));
    if (!raw) {
        if (may_fail) return nullptr;
        out_of_memory(size, source, line);
    }
    uintptr_t user = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
    if (alignment > 16) user = (user + alignment - 1) & ~uintptr_t(alignment - 1);
    BlockHeader* h = reinterpret_cast<BlockHeader*>(user - sizeof(BlockHeader));
    h->size = size;
    h->magic = BLOCK_MAGIC;
    h->offset = uint32_t(user - reinterpret_cast<uintptr_t>(raw));
    count_alloc(size);
    return reinterpret_cast<void*>(user);
}

}  // namespace

void* mem_alloc_tracked(size_t size, const char* source, int line, uint32_t flags)
{
    return block_alloc(size, 16, source, line, (flags & MEM_ZERO) != 0, (flags & MEM_MAY_FAIL) != 0);
}

void* mem_realloc_tracked(void* block, size_t size, const char* source, int line)
{
    if (!block) return block_alloc(size, 16, source, line, true);
    BlockHeader* h = header_of(block);
    const size_t old_size = size_t(h->size);
    if (h->offset != sizeof(BlockHeader)) {
        // An aligned block: move it to a plain block.
        void* fresh = block_alloc(size, 16, source, line, true);
        std::memcpy(fresh, block, std::min(old_size, size));
        mem_free(block);
        return fresh;
    }
    if (size > SIZE_MAX - sizeof(BlockHeader)) out_of_memory(size, source, line);
    char* raw = static_cast<char*>(std::realloc(h, size + sizeof(BlockHeader)));
    if (!raw) out_of_memory(size, source, line);
    h = reinterpret_cast<BlockHeader*>(raw);
    h->size = size;
    char* user = raw + sizeof(BlockHeader);
    if (size > old_size) std::memset(user + old_size, 0, size - old_size);
    count_growth(thread_counts(), int64_t(size) - int64_t(old_size));
    return user;
}

void mem_grow(void** array, size_t new_size, const char* source, int line)
{
    if (*array && mem_block_size(*array) >= new_size) return;
    *array = mem_realloc_tracked(*array, new_size, source, line);
}

void* mem_alloc_aligned(size_t size, size_t alignment, const char* source, int line)
{
    if (alignment < 16) alignment = 16;
    if ((alignment & (alignment - 1)) != 0 || alignment > MAX_ALIGNMENT) {
        std::fprintf(stderr, "tracked memory: bad alignment %zu at %s:%d\n", alignment, source ? source : "?", line);
        std::abort();
    }
    return block_alloc(size, alignment, source, line, false);
}

void mem_free(void* block)
{
    if (!block) return;
    BlockHeader* h = header_of(block);
    count_free(size_t(h->size));
    h->magic = FREED_MAGIC;
    std::free(reinterpret_cast<char*>(block) - h->offset);
}

// Kept as the allocator's second free entry point; the text records free through mem_free.
void mem_free_alt(void* block) { mem_free(block); }

void* mem_alloc(size_t size) { return mem_alloc_tracked(size, "runtime", 0, 0); }

void* mem_realloc(void* block, size_t size) { return mem_realloc_tracked(block, size, "runtime", 0); }

size_t mem_block_size(const void* block) { return block ? size_t(header_of(block)->size) : 0; }

// Static ranges and the heap-block test.
void mem_static_range_add(const void* begin, size_t size)
{
    std::lock_guard<std::mutex> lock(s_range_mutex);
    s_ranges.push_back({static_cast<const char*>(begin), size});
}

void mem_static_range_remove(const void* begin)
{
    std::lock_guard<std::mutex> lock(s_range_mutex);
    std::erase_if(s_ranges, [begin](const StaticRange& r) { return r.begin == begin; });
}

bool mem_is_heap_block(const void* pointer)
{
    if (!pointer) return false;
    const char* p = static_cast<const char*>(pointer);
    std::lock_guard<std::mutex> lock(s_range_mutex);
    for (const StaticRange& r : s_ranges)
        if (p >= r.begin && size_t(p - r.begin) < r.size) return false;
    return true;
}

void mem_track_scope_begin(const char* label) { t_scopes.push_back(label); }

void mem_track_scope_end()
{
    if (!t_scopes.empty()) t_scopes.pop_back();
}

void mem_track_mark(const char* label)
{
    const int64_t live = mem_stats().live_bytes;
    std::lock_guard<std::mutex> lock(s_mark_mutex);
    s_last_mark = label;
    s_live_at_mark = live;
}

MemStats mem_stats()
{
    MemStats s;
    {
        CounterRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        sum_counts(r, s.live_bytes, s.live_blocks, s.total_allocations);
        s.peak_bytes = r.peak_bytes;
    }
    std::lock_guard<std::mutex> lock(s_mark_mutex);
    s.last_mark = s_last_mark;
    s.live_bytes_at_mark = s_live_at_mark;
    return s;
}

size_t mem_report(char* out, size_t capacity)
{
    const MemStats s = mem_stats();
    const char* scope = t_scopes.empty() ? "(none)" : t_scopes.back();
    const int n = std::snprintf(out, capacity,
                                "live bytes: %lld\nlive blocks: %lld\npeak bytes: %lld\nallocations: %lld\n"
                                "last mark: %s (live bytes then: %lld)\ncurrent scope: %s\n",
                                static_cast<long long>(s.live_bytes), static_cast<long long>(s.live_blocks),
                                static_cast<long long>(s.peak_bytes), static_cast<long long>(s.total_allocations),
                                s.last_mark ? s.last_mark : "(none)", static_cast<long long>(s.live_bytes_at_mark),
                                scope);
    return n < 0 ? 0 : size_t(n);
}
