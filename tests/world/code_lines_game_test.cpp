// tests/world/code_lines_game_test.cpp: a written game loaded beside a debug-info file: its codes
// carry their line tables and source texts, so the call stack names the source line of each call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "runtime/memory.h"
#include "tests/world/written_game.h"
#include "tools/datafile/datafile_writer.h"
#include "vm/call_stack.h"
#include "vm/interp.h"

namespace {

const char* const GAME = R"(
header name=code_lines systems=1 rooms=0
function test_report
function test_game_end
function test_stack
asm
.code start
call.i test_stack 0
discard.v
call.i test_stack 0
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object runner
event create 0 start
room only speed=30
instance 0 0 runner
)";

std::vector<std::string> g_stacks;

void builtin_test_stack(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    char* text = vm_call_stack_text();
    g_stacks.emplace_back(text);
    mem_free(text);
    value_set_real(result, 0);
}

void load_debug_info(const datafile::DebugInfoDesc& d)
{
    const std::vector<uint8_t> file = datafile::build_debug_info(d);
    auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(copy, file.data(), file.size());
    ASSERT_TRUE(debug_info_load(copy, uint32_t(file.size())));
}

CodeObject* code_named(const char* name)
{
    for (CodeObject* c = g_code_list_head; c; c = c->next)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

TEST(CodeLinesGame, LoadedCodesTakeTheirLinesFromTheDebugInfoFile)
{
    if (builtin_find("test_stack") < 0) builtin_register("test_stack", builtin_test_stack, 0);
    // Code 0 ("start"): its first call on source line 1, its second (byte 12) at position 9 of
    // a source whose second line starts at 6, so line 2.
    datafile::DebugInfoDesc d;
    d.lines = {{{0, 0}, {12, 9}}};
    d.sources = {"first\nsecond\n"};
    load_debug_info(d);
    ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
    CodeObject* start = code_named("start");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->line_table, nullptr);
    EXPECT_EQ(start->line_table->length, 16);
    EXPECT_STREQ(start->debug_text, "first\nsecond\n");

    g_stacks.clear();
    written_game::run(3);
    ASSERT_EQ(g_stacks.size(), 2u);
    EXPECT_EQ(g_stacks[0], "start:1\n");
    EXPECT_EQ(g_stacks[1], "start:2\n");
    written_game::unload();
    debug_info_free();

    // Without a debug-info file the codes have no line data: the call stack says -1.
    ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
    EXPECT_EQ(code_named("start")->line_table, nullptr);
    g_stacks.clear();
    written_game::run(3);
    ASSERT_EQ(g_stacks.size(), 2u);
    EXPECT_EQ(g_stacks[0], "start:-1\n");
    written_game::unload();
}

}  // namespace
