// tests/games/script_library_game_test.cpp: the script library as game code uses it, played by
// the player: texts, arrays, objects, JSON, math, regular expressions, dates and exceptions of the
// standard objects, judged by node running the same code; and the game API's text, math and
// value-array built-ins, judged by a python model.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/script_show.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// One case: statements (valid in the game language and, after `to_js`, in JavaScript) that
// leave their result in r. `departure` is the result where the library departs from
// ECMAScript on purpose (empty: node's result is expected).
struct LibraryCase {
    const char* label;
    const char* body;
    const char* departure;
};

const LibraryCase LIBRARY_CASES[] = {
    // Texts
    {"str_upper", "r = 'hello World'.toUpperCase();", ""},
    {"str_slice", "r = 'abcdef'.slice(1, -2);", ""},
    {"str_split", "r = 'a,b,,c'.split(',');", ""},
    {"str_index", "r = ['banana'.indexOf('an'), 'banana'.lastIndexOf('an'), 'banana'.charAt(2), 'banana'.charCodeAt(1)];", ""},
    {"str_replace", "r = 'a-b-c'.replace('-', '+');", ""},
    {"str_trim", "r = '  pad  '.trim();", ""},
    {"str_substring", "r = ['abcdef'.substring(4, 1), 'abc'.concat('de', 'f')];", ""},
    {"str_fromcc", "r = String.fromCharCode(72, 105);", ""},
    {"str_unicode",
     "var s = 'h\\u00e9llo \\u4e16\\u754c'; r = [s.length, s.charAt(1), s.indexOf('\\u4e16'), s.toUpperCase(), "
     "s.slice(6), s.charCodeAt(7)];",
     ""},
    {"str_search",
     "r = ['find the needle'.search(new RegExp('ne+d')), 'a b  c'.split(' ', 3), 'abc'.localeCompare('abd'), "
     "'Hello'.toLowerCase()];",
     ""},
    // Arrays
    {"arr_push", "var a = [3, 1, 2]; a.push(9); a.push(8, 7); r = [a.length, a];", ""},
    {"arr_sort", "var a = [10, 9, 1, 100, 25]; a.sort(); r = a;", ""},
    {"arr_sortfn", "var a = [10, 9, 1, 100, 25]; a.sort(fn by_number); r = a;", ""},
    {"arr_slice",
     "var a = [1, 2, 3, 4, 5]; var s1 = a.slice(1, 3); var s2 = a.slice(-2); var cut = a.splice(1, 2, 'x'); "
     "r = [s1, s2, cut, a];",
     ""},
    {"arr_join", "r = [1, 2, 3].join('-') + [4, 5].join();", ""},
    // An array that holds itself, directly or through another, joins as the empty text where it
    // meets itself again.
    {"arr_join_cycle", "var a = [1, 2]; a.push(a); var b = ['x', a]; a.push(b); r = [a.join('-'), String(a), b.join()];", ""},
    {"arr_concat", "r = [1].concat([2, 3], [4]).reverse();", ""},
    // concat appends an operand that is not an array as its text.
    {"arr_concat_number", "r = [1].concat(2, true);", "[1,\"2\",\"true\"]"},
    {"arr_map", "r = [1, 2, 3].map(fn double_it);", ""},
    {"arr_filter", "r = [1, 2, 3, 4, 5, 6].filter(fn is_even);", ""},
    {"arr_reduce", "r = [1, 2, 3, 4].reduce(fn add_two, 10);", ""},
    {"arr_every",
     "r = [[2, 4, 6].every(fn is_even), [1, 2].some(fn is_even), [1, 3].some(fn is_even), "
     "[5, 6, 7].reduceRight(fn add_two)];",
     ""},
    {"arr_index", "r = [[1, 2, 3, 2].indexOf(2), [1, 2, 3, 2].lastIndexOf(2), [1, 2].indexOf(5)];", ""},
    {"arr_shift", "var a = [1, 2, 3]; var b = a.shift(); a.unshift(0, -1); var p = a.pop(); r = [b, a, p];", ""},
    {"arr_isarray", "r = [Array.isArray([]), Array.isArray({})];", ""},
    {"arr_holes", "var a = []; a.[3] = 'x'; r = [a.length, a.indexOf('x'), a.[0]];", ""},
    {"arr_length", "var a = [1, 2, 3, 4]; a.length = 2; r = [a, a.length];", ""},
    {"arr_nested", "var grid = [[1, 2], [3, 4]]; grid.[1].[0] = 30; r = [grid, grid.[1].length];", ""},
    // Objects (property order is the storage order of the property map: keys are sorted)
    {"obj_keys", "var o = {b: 1, a: 2}; o.c = 3; r = Object.keys(o).sort();", ""},
    {"obj_has", "var o = {a: 1}; r = [o.hasOwnProperty('a'), o.hasOwnProperty('b')];", ""},
    {"obj_nested", "var o = {p: {q: [1, {r: 'deep'}]}}; r = o.p.q[1].r;", ""},
    {"obj_create",
     "var proto = {greet: 'hi'}; var o = Object.create(proto); o.own = 1; "
     "r = [o.greet, o.hasOwnProperty('greet'), Object.getPrototypeOf(o) === proto, Object.keys(o)];",
     ""},
    {"obj_define",
     "var o = {}; Object.defineProperty(o, 'fixed', {value: 5, writable: false, enumerable: false}); o.fixed = 9; "
     "r = [o.fixed, Object.keys(o).length, Object.getOwnPropertyNames(o)];",
     ""},
    {"obj_freeze",
     "var o = Object.freeze({a: 1}); o.a = 2; o.b = 3; r = [o.a, o.b, Object.isFrozen(o), Object.isExtensible(o)];",
     ""},
    // Every array has an accessor property (its length): sealing and freezing one keep it.
    {"arr_freeze",
     "var a = Object.freeze([1, 2]); a.[0] = 9; var s = Object.seal([3, 4]); s.[0] = 5; "
     "r = [a, a.length, Object.isFrozen(a), Object.isSealed(s), Object.isFrozen(s), s];",
     ""},
    {"fn_call",
     "r = [(fn add_two).call(null, 2, 3), (fn add_two).apply(null, [4, 5]), (fn add_two).bind(null, 10)(1)];", ""},
    // JSON (parse follows the standard for these texts; stringify is json-c's own text)
    {"json_parse",
     "var o = JSON.parse('{\"k\": [1, 2, {\"z\": \"w\"}], \"n\": -3.5e2}'); r = [o.k[2].z, o.n, o.k.length];", ""},
    // true and false are read as the reals 1 and 0, null as undefined.
    {"json_parse_words", "var o = JSON.parse('[true, false, null]'); r = [o.[0], o.[1], o.[2]];", "[1,0,undefined]"},
    // Math and numbers
    {"math",
     "r = [Math.floor(-2.5), Math.ceil(2.1), Math.round(2.5), Math.abs(-3), Math.max(1, 7, 3), Math.min(4, -2), "
     "Math.pow(2, 10), Math.sqrt(144)];",
     ""},
    {"math_trig", "r = [Math.sin(0), Math.cos(0), Math.atan2(1, 1), Math.PI, Math.E];", ""},
    {"math_more",
     "r = [Math.exp(1), Math.log(100) / Math.LN10, Math.tan(0.5), Math.asin(1), Math.acos(0), Math.atan(1)];", ""},
    {"number",
     "r = [(3.14159).toFixed(2), (255).toString(16), parseInt('42px'), parseFloat('3.5e1'), (1e21).toString()];", ""},
    {"num_format",
     "r = [(1234.5678).toFixed(1), (123.456).toPrecision(4), (-7).toString(2), Number('  12  '), Number('0x1F'), "
     "1 / 3];",
     ""},
    // The exponential form is the C library's: at least two exponent digits.
    {"num_exponential", "r = (0.000123).toExponential(2);", "\"1.23e-04\""},
    {"num_nan", "r = [isNaN(parseInt('z')), isFinite(1 / 0), Number.MAX_VALUE > 1e308, String(-0), 0.1 + 0.2];", ""},
    // Regular expressions
    {"regexp_test", "var re = new RegExp('^a+b$'); r = [re.test('aaab'), re.test('abb')];", ""},
    {"regexp_exec", "var m = new RegExp('(\\\\d+)-(\\\\d+)').exec('tel 12-345 x'); r = [m.[0], m.[1], m.[2], m.index];", ""},
    {"regexp_replace", "r = 'a1b22c333'.replace(new RegExp('\\\\d+', 'g'), '#');", ""},
    {"regexp_match", "r = 'one two three'.match(new RegExp('t\\\\w+', 'g'));", ""},
    {"regexp_split", "r = 'a1b2c3'.split(new RegExp('\\\\d'));", ""},
    {"re_groups", "r = 'John Smith'.replace(new RegExp('(\\\\w+)\\\\s(\\\\w+)'), '$2, $1');", ""},
    {"re_flags",
     "var re = new RegExp('^b', 'im'); r = [re.test('a\\nB'), re.source, re.global, re.ignoreCase, re.multiline];", ""},
    {"re_lastindex",
     "var re = new RegExp('o', 'g'); var found = []; var m = re.exec('foo boo'); "
     "while (m) { found.push(m.index); m = re.exec('foo boo'); } r = [found, re.lastIndex];",
     ""},
    {"re_fnreplace", "r = 'a1b2'.replace(new RegExp('\\\\d', 'g'), fn bracket);", ""},
    // A replacement function's result is appended in the game's own text form: true and false as
    // 1 and 0, null as nothing (an undefined result is a runtime error, below).
    {"re_fnbool", "r = 'a1b2'.replace(new RegExp('\\\\d', 'g'), fn is_even);", "\"a0b1\""},
    {"re_fnnull", "r = 'a1b2'.replace(new RegExp('\\\\d', 'g'), fn give_null);", "\"ab\""},
    {"re_classes",
     "r = ['x=12, y=-3.5'.match(new RegExp('-?[0-9.]+', 'g')), new RegExp('^[a-z_][a-z0-9_]*$', 'i').test('Player_1'), "
     "new RegExp('(a|b)+c?').exec('xababcz')];",
     ""},
    // Dates (times are UTC; of the prototype only toISOString works)
    {"date_utc",
     "r = [Date.UTC(2020, 1, 29, 12, 30, 15), Date.UTC(1999, 11, 31, 23, 59, 59, 999), "
     "new Date(Date.UTC(2020, 1, 29, 12, 30, 15)).toISOString()];",
     ""},
    {"date_iso", "r = new Date(0).toISOString();", ""},
    {"date_parse", "r = [Date.parse('2001-09-09T01:46:40Z'), Date.parse('1970-01-02')];", ""},
    {"date_getter", "try { r = new Date(0).getTime(); } catch (e) { r = e.name; }", "\"ReferenceError\""},
    // Exceptions
    {"exc_throw", "try { throw 'boom'; } catch (e) { r = 'caught ' + e; }", ""},
    {"exc_error",
     "try { throw new RangeError('bad range'); } catch (e) { r = [e.name, e.message, e instanceof RangeError, "
     "e instanceof Error]; }",
     ""},
    {"exc_native", "try { null.x; r = 'no throw'; } catch (e) { r = e.name; }", ""},
    {"exc_json", "try { JSON.parse('{bad'); r = 'no throw'; } catch (e) { r = e.name; }", ""},
    {"exc_script", "try { thrower(3); } catch (e) { r = e.message; }", ""},
    {"exc_rethrow",
     "try { try { throw new TypeError('inner'); } catch (e) { throw new Error('outer after ' + e.message); } } "
     "catch (e2) { r = [e2.message, e2.name, String(e2)]; }",
     ""},
    {"exc_callback", "try { [3, 1, 2].sort(fn bad_compare); r = 'sorted'; } catch (e) { r = e; }", ""},
    {"exc_type", "try { var o = {}; o.missing(); } catch (e) { r = [e instanceof TypeError, e.name]; }", ""},
    {"exc_range", "try { var a = new Array(-1); r = 'made'; } catch (e) { r = e.name; }", ""},
    {"exc_tostring", "r = [String(new Error('m1')), String(new SyntaxError('m2')), new TypeError().toString()];", ""},
    {"typeof",
     "r = [typeof 1, typeof 'a', typeof {}, typeof [], typeof undefined, typeof null, typeof fn add_two];", ""},
};


// The scripts the cases call, as game code and as JavaScript. Under the object model a script's
// body also runs once when the game starts, with no arguments: the guard lets that run pass.
const std::vector<std::vector<std::string>> SCRIPTS = {
    {"show", "1", "var v = argument0;", SCRIPT_SHOW_BODY},
    {"by_number", "2", "", "return argument0 - argument1;"},
    {"double_it", "1", "", "return argument0 * 2;"},
    {"is_even", "1", "", "return argument0 % 2 == 0;"},
    {"add_two", "2", "", "return argument0 + argument1;"},
    {"bracket", "1", "", "return '<' + argument0 + '>';"},
    {"bad_compare", "2", "", "throw 'compare refused';"},
    {"give_null", "1", "", "return null;"},
    {"thrower", "1", "", "throw new Error('thrown with ' + String(argument0));"},
};

TEST(ScriptLibraryGame, StandardObjectsAnswerAsNodeDoesSaveWhereTheLibraryDepartsOnPurpose)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!node_available()) GTEST_SKIP() << "needs node";
    // The object model (flag 0x8000) brings the standard objects; the codes use the ECMAScript
    // operator semantics.
    GameText game("name=library flags=0x8000");
    game.builtins("argument_count").ecmascript();
    std::string js;
    for (const auto& s : SCRIPTS) {
        game.script(s[0], std::stoi(s[1]), "if (argument_count == 0) return; " + s[2] + s[3]);
        std::string params;
        for (int i = 0; i < std::stoi(s[1]); ++i) params += (i ? ", argument" : "argument") + std::to_string(i);
        js += "function " + s[0] + "(" + params + ") {" + script_to_js(s[2] + s[3]) + "}\n";
    }
    std::string create;
    for (const LibraryCase& c : LIBRARY_CASES) {
        create += std::string("{ var r; ") + c.body + " debug_message('R " + c.label + " ' + show(r)); }\n";
        js += std::string("(function () { var r; ") + script_to_js(c.body) + " console.log('R " + c.label + " ' + show(r)); })();\n";
    }
    game.code("create", create + "game_end();");
    game.lines("object library_runner\nevent create 0 create\nroom library_room speed=60\ninstance 0 0 library_runner");
    const GameResult r = game_play("script_library", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    const std::string js_path = make_temp_dir("library-js") + "/cases.js";
    write_file_bytes(js_path, js.data(), js.size());
    std::string node_out;
    ASSERT_TRUE(node_run(js_path, "", node_out)) << node_out;
    std::map<std::string, std::string> want;
    std::istringstream node_lines(node_out);
    for (std::string line; std::getline(node_lines, line);) {
        if (line.rfind("R ", 0) != 0) continue;
        const size_t space = line.find(' ', 2);
        want[line.substr(2, space - 2)] = line.substr(space + 1);
    }
    std::map<std::string, std::string> got;
    for (const std::string& line : r.lines_after("R ")) {
        const size_t space = line.find(' ');
        got[line.substr(0, space)] = line.substr(space + 1);
    }
    // Texts with line breaks are not among the results, so each result is one line.
    for (const LibraryCase& c : LIBRARY_CASES) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.body);
        ASSERT_TRUE(got.count(c.label)) << r.describe();
        if (c.departure[0] != '\0')
            EXPECT_EQ(got[c.label], c.departure) << "node says " << want[c.label];
        else
            EXPECT_EQ(got[c.label], want[c.label]);
    }
}

// The game API's own text, math and value-array built-ins: each case prints "B label value"; the
// python model computes the same from the rules of those built-ins (positions in code points from
// 1, single-precision geometry, halves rounded away from zero, flat value arrays).
struct BuiltinCase {
    const char* label;
    const char* game;    ///< a game-language expression
    const char* python;  ///< the model's expression (helpers below)
};

const BuiltinCase BUILTIN_CASES[] = {
    {"length", "string_length('h\\u00e9llo \\u4e16')", "7"},
    {"byte_length", "string_byte_length('h\\u00e9llo \\u4e16')", "len('h\u00e9llo \u4e16'.encode())"},
    {"find", "string_find('b', 'abc')", "2"},
    {"find_empty", "string_find('', 'abc')", "0"},
    {"find_wide", "string_find('\\u4e16', 'h\\u00e9llo \\u4e16')", "7"},
    {"sub_start", "string_substring('abc', 0, 2)", "'ab'"},
    {"sub_end", "string_substring('abc', 3, 10)", "'c'"},
    {"sub_past", "'[' + string_substring('abc', 4, 1) + ']'", "'[]'"},
    {"sub_wide", "string_substring('h\\u00e9llo', 2, 2)", "'\u00e9l'"},
    {"char_at", "string_char_at('abc', 0)", "'a'"},
    {"code_point", "string_code_point_at('a\\u20acc', 2)", "0x20ac"},
    {"code_point_past", "string_code_point_at('abc', 4)", "-1"},
    {"byte_at", "string_byte_at('abc', 10)", "99"},
    {"delete", "string_delete('abcde', 2, 2)", "'ade'"},
    {"delete_tail", "string_delete('abcde', 4, 10)", "'abc'"},
    {"insert", "string_insert('xy', 'abc', 10)", "'abcxy'"},
    {"insert_front", "string_insert('xy', 'abc', 0)", "'xyabc'"},
    {"replace_all", "string_replace_all('banana', 'a', 'o')", "'banana'.replace('a', 'o')"},
    {"replace_first", "string_replace_first('banana', 'a', 'o')", "'banana'.replace('a', 'o', 1)"},
    {"replace_pairs", "string_replace_all('aaaa', 'aa', 'b')", "'aaaa'.replace('aa', 'b')"},
    {"count", "string_count('aa', 'aaaa')", "3"},
    {"repeat", "string_repeat('ab', 3)", "'ab' * 3"},
    {"keep", "string_keep_digits('a1b2c3') + string_keep_letters('a1b2c3') + string_keep_alphanumeric('a-1 b!')", "'123abca1b'"},
    {"upper", "string_upper('Mixed Case') + string_lower('Mixed Case')", "'MIXED CASEmixed case'"},
    {"format", "'[' + string_format_number(3.14159, 3, 2) + ']'", "'[%6.2f]' % 3.14159"},
    {"format_wide", "'[' + string_format_number(-12.5, 6, 0) + ']'", "'[%6.0f]' % -12.5"},
    {"from_code_point", "string_from_code_point(0x20ac) + string_from_code_point(65)", "'\u20acA'"},
    {"first_code_point", "string_first_code_point('\\u00e9t\\u00e9')", "0xe9"},
    {"round_half", "string(round(2.5)) + ' ' + string(round(-2.5)) + ' ' + string(round(-0.4))", "'3 -3 0'"},
    {"sign", "string(math_sign(-4)) + ' ' + string(math_sign(0)) + ' ' + string(math_sign(9))", "'-1 0 1'"},
    {"fraction", "math_fraction(-2.25)", "-0.25"},
    {"clamp", "string(math_clamp(5, 10, 0)) + ' ' + string(math_clamp(-3, 0, 1)) + ' ' + string(math_clamp(0.5, 0, 1))", "'0 0 0.5'"},
    {"lerp", "math_lerp(10, 20, 0.25)", "12.5"},
    {"median", "string(math_median(4, 1, 3, 2)) + ' ' + string(math_mean(1, 2, 3, 4))", "'3 2.5'"},
    {"min_max", "string(min(3, -1, 7)) + ' ' + string(max(3, -1, 7))", "'-1 7'"},
    {"log2", "string(math_log2(8)) + ' ' + string(math_log_base(10, 1000))", "'3 ' + repr(math.log(1000) / math.log(10))"},
    {"pow", "math_pow(2, 0.5)", "2 ** 0.5"},
    {"distance", "math_distance_2d(1, 2, 4, 6)", "f32(math.sqrt(f32(3) ** 2 + f32(4) ** 2))"},
    {"direction", "string(math_direction_2d(0, 0, 0, 10)) + ' ' + string(math_direction_2d(0, 0, -10, 0)) + ' ' + string(math_direction_2d(0, 0, 0, -10))", "'270 180 90'"},
    {"direction_diag", "math_direction_2d(0, 0, 10, -10)", "direction(0, 0, 10, -10)"},
    {"polar", "string(math_polar_x(10, 90)) + ' ' + string(math_polar_y(10, 90))", "'0 -10'"},
    {"polar_any", "math_polar_x(7, 30)", "polar_x(7, 30)"},
    {"sin_pi", "string(sin(pi)) + ' ' + string(math_cos_degrees(90))", "'0 0'"},
    {"atan2_degrees", "math_atan2_degrees(1, 1)", "f32(f32(math.atan2(1, 1)) * f32(180) / f32(math.pi))"},
    {"angle_delta", "string(math_angle_delta(10, 350)) + ' ' + string(math_angle_delta(350, 10)) + ' ' + string(math_angle_delta(180, 0))", "'20 -20 -180'"},
    {"array_create", "array_text(array_create(3, 7))", "'7,7,7'"},
    {"array_grow", "array_text(grown_array())", "'0,0,0,5'"},
    {"array_copy", "array_text(copied_array())", "'1,20,30,4'"},
    {"array_equals", "string(array_equals(array_create(2, 1), array_create(2, 1))) + ' ' + string(array_equals(array_create(2, 1), array_create(3, 1)))", "'1 0'"},
    {"array_2d", "string(array_row_count(table)) + ' ' + string(array_row_length(table, 1)) + ' ' + string(array_get_2d(table, 1, 2))", "'2 3 12'"},
};

const char* const BUILTIN_MODEL = R"(
import math, struct, sys
def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]
def direction(x1, y1, x2, y2):
    dx, dy = f32(x2 - x1), f32(y2 - y1)
    a = f32(f32(math.atan2(dy, dx)) * f32(180) / f32(math.pi))
    return -a if a <= 0 else f32(360 - a)
def polar_x(length, d):
    c = f32(math.cos(f32(f32(d) * f32(math.pi) / f32(180))))
    return f32(f32(length) * c)
def show(v):
    if isinstance(v, str):
        return v
    if v == int(v) and abs(v) < 2 ** 53:
        return str(int(v))
    return repr(v)
for line in open(sys.argv[1], encoding='utf-8').read().split('\n'):
    if not line:
        continue
    label, expression = line.split(' ', 1)
    print('B ' + label + ' ' + show(eval(expression)))
)";

TEST(ScriptLibraryGame, TextMathAndArrayBuiltinsAnswerAsTheModelDoes)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=builtins");
    game.constant("pi", 3.141592653589793);  // the compiler puts named constants in place
    std::string create = R"(
        table[0] = 0;
        array_set_2d(table, 1, 2, 12);
    )";
    std::string model_input;
    for (const BuiltinCase& c : BUILTIN_CASES) {
        create += std::string("debug_message('B ") + c.label + " ' + string(" + c.game + "));\n";
        model_input += std::string(c.label) + " " + c.python + "\n";
    }
    game.script("array_text", 1, R"(
        var s = '';
        for (var i = 0; i < array_length(argument0); i++) s += (i > 0 ? ',' : '') + string(argument0[i]);
        return s;
    )");
    // An array grown by writing past its end; a copy of a middle part into another array.
    game.script("grown_array", 0, "var a; a[0] = 0; a[3] = 5; return a;");
    game.script("copied_array", 0, R"(
        var a = @[1, 2, 3, 4];
        var b = @[10, 20, 30, 40];
        array_copy(a, 1, b, 1, 2);
        return a;
    )");
    game.code("create", create + "game_end();");
    game.lines("object builtin_runner\nevent create 0 create\nroom builtin_room speed=60\ninstance 0 0 builtin_runner");
    const GameResult r = game_play("script_builtins", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string model;
    const std::string input_path = make_temp_dir("builtin-model") + "/cases.txt";
    write_file_bytes(input_path, model_input.data(), model_input.size());
    ASSERT_TRUE(python_run_code(BUILTIN_MODEL, {input_path}, model)) << model;
    std::map<std::string, std::string> want;
    std::istringstream model_lines(model);
    for (std::string line; std::getline(model_lines, line);) {
        const size_t space = line.find(' ', 2);
        want[line.substr(2, space - 2)] = line.substr(space + 1);
    }
    std::map<std::string, std::string> got;
    for (const std::string& line : r.lines_after("B ")) {
        const size_t space = line.find(' ');
        got[line.substr(0, space)] = line.substr(space + 1);
    }
    for (const BuiltinCase& c : BUILTIN_CASES) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.game);
        ASSERT_TRUE(got.count(c.label)) << r.describe();
        EXPECT_EQ(got[c.label], want[c.label]);
    }
}

// A long text walked by position, forward with string_char_at and string_code_point_at (the loop
// asking string_length each time round) and backward with string_substring, gives its characters
// in order and in reverse; past the end there is nothing, before the start the first character.
// Python judges the results from the same text.
TEST(ScriptLibraryGame, WalkingATextByPositionGivesItsCharactersEitherWay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=walks");
    game.code("create", R"(
        var s = string_repeat('w\u00e9\u20ac' + string_from_code_point(0x1F600) + 'z', 300);
        var n = string_length(s);
        var forward = '';
        var sum = 0;
        for (var i = 1; i <= string_length(s); i++) {
            forward += string_char_at(s, i);
            sum += string_code_point_at(s, i);
        }
        var backward = '';
        for (var i = n; i >= 1; i--) backward += string_substring(s, i, 1);
        debug_message('W ' + string(n) + ' ' + string(forward == s) + ' ' + string(sum) + ' ' + md5_string_utf8(backward)
                      + ' [' + string_char_at(s, n + 1) + '] ' + string(string_code_point_at(s, n + 1)) + ' '
                      + string_char_at(s, 0) + string_char_at(s, n) + string(string_code_point_at(s, n - 1)));
        game_end();
    )");
    game.lines("object walker\nevent create 0 create\nroom walk_room speed=60\ninstance 0 0 walker");
    const GameResult r = game_play("library_walks", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string want;
    ASSERT_TRUE(python_run_code(R"(
import hashlib
s = ('w\u00e9\u20ac\U0001F600z') * 300
print(len(s), 1, sum(map(ord, s)), hashlib.md5(s[::-1].encode()).hexdigest(), '[]', -1, s[0] + s[-1] + str(ord(s[-2])))
)",
                                {}, want))
        << want;
    if (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(r.lines_after("W "), std::vector<std::string>{want}) << r.describe();
}

// The alternative random mode: seeded alike, its draws differ from the default mode's from the
// first one on, and going back to the default mode gives the default sequence again.
TEST(ScriptLibraryGame, TheAlternativeRandomModeDrawsAnotherSequenceFromTheSameSeed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=randommode");
    game.script("draws", 0, R"(
        random_set_seed(24680);
        var t = string(random(1));
        for (var i = 0; i < 4; i++) t += ' ' + string(random(1));
        return t;
    )");
    game.code("create", R"(
        debug_message('M default ' + draws());
        random_set_mode(1);
        debug_message('M alternative ' + draws());
        random_set_mode(0);
        debug_message('M again ' + draws());
        game_end();
    )");
    game.lines("object drawer\nevent create 0 create\nroom random_room speed=60\ninstance 0 0 drawer");
    const GameResult r = game_play("library_random_mode", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> first = r.lines_after("M default "), other = r.lines_after("M alternative "),
                                   again = r.lines_after("M again ");
    ASSERT_EQ(first.size(), 1u) << r.describe();
    ASSERT_EQ(other.size(), 1u) << r.describe();
    EXPECT_EQ(again, first) << r.describe();
    std::istringstream a(first[0]), b(other[0]);
    for (int i = 0; i < 5; ++i) {
        std::string x, y;
        a >> x;
        b >> y;
        EXPECT_NE(x, y) << "draw " << i << "\n" << r.describe();
    }
}

// Under the object model the global variables are properties of the global object, beside the
// standard objects: writing globals must leave Math, JSON, String and the rest alone, and a data
// file that gives a global and another variable one slot is refused rather than played.
TEST(ScriptLibraryGame, GlobalVariablesLiveBesideTheStandardObjects)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=globals flags=0x8000");
    game.code("create", R"(
        var before = typeof Math + ' ' + typeof JSON + ' ' + typeof String + ' ' + typeof Date;
        global.score = 5;
        global.lives = 3;
        global.name = 'hero';
        global.level = {rooms: 4};
        debug_message('G ' + before + ' / ' + typeof Math + ' ' + typeof JSON + ' ' + typeof String + ' '
                      + typeof Date + ' / ' + String(global.score) + ' ' + String(global.lives) + ' ' + global.name
                      + ' ' + String(global.level.rooms) + ' ' + String(Math.max(global.score, global.lives)));
        game_end();
    )");
    game.lines("object runner\nevent create 0 create\nroom globals_room speed=60\ninstance 0 0 runner");
    const GameResult r = game_play("library_globals", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("G "),
              std::vector<std::string>{"object object function function / object object function function / 5 3 hero 4 5"})
        << r.describe();

    // Two variables of one slot, written by hand: the load stops with a message naming both.
    const GameResult shared = game_play("library_shared_slot", R"(header name=shared flags=0x8000
variable score -5 0
variable Math -1 0
counts globals=1 instances=1
function game_end
asm
.code create
    call.i game_end 0
    discard.v
    exit.i
end
object runner
event create 0 create
room shared_room speed=60
instance 0 0 runner
)");
    EXPECT_EQ(shared.exit_code, 1) << shared.describe();
    EXPECT_NE(shared.output.find("\"score\" and \"Math\" share slot 0"), std::string::npos) << shared.describe();
}

// Values kept in global variables across many frames of a game under the object model, while each
// step makes garbage: the collector's passes must keep them (and the array objects' shared parts).
TEST(ScriptLibraryGame, ValuesKeptInGlobalsSurviveTheCollectorAcrossFrames)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=kept flags=0x8000");
    game.code("create", "global.steps = 0; global.name = 'hero'; global.list = [1, 2, 3]; global.boss = {hp: 9};");
    game.code("step", R"(
        global.steps += 1;
        var junk = [];
        for (var i = 0; i < 300; i++) junk.push({n: i, t: 'x' + String(i)});
        if (global.steps == 30) {
            debug_message('K ' + String(global.steps) + ' ' + global.name + ' ' + global.list.join('+') + ' '
                          + String(global.boss.hp));
            game_end();
        }
    )");
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nroom kept_room speed=1000\ninstance 0 0 keeper");
    const GameResult r = game_play("library_kept", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("K "), std::vector<std::string>{"30 hero 1+2+3 9"}) << r.describe();
}

// A throw that no try block catches: the game stops with the report (the thrown error's text) and
// the exit status 1, and nothing after the throw runs.
TEST(ScriptLibraryGame, AnUncaughtThrowEndsTheGameWithItsReport)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=uncaught flags=0x8000");
    game.code("create", R"(
        debug_message('before');
        throw new RangeError('the dungeon has no exit');
        debug_message('after');
    )");
    game.lines("object runner\nevent create 0 create\nroom uncaught_room speed=60\ninstance 0 0 runner");
    const GameResult r = game_play("library_uncaught", game.text());
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("before").size(), 1u) << r.describe();
    EXPECT_TRUE(r.lines_after("after").empty()) << r.describe();
    EXPECT_NE(r.output.find("RangeError: the dungeon has no exit"), std::string::npos) << r.describe();
}

// A replacement function that gives back undefined: the text it would add has no text form, so
// the replacement stops with a runtime error, which ends the game with status 1.
TEST(ScriptLibraryGame, AReplacementFunctionGivingUndefinedIsARuntimeError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=fnundefined flags=0x8000");
    game.builtins("argument_count").ecmascript();
    game.script("give_undefined", 1, "return undefined;");
    game.code("create", R"(
        var r = 'a1b2'.replace(new RegExp('\\d', 'g'), fn give_undefined);
        debug_message('replaced ' + r);
        game_end();
    )");
    game.lines("object runner\nevent create 0 create\nroom fn_room speed=60\ninstance 0 0 runner");
    const GameResult r = game_play("library_fn_undefined", game.text());
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_TRUE(r.lines_after("replaced").empty()) << r.describe();
    EXPECT_NE(r.output.find("an undefined value has no text to append"), std::string::npos) << r.describe();
}

}  // namespace
