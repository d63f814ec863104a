// tests/data/chunk_container_test.cpp: the container walk, both chunk passes and broken files.
#include <gtest/gtest.h>

#include "tests/data/load_fixture.h"

namespace {

// Loads built game files and checks how the loader walks their chunks: what it lists, what it
// skips and what damage it reports. The writer's manifest supplies the expected tags, offsets and
// lengths, and tells the broken-file cases where to find the field they damage. The fixture fixes
// the link ids for the duration of a test, so the sample's names resolve without the real
// registries.
class ChunkContainer : public ::testing::Test {
protected:
    void SetUp() override { g_link_resolver_test_seam = load_fixture::fixed_resolver(); }
    void TearDown() override { g_link_resolver_test_seam = link_resolver_default(); }
};

TEST_F(ChunkContainer, ListsChunksInFileOrderWithUnknownAndEmptyChunks)
{
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game(), &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    // Stops on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(g_chunks.size(), m.chunks.size());
    for (size_t i = 0; i < m.chunks.size(); ++i) {
        char tag[5];
        chunk_tag_text(g_chunks[i].tag, tag);
        EXPECT_EQ(tag, m.chunks[i].tag);
        EXPECT_EQ(g_chunks[i].offset, m.chunks[i].offset);
        EXPECT_EQ(g_chunks[i].length, m.chunks[i].length);
    }
    EXPECT_EQ(m.chunks.back().tag, "DAFL");
    EXPECT_EQ(m.chunks.back().length, 0u);
    // The global variable container exists for global code.
    ASSERT_NE(g_global_object, nullptr);
    load_fixture::global_container_release();
    EXPECT_EQ(g_global_object, nullptr);
}

TEST_F(ChunkContainer, ZeroLengthChunkOfAnyTagIsSkipped)
{
    datafile::GameDesc d = load_fixture::sample_game();
    // A zero-length OPTN would fail its reader if it were called.
    d.raw.push_back({"OPTN", {}});
    // Drops the sample's own options, leaving the empty raw chunk to stand for OPTN.
    d.options.reset();
    std::vector<uint8_t> bytes = datafile::build(d);
    EXPECT_TRUE(load_fixture::load(bytes)) << load_error_text();
}

TEST_F(ChunkContainer, MagicIsNotChecked)
{
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game());
    // Only bytes 0 to 3 change; the length word at offset 4 stays intact, so the walk still knows
    // where the file ends.
    std::memcpy(bytes.data(), "MROF", 4);
    EXPECT_TRUE(load_fixture::load(bytes)) << load_error_text();
}

class BrokenFile : public ChunkContainer, public ::testing::WithParamInterface<load_fixture::Broken> {};

TEST_P(BrokenFile, IsALoadError)
{
    const load_fixture::Broken& b = GetParam();
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game(), &m);
    // Must succeed first: a row whose damage was not applied would test an intact file.
    ASSERT_TRUE(load_fixture::apply_breakage(bytes, m, b)) << b.field;
    EXPECT_FALSE(load_fixture::load(bytes));
    EXPECT_TRUE(load_error_pending());
    EXPECT_NE(load_error_text().find(b.expect), std::string::npos) << load_error_text();
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenFile, ::testing::ValuesIn(load_fixture::BROKEN),
                         [](const ::testing::TestParamInfo<load_fixture::Broken>& info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. Rows must still differ after the replacement: "a.b" and "a
                             // b" would both become "a_b".
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST_F(ChunkContainer, MissingImageIsALoadError)
{
    std::vector<uint8_t> empty;
    EXPECT_FALSE(load_fixture::load(empty));
    EXPECT_TRUE(load_error_pending());
}

TEST_F(ChunkContainer, GlobAndGmenListsAreRecordedAndChecked)
{
    datafile::GameDesc d = load_fixture::sample_game();
    d.global_init_codes = {0, 1};
    d.game_end_codes = {1};
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_global_init_codes.count, 2u);
    // The recorded offset counts from the start of the file and points at the first entry, past
    // the count. Entries are 4 bytes, so + 4 reads the second one, code 1.
    EXPECT_EQ(image_load_i32(bytes.data() + g_global_init_codes.offset + 4), 1);
    EXPECT_EQ(g_game_end_codes.count, 1u);
}

}  // namespace
