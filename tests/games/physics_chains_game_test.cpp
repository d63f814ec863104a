// tests/games/physics_chains_game_test.cpp: chain terrain as games use it, played by the player. A
// ball rolls over a chain hill, another along the hill's underside with gravity turned up, one over
// a bump inside a closed loop and one off the loop's top over the join that closes it: each is
// where the engine's own chain puts it, built here directly (the side whose front faces the ball)
// with the player's conversions, to 0.1 px.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

constexpr float PTM = 0.1f;  // metres a pixel
constexpr int REPORT_STEPS[2] = {120, 240};  // after 2 s and 4 s at 60 steps a second

struct Point {
    float x, y;
};

// A ball on chain terrain: its centre starts at (x, y) pixels, radius r, with a speed of vx px/s.
struct Ball {
    const char* name;
    float x, y, r, vx;
    bool from_front;  // meets the chain's front (the right of its point order), else its back
    bool rolling = false;  // also turning as it would roll on a floor below it: vx ÷ r rad/s
};

// The spin a game gives a rolling ball, in degrees a second as the game writes it.
float rolling_degrees(const Ball& b) { return b.rolling ? b.vx / b.r * float(180.0 / 3.14159265358979323846) : 0.0f; }

struct Terrain {
    std::vector<Point> points;
    bool closed;
    float gravity_y;  // m/s², down positive
};

const std::vector<Point> HILL = {{0, 400}, {250, 400}, {330, 370}, {420, 370}, {520, 400}, {900, 400}};

// The ball's centre after each report step on the engine's own chain, made directly: one chain
// over the points (reversed for a ball behind them), its open ends folded back onto their
// segments, a static ground of friction 0.2 first, then the ball (density 1, friction 0.5, no
// restitution or damping), stepped at 1/60 s with 10 iterations as the player steps a room of
// speed 60.
std::vector<Point> engine_positions(const Terrain& t, const Ball& b)
{
    std::vector<b2Vec2> p;
    for (const Point& q : t.points) p.emplace_back(q.x * PTM, q.y * PTM);
    if (!b.from_front) std::reverse(p.begin(), p.end());
    const int32 n = int32(p.size());
    b2World world(b2Vec2(0.0f, t.gravity_y));
    b2BodyDef ground_def;
    b2Body* ground = world.CreateBody(&ground_def);
    b2ChainShape chain;
    if (t.closed) chain.CreateLoop(p.data(), n);
    else chain.CreateChain(p.data(), n, p[1], p[size_t(n) - 2]);
    b2FixtureDef ground_fixture;
    ground_fixture.shape = &chain;
    ground_fixture.friction = 0.2f;
    ground->CreateFixture(&ground_fixture);

    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(b.x * PTM, b.y * PTM);
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = b.r * PTM;
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.density = 1.0f;
    fixture.friction = 0.5f;
    fixture.restitution = 0.0f;
    body->CreateFixture(&fixture);
    body->SetLinearVelocity(b2Vec2(b.vx * PTM, 0.0f));
    body->SetAngularVelocity(rolling_degrees(b) * float(3.14159265358979323846 / 180.0));

    std::vector<Point> out;
    for (int step = 1; step <= REPORT_STEPS[1]; ++step) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
        if (step == REPORT_STEPS[0] || step == REPORT_STEPS[1]) {
            const b2Vec2 c = body->GetPosition();
            out.push_back({c.x / PTM, c.y / PTM});
        }
    }
    return out;
}

// The same as a game: a ground object makes the chain with the fixture built-ins in its create
// event; each ball is an object that uses physics, given its speed in its create event, and
// reports its centre in its end-step event after 2 s and 4 s.
std::vector<std::vector<Point>> played(const std::string& name, const Terrain& t, const std::vector<Ball>& balls)
{
    std::string chain = "var f = physics_fixture_create();\n"
                        "physics_fixture_set_chain_shape(f, " + std::string(t.closed ? "1" : "0") + ");\n";
    for (const Point& q : t.points)
        chain += "physics_fixture_add_point(f, " + std::to_string(q.x) + ", " + std::to_string(q.y) + ");\n";
    chain += "physics_fixture_bind(f, id);\nphysics_fixture_delete(f);\n";
    GameText game("name=" + name);
    game.builtins("id physics_x physics_y physics_velocity_x physics_angular_velocity");
    game.code("ground_create", chain);
    std::string lines = "object ground\nevent create 0 ground_create\n";
    std::string instances = "instance 0 0 ground\n";
    GameOptions options;
    for (size_t k = 0; k < balls.size(); ++k) {
        const Ball& b = balls[k];
        const std::string o = b.name;
        const int side = int(2 * b.r);
        const std::string r = std::to_string(int(b.r));
        game.code(o + "_touch", "");  // bodies collide only with objects they have a collision event for
        game.code(o + "_create", "t = 0;\nphysics_velocity_x = " + std::to_string(b.vx) + ";\n" +
                                     (b.rolling ? "physics_angular_velocity = " + std::to_string(rolling_degrees(b)) + ";\n" : ""));
        game.code(o + "_end", "t += 1;\n"
                              "if (t == " + std::to_string(REPORT_STEPS[0]) + " || t == " + std::to_string(REPORT_STEPS[1]) + ") {\n"
                              "    debug_message('" + o + " ' + string(t) + ' ' + string_format_number(physics_x, 1, 3) + ' ' +\n"
                              "                  string_format_number(physics_y, 1, 3));\n"
                              "}\n" +
                              (k + 1 == balls.size() ? "if (t == " + std::to_string(REPORT_STEPS[1]) + ") game_end();\n" : ""));
        // The circle's centre is (r, r) of the sprite: the instance stands r up and left of it.
        options.files[o + ".png"] = png_filled(side, side, 0xFF0000FFu);
        lines += "sprite " + o + "_picture " + o + ".png\n"
                 "object " + o + " sprite=" + o + "_picture physics=1 shape=circle points=" + r + ":" + r + "," + r +
                 ":0 density=1 friction=0.5 restitution=0 linear_damping=0 angular_damping=0\n"
                 "event create 0 " + o + "_create\nevent step 2 " + o + "_end\nevent collision ground " + o + "_touch\n";
        instances += "instance " + std::to_string(b.x - b.r) + " " + std::to_string(b.y - b.r) + " " + o + "\n";
    }
    char room[160];
    std::snprintf(room, sizeof room, "room only speed=60 width=960 height=600 physics=1 gravity_y=%g ptm=%g\n",
                  double(t.gravity_y), double(PTM));
    game.lines(lines + room + instances);
    const GameResult r = game_play("physics_chains_" + name, game.text(), options);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::vector<Point>> out;
    for (const Ball& b : balls) {
        std::vector<Point> at;
        for (const std::string& line : r.lines_after(std::string(b.name) + " ")) {
            int step = 0;
            Point p{};
            if (std::sscanf(line.c_str(), "%d %f %f", &step, &p.x, &p.y) == 3) at.push_back(p);
        }
        EXPECT_EQ(at.size(), 2u) << b.name << "\n" << r.describe();
        out.push_back(at);
    }
    return out;
}

std::vector<std::vector<Point>> expect_as_the_engine(const std::string& name, const Terrain& t,
                                                     const std::vector<Ball>& balls)
{
    const std::vector<std::vector<Point>> got = played(name, t, balls);
    for (size_t k = 0; k < balls.size() && k < got.size(); ++k) {
        const std::vector<Point> want = engine_positions(t, balls[k]);
        for (size_t s = 0; s < got[k].size() && s < want.size(); ++s) {
            SCOPED_TRACE(std::string(balls[k].name) + " after " + std::to_string(REPORT_STEPS[s]) + " steps");
            EXPECT_NEAR(got[k][s].x, want[s].x, 0.1);
            EXPECT_NEAR(got[k][s].y, want[s].y, 0.1);
        }
    }
    return got;
}

// A ball rolling at 150 px/s over a hill made as one open chain crosses its joins without a hop.
TEST(PhysicsChainsGame, ABallRollsOverAChainHillAsOnTheEnginesOwnChain)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    expect_as_the_engine("hill", {HILL, false, 10.0f}, {{"ball", 208, 380, 20, 150, true}});
}

// A small ball rolling (turning as it goes) at 150 px/s from the hill's foot leaves the chain at the
// hilltop's join and lands on the top: after 2 s it is still in the air at (374.6, 350.2), as on the
// engine's chain; segments as separate edges threw it higher and left it 3 px behind by 4 s.
TEST(PhysicsChainsGame, ARollingBallLeavesTheHilltopAsFromTheEnginesOwnChain)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    Ball ball{"roller", 100, 390, 10, 150, true};
    ball.rolling = true;
    const std::vector<std::vector<Point>> got = expect_as_the_engine("rolling", {HILL, false, 10.0f}, {ball});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 2u);
    EXPECT_NEAR(got[0][0].x, 374.6, 0.05);
    EXPECT_NEAR(got[0][0].y, 350.2, 0.05);
    EXPECT_NEAR(got[0][1].x, 634.9, 0.05);
}

// With gravity turned up the same chain is a ceiling: a ball pressed against it from below rolls
// along its underside, over the joins that face down, as on the engine's chain made the other way.
TEST(PhysicsChainsGame, ABallRollsAlongAChainsUndersideAsOnTheEnginesChainReversed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    expect_as_the_engine("underside", {HILL, false, -10.0f}, {{"ball", 100, 420, 20, 150, false}});
}

// A closed loop is a box of terrain with a bump on its floor: inside, a ball rolls over the bump;
// outside, a ball rolls along the top and off its corner, over the join that closes the loop.
// Inside is the front of the loop as its points go.
TEST(PhysicsChainsGame, BallsInsideAndOutsideAClosedLoopMeetItAsTheEnginesLoop)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const Terrain loop{{{100, 100}, {100, 400}, {250, 400}, {330, 370}, {420, 370}, {520, 400}, {700, 400}, {700, 100}},
                       true, 10.0f};
    expect_as_the_engine("loop", loop, {{"inside", 130, 380, 20, 150, true}, {"outside", 400, 80, 20, -150, false}});
}

}  // namespace
