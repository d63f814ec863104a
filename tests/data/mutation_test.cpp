// tests/data/mutation_test.cpp: thousands of damaged copies of a valid data file load or fail cleanly.
#include <gtest/gtest.h>

#include <random>

#include "tests/data/load_fixture.h"

namespace {

constexpr int ROUNDS = 12000;
// The rounds are split into shards that CTest runs as separate, parallel tests; each shard
// replays the one random sequence from the start and loads only its own rounds, so together
// they cover exactly the rounds (and damage) of one sequential run.
constexpr int SHARDS = 8;

class Mutation : public ::testing::TestWithParam<int> {};

// Every damaged image either loads or reports a load error; the sanitizers
// catch any read or write outside the image.
TEST_P(Mutation, DamagedFilesLoadOrReportAnError)
{
    const int shard = GetParam();
    const int first = ROUNDS * shard / SHARDS, last = ROUNDS * (shard + 1) / SHARDS;
    g_link_resolver_test_seam = load_fixture::fixed_resolver();
    datafile::GameDesc d = load_fixture::sample_game();
    d.global_init_codes = {0, 1};
    datafile::Manifest m;
    const std::vector<uint8_t> valid = datafile::build(d, &m);
    std::vector<uint32_t> fields;
    for (const auto& [name, at] : m.fields) fields.push_back(at);
    // Offsets worth writing: inside, at the edges of and outside the image.
    const uint32_t size = uint32_t(valid.size());
    const uint32_t interesting[] = {0, 1, 3, 4, 8, size - 4, size - 1, size, size + 1, 0x7FFFFFFF, 0x80000000u,
                                    0xFFFFFFFFu, 0xFFFFFFF8u, 100000, 0x0FFFFFFF};
    std::mt19937 rng(12345);
    int loaded = 0, failed = 0;
    std::vector<uint8_t> bytes;
    for (int round = 0; round < last; ++round) {
        bytes = valid;
        int kind = round % 4;
        if (kind == 0) {
            // One to three bit flips anywhere.
            int flips = 1 + int(rng() % 3);
            for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        } else if (kind == 1) {
            // Truncation, with the container length either left or made to match.
            bytes.resize(rng() % bytes.size());
            if (bytes.size() >= 8 && (rng() & 1)) datafile::poke_u32(bytes, 4, uint32_t(bytes.size() - 8));
        } else if (kind == 2) {
            // A named field (offset, count, chain link) rewritten.
            uint32_t at = fields[rng() % fields.size()];
            uint32_t v = (rng() & 1) ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            datafile::poke_u32(bytes, at, v);
        } else {
            // Any aligned word rewritten with an offset-like value.
            uint32_t at = 4 * uint32_t(rng() % (bytes.size() / 4));
            datafile::poke_u32(bytes, at, interesting[rng() % std::size(interesting)]);
        }
        if (round < first) continue;
        if (load_fixture::load(bytes)) {
            ++loaded;
        } else {
            ASSERT_TRUE(load_error_pending()) << "round " << round;
            ++failed;
        }
    }
    load_fixture::global_container_release();
    g_link_resolver_test_seam = link_resolver_default();
    // Of 12,000 rounds more than 100 load and more than 1,000 fail; each shard sees its share.
    EXPECT_GT(loaded, 100 / SHARDS);
    EXPECT_GT(failed, 1000 / SHARDS);
}

INSTANTIATE_TEST_SUITE_P(Shards, Mutation, ::testing::Range(0, SHARDS));

}  // namespace
