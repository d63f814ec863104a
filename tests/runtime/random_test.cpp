// tests/runtime/random_test.cpp: the WELL512 generator against reference outputs, its seeding and its ranges.
#include <gtest/gtest.h>

#include <set>

#include "runtime/random.h"

namespace {

// Made by tests/runtime/fixtures/well512_reference.py (the published generator in Python, and the
// alternative mode's form of it).
const uint32_t WELL512_SEED_0[] = {0xCDC05DCFu, 0xF6780AEFu, 0x41457DF1u, 0xA5BC7F31u, 0xE07406E7u, 0x89D19EA2u, 0x3125810Eu, 0x693CBB3Du, 0x61C429B5u, 0xFA514541u, 0xD6B59E4Cu, 0x30DD53BCu, 0xCF6C215Au, 0x0C2B405Au, 0xC1808EC9u, 0x403F0236u, 0xFD63D785u, 0x5A430DFEu, 0x61AC8B6Fu, 0x18D3C34Fu};
const uint32_t WELL512_SEED_MINUS_123456789[] = {0x78B091A2u, 0x8AD8B6DAu, 0x686886BFu, 0x99D0EF1Au, 0x79907C68u, 0x389C7A3Eu, 0x0BF0D2E1u, 0x7F9105D0u, 0x68F9C7BAu, 0x2B63AB5Du, 0x4B6E13E6u, 0x41192F04u, 0x32139E89u, 0x9912B974u, 0xB0C3F61Eu, 0x6A7985A1u, 0x6ED2B84Eu, 0x7B24218Cu, 0xB0F25B40u, 0xBE4B656Du};
const uint32_t WELL512_SEED_0_ALTERNATIVE[] = {0x5D4155EFu, 0x56390FCFu, 0x5F05D8F1u, 0x79395E11u, 0x6630ABC7u, 0xE7953AA2u, 0xE961002Eu, 0x757C963Du, 0x4D0101B5u, 0x40D54561u, 0x0C868E4Du, 0x8F69DB9Cu, 0x1C3AC94Eu, 0xCB44F4DEu, 0xCAB5EF7Cu, 0x98766FA2u, 0xE4BC76B5u, 0x9B20B15Bu, 0xBDBBA6CAu, 0x6FE5180Du};

class Random : public ::testing::Test {
protected:
    void SetUp() override { random_set_mode(false); }
    void TearDown() override
    {
        random_set_mode(false);
        random_seed(0);
    }
};

TEST_F(Random, SeedingFillsTheStateFromTheLinearCongruentialGenerator)
{
    EXPECT_EQ(random_seed(0), 0);
    EXPECT_EQ(g_random_seed, 0);
    EXPECT_EQ(g_random_state.index, 0u);
    const uint32_t first[] = {38, 162, 567, 1890};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_random_state.words[i], first[i]) << i;
    // A negative seed wraps through the signed arithmetic without overflow (checked by UBSan).
    random_seed(INT32_MIN);
    EXPECT_EQ(g_random_seed, INT32_MIN);
    for (uint32_t word : g_random_state.words)
        EXPECT_EQ(word & 0x80000000u, 0u);
}

TEST_F(Random, MatchesThePublishedGenerator)
{
    const struct {
        int32_t seed;
        const uint32_t* expected;
    } cases[] = {{0, WELL512_SEED_0}, {-123456789, WELL512_SEED_MINUS_123456789}};
    for (const auto& c : cases) {
        random_seed(c.seed);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(random_next(), c.expected[i]) << "seed " << c.seed << " step " << i;
    }
}

TEST_F(Random, SameSeedSameSequence)
{
    random_seed(987654);
    uint32_t first[64];
    for (uint32_t& x : first)
        x = random_next();
    random_seed(987654);
    for (uint32_t x : first)
        EXPECT_EQ(random_next(), x);
}

// The alternative mode masks the word before the tempering shift (the two masks differ only in
// bit 2, which the shift clears): seeded alike, it gives its own sequence from the first step on,
// and switching back gives the published one again.
TEST_F(Random, AlternativeModeGivesItsOwnSequence)
{
    random_set_mode(true);
    EXPECT_EQ(g_random_mask, RANDOM_MASK_ALTERNATIVE);
    random_seed(0);
    for (int i = 0; i < 20; ++i) {
        const uint32_t r = random_next();
        EXPECT_EQ(r, WELL512_SEED_0_ALTERNATIVE[i]) << "step " << i;
        EXPECT_NE(r, WELL512_SEED_0[i]) << "step " << i;
    }
    random_set_mode(false);
    EXPECT_EQ(g_random_mask, RANDOM_MASK_STANDARD);
    random_seed(0);
    for (uint32_t expected : WELL512_SEED_0)
        EXPECT_EQ(random_next(), expected);
}

TEST_F(Random, Ranges)
{
    random_seed(42);
    std::set<uint32_t> seen_negative, seen_positive;
    for (int i = 0; i < 2000; ++i) {
        uint32_t a = random_int(-6);
        uint32_t b = random_int(6);
        ASSERT_LT(a, 6u);
        ASSERT_LT(b, 6u);
        seen_negative.insert(a);
        seen_positive.insert(b);
        ASSERT_EQ(random_int31() & 0x80000000u, 0u);
        double r = random_real(10.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 10.0);
    }
    EXPECT_EQ(seen_negative.size(), 6u);
    EXPECT_EQ(seen_positive.size(), 6u);
    EXPECT_EQ(random_int(0), 0u);
    EXPECT_LT(random_int(INT32_MIN), 0x80000000u);
}

TEST_F(Random, RealOfOneIsTheUnscaledForm)
{
    random_seed(7);
    const double unit = random_real(1.0);
    random_seed(7);
    const uint32_t raw = random_next();
    EXPECT_EQ(unit, static_cast<double>(raw) / 4294967296.0);
    random_seed(7);
    EXPECT_EQ(random_real(3.0), unit * 3.0);
}

}  // namespace
