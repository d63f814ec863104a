// tests/games/native_library_calls_game_test.cpp: a game that ships a native library beside its
// data file and defines and calls the library's functions by the fixed-count forms, as a game
// author writes them: reals and texts mixed in up to four arguments, five to eight reals with a
// real or a text result. The library is the native-call tests' own (each argument counts with its
// position, so an argument out of order shows); python works every answer out from its formulas.
// Wrong calls (a count that does not match the definition, a freed library, an entry or a library
// that does not exist) answer what the calls promise, and the game goes on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The library's file, shipped in the game's folder and named there by its bare name.
GameOptions with_library()
{
    GameOptions options;
    const std::vector<unsigned char> bytes = read_file_bytes(NATIVE_TEST_LIBRARY);
    options.files["sums.so"] = std::string(bytes.begin(), bytes.end());
    return options;
}

const char* const NATIVE_CALLS = R"(
    var lib = 'sums.so';
    // No argument: 0.25.
    var none = native_define0(lib, 'native_sum_0', native_real);
    // A real and a text with a text result; a text, a real, a text and a real with a real result.
    var two = native_define2(lib, 'native_shape_212', native_real, native_text, native_text);
    var four = native_define4(lib, 'native_shape_12121', native_text, native_real, native_text, native_real, native_real);
    // Five to eight reals, the results real or text.
    var five = native_define5(lib, 'native_sum_5', native_real);
    var six = native_define6(lib, 'native_reals_text_6', native_text);
    var seven = native_define7(lib, 'native_sum_7', native_real);
    var eight = native_define8(lib, 'native_reals_text_8', native_text);
    debug_message('N ids ' + string(none >= 0 && two >= 0 && four >= 0 && five >= 0 && six >= 0 && seven >= 0 && eight >= 0));
    debug_message('N call0 ' + string(native_call0(none)));
    debug_message('N call2 ' + native_call2(two, 0.1, 'ab'));
    debug_message('N call4 ' + string(native_call4(four, 'x', 2.5, 'yz', -3)));
    debug_message('N call5 ' + string(native_call5(five, 1, 2, 3, 4, 5.5)));
    debug_message('N call6 ' + native_call6(six, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6));
    debug_message('N call7 ' + string(native_call7(seven, -1, 2, -3, 4, -5, 6, -7.25)));
    debug_message('N call8 ' + native_call8(eight, 1, 1, 2, 3, 5, 8, 13, 21));
    // A number where a text is declared goes over as the text of its digits.
    debug_message('N call2_number ' + native_call2(two, 1, 42));

    // A call whose count does not match its definition calls nothing and answers 0; so does a
    // call of a freed library, until a new definition loads it again.
    var counter = native_define0(lib, 'native_count_call', native_real);
    var calls = native_define0(lib, 'native_calls', native_real);
    var wrong = native_call2(counter, 1, 2);
    var right = native_call0(counter);
    debug_message('W count ' + string(wrong) + ' ' + string(right) + ' ' + string(native_call0(calls)) + ' '
                  + string(native_call4(five, 1, 2, 3, 4)) + ' ' + string(native_call7(eight, 1, 2, 3, 4, 5, 6, 7)));
    native_free(lib);
    var gone = native_call0(none);
    var back = native_define0(lib, 'native_sum_0', native_real);
    debug_message('W freed ' + string(gone) + ' ' + string(native_call0(back)) + ' ' + string(back != none));
    game_end();
)";

const char* const NATIVE_MODEL = R"(
def weight(t):
    w = 0.0
    for c in t.encode():
        w = w * 31 + c
    return w
def text(v):
    return '%.17g' % v
def js(v):
    return str(int(v)) if v == int(v) else repr(v)
print('N ids 1')
print('N call0 ' + js(0.25))
print('N call2 ' + text(0.5 + 1 * 0.1 + 2 * weight('ab')))
print('N call4 ' + js(0.5 + 1 * weight('x') + 2 * 2.5 + 3 * weight('yz') + 4 * -3))
print('N call5 ' + js(5.25 + 1 * 1 + 2 * 2 + 3 * 3 + 4 * 4 + 5 * 5.5))
print('N call6 ' + text(0.5 + 1 * 0.1 + 2 * 0.2 + 3 * 0.3 + 4 * 0.4 + 5 * 0.5 + 6 * 0.6))
print('N call7 ' + js(7.25 + 1 * -1 + 2 * 2 + 3 * -3 + 4 * 4 + 5 * -5 + 6 * 6 + 7 * -7.25))
print('N call8 ' + text(0.5 + 1 * 1 + 2 * 1 + 3 * 2 + 4 * 3 + 5 * 5 + 6 * 8 + 7 * 13 + 8 * 21))
print('N call2_number ' + text(0.5 + 1 * 1 + 2 * weight('42')))
)";

std::vector<std::string> native_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

GameText library_game(const char* name, const std::string& create)
{
    GameText game(std::string("name=") + name);
    game.constant("native_real", 0).constant("native_text", 1);
    game.code("create", create);
    game.lines("object caller\nevent create 0 create\nroom only speed=60\ninstance 0 0 caller");
    return game;
}

TEST(NativeLibraryCallsGame, TheFixedCountFormsPassEveryArgumentInItsPlace)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("native_library_calls", library_game("native_calls", NATIVE_CALLS).text(), with_library());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string judged;
    ASSERT_TRUE(python_run_code(NATIVE_MODEL, {}, judged)) << judged;
    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("N ", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, native_lines(judged)) << r.describe();
    EXPECT_EQ(r.lines_after("W "), (std::vector<std::string>{"count 0 1 1 0 0", "freed 0 0.25 1"})) << r.describe();
}

// A definition that cannot be made (an entry the library lacks, a library that is not there, a
// text among more than four arguments) is reported without ending the game and answers -1; the
// library's other functions stay callable.
TEST(NativeLibraryCallsGame, ADefinitionThatCannotBeMadeIsReportedAndAnswersMinusOne)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("native_library_refused", library_game("native_refused", R"(
        var missing_entry = native_define6('sums.so', 'native_sum_six', native_real);
        var missing_library = native_define2('nowhere.so', 'native_shape_112', native_real, native_real, native_real);
        var texts = native_define(
            'sums.so', 'native_sum_5', 0, native_real, 5, native_real, native_text, native_real, native_real, native_real);
        var good = native_define5('sums.so', 'native_sum_5', native_real);
        debug_message('after ' + string(missing_entry) + ' ' + string(missing_library) + ' ' + string(texts) + ' '
                      + string(native_call6(missing_entry, 1, 2, 3, 4, 5, 6)) + ' ' + string(native_call5(good, 0, 0, 0, 0, 1)));
        game_end();
    )").text(), with_library());
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("after "), std::vector<std::string>{"-1 -1 -1 0 10.25"}) << r.describe();
    EXPECT_NE(r.output.find("Native library function could not be defined"), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("more than 4 arguments takes reals only"), std::string::npos) << r.describe();
}

}  // namespace
