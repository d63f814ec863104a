// tests/games/skeleton_animation_switch_game_test.cpp: setting a skeleton sprite's animation (or
// track 0's) starts it from its first frame: the frames the next poses show count up from 0 and a
// keyed event half-way through comes half-way through, however far the last animation had run.
// The skeleton is the puppet of tools/skeleton_fixture with an event keyed into its walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// "walk" lasts a second with the event "step" at half a second; "idle" lasts two seconds.
const char* const SKELETON = R"({"skeleton":{"width":40,"height":40},)"
                             R"("bones":[{"name":"root"},{"name":"body","parent":"root","length":20,"y":2,"rotation":90}],)"
                             R"("slots":[{"name":"body","bone":"body","attachment":"torso"}],)"
                             R"("skins":{"default":{"body":{"torso":{"type":"region","width":16,"height":12}}}},)"
                             R"("events":{"step":{"int":3}},)"
                             R"("animations":{"walk":{"bones":{"body":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}},)"
                             R"("events":[{"time":0.5,"name":"step"}]},)"
                             R"("idle":{"bones":{"body":{"translate":[{"time":0,"x":0,"y":0},{"time":2,"x":4,"y":0}]}}}}})";

// At 30 frames a second (the frame timer and the sprite's own speed) a frame is one step. Each
// step prints track 0's frame (as the last pose left it); step 41 switches to "idle" and step 61
// back to "walk" (by the track form when `by_track`); the animation event prints "event".
std::string game(bool by_track)
{
    auto switch_to = [&](const std::string& name) {
        return (by_track ? "skeleton_set_track_animation('" + name + "', 0);" : "skeleton_set_animation('" + name + "');") +
               " debug_message('set " + name + "');";
    };
    return game_listing::GameText("name=skeletonswitch frame_rate=30")
        .code("create", "steps = 0;")
        .code("step", "steps += 1;\n"
                      "debug_message('frame ' + string(skeleton_get_track_frame(0)));\n"
                      "if (steps == 41) { " + switch_to("idle") + " }\n"
                      "if (steps == 61) { " + switch_to("walk") + " }\n"
                      "if (steps >= 90) game_end();\n")
        .code("keyed", "debug_message('event');")
        .lines("skeleton_sprite puppet puppet.json puppet.atlas width=40 height=40 origin_x=20 origin_y=20 speed=30\n"
               "object walker sprite=puppet\nevent create 0 create\nevent step 0 step\nevent other 59 keyed\n"
               "room only width=64 height=48 speed=30 version=2\ninstance 32 24 walker\n")
        .text();
}

// The output as a list of frames (rounded) and the markers "idle", "walk" and "event".
std::vector<std::string> trace(const GameResult& r)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines()) {
        if (line.rfind("frame ", 0) == 0) out.push_back(std::to_string(int(std::strtod(line.c_str() + 6, nullptr) + 0.5)));
        else if (line == "set idle" || line == "set walk" || line == "event") out.push_back(line);
    }
    return out;
}

class SkeletonAnimationSwitchGame : public ::testing::TestWithParam<bool> {};

TEST_P(SkeletonAnimationSwitchGame, TheNextPoseStartsTheNewAnimationFromItsFirstFrame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("skeleton_switch");
    std::string out;
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py",
                           {"write", dir, "2"}, out))
        << out;
    GameOptions options;
    options.files["puppet.json"] = SKELETON;
    for (const char* f : {"puppet.atlas", "page0.png", "page1.png"}) {
        const std::vector<unsigned char> b = read_file_bytes(dir + "/" + f);
        options.files[f] = std::string(b.begin(), b.end());
    }
    const GameResult r = game_play("skeleton_switch", game(GetParam()), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    // The walk runs from the start: step k prints the frame the previous step's pose showed, the
    // event comes as the pose passes frame 15 (and 45); "idle" is set at step 41 and counts from 0
    // again; so does "walk" at step 61, whose event comes 15 frames later, not at once.
    std::vector<std::string> want;
    for (int step = 1; step <= 90; ++step) {
        int shown;
        if (step <= 41) shown = (step - 1) % 30;      // walk, wrapping at 30 frames
        else if (step <= 61) shown = step - 42;       // idle from frame 0 (60 frames long)
        else shown = (step - 62) % 30;                // walk again from frame 0
        want.push_back(std::to_string(shown));
        if (step == 41) want.push_back("set idle");
        if (step == 61) want.push_back("set walk");
        // The pose that moves the walk past frame 15 runs in the draw after the step that printed 14.
        if ((step <= 41 && shown == 14) || (step > 61 && shown == 14)) want.push_back("event");
    }
    EXPECT_EQ(trace(r), want) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(BothSetters, SkeletonAnimationSwitchGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Track0" : "Animation"; });

}  // namespace
