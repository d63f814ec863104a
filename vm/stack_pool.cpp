// vm/stack_pool.cpp: the pool of operand-stack blocks.
#include "vm/stack_pool.h"

#include <cstring>

#include "runtime/memory.h"

VmStackPool g_vm_stack_pool;

namespace {

uint8_t*& link_of(uint8_t* p) { return *reinterpret_cast<uint8_t**>(p); }

// Allocates a chunk, fills it with 0x78 and pushes its 31 blocks on the free list.
void add_chunk(VmStackPool& pool)
{
    uint8_t* chunk = static_cast<uint8_t*>(mem_alloc(VM_STACK_CHUNK_SIZE));
    std::memset(chunk + sizeof(uint8_t*), 0x78, VM_STACK_CHUNK_SIZE - sizeof(uint8_t*));
    link_of(chunk) = pool.chunks;
    pool.chunks = chunk;
    ++pool.chunk_count;
    // The first block starts at the first 32 KiB boundary past the link word.
    uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + sizeof(uint8_t*) + VM_STACK_BLOCK_SIZE - 1) &
                      ~uintptr_t(VM_STACK_BLOCK_SIZE - 1);
    for (int i = VM_STACK_BLOCKS_PER_CHUNK - 1; i >= 0; --i) {
        uint8_t* block = reinterpret_cast<uint8_t*>(first + uintptr_t(i) * VM_STACK_BLOCK_SIZE);
        link_of(block) = pool.free_list;
        pool.free_list = block;
        ++pool.free;
    }
}

}  // namespace

uint8_t* vm_stack_pool_take()
{
    VmStackPool& pool = g_vm_stack_pool;
    if (!pool.free_list) add_chunk(pool);
    uint8_t* block = pool.free_list;
    pool.free_list = link_of(block);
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
