// tests/games/text_append_game_test.cpp: a text built up with += in a variable (which may grow in
// place while that variable is its only holder) never changes under another holder of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Where the appended text is kept: its store (X is the text), its append (X is the piece) and
// how the game reads it back.
struct AppendForm {
    const char* name;
    const char* store;
    const char* append;
    const char* read;
    bool structs;  ///< needs the newer-systems mode
};

const AppendForm FORMS[] = {
    {"local", "v = X", "v += X", "v", false},
    {"plain name", "s = X", "s += X", "s", false},
    {"self", "self.s = X", "self.s += X", "self.s", false},
    {"with", "with (thing) s = X", "with (thing) s += X", "thing.s", false},
    {"other", "with (thing) other.s = X", "with (thing) other.s += X", "s", false},
    {"with struct", "with struct (global.box) s = X", "with struct (global.box) s += X", "global.box.s", true},
    {"method", "global.box = {s: X}; global.box.add = fn add_text", "global.box.add(X)", "global.box.s", true},
};

// Another holder of the text: how it takes the text (X) and how the game reads what it holds.
struct Holder {
    const char* name;
    const char* take;
    const char* read;
    bool structs;
};

const Holder HOLDERS[] = {
    {"second variable", "kept = X", "kept", false},
    {"local", "k = X", "k", false},
    {"array element", "arr[0] = X", "arr[0]", false},
    {"ds_list value", "ds_list_add(l, X)", "ds_list_find_value(l, 0)", false},
    {"ds_map key", "ds_map_add(mk, X, 1)", "ds_map_find_first(mk)", false},
    {"ds_map value", "ds_map_add(mv, 'k', X)", "ds_map_find_value(mv, 'k')", false},
    {"variable of another instance", "stash.kept = X", "stash.kept", false},
    {"struct member", "global.member.m = X", "global.member.m", true},
};

std::string with_text(std::string pattern, const std::string& text)
{
    pattern.replace(pattern.find('X'), 1, text);
    return pattern;
}

// For every form and holder: the text is built up by appends (so it has room to grow), the holder
// takes it, the form appends once more, and the game prints what the holder and the form read.
std::string checks(bool structs)
{
    std::string code = "var v, k; arr = array_create(1, 0); l = ds_list_create(); mk = ds_map_create();"
                       "mv = ds_map_create();";
    if (structs) code += "global.box = {s: 0}; global.member = {m: 0};";
    for (const AppendForm& f : FORMS) {
        if (f.structs && !structs) continue;
        for (const Holder& h : HOLDERS) {
            if (h.structs && !structs) continue;
            code += with_text(f.store, "'ab'") + ";";
            for (int i = 0; i < 3; ++i) code += with_text(f.append, "'c'") + ";";
            code += with_text(h.take, f.read) + ";";
            code += with_text(f.append, "'d'") + ";";
            code += std::string("debug_message('C ") + f.name + " / " + h.name + ": ' + " + h.read + " + ' ' + " +
                    f.read + ");";
            code += "ds_list_clear(l); ds_map_clear(mk); ds_map_clear(mv);";
        }
    }
    return code + "game_end();";
}

// The lines the game must print: the holder still reads the text it took, the form the appended one.
std::vector<std::string> expected(bool structs)
{
    std::vector<std::string> lines;
    for (const AppendForm& f : FORMS)
        for (const Holder& h : HOLDERS)
            if ((!f.structs && !h.structs) || structs)
                lines.push_back(std::string(f.name) + " / " + h.name + ": abccc abcccd");
    return lines;
}

}  // namespace

// In both object modes (the struct forms and holders in the newer-systems one).
TEST(TextAppendGame, AnotherHolderOfAnAppendedTextNeverSeesItChange)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const bool structs : {false, true}) {
        GameText game(structs ? "name=text_appends flags=0x8000" : "name=text_appends");
        // Scripts run once at the game's start with no arguments.
        game.script("add_text", 1, "if (typeof argument0 == 'string') self.s += argument0;");
        game.code("step", checks(structs));
        game.lines("object keeper\nevent step 0 step\nobject thing\nobject stash\nroom appends_room speed=60\n"
                   "instance 0 0 keeper\ninstance 0 0 thing\ninstance 0 0 stash");
        const GameResult r = game_play(structs ? "text_appends_structs" : "text_appends", game.text());
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::vector<std::string> lines = r.lines_after("C "), want = expected(structs);
        ASSERT_EQ(lines.size(), want.size()) << r.describe();
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << (structs ? "with structs" : "");
    }
}

// A text that only a frozen struct's member holds, with room to grow: an append stored back into
// the member is refused, through a with-block and through a method, and the text stays whole.
TEST(TextAppendGame, ARefusedStoreIntoAFrozenStructLeavesItsTextWhole)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=frozen_appends flags=0x8000");
    game.script("add_text", 1, "if (typeof argument0 == 'string') self.s += argument0;");
    game.code("step", R"(
        var t = 'ab';
        t += 'c'; t += 'c'; t += 'c';
        var f = Object.freeze({s: t, add: fn add_text});
        t = 0;
        with struct (f) s += 'd';
        debug_message('F with ' + f.s);
        f.add('e');
        debug_message('F method ' + f.s);
        game_end();
    )");
    game.lines("object keeper\nevent step 0 step\nroom frozen_room speed=60\ninstance 0 0 keeper");
    const GameResult r = game_play("text_appends_frozen", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("F "), (std::vector<std::string>{"with abccc", "method abccc"})) << r.describe();
}
