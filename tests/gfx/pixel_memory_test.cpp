// tests/gfx/pixel_memory_test.cpp: small and large pixel blocks: alignment, zeros when asked, every
// byte writable, freed without leaks (the sanitizers check the malloc'd ones).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gfx/pixel_memory.h"

namespace {

TEST(PixelMemory, SmallAndMappedBlocks)
{
    const size_t MB = size_t(1) << 20;
    const size_t sizes[] = {0, 1, 4 * MB - 17, 4 * MB - 16, 64 * MB + 3};
    for (size_t size : sizes) {
        for (bool zero : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, zero " << zero);
            auto* p = static_cast<uint8_t*>(pixel_memory_alloc(size, zero));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            if (zero) {
                for (size_t i = 0; i < size; i += size / 4096 + 1) ASSERT_EQ(p[i], 0) << i;
            }
            if (size) {
                std::memset(p, 0xAB, size);
                EXPECT_EQ(p[0], 0xAB);
                EXPECT_EQ(p[size - 1], 0xAB);
            }
            pixel_memory_free(p);
        }
    }
    pixel_memory_free(nullptr);
    EXPECT_EQ(pixel_memory_alloc(SIZE_MAX - 16, false), nullptr);
}

}  // namespace
