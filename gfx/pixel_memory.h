// gfx/pixel_memory.h: blocks for large pixel arrays (bitmaps, the CPU copies of textures).
//
// A fresh block of many megabytes costs one page fault per 4 KiB page the first time each page is
// written, which for a 4096 x 4096 picture costs far more than decoding it. Large blocks therefore
// get a mapping of their own that asks the kernel for huge pages; smaller ones come from malloc.
#pragma once
#include <cstddef>

/// A block of `bytes` bytes aligned to 16, its contents undefined unless `zero` asks for zeros;
/// null when there is no memory. Free it with pixel_memory_free, never with free().
void* pixel_memory_alloc(size_t bytes, bool zero);
/// Frees a block of pixel_memory_alloc; null does nothing.
void pixel_memory_free(void* block);
