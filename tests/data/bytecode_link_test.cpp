// tests/data/bytecode_link_test.cpp: linking variables and functions into the byte code, old code and debug info.
#include <gtest/gtest.h>

#include "data/bytecode_link.h"
#include "runtime/builtin_registry.h"
#include "runtime/variable_registry.h"
#include "tests/data/load_fixture.h"

namespace {

// Builds small game files in memory, loads them and checks what the loader wrote into the byte
// code. The writer's manifest records where each reference's operand lies, so a test can look at
// the same bytes after the load, which patches the caller's buffer in place. The fixture swaps in
// a resolver with fixed ids and restores the default afterwards, while the registry test uses the
// default resolver with the real registries. The debug-info test loads a separate buffer and needs
// no game file.
class BytecodeLink : public ::testing::Test {
protected:
    void SetUp() override { g_link_resolver_test_seam = load_fixture::fixed_resolver(); }
    void TearDown() override { g_link_resolver_test_seam = link_resolver_default(); }
};

// The id the fixed resolver gives each target of the sample game.
int32_t fixed_id(const datafile::GameDesc& d, const datafile::Manifest::Ref& r)
{
    if (r.function) return load_fixture::find(load_fixture::FUNCTIONS, 3, d.functions[r.target].name.c_str());
    const datafile::VariableDesc& v = d.variables[r.target];
    // A negative result means no id can be predicted from the description alone; such a variable
    // gets its id by name from the built-in table.
    int32_t id = datafile::predicted_variable_id(v);
    return id >= 0 ? id : load_fixture::find(load_fixture::BUILTIN_VARIABLES, 3, v.name.c_str());
}

TEST_F(BytecodeLink, PatchedOperandWordsEqualThePredictedIds)
{
    datafile::GameDesc d = load_fixture::sample_game();
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    ASSERT_EQ(m.refs.size(), 7u);
    for (const auto& r : m.refs) {
        int32_t id = fixed_id(d, r);
        ASSERT_GE(id, 0);
        // The whole operand word is compared, so a patch that set the right id but lost the bits
        // kept beside it would fail.
        EXPECT_EQ(datafile::peek_u32(bytes, r.operand), r.expected(uint32_t(id)))
            << (r.function ? "function " : "variable ") << r.target;
    }
    // The variable reference word keeps its flag bits (here 0xA: no index, immediate specifier).
    EXPECT_EQ(datafile::peek_u32(bytes, m.refs[0].operand), 0xA0000000u | 100000u);
    EXPECT_EQ(g_vari_counts[0], 1);
    EXPECT_EQ(g_vari_counts[1], 2);
}

TEST_F(BytecodeLink, UnresolvedNameIsALoadErrorAndLeavesTheCodeUnpatched)
{
    for (bool function : {false, true}) {
        datafile::GameDesc d = load_fixture::sample_game();
        if (function)
            d.functions[1].name = "no_such_function";
        else
            d.variables[2].name = "no_such_variable";
        datafile::Manifest m;
        std::vector<uint8_t> bytes = datafile::build(d, &m);
        // Copied before the load because the loader patches the buffer it is given; the copy keeps
        // the operands as the writer left them.
        std::vector<uint8_t> original = bytes;
        EXPECT_FALSE(load_fixture::load(bytes));
        EXPECT_NE(load_error_text().find(function ? "no_such_function" : "no_such_variable"), std::string::npos)
            << load_error_text();
        // Compares just the operands that refer to the renamed entry, function 1 or variable 2.
        // Other references are not checked here.
        for (const auto& r : m.refs)
            if (r.function == function && r.target == (function ? 1u : 2u)) {
                EXPECT_EQ(datafile::peek_u32(bytes, r.operand), datafile::peek_u32(original, r.operand));
            }
    }
}

TEST_F(BytecodeLink, ReferenceCountZeroLeavesTheChainAlone)
{
    datafile::GameDesc d = load_fixture::sample_game();
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);
    // With a count of zero the loader has nothing to follow for variable 1, although the
    // references are still in the code. The load must succeed and leave those operands as written.
    datafile::poke_u32(bytes, m.fields["VARI.1.count"], 0);
    std::vector<uint8_t> original = bytes;
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    for (const auto& r : m.refs)
        if (!r.function && r.target == 1) {
            EXPECT_EQ(datafile::peek_u32(bytes, r.operand), datafile::peek_u32(original, r.operand));
        }
}

TEST_F(BytecodeLink, ShortVariableChunkLinksNothing)
{
    datafile::GameDesc d = load_fixture::sample_game();
    d.variables.clear();
    // References to variables have to go with the table, or they would name entries that no longer
    // exist.
    for (auto& c : d.codes)
        c.refs.erase(std::remove_if(c.refs.begin(), c.refs.end(), [](auto& r) { return !r.function; }), c.refs.end());
    // The chunk is not empty, so it is not passed over as a zero-length one, yet 31 bytes are too
    // few for its counts to be used.
    std::vector<uint8_t> vari(31, 0);
    vari[0] = 5;  // a global count that must not be taken
    d.raw.push_back({"VARI", vari});
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_vari_counts[0], 0);
}

TEST_F(BytecodeLink, SlotOutsideItsTableIsALoadError)
{
    datafile::GameDesc d = load_fixture::sample_game();
    // A globals table of one slot has 0 as its sole valid index, so slot 5 lies outside it.
    d.globals = 1;
    d.variables[0].slot = 5;
    std::vector<uint8_t> bytes = datafile::build(d);
    EXPECT_FALSE(load_fixture::load(bytes));
    EXPECT_NE(load_error_text().find("slot 5"), std::string::npos) << load_error_text();
}

TEST_F(BytecodeLink, OldFormatConvertsOpcodesAndLinksWith29BitDeltas)
{
    datafile::GameDesc d = load_fixture::sample_game();
    d.header->format_version = 14;
    d.variables = {{"x", 0, 0}, {"y", 0, 0}};
    datafile::CodeDesc c;
    c.name = "old";
    // old push (0x00) with a variable operand, old compare 0x13 (kind 3), old call (0x1F), old exit (0x1D)
    c.words = {0xC0050000, 0xE0000000, 0x13000000, 0x5F020001, 0, 0x1D000000};
    // Each reference gives the word of its instruction, and the operand is the word after it: word
    // 1 for variable 0, word 4 for function 0.
    c.refs = {{0, false, 0}, {3, true, 0}};
    d.codes = {c};
    d.functions = {{"draw_text"}};
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    CodeEntry e;
    ASSERT_TRUE(code_entry_get(0, e));
    // Six words of 4 bytes: conversion changes opcodes but not the number of words, so offsets
    // into the code stay valid.
    ASSERT_EQ(e.length, 24u);
    auto word = [&](int i) { return image_load_u32(e.bytes + 4 * i); };
    EXPECT_EQ(word(0), 0xC0050000u);                  // push stays opcode 0
    EXPECT_EQ(word(1), 0xE0000000u | 0u);             // variable x: built-in index 0, high 3 bits kept
    EXPECT_EQ(word(2), 0x15000300u);                  // compare, kind 0x13 - 16 = 3
    // The opcode is the low five bits of the top byte. 0x5F is the flag 0x40 plus 0x1F; 0x1F
    // becomes 0x19, and with the flag back the byte is 0x59.
    EXPECT_EQ(word(3), 0x59020001u);                  // call, operand flag kept
    EXPECT_EQ(word(4), 1u);                           // draw_text
    // The shift binds tighter than the mask, so this takes the top byte and then its low five
    // bits; 0x1D is 29, the same number as before the conversion.
    EXPECT_EQ(word(5) >> 24 & 0x1F, 29u);             // exit
}

TEST_F(BytecodeLink, OldCodeEndingInsideAnInstructionIsALoadError)
{
    datafile::GameDesc d = load_fixture::sample_game();
    d.header->format_version = 14;
    // The replacement code refers to nothing, so both tables can be empty.
    d.variables.clear();
    d.functions.clear();
    datafile::CodeDesc c;
    c.name = "cut";
    c.words = {0x40000000};  // an 8-byte operand that is not there
    d.codes = {c};
    std::vector<uint8_t> bytes = datafile::build(d);
    EXPECT_FALSE(load_fixture::load(bytes));
    EXPECT_NE(load_error_text().find("inside an instruction"), std::string::npos) << load_error_text();
}

TEST_F(BytecodeLink, SharedByteCodeAndCodeEntryFields)
{
    datafile::GameDesc d = load_fixture::sample_game();
    datafile::CodeDesc shared;
    shared.name = "shared";
    // The new entry uses the byte code of code 0 instead of words of its own; its name, start,
    // locals and arguments remain its own.
    shared.shares = 0;
    shared.start = 8;
    shared.locals = 3;
    // Bit 13 is set beside the value 2, giving 8194, and the entry must return the number whole.
    shared.arguments = 2 | (1 << 13);
    d.codes.push_back(shared);
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    CodeEntry a, b;
    ASSERT_TRUE(code_entry_get(0, a));
    // The sample has two codes, so the added one is index 2 and index 3 is the first past the end.
    ASSERT_TRUE(code_entry_get(2, b));
    EXPECT_STREQ(b.name, "shared");
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(b.start, 8u);
    EXPECT_EQ(b.locals, 3);
    EXPECT_EQ(b.arguments, 2 | (1 << 13));
    EXPECT_FALSE(code_entry_get(3, b));
    uint32_t length = 0;
    ASSERT_STREQ(string_get(1, &length), "world");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(string_get(2, nullptr), nullptr);
}

TEST(BytecodeLinkRegistries, VariablesAndFunctionsLinkToTheRegistries)
{
    // This test runs outside the fixture, so it chooses the resolver itself.
    g_link_resolver_test_seam = link_resolver_default();
    builtins_free();
    // Null can stand for the function because the test links the calls and does not run them.
    builtin_register("test_first", nullptr, 0);
    builtin_register("test_second", nullptr, 1);
    datafile::GameDesc d = load_fixture::sample_game();
    d.variables.resize(2);  // globals and instances: ids by slot
    // Listed in the opposite order to the registration, so the id has to come from the name and
    // not from the function's place in the file.
    d.functions = {{"test_second"}, {"test_first"}};
    // The resize cut off variable 2, so references to it must go as well.
    for (auto& c : d.codes)
        c.refs.erase(std::remove_if(c.refs.begin(), c.refs.end(), [](auto& r) { return !r.function && r.target == 2; }),
                     c.refs.end());
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    for (const auto& r : m.refs) {
        int32_t id = r.function ? builtin_find(d.functions[r.target].name.c_str())
                                : datafile::predicted_variable_id(d.variables[r.target]);
        ASSERT_GE(id, 0);
        EXPECT_EQ(datafile::peek_u32(bytes, r.operand), r.expected(uint32_t(id)));
    }
    EXPECT_EQ(global_name_find("score"), 0);
    // The registries outlive the test, so they are emptied for whatever runs next in this process.
    builtins_free();
    variable_tables_free();
}

TEST(DebugInfo, SectionsAreFoundAndBoundsChecked)
{
    datafile::DebugInfoDesc d;
    d.lines = {{{0, 1}, {8, 2}}, {}};
    d.sources = {"show_message(\"a\")", "exit"};
    d.instances = {"inst"};
    std::vector<uint8_t> bytes = datafile::build_debug_info(d);
    // The loader gets a malloc copy, which the test does not free itself; the vector stays
    // available for the damaged variant below.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    ASSERT_TRUE(debug_info_load(copy, uint32_t(bytes.size())));
    uint32_t count;
    const uint8_t* words;
    ASSERT_TRUE(debug_lines_get(0, count, words));
    // The count is in words, not pairs: {0, 1} and {8, 2} make the four words 0, 1, 8, 2. The
    // second number of each pair is therefore at byte 4 and byte 12.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(image_load_u32(words + 4), 1u);
    EXPECT_EQ(image_load_u32(words + 12), 2u);
    EXPECT_STREQ(debug_source_get(1), "exit");
    EXPECT_FALSE(debug_lines_get(9, count, words));
    EXPECT_EQ(debug_source_get(9), nullptr);
    debug_info_free();

    // A broken debug-info file is ignored, not a load error.
    bytes[4] ^= 1;
    copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    // Cleared first, so that the pending check below speaks for this load alone.
    load_error_clear();
    EXPECT_TRUE(debug_info_load(copy, uint32_t(bytes.size())));
    EXPECT_FALSE(load_error_pending());
    // The first load's tables were freed above, and the rejected file must not fill them again.
    EXPECT_FALSE(debug_lines_get(0, count, words));
    debug_info_free();
}

}  // namespace
