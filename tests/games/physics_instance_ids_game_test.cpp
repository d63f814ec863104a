// tests/games/physics_instance_ids_game_test.cpp: the physics built-ins given instance ids, as a
// game author writes them, played by the player. A controller that has no body of its own binds
// fixtures to an anchor and a ball by their ids, joins them with a distance joint made from the
// two ids, tests overlaps against the anchor's id and takes a fixture off the ball by its id.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/game_listing/game_text.h"
#include "tests/support/game_harness.h"

namespace {

using game_listing::GameText;

constexpr int STEPS = 60;
constexpr double LENGTH = 50;  // pixels between the anchor and the ball when the joint is made

std::string pendulum_game()
{
    GameText game("name=physics_ids systems=1");
    game.builtins("x y id");
    game.constant("STEPS", STEPS);
    // The anchor is a static box (density 0), the ball a dynamic circle; both bodies come from
    // fixtures bound by instance id, from an instance that is neither of them.
    game.code("control_create", R"(
        global.steps = 0;
        var a = obj_anchor.id;
        var b = obj_ball.id;
        global.anchor = a;
        global.ball = b;
        var f = physics_fixture_create();
        physics_fixture_set_box_shape(f, 4, 4);
        physics_fixture_set_density(f, 0);
        var fa = physics_fixture_bind(f, a);
        physics_fixture_delete(f);
        f = physics_fixture_create();
        physics_fixture_set_circle_shape(f, 4);
        physics_fixture_set_density(f, 1);
        var fb = physics_fixture_bind(f, b);
        global.ball_fixture = fb;
        physics_fixture_delete(f);
        var j = physics_joint_distance_create(a, b, a::x, a::y, b::x, b::y, false);
        debug_message('BIND ' + string(fa) + ' ' + string(fb) + ' ' + string(j));
    )");
    game.code("control_step", R"(
        global.steps += 1;
        var a = global.anchor;
        var b = global.ball;
        debug_message('AT ' + string(global.steps) + ' ' + string(b::x - a::x) + ' ' + string(b::y - a::y));
        if (global.steps == STEPS) {
            var near = 0;
            var far = 0;
            with (b) {
                near = physics_test_overlap(a::x, a::y, 0, a);
                far = physics_test_overlap(a::x + 200, a::y, 0, a);
            }
            var removed = physics_remove_fixture(b, global.ball_fixture);
            var again = physics_remove_fixture(b, global.ball_fixture);
            debug_message('OVERLAP ' + string(near) + ' ' + string(far));
            debug_message('REMOVE ' + string(removed) + ' ' + string(again));
            game_end();
        }
    )");
    game.lines(R"(
object obj_anchor
object obj_ball
object obj_control
event create 0 control_create
event step 2 control_step
room only speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1
instance 100 60 obj_anchor
instance 150 60 obj_ball
instance 0 0 obj_control
)");
    return game.text();
}

// Before instance ids were resolved, every bind answered -1, the joint -1 with an error naming
// the ball's id, and the ball never moved.
TEST(PhysicsInstanceIdsGame, BuiltinsGivenInstanceIdsActOnThoseInstances)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("physics_instance_ids", pendulum_game());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.describe();

    const std::vector<std::string> bind = r.lines_after("BIND ");
    ASSERT_EQ(bind.size(), 1u) << r.describe();
    int anchor_fixture = -1, ball_fixture = -1, joint = -1;
    ASSERT_EQ(std::sscanf(bind[0].c_str(), "%d %d %d", &anchor_fixture, &ball_fixture, &joint), 3) << bind[0];
    EXPECT_GE(anchor_fixture, 0);
    EXPECT_GE(ball_fixture, 0);
    EXPECT_GE(joint, 0);

    // The ball swings down on the joint: it leaves its height yet keeps its distance.
    const std::vector<std::string> at = r.lines_after("AT ");
    ASSERT_EQ(at.size(), size_t(STEPS)) << r.describe();
    double lowest = 0;
    for (const std::string& line : at) {
        int step = 0;
        double dx = 0, dy = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf", &step, &dx, &dy), 3) << line;
        EXPECT_NEAR(std::hypot(dx, dy), LENGTH, 1.0) << "step " << step;
        lowest = std::max(lowest, dy);
    }
    EXPECT_GT(lowest, 25.0) << r.describe();

    // The ball's body put on the anchor overlaps it, put far away does not; its fixture comes off
    // once.
    EXPECT_EQ(r.lines_after("OVERLAP "), std::vector<std::string>{"1 0"}) << r.describe();
    EXPECT_EQ(r.lines_after("REMOVE "), std::vector<std::string>{"1 0"}) << r.describe();
}

}  // namespace
