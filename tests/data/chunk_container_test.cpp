// tests/data/chunk_container_test.cpp: the container walk, both chunk passes and broken files.
#include <gtest/gtest.h>

#include "tests/data/load_fixture.h"

namespace {

class ChunkContainer : public ::testing::Test {
protected:
    void SetUp() override { g_link_resolver = load_fixture::fixed_resolver(); }
    void TearDown() override { g_link_resolver = link_resolver_default(); }
};

TEST_F(ChunkContainer, ListsChunksInFileOrderWithUnknownAndEmptyChunks)
{
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game(), &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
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
}

TEST_F(ChunkContainer, ZeroLengthChunkOfAnyTagIsSkipped)
{
    datafile::GameDesc d = load_fixture::sample_game();
    // A zero-length OPTN would fail its reader if it were called.
    d.raw.push_back({"OPTN", {}});
    d.options.reset();
    std::vector<uint8_t> bytes = datafile::build(d);
    EXPECT_TRUE(load_fixture::load(bytes)) << load_error_text();
}

TEST_F(ChunkContainer, MagicIsNotChecked)
{
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game());
    std::memcpy(bytes.data(), "MROF", 4);
    EXPECT_TRUE(load_fixture::load(bytes)) << load_error_text();
}

// Each broken file: the field to rewrite (or a truncation) and the words
// that must appear in the load error.
struct Broken {
    const char* name;
    const char* field;      // manifest field, or "" for a truncation
    int64_t value;          // new word; relative to the file size when `from_size`
    bool from_size;
    int64_t truncate_by;    // bytes cut from the end (FORM length kept consistent when > 0)
    const char* expect;
};

const Broken BROKEN[] = {
    {"form length one more", "FORM.length", -7, true, 0, "container length"},
    {"form length one less", "FORM.length", -9, true, 0, "container length"},
    {"truncated last chunk", "", 0, false, 12, "claims"},
    {"truncated chunk header", "", 0, false, -4, "truncated chunk header"},
    {"code entry past the end", "CODE.entry.0", 16, true, 0, "outside the code chunk"},
    {"byte code longer than the chunk", "CODE.0.length", 0x100000, false, 0, "outside the code chunk"},
    {"byte code offset past the end", "CODE.0.bytes", 0x7FFFFF00, false, 0, "outside the code chunk"},
    {"string offset past the end", "STRG.0", 2, true, 0, "string 0"},
    {"header text past the end", "GEN.name", 100, true, 0, "header text"},
    {"variable chain starts outside the code", "VARI.0.first", 8, false, 0, "outside the code"},
    {"function chain starts past the end", "FUNC.0.first", 40, true, 0, "outside the code"},
    {"variable reference count larger than the chunk", "VARI.0.count", 1000000, false, 0, "more than the code chunk"},
    {"variable chain longer than its links", "VARI.0.count", 4, false, 0, "twice"},
    {"variable chain delta leaves the chunk", "REF.0", 0x07FFFF00, false, 0, "outside the code"},
    {"function chain delta leaves the chunk backwards", "REF.4", 0xFFFF0000, false, 0, "outside the code"},
    {"code count larger than the chunk", "CODE.count", 1000, false, 0, "code chunk lists"},
    {"string count larger than the chunk", "STRG.count", 0x10000000, false, 0, "string chunk lists"},
    {"function count larger than the chunk", "FUNC.count", 77, false, 0, "function chunk lists"},
    {"language count larger than the chunk", "LANG.count", 5000, false, 0, "language chunk lists"},
    {"options constant count larger than the chunk", "OPTN.constants", 99, false, 0, "constants"},
    {"room order larger than the chunk", "GEN.rooms", 0x40000000, false, 0, "room order"},
    {"global slot count larger than the records", "VARI.globals", 0x7FFFFFFF, false, 0, "slots"},
};

class BrokenFile : public ChunkContainer, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenFile, IsALoadError)
{
    const Broken& b = GetParam();
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game(), &m);
    if (*b.field) {
        ASSERT_TRUE(m.fields.count(b.field)) << b.field;
        int64_t v = b.from_size ? int64_t(bytes.size()) + b.value : b.value;
        datafile::poke_u32(bytes, m.fields[b.field], uint32_t(v));
    } else if (b.truncate_by > 0) {
        bytes.resize(bytes.size() - size_t(b.truncate_by));
        datafile::poke_u32(bytes, 4, uint32_t(bytes.size() - 8));
    } else {
        // Four stray bytes after the last chunk: half a header.
        bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
        datafile::poke_u32(bytes, 4, uint32_t(bytes.size() - 8));
    }
    std::vector<uint8_t> before = bytes;
    EXPECT_FALSE(load_fixture::load(bytes));
    EXPECT_TRUE(load_error_pending());
    EXPECT_NE(load_error_text().find(b.expect), std::string::npos) << load_error_text();
    (void)before;
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenFile, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<Broken>& info) {
                             std::string n = info.param.name;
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
    EXPECT_EQ(image_load_i32(bytes.data() + g_global_init_codes.offset + 4), 1);
    EXPECT_EQ(g_game_end_codes.count, 1u);
}

}  // namespace
