// tests/games/physics_particles_game_test.cpp: water and particle groups in physics games, played
// by the player: a jet of water sweeps a crate along a frictionless floor (the momentum the water
// loses is the crate's), a light box floats in a tank while a heavy one sinks, a box rests on a
// block of particles, a rigid wheel of particles keeps its spin; groups filled with the counts the
// engine's fill gives, and a group that does not fit in a capped system keeps the particles that fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The named constants the games use, as the compiler puts them in place.
GameText physics_game(const std::string& name)
{
    GameText game("name=" + name);
    game.constant("buffer_grow", 1)
        .constant("buffer_f32", 8)
        .constant("buffer_seek_start", 0)
        .constant("physics_particle_data_position", 2)
        .constant("physics_particle_data_velocity", 4)
        .constant("physics_particle_group_flag_rigid", 2);
    return game;
}

GameOptions with_block_picture()
{
    GameOptions options;
    options.files["block.png"] = png_filled(16, 16, 0xFF8040C0u);
    return options;
}

// A 0.4 kg crate (16 x 16 px at 0.1 m a pixel, density 0.15625) stands on a frictionless floor;
// a jet of 55 water particles (radius 4 px, a 60 x 30 px block) slides along the floor at 20 m/s
// into it. A second crate stands far off where no water reaches. Each frame the game reports the
// water's momentum along the floor (from the particles' velocities and the mass of one) and each
// crate's place and momentum. The water pushes the crate away and gives it the momentum it loses:
// the total along the floor stays what the jet brought. The far crate settles and sleeps.
TEST(PhysicsParticlesGame, AJetOfWaterSweepsACrateAlongTheFloorAndGivesItTheMomentumItLoses)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        physics_game("jet")
            .builtins("x y id physics_mass physics_velocity_x physics_sleeping")
            .code("hose_create", "global.t = 0; global.touches = 0;\n"
                                 "physics_particle_set_radius(4);\n"
                                 "physics_particle_group_begin(0, 0, 100, 184, 0, 200, 0, 0, 0xFF0000, 1, 1, 0);\n"
                                 "physics_particle_group_box(30, 15);\n"
                                 "global.jet = physics_particle_group_end();\n"
                                 "global.data = buffer_create(8, buffer_grow, 1);\n")
            .code("hose_begin", "global.t += 1; if (global.t == 91) game_end();")
            .code("hose_end", "var n = physics_particle_count();\n"
                              "var each = physics_particle_group_get_mass(global.jet) / physics_particle_group_count(global.jet);\n"
                              "buffer_seek(global.data, buffer_seek_start, 0);\n"
                              "physics_particle_get_data(global.data, physics_particle_data_velocity);\n"
                              "var sum = 0;\n"
                              "for (var k = 0; k < n; k++) { sum += buffer_read(global.data, buffer_f32);\n"
                              "    buffer_read(global.data, buffer_f32); }\n"
                              "debug_message('water ' + string(global.t) + ' ' + string(n) + ' ' + string(each * sum));\n")
            .code("crate_touch", "global.touches += 1;")
            .code("crate_end", "debug_message('crate ' + string(id) + ' ' + string(global.t) + ' ' + string(x) + ' ' +\n"
                               "              string(y) + ' ' + string(physics_mass * physics_velocity_x) + ' ' +\n"
                               "              string(physics_sleeping));\n")
            .lines("sprite block block.png\n"
                   "object floor sprite=block physics=1 shape=box points=0:0,640:0,640:16,0:16 density=0 friction=0\n"
                   "object crate sprite=block physics=1 shape=box points=0:0,16:0,16:16,0:16 density=0.15625 friction=0 "
                   "restitution=0 linear_damping=0 angular_damping=0\nevent step 2 crate_end\nevent collision 0 crate_touch\n"
                   "object hose\nevent create 0 hose_create\nevent step 1 hose_begin\nevent step 2 hose_end\n"
                   "room only speed=60 width=640 height=240 physics=1 gravity_y=10 ptm=0.1\n"
                   "instance 0 200 floor\ninstance 160 184 crate\ninstance 560 184 crate\ninstance 0 0 hose\n")
            .text();
    const GameResult r = game_play("particles_jet", game, with_block_picture());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::map<int, double> water;  // frame -> the water's momentum along the floor (kg px/s)
    for (const std::string& line : r.lines_after("water ")) {
        int t = 0, n = 0;
        double p = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &t, &n, &p), 3) << line;
        EXPECT_EQ(n, 55) << line;
        water[t] = p;
    }
    struct Crate {
        double x, y, momentum;
        int sleeping;
    };
    std::map<int, std::map<int, Crate>> crates;  // id -> frame -> state
    for (const std::string& line : r.lines_after("crate ")) {
        int id = 0, t = 0;
        Crate c{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf %lf %lf %d", &id, &t, &c.x, &c.y, &c.momentum, &c.sleeping), 6) << line;
        crates[id][t] = c;
    }
    ASSERT_EQ(water.size(), 90u) << r.describe();
    ASSERT_EQ(crates.size(), 2u) << r.describe();
    const std::map<int, Crate>& near = crates.begin()->second;
    const std::map<int, Crate>& far = crates.rbegin()->second;
    ASSERT_EQ(near.size(), 90u);
    ASSERT_EQ(far.size(), 90u);

    // 55 particles of 0.36 kg (density 1, 0.6 m apart) at 200 px/s.
    const double brought = 55 * 0.36 * 200;
    EXPECT_NEAR(water.at(1), brought, 1e-3 * brought);
    for (const auto& [t, p] : water) {
        SCOPED_TRACE("frame " + std::to_string(t));
        EXPECT_NEAR(p + near.at(t).momentum, brought, 1e-4 * brought);
    }
    const double moved = near.at(90).x - 160;
    std::printf("the crate is %.1f px from where it stood after 90 frames (%.1f px after 30)\n", moved, near.at(30).x - 160);
    EXPECT_GT(moved, 100.0) << "the water sweeps the crate away";
    EXPECT_GT(near.at(90).momentum / 0.4, 100.0) << "and carries it along at the water's pace";
    // The far crate only settles on the floor (by less than a hundredth of a pixel) and sleeps.
    for (const auto& [t, c] : far) {
        SCOPED_TRACE("frame " + std::to_string(t));
        EXPECT_NEAR(c.x, 560, 0.01);
        EXPECT_NEAR(c.momentum, 0, 1e-3);
        if (t >= 60) {
            EXPECT_EQ(c.sleeping, 1);
            EXPECT_EQ(c.x, far.at(60).x);
            EXPECT_EQ(c.y, far.at(60).y);
        }
    }
}

// A tank (inside 16 to 304 px across, floor at 200 px) holds water about 54 px deep (particles of
// radius 4 px, density 1). Two 32 x 32 px boxes are dropped into it from above: one of density
// 0.3, one of density 3 (each has collision events with the tank's floor and sides, so the two
// meet them). Every half second the game reports the boxes and the top of the water between
// them. In the last second the light box floats at the surface with about a third of it under
// water, the heavy one lies on the floor.
TEST(PhysicsParticlesGame, ALightBoxFloatsAtTheSurfaceOfATankWhileAHeavyOneSinks)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string box = " physics=1 shape=box points=0:0,32:0,32:32,0:32 friction=0.2 restitution=0\n"
                            "event step 2 box_end\nevent collision 0 box_touch\nevent collision 1 box_touch\n";
    const std::string game =
        physics_game("tank")
            .builtins("y id physics_velocity_y")
            .code("pour_create", "global.t = 0; global.touches = 0;\n"
                                 "physics_particle_set_radius(4);\n"
                                 "physics_particle_group_begin(0, 0, 160, 173, 0, 0, 0, 0, 0xFF0000, 1, 1, 0);\n"
                                 "physics_particle_group_box(140, 27);\n"
                                 "physics_particle_group_end();\n"
                                 "global.data = buffer_create(8, buffer_grow, 1);\n")
            .code("pour_begin", "global.t += 1; if (global.t == 301) game_end();")
            .code("pour_end", "if (global.t % 30 != 0) exit;\n"
                              "var n = physics_particle_count();\n"
                              "buffer_seek(global.data, buffer_seek_start, 0);\n"
                              "physics_particle_get_data(global.data, physics_particle_data_position);\n"
                              "var top = 1000;\n"
                              "for (var k = 0; k < n; k++) { var px = buffer_read(global.data, buffer_f32);\n"
                              "    var py = buffer_read(global.data, buffer_f32);\n"
                              "    if (px > 130 && px < 190 && py < top) top = py; }\n"
                              "debug_message('water ' + string(global.t) + ' ' + string(top));\n")
            .code("box_touch", "global.touches += 1;")
            .code("box_end", "if (global.t % 30 == 0) debug_message('box ' + string(id) + ' ' + string(global.t) + ' ' +\n"
                             "    string(y) + ' ' + string(physics_velocity_y));\n")
            .lines("sprite block block.png\n"
                   "object tank_floor sprite=block physics=1 shape=box points=0:0,320:0,320:16,0:16 density=0\n"
                   "object tank_side sprite=block physics=1 shape=box points=0:0,16:0,16:200,0:200 density=0\n"
                   "object light sprite=block density=0.3" + box + "object heavy sprite=block density=3" + box +
                   "object pour\nevent create 0 pour_create\nevent step 1 pour_begin\nevent step 2 pour_end\n"
                   "room only speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1\n"
                   "instance 0 200 tank_floor\ninstance 0 0 tank_side\ninstance 304 0 tank_side\n"
                   "instance 50 60 light\ninstance 230 60 heavy\ninstance 0 0 pour\n")
            .text();
    const GameResult r = game_play("particles_tank", game, with_block_picture());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::map<int, double> surface;
    for (const std::string& line : r.lines_after("water ")) {
        int t = 0;
        double top = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf", &t, &top), 2) << line;
        surface[t] = top;
    }
    struct Box {
        double y, vy;
    };
    std::map<int, std::map<int, Box>> boxes;  // id -> frame -> state
    for (const std::string& line : r.lines_after("box ")) {
        int id = 0, t = 0;
        Box b{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf %lf", &id, &t, &b.y, &b.vy), 4) << line;
        boxes[id][t] = b;
    }
    ASSERT_EQ(boxes.size(), 2u) << r.describe();
    const std::map<int, Box>& light = boxes.begin()->second;
    const std::map<int, Box>& heavy = boxes.rbegin()->second;
    for (int t : {240, 270, 300}) {
        SCOPED_TRACE("frame " + std::to_string(t));
        const double under = light.at(t).y + 32 - surface.at(t);
        std::printf("frame %d: the light box floats %.1f px deep, the heavy one's bottom is at %.1f px\n", t, under,
                    heavy.at(t).y + 32);
        EXPECT_GT(under, 4.0) << "in the water";
        EXPECT_LT(under, 20.0) << "not under it";
        EXPECT_LT(std::fabs(light.at(t).vy), 15.0);
        EXPECT_NEAR(heavy.at(t).y + 32, 200, 0.5) << "on the floor";
        EXPECT_LT(std::fabs(heavy.at(t).vy), 1.0);
    }
}

// A rigid block of particles (radius 4 px, 80 x 24 px) lies on the floor; a 32 x 32 px box of
// density 1 is dropped onto it. From the second second on, the box rests on the block's top (the
// top of its particles' discs) and the block stays on the floor under it.
TEST(PhysicsParticlesGame, ABoxDroppedOnARigidBlockOfParticlesRestsOnIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        physics_game("block")
            .builtins("y physics_velocity_y")
            .code("mould_create", "global.t = 0; global.touches = 0;\n"
                                  "physics_particle_set_radius(4);\n"
                                  "physics_particle_group_begin(0, physics_particle_group_flag_rigid, 160, 184, 0, 0, 0, 0,\n"
                                  "                             0xFF0000, 1, 1, 0);\n"
                                  "physics_particle_group_box(40, 12);\n"
                                  "global.block = physics_particle_group_end();\n")
            .code("mould_begin", "global.t += 1; if (global.t == 181) game_end();")
            .code("mould_end", "debug_message('block ' + string(global.t) + ' ' +\n"
                               "    string(physics_particle_group_count(global.block)) + ' ' +\n"
                               "    string(physics_particle_group_get_centre_y(global.block)));\n")
            .code("box_touch", "global.touches += 1;")
            .code("box_end", "debug_message('box ' + string(global.t) + ' ' + string(y) + ' ' + string(physics_velocity_y));\n")
            .lines("sprite block block.png\n"
                   "object ground sprite=block physics=1 shape=box points=0:0,320:0,320:16,0:16 density=0\n"
                   "object box sprite=block density=1 physics=1 shape=box points=0:0,32:0,32:32,0:32 restitution=0\n"
                   "event step 2 box_end\nevent collision 0 box_touch\n"
                   "object mould\nevent create 0 mould_create\nevent step 1 mould_begin\nevent step 2 mould_end\n"
                   "room only speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1\n"
                   "instance 0 200 ground\ninstance 144 100 box\ninstance 0 0 mould\n")
            .text();
    const GameResult r = game_play("particles_block", game, with_block_picture());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::map<int, double> block;  // frame -> the block's centre y
    for (const std::string& line : r.lines_after("block ")) {
        int t = 0, n = 0;
        double y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &t, &n, &y), 3) << line;
        EXPECT_EQ(n, 65) << line;
        block[t] = y;
    }
    int resting = 0;
    for (const std::string& line : r.lines_after("box ")) {
        int t = 0;
        double y = 0, vy = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf", &t, &y, &vy), 3) << line;
        if (t < 60) continue;
        SCOPED_TRACE("frame " + std::to_string(t));
        const double top = block.at(t) - 12 - 4;  // the top row's centres, less a radius
        EXPECT_NEAR(y + 32, top, 6.0) << "the box stands on the block";
        EXPECT_NEAR(block.at(t), 184, 3.0) << "the block lies on the floor";
        ++resting;
    }
    EXPECT_EQ(resting, 121);
}

// A wheel of particles (a rigid circle of radius 30 px, particles of radius 4 px) spins at 360
// degrees a second in a world without gravity, damping or anything to touch. A free rigid body keeps
// its spin: the wheel reads 360 degrees a second every frame and has turned a whole turn after the
// 60 frames of a second. Its particles were set spinning about the place the group was made, a
// little off their centre of mass (the grid does not lie evenly about it), so the centre drifts
// along at the velocity that gave it, a straight line at a steady pace; every particle moves with
// the centre plus the wheel's spin (angular velocity x its distance from the centre, across it).
TEST(PhysicsParticlesGame, ARigidWheelOfParticlesKeepsItsSpin)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        physics_game("wheel")
            .code("wheel_create", "global.t = 0;\n"
                                  "physics_particle_set_radius(4);\n"
                                  "physics_particle_group_begin(0, physics_particle_group_flag_rigid, 160, 120, 0, 0, 0, 360,\n"
                                  "                             0xFF0000, 1, 1, 0);\n"
                                  "physics_particle_group_circle(30);\n"
                                  "global.wheel = physics_particle_group_end();\n"
                                  "global.data = buffer_create(16, buffer_grow, 1);\n")
            .code("wheel_begin", "global.t += 1; if (global.t == 61) game_end();")
            .code("wheel_end", "var g = global.wheel;\n"
                               "var cx = physics_particle_group_get_centre_x(g), cy = physics_particle_group_get_centre_y(g);\n"
                               "var vx = physics_particle_group_get_vel_x(g), vy = physics_particle_group_get_vel_y(g);\n"
                               "debug_message('wheel ' + string(global.t) + ' ' + string(physics_particle_group_get_ang_vel(g)) +\n"
                               "    ' ' + string(physics_particle_group_get_angle(g)) + ' ' + string(cx) + ' ' + string(cy) +\n"
                               "    ' ' + string(vx) + ' ' + string(vy));\n"
                               "if (global.t != 60) exit;\n"
                               "buffer_seek(global.data, buffer_seek_start, 0);\n"
                               "physics_particle_get_data(global.data, physics_particle_data_position | physics_particle_data_velocity);\n"
                               "for (var k = 0; k < physics_particle_count(); k++) {\n"
                               "    var px = buffer_read(global.data, buffer_f32), py = buffer_read(global.data, buffer_f32);\n"
                               "    var pvx = buffer_read(global.data, buffer_f32), pvy = buffer_read(global.data, buffer_f32);\n"
                               "    debug_message('particle ' + string(px - cx) + ' ' + string(py - cy) + ' ' + string(pvx - vx) +\n"
                               "                  ' ' + string(pvy - vy));\n"
                               "}\n")
            .lines("object wheel\nevent create 0 wheel_create\nevent step 1 wheel_begin\nevent step 2 wheel_end\n"
                   "room only speed=60 width=320 height=240 physics=1 gravity_y=0 ptm=0.1\ninstance 0 0 wheel\n")
            .text();
    const GameResult r = game_play("particles_wheel", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    struct Frame {
        double spin, angle, cx, cy, vx, vy;
    };
    std::map<int, Frame> frames;
    for (const std::string& line : r.lines_after("wheel ")) {
        int t = 0;
        Frame f{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf", &t, &f.spin, &f.angle, &f.cx, &f.cy, &f.vx, &f.vy),
                  7)
            << line;
        frames[t] = f;
    }
    ASSERT_EQ(frames.size(), 60u) << r.describe();
    const Frame& first = frames.at(1);
    EXPECT_NEAR(first.cx, 160, 1.0) << "made about where it was asked";
    EXPECT_NEAR(first.cy, 120, 1.0);
    for (const auto& [t, f] : frames) {
        SCOPED_TRACE("frame " + std::to_string(t));
        EXPECT_NEAR(f.spin, 360, 0.05) << "a free wheel keeps its spin";
        EXPECT_NEAR(f.angle, 6.0 * t, 0.05) << "and turns by it, 6 degrees a frame";
        EXPECT_NEAR(f.vx, first.vx, 1e-3) << "its centre keeps its velocity";
        EXPECT_NEAR(f.vy, first.vy, 1e-3);
        EXPECT_NEAR(f.cx, first.cx + (t - 1) * first.vx / 60, 1e-3) << "and moves by it";
        EXPECT_NEAR(f.cy, first.cy + (t - 1) * first.vy / 60, 1e-3);
    }
    const std::vector<std::string> particles = r.lines_after("particle ");
    ASSERT_EQ(particles.size(), 79u) << r.describe();
    const double spin = 2 * M_PI;  // radians a second
    for (const std::string& line : particles) {
        double rx = 0, ry = 0, vx = 0, vy = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf", &rx, &ry, &vx, &vy), 4) << line;
        EXPECT_NEAR(vx, -spin * ry, 0.02) << line;
        EXPECT_NEAR(vy, spin * rx, 0.02) << line;
    }
}

// With a particle radius of 4 px (0.4 m at 0.1 m a pixel; a grid of 6 px), groups get every grid
// point of their shape, its boundary included: box half sizes on the grid keep their last row and
// column, sizes off the grid and circles fill as before, and a polygon given by its points fills as
// the box of the same points. The triangle has no grid point near its sides (a count by hand).
TEST(PhysicsParticlesGame, GroupsFillEveryGridPointOfTheirShapeBoundaryIncluded)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        const char* shape;
        int count;
    };
    const Case cases[] = {
        {"physics_particle_group_box(30, 15);", 55},  {"physics_particle_group_box(36, 12);", 60},
        {"physics_particle_group_box(24, 18);", 63},  {"physics_particle_group_box(12, 12);", 25},
        {"physics_particle_group_box(6, 6);", 9},     {"physics_particle_group_box(18, 6);", 21},
        {"physics_particle_group_box(30, 30);", 121}, {"physics_particle_group_box(31, 15);", 55},
        {"physics_particle_group_circle(30);", 79},
        {"physics_particle_group_polygon(); physics_particle_group_add_point(-30, -15);\n"
         "physics_particle_group_add_point(30, -15); physics_particle_group_add_point(30, 15);\n"
         "physics_particle_group_add_point(-30, 15);",
         55},
        {"physics_particle_group_polygon(); physics_particle_group_add_point(-33, -33);\n"
         "physics_particle_group_add_point(33, -33); physics_particle_group_add_point(0, 33);",
         61},
    };
    std::string make = "physics_particle_set_radius(4);\n";
    for (size_t k = 0; k < std::size(cases); ++k)
        make += "physics_particle_group_begin(0, 0, 160, 120, 0, 0, 0, 0, 0xFF0000, 1, 1, 0);\n" + std::string(cases[k].shape) +
                "\nvar g = physics_particle_group_end();\n"
                "debug_message('group " + std::to_string(k) + " ' + string(physics_particle_group_count(g)));\n"
                "physics_particle_group_delete(g);\n";
    const std::string game = physics_game("fill")
                                 .code("fill_create", make + "game_end();\n")
                                 .lines("object fill\nevent create 0 fill_create\n"
                                        "room only speed=60 width=320 height=240 physics=1 ptm=0.1\ninstance 0 0 fill\n")
                                 .text();
    const GameResult r = game_play("particles_fill", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> counts = r.lines_after("group ");
    ASSERT_EQ(counts.size(), std::size(cases)) << r.describe();
    for (const std::string& line : counts) {
        size_t k = 0;
        int count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%zu %d", &k, &count), 2) << line;
        ASSERT_LT(k, std::size(cases));
        EXPECT_EQ(count, cases[k].count) << cases[k].shape;
    }
}

// A system capped at 10 particles holds 8 single particles. A 5 x 5 group (a 24 x 24 px box) gets
// the 2 particles that fit, without an error; a group made while the system is full gets an id and
// no particles, and its id is free again after the next step, when a group made with the cap
// lifted takes it and all its 25 particles.
TEST(PhysicsParticlesGame, AGroupThatDoesNotFitKeepsTheParticlesThatFit)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string group = "physics_particle_group_begin(0, 0, 160, 60, 0, 0, 0, 0, 0xFF0000, 1, 1, 0);\n"
                              "physics_particle_group_box(12, 12);\n";
    const std::string report = "debug_message('group ' + string(g) + ' ' + string(physics_particle_group_count(g)) + ' ' +\n"
                               "              string(physics_particle_count()));\n";
    const std::string game =
        physics_game("capped")
            .code("pour_create", "global.t = 0;\n"
                                 "physics_particle_set_radius(4);\n"
                                 "physics_particle_set_max_count(10);\n"
                                 "for (var k = 0; k < 8; k++) physics_particle_create(0, 20 + 30 * k, 150, 0, 0, 0xFFFFFF, 1, 0);\n"
                                 "var g;\n" + group + "g = physics_particle_group_end();\n" + report + group +
                                 "g = physics_particle_group_end();\n" + report)
            .code("pour_step", "global.t += 1;\n"
                               "if (global.t == 2) {\n"
                               "    physics_particle_set_max_count(0);\n" + group +
                               "    var g = physics_particle_group_end();\n" + report + "    game_end();\n}\n")
            .lines("object pour\nevent create 0 pour_create\nevent step 0 pour_step\n"
                   "room only speed=60 width=320 height=240 physics=1 gravity_y=10 ptm=0.1\ninstance 0 0 pour\n")
            .text();
    const GameResult r = game_play("particles_capped", game);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.describe();
    const std::vector<std::string> groups = r.lines_after("group ");
    ASSERT_EQ(groups.size(), 3u) << r.describe();
    EXPECT_EQ(groups[0], "0 2 10") << "the group keeps the 2 particles that fit";
    EXPECT_EQ(groups[1], "1 0 10") << "a full system gives an empty group";
    EXPECT_EQ(groups[2], "1 25 35") << "the empty group's id is free after a step";
}

}  // namespace
