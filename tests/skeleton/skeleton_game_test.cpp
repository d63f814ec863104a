// tests/skeleton/skeleton_game_test.cpp: the skeleton-sprite built-ins called from the byte code of a
// writer-made game whose object has a skeleton sprite: animation and track rows, slot attachment
// and slot listing, bone data, the animation-update and animation-event events (the event map's
// five entries read by the script), and point collisions with the posed bounding polygon. The
// instance stands unscaled and unrotated, so the room draws it through the identity-transform path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/asset_hooks.h"
#include "assets/sprite_skeleton.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_variables.h"
#include "skeleton/runtime_hooks.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"

namespace {

using written_game::reports;

std::string text_of(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

// A body region and a 20 x 20 bounding square around the root; "walk" turns the body and keys the
// event "step" (integer 3, float 0.5, text "tap") at half a second; "idle" runs two seconds.
const char* const SKELETON = R"({"skeleton":{"width":40,"height":40},)"
                             R"("bones":[{"name":"root"},{"name":"body","parent":"root","length":20,"y":2,"rotation":90}],)"
                             R"("slots":[{"name":"body","bone":"body","attachment":"torso"},)"
                             R"({"name":"head","bone":"body","attachment":"face"},)"
                             R"({"name":"hit","bone":"root","attachment":"square"}],)"
                             R"("skins":{"default":{"body":{"torso":{"type":"region","width":16,"height":12}},)"
                             R"("head":{"face":{"type":"region","width":8,"height":8},"hat":{"type":"region","path":"face","width":8,"height":8,"y":4}},)"
                             R"("hit":{"square":{"type":"bounding_polygon","vertex_count":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}}}},)"
                             R"("events":{"step":{"int":3,"float":0.5,"string":"tap"}},)"
                             R"("animations":{"walk":{"bones":{"body":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}},)"
                             R"("events":[{"time":0.5,"name":"step"}]},)"
                             R"("idle":{"bones":{"body":{"translate":[{"time":0,"x":0,"y":0},{"time":2,"x":4,"y":0}]}}}}})";

// Listing pieces. Texts pushed as values; a call whose result is reported.
std::string text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string real(double d) { return written_game::push_reals({d}); }
std::string call(const std::string& name, int argc, bool report = true)
{
    return "call.i " + name + " " + std::to_string(argc) + "\n" + (report ? "call.i test_report 1\n" : "") + "discard.v\n";
}

const char* const FUNCTIONS[] = {
    "skeleton_set_animation", "skeleton_get_animation", "skeleton_animation_frame_count", "skeleton_animation_seconds",
    "skeleton_set_slot_attachment", "skeleton_get_slot_attachment", "skeleton_list_slot_state", "skeleton_read_bone_data",
    "skeleton_get_track_frame", "skeleton_hit_count", "ds_list_create", "ds_list_size", "ds_list_find_value",
    "ds_map_create", "ds_map_find_value", "collision_point", "instance_copy", "test_report", "test_game_end"};

std::string create_code()
{
    std::string s;
    s += text("walk") + call("skeleton_set_animation", 1);
    s += call("skeleton_get_animation", 0);
    s += text("walk") + call("skeleton_animation_frame_count", 1);
    s += text("idle") + call("skeleton_animation_seconds", 1);
    s += text("hat") + text("head") + call("skeleton_set_slot_attachment", 2);
    s += text("head") + call("skeleton_get_slot_attachment", 1);
    // The slot states listed: three maps; the head's shows the hat.
    s += "call.i ds_list_create 0\npop.v.v global.l\n";
    s += "push.v global.l\n" + call("skeleton_list_slot_state", 1);
    s += "push.v global.l\n" + call("ds_list_size", 1);
    s += text("attachment") + real(1) + "push.v global.l\ncall.i ds_list_find_value 2\n" + call("ds_map_find_value", 2);
    // The body bone's data: its length.
    s += "call.i ds_map_create 0\npop.v.v global.m\n";
    s += "push.v global.m\n" + text("body") + call("skeleton_read_bone_data", 2);
    s += text("length") + "push.v global.m\n" + call("ds_map_find_value", 2);
    return s;
}

// Each step reports its track frame; at step 20 the collisions are tested and the game ends.
std::string step_code()
{
    std::string s = text("frame") + call("test_report", 1, false);
    s += real(0) + call("skeleton_get_track_frame", 1);
    s += "push.v self.image_index\npush.d 20\nconv.d.v\ncmp.v.v lt\nbt done\n";
    s += call("skeleton_hit_count", 0);
    s += "push.v self.id\ncall.i test_report 1\ndiscard.v\n";
    // Inside the square (the instance stands at 32, 24), then outside it but inside the sprite's box.
    for (const auto& [x, y] : {std::pair{36, 30}, std::pair{45, 24}})
        s += real(0) + real(1) + "push.v self.object_index\n" + real(y) + real(x) + call("collision_point", 5);
    s += call("test_game_end", 0, false);
    s += "done:\n";
    return s;
}

// The animation-update event reports "update"; the animation event reports its map's five entries.
std::string event_code()
{
    std::string s = text("event") + call("test_report", 1, false);
    for (const char* key : {"name", "track", "integer", "float", "string"})
        s += text(key) + "push.v self.event_data_map\n" + call("ds_map_find_value", 2);
    return s;
}

class SkeletonGame : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        builtin_variables_register_all();
        g_no_dialogs = true;
        asset_hooks_install();
        hooks_install();
        dir = make_temp_dir("skgame");
        std::string out;
        const char* source = std::getenv("PLAYER_SOURCE_DIR");
        ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py",
                               {"write", dir, "2"}, out))
            << out;
    }
    void TearDown() override
    {
        room_leave(true);
        written_game::unload();
        surface_free_all();
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    // Loads the game with the skeleton sprite as sprite 0 (the walker's), as written_game::load does,
    // with the given create, step, animation-update and animation-event code.
    bool load(const std::string& create = create_code(), const std::string& step = step_code(),
              const std::string& updated = text("update") + call("test_report", 1, false),
              const std::string& keyed = event_code())
    {
        std::string d = "header name=SkeletonGame systems=1 width=64 height=48 rooms=0\n";
        for (const char* f : FUNCTIONS) d += std::string("function ") + f + "\n";
        d += "asm\n.global l\n.global m\n.global c\n";
        for (const char* v : {"image_index", "event_data_map", "id", "object_index", "sprite_index"})
            d += ".builtin " + std::string(v) + " " + std::to_string(builtin_variable_find(v)) + "\n";
        d += ".code start\n" + create + "exit.i\n";
        d += ".code stepping\n" + step + "exit.i\n";
        d += ".code updated\n" + updated + "exit.i\n";
        d += ".code keyed\n" + keyed + "exit.i\nend\n";
        d += "object walker sprite=0\nevent create 0 start\nevent step 0 stepping\nevent other 58 updated\n"
             "event other 59 keyed\n";
        d += "room r width=64 height=48 speed=30 version=2\ninstance 32 24 walker\n";
        datafile::WorldDesc world = datafile::parse_world_description(d, dir);
        datafile::SpriteDesc sprite;
        sprite.name = "puppet";
        sprite.extended = true;
        sprite.kind = 2;
        sprite.width = sprite.height = 40;
        sprite.right = sprite.bottom = 39;
        sprite.origin_x = sprite.origin_y = 20;
        datafile::SkeletonBlockDesc block;
        block.skeleton = SKELETON;
        block.atlas = text_of(dir + "/puppet.atlas");
        for (int n = 0; n < 2; ++n) block.pages.push_back({32, 16, read_file_bytes(dir + "/page" + std::to_string(n) + ".png")});
        sprite.skeleton_data = datafile::skeleton_block(block);
        world.pictures.sprites.insert(world.pictures.sprites.begin(), sprite);
        std::vector<uint8_t>& bytes = written_game::image();
        bytes = datafile::build_world(world);
        g_link_resolver_test_seam = link_resolver_default();
        if (builtin_find("test_report") < 0) {
            builtin_register("test_report", written_game::builtin_test_report, 1);
            builtin_register("test_game_end", written_game::builtin_test_game_end, BUILTIN_ARGC_ANY);
        }
        reports().clear();
        if (!load_fixture::load(bytes) || !data_file_post_load()) {
            ADD_FAILURE() << load_error_text();
            return false;
        }
        hooks_install();
        return true;
    }
    std::string dir;
};

TEST_F(SkeletonGame, BuiltinsEventsAndCollisionsFromByteCode)
{
    ASSERT_TRUE(load());
    ASSERT_NE(sprite_get(0), nullptr);
    ASSERT_NE(sprite_get(0)->skeleton, nullptr);
    written_game::run(40);
    const std::vector<std::string>& r = reports();
    // The create event's rows, in order.
    const std::vector<std::string> create = {"1", "walk", "30", "2", "1", "hat", "1", "3", "hat", "1", "20"};
    ASSERT_GE(r.size(), create.size());
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + long(create.size())), create);
    // Then frames: each step reports the track frame; updates come with every pose; one animation
    // event at frame 15 carries its five entries; the last step counts one polygon and collides.
    std::vector<double> frames;
    int updates = 0, events = 0;
    size_t k = create.size();
    std::vector<std::string> tail;
    while (k < r.size()) {
        if (r[k] == "frame") {
            frames.push_back(std::stod(r[k + 1]));
            k += 2;
        } else if (r[k] == "update") {
            ++updates;
            ++k;
        } else if (r[k] == "event") {
            ASSERT_LE(k + 6, r.size());
            EXPECT_EQ(std::vector<std::string>(r.begin() + long(k) + 1, r.begin() + long(k) + 6),
                      (std::vector<std::string>{"step", "0", "3", "0.5", "tap"}));
            ++events;
            k += 6;
        } else {
            tail.push_back(r[k++]);
        }
    }
    std::string all;
    for (const auto& x : r) all += x + " ";
    SCOPED_TRACE(all);
    EXPECT_EQ(events, 1);
    ASSERT_GE(frames.size(), 20u);
    // The track follows the image index a frame at a time (posed at each step's draw).
    for (size_t f = 2; f < frames.size(); ++f) EXPECT_NEAR(frames[f] - frames[f - 1], 1.0, 1e-4) << f;
    EXPECT_GE(updates, int(frames.size()) - 1);
    // Hit count, the instance's id, then the point inside the square hits it and the point outside misses.
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail[0], "1");
    EXPECT_EQ(tail[2], tail[1]);
    EXPECT_EQ(tail[3], "-4");
}

// The first animation-update event copies the instance (its state copied in the middle of its own
// pose); the animation event then takes the sprite away from the instance being posed, which drops
// its state while the pose is still under way. Everything runs clean under ASan, both instances end
// without a sprite, and the steps go on.
TEST_F(SkeletonGame, CopiesAndSpriteChangesInsideTheEventsRunClean)
{
    const std::string create = "push.d 0\nconv.d.v\npop.v.v global.c\n" + text("walk") + call("skeleton_set_animation", 1, false);
    const std::string updated = "push.v global.c\npush.d 0\nconv.d.v\ncmp.v.v ne\nbt copied\n"
                                "push.d 1\nconv.d.v\npop.v.v global.c\n" +
                                text("copy") + call("test_report", 1, false) + real(0) + call("instance_copy", 1) +
                                "copied:\n";
    const std::string keyed = text("drop") + call("test_report", 1, false) + real(-1) + "pop.v.v self.sprite_index\n" +
                              real(2) + "pop.v.v global.c\n";
    // The step after the drops reports the sprite and ends the game.
    const std::string step = "push.v global.c\npush.d 2\nconv.d.v\ncmp.v.v ne\nbt done\n"
                             "push.v self.sprite_index\ncall.i test_report 1\ndiscard.v\n" +
                             call("test_game_end", 0, false) + "done:\n";
    ASSERT_TRUE(load(create, step, updated, keyed));
    written_game::run(40);
    const std::vector<std::string>& r = reports();
    std::string all;
    for (const auto& x : r) all += x + " ";
    // One copy (reported before the copy's id), two drops (the instance and its copy, each at its own
    // animation event), then the first instance's step sees no sprite and ends the game.
    ASSERT_GE(r.size(), 5u) << all;
    EXPECT_EQ(r[0], "copy") << all;
    EXPECT_GE(std::stod(r[1]), 100002) << all;
    EXPECT_EQ(std::count(r.begin(), r.end(), "drop"), 2) << all;
    EXPECT_EQ(r.back(), "-1") << all;
}

}  // namespace
