// tests/games/world_physics_game_test.cpp: physics as games use it, played by the player: bodies
// made from the objects' physics properties for every way an instance comes into a room,
// collision events of a body resting on a chain (from either side), and builders the game leaves
// behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The distance in pixels a body at rest falls in `n` steps of 1/60 s under gravity g (m/s^2)
// at `ptm` metres a pixel: the engine's integrator adds g dt to the speed, then the speed times dt
// to the position, each step.
double fallen(int n, double g, double ptm)
{
    const double dt = 1.0 / 60.0;
    return g * dt * dt * n * (n + 1) / 2.0 / ptm;
}

// A room with a physics world (gravity 10 m/s^2 down, 0.1 m a pixel) and an object that uses
// physics with a 16 x 16 box of density 1 (mass 1.6 m x 1.6 m x 1 = 2.56 kg). Its instances come
// from the room's record, from instance_create_depth and from instance_create_layer; a persistent
// one is carried into a second physics room at step 3 (that step stops before its motion). Each
// reports its mass and where it is at the end of its steps: every body falls from rest where it
// came into its room.
TEST(WorldPhysicsGame, ObjectsThatUsePhysicsGetTheirBodiesHoweverTheirInstancesAreMade)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string report = "debug_message('body ' + string(id) + ' ' + string(global.t) + ' ' + "
                               "string(physics_mass) + ' ' + string(y));\n";
    const std::string box = "physics=1 shape=box points=0:0,16:0,16:16,0:16 density=1 friction=0.2";
    const std::string game = GameText("name=bodies")
                                 .builtins("y id physics_mass")
                                 .code("maker_create", "global.t = 0;\n"
                                                       "instance_create_depth(100, 0, 0, ball);\n"
                                                       "instance_create_layer(150, 0, 'Things', ball);\n")
                                 .code("maker_begin", "global.t += 1; if (global.t == 3) room_goto_next();")
                                 .code("ball_step", report)
                                 .code("keeper_step", report + "if (global.t == 6) game_end();")
                                 .lines("sprite block block.png\n"
                                       "object ball sprite=block " + box + "\nevent step 2 ball_step\n"
                                       "object keeper persistent=1 sprite=block " + box + "\nevent step 2 keeper_step\n"
                                       "object maker persistent=1\nevent create 0 maker_create\nevent step 1 maker_begin\n"
                                       "room first speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1\n"
                                       "layer Things kind=instances depth=0\n"
                                       "instance 50 0 ball layer=Things\ninstance 200 40 keeper layer=Things\n"
                                       "instance 0 0 maker layer=Things\n"
                                       "room second speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1\n")
                                 .text();
    GameOptions options;
    options.files["block.png"] = png_filled(16, 16, 0xFF00FF00u);
    const GameResult r = game_play("world_bodies", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    struct Report {
        int id, step;
        std::string mass;
        double y;
    };
    std::vector<Report> got;
    for (const std::string& line : r.lines_after("body ")) {
        Report p{};
        char mass[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %63s %lf", &p.id, &p.step, mass, &p.y), 4) << line;
        p.mass = mass;
        got.push_back(p);
    }
    // Steps 1 and 2 in the first room: the two record instances and the two made by the maker;
    // steps 4 to 6 in the second room: the keeper alone, falling anew from where it left.
    ASSERT_EQ(got.size(), 4u * 2u + 3u) << r.describe();
    double keeper_left = 0;
    for (const Report& p : got) {
        SCOPED_TRACE(std::to_string(p.id) + " at step " + std::to_string(p.step));
        EXPECT_NEAR(std::stod(p.mass), 2.56, 1e-4);
        if (p.step <= 2) {
            const double start = p.id == 100002 ? 40 : 0;  // the keeper's record starts lower
            EXPECT_NEAR(p.y, start + fallen(p.step, 10, 0.1), 1e-3);
            if (p.id == 100002 && p.step == 2) keeper_left = p.y;
        } else {
            EXPECT_EQ(p.id, 100002);
            EXPECT_NEAR(p.y, keeper_left + fallen(p.step - 3, 10, 0.1), 1e-3);
        }
    }
}

// A circle resting on the middle point of a chain touches both of the chain's segments there; the
// chain is one fixture, so the ball and the ground get one collision event each a frame. So too
// when gravity is turned up and the ball rests against the chain from below, on its other side.
TEST(WorldPhysicsGame, ABodyRestingOnAChainsPointGetsOneCollisionEventAFrame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        const char* side;
        int gravity_y, ball_y;
    };
    for (const Case& c : {Case{"above", 10, 40}, Case{"below", -10, 144}}) {
        SCOPED_TRACE(c.side);
        const std::string game =
            GameText("name=chain")
                .code("ground_create", "global.t = 0; global.ball = 0; global.ground = 0;\n"
                                       "global.f = physics_fixture_create();\n"
                                       "physics_fixture_set_chain_shape(global.f, 0);\n"
                                       "physics_fixture_add_point(global.f, 0, 0);\n"
                                       "physics_fixture_add_point(global.f, 100, 0);\n"
                                       "physics_fixture_add_point(global.f, 200, 0);\n"
                                       "physics_fixture_bind(global.f, -1);\n"
                                       "physics_fixture_delete(global.f);\n")
                .code("ground_begin", "global.t += 1; if (global.t == 90) game_end();")
                .code("ball_hit", "global.ball += 1;")
                .code("ground_hit", "global.ground += 1;")
                .code("ground_end", "debug_message('hits ' + string(global.t) + ' ' + string(global.ball) + ' ' +\n"
                                    "              string(global.ground));\n"
                                    "global.ball = 0; global.ground = 0;\n")
                .lines("sprite disc disc.png\n"
                       "object ball sprite=disc physics=1 shape=circle points=8:8,8:0 density=1 restitution=0\n"
                       "event collision 1 ball_hit\n"
                       "object ground\nevent create 0 ground_create\nevent step 1 ground_begin\n"
                       "event step 2 ground_end\nevent collision 0 ground_hit\n"
                       "room only speed=60 width=320 height=240 physics=1 gravity_y=" + std::to_string(c.gravity_y) +
                       " ptm=0.1\ninstance 0 100 ground\ninstance 92 " + std::to_string(c.ball_y) + " ball\n")
                .text();
        GameOptions options;
        options.files["disc.png"] = png_filled(16, 16, 0xFFFF0000u);
        const GameResult r = game_play("world_chain_rest", game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        int touching = 0;
        for (const std::string& line : r.lines_after("hits ")) {
            int step = 0, ball = 0, ground = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &step, &ball, &ground), 3) << line;
            EXPECT_EQ(ball, ground) << line;
            EXPECT_LE(ball, 1) << line;
            touching += ball;
        }
        // It lands within the first second and then stays on the point.
        EXPECT_GT(touching, 30) << r.describe();
    }
}

// Builders a game makes and never deletes (a circle bound to the ground's body, a polygon with its
// points) are the player's to free when the game ends: the sanitizer build's leak check reports
// none and the run ends with status 0. A refused builder setting names what it wants in words.
TEST(WorldPhysicsGame, BuildersTheGameNeverDeletesGoWithTheGameAndRefusalsReadPlainly)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string builders = "var c = physics_fixture_create();\n"
                                 "physics_fixture_set_circle_shape(c, 8);\n"
                                 "physics_fixture_bind(c, -1);\n"
                                 "var p = physics_fixture_create();\n"
                                 "physics_fixture_set_polygon_shape(p);\n"
                                 "physics_fixture_add_point(p, 0, 0);\n"
                                 "physics_fixture_add_point(p, 10, 0);\n"
                                 "physics_fixture_add_point(p, 0, 10);\n";
    const std::string refusal = "var d = physics_fixture_create();\n"
                                "physics_fixture_set_density(d, -1);\n"
                                "physics_fixture_delete(d);\n";
    struct Case {
        const std::string& code;
        const char* says;  // null: a clean run, status 0
    };
    const Case cases[] = {{builders, nullptr}, {refusal, "Physics fixture: density must be a finite number of at least 0"}};
    for (const Case& c : cases) {
        const std::string game = GameText("name=builders")
                                     .code("ground_create", c.code + "debug_message('made');\ngame_end();\n")
                                     .lines("object ground\nevent create 0 ground_create\n"
                                            "room only speed=60 width=64 height=64 physics=1 ptm=0.1\n"
                                            "instance 0 0 ground\n")
                                     .text();
        const GameResult r = game_play("world_builders", game);
        EXPECT_EQ(r.lines_after("made").size(), 1u) << r.describe();
        EXPECT_EQ(r.output.find("LeakSanitizer"), std::string::npos) << r.describe();
        // A refusal is a runtime error: the run reports it and ends with status 1.
        EXPECT_EQ(r.exit_code, c.says ? 1 : 0) << r.describe();
        if (c.says) {
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.describe();
        }
    }
}

}  // namespace
