// tests/games/events_game_test.cpp: events of every kind as a game author uses them, played by the
// player: every handler prints the step, its event and its instance, and the lines must come in
// the order the frame loop gives: pre-create, pre-creation code, create and creation code per
// instance, game start, room creation code and room start on entry; per step the animation end,
// begin step, alarms, step (a user event called from it, an instance destroyed in it with its
// destroy and clean-up events, an instance created in it that the pass does not visit), motion,
// the outside-room and boundary events, step end, then the draw events (pre-draw, draw begin,
// draw by depth, draw end, post-draw, the three GUI events); room end and game end last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// A two-frame 16 x 16 sprite.
const char* const PICTURE = R"(
import sys
from PIL import Image
im = Image.new('RGBA', (32, 16), (255, 0, 0, 255))
im.paste((0, 0, 255, 255), (16, 0, 32, 16))
im.save(sys.argv[1] + '/two.png')
)";

std::string log(const char* what)
{
    return std::string("debug_message('V ' + string(global.steps) + ' ") + what + " ' + string(id));";
}

// The game: obj_a (depth 5, animated, every kind of event), obj_b (depth -5: drawn after obj_a;
// calls a user event of obj_a in step 1 and destroys itself in step 2), obj_c (no sprite: leaves
// the room to the left by its point), obj_e (an instance from the start; obj_a makes another in
// its step 1). The game ends in obj_a's step end of step 3.
std::string events_game(const std::string& folder, int systems)
{
    GameText game("name=events systems=" + std::to_string(systems));
    game.builtins("x y horizontal_speed alarm id");
    game.code("a_precreate", "global.steps = 0;" + log("precreate"));
    game.code("a_precode", log("precode"));
    game.code("a_create", log("create") + "alarm[0] = 2;");
    game.code("a_instcode", log("instcode"));
    game.code("roomcode", log("roomcode"));
    game.code("a_begin", "global.steps += 1;" + log("begin"));
    // The newer systems make instances at a depth (or on a layer).
    game.code("a_step", log("step") + (systems == 1 ? "if (global.steps == 1) instance_create(10, 10, obj_e);"
                                                    : "if (global.steps == 1) instance_create_depth(10, 10, 0, obj_e);"));
    game.code("a_end", log("end") + "if (global.steps == 3) game_end();");
    game.code("a_alarm0", log("alarm0"));
    game.code("a_anim", log("animation_end"));
    game.code("a_user0", log("user0"));
    for (const char* e : {"draw", "draw_begin", "draw_end", "predraw", "postdraw", "gui_begin", "gui", "gui_end",
                          "room_start", "room_end", "game_start", "game_end", "destroy", "cleanup"})
        game.code(std::string("a_") + e, log(e));
    game.code("b_create", log("create"));
    game.code("b_step",
              log("step") + "if (global.steps == 1) with (obj_a) event_user(0); if (global.steps == 2) instance_destroy();");
    game.code("b_draw", log("draw"));
    game.code("b_destroy", log("destroy"));
    game.code("b_cleanup", log("cleanup"));
    game.code("c_create", log("create") + "horizontal_speed = -3;");
    game.code("c_outside", log("outside"));
    game.code("c_boundary", log("boundary"));
    game.code("c_end", "debug_message('V ' + string(global.steps) + ' x ' + string(x));");
    game.code("e_create", log("create"));
    game.code("e_step", log("step"));
    game.code("e_end", log("end"));
    game.lines("sprite spr_two " + folder + "/two.png frames=2");
    game.lines(R"(
object obj_a sprite=spr_two depth=5
event precreate 0 a_precreate
event create 0 a_create
event step 1 a_begin
event step 0 a_step
event step 2 a_end
event alarm 0 a_alarm0
event other 7 a_anim
event other 10 a_user0
event draw 0 a_draw
event draw 72 a_draw_begin
event draw 73 a_draw_end
event draw 76 a_predraw
event draw 77 a_postdraw
event draw 74 a_gui_begin
event draw 64 a_gui
event draw 75 a_gui_end
event other 4 a_room_start
event other 5 a_room_end
event other 2 a_game_start
event other 3 a_game_end
event destroy 0 a_destroy
event cleanup 0 a_cleanup
object obj_b sprite=spr_two depth=-5
event create 0 b_create
event step 0 b_step
event draw 0 b_draw
event destroy 0 b_destroy
event cleanup 0 b_cleanup
object obj_c
event create 0 c_create
event other 0 c_outside
event other 1 c_boundary
event step 2 c_end
object obj_e
event create 0 e_create
event step 0 e_step
event step 2 e_end
room ev_room speed=60 width=320 height=240 code=roomcode
instance 100 100 obj_a code=a_instcode precode=a_precode
instance 150 100 obj_b
instance 4 50 obj_c
instance 0 0 obj_e
)");
    return game.text();
}

// The draw events of one step: obj_a (depth 5) draws before obj_b (depth -5).
std::vector<std::string> draws(int step, bool b_alive)
{
    const std::string s = "V " + std::to_string(step) + " ";
    std::vector<std::string> out = {s + "predraw 100001", s + "draw_begin 100001", s + "draw 100001"};
    if (b_alive) out.push_back(s + "draw 100002");
    for (const char* e : {"draw_end", "postdraw", "gui_begin", "gui", "gui_end"}) out.push_back(s + e + " 100001");
    return out;
}

std::vector<std::string> expected_order(int systems)
{
    std::vector<std::string> want = {
        // Room entry: per instance pre-create, pre-creation code, create, creation code; then game
        // start, the room's creation code (run for a stand-in instance, id 0) and room start.
        "V 0 precreate 100001", "V 0 precode 100001", "V 0 create 100001", "V 0 instcode 100001",
        "V 0 create 100002", "V 0 create 100003", "V 0 create 100004", "V 0 game_start 100001", "V 0 roomcode 0",
        "V 0 room_start 100001",
        // Step 1: the instance made in obj_a's step is created at once, but the step pass that
        // made it does not visit it; the step end pass does.
        "V 1 begin 100001", "V 1 step 100001", "V 1 create 100005", "V 1 step 100002", "V 1 user0 100001",
        "V 1 step 100004", "V 1 end 100001", "V 1 x 1", "V 1 end 100004", "V 1 end 100005"};
    for (const std::string& l : draws(1, true)) want.push_back(l);
    // The animation advances before the begin step: with the older systems one frame a step
    // (image speed 1), so the two frames wrap at the start of step 2; with the newer ones the
    // sprite's 30 frames a second at 60 steps a second take four steps.
    if (systems == 1) want.push_back("V 1 animation_end 100001");
    for (const char* l : {"V 2 begin 100001", "V 2 alarm0 100001", "V 2 step 100001", "V 2 step 100002",
                          "V 2 destroy 100002", "V 2 cleanup 100002", "V 2 step 100004", "V 2 step 100005",
                          "V 2 outside 100003", "V 2 boundary 100003", "V 2 end 100001", "V 2 x -2",
                          "V 2 end 100004", "V 2 end 100005"})
        want.push_back(l);
    for (const std::string& l : draws(2, false)) want.push_back(l);
    // Step 3: outside the room, obj_c gets no second outside event but a boundary event; the game
    // end asked for in the step end stops the step (no draw); room end, then game end.
    for (const char* l : {"V 3 begin 100001", "V 3 step 100001", "V 3 step 100004", "V 3 step 100005",
                          "V 3 boundary 100003", "V 3 end 100001", "V 3 room_end 100001", "V 3 game_end 100001"})
        want.push_back(l);
    // With the newer systems the room's destruction gives its remaining instances their clean-up.
    if (systems == 2) want.push_back("V 3 cleanup 100001");
    return want;
}

class EventsGame : public ::testing::TestWithParam<int> {};

TEST_P(EventsGame, EveryKindOfEventRunsInTheOrderOfTheFrameLoop)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("events-picture");
    std::string out;
    ASSERT_TRUE(python_run_code(PICTURE, {folder}, out)) << out;
    const GameResult r = game_play("events_" + std::to_string(GetParam()), events_game(folder, GetParam()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        if (l.rfind("V ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, expected_order(GetParam())) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(OlderAndNewerSystems, EventsGame, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Older") : std::string("Newer");
                         });

// An instance with a sprite that leaves the room to the right: its box (x to x + 15) must be the
// one of the step's own position when the outside and boundary events are decided.
TEST(EventsGameBoxes, SpriteInstancesLeavingTheRoomGetTheirEventsInTheStepTheyMove)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("events-picture");
    std::string out;
    ASSERT_TRUE(python_run_code(PICTURE, {folder}, out)) << out;
    GameText game("name=leaving systems=1");
    game.builtins("horizontal_speed id");
    game.code("start", "global.steps = 0; horizontal_speed = 8;");
    game.code("begin", "global.steps += 1; if (global.steps == 5) game_end();");
    game.code("outside", log("outside"));
    game.code("boundary", log("boundary"));
    game.lines("sprite spr_two " + folder + "/two.png frames=2");
    game.lines(R"(
object obj_leaver sprite=spr_two
event create 0 start
event step 1 begin
event other 0 outside
event other 1 boundary
room leave_room speed=60 width=320 height=240
instance 300 120 obj_leaver
)");
    const GameResult r = game_play("events_leaving", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // x 308, 316, 324, 332: the box passes the right edge in step 1 and leaves the room in step 3.
    const std::vector<std::string> want = {"V 1 boundary 100001", "V 2 boundary 100001", "V 3 outside 100001",
                                           "V 3 boundary 100001", "V 4 boundary 100001"};
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        if (l.rfind("V ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want) << r.describe();
}

// The first instance of an object made during an event pass: the pass must go on over its own
// lists (the new object's entry may move the table the pass walks).
TEST(EventsGameCreation, TheFirstInstanceOfAnObjectMadeDuringAPassIsCreatedButNotVisitedByIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=first_instance systems=1");
    game.builtins("id");
    game.code("maker_create", "global.steps = 0;");
    game.code("maker_begin", "global.steps += 1; if (global.steps == 3) game_end();");
    game.code("maker_step", log("step") + "if (global.steps == 1) instance_create(0, 0, obj_made);");
    game.code("made_create", log("create"));
    game.code("made_step", log("step"));
    game.lines(R"(
object obj_maker
event create 0 maker_create
event step 1 maker_begin
event step 0 maker_step
object obj_made
event create 0 made_create
event step 0 made_step
room make_room speed=60
instance 0 0 obj_maker
)");
    const GameResult r = game_play("events_first_instance", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {"V 1 step 100001", "V 1 create 100002", "V 2 step 100001",
                                           "V 2 step 100002"};
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        if (l.rfind("V ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want) << r.describe();
}

// The view events and the lives and health events. View 0 shows room x 0 to 160; view 1 is not
// visible and gives nothing. obj_p (a 16 x 16 sprite, box x to x + 15) moves right by 8 from 130:
// wholly inside view 0 in step 1, across its right edge in steps 2 and 3 (boundary of the view),
// beyond it from step 4 (outside the view, every step). obj_q (no sprite: its point) leaves the view
// in step 2 and never gets a boundary-of-view event. The lives (`game_counter`) and health
// (`game_meter`) events come only when the value drops from above 0 (to below 1 for lives, to 0 or
// less for health), at the assignment.
std::string view_events_game(const std::string& folder, int systems)
{
    GameText game("name=view_events systems=" + std::to_string(systems));
    game.builtins("x horizontal_speed id game_counter game_meter");
    game.code("p_create", "global.steps = 0; horizontal_speed = 8; game_counter = 3; game_meter = 100;");
    game.code("p_begin", "global.steps += 1;");
    game.code("p_step", R"(
        if (global.steps == 1) { game_counter = 1; game_meter = 0.5; }
        if (global.steps == 2) { game_counter = 0; debug_message('V 2 set'); game_meter = 0; }
        if (global.steps == 3) { game_counter = -1; game_meter = -5; }
    )");
    game.code("p_end", "if (global.steps == 5) game_end();");
    game.code("q_create", "horizontal_speed = 8;");
    for (const char* e : {"outside_view0", "boundary_view0", "outside_view1", "boundary_view1", "lives", "health"})
        game.code(e, log(e));
    game.lines("sprite spr_two " + folder + "/two.png frames=2");
    game.lines(R"(
object obj_p sprite=spr_two
event create 0 p_create
event step 1 p_begin
event step 0 p_step
event step 2 p_end
event other 40 outside_view0
event other 50 boundary_view0
event other 41 outside_view1
event other 51 boundary_view1
event other 6 lives
event other 9 health
object obj_q
event create 0 q_create
event other 40 outside_view0
event other 50 boundary_view0
event other 41 outside_view1
room view_room speed=60 width=320 height=240 views=1
view 0 visible=1 x=0 y=0 w=160 h=120 port_x=0 port_y=0 port_w=160 port_h=120
view 1 visible=0 x=0 y=0 w=16 h=16 port_x=0 port_y=0 port_w=16 port_h=16
instance 130 50 obj_p
instance 150 50 obj_q
)");
    return game.text();
}

class EventsGameViews : public ::testing::TestWithParam<int> {};

TEST_P(EventsGameViews, ViewEdgesLivesAndHealthGiveTheirEvents)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("events-picture");
    std::string out;
    ASSERT_TRUE(python_run_code(PICTURE, {folder}, out)) << out;
    const GameResult r = game_play("events_views_" + std::to_string(GetParam()), view_events_game(folder, GetParam()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {
        "V 2 lives 100001",          "V 2 set",                   "V 2 health 100001",
        "V 2 outside_view0 100002",  "V 2 boundary_view0 100001", "V 3 outside_view0 100002",
        "V 3 boundary_view0 100001", "V 4 outside_view0 100001",  "V 4 outside_view0 100002",
        "V 5 outside_view0 100001",  "V 5 outside_view0 100002"};
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        if (l.rfind("V ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(OlderAndNewerSystems, EventsGameViews, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Older") : std::string("Newer");
                         });

}  // namespace
