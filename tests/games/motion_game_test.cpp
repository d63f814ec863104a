// tests/games/motion_game_test.cpp: motion as a game author uses it, played by the player: an
// instance given a speed and a direction in its create event, with friction and gravity, prints
// its position each step; a small python model of the motion rules gives the expected positions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

// speed 6 at direction 30, friction 0.25, gravity 0.5 pointing down (270): each step the
// player applies friction, then gravity, then moves; the step event prints x and y, and the
// tenth step ends the game.
const char* const GAME = R"(header name=motion
function debug_message
function game_end
function string
builtin x y speed direction friction gravity gravity_direction
asm
.instvar steps
.code create
push.d 0
conv.d.v
pop.v.v self.steps
push.d 6
conv.d.v
pop.v.v self.speed
push.d 30
conv.d.v
pop.v.v self.direction
push.d 0.25
conv.d.v
pop.v.v self.friction
push.d 0.5
conv.d.v
pop.v.v self.gravity
push.d 270
conv.d.v
pop.v.v self.gravity_direction
exit.i
.code step
push.s "pos "
conv.s.v
push.v self.x
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.y
call.i string 1
add.v.v
call.i debug_message 1
discard.v
push.v self.steps
push.d 1
conv.d.v
add.v.v
pop.v.v self.steps
push.v self.steps
push.d 10
conv.d.v
cmp.v.v lt
bt more
call.i game_end 0
discard.v
more:
exit.i
end
object mover
event create 0 create
event step 2 step
room only speed=60 width=320 height=240
instance 100 100 mover
)";

// The motion rules as the player's step applies them, before the step-end event reads the
// position: friction lowers the speed towards 0, gravity adds a vector, then the position moves.
const char* const MODEL = R"(
import math
x, y = 100.0, 100.0
hs, vs = 6 * math.cos(math.radians(30)), -6 * math.sin(math.radians(30))
for step in range(10):
    speed = math.hypot(hs, vs)
    if speed > 0:
        ns = max(0.0, speed - 0.25)
        hs, vs = hs * ns / speed, vs * ns / speed
    vs += 0.5
    x, y = x + hs, y + vs
    print('%.4f %.4f' % (x, y))
)";

TEST(MotionGame, FrictionGravityAndSpeedMoveTheInstanceAsTheModelSays)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("motion", GAME);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    ASSERT_TRUE(python_run_code(MODEL, {}, model)) << model;
    std::vector<std::string> got = r.lines_after("pos ");
    ASSERT_EQ(got.size(), 10u) << r.describe();
    std::istringstream want(model);
    for (const std::string& line : got) {
        double wx = 0, wy = 0, gx = 0, gy = 0;
        want >> wx >> wy;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &gx, &gy), 2) << line;
        EXPECT_NEAR(gx, wx, 1e-3) << line;
        EXPECT_NEAR(gy, wy, 1e-3) << line;
    }
}

}  // namespace
