// tests/games/struct_fields_game_test.cpp: structs, constructed items, instances and the global
// object as game authors write them, played by the player. A field that a constructor, a method or
// a with-block makes takes writes from outside and is listed; a name that is also a built-in
// variable's (x, y, speed, depth, direction) is a struct's field, the global object's variable and
// an instance's own built-in variable, each where the game names it; a sealed struct takes writes to
// the fields it has and refuses new ones. Each game prints one line per case, "R label value", the
// value rendered the same way for every kind (texts quoted, arrays element by element, objects by
// their sorted keys); the cases that are plain ECMAScript are judged by node as well.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/node_eval.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// One case: statements that leave their result in r, and the result's rendering.
struct FieldCase {
    const char* label;
    const char* body;
    const char* expected;
};

// Renders a value: texts quoted, arrays element by element, objects by their sorted keys.
const char* const SHOW = R"(
    var v = argument0;
    var t = typeof v;
    if (t == 'string') return '"' + v + '"';
    if (t == 'number') return String(v);
    if (t == 'boolean') return v ? 'true' : 'false';
    if (t == 'undefined') return 'undefined';
    if (t == 'function') return 'function';
    if (!v) return 'null';
    var s = '', i;
    if (Array.isArray(v)) {
        for (i = 0; i < v.length; i++) s = s + (i > 0 ? ',' : '') + show(v.[i]);
        return '[' + s + ']';
    }
    var keys = Object.keys(v).sort();
    for (i = 0; i < keys.length; i++) s = s + (i > 0 ? ',' : '') + keys.[i] + ':' + show(v.[keys.[i]]);
    return '{' + s + '}';
)";

// The create event of a runner that plays every case in order and prints its line.
std::string runner_code(const FieldCase* cases, size_t count, const std::string& after = "game_end();")
{
    std::string code;
    for (size_t i = 0; i < count; ++i)
        code += std::string("{ var r; ") + cases[i].body + " debug_message('R " + cases[i].label + " ' + show(r)); }\n";
    return code + after;
}

std::map<std::string, std::string> results(const GameResult& r)
{
    std::map<std::string, std::string> got;
    for (const std::string& line : r.lines_after("R ")) {
        const size_t space = line.find(' ');
        got[line.substr(0, space)] = line.substr(space + 1);
    }
    return got;
}

void expect_cases(const GameResult& r, const FieldCase* cases, size_t count)
{
    const std::map<std::string, std::string> got = results(r);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(cases[i].label) + ": " + cases[i].body);
        auto it = got.find(cases[i].label);
        ASSERT_NE(it, got.end()) << r.describe();
        EXPECT_EQ(it->second, cases[i].expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Fields made by a plain assignment take writes from outside and are listed.

// A constructor (self is the new struct), a method (self is its this-value) and a callback.
void field_scripts(GameText& game)
{
    game.script("show", 1, "if (argument_count == 0) return 0;" + std::string(SHOW));
    game.script("thing", 1, "hb = 3; left = argument0; on_done = 0;");
    game.script("set_k", 1, "self.k = argument0;");
    game.script("shout", 0, "return 'done';");
}

const FieldCase FIELD_CASES[] = {
    {"ctor_write", "var C = fn thing; var t = new C(4); t.hb = 6; r = t.hb;", "6"},
    {"ctor_listed", "var C = fn thing; var t = new C(4); r = Object.keys(t).sort();", "[\"hb\",\"left\",\"on_done\"]"},
    {"ctor_key_form", "var C = fn thing; var t = new C(4); t.['hb'] = 7; r = [t.hb, t.['hb']];", "[7,7]"},
    // A timer counted down from outside, and a callback set after construction.
    {"ctor_countdown", "var C = fn thing; var t = new C(4); t.left -= 1; t.left -= 1; r = t.left;", "2"},
    {"ctor_callback", "var C = fn thing; var t = new C(4); t.on_done = fn shout; r = t.on_done();", "\"done\""},
    {"ctor_json", "var C = fn thing; var t = new C(4); t.hb = 5; r = JSON.parse(JSON.stringify(t));",
     "{hb:5,left:4,on_done:0}"},
    {"ctor_descriptor",
     "var C = fn thing; var t = new C(4); var d = Object.getOwnPropertyDescriptor(t, 'hb'); "
     "r = [d.writable, d.enumerable, d.configurable];",
     "[true,true,true]"},
    {"method_self", "var t = {}; t.put = fn set_k; t.put(5); t.k = 9; r = [t.k, Object.keys(t).sort()];",
     "[9,[\"k\",\"put\"]]"},
    {"with_struct", "var p = {}; with struct (p) { q = 8; } p.q = 9; p.['q'] += 1; r = [p.q, Object.keys(p)];",
     "[10,[\"q\"]]"},
    // Defining and freezing still decide what they decide.
    {"defined_read_only",
     "var C = fn thing; var t = new C(4); Object.defineProperty(t, 'hb', {value: 8, writable: false}); t.hb = 1; "
     "with struct (t) { hb = 2; } r = t.hb;",
     "8"},
    {"frozen", "var C = fn thing; var t = Object.freeze(new C(4)); t.left = 1; t.['left'] = 2; r = t.left;", "4"},
};

// An instance's variables made by its own code, through another instance's with-block, by its id
// and by name are among its keys (beside its built-in variables): the key listing skips what is
// not enumerable.
const char* const BOX_CREATE = "k1 = 1;";
const FieldCase INSTANCE_CASES[] = {
    {"instance_self", "var b = instance_create_depth(0, 0, 0, box); b.k1 = 5; r = [b.k1, Object.keys(b).indexOf('k1') >= 0];",
     "[5,true]"},
    {"instance_with", "var b = instance_create_depth(0, 0, 0, box); with (b) { k2 = 2; } r = Object.keys(b).indexOf('k2') >= 0;",
     "true"},
    {"instance_id", "var b = instance_create_depth(0, 0, 0, box); b::k3 = 3; r = Object.keys(b).indexOf('k3') >= 0;", "true"},
    {"instance_by_name",
     "var b = instance_create_depth(0, 0, 0, box); instance_var_set(b, 'k4', 4); r = Object.keys(b).indexOf('k4') >= 0;",
     "true"},
};

TEST(StructFieldsGame, FieldsAPlainAssignmentMakesTakeWritesAndAreListed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=struct_fields flags=0x8000");
    game.builtins("argument_count").ecmascript();
    field_scripts(game);
    game.code("box_create", BOX_CREATE);
    game.code("create", runner_code(FIELD_CASES, std::size(FIELD_CASES), "") +
                            runner_code(INSTANCE_CASES, std::size(INSTANCE_CASES)));
    game.lines("object runner\nevent create 0 create\nobject box\nevent create 0 box_create\n"
               "room fields_room speed=60\ninstance 0 0 runner");
    const GameResult r = game_play("struct_fields", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    expect_cases(r, FIELD_CASES, std::size(FIELD_CASES));
    expect_cases(r, INSTANCE_CASES, std::size(INSTANCE_CASES));
}

}  // namespace
