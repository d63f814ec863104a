// tests/games/struct_containers_game_test.cpp: structs and instance references held in the
// data-structure containers of a game under the collector (header flag 0x8000), played by the
// player: an inventory of item structs in a list, a map keyed by the items, a grid and a priority
// queue of them, and a pool of enemy instances. Each container must find the very struct or
// instance it holds, and never another struct with the same fields.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Each line is "C label value"; `twin` is a second struct with the sword's fields.
const char* const STRUCT_CONTAINERS_CREATE = R"(
    var sword = {label: 'sword', qty: 1};
    var shield = {label: 'shield', qty: 1};
    var potion = {label: 'potion', qty: 3};
    var twin = {label: 'sword', qty: 1};

    // The inventory: find an item, drop it by the index found, find the others again.
    var bag = ds_list_create();
    ds_list_add(bag, sword, shield, potion);
    debug_message('C list_find ' + string(ds_list_find_index(bag, shield)));
    debug_message('C list_find_twin ' + string(ds_list_find_index(bag, twin)));
    ds_list_delete(bag, ds_list_find_index(bag, shield));
    debug_message('C list_after_delete ' + string(ds_list_size(bag)) + ' ' + string(ds_list_find_index(bag, potion))
                  + ' ' + string(ds_list_find_index(bag, shield)));

    // Who owns each item: the items are the keys.
    var owners = ds_map_create();
    ds_map_add(owners, sword, 'ann');
    ds_map_add(owners, potion, 'bob');
    debug_message('C map_exists ' + string(ds_map_exists(owners, sword)) + ' ' + string(ds_map_exists(owners, twin)));
    debug_message('C map_find ' + string(ds_map_find_value(owners, potion)));
    ds_map_replace(owners, sword, 'cid');
    debug_message('C map_replace ' + string(ds_map_size(owners)) + ' ' + string(ds_map_find_value(owners, sword)));
    ds_map_delete(owners, sword);
    debug_message('C map_delete ' + string(ds_map_size(owners)) + ' ' + string(ds_map_exists(owners, sword)));

    // A shop's shelves: the potion stands in column 2, row 1.
    var shelves = ds_grid_create(3, 2);
    ds_grid_set(shelves, 0, 0, twin);
    ds_grid_set(shelves, 2, 1, potion);
    debug_message('C grid_region ' + string(ds_grid_value_exists(shelves, 0, 0, 2, 1, potion)) + ' '
                  + string(ds_grid_value_x(shelves, 0, 0, 2, 1, potion)) + ' '
                  + string(ds_grid_value_y(shelves, 0, 0, 2, 1, potion)) + ' '
                  + string(ds_grid_value_exists(shelves, 0, 0, 1, 1, potion)) + ' '
                  + string(ds_grid_value_exists(shelves, 0, 0, 2, 1, sword)));
    debug_message('C grid_disk ' + string(ds_grid_value_disk_exists(shelves, 2, 1, 1, potion)) + ' '
                  + string(ds_grid_value_disk_x(shelves, 2, 1, 1, potion)) + ' '
                  + string(ds_grid_value_disk_y(shelves, 2, 1, 1, potion)));

    // Loot by worth.
    var loot = ds_priority_create();
    ds_priority_add(loot, sword, 5);
    ds_priority_add(loot, potion, 9);
    ds_priority_add(loot, shield, 2);
    debug_message('C priority_find ' + string(ds_priority_find_priority(loot, potion)));
    ds_priority_change_priority(loot, shield, 20);
    debug_message('C priority_change ' + ds_priority_find_max(loot).label);
    ds_priority_delete_value(loot, shield);
    ds_priority_delete_value(loot, twin);
    debug_message('C priority_delete ' + string(ds_priority_size(loot)) + ' ' + ds_priority_find_max(loot).label);

    // An enemy pool: instance references, found by the reference made and by another one to the
    // same instance.
    var pool = ds_list_create();
    repeat (3) ds_list_add(pool, instance_create_depth(0, 0, 0, enemy));
    var second = ds_list_find_value(pool, 1);
    debug_message('C pool_find ' + string(ds_list_find_index(pool, second)));
    var found = instance_find(enemy, 2);
    debug_message('C pool_found ' + string(ds_list_find_value(pool, ds_list_find_index(pool, found)) == found));
    var targets = ds_map_create();
    ds_map_add(targets, second, 'chase');
    debug_message('C pool_map ' + string(ds_map_find_value(targets, second)));
    ds_list_delete(pool, ds_list_find_index(pool, second));
    debug_message('C pool_delete ' + string(ds_list_size(pool)) + ' ' + string(ds_list_find_index(pool, second)));
    game_end();
)";

// One create event runs every container case and ends the game itself, so a single play yields one
// labelled line per case. The test turns those lines into a map from label to value and compares
// it whole with the expected one. A new case needs both a debug_message line in the script and an
// entry in the expected map.
TEST(StructContainersGame, ContainersFindTheStructsAndInstancesTheyHold)
{
    // GTEST_SKIP returns from the test body, so without a player binary nothing below is built or
    // played and the test counts as skipped, not failed.
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=struct_containers flags=0x8000");
    // The name given here is the one the object's event line refers to: in "event create 0 create"
    // the last word is this code.
    game.code("create", STRUCT_CONTAINERS_CREATE);
    // Only the keeper stands in the room. The enemy pool therefore consists of just the three
    // instances the script makes, which is what lets instance_find(enemy, 2) name the last of
    // them.
    game.lines("object enemy\nobject keeper\nevent create 0 create\nroom shop_room speed=60\ninstance 0 0 keeper");
    const GameResult r = game_play("struct_containers", game.text());
    // A fatal check, since a run that ended badly may have printed only some of its lines and
    // comparing those would hide the real failure.
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Values with several parts follow the script's order. For list_after_delete, removing the
    // shield at index 1 from sword, shield, potion leaves size 2, moves the potion to index 1 and
    // makes the shield -1. In grid_region the last 0 is the search for the sword, although its
    // twin lies at column 0, row 0. For priority_delete, the shield goes and deleting the twin
    // removes nothing, so the sword (5) and the potion (9) remain: size 2, maximum potion.
    const std::map<std::string, std::string> want = {
        {"list_find", "1"},
        {"list_find_twin", "-1"},
        {"list_after_delete", "2 1 -1"},
        {"map_exists", "1 0"},
        {"map_find", "bob"},
        {"map_replace", "2 cid"},
        {"map_delete", "1 0"},
        {"grid_region", "1 2 1 0 0"},
        {"grid_disk", "1 2 1"},
        {"priority_find", "9"},
        {"priority_change", "shield"},
        {"priority_delete", "2 potion"},
        {"pool_find", "1"},
        {"pool_found", "1"},
        {"pool_map", "chase"},
        {"pool_delete", "2 -1"},
    };
    std::map<std::string, std::string> got;
    for (const std::string& line : r.lines_after("C ")) {
        // Only the first space separates label from value, because values may hold spaces
        // themselves: "map_replace 2 cid" splits into "map_replace" and "2 cid".
        const size_t space = line.find(' ');
        // A line with no space does not throw: npos + 1 wraps to 0, so the whole line becomes both
        // key and value and fails the comparison. A repeated label keeps its last value.
        got[line.substr(0, space)] = line.substr(space + 1);
    }
    // Comparing whole maps also fails on a label that is absent or unexpected, while the order in
    // which the lines were printed does not matter.
    EXPECT_EQ(got, want) << r.describe();
}

}  // namespace
