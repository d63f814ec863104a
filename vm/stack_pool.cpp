// vm/stack_pool.cpp: the pool of operand-stack blocks.
#include "vm/stack_pool.h"

#include <cstring>

#include "runtime/memory.h"

VmStackPool g_vm_stack_pool;

namespace {

uint8_t*& link_of(uint8_t* p) { return *reinterpret_cast<uint8_t**>(p); }

// Allocates a chunk; its 31 blocks are carved from it as they are taken.
void add_chunk(VmStackPool& pool)
{
    uint8_t* chunk = static_cast<uint8_t*>(mem_alloc(VM_STACK_CHUNK_SIZE));
    link_of(chunk) = pool.chunks;
    pool.chunks = chunk;
    ++pool.chunk_count;
    // The first block starts at the first 32 KiB boundary past the link word.
    pool.fresh = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(chunk) + sizeof(uint8_t*) + VM_STACK_BLOCK_SIZE - 1) &
                                            ~uintptr_t(VM_STACK_BLOCK_SIZE - 1));
    pool.fresh_left = VM_STACK_BLOCKS_PER_CHUNK;
    pool.free += VM_STACK_BLOCKS_PER_CHUNK;
}

}  // namespace

uint8_t* vm_stack_pool_take()
{
    VmStackPool& pool = g_vm_stack_pool;
    uint8_t* block = pool.free_list;
    if (block) {
        pool.free_list = link_of(block);
    } else {
        if (pool.fresh_left == 0) add_chunk(pool);
        block = pool.fresh;
        pool.fresh += VM_STACK_BLOCK_SIZE;
        --pool.fresh_left;
        std::memset(block, 0x78, VM_STACK_BLOCK_SIZE);  // a block's first run finds the fill pattern
    }
    --pool.free;
    ++pool.used;
    return block;
}

bool vm_stack_pool_owns(const uint8_t* block)
{
    for (uint8_t* chunk = g_vm_stack_pool.chunks; chunk; chunk = link_of(chunk)) {
        if (block >= chunk + 8 && block <= chunk + 0x100008) return true;
    }
    return false;
}

bool vm_stack_pool_give(uint8_t* block)
{
    if (!vm_stack_pool_owns(block)) return false;
    VmStackPool& pool = g_vm_stack_pool;
    link_of(block) = pool.free_list;
    pool.free_list = block;
    ++pool.free;
    --pool.used;
    return true;
}
