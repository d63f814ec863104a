// tests/tools/code_load_check_test.cpp: the writer runs the player's load-time check of code over a
// description's listings and refuses code the player would refuse, naming the description's line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tools/datafile/code_load_check.h"
#include "tools/datafile/room_writer.h"
#include "vm/instruction.h"

namespace fs = std::filesystem;

namespace {

// What the check says of a description; empty when it passes.
std::string refusal(const std::string& description)
{
    const datafile::WorldDesc world = datafile::parse_world_description(description);
    try {
        datafile::code_load_check(world);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// A try block whose catch code starts with the thrown value on top; `handler` is that code.
std::string guarded(const std::string& handler)
{
    return "header name=guard\n"                    // 1
           "function try_handler_push\n"            // 2
           "asm\n"                                  // 3
           ".code guarded\n"                        // 4
           "push.d -1\n"                            // 5
           "conv.d.v\n"                             // 6
           "push.i =catch\n"                        // 7
           "conv.i.v\n"                             // 8
           "call.i try_handler_push 2\n"            // 9
           "discard.v\n"                            // 10
           "exit.i\n"                               // 11
           "catch:\n"                               // 12
           + handler +                              // 13...
           "end\n";
}

// Code the player refuses at load is refused when the description is built, at the line of the
// instruction at fault and in the player's own words: a branch on a call's value, a call given
// fewer values than its count, two paths that meet with different stacks, a fault in a second
// asm block, in code of the older format (written with the older opcodes) and in a try block's
// catch code, which only a call of the try built-in leads to.
TEST(CodeLoadCheck, RefusesCodeThePlayerRefusesAtItsLine)
{
    const struct {
        std::string description;
        const char* line;   // the start of the message
        const char* fault;  // further in the message
    } cases[] = {
        {"header name=cave\nfunction file_exists\nasm\n.code cave_start\npush.s \"save.txt\"\nconv.s.v\n"
         "call.i file_exists 1\nbt found\nfound:\nexit.i\nend\nroom cave code=cave_start\n",
         "line 8: code 'cave_start': offset ", "needs a bool item as the condition, finds a value item"},
        {"header name=ring\noptions flags=0x4\nfunction audio_play\nasm\n.code ring\npushi.e 0\nconv.i.v\ndup.v 0\n"
         "dup.v 0\ncall.i audio_play 4\ndiscard.v\nexit.i\nend\n",
         "line 10: code 'ring': ", "needs a value item as an argument, the stack is empty"},
        {"header name=paths\nasm\n.code paths\npush.v self.x\npush.d 1\nconv.d.v\ncmp.v.v lt\nbf skip\npushi.e 1\n"
         "skip:\nexit.i\nend\n",
         "line 9: code 'paths': ", "on one path and [int32] (top last) on another"},
        {"header name=two\nasm\n.code first\nexit.i\nend\nobject o\nasm\n.code second\n\ndiscard.v\nexit.i\nend\n",
         "line 10: code 'second': ", "needs a value item as the item to drop, the stack is empty"},
        {"header name=old version=14 systems=1\nfunction file_exists\nasm\n.code old\npush.s \"f\"\nconv.s.v\n"
         "call.i file_exists 1\nbf no\nno:\nexit.i\nend\n",
         "line 8: code 'old': ", "needs a bool item as the condition, finds a value item"},
        {guarded("discard.s\nexit.i\n"), "line 13: code 'guarded': ",
         "needs a text item as the item to drop, finds a value item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string said = refusal(c.description);
        EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
        EXPECT_NE(said.find(c.fault), std::string::npos) << said;
    }
}

// Code the player takes builds: the catch code of a try block with the thrown value stored, a
// branch on a comparison, a call given its values. A code given as words is how a description
// makes a deliberately broken file: it is written as it stands, and so is a raw CODE chunk.
TEST(CodeLoadCheck, PassesCodeThePlayerTakesAndCodeGivenAsWords)
{
    char broken[64];
    std::snprintf(broken, sizeof broken, "code broken\nwords 0x%08X 0x%08X\n",
                  INSTR_SHAPE_BIT | instr_make(OP_DISCARD, DATA_VALUE, 0, 0, false),
                  INSTR_SHAPE_BIT | instr_make(OP_EXIT, DATA_INT32, 0, 0, false));
    const std::string passing[] = {
        guarded("pop.v.v global.caught\nexit.i\n"),
        "header name=ok\nfunction file_exists\nfunction debug_message\nasm\n.code start\npush.s \"f\"\nconv.s.v\n"
        "call.i file_exists 1\npushi.e 1\nconv.i.v\ncmp.v.v eq\nbf no\npush.s \"there\"\nconv.s.v\n"
        "call.i debug_message 1\ndiscard.v\nno:\nexit.i\nend\nroom r code=start\n",
        "header name=raw\n" + std::string(broken),
        // A raw CODE chunk is written in place of the listing's codes.
        "header name=chunk\nasm\n.code c\ndiscard.v\nexit.i\nend\nchunk CODE 00 00 00 00\n",
    };
    for (const std::string& description : passing) EXPECT_EQ(refusal(description), "") << description;
}

// The data-file tool runs the check: it stops with the line and writes no file.
TEST(CodeLoadCheck, TheToolRefusesAtTheLine)
{
    std::error_code ec;
    const fs::path tool = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "datafile" /
                          "datafile_build";
    if (ec || !fs::is_regular_file(tool)) GTEST_SKIP() << "needs the datafile_build tool";
    const fs::path dir = fs::path(::testing::TempDir()) / ("code_load_check_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "game.txt") << "header name=cave\nfunction file_exists\nasm\n.code cave_start\n"
                                       "push.s \"save.txt\"\nconv.s.v\ncall.i file_exists 1\nbt found\nfound:\n"
                                       "exit.i\nend\nroom cave code=cave_start\n";
    const std::string cmd = tool.string() + " " + (dir / "game.txt").string() + " " + (dir / "game.dat").string() +
                            " > " + (dir / "said.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::stringstream said;
    said << std::ifstream(dir / "said.txt").rdbuf();
    EXPECT_NE(status, 0);
    EXPECT_NE(said.str().find("datafile_build: line 8: code 'cave_start': offset "), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("(OP_BRANCH_TRUE, word 0x"), std::string::npos) << said.str();
    EXPECT_FALSE(fs::exists(dir / "game.dat"));
    fs::remove_all(dir);
}

}  // namespace
