// tests/games/world_objects_editor_game_test.cpp: an editor game that changes its objects while it
// plays, as a game author uses the object built-ins: the getters read the loaded definitions and
// read back every setter, the instances made before a change keep their values while those made
// after take the new sprite, mask, depth and flags, a new object made at run time gets a parent,
// a sprite and an instance that runs the inherited step event, and a missing object answers the
// fallbacks without an error. The collision flag decides, with the collision tree on, whether a
// solid wall made while it is clear is met by a place test (without the tree it changes nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Objects by index: 0 obj_animal, 1 obj_dog, 2 obj_puppy, 3 obj_rock, 4 obj_wall, 5 obj_editor;
// sprites: 0 spr_red, 1 spr_blue, 2 spr_mask, 3 spr_wall. The room's instances get the ids 100001
// (animal), 100002 (dog), 100003 (puppy), 100004 (editor); those made in step 1 count on from 100005.
std::string editor_game(bool tree)
{
    GameText game("name=object_editor systems=1");
    game.builtins("id x y sprite_index mask_index depth solid visible persistent object_index");
    game.constant("STEP_EVENT", 3);
    game.script("say", 2, "debug_message('A ' + argument0 + ' ' + string(argument1));");
    game.script("fields", 2, R"(
        var i = argument1;
        say(argument0, string(i::object_index) + ' ' + string(i::sprite_index) + ' ' + string(i::mask_index) + ' '
                       + string(i::depth) + ' ' + string(i::solid) + ' ' + string(i::visible) + ' '
                       + string(i::persistent));
    )");
    game.code("editor_create", "global.t = 0;");
    game.code("editor_begin", "global.t += 1;");
    game.code("animal_step", "debug_message('S ' + string(global.t) + ' ' + string(id));");
    game.code("editor_step", R"(
        if (global.t == 3) game_end();
        if (global.t != 1) exit;
        // The definitions as the data file made them.
        say('sprite_dog', object_get_sprite(obj_dog));
        say('sprite_rock', object_get_sprite(obj_rock));
        say('mask_puppy', object_get_mask(obj_puppy));
        say('mask_dog', object_get_mask(obj_dog));
        say('depth_animal', object_get_depth(obj_animal));
        say('parent_puppy', object_get_parent(obj_puppy));
        say('parent_animal', object_get_parent(obj_animal));
        say('flags_dog', string(object_get_flag1(obj_dog)) + string(object_get_flag2(obj_dog)) + string(object_get_flag4(obj_dog)));
        say('flags_puppy', string(object_get_flag1(obj_puppy)) + string(object_get_flag2(obj_puppy)) + string(object_get_flag4(obj_puppy)));
        say('physics', string(object_get_physics(obj_rock)) + string(object_get_physics(obj_dog)));
        say('ancestors', string(object_is_ancestor(obj_puppy, obj_animal)) + string(object_is_ancestor(obj_puppy, obj_dog))
                         + string(object_is_ancestor(obj_dog, obj_puppy)) + string(object_is_ancestor(obj_puppy, obj_puppy))
                         + string(object_is_ancestor(obj_animal, obj_animal)) + string(object_is_ancestor(obj_rock, obj_animal)));
        // The parent of an object without one (-1) is no ancestor of anything.
        say('no_parent', string(object_is_ancestor(obj_puppy, object_get_parent(obj_animal)))
                         + string(object_is_ancestor(obj_animal, -1)) + string(object_is_ancestor(obj_rock, -1)));

        // Every setter read back through its getter.
        object_set_sprite(obj_animal, spr_blue);
        object_set_mask(obj_animal, spr_mask);
        object_set_depth(obj_animal, -7);
        object_set_flag1(obj_animal, true);
        object_set_flag2(obj_animal, false);
        object_set_flag4(obj_animal, true);
        say('set_animal', string(object_get_sprite(obj_animal)) + ' ' + string(object_get_mask(obj_animal)) + ' '
                          + string(object_get_depth(obj_animal)) + ' ' + string(object_get_flag1(obj_animal))
                          + string(object_get_flag2(obj_animal)) + string(object_get_flag4(obj_animal)));
        // The animal made by the room keeps its values; one made now takes the new ones.
        fields('old_animal', 100001);
        fields('new_animal', instance_create(200, 40, obj_animal));
        // The dog's own definition did not change.
        say('dog_after', string(object_get_sprite(obj_dog)) + ' ' + string(object_get_depth(obj_dog)));

        // A new object: its defaults, then a sprite and a parent, and an instance of it.
        var made = object_add();
        say('added', made);
        say('added_name', object_get_name(made));
        say('added_defaults', string(object_exists(made)) + ' ' + string(object_get_sprite(made)) + ' '
                              + string(object_get_mask(made)) + ' ' + string(object_get_depth(made)) + ' '
                              + string(object_get_parent(made)) + ' ' + string(object_get_flag1(made))
                              + string(object_get_flag2(made)) + string(object_get_flag4(made)) + ' '
                              + string(object_get_physics(made)));
        object_set_sprite(made, spr_red);
        object_set_parent(made, obj_dog);
        say('added_family', string(object_get_parent(made)) + ' ' + string(object_is_ancestor(made, obj_animal)) + ' '
                            + string(object_is_ancestor(obj_animal, made)));
        fields('added_instance', instance_create(240, 40, made));
        // Touching a handler the object owns rebuilds the event lists; one it inherits, or a
        // missing object, changes nothing. Each instance still runs its step event once a step.
        object_event_touch(obj_animal, STEP_EVENT, 0);
        object_event_touch(obj_dog, STEP_EVENT, 0);
        object_event_touch(99, STEP_EVENT, 0);

        // A missing object: the fallbacks, and setters that change nothing.
        object_set_sprite(99, spr_red);
        object_set_mask(99, spr_red);
        object_set_depth(99, 4);
        object_set_flag1(99, true);
        object_set_flag2(99, true);
        object_set_flag4(99, true);
        object_set_flag16(99, true);
        say('missing', string(object_exists(99)) + ' ' + string(object_get_sprite(99)) + ' ' + string(object_get_mask(99))
                       + ' ' + string(object_get_depth(99)) + ' ' + string(object_get_parent(99)) + ' '
                       + string(object_get_flag1(99)) + string(object_get_flag2(99)) + string(object_get_flag4(99)) + ' '
                       + string(object_get_physics(99)) + ' ' + string(object_is_ancestor(99, obj_animal)));

        // A wall made while the wall object takes no part in collisions, and one made after it
        // does again; the room's animal (an 8 x 8 sprite) asks whether it could stand on each.
        object_set_flag16(obj_wall, false);
        var w1 = instance_create(100, 150, obj_wall);
        var on_first = 0;
        with (100001) on_first = place_free(100, 150);
        object_set_flag16(obj_wall, true);
        var w2 = instance_create(200, 150, obj_wall);
        var on_second = 0, beside = 0;
        with (100001) { on_second = place_free(200, 150); beside = place_free(150, 150); }
        say('free', string(w1::solid) + string(w2::solid) + ' ' + string(on_first) + ' ' + string(on_second) + ' '
                    + string(beside));
    )");
    game.lines(R"(
sprite spr_red red.png
sprite spr_blue blue.png
sprite spr_mask mask.png
sprite spr_wall wall.png
object obj_animal sprite=spr_red depth=5
event step 0 animal_step
object obj_dog parent=obj_animal sprite=spr_blue solid=1
object obj_puppy parent=obj_dog visible=0 persistent=1 mask=spr_mask
object obj_rock physics=1
object obj_wall sprite=spr_wall solid=1
object obj_editor
event create 0 editor_create
event step 1 editor_begin
event step 0 editor_step
room workshop speed=60 width=320 height=240
instance 40 40 obj_animal
instance 80 40 obj_dog
instance 120 40 obj_puppy
instance 0 0 obj_editor
)");
    if (tree) game.lines("options flags=0x4000000\n");  // the collision tree option
    return game.text();
}

GameOptions editor_files()
{
    GameOptions options;
    options.files["red.png"] = png_filled(8, 8, 0xFF0000FFu);
    options.files["blue.png"] = png_filled(8, 8, 0xFFFF0000u);
    options.files["mask.png"] = png_filled(16, 16, 0xFF808080u);
    options.files["wall.png"] = png_filled(16, 16, 0xFF00FF00u);
    return options;
}

class WorldObjectsEditorGame : public ::testing::TestWithParam<bool> {};

TEST_P(WorldObjectsEditorGame, ObjectsChangedWhilePlayingShapeTheInstancesMadeAfterTheChange)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const bool tree = GetParam();
    const GameResult r = game_play(tree ? "object_editor_tree" : "object_editor", editor_game(tree), editor_files());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Fields of an instance: object, sprite, mask, depth, solid, visible, persistent.
    const std::vector<std::string> want = {
        "sprite_dog 1",
        "sprite_rock -1",
        "mask_puppy 2",
        "mask_dog -1",
        "depth_animal 5",
        "parent_puppy 1",
        "parent_animal -1",
        "flags_dog 110",
        "flags_puppy 001",
        "physics 10",
        "ancestors 110000",
        "no_parent 000",
        "set_animal 1 2 -7 101",
        "old_animal 0 0 -1 5 0 1 0",
        "new_animal 0 1 2 -7 1 0 1",
        "dog_after 1 0",
        "added 6",
        "added_name __newobject6",
        "added_defaults 1 -1 -1 0 -1 010 0",
        "added_family 1 1 0",
        "added_instance 6 0 -1 0 0 1 0",
        "missing 0 -1 -1 -1 -1 000 0 0",
        // With the tree, the wall made while its object took no part in collisions is not met.
        tree ? "free 11 1 0 1" : "free 11 0 0 1",
    };
    EXPECT_EQ(r.lines_after("A "), want) << r.describe();
    // Step 2: the room's animal, dog and puppy, the new animal and the new object's instance (its
    // step event inherited from the animal through the dog) each run the step event once.
    std::vector<std::string> steps;
    for (const std::string& s : r.lines_after("S 2 ")) steps.push_back(s);
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(steps, (std::vector<std::string>{"100001", "100002", "100003", "100005", "100006"})) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(TreeOffAndOn, WorldObjectsEditorGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tree" : "Pairs"; });

}  // namespace
