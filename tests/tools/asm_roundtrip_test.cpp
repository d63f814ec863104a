// tests/tools/asm_roundtrip_test.cpp: the byte-code assembler's encodings, its refusals, and listing -> bytes -> listing -> bytes round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "tools/asm/bytecode_asm.h"
#include "vm/instruction.h"

namespace {

uint32_t word_at(const AsmCode& code, size_t at)
{
    uint32_t w;
    std::memcpy(&w, code.bytes.data() + at, 4);
    return w;
}

AsmModule assemble(const std::string& text, const AsmSymbols& symbols = {})
{
    AsmModule m;
    AsmError err;
    EXPECT_TRUE(asm_assemble(text, symbols, m, err)) << "line " << err.line << ": " << err.message;
    return m;
}

}  // namespace

TEST(BytecodeAsm, EncodesInstructionWords)
{
    struct Case {
        const char* line;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"push.i 42", {0xC0020000u, 42}},
        {"push.e -5", {0xC00FFFFBu}},
        {"push.v self.a", {0xC005FFFFu, 0xA0000000u | 100000u}},
        {"push.v self.a[]", {0xC005FFFFu, 0x20000000u | 100000u}},
        {"push.v 100003.a", {0xC0050003u, 0xE0000000u | 100000u}},
        {"push.v stack.a", {0xC0050000u, 0x80000000u | 100000u}},
        {"push.v arg", {0x8005FFF3u}},
        {"push.v arg.2:5", {0xC005FFF3u, 0xA0000000u | 0x205u}},
        {"pop.v.i ~global.g", {0x4525FFFBu, 0xB0000000u | 100000u}},
        {"pushi.i 7", {0x84020007u}},
        {"swap.v", {0x055F0004u}},
        {"swap.s", {0x056F0002u}},
        {"dup.v 1", {0x86050001u}},
        {"add.v.d", {0x08050000u}},
        {"shr.i.i unsigned", {0x14220000u | 0x8000u}},
        {"cmp.d.v le", {0x15500200u}},
        {"conv.i.v", {0x07520000u}},
        {"call.i 12 2", {0xD9020002u, 12}},
        {"call.v 3", {0x99050003u}},
        {"ret.v", {0x9C050000u}},
        {"break -1", {0xFFFFFFFFu}},
        {"L: b L", {0xB6000000u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AsmModule m = assemble(std::string(".instvar a\n.global g\n") + c.line);
        ASSERT_EQ(m.codes.size(), 1u);
        const AsmCode& code = m.codes[0];
        ASSERT_EQ(code.bytes.size(), c.words.size() * 4);
        for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(word_at(code, i * 4), c.words[i]) << "word " << i;
    }
}

TEST(BytecodeAsm, StackCountsFollowTheItemSizes)
{
    // swap counts the item size in 4-byte words: a text item is a whole pointer, and an int32
    // item takes an 8-byte slot like every item.
    AsmModule m = assemble("swap.s\nswap.i\nswap.d\nswap.v");
    EXPECT_EQ(instr_immediate(word_at(m.codes[0], 0)), vm_type_stack_size(DATA_STRING) / 4);
    EXPECT_EQ(instr_immediate(word_at(m.codes[0], 4)), 2);
    EXPECT_EQ(instr_immediate(word_at(m.codes[0], 8)), 2);
    EXPECT_EQ(instr_immediate(word_at(m.codes[0], 12)), 4);
}

TEST(BytecodeAsm, BranchesAndTables)
{
    AsmModule m = assemble(R"(
.code first
.local i
top:
    push.s "hi"
    push.s "hi"         ; interned once
    bt done
    b top
done:
.code second
    push.s "other"
)");
    ASSERT_EQ(m.codes.size(), 2u);
    EXPECT_EQ(m.strings, (std::vector<std::string>{"hi", "other"}));
    const AsmCode& first = m.codes[0];
    EXPECT_EQ(first.locals, std::vector<std::string>{"i"});
    EXPECT_EQ(first.locals_count, 1u);
    // bt at offset 16 jumps to the end (24); b at 20 back to 0.
    EXPECT_EQ(instr_branch_displacement(word_at(first, 16)), 8);
    EXPECT_EQ(instr_branch_displacement(word_at(first, 20)), -20);
}

TEST(BytecodeAsm, RefusesBadListings)
{
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"push.i", 1, "operands"},
        {"frob.i 1", 1, "unknown instruction"},
        {"nop\n", 1, "unknown instruction"},
        {"push.q 1", 1, "type suffix"},
        {"push.i 1\nb nowhere", 2, "unknown label"},
        {"push.v nobody.x", 1, "specifier"},
        {"push.v 40000.x", 1, "out of range"},
        {"push.s \"open", 1, "unterminated"},
        {"call.i nothing 0", 1, "unknown function"},
        {"L:\nL:", 2, "twice"},
        {"push.i 99999999999", 1, "bad integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AsmModule m;
        m.strings.push_back("kept");
        AsmError err;
        EXPECT_FALSE(asm_assemble(c.text, {}, m, err));
        EXPECT_EQ(err.line, c.line);
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        EXPECT_EQ(m.strings, std::vector<std::string>{"kept"});  // a refused listing changes nothing
        EXPECT_TRUE(m.codes.empty());
    }
}

TEST(BytecodeAsm, NamesStandForObjectsAndNamedConstants)
{
    AsmSymbols symbols;
    symbols.objects = {{"hero", 2}, {"coin", 5}};
    symbols.constants = {{"vk_left", 37}, {"big", 70000}, {"half", 0.5}, {"coin", 99}};
    // Each named line assembles to the bytes of its numbered twin; an object's name wins over a
    // constant of the same name.
    const std::pair<const char*, const char*> same[] = {
        {"push.v hero.x", "push.v 2.x"},     {"pop.v.v coin.y", "pop.v.v 5.y"}, {"pushi.e vk_left", "pushi.e 37"},
        {"push.e hero", "push.e 2"},         {"push.i big", "push.i 70000"},   {"push.l vk_left", "push.l 37"},
        {"push.d half", "push.d 0.5"},       {"push.f vk_left", "push.f 37"},  {"pushi.e coin", "pushi.e 5"},
    };
    for (const auto& [named, numbered] : same) {
        SCOPED_TRACE(named);
        EXPECT_EQ(assemble(named, symbols).codes.at(0).bytes, assemble(numbered, symbols).codes.at(0).bytes);
    }
    const std::pair<const char*, const char*> refused[] = {
        {"pushi.e big", "cannot hold"},
        {"push.i half", "cannot hold"},
        {"push.v heor.x", "unknown instance specifier 'heor': no object"},
        {"pushi.e vk_lfet", "unknown name 'vk_lfet'"},
        {"push.d 1.5x", "bad real"},
    };
    for (const auto& [text, says] : refused) {
        SCOPED_TRACE(text);
        AsmModule m;
        AsmError err;
        EXPECT_FALSE(asm_assemble(text, symbols, m, err));
        EXPECT_NE(err.message.find(says), std::string::npos) << err.message;
    }
}

TEST(BytecodeAsm, SymbolsNameBuiltinsAndFunctions)
{
    AsmSymbols symbols;
    symbols.builtin_variables["x"] = 7;
    symbols.functions["show"] = 42;
    AsmModule m = assemble("push.v self.x\ncall.i show 1\npush.v self.y", symbols);
    EXPECT_EQ(varref_id(word_at(m.codes[0], 4)), 7);
    EXPECT_EQ(word_at(m.codes[0], 12), 42u);
    EXPECT_EQ(varref_id(word_at(m.codes[0], 20)), 100000);  // y: first instance variable
    const std::string listing = asm_disassemble(m, symbols);
    EXPECT_NE(listing.find("push.v self.x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("call.i show 1"), std::string::npos) << listing;
}

// Listing -> bytes -> listing -> bytes gives the same bytes and tables, including
// words the canonical forms cannot express (they come back as raw words).
TEST(BytecodeAsm, DisassemblyRoundTrips)
{
    const char* listing = R"(
.global score lives
.instvar hp
.function show 12
.code main
.args 2
.flags 1
.local i total
    push.d 0.1
    push.f -2.5
    push.l -9000000000
    push.b 1
    push.s "a \"quoted\"\ttext\n"
    push.g 3
    push.e 12
    push.v self.hp
    push.v other.hp[]
    push.v all.hp
    push.v noone.hp
    push.v globalorself.score
    push.v localorself.i
    push.v member.hp
    push.v memberkey.hp
    push.v globalchain.lives
    push.v scopechain.total
    push.v arg.1:3
    push.v unset
    push.v 5.hp
    push.v 100004.hp
    push.v stack.hp[]
    pushloc.v local.i
    pushglb.v global.score
    pushbltn.v self.#12
    pushi.i -3
    pop.v.v ~local.total
    pop.i.d self.hp
    pop.v.x member.hp
    swap.v
    dup.v 0x12
    conv.i.v mode=1
    add.v.v
    shr.l.l unsigned
    cmp.s.s ne
    cmp.v.v 12
loop:
    bt loop
    bf out
    pushenv out
    popenv loop
    call.i show 2
    call.i 100001 0
    call.v 1
    ret.v
    exit.i
    discard.s
    break -1
    .word 0xFF0F0000
    .word 0x0805FFFF
out:
)";
    AsmModule first = assemble(listing);
    const std::string text = asm_disassemble(first);
    AsmModule second = assemble(text);
    ASSERT_EQ(second.codes.size(), first.codes.size()) << text;
    EXPECT_EQ(second.codes[0].bytes, first.codes[0].bytes) << text;
    EXPECT_EQ(second.codes[0].locals, first.codes[0].locals);
    EXPECT_EQ(second.codes[0].argument_word(), first.codes[0].argument_word());
    EXPECT_EQ(second.strings, first.strings);
    EXPECT_EQ(second.globals, first.globals);
    EXPECT_EQ(second.instance_variables, first.instance_variables);
    // The non-canonical word stays raw; the known ones are listed by name.
    EXPECT_NE(text.find(".word 0x0805FFFF"), std::string::npos) << text;
    EXPECT_NE(text.find("push.v localorself.i"), std::string::npos) << text;
    EXPECT_NE(text.find("bt L"), std::string::npos) << text;
    // A second trip is stable text.
    EXPECT_EQ(asm_disassemble(second), text);
}

// A call of a code with flags bit 0 as a function value keeps its arguments object in local slot 0,
// where the function values the code makes read their outer arguments: the code's own locals
// start at slot 1, and the code declares the slot among its locals.
TEST(BytecodeAsm, ArgumentsObjectKeepsLocalSlotZero)
{
    struct Case {
        const char* listing;
        std::vector<std::string> locals;
        uint32_t count;
        std::vector<int32_t> ids;  ///< the variable ids of the code's references, in order
    };
    const Case cases[] = {
        {".flags 1\n", {"arguments"}, 1, {}},
        {".flags 1\n.local box\npop.v.v local.box\npush.v scopechain.count\n", {"arguments", "box", "count"}, 3,
         {100001, 100002}},
        // Every flag word with bit 0; .locals counts slot 0 among its slots.
        {".flags 7\n.locals 4\npushloc.v local.box\n", {"arguments", "box"}, 4, {100001}},
        {".locals 4\n.flags 5\n.local box\npush.v localorself.box\n", {"arguments", "box"}, 4, {100001}},
        // The slot may be read by its name.
        {".flags 3\npush.v local.arguments\npush.v local.box\n", {"arguments", "box"}, 2, {100000, 100001}},
        // Without bit 0 the locals start at slot 0, and #100000 is the first of them.
        {".flags 6\n.local box\npop.v.v local.box\npush.v local.#100000\n", {"box"}, 1, {100000, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        AsmModule m = assemble(std::string(".code f\n") + c.listing);
        ASSERT_EQ(m.codes.size(), 1u);
        const AsmCode& code = m.codes[0];
        EXPECT_EQ(code.locals, c.locals);
        EXPECT_EQ(code.locals_count, c.count);
        std::vector<int32_t> ids;
        for (size_t at = 0; at + 8 <= code.bytes.size(); at += 8) ids.push_back(varref_id(word_at(code, at + 4)));
        EXPECT_EQ(ids, c.ids);
    }
}

// A listing that would have the code's own local, or a store, in the arguments object's slot is
// refused, naming the code and the line; the slot is the code's to use without bit 0.
TEST(BytecodeAsm, RefusesALocalInTheArgumentsObjectsSlot)
{
    struct Case {
        const char* listing;
        int line;
        const char* says;
    };
    const Case cases[] = {
        // Locals placed before the flags are known.
        {".code f\n.local box\n.flags 1\npop.v.v local.box\n", 2, "places local 'box'"},
        {".code f\npush.v local.box\n.flags 1\n", 2, "places local 'box'"},
        // The slot by its number, in every form that reaches the locals.
        {".code f\n.flags 1\n.local box\npop.v.v local.#100000\n", 4, "#100000"},
        {".code f\n.flags 1\npushloc.v local.#100000\n", 3, "#100000"},
        {".code f\n.flags 1\npush.v scopechain.#100000\n", 3, "#100000"},
        {".code f\n.flags 1\npush.v localorself.#100000\n", 3, "#100000"},
        // A store by its name, and a local of the code given its name.
        {".code f\n.flags 1\npush.d 1\nconv.d.v\npop.v.v local.arguments\n", 5, "stored into"},
        {".code f\n.flags 1\npush.d 1\nconv.d.v\npop.v.v scopechain.arguments\n", 5, "stored into"},
        {".code f\n.flags 1\n.local arguments\n", 3, "another name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        AsmModule m;
        AsmError err;
        EXPECT_FALSE(asm_assemble(std::string(c.listing) + ".code g\n", {}, m, err));
        EXPECT_EQ(err.line, c.line);
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        EXPECT_EQ(err.message.rfind("code f: ", 0), 0u) << err.message;
        EXPECT_NE(err.message.find("slot 0, which holds the arguments object"), std::string::npos) << err.message;
        EXPECT_TRUE(m.codes.empty());
    }
    // Deleting the slot stores nothing; without bit 0 the slot is an ordinary local.
    for (const char* fine : {".code f\n.flags 1\npop.v.x local.arguments\n",
                             ".code f\n.flags 2\n.local box\npop.v.v local.#100000\n"}) {
        SCOPED_TRACE(fine);
        assemble(fine);
    }
}

// The disassembly of a code with bit 0 leaves the implied slot out of its locals and names the
// code's own locals, which come back in the same slots.
TEST(BytecodeAsm, ArgumentsObjectSlotRoundTrips)
{
    AsmModule first = assemble(".code f\n.args 1\n.flags 1\n.local box\npush.v local.arguments\n"
                               "pop.v.v local.box\npush.v scopechain.box\nret.v\n");
    const std::string text = asm_disassemble(first);
    EXPECT_EQ(text.find(".local arguments"), std::string::npos) << text;
    EXPECT_NE(text.find(".flags 1\n.local box\n"), std::string::npos) << text;
    EXPECT_NE(text.find("push.v local.arguments"), std::string::npos) << text;
    EXPECT_NE(text.find("pop.v.v local.box"), std::string::npos) << text;
    AsmModule second = assemble(text);
    ASSERT_EQ(second.codes.size(), 1u);
    EXPECT_EQ(second.codes[0].bytes, first.codes[0].bytes);
    EXPECT_EQ(second.codes[0].locals, (std::vector<std::string>{"arguments", "box"}));
    EXPECT_EQ(second.codes[0].locals_count, 2u);
    EXPECT_EQ(asm_disassemble(second), text);
}

TEST(BytecodeAsm, DisassemblesArbitraryBytesExactly)
{
    // Random words (with operands cut at the end) must come back byte for byte.
    uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        AsmModule m;
        AsmCode& code = m.codes.emplace_back();
        code.name = "noise";
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245u + 12345u;
            for (int b = 0; b < 4; ++b) code.bytes.push_back(uint8_t(seed >> (8 * b)));
        }
        const std::string text = asm_disassemble(m);
        AsmModule back;
        AsmError err;
        ASSERT_TRUE(asm_assemble(text, {}, back, err)) << err.line << ": " << err.message << "\n" << text;
        EXPECT_EQ(back.codes.at(0).bytes, code.bytes) << text;
    }
}

// The command-line tool: assemble to a file, list it back, and refuse a bad listing.
TEST(BytecodeTool, AssemblesAndListsFiles)
{
    // The tool sits in the build tree: PLAYER_BINARY_DIR, or beside the tests folder.
    std::string root;
    if (const char* bin = std::getenv("PLAYER_BINARY_DIR")) {
        root = bin;
    } else {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        root = self;
        root = root.substr(0, root.rfind('/'));  // .../tests
        root = root.substr(0, root.rfind('/'));  // the build tree
    }
    const std::string tool = root + "/tools/asm/bytecode_tool";
    const std::string dir = ::testing::TempDir();
    const std::string listing = dir + "asm_tool.lst", bytes = dir + "asm_tool.bin", out = dir + "asm_tool.out";
    {
        FILE* f = std::fopen(listing.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(".code main\ntop:\n push.d 1.5\n discard.d\n b top\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system((tool + " asm " + listing + " main " + bytes).c_str()), 0);
    ASSERT_EQ(std::system((tool + " dis-bin " + bytes + " > " + out).c_str()), 0);
    std::string text;
    {
        FILE* f = std::fopen(out.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    EXPECT_NE(text.find("push.d 1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("b L0"), std::string::npos) << text;
    {
        FILE* f = std::fopen(listing.c_str(), "w");
        std::fputs("push.q 1\n", f);
        std::fclose(f);
    }
    EXPECT_NE(std::system((tool + " asm " + listing + " 2>/dev/null").c_str()), 0);
}
