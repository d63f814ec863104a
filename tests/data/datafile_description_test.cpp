// tests/data/datafile_description_test.cpp: the writer's readable description, with assembled byte code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "data/game_options.h"
#include "runtime/builtin_registry.h"
#include "runtime/variable_registry.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"

namespace {

const char* const DESCRIPTION = R"(# a small game
header name=asmgame game_id=77 rooms=3,1 width=320 height=240
string hello
function test_fn
asm
.code main
.global score
push.v global.score
push.s "hello"
conv.s.v
call.i test_fn 2
pushi.e 3
pop.v.i global.score
exit.i
.code other
call.i test_fn 0
exit.i
end
options flags=0x10 value_a=5
constant LIVES 3
keys k
language en - v
chunk ZZZZ 01 02
)";

TEST(DatafileDescription, AssembledGameLoadsAndLinksToTheRegistries)
{
    datafile::GameDesc d = datafile::parse_description(DESCRIPTION);
    ASSERT_EQ(d.codes.size(), 2u);
    ASSERT_EQ(d.variables.size(), 1u);
    EXPECT_EQ(d.variables[0].name, "score");
    EXPECT_EQ(d.strings, (std::vector<std::string>{"hello"}));
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);

    g_link_resolver_test_seam = link_resolver_default();
    builtins_free();
    builtin_register("unrelated", nullptr, 0);
    builtin_register("test_fn", nullptr, -1);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_game_id, 77u);
    EXPECT_EQ(g_room_order, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(g_option_value_a, 5);
    EXPECT_EQ(g_option_constant_names, (std::vector<std::string>{"LIVES"}));
    ASSERT_EQ(m.refs.size(), 2u);
    for (const auto& r : m.refs) EXPECT_EQ(datafile::peek_u32(bytes, r.operand), uint32_t(builtin_find("test_fn")));
    EXPECT_EQ(global_name_find("score"), 0);
    builtins_free();
    variable_tables_free();
}

// With object references one numbering holds every variable: the globals take the slots after
// the instance variables (a global named like an instance variable takes its slot), and the
// code's references to them move along. A reference written as a number past the globals table
// already names a shared slot and stays where it points.
TEST(DatafileDescription, GlobalsFollowTheInstanceVariablesUnderObjectReferences)
{
    datafile::GameDesc d = datafile::parse_description(R"(header flags=0x8000
asm
.global score b
.instvar a b
.code main
push.v global.score
push.v globalchain.score
push.v globalchain.#100002
push.v global.#100000
push.v self.b
push.v global.b
exit.i
end
)");
    std::vector<std::tuple<std::string, int32_t, int32_t>> slots;
    for (const datafile::VariableDesc& v : d.variables) slots.emplace_back(v.name, v.kind, v.slot);
    EXPECT_EQ(slots, (std::vector<std::tuple<std::string, int32_t, int32_t>>{
                         {"a", -1, 0}, {"b", -1, 1}, {"score", -5, 2}, {"b", -5, 1}}));
    ASSERT_EQ(d.codes.size(), 1u);
    std::vector<int32_t> ids;
    for (size_t i = 1; i < 12; i += 2) ids.push_back(int32_t(d.codes[0].words[i] & 0x0FFFFFFF));
    EXPECT_EQ(ids, (std::vector<int32_t>{100002, 100002, 100002, 100002, 100001, 100001}));
}

// A code whose calls as a function value build an arguments object keeps that object in local
// slot 0: the writer declares the slot among the code's locals (its count and its names) and lays
// the code's own locals after it, and refuses a description that puts one of them there.
TEST(DatafileDescription, ACodeWithAnArgumentsObjectKeepsLocalSlotZeroForIt)
{
    datafile::GameDesc d = datafile::parse_description("asm\n.code make\n.args 1\n.flags 1\n.local box\n"
                                                       "push.d 1\nconv.d.v\npop.v.v local.box\nexit.i\nend\n");
    ASSERT_EQ(d.codes.size(), 1u);
    EXPECT_EQ(d.codes[0].locals, 2);
    EXPECT_EQ(d.codes[0].arguments, 1 | 1 << 13);
    EXPECT_EQ(d.codes[0].words.at(5) & 0x0FFFFFFF, 100001u);  // the store into box
    EXPECT_EQ(d.code_locals, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                 {"make", {"arguments", "box"}}}));
    try {
        datafile::parse_description("asm\n.code make\n.local box\n.flags 1\npop.v.v local.box\nend\n");
        ADD_FAILURE() << "a local in the arguments object's slot was written";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("line 3: code make: local slot 0, which holds the arguments object", 0), 0u)
            << e.what();
    }
}

TEST(DatafileDescription, MistakesNameTheirLine)
{
    for (auto [text, line] : {std::pair{"header version=x\n", "line 1"}, std::pair{"\nvariable a -5\n", "line 2"},
                              std::pair{"code a\nref 0 variable nothere\n", "line 2"},
                              std::pair{"function f\nasm\n.code c\nbogus.i 1\nend\n", "line 4"},
                              // A listing line of a second asm block, past the statements between.
                              std::pair{"asm\n.code a\nexit.i\nend\nstring s\nasm\n.code b\nbogus.i 1\nend\n", "line 8"},
                              std::pair{"asm\n.code c\n", "asm block without end"}}) {
        try {
            datafile::parse_description(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
        }
    }
}

// A listing may name the game's objects (as instance specifiers and numbers) and the player's named
// constants, keys among them; the same listing written with the numbers assembles to the same code.
// An asset name the description does not define is refused as such, not as a bad number.
TEST(DatafileDescription, ListingsAndInstancesNameObjectsAndKeys)
{
    const std::string objects = "object ghost\nobject hero\nroom r\ninstance 0 0 hero\n";
    const auto code_of = [&](const std::string& listing) {
        return datafile::parse_world_description("asm\n.code main\n" + listing + "exit.i\nend\n" + objects).game.codes.at(0).words;
    };
    EXPECT_EQ(code_of("push.v hero.x\npushi.e vk_left\npushi.e ghost\n"), code_of("push.v 1.x\npushi.e 37\npushi.e 0\n"));
    for (auto [text, says] : {std::pair{"instance 0 0 heor\n", "line 5: unknown object heor"},
                              std::pair{"object ghost sprite=ghosst\n", "line 5: unknown sprite ghosst"},
                              std::pair{"asm\n.code c\nexit.i\nend\nobject coin\nevent collision hreo c\n",
                                        "line 10: unknown object hreo"},
                              std::pair{"asm\n.code c\npush.v heor.x\nend\n", "line 7: unknown instance specifier 'heor'"},
                              std::pair{"asm\n.code c\npushi.e vk_lft\nend\n", "line 7: unknown name 'vk_lft'"}}) {
        try {
            datafile::parse_world_description(objects + text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

}  // namespace

namespace {

// What a newcomer mistypes is refused at its line with what to write instead: a built-in variable
// the player does not have (with the names it may have meant), a built-in called without its
// function line, a call with a number of arguments the built-in does not take, a misspelt function
// on a call line (with the names it may have meant), comparison kind or event type (with the words
// expected). Every asset may be
// named where a number is pushed, and keys in event lines.
TEST(DatafileDescription, MistypedDescriptionsSayWhatToWrite)
{
    const std::string room = "object o\nroom r\n";
    const auto listing = [](const std::string& body) { return "asm\n.code c\n" + body + "exit.i\nend\n"; };
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"header name=t\nbuiltin x y hspeed vspeed\n",
         "line 2: unknown built-in variable 'hspeed' (nearest: horizontal_speed, speed)"},
        {"builtin xx\n", "line 1: unknown built-in variable 'xx' (nearest: x)"},
        {listing("push.d 1\nconv.d.v\ncall.i string 1\ndiscard.v\n"),
         "line 5: unknown function 'string': it is a built-in: add the line 'function string' to the description"},
        {"function random_int_range\n" + listing("pushi.e 1\nconv.i.v\ncall.i random_int_range 1\ndiscard.v\n"),
         "line 6: call of random_int_range with 1 argument: the built-in takes 2"},
        {"function draw_text\n" + listing("pushi.e 1\nconv.i.v\ndup.v 0\ncall.i draw_text 2\ndiscard.v\n"),
         "line 7: call of draw_text with 2 arguments: the built-in takes 3"},
        {listing("pushi.e cav\n") + "room cave\n", "line 3: unknown name 'cav'"},
        {"object o\nevent keyboard vk_lft c\n" + listing("") + "room r\n", "line 2: unknown name vk_lft"},
        {"function draw_circle\n" + listing("call.i drwa_circle 0\ndiscard.v\n"),
         "line 4: unknown function 'drwa_circle' (nearest: draw_circle"},
        {listing("push.v self.x\npush.v self.y\ncmp.v.v gte\ndiscard.b\n"),
         "line 5: unknown comparison kind 'gte': expected lt, le, eq, ne, ge or gt (or a number 0 to 15)"},
        {"object p\nevent stp 0 c\n" + listing(""),
         "line 2: unknown event type 'stp' (nearest: step): expected one of create, destroy, alarm, step, collision, "
         "keyboard, mouse, other, draw, keypress, keyrelease, cleanup, gesture, precreate, or a number"},
    };
    for (const auto& c : cases) {
        try {
            datafile::parse_world_description(c.text + room);
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // A script of the file takes a built-in's name over, with its own argument count; more
    // arguments than a built-in reads build, and so does a call of a built-in declared unchecked
    // (a game that tests what the player does with a missing argument).
    for (const std::string& text :
         {"function string\n" + listing("call.i string 0\ndiscard.v\n") + "script string c\n",
          "function random\n" + listing("pushi.e 1\nconv.i.v\ndup.v 0\ncall.i random 2\ndiscard.v\n"),
          "function string unchecked\n" + listing("call.i string 0\ndiscard.v\n")})
        EXPECT_NO_THROW(datafile::parse_world_description(text + room)) << text;
    // Rooms, timelines, paths and sounds by name give the same code as their indices; a key names
    // a keyboard event's number.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("described_assets_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream wav(dir / "ding.wav", std::ios::binary);
        const char header[] = "RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0data\x04\0\0\0\0\0\0\0";
        wav.write(header, sizeof header - 1);
    }
    const std::string assets = "room start\nroom cave\ntimeline waves\npath route\nsound bell ding.wav\nsound ding ding.wav\n";
    const auto parsed = [&](const std::string& body, const std::string& key) {
        return datafile::parse_world_description(listing(body) + "object o\nevent keyboard " + key + " c\n" + assets,
                                                 dir.string());
    };
    const datafile::WorldDesc named = parsed("pushi.e cave\npushi.e waves\npushi.e route\npushi.e ding\n", "vk_left");
    const datafile::WorldDesc numbered = parsed("pushi.e 1\npushi.e 0\npushi.e 0\npushi.e 1\n", "37");
    EXPECT_EQ(named.game.codes.at(0).words, numbered.game.codes.at(0).words);
    ASSERT_EQ(named.assets.objects.size(), 1u);
    EXPECT_EQ(named.assets.objects[0].events.at(0).number, 37);
    std::filesystem::remove_all(dir);
}

TEST(DatafileDescription, OptionsFileLinesBecomeAnIniFile)
{
    datafile::GameDesc d = datafile::parse_description(
        "ini display sleep_margin 4\nini general debugger_host host:1234\nini display display_mode 2\n");
    std::string text = datafile::build_options_file(d.options_file);
    EXPECT_EQ(text, "[display]\nsleep_margin = 4\ndisplay_mode = 2\n\n[general]\ndebugger_host = host:1234\n\n");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The command-line tool builds the same file as the library, writes the
// options file beside it and applies --set.
TEST(DatafileBuildTool, WritesTheFileTheOptionsFileAndBrokenVariants)
{
    std::error_code ec;
    fs::path tool = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "datafile" /
                    "datafile_build";
    if (ec || !fs::is_regular_file(tool)) GTEST_SKIP() << "needs the datafile_build tool";
    fs::path dir = fs::path(::testing::TempDir()) / "datafile_build_tool";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The tool links the description's functions against the player's built-ins and checks the
    // argument counts of their calls: the in-process tests' own test_fn is none of them, and max
    // takes the listing's counts.
    std::string desc = std::string(DESCRIPTION) + "ini display sleep_margin 4\n";
    for (size_t at; (at = desc.find("test_fn")) != std::string::npos;) desc.replace(at, 7, "max");
    std::ofstream(dir / "game.desc") << desc;
    std::string cmd = tool.string() + " " + (dir / "game.desc").string() + " " + (dir / "game.dat").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "game.dat", std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, datafile::build(datafile::parse_description(desc)));
    std::stringstream ini;
    ini << std::ifstream(dir / "options.ini").rdbuf();
    EXPECT_EQ(ini.str(), "[display]\nsleep_margin = 4\n\n");

    ASSERT_EQ(std::system((cmd + " --set FORM.length=5").c_str()), 0);
    std::ifstream broken(dir / "game.dat", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(broken)), std::istreambuf_iterator<char>());
    EXPECT_EQ(datafile::peek_u32(bytes, 4), 5u);
    EXPECT_NE(std::system((cmd + " --set NO.such=1 2>/dev/null").c_str()), 0);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

fs::path build_tool()
{
    std::error_code ec;
    const fs::path tool = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "datafile" /
                          "datafile_build";
    return ec || !fs::is_regular_file(tool) ? fs::path() : tool;
}

// Runs the tool on a description; its exit status, with what it printed in `said`.
int build_with_tool(const fs::path& tool, const std::string& description, std::string& said)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("datafile_build_names_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "game.txt") << description;
    const std::string cmd = tool.string() + " " + (dir / "game.txt").string() + " " + (dir / "game.dat").string() +
                            " > " + (dir / "said.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::stringstream text;
    text << std::ifstream(dir / "said.txt").rdbuf();
    said = text.str();
    return status;
}

// A function name the player cannot link would refuse the whole game at load; the tool refuses it
// when it builds, naming the line that declares it. Scripts and extension functions of the file
// link too; a built-in that exists only for other data files says so; a raw script chunk holds
// names the tool does not read, so that file is left to the player.
TEST(DatafileBuildTool, RefusesAFunctionNameThePlayerCannotLink)
{
    const fs::path tool = build_tool();
    if (tool.empty()) GTEST_SKIP() << "needs the datafile_build tool";
    const std::string calls = "asm\n.code main\ncall.i debug_mesage 0\nexit.i\nend\n";
    struct Case {
        std::string description;
        const char* says;  // null: it builds
    };
    const Case cases[] = {
        {"header name=names\nfunction debug_message\nfunction debug_mesage\n" + calls,
         "line 3: function debug_mesage: no built-in, script or extension function has this name"},
        {"header name=names\nfunction debug_message\nasm\n.code main\npushi.e 1\nconv.i.v\ncall.i debug_message 1\ndiscard.v\nexit.i\nend\n", nullptr},
        {"header name=names\nfunction debug_mesage\n" + calls + "script debug_mesage main\n", nullptr},
        {"header name=names\nfunction debug_mesage\n" + calls +
             "extension pack lib.so\nextension_function debug_mesage args=real\n",
         nullptr},
        {"header name=names\nfunction debug_mesage\n" + calls + "chunk SCPT 00 00 00 00\n", nullptr},
        {"header name=names systems=1\nfunction gif_open\n", "line 2: function gif_open: the player has this built-in only for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::string said;
        const int status = build_with_tool(tool, c.description, said);
        if (!c.says) {
            EXPECT_EQ(status, 0) << said;
            continue;
        }
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
