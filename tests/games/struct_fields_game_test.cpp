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
#include "tests/support/python_run.h"
#include "tests/support/script_show.h"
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
const std::string SHOW = std::string("var v = argument0;") + SCRIPT_SHOW_BODY;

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
    game.script("show", 1, "if (argument_count == 0) return 0;" + SHOW);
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
    {"frozen",
     "var C = fn thing; var t = Object.freeze(new C(4)); t.left = 1; t.['left'] = 2; var seen; "
     "with struct (t) { left = 0; seen = left; } r = [t.left, seen];",
     "[4,4]"},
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

// A saved game brings variables back as the assignments made them: an instance's field stays
// listed and the global object's variable stays writable through a member store. The saved form
// holds no objects: the global object's standard objects (Object here) stay what they are, and a
// struct a global held reads null.
const char* const SAVE_STEP = R"(
    var b;
    if (global.phase == 0) {
        b = instance_create_depth(0, 0, 0, box);
        b.k1 = 5;
        global.hp = 3;
        global.at = {x: 4};
        global.phase = 1;
        game_save('fields.sav');
        global.phase = 2;
    } else if (global.phase == 2) {
        b = instance_find(box, 0);
        b.k1 = 0;
        global.hp = 0;
        game_load('fields.sav');
    } else {
        b = instance_find(box, 0);
        var g = global_object();
        g.hp += 4;
        b.k1 += 1;
        debug_message('L ' + string(global.hp) + ' ' + string(b.k1) + ' ' + string(Object.keys(b).indexOf('k1') >= 0) + ' ' +
                      string(global.at));
        game_end();
    }
)";

TEST(StructFieldsGame, ALoadedGamesVariablesAreListedAndWritableAsTheAssignmentsMadeThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=fields_saved flags=0x8000");
    game.builtins("x");
    game.code("create", "global.phase = 0;");
    game.code("step", SAVE_STEP);
    game.lines("object runner\nevent create 0 create\nevent step 0 step\nobject box\nroom saved_room speed=60\n"
               "instance 0 0 runner");
    const GameResult r = game_play("struct_fields_saved", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("L "), std::vector<std::string>{"7 6 1 null"}) << r.describe();
}

// ---------------------------------------------------------------------------------------------
// A built-in variable's name is a struct's field, the global object's variable, and an instance's
// own built-in variable.

// A vector constructor and its methods (self is the vector), as game authors write them.
// Writes and reads depth along the global scope chain (the language names no variable that way).
const char* const CHAIN_DEPTH = R"(.code chain_depth
.args 1
    push.v arg.0
    pop.v.v globalchain.depth
    push.v globalchain.depth
    ret.v
)";

void vector_scripts(GameText& game)
{
    game.script("show", 1, "if (argument_count == 0) return 0;" + SHOW);
    game.script("vec", 2, "if (argument_count == 0) return 0; x = argument0; y = argument1; speed = 0; made_at = room_speed;");
    game.script("vlen", 1, "if (argument_count == 0) return 0; return (x * x + y * y) * argument0;");
    game.script("vmove", 1, "if (argument_count == 0) return 0; x = x + speed * argument0; self.y += speed * argument0;");
    game.script("vtext", 0, "return '(' + string(x) + ', ' + string(y) + ')';");
    game.script("seven", 0, "return 7;");
}

const FieldCase BUILTIN_NAME_CASES[] = {
    {"literal_read", "var p = {x: 1, speed: 2}; r = [p.x, p.speed, p.['x']];", "[1,2,1]"},
    {"literal_write", "var p = {x: 1}; p.x = 5; p.y = 6; p.x += 1; r = [p.x, p.['x'], p.y, Object.keys(p).sort()];",
     "[6,6,6,[\"x\",\"y\"]]"},
    {"struct_depth", "var m = {}; m.depth = 4; m.direction = 90; r = [m.depth, m.['direction'], Object.keys(m).sort()];",
     "[4,90,[\"depth\",\"direction\"]]"},
    {"array_object", "var a = [1, 2]; a.x = 7; r = [a.x, a.['x'], a.length];", "[7,7,2]"},
    {"json_object", "var j = JSON.parse('{\"x\": 9, \"direction\": 8}'); j.x += 1; r = [j.x, j.direction];", "[10,8]"},
    {"constructor", "var V = fn vec; var v = new V(3, 4); r = [v.x, v.y, v.made_at, Object.keys(v).sort()];",
     "[3,4,60,[\"made_at\",\"speed\",\"x\",\"y\"]]"},
    {"with_struct", "var p = {x: 1}; with struct (p) { x = x + 10; y = 2; } r = [p.x, p.y];", "[11,2]"},
    {"method_reads", "var V = fn vec; var v = new V(3, 4); v.len = fn vlen; r = v.len(1);", "25"},
    {"method_writes",
     "var V = fn vec; var v = new V(3, 4); v.speed = 2; v.move = fn vmove; v.move(1); v.move(1); r = [v.x, v.y];",
     "[7,8]"},
    {"other_struct", "var p = {x: 1}; var q = {x: 2}; with struct (p) { with struct (q) { y = other.x; other.y = x; } } r = [q.y, p.y];",
     "[1,2]"},
    // The property rules: an accessor named x, and x inherited from a prototype.
    {"accessor", "var p = {}; Object.defineProperty(p, 'x', {get: fn seven}); var s; with struct (p) { s = x; } r = [p.x, s];",
     "[7,7]"},
    {"prototype", "var o = Object.create({speed: 3}); var s; with struct (o) { s = speed; } r = [o.speed, s];", "[3,3]"},
    // A vector's text: JSON, and string() through its own toString method.
    {"text_forms", "var V = fn vec; var v = new V(3, 4); v.toString = fn vtext; r = [JSON.parse(JSON.stringify(v)).x, string(v)];",
     "[3,\"(3, 4)\"]"},
    // speed is the global initialisation's.
    {"global_object",
     "global.direction = 5; global.direction += 1; global.depth = 2; "
     "r = [global.direction, global_var_get('direction'), global.depth, global.speed];",
     "[6,6,2,3]"},
    // The global scope chain names the global object's variables as global.n does, and a global
    // built-in variable through the global form is the built-in itself.
    {"global_chain", "var c = chain_depth(9); r = [c, global.depth, global.room_speed];", "[9,9,60]"},
    // An instance's own built-in variables through the member form, as b::x and b.['x'] reach them.
    {"instance_read", "var b = instance_create_depth(10, 20, 0, box); r = [b.x, b.y, b::x, b.['y']];", "[10,20,10,20]"},
    {"instance_write", "var b = instance_create_depth(10, 20, 0, box); b.x = 50; b.['y'] = 60; b.speed = 0; r = [b.x, b::x, b.['x'], b.y];",
     "[50,50,50,60]"},
    {"instance_global_builtin", "var b = instance_create_depth(0, 0, 0, box); r = [b.room_speed, room_speed];", "[60,60]"},
};

// The global built-in variables keep their meaning in every code: an instance's event, the room's
// creation code and the game's global initialisation code (whose self is the global object in the
// newer mode), and a constructor (above). Those codes also write x and speed of their self. The
// scripts run once at load with the global object as self, after the global initialisation: the
// x and y it gives them are what vtext reads then.
const char* const GLOBAL_INIT = "global.init_room_speed = room_speed; speed = 3; x = 0; y = 0;";
const char* const ROOM_CODE = "global.room_code_speed = room_speed; game_tally = 12; x = 5;";
// The room's code runs after the instances' create events: the first step reports.
const char* const REPORT_STEP = R"(
    debug_message('G ' + string(room_speed) + ' ' + string(global.init_room_speed) + ' ' + string(global.room_code_speed) +
                  ' ' + string(game_tally) + ' ' + string(global.speed) + ' ' + string(global.x) + ' ' + string(x));
    game_end();
)";

TEST(StructFieldsGame, ABuiltInVariablesNameIsAStructsFieldTheGlobalsVariableAndAnInstancesOwn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=builtin_names flags=0x8000");
    game.builtins("argument_count x y speed direction depth room_speed game_tally").ecmascript();
    game.code("gi", GLOBAL_INIT);  // code 0, which the glob line names
    vector_scripts(game);
    game.code("room_code", ROOM_CODE);
    game.code("create", runner_code(BUILTIN_NAME_CASES, std::size(BUILTIN_NAME_CASES), ""));
    game.code("report", REPORT_STEP);
    game.listing(CHAIN_DEPTH);
    game.lines("script chain_depth chain_depth\nglob 0\nobject runner\nevent create 0 create\nevent step 0 report\n"
               "object box\nroom names_room speed=60 code=room_code\ninstance 16 0 runner");
    const GameResult r = game_play("struct_builtin_names", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    expect_cases(r, BUILTIN_NAME_CASES, std::size(BUILTIN_NAME_CASES));
    // Room speed everywhere; the tally the room's code set; the global speed and x the global
    // initialisation and the room's code gave their self, the global object; the runner's own x.
    EXPECT_EQ(r.lines_after("G "), std::vector<std::string>{"60 60 60 12 3 5 16"}) << r.describe();
}

// Without the newer systems the global container is numbered by the global table: global.speed is
// a global variable there, readable once written, in every form; the global initialisation code
// writes it as its self's. The room's code runs for an instance that stands in, whose x is its own.
TEST(StructFieldsGame, WithoutTheNewerSystemsABuiltInVariablesNameIsAGlobalVariable)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=builtin_globals");
    game.builtins("x y speed direction depth room_speed game_tally");
    game.code("gi", GLOBAL_INIT);
    game.code("room_code", ROOM_CODE);
    game.code("create", R"(
        global.direction = 90;
        global.direction += 1;
        global_var_set('depth', 4);
        debug_message('D ' + string(global.direction) + ' ' + string(global_var_get('direction')) + ' ' +
                      string(global.depth));
    )");
    game.code("report", REPORT_STEP);
    game.lines("glob 0\nobject runner\nevent create 0 create\nevent step 0 report\n"
               "room globals_room speed=60 code=room_code\ninstance 16 0 runner");
    const GameResult r = game_play("struct_builtin_globals", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("D "), std::vector<std::string>{"91 91 4"}) << r.describe();
    // The room's code wrote the x of the instance that stood in for it: the global x is the one the
    // global initialisation wrote.
    EXPECT_EQ(r.lines_after("G "), std::vector<std::string>{"60 60 60 12 3 0 16"}) << r.describe();
}

// A read-only built-in variable of an instance is refused through the member form as through
// b::id: the game stops, naming the variable, after the writable x took its write.
TEST(StructFieldsGame, AnInstancesReadOnlyBuiltInVariableIsRefusedThroughTheMemberFormAsThroughItsId)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const struct {
        const char* name;
        const char* store;
        const char* says;
    } cases[] = {
        {"member", "b.id = 5;", "Unable to assign variable -9.id"},
        {"id", "b::id = 5;", "Unable to assign variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameText game("name=read_only flags=0x8000");
        game.builtins("x id");
        game.code("create", std::string("var b = instance_create_depth(0, 0, 0, box); b.x = 50; "
                                        "debug_message('X ' + string(b.x));\n") +
                                c.store + "\ndebug_message('stored');");
        game.lines("object runner\nevent create 0 create\nobject box\nroom read_only_room speed=60\ninstance 0 0 runner");
        const GameResult r = game_play(std::string("struct_read_only_") + c.name, game.text());
        EXPECT_NE(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("X "), std::vector<std::string>{"50"}) << r.describe();
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.describe();
        EXPECT_TRUE(r.lines_after("stored").empty()) << r.describe();
    }
}

// ---------------------------------------------------------------------------------------------
// Sealing or stopping extension refuses new fields (and sealing, deletion), never a write to a
// field that exists; freezing refuses writes too. The plain ECMAScript cases are judged by node.

struct SealCase {
    const char* label;
    const char* body;
    const char* expected;
    bool ecmascript;  ///< node runs it too (after `fn s` becomes s and `e.[k]` becomes e[k])
};

const SealCase SEAL_CASES[] = {
    {"seal_write", "var s = Object.seal({a: 1}); s.a = 2; r = s.a;", "2", true},
    {"seal_key_write", "var s = Object.seal({a: 1}); s.['a'] = 3; s.['a'] += 1; r = s.a;", "4", true},
    {"seal_add", "var s = Object.seal({a: 1}); s.a = 2; s.b = 1; s.['c'] = 1; r = [s.a, s.b, s.c, Object.keys(s)];",
     "[2,undefined,undefined,[\"a\"]]", true},
    {"seal_descriptor",
     "var s = Object.seal({a: 1}); s.a = 5; var d = Object.getOwnPropertyDescriptor(s, 'a'); "
     "r = [d.writable, d.configurable, Object.isSealed(s), s.a];",
     "[true,false,true,5]", true},
    {"seal_delete", "var s = Object.seal({a: 1}); s.a = 2; var d = remove_a(s); r = [d, s.a];", "[false,2]", true},
    {"seal_method", "var s = Object.seal({a: 1, put: fn set_a}); s.put(5); r = s.a;", "5", true},
    {"prevent_write", "var e = Object.preventExtensions({a: 1}); e.a = 2; e.['a'] += 1; e.b = 3; r = [e.a, e.b, Object.isExtensible(e)];",
     "[3,undefined,false]", true},
    {"prevent_delete", "var e = Object.preventExtensions({a: 1, b: 2}); e.b = 3; var d = remove_a(e); r = [d, Object.keys(e), e.b];",
     "[true,[\"b\"],3]", true},
    // A method reads the frozen struct's field through self.
    {"freeze", "var f = Object.freeze({a: 1, get: fn get_a}); f.a = 2; f.['a'] = 3; f.b = 4; var d = remove_a(f); r = [f.get(1), f.b, d];",
     "[1,undefined,false]", true},
    // Through self: a with-block over the struct reads and writes its fields, adds none.
    {"seal_with", "var s = Object.seal({a: 1}); var seen; with struct (s) { a = a + 1; z = 5; seen = a; } r = [s.a, seen, Object.keys(s)];",
     "[2,2,[\"a\"]]", false},
    {"prevent_with", "var e = Object.preventExtensions({a: 1}); with struct (e) { a += 2; z = 5; } r = [e.a, Object.keys(e)];",
     "[3,[\"a\"]]", false},
    {"freeze_with", "var f = Object.freeze({a: 1}); var seen; with struct (f) { a = 9; seen = a; } r = [f.a, seen];", "[1,1]",
     false},
    // A constructed timer, sealed: it still counts down.
    {"seal_constructed", "var C = fn thing; var t = Object.seal(new C(4)); t.left -= 1; t.extra = 1; r = [t.left, t.extra];",
     "[3,undefined]", false},
};

// Deletes the field a of its argument (the language has no delete statement): the delete form of
// the member store. The scripts run once at load with no arguments: that run deletes nothing.
const char* const REMOVE_A = R"(.code remove_a
.args 1
    push.v self.argument_count
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf remove_a_go
    push.b 0
    conv.b.v
    ret.v
remove_a_go:
    push.v arg.0
    pop.v.x member.a
    ret.v
)";

TEST(StructFieldsGame, ASealedStructTakesWritesToItsFieldsAndRefusesNewOnes)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=sealed flags=0x8000");
    game.builtins("argument_count").ecmascript();
    field_scripts(game);
    game.script("set_a", 1, "if (argument_count == 0) return 0; self.a = argument0;");
    game.script("get_a", 1, "if (argument_count == 0) return 0; return a;");
    game.listing(REMOVE_A);
    std::string create, js = std::string("function show(argument0) {") + script_to_js(SHOW) + "}\n" +
                             "function set_a(v) { this.a = v; }\nfunction get_a() { return this.a; }\n"
                             "function remove_a(o) { return delete o.a; }\n";
    for (const SealCase& c : SEAL_CASES) {
        create += std::string("{ var r; ") + c.body + " debug_message('R " + c.label + " ' + show(r)); }\n";
        if (c.ecmascript) {
            js += std::string("(function () { var r; ") + script_to_js(c.body) + " console.log('R " + c.label + " ' + show(r)); })();\n";
        }
    }
    game.code("create", create + "game_end();");
    game.lines("script remove_a remove_a\nobject runner\nevent create 0 create\nroom sealed_room speed=60\n"
               "instance 0 0 runner");
    const GameResult r = game_play("struct_sealed", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    const std::map<std::string, std::string> got = results(r);

    std::map<std::string, std::string> node;
    if (node_available()) {
        const std::string js_path = make_temp_dir("sealed-js") + "/cases.js";
        write_file_bytes(js_path, js.data(), js.size());
        std::string out;
        ASSERT_TRUE(node_run(js_path, "", out)) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("R ", 0) != 0) continue;
            const size_t space = line.find(' ', 2);
            node[line.substr(2, space - 2)] = line.substr(space + 1);
        }
    }
    for (const SealCase& c : SEAL_CASES) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.body);
        auto it = got.find(c.label);
        ASSERT_NE(it, got.end()) << r.describe();
        EXPECT_EQ(it->second, c.expected);
        if (c.ecmascript && node_available()) {
            EXPECT_EQ(node[c.label], c.expected) << "node";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A list of vectors under the collector's stress setting (a collection after every event): each
// vector is made by a constructor (x, y, a velocity and a tag struct), moved every step from
// outside, and one a step is made again from the old one's fields, which then becomes garbage. The
// sums of the positions and of the tags show every field kept its value.

const char* const VECTORS_CREATE = R"(
    global.steps = 0;
    global.list = ds_list_create();
    var V = fn vector;
    for (var i = 0; i < 50; i += 1) ds_list_add(global.list, new V(i, 2 * i, 1, -1, i));
)";

const char* const VECTORS_STEP = R"(
    global.steps += 1;
    var n = ds_list_size(global.list);
    var sx = 0, sy = 0, tags = 0, i, v;
    for (i = 0; i < n; i += 1) {
        v = ds_list_find_value(global.list, i);
        v.x += v.dx;
        v.y = v.y + v.dy;
        sx += v.x;
        sy += v.y;
        tags += v.tag.n;
    }
    var V = fn vector;
    var old = ds_list_find_value(global.list, global.steps % n);
    ds_list_replace(global.list, global.steps % n, new V(old.x, old.y, old.dx, old.dy, old.tag.n));
    debug_message('S ' + string(global.steps) + ' ' + string(sx) + ' ' + string(sy) + ' ' + string(tags));
    if (global.steps == 300) game_end();
)";

TEST(StructFieldsGame, ConstructedVectorsMovedFromOutsideKeepTheirFieldsUnderTheCollectorsStress)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=vectors flags=0x8000");
    game.builtins("x y argument_count");
    game.script("vector", 5,
                "if (argument_count == 0) return 0; x = argument0; y = argument1; dx = argument2; dy = argument3; "
                "tag = {n: argument4};");
    game.code("create", VECTORS_CREATE);
    game.code("step", VECTORS_STEP);
    game.lines("object mover\nevent create 0 create\nevent step 0 step\nroom vectors_room speed=1000\ninstance 0 0 mover");
    GameOptions options;
    options.env.push_back({"PLAYER_GC_STRESS", "1"});
    const GameResult r = game_play("struct_vectors", game.text(), options);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> lines = r.lines_after("S ");
    ASSERT_EQ(lines.size(), 300u) << r.describe();
    // After step s every vector has moved s times: x by +1, y by -1, from i and 2i (i below 50).
    for (int step = 1; step <= 300; ++step) {
        const std::string want = std::to_string(step) + " " + std::to_string(1225 + 50 * step) + " " +
                                 std::to_string(2450 - 50 * step) + " 1225";
        EXPECT_EQ(lines[size_t(step - 1)], want);
    }
}

}  // namespace
