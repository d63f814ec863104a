// tests/games/names_text_game_test.cpp: texts and numbers as a game's byte code converts them.
// The standard-mode number conversion skips white space around a number: node's Number() judges
// the texts, with the code points the program also counts as white space (spacing marks and the
// format, surrogate and private-use categories above U+00A0, which node does not skip) replaced
// by spaces first. And a built-in reading an object argument as text gets the object's text form:
// what its own toString method returns when that is a text, without running getters or valueOf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/node_eval.h"

namespace {

std::string utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

struct Space {
    uint32_t code_point;
    bool node_skips_it_too;  // false: white space only by the program's rule
};

// Around U+00A0 and in each category that decides above it.
const Space SPACES[] = {
    {0x000B, true},   // vertical tab
    {0x00A0, true},   // no-break space
    {0x0085, true},   // next line: a control up to U+00A0 that neither skips
    {0x1680, true},   // space separator (Zs)
    {0x3000, true},   // space separator (Zs)
    {0x2028, true},   // line separator (Zl)
    {0x2029, true},   // paragraph separator (Zp)
    {0xFEFF, true},   // byte-order mark (Cf), white space in both
    {0x00E9, true},   // a letter: white space in neither
    {0x0300, true},   // a non-spacing mark (Mn): white space in neither
    {0x0903, false},  // a spacing mark (Mc)
    {0x00AD, false},  // soft hyphen (Cf)
    {0x200B, false},  // zero-width space (Cf)
    {0xE000, false},  // private use (Co)
    {0xF0000, false}, // private use, plane 15 (Co)
};

std::string json_text(const std::string& text)
{
    std::string j = "\"";
    for (unsigned char c : text) {
        char escaped[8];
        if (c < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            j += escaped;
            continue;
        }
        if (c == '"' || c == '\\') j += '\\';
        j += char(c);
    }
    return j + "\"";
}

TEST(NamesTextGame, NumberConversionSkipsTheWhiteSpaceOfTheGeneralCategories)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // Each code point before and after a number, and alone before one.
    std::vector<std::string> texts, judged;
    for (const Space& s : SPACES) {
        const std::string c = utf8(s.code_point);
        const std::string as_node_sees = s.node_skips_it_too ? c : std::string(" ");
        texts.push_back(c + "12" + c);
        judged.push_back(as_node_sees + "12" + as_node_sees);
        texts.push_back(c + "-7.5");
        judged.push_back(as_node_sees + "-7.5");
    }
    std::string codes = ".code create\n";
    for (size_t i = 0; i < texts.size(); ++i)
        codes += "push.s \"n" + std::to_string(i) + " \"\nconv.s.v\npush.s \"" + texts[i] +
                 "\"\nconv.s.v\nconv.v.d mode=2\ncall.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
    codes += "call.i game_end 0\ndiscard.v\nexit.i\n";
    const std::string game = "header name=white_space flags=0x8000 systems=2\nfunction debug_message\nfunction game_end\nfunction string\nasm\n" +
                             codes + "end\nobject main\nevent create 0 create\nroom only\ninstance 0 0 main\n";
    const GameResult r = game_play("names_white_space", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string json = "[";
    for (size_t i = 0; i < judged.size(); ++i) json += (i ? "," : "") + json_text(judged[i]);
    json += "]";
    std::string node_out;
    ASSERT_TRUE(node_run(source_path("tests/runtime/node/to_number.js"), json, node_out));
    std::istringstream node_lines(node_out);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(node_lines, line));
        double want = std::nan("");
        if (line != "nan") {
            const uint64_t bits = std::stoull(line, nullptr, 16);
            std::memcpy(&want, &bits, sizeof want);
        }
        const std::vector<std::string> got = r.lines_after("n" + std::to_string(i) + " ");
        ASSERT_EQ(got.size(), 1u) << r.describe();
        const uint32_t c = SPACES[i / 2].code_point;
        if (std::isnan(want))
            EXPECT_EQ(got[0], "NaN") << "U+" << std::hex << c;
        else
            EXPECT_EQ(std::strtod(got[0].c_str(), nullptr), want) << "U+" << std::hex << c << ": " << got[0];
    }
}

// Objects whose text form and full string conversion differ: a toString that is not callable
// beside a valueOf giving a text, a toString behind a getter, a toString giving a number. The
// first object's toString gives a text, which both forms use.
const char* const OBJECTS_GAME = R"(header name=text_form flags=0x8000 systems=2
function debug_message
function game_end
function string_upper
function function_make
function object_literal
function accessor_literal
asm
.code to_text
push.s "from toString"
conv.s.v
ret.v
.code to_number
push.d 42
conv.d.v
ret.v
.code value_seven
push.s "seven"
conv.s.v
ret.v
.code getter_fn
push.i 100000
conv.i.v
call.i function_make 1
ret.v
.code create
push.s "t0 ["
conv.s.v
push.i 100000
conv.i.v
call.i function_make 1
push.s "toString"
conv.s.v
call.i object_literal 2
call.i string_upper 1
add.v.v
push.s "]"
conv.s.v
add.v.v
call.i debug_message 1
discard.v
push.s "t1 ["
conv.s.v
push.i 100002
conv.i.v
call.i function_make 1
push.s "valueOf"
conv.s.v
push.d 5
conv.d.v
push.s "toString"
conv.s.v
call.i object_literal 4
call.i string_upper 1
add.v.v
push.s "]"
conv.s.v
add.v.v
call.i debug_message 1
discard.v
push.s "t2 ["
conv.s.v
push.i 100003
conv.i.v
call.i function_make 1
push.i 100002
conv.i.v
call.i function_make 1
call.i accessor_literal 2
push.s "toString"
conv.s.v
call.i object_literal 2
call.i string_upper 1
add.v.v
push.s "]"
conv.s.v
add.v.v
call.i debug_message 1
discard.v
push.s "t3 ["
conv.s.v
push.i 100001
conv.i.v
call.i function_make 1
push.s "toString"
conv.s.v
call.i object_literal 2
call.i string_upper 1
add.v.v
push.s "]"
conv.s.v
add.v.v
call.i debug_message 1
discard.v
call.i game_end 0
discard.v
exit.i
end
script to_text to_text
script to_number to_number
script value_seven value_seven
script getter_fn getter_fn
object main
event create 0 create
room only
instance 0 0 main
)";

TEST(NamesTextGame, AnObjectArgumentReadAsTextIsItsTextForm)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("names_text_form", OBJECTS_GAME);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // A full string conversion would give SEVEN, FROM TOSTRING and 42 for the last three.
    EXPECT_EQ(r.lines_after("t0 "), std::vector<std::string>{"[FROM TOSTRING]"}) << r.describe();
    EXPECT_EQ(r.lines_after("t1 "), std::vector<std::string>{"[]"}) << r.describe();
    EXPECT_EQ(r.lines_after("t2 "), std::vector<std::string>{"[]"}) << r.describe();
    EXPECT_EQ(r.lines_after("t3 "), std::vector<std::string>{"[]"}) << r.describe();
}

}  // namespace
