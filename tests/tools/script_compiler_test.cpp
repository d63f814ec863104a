// tests/tools/script_compiler_test.cpp: the whole-game tests' script compiler: compiled scripts run
// in the interpreter and answer what their text says, calls and names become the right words,
// bad script text is a clear error naming the code and line, and GameText's descriptions build.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/vm/vm_test_util.h"
#include "tools/datafile/room_writer.h"
#include "tools/game_listing/game_text.h"

using game_listing::compile;
using game_listing::GameText;
using game_listing::Names;
using vmtest::real;
using vmtest::real_of;
using vmtest::World;

namespace {

// Compiles `source` as script `name` with `args` arguments, assembles it into `w` and runs it.
double run_script(World& w, const std::string& source, std::vector<ScriptValue> args = {}, int mode = 0)
{
    Names names;
    const std::string listing = compile("s", source, names, int(args.size()), mode);
    // The undefined a script answers when it runs off its end is read through global_object; the
    // scripts here all return first, so the call is never made.
    EXPECT_EQ(names.functions, std::set<std::string>{"global_object"}) << listing;
    w.symbols.functions["global_object"] = 0;
    w.load(listing);
    ScriptValue r = w.run("s", nullptr, nullptr, std::move(args));
    return real_of(r);
}

// The message of the error compiling `source` as an event code, or "" when it compiled.
std::string compile_error(const std::string& source, Names names = {})
{
    try {
        compile("c", source, names);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ScriptCompiler, StatementsRunAsWritten)
{
    struct Case {
        const char* source;
        double result;
    };
    const Case cases[] = {
        {"var t = 0; for (var i = 0; i < 5; i++) { if (i == 3) continue; t += i; } return t;", 7},
        {"var n = 0; while (true) { n++; if (n >= 4) break; } return n;", 4},
        {"var n = 0; repeat (3) n += 2; return n;", 6},
        {"var n = 0; repeat (0) n = 9; return n;", 0},
        // break leaves the inner loop only; continue in a for still runs the step
        {"var t = 0; for (var i = 0; i < 3; i++) for (var j = 0; j < 10; j++) { if (j == 2) break; t++; } return t;", 6},
        {"var i = 0, t = 0; for (; i < 4;) { i++; if (i == 2) continue; t += 10; } return t;", 30},
        {"var a = 5; if (a > 3) a = 1; else a = 2; return a;", 1},
        {"var a = 1; if (a > 3) a = 10; else { a = 20; } return a;", 20},
        {"var a = 1; if (a > 3) a = 10; return a;", 1},
        {"var a = 7; a -= 2; a *= 3; a /= 5; return a;", 3},
        {"var a; a = 2; a--; a++; a++; return a;", 3},
        {"var a = 1; { var b = 2; a += b; } ; return a;", 3},
        {"global.g = 5; return global.g + 1;", 6},
        {"return 4; return 5;", 4},
    };
    for (const Case& c : cases) {
        World w;
        EXPECT_EQ(run_script(w, c.source), c.result) << c.source;
    }
}

TEST(ScriptCompiler, ExpressionsFollowPrecedenceAndAssociativity)
{
    struct Case {
        const char* expression;
        double result;
    };
    const Case cases[] = {
        {"1 + 2 * 3", 7},         {"(1 + 2) * 3", 9},    {"10 - 4 - 3", 3},     {"12 / 2 / 3", 2},
        {"7 div 2", 3},           {"7 % 4", 3},          {"1 << 3 | 1", 9},     {"6 & 3 ^ 1", 3},
        {"-2 * -3", 6},           {"0x1F + .5", 31.5},   {"1 ? 2 : 3", 2},      {"0 ? 2 : 1 ? 4 : 5", 4},
        {"3 == 3", 1},            {"2 != 2", 0},         {"2 >= 3", 0},         {"!(1 < 2)", 0},
        {"1 < 2 && 2 < 1", 0},    {"1 > 2 || 2 > 1", 1}, {"1 + 2 == 3 && !false", 1},
        {"argument0 - argument1", 6},
    };
    for (const Case& c : cases) {
        World w;
        EXPECT_EQ(run_script(w, std::string("return ") + c.expression + ";", {real(10), real(4)}), c.result)
            << c.expression;
    }
}

TEST(ScriptCompiler, TheEcmascriptModeCompilesToCodeThatRuns)
{
    World w;
    EXPECT_EQ(run_script(w, "var t = 0; for (var i = 0; i < 4; i++) if (i !== 2) t += i * 2; return t;", {}, 1), 8);
}

TEST(ScriptCompiler, CallsPushTheirArgumentsLastFirstAndAreDeclared)
{
    World w;
    Names names;
    names.scripts["sub"] = 0;
    const std::string listing = compile("sub", "return argument0 - argument1;", names, 2) +
                                compile("main", "return sub(10, 4) * 2;", names, 0);
    EXPECT_EQ(names.functions, (std::set<std::string>{"global_object", "sub"}));
    w.symbols.functions = {{"sub", 100000}, {"global_object", 0}};
    w.load(listing);
    w.scripts({"sub"});
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 12);
}

TEST(ScriptCompiler, NamesBecomeTheirWords)
{
    Names names;
    names.constants = {{"obj_wall", 2}, {"rm_start", 0}};
    names.scripts["helper"] = 3;
    const std::string listing = compile("c",
                                        "var l = rm_start; speed = 2; obj_wall.hp = 3; global.n = argument1; "
                                        "other.x = JSON; l = (l)::hp; f = fn helper; draw(1, 'a\\n');",
                                        names);
    for (const char* word : {".code c\n", ".local l\n", "push.d 0\n", "pop.v.v self.speed", "pop.v.v 2.hp",
                             "push.v arg.1", "pop.v.v global.n", "call.i global_object 0", "push.v member.JSON",
                             "push.v stack.hp", "push.i 100003", "call.i function_make 1", "push.s \"a\\n\"",
                             "exit.i\n"})
        EXPECT_NE(listing.find(word), std::string::npos) << word << " in\n" << listing;
    // The last argument is pushed first.
    EXPECT_LT(listing.find("push.s \"a\\n\""), listing.find("push.d 1\n"));
    EXPECT_EQ(names.functions, (std::set<std::string>{"draw", "function_make", "global_object"}));
    // An event code has no argument line; a script with arguments has one.
    EXPECT_EQ(listing.find(".args"), std::string::npos);
    EXPECT_NE(compile("s", "return 1;", names, 2).find(".args 2\n"), std::string::npos);
}

TEST(ScriptCompiler, BadScriptTextIsAnErrorNamingCodeAndLine)
{
    Names names;
    names.constants["obj_wall"] = 0;
    struct Case {
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {"a = ;", "code c: line 1: expected an expression (at ';')"},
        {"a = (", "code c: line 1: expected an expression"},
        {"if (a) {\n b = 1;", "code c: line 2: unclosed block"},
        {"x = 'abc", "code c: line 1: unclosed text"},
        {"x = \"\\u12", "code c: line 1: unclosed text"},
        {"\n\nbreak;", "code c: line 3: break or continue outside a loop"},
        {"obj_wall = 1;", "code c: line 1: cannot assign to obj_wall"},
        {"Math += 1;", "code c: line 1: cannot assign to Math"},
        {"f() = 1;", "code c: line 1: not something to assign to"},
        {"x = fn nothing;", "code c: line 1: fn names no script: nothing"},
        {"var 3;", "code c: line 1: expected a name"},
        {"a = {1: 2};", "code c: line 1: expected a property name"},
        {"a = 1", "code c: line 1: expected ';'"},
        {"try { } a = 1;", "code c: line 1: expected 'catch'"},
        {"# = 1;", "code c: line 1: expected an expression (at '#')"},
        // Text nested deeper than the compiler can follow is refused, not a crash.
        {"a = " + std::string(100000, '(') + "1;", "nested too deeply"},
        {"a = " + std::string(100000, '!') + "1;", "nested too deeply"},
        {std::string(100000, '{'), "nested too deeply"},
        {[] {
             std::string s = "a = 1";
             for (int i = 0; i < 100000; ++i) s += " + 1";
             return s + ";";
         }(),
         "nested too deeply"},
        {[] {
             std::string s = "a = b";
             for (int i = 0; i < 100000; ++i) s += ".c";
             return s + ";";
         }(),
         "nested too deeply"},
    };
    for (const Case& c : cases) {
        const std::string error = compile_error(c.source, names);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source.substr(0, 40) << " gave: " << error;
    }
    // Deep enough for a game author's code is still fine.
    EXPECT_EQ(compile_error("a = " + std::string(50, '(') + "1" + std::string(50, ')') + ";"), "");
}

TEST(GameTextDescription, BuildsADataFileWithEveryCodeScriptAndCallDeclared)
{
    GameText game("name=t");
    game.builtins("x y")
        .code("ev_a", "x = obj_b; show(y);")
        .script("scr_add", 2, "return argument0 + argument1;")
        .code("ev_b", "global.s = scr_add(1, 2); global.f = fn scr_add;")
        .listing(".code ev_raw\npush.d 1\nconv.d.v\ncall.i debug_message 1\ndiscard.v\nexit.i")
        .lines("object obj_a\nevent create 0 ev_a\nobject obj_b\nevent step 0 ev_b\nevent draw 0 ev_raw\nroom rm\n"
               "instance 0 0 obj_a");
    const std::string text = game.text();
    // Objects count from 0 in the order their lines stand: obj_b is object 1.
    EXPECT_NE(text.find("push.d 1\n    conv.d.v\n    pop.v.v self.x"), std::string::npos) << text;
    for (const char* line : {"builtin x y\n", "function debug_message\n", "function function_make\n",
                             "function scr_add\n", "function show\n", "script scr_add scr_add\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // The data-file tool reads and builds it as datafile_build does.
    datafile::WorldDesc world;
    ASSERT_NO_THROW(world = datafile::parse_world_description(text)) << text;
    std::vector<uint8_t> bytes;
    ASSERT_NO_THROW(bytes = datafile::build_world(world)) << text;
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(world.game.codes.size(), 4u);
}

TEST(GameTextDescription, ACodeThatDoesNotCompileIsAnError)
{
    GameText game("name=t");
    game.code("ev_bad", "x = ;");
    EXPECT_THROW(game.text(), std::invalid_argument);
}
