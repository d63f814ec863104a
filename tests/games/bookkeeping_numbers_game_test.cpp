// tests/games/bookkeeping_numbers_game_test.cpp: the pure-value built-ins as a game author uses
// them, played by the player: a dice tray's geometry (the arc, degree and dot-product maths in
// their single and double precision), the kind tests and the conversion to a real over every kind
// of value a game makes, and dice thrown with a fixed seed. Python works out every answer outside
// the player: numpy's float32 follows the single-precision steps, and a WELL512 generator seeded as
// the game seeds it gives the picks; random reals are checked for their range and for coming again
// with the same seed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// One printed answer: the game's expression and python's model of it.
struct NumberProbe {
    const char* label;
    const char* game;
    const char* model;
};

// The maths. trig() follows the single-precision steps (argument read as a float, degrees in by
// x * pi / 180 and out by r * 180 / pi in float, the library call in double narrowed to float);
// the double-class built-ins are python's own arithmetic in the same order.
const NumberProbe MATHS[] = {
    {"acos", "math_acos(0.3)", "trig(math.acos, 0.3)"},
    {"acos_degrees", "math_acos_degrees(-0.25)", "trig(math.acos, -0.25, deg_out=True)"},
    {"acos_degrees_half", "math_acos_degrees(0.5)", "trig(math.acos, 0.5, deg_out=True)"},
    {"asin", "math_asin(0.8)", "trig(math.asin, 0.8)"},
    {"asin_degrees", "math_asin_degrees(1)", "trig(math.asin, 1, deg_out=True)"},
    {"atan", "math_atan(2.5)", "trig(math.atan, 2.5)"},
    {"atan_degrees", "math_atan_degrees(-1)", "trig(math.atan, -1, deg_out=True)"},
    // y comes first: (1, -1) is the second quadrant, 3/4 of pi.
    {"atan2", "math_atan2(1, -1)", "trig2(1, -1)"},
    {"atan2_down", "math_atan2(-2, 0.5)", "trig2(-2, 0.5)"},
    {"sin_degrees", "math_sin_degrees(30)", "trig(math.sin, 30, deg_in=True)"},
    {"sin_degrees_wide", "math_sin_degrees(-400)", "trig(math.sin, -400, deg_in=True)"},
    // The single-precision residue of an exact angle snaps to 0.
    {"sin_degrees_snap", "math_sin_degrees(180)", "0"},
    {"tan_degrees", "math_tan_degrees(60)", "trig(math.tan, 60, deg_in=True)"},
    {"tan_degrees_snap", "math_tan_degrees(180)", "0"},
    {"degrees_to_radians", "math_degrees_to_radians(90)", "90 * math.pi / 180"},
    {"radians_to_degrees", "math_radians_to_degrees(1)", "1 * 180 / math.pi"},
    {"log", "math_log(10)", "math.log(10)"},
    {"log_zero", "math_log(0)", "-math.inf"},
    {"log_negative", "math_log(-1)", "math.nan"},
    {"log10", "math_log10(0.001)", "math.log10(0.001)"},
    {"log10_big", "math_log10(123456)", "math.log10(123456)"},
    {"square", "math_square(-1.5)", "2.25"},
    {"square_tenth", "math_square(0.1)", "0.1 * 0.1"},
    // The three-argument extremes return a copy of the winning argument: a text stays a text, the
    // first of equal extremes wins, and a NaN first argument is never replaced.
    {"max3", "math_max3(3, 11, -5)", "11"},
    {"max3_text", "math_max3(3, '7', 5) + '|' + string(value_is_string(math_max3(3, '7', 5)))", "'7|1'"},
    {"max3_first", "value_is_string(math_max3('9', 9, 2))", "1"},
    {"max3_nan_later", "math_max3(5, math_log(-1), 1)", "5"},
    {"min3", "math_min3(4, -1.5, 3)", "-1.5"},
    {"min3_first", "value_is_string(math_min3(5, '2', 2))", "1"},
    {"min3_nan_first", "value_is_nan(math_min3(math_log(-1), 1, 2))", "1"},
    {"distance_3d", "math_distance_3d(1, 2, 3, 4, 6, 15)", "13"},
    {"distance_3d_tenths", "math_distance_3d(0.1, 0, 0, 0, 0.2, 0.3)", "dist3(0.1, 0, 0, 0, 0.2, 0.3)"},
    // The plain dot products are doubles; the normalised ones single precision.
    {"dot_2d", "math_dot_2d(0.1, 0.2, 0.3, 0.4)", "0.1 * 0.3 + 0.2 * 0.4"},
    {"dot_3d", "math_dot_3d(0.1, 0.2, 0.3, 0.4, 0.5, 0.6)", "0.1 * 0.4 + 0.2 * 0.5 + 0.3 * 0.6"},
    {"dot_2d_norm", "math_dot_2d_norm(1, 2, 3, 4)", "norm([1, 2], [3, 4])"},
    {"dot_2d_normalised", "math_dot_2d_normalised(0.3, -0.7, 2, 5)", "norm([0.3, -0.7], [2, 5])"},
    {"dot_2d_square", "math_dot_2d_norm(3, 4, -4, 3)", "0"},
    {"dot_3d_norm", "math_dot_3d_norm(1, 2, 2, 2, 3, 6)", "norm([1, 2, 2], [2, 3, 6])"},
    {"dot_3d_normalised", "math_dot_3d_normalised(0.5, 0, 0, -2, 0, 0)", "-1"},
    {"dot_3d_normalised_tenths", "math_dot_3d_normalised(0.1, 0.2, 0.3, -0.3, 0.2, 0.1)",
     "norm([0.1, 0.2, 0.3], [-0.3, 0.2, 0.1])"},
    // A vector of no length gives the division's own answer.
    {"dot_2d_norm_zero", "value_is_nan(math_dot_2d_norm(0, 0, 1, 0))", "1"},
};

// The kinds. `day` is a map id, `address` a pointer, `word` an int32 read from a buffer.
const NumberProbe KINDS[] = {
    {"is_array", "string(value_is_array(@[1, 2])) + string(value_is_array([1, 2])) + string(value_is_array('[1]'))",
     "'100'"},
    {"is_bool", "string(value_is_bool(true)) + string(value_is_bool(1)) + string(value_is_bool(2 > 1))", "'101'"},
    {"is_infinite",
     "string(value_is_infinite(math_log(0))) + string(value_is_infinite(-math_log(0))) + "
     "string(value_is_infinite(math_log(-1))) + string(value_is_infinite(1e308))",
     "'1100'"},
    {"is_int32", "string(value_is_int32(word)) + string(value_is_int32(5)) + string(value_is_int32(int64(5)))", "'100'"},
    {"is_nan",
     "string(value_is_nan(math_log(-1))) + string(value_is_nan('4x')) + string(value_is_nan(7)) + "
     "string(value_is_nan(math_log(0)))",
     "'1100'"},
    {"is_ptr", "string(value_is_ptr(address)) + string(value_is_ptr(ptr('ff'))) + string(value_is_ptr(255))", "'110'"},
    {"is_real",
     "string(value_is_real(2.5)) + string(value_is_real('2.5')) + string(value_is_real(day)) + "
     "string(value_is_real(word)) + string(value_is_real(true)) + string(value_is_real(math_log(-1)))",
     "'101001'"},
    {"is_string", "string(value_is_string('')) + string(value_is_string(12)) + string(value_is_string(@['a']))", "'100'"},
    // No value a game makes has one of the three reserved kinds.
    {"is_kind4", "kinds_of(0)", "'00000000'"},
    {"is_kind8", "kinds_of(1)", "'00000000'"},
    {"is_kind9", "kinds_of(2)", "'00000000'"},
    {"to_real_text", "value_to_real('12.5') + 1", "13.5"},
    {"to_real_bool", "value_to_real(true) + value_to_real(false)", "1"},
    {"to_real_int64", "value_to_real(int64('9007199254740993'))", "float(9007199254740993)"},
    {"to_real_int32", "value_to_real(word)", "-123456"},
    {"to_real_pointer", "value_to_real(ptr('ff'))", "255"},
};

// Seeds and picks: the generator is the published WELL512 seeded by its small congruential
// generator, so the picks after a seed are python's; the ranges are checked for their bounds and for
// coming again after the same seed, with the bounds either way round.
const char* const DICE = R"(
    debug_message('R start ' + string(random_get_seed()));
    random_set_seed(2024);
    debug_message('R seed ' + string(random_get_seed()));
    var picks = '';
    repeat (12) picks += random_pick('a', 'b', 'c', 'd', 'e');
    debug_message('R picks ' + picks);
    random_set_seed(-1);
    debug_message('R seed_minus_one ' + string(random_get_seed()) + ' ' + random_pick('a', 'b', 'c'));
    // A pick of nothing draws nothing; a pick of one argument draws once and gives it back, kind and all.
    random_set_seed(5);
    var none = random_pick();
    var only = random_pick('only');
    var after = random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g');
    debug_message('R pick_counts ' + string(none) + ' ' + only + ' ' + after);
    // A range draw takes one output, even of an empty range: the pick after two of them is the
    // generator's third output.
    random_set_seed(77);
    var first = '';
    var inside = 1;
    for (var i = 0; i < 200; i++) {
        var r = random_range(10, 20);
        if (r < 10 || r >= 20) inside = 0;
        first += string(r) + ',';
    }
    random_set_seed(77);
    var again = '';
    for (var j = 0; j < 200; j++) again += string(random_range(20, 10)) + ',';
    random_set_seed(77);
    random_range(-3, 3);
    debug_message('R range ' + string(inside) + string(first == again) + ' ' + string(random_range(5, 5)) + ' '
                  + random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'));
    // Seeding from the clock answers the seed it set, under either name, and the draws after it
    // come again from that seed.
    var s1 = random_reseed();
    var g1 = random_get_seed();
    var p1 = random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j') + random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j');
    random_set_seed(s1);
    var p2 = random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j') + random_pick('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j');
    var s2 = random_reseed_clock();
    debug_message('R reseed ' + string(s1 == g1) + string(p1 == p2) + string(s2 == random_get_seed())
                  + string(s1 >= 0 && s1 < 4294967296 && s1 == floor(s1)));
)";

const char* const NUMBERS_MODEL = R"(
import math, sys
import numpy as np
np.seterr(all='ignore')
f32 = np.float32
PI_F = f32(math.pi)

def trig(fn, x, deg_in=False, deg_out=False):
    x = f32(x)
    if deg_in:
        x = (x * PI_F) / f32(180)
    r = f32(fn(float(x)))
    if deg_out:
        r = (r * f32(180)) / PI_F
    return float(r)

def trig2(y, x):
    return float(f32(math.atan2(float(f32(y)), float(f32(x)))))

def dist3(x1, y1, z1, x2, y2, z2):
    dx, dy, dz = f32(x2) - f32(x1), f32(y2) - f32(y1), f32(z2) - f32(z1)
    return float(f32(math.sqrt(float(dx * dx + dy * dy + dz * dz))))

def norm(a, b):
    a = [f32(v) for v in a]
    b = [f32(v) for v in b]
    def dot(p, q):
        s = p[0] * q[0]
        for i in range(1, len(p)):
            s = s + p[i] * q[i]
        return s
    l1 = f32(math.sqrt(float(dot(a, a))))
    l2 = f32(math.sqrt(float(dot(b, b))))
    return float(dot(a, b) / (l2 * l1))

def js(v):
    if isinstance(v, str):
        return v
    v = float(v)
    if math.isnan(v):
        return 'NaN'
    if math.isinf(v):
        return 'Infinity' if v > 0 else '-Infinity'
    if v == int(v) and abs(v) < 1e21:
        return str(int(v))
    return repr(v)

class Well:
    def __init__(self, seed):
        s = seed & 0xFFFFFFFF
        if s >= 1 << 31:
            s -= 1 << 32
        self.w = []
        for _ in range(16):
            t = (s * 214013 + 2531011) & 0xFFFFFFFF
            if t >= 1 << 31:
                t -= 1 << 32
            s = (t >> 16) & 0x7FFFFFFF
            self.w.append(s)
        self.i = 0
    def next(self):
        M, w, i = 0xFFFFFFFF, self.w, self.i
        a, c = w[i], w[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = w[(i + 9) & 15]
        c = (c ^ (c >> 11)) & M
        a = b ^ c
        w[i] = a
        d = (a ^ ((a << 5) & 0xDA442D24)) & M
        i = (i + 15) & 15
        a = w[i]
        w[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        self.i = i
        return w[i]
    def pick(self, options):
        return options[self.next() % len(options)]

assert Well(0).w[:4] == [38, 162, 567, 1890]
for line in sys.stdin.read().splitlines():
    label, model = line.split(' ', 1)
    print('P ' + label + ' ' + js(eval(model)))
w = Well(2024)
print('R picks ' + ''.join(w.pick('abcde') for _ in range(12)))
print('R seed_minus_one 4294967295 ' + Well(-1).pick('abc'))
w = Well(5)
w.next()
print('R pick_counts 0 only ' + w.pick('abcdefg'))
w = Well(77)
w.next()
w.next()
print('R range 11 5 ' + w.pick('abcdefghi'))
)";

std::vector<std::string> number_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(BookkeepingNumbersGame, TheMathsKindsAndDiceAnswerWhatTheirFormulasGive)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string probes = R"(
        var b = buffer_create(8, buffer_fixed, 1);
        buffer_write(b, buffer_s32, -123456);
        var word = buffer_peek(b, 0, buffer_s32);
        var address = buffer_get_address(b);
        var day = ds_map_create();
    )";
    std::string models;
    const auto add = [&](const NumberProbe& p) {
        probes += std::string("debug_message('P ") + p.label + " ' + string(" + p.game + "));\n";
        models += std::string(p.label) + " " + p.model + "\n";
    };
    for (const NumberProbe& p : MATHS) add(p);
    for (const NumberProbe& p : KINDS) add(p);
    GameText game("name=numbers");
    game.constant("buffer_fixed", 0).constant("buffer_s32", 6);
    // The eight kinds of value a game makes, each put to one of the three reserved-kind tests.
    game.script("kinds_of", 1, R"(
        var b = buffer_create(4, buffer_fixed, 1);
        var values = @[1.5, 'text', @[1], ptr('10'), undefined, true, int64(3), buffer_peek(b, 0, buffer_s32)];
        var out = '';
        for (var i = 0; i < 8; i++) {
            var v = values[i];
            if (argument0 == 0) out += string(value_is_kind4(v));
            else if (argument0 == 1) out += string(value_is_kind8(v));
            else out += string(value_is_kind9(v));
        }
        buffer_delete(b);
        return out;
    )");
    game.code("create", probes + DICE + "game_end();\n");
    game.lines("object tray\nevent create 0 create\nroom table speed=60\ninstance 0 0 tray");
    const GameResult r = game_play("bookkeeping_numbers", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string judged;
    const std::string models_file = make_temp_dir("numbers_models") + "/models.txt";
    ASSERT_TRUE(write_file_bytes(models_file, models.data(), models.size()));
    ASSERT_TRUE(python_run_code(std::string("import sys\nsys.stdin = open(sys.argv[1])\n") + NUMBERS_MODEL, {models_file}, judged))
        << judged;
    const std::vector<std::string> want = number_lines(judged);
    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("P ", 0) == 0 || line.rfind("R ", 0) == 0) got.push_back(line);
    // The seed a game starts with, and the lines whose answers are fixed, beside python's.
    std::map<std::string, std::string> expected;
    for (const std::string& line : want) expected[line.substr(0, line.find(' ', 2))] = line;
    expected["R start"] = "R start 0";
    expected["R seed"] = "R seed 2024";
    expected["R reseed"] = "R reseed 1111";
    ASSERT_EQ(got.size(), expected.size()) << r.describe() << judged;
    for (const std::string& line : got) {
        const std::string key = line.substr(0, line.find(' ', 2));
        ASSERT_TRUE(expected.count(key)) << line;
        EXPECT_EQ(line, expected[key]);
    }
}

// Plausible wrong calls: an arc sine or arc cosine outside [-1, 1] is reported without ending the
// game and answers 0; the game goes on. A text that is no number, made a real, stops the game with
// an error that quotes it.
TEST(BookkeepingNumbersGame, AnArcOutsideItsDomainIsReportedAndTheGameGoesOn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=numbers_domain");
    game.code("create", R"(
        var a = math_acos(1.5);
        debug_message('after acos ' + string(a));
        var b = math_asin_degrees(-2);
        debug_message('after asin ' + string(b));
        var c = value_to_real('twelve');
        debug_message('after real ' + string(c));
        game_end();
    )");
    game.lines("object tray\nevent create 0 create\nroom table speed=60\ninstance 0 0 tray");
    const GameResult r = game_play("bookkeeping_numbers_domain", game.text());
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("after "), (std::vector<std::string>{"acos 0", "asin 0"})) << r.describe();
    EXPECT_NE(r.output.find("arc cosine of a number outside [-1, 1]"), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("arc sine of a number outside [-1, 1]"), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("the text \"twelve\" cannot be read as a number"), std::string::npos) << r.describe();
}

}  // namespace
