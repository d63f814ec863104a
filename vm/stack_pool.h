// vm/stack_pool.h: the pool of 32 KiB operand-stack blocks that running contexts take and give back.
//
// Nested runs (events, callbacks, finalisers) take a block from the free list and
// allocate nothing. A chunk is one tracked allocation from which 31 blocks aligned
// to 32 KiB are carved, each filled when first taken (a chunk's untaken blocks stay
// untouched, so they take no memory); chunks are never returned. Main thread only.
#pragma once
#include <cstdint>

/// Size and alignment of a pooled block.
constexpr int32_t VM_STACK_BLOCK_SIZE = 0x8000;
/// Bytes of one chunk: a link word, then room for 31 aligned blocks.
constexpr int32_t VM_STACK_CHUNK_SIZE = 0x108008;
constexpr int32_t VM_STACK_BLOCKS_PER_CHUNK = 31;

struct VmStackPool {
    uint8_t* chunks = nullptr;     ///< newest chunk; each starts with a link to the previous one
    uint8_t* free_list = nullptr;  ///< blocks given back, linked through their first word
    uint8_t* fresh = nullptr;      ///< the newest chunk's next block never taken
    int32_t fresh_left = 0;        ///< blocks of the newest chunk never taken
    int32_t used = 0;
    int32_t free = 0;  ///< blocks not in use: given back, or not yet taken
    int32_t chunk_count = 0;
};
extern VmStackPool g_vm_stack_pool;

/// A free block (adding a chunk first when none is free).
uint8_t* vm_stack_pool_take();
/// Gives a block back; false (and nothing done) when it does not belong to the pool.
bool vm_stack_pool_give(uint8_t* block);
/// Whether a block lies in one of the pool's chunks.
bool vm_stack_pool_owns(const uint8_t* block);
