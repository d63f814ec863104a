// gfx/pixel_memory.cpp: large pixel blocks in mappings of their own that ask for huge pages.
#include "gfx/pixel_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A header before every block says how it was made: the length of its own mapping, or 0 for malloc.
constexpr size_t HEADER_BYTES = 16;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
// Blocks from this size on get a mapping of their own.
constexpr size_t MAPPED_FROM = size_t(4) << 20;

uint8_t* align_up(uint8_t* p, size_t to)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~uintptr_t(to - 1));
}

}  // namespace

void* pixel_memory_alloc(size_t bytes, bool zero)
{
    if (bytes > SIZE_MAX - 2 * HUGE_PAGE) return nullptr;
    if (bytes + HEADER_BYTES < MAPPED_FROM) {
        void* raw = zero ? std::calloc(1, bytes + HEADER_BYTES) : std::malloc(bytes + HEADER_BYTES);
        if (!raw) return nullptr;
        *static_cast<size_t*>(raw) = 0;
        return static_cast<uint8_t*>(raw) + HEADER_BYTES;
    }
    // Mapped one huge page longer, then trimmed so that the block starts on a huge-page boundary.
    const size_t length = (bytes + HEADER_BYTES + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* mapped = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(mapped);
    uint8_t* start = align_up(raw, HUGE_PAGE);
    if (start > raw) munmap(raw, size_t(start - raw));
    uint8_t* end = start + length;
    if (raw + length + HUGE_PAGE > end) munmap(end, size_t(raw + length + HUGE_PAGE - end));
    // Where huge pages are not available the advice fails and the block works with small pages.
    madvise(start, length, MADV_HUGEPAGE);
    // A fresh anonymous mapping reads as zeros: `zero` needs nothing more.
    *reinterpret_cast<size_t*>(start) = length;
    return start + HEADER_BYTES;
}

void pixel_memory_free(void* block)
{
    if (!block) return;
    uint8_t* start = static_cast<uint8_t*>(block) - HEADER_BYTES;
    const size_t mapped = *reinterpret_cast<size_t*>(start);
    if (mapped) munmap(start, mapped);
    else std::free(start);
}
