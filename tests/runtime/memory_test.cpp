// tests/runtime/memory_test.cpp: the tracked allocator's counters, zero-filled growth, alignment and static ranges, and the hash functions.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "runtime/hash.h"
#include "runtime/memory.h"

// Allocates, grows, moves and frees tracked blocks and compares mem_stats() with a snapshot taken
// at the start, since other code in the process may hold blocks of its own. Further tests share
// blocks between threads, ask whether pointers belong to the heap, and read the text report. The
// last one checks the two hash functions against known Murmur3 values.
TEST(Memory, CountsLiveBlocksAndZeroFillsGrowth)
{
    const MemStats before = mem_stats();
    unsigned char* p = static_cast<unsigned char*>(mem_alloc_tracked(10, "test", __LINE__, MEM_ZERO));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(mem_block_size(p), 10u);
    EXPECT_EQ(mem_stats().live_blocks, before.live_blocks + 1);
    EXPECT_EQ(mem_stats().live_bytes, before.live_bytes + 10);
    // Marks the old bytes, so that the growth below shows which were kept (0 to 9) and which were
    // newly zeroed (10 to 99).
    std::memset(p, 0xAA, 10);

    void* grown = p;
    mem_grow(&grown, 100, "test", __LINE__);
    // mem_grow may move the block and updates grown, so p has to be taken from it again.
    p = static_cast<unsigned char*>(grown);
    EXPECT_EQ(p[9], 0xAA);
    for (int i = 10; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    mem_grow(&grown, 50, "test", __LINE__);  // smaller: unchanged
    EXPECT_EQ(mem_block_size(grown), 100u);
    EXPECT_EQ(mem_stats().live_bytes, before.live_bytes + 100);

    p = static_cast<unsigned char*>(mem_realloc(grown, 200));
    EXPECT_EQ(p[9], 0xAA);
    // mem_realloc zeroes the added bytes too, here 100 to 199.
    EXPECT_EQ(p[199], 0);
    mem_free(p);
    // Freeing null must leave the counters alone, as the next two checks show.
    mem_free(nullptr);
    EXPECT_EQ(mem_stats().live_blocks, before.live_blocks);
    EXPECT_EQ(mem_stats().live_bytes, before.live_bytes);
}

// Counts are kept per thread: blocks made on one thread and freed on another, by threads that
// have ended since, still sum to the exact live figures, and the peak covers what was live.
TEST(Memory, CountsStayExactAcrossThreads)
{
    const MemStats before = mem_stats();
    std::vector<void*> blocks(4 * 64);
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
        makers.emplace_back([&blocks, t] {
            // Each thread fills its own 64 entries, for t = 3 those from 192 to 255, so the shared
            // vector needs no lock.
            for (int i = 0; i < 64; ++i) blocks[size_t(t * 64 + i)] = mem_alloc_tracked(1024, "test", __LINE__, 0);
        });
    // All makers must have ended before the snapshot, or it could miss some of the 256 blocks.
    for (std::thread& t : makers) t.join();
    const MemStats made = mem_stats();
    EXPECT_EQ(made.live_blocks, before.live_blocks + 256);
    EXPECT_EQ(made.live_bytes, before.live_bytes + 256 * 1024);
    EXPECT_EQ(made.total_allocations, before.total_allocations + 256);
    EXPECT_GE(made.peak_bytes, made.live_bytes);

    std::thread freer([&blocks] {
        // Frees the 128 even entries on a thread that made none of them; the main thread frees the
        // odd ones.
        for (size_t i = 0; i < blocks.size(); i += 2) mem_free(blocks[i]);
    });
    freer.join();
    for (size_t i = 1; i < blocks.size(); i += 2) mem_free(blocks[i]);
    const MemStats after = mem_stats();
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
    // The peak does not fall when blocks are freed.
    EXPECT_GE(after.peak_bytes, made.live_bytes);
}

TEST(Memory, AlignedBlocksAndStaticRanges)
{
    for (size_t align : {16u, 64u, 4096u}) {
        void* p = mem_alloc_aligned(100, align, "test", __LINE__);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        std::memset(p, 1, 100);
        void* q = mem_realloc(p, 300);  // an aligned block moves to a plain one with its bytes
        // Byte 99 is the last one written, so it shows that the copy reached the end of the old
        // block.
        EXPECT_EQ(static_cast<unsigned char*>(q)[99], 1);
        mem_free(q);
    }
    static char image[256];
    mem_static_range_add(image, sizeof image);
    // A pointer into the middle of a registered range counts as static, not just its start.
    EXPECT_FALSE(mem_is_heap_block(image + 100));
    EXPECT_FALSE(mem_is_heap_block(nullptr));
    void* heap = mem_alloc(8);
    EXPECT_TRUE(mem_is_heap_block(heap));
    mem_static_range_remove(image);
    // The same static bytes now count as heap: the answer depends on the registered ranges, so a
    // range must stay added while its pointers may be asked about.
    EXPECT_TRUE(mem_is_heap_block(image + 100));
    mem_free(heap);
}

TEST(Memory, ScopesAndMarksShowInTheReport)
{
    mem_track_mark("frame 1");
    MemStats s = mem_stats();
    EXPECT_STREQ(s.last_mark, "frame 1");
    {
        MemTrackScope scope("room load");
        char report[512];
        // Taken while scope is alive, so that its name is among the active ones.
        const size_t n = mem_report(report, sizeof report);
        EXPECT_LT(n, sizeof report);
        EXPECT_NE(std::strstr(report, "room load"), nullptr);
        EXPECT_NE(std::strstr(report, "frame 1"), nullptr);
    }
    char tiny[8];
    EXPECT_GT(mem_report(tiny, sizeof tiny), sizeof tiny);  // cut, with the full length answered
    // The cut text is still terminated: 7 characters and the zero.
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

TEST(Hash, PublishedMurmur3Vectors)
{
    struct Case { const char* text; uint32_t hash; };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0x3C2569B2u},
        {"abc", 0xB3DD93FAu},
        {"hello", 0x248BFA47u},
        {"The quick brown fox jumps over the lazy dog", 0x2E4FF723u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_text32(c.text), c.hash) << c.text;
        EXPECT_EQ(hash_bytes32(c.text, std::strlen(c.text)), c.hash) << c.text;
    }
    EXPECT_EQ(hash_text32(nullptr), hash_text32(""));
    const unsigned char with_zero[] = {1, 0, 2};
    // If hashing stopped at the zero byte, both calls would see just {1} and agree.
    EXPECT_NE(hash_bytes32(with_zero, 3), hash_bytes32(with_zero, 1));
}
