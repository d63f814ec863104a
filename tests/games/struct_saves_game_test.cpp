// tests/games/struct_saves_game_test.cpp: save files of games under the collector (header flag
// 0x8000), played by the player: what JSON.stringify writes for arrays and numbers without a JSON
// form, judged by node; an inventory and a record of stats saved with JSON.stringify and loaded
// back with JSON.parse on the next start; a map of progress with NaN, the infinities and an item
// list saved with json_encode and with the machine-bound save and loaded back on the next start.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Statements valid in the game language and, with `.[` read as `[`, in JavaScript, that leave
// the value to write in v.
struct StringifyCase {
    const char* label;
    const char* body;
};

const StringifyCase STRINGIFY_CASES[] = {
    {"nested_arrays", "v = [[1, 2], [3, [4, 5]], [], 'end'];"},
    {"array_in_struct", "v = {items: ['sword', 'shield'], gold: 12, tags: []};"},
    {"array_of_structs", "v = [{label: 'potion', qty: 3}, {label: 'key', qty: 1, doors: [2, 7]}];"},
    {"empty_array", "v = [];"},
    {"holes", "v = ['first']; v.[3] = 'fourth';"},
    {"nan", "v = {best: Number.NaN, runs: [1, Number.NaN]};"},
    {"infinities", "v = {far: Number.POSITIVE_INFINITY, low: [Number.NEGATIVE_INFINITY], ok: 2.5};"},
    {"nan_alone", "v = Number.NaN;"},
};

// node's judgement, one line per case: "N label <canonical value node writes> | <canonical value
// of the game's text parsed by node>", or "throws <error>" where node's JSON.parse refuses it.
const char* const STRINGIFY_JUDGE = R"(
const canon = (x) => {
  if (Array.isArray(x)) return '[' + x.map(canon).join(',') + ']';
  if (x !== null && typeof x === 'object')
    return '{' + Object.keys(x).sort().map((k) => JSON.stringify(k) + ':' + canon(x[k])).join(',') + '}';
  return JSON.stringify(x);
};
const ours = {};
for (const line of require('fs').readFileSync(process.argv[2], 'utf8').split('\n')) {
  const space = line.indexOf(' ');
  if (space > 0) ours[line.slice(0, space)] = line.slice(space + 1);
}
for (const [label, make] of Object.entries(cases)) {
  let read;
  try { read = canon(JSON.parse(ours[label])); } catch (e) { read = 'throws ' + e.name; }
  console.log('N ' + label + ' ' + canon(JSON.parse(JSON.stringify(make()))) + ' | ' + read);
}
)";

TEST(StructSavesGame, JsonStringifyWritesWhatNodeWritesAndNodeReadsIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!node_available()) GTEST_SKIP() << "needs node";
    GameText game("name=stringify flags=0x8000");
    std::string create, js = "const cases = {\n";
    for (const StringifyCase& c : STRINGIFY_CASES) {
        create += std::string("{ var v; ") + c.body + " debug_message('S " + c.label + " ' + JSON.stringify(v)); }\n";
        std::string body = c.body;
        for (size_t at; (at = body.find(".[")) != std::string::npos;) body.erase(at, 1);
        js += std::string("  ") + c.label + ": () => { var v; " + body + " return v; },\n";
    }
    game.code("create", create + "game_end();");
    game.lines("object writer\nevent create 0 create\nroom save_room speed=60\ninstance 0 0 writer");
    const GameResult r = game_play("struct_saves_stringify", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string ours;
    for (const std::string& line : r.lines_after("S ")) ours += line + "\n";
    const std::string script = make_temp_dir("stringify-js") + "/judge.js";
    js += "};\n";
    js += STRINGIFY_JUDGE;
    ASSERT_TRUE(write_file_bytes(script, js.data(), js.size()));
    std::string judged;
    ASSERT_TRUE(node_run(script, ours, judged)) << judged;
    std::istringstream lines(judged);
    int compared = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("N ", 0) != 0) continue;
        const size_t space = line.find(' ', 2), bar = line.find(" | ");
        SCOPED_TRACE(line.substr(2, space - 2) + ", the game wrote: " + ours);
        EXPECT_EQ(line.substr(bar + 3), line.substr(space + 1, bar - space - 1));
        ++compared;
    }
    EXPECT_EQ(compared, int(sizeof STRINGIFY_CASES / sizeof STRINGIFY_CASES[0])) << judged;
    // Array objects take the form value arrays already have.
    EXPECT_NE(ours.find("empty_array [ ]"), std::string::npos) << ours;
}

// The first start saves; the next one loads and prints "L label value" lines.
const char* const JSON_SAVE_CREATE = R"(
    if (!file_exists('inventory.json')) {
        var inventory = {owner: 'ann', items: [{label: 'sword', qty: 1}, {label: 'potion', qty: 3, effects: ['heal', 'glow']}],
                         map: [[1, 0], [0, 2]], empty: []};
        var f = file_text_open_write('inventory.json');
        file_text_write_string(f, JSON.stringify(inventory));
        file_text_close(f);
        var stats = {best: Number.NaN, far: Number.POSITIVE_INFINITY, low: Number.NEGATIVE_INFINITY, runs: 3};
        f = file_text_open_write('stats.json');
        file_text_write_string(f, JSON.stringify(stats));
        file_text_close(f);
        game_end();
        exit;
    }
    var f = file_text_open_read('inventory.json');
    var text = file_text_read_string(f);
    file_text_close(f);
    try {
        var inventory = JSON.parse(text);
        debug_message('L items ' + string(Array.isArray(inventory.items)) + ' ' + string(inventory.items.length));
        debug_message('L potion ' + inventory.items.[1].label + ' ' + string(inventory.items.[1].qty) + ' '
                      + string(inventory.items.[1].effects.length) + ' ' + inventory.items.[1].effects.[1]);
        debug_message('L map ' + string(inventory.map.length) + ' ' + string(inventory.map.[1].[1]));
        debug_message('L empty ' + string(Array.isArray(inventory.empty)) + ' ' + string(inventory.empty.length));
        inventory.items.push({label: 'key', qty: 1});
        debug_message('L push ' + string(inventory.items.length));
    } catch (e) {
        debug_message('L inventory_error ' + e.name);
    }
    f = file_text_open_read('stats.json');
    text = file_text_read_string(f);
    file_text_close(f);
    try {
        var stats = JSON.parse(text);
        debug_message('L stats ' + typeof stats.best + ' ' + typeof stats.far + ' ' + typeof stats.low + ' '
                      + string(stats.runs));
    } catch (e) {
        debug_message('L stats_error ' + e.name);
    }
    game_end();
)";

TEST(StructSavesGame, AnInventoryAndItsStatsSavedAsJsonLoadBackOnTheNextStart)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=json_save flags=0x8000");
    game.code("create", JSON_SAVE_CREATE);
    game.lines("object saver\nevent create 0 create\nroom save_room speed=60\ninstance 0 0 saver");
    const GameResult first = game_play("struct_saves_json", game.text());
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    const GameResult r = game_play_again(first);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // NaN and the infinities were written as null, which JSON.parse reads as undefined.
    const std::vector<std::string> want = {"items 1 2", "potion potion 3 2 glow", "map 2 2", "empty 1 0", "push 3",
                                           "stats undefined undefined undefined 3"};
    EXPECT_EQ(r.lines_after("L "), want) << r.describe();
}

// The progress map: NaN and the infinities, a count, and an item list held as an array object.
// The first start saves it with json_encode into a file and with the machine-bound save; the next
// one loads both and prints "P form label value" lines.
const char* const MAP_SAVE_CREATE = R"(
    if (!file_exists('progress.json')) {
        var progress = ds_map_create();
        ds_map_add(progress, 'best', Number.NaN);
        ds_map_add(progress, 'far', Number.POSITIVE_INFINITY);
        ds_map_add(progress, 'low', Number.NEGATIVE_INFINITY);
        ds_map_add(progress, 'runs', 3);
        ds_map_add(progress, 'bag', ['sword', 'potion']);
        var f = file_text_open_write('progress.json');
        file_text_write_string(f, json_encode(progress));
        file_text_close(f);
        ds_map_secure_save(progress, 'progress.dat');
        game_end();
        exit;
    }
    var f = file_text_open_read('progress.json');
    var loaded = json_decode(file_text_read_string(f));
    file_text_close(f);
    show_progress('json', loaded);
    show_progress('secure', ds_map_secure_load('progress.dat'));
    game_end();
)";

const char* const SHOW_PROGRESS = R"(
    var form = argument0, m = argument1;
    if (m < 0) {
        debug_message('P ' + form + ' unreadable');
        return;
    }
    debug_message('P ' + form + ' numbers ' + string(ds_map_size(m)) + ' ' + string(isNaN(ds_map_find_value(m, 'best')))
                  + ' ' + string(ds_map_find_value(m, 'far') > 1e308) + ' ' + string(ds_map_find_value(m, 'low') < -1e308)
                  + ' ' + string(ds_map_find_value(m, 'runs')));
    var bag = ds_map_find_value(m, 'bag');
    debug_message('P ' + form + ' bag ' + string(ds_list_size(bag)) + ' ' + string(ds_list_find_value(bag, 1)));
)";

TEST(StructSavesGame, AProgressMapWithNaNAndAListLoadsBackFromBothSaves)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=map_save flags=0x8000");
    game.script("show_progress", 2, "if (argument_count == 0) return; " + std::string(SHOW_PROGRESS));
    game.builtins("argument_count");
    game.code("create", MAP_SAVE_CREATE);
    game.lines("object saver\nevent create 0 create\nroom save_room speed=60\ninstance 0 0 saver");
    const GameResult first = game_play("struct_saves_map", game.text());
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    const GameResult r = game_play_again(first);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {"json numbers 5 1 1 1 3", "json bag 2 potion", "secure numbers 5 1 1 1 3",
                                           "secure bag 2 potion"};
    EXPECT_EQ(r.lines_after("P "), want) << r.describe();
}

}  // namespace
