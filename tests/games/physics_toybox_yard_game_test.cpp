// tests/games/physics_toybox_yard_game_test.cpp: a physics toy box under gravity, played by the
// player. Balls bounce off an edge-shaped floor as their restitution says, boxes of one collision
// group pass through each other or stack, a sleeping box waits in the air until a push wakes it, a
// kinematic platform carries a crate, a crate slides to a stop by friction, a lift rides a motored
// prismatic joint to its limit, two boxes hang from a pulley, bobs swing and drop on ropes and a
// wheel hangs on a sprung, motored wheel joint. Every answer is worked out from the mechanics of the
// engine's integrator (velocity first, then position, 1/60 s a step); the own-body debug outlines
// of a frame stand where the bodies and joints are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/frame_outlines.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace toybox_yard {

using game_listing::GameText;
using frame_outlines::Stroke;

constexpr double H = 1.0 / 60.0;      // one step of the world (room speed 60, update speed 60)
constexpr double G = 100.0;           // gravity, 10 m/s² at 0.1 m a pixel, in px/s²
constexpr double DEG = 180.0 / M_PI;  // degrees a radian
constexpr int STEPS = 120;
constexpr int DRAWN_FRAME = 60;

struct Toy {
    double x, y, vx, vy, spin, mass;
    int sleeping, kinematic;
};

const char* const YARD_CREATE = R"(
global.t = 0;
// The floor: one edge across the room, its top at y = 280.
var edge = physics_fixture_create();
physics_fixture_set_edge_shape(edge, 0, 0, 480, 0);
physics_fixture_set_friction(edge, 1);
physics_fixture_bind(edge, instance_create_depth(0, 280, 0, ground));
physics_fixture_delete(edge);

// Two balls of 5 px dropped 45 px onto it: one bounces with restitution 0.5 set on its builder,
// the other sets 0.8 on its own fixture and doubles its density.
var disc = physics_fixture_create();
physics_fixture_set_circle_shape(disc, 5);
physics_fixture_set_density(disc, 1);
physics_fixture_set_restitution(disc, 0.5);
physics_fixture_bind(disc, toy_at(20, 230, ball, 'half'));
physics_fixture_set_restitution(disc, 0);
physics_fixture_bind(disc, toy_at(80, 230, ball, 'lively'));
with (global.lively) {
    var before = physics_mass;
    physics_set_restitution(0, 0.8);
    physics_set_density(0, 2);
    debug_message('lively ' + num(physics_get_restitution(0)) + ' ' + num(physics_get_density(0)) + ' ' + num(before) +
                  ' ' + num(physics_mass));
}
// Bobs of 3 px on ropes of 50 px: one from a taut rope level with its post, one hanging 20 px below
// its post on a slack rope.
physics_fixture_set_circle_shape(disc, 3);
physics_fixture_set_restitution(disc, 0);
physics_fixture_bind(disc, toy_at(450, 60, toy, 'swing'));
physics_fixture_bind(disc, toy_at(330, 80, toy, 'drop'));
// A wheel of 5 px hanging on a wheel joint.
physics_fixture_set_circle_shape(disc, 5);
physics_fixture_bind(disc, toy_at(200, 60, toy, 'wheel'));
physics_fixture_delete(disc);

// 10 x 10 px boxes of density 1 (1 kg).
var box = physics_fixture_create();
physics_fixture_set_box_shape(box, 5, 5);
physics_fixture_set_density(box, 1);
// Pairs one above the other: beads meet beads, pebbles do not; a group of their own overrules that.
var groups = @[-1, 0, 1, 0];
for (var k = 0; k < 4; k++) {
    physics_fixture_set_collision_group(box, groups[k]);
    var kind = k < 2 ? bead : pebble;
    physics_fixture_bind(box, toy_at(250 + 30 * k, 274.8, kind, 'low' + string(k)));
    physics_fixture_bind(box, toy_at(250 + 30 * k, 262, kind, 'high' + string(k)));
}
physics_fixture_set_collision_group(box, 0);
physics_fixture_bind(box, toy_at(200, 150, toy, 'hang_a'));
physics_fixture_bind(box, toy_at(240, 150, toy, 'hang_b'));
physics_fixture_bind(box, toy_at(120, 200, toy, 'lift'));
physics_fixture_set_awake(box, false);
physics_fixture_bind(box, toy_at(40, 100, toy, 'sleeper'));
physics_fixture_set_awake(box, true);
physics_fixture_set_friction(box, 1);
physics_fixture_bind(box, toy_at(60, 189.8, crate, 'crate'));
physics_fixture_set_friction(box, 0.25);
physics_fixture_bind(box, toy_at(140, 274.8, crate, 'skid'));
with (global.skid) {
    physics_velocity_x = 50;
    debug_message('skid ' + num(physics_get_friction(0)));
}
physics_fixture_delete(box);

// A kinematic platform: no density, 30 x 6 px, moving right at 30 px/s.
var slab = physics_fixture_create();
physics_fixture_set_box_shape(slab, 15, 3);
physics_fixture_set_friction(slab, 1);
physics_fixture_set_kinematic(slab);
physics_fixture_bind(slab, toy_at(60, 200, platform, 'platform'));
physics_fixture_delete(slab);
with (global.platform) physics_velocity_x = 30;

// Static posts: the lift's shaft, the ropes' posts and the wheel's hub.
var block = physics_fixture_create();
physics_fixture_set_box_shape(block, 2, 2);
var shaft = instance_create_depth(120, 230, 0, post);
var post1 = instance_create_depth(400, 60, 0, post);
var post2 = instance_create_depth(330, 60, 0, post);
var hub = instance_create_depth(200, 40, 0, post);
physics_fixture_bind(block, post);
physics_fixture_delete(block);

global.lift_joint = physics_joint_prismatic_create(shaft, global.lift, 120, 200, 0, -1, 0, 40, true, 1000, 3, true, false);
global.pulley = physics_joint_pulley_create(global.hang_a, global.hang_b, 200, 100, 240, 100, 0, 0, 0, 0, 2, false);
global.rope = physics_joint_rope_create(post1, global.swing, 400, 60, 450, 60, 50, false);
global.slack = physics_joint_rope_create(post2, global.drop, 330, 60, 330, 80, 50, false);
global.axle = physics_joint_wheel_create(hub, global.wheel, 200, 60, 0, 1, true, 100, 4, 1, 1, false);
debug_message('wheel ' + num(physics_joint_get_value(global.axle, physics_joint_damping_ratio)) + ' ' +
              num(physics_joint_get_value(global.axle, physics_joint_frequency)) + ' ' +
              num(physics_joint_get_value(global.rope, physics_joint_max_length)));
)";

const char* const YARD_BEGIN = R"(
global.t += 1;
var t = global.t;
if (t == 30) with (global.sleeper) physics_apply_impulse(x, y, 0, -2);
if (t == 60) physics_joint_enable_motor(global.axle, false);
if (t == 70) physics_joint_set_value(global.axle, physics_joint_motor_speed, -2);
if (t == 80) physics_joint_enable_motor(global.axle, true);
if (t == 90) physics_joint_set_value(global.axle, physics_joint_frequency, 2);
if (t == 100) physics_joint_set_value(global.rope, physics_joint_max_length, 3);
)";

const char* const YARD_END = R"(
var t = global.t;
debug_message('joint ' + string(t) + ' ' + num(physics_joint_get_value(global.lift_joint, physics_joint_translation)) +
              ' ' + num(physics_joint_get_value(global.lift_joint, physics_joint_speed)) + ' ' +
              num(physics_joint_get_value(global.lift_joint, physics_joint_motor_force)) + ' ' +
              num(physics_joint_get_value(global.pulley, physics_joint_length_1)) + ' ' +
              num(physics_joint_get_value(global.pulley, physics_joint_length_2)) + ' ' +
              num(physics_joint_get_value(global.axle, physics_joint_translation)) + ' ' +
              num(physics_joint_get_value(global.axle, physics_joint_motor_speed)) + ' ' +
              num(physics_joint_get_value(global.rope, physics_joint_max_length)));
if (t == 120) game_end();
)";

const char* const TOY_END = R"(
debug_message('toy ' + name + ' ' + string(global.t) + ' ' + num(x) + ' ' + num(y) + ' ' + num(physics_velocity_x) + ' ' +
              num(physics_velocity_y) + ' ' + num(physics_angular_velocity) + ' ' + num(physics_mass) + ' ' +
              string(physics_sleeping) + ' ' + string(physics_kinematic));
)";

std::string yard_game()
{
    // Each kind of toy collides only with what it has a collision event for.
    std::string objects = "object toy\nevent step 2 toy_end\n"
                          "object post\n"
                          "object ground\nevent collision ball touch\nevent collision bead touch\n"
                          "event collision pebble touch\nevent collision crate touch\n"
                          "object ball parent=toy\nevent collision ground touch\n"
                          "object bead parent=toy\nevent collision ground touch\nevent collision bead touch\n"
                          "object pebble parent=toy\nevent collision ground touch\n"
                          "object platform parent=toy\nevent collision crate touch\n"
                          "object crate parent=toy\nevent collision platform touch\nevent collision ground touch\n"
                          "object yard\nevent create 0 yard_create\nevent step 1 yard_begin\nevent step 2 yard_end\n"
                          "event draw 0 yard_draw\n";
    return GameText("name=toybox_yard width=480 height=320")
        .builtins("x y physics_velocity_x physics_velocity_y physics_angular_velocity physics_mass physics_sleeping "
                  "physics_kinematic physics_x physics_y physics_angle")
        .constant("physics_joint_motor_speed", 7)
        .constant("physics_joint_translation", 11)
        .constant("physics_joint_speed", 12)
        .constant("physics_joint_motor_force", 13)
        .constant("physics_joint_length_1", 15)
        .constant("physics_joint_length_2", 16)
        .constant("physics_joint_damping_ratio", 17)
        .constant("physics_joint_frequency", 18)
        .constant("physics_joint_max_length", 22)
        .script("num", 1, "return string_format_number(argument0, 1, 6);")
        .script("toy_at", 4, "var i = instance_create_depth(argument0, argument1, 0, argument2);\n"
                             "with (i) name = argument3;\nglobal_var_set(argument3, i);\nreturn i;\n")
        .code("yard_create", YARD_CREATE)
        .code("yard_begin", YARD_BEGIN)
        .code("yard_end", YARD_END)
        .code("yard_draw", "draw_set_colour(0xFFFFFF);\nwith (toy) physics_draw_debug();\nwith (post) physics_draw_debug();\n")
        .code("toy_end", TOY_END)
        .code("touch", "")
        .lines(objects + "room yard width=480 height=320 speed=60 colour=0 physics=1 gravity_y=10 ptm=0.1\n"
                         "instance 0 0 yard\n")
        .text();
}

std::vector<double> numbers(const std::string& line)
{
    std::vector<double> out;
    std::istringstream in(line);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// Free fall from rest, `n` steps: the speed grows by g h before each move.
double fallen(int n) { return G * H * H * n * (n + 1) / 2.0; }

TEST(PhysicsToyboxGame, BouncesGroupsSleepersPlatformsLiftsPulleysRopesAndWheelsUnderGravity)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {DRAWN_FRAME};
    const GameResult r = game_play("toybox_yard", yard_game(), options);
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::map<std::string, std::map<int, Toy>> toys;
    for (const std::string& line : r.lines_after("toy ")) {
        char name[32] = {};
        int t = 0;
        Toy s{};
        if (std::sscanf(line.c_str(), "%31s %d %lf %lf %lf %lf %lf %lf %d %d", name, &t, &s.x, &s.y, &s.vx, &s.vy, &s.spin,
                        &s.mass, &s.sleeping, &s.kinematic) == 10)
            toys[name][t] = s;
    }
    std::map<int, std::vector<double>> joint;
    for (const std::string& line : r.lines_after("joint ")) {
        std::vector<double> v = numbers(line);
        if (v.size() == 9) joint[int(v[0])] = std::vector<double>(v.begin() + 1, v.end());
    }
    ASSERT_EQ(joint.size(), size_t(STEPS)) << r.describe();
    for (const char* name : {"half", "lively", "swing", "drop", "wheel", "low0", "high0", "low3", "high3", "hang_a",
                             "hang_b", "lift", "sleeper", "crate", "skid", "platform"})
        ASSERT_EQ(toys[name].size(), size_t(STEPS)) << name << "\n" << r.describe();

    // Restitution: a ball meets the floor with the speed of its last step plus that step's g h and
    // leaves it at e times that. The second ball's own fixture says 0.8 and density 2, which
    // doubles its mass (π 0.5² m² of density 1 at first).
    {
        const std::vector<std::string> lively = r.lines_after("lively ");
        ASSERT_EQ(lively.size(), 1u) << r.describe();
        const std::vector<double> v = numbers(lively[0]);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0], 0.8, 1e-6);
        EXPECT_NEAR(v[1], 2, 1e-6);
        EXPECT_NEAR(v[2], M_PI * 0.25, 1e-5);
        EXPECT_NEAR(v[3], M_PI * 0.5, 1e-5);
        for (auto [name, e] : {std::pair<const char*, double>{"half", 0.5}, {"lively", 0.8}}) {
            SCOPED_TRACE(name);
            const std::map<int, Toy>& b = toys[name];
            int bounce = 0;
            for (int t = 2; t <= STEPS && !bounce; ++t)
                if (b.at(t).vy < 0 && b.at(t - 1).vy > 0) bounce = t;
            ASSERT_GT(bounce, 0) << "the ball never bounced";
            // Before it lands it falls freely from rest.
            EXPECT_NEAR(b.at(bounce - 2).y, 230 + fallen(bounce - 2), 1e-3);
            EXPECT_NEAR(b.at(bounce).vy, -e * (b.at(bounce - 1).vy + G * H), 0.01);
            // It rises to its peak and falls back: the highest point is (e v)² / 2g above the floor's
            // contact to within a step's travel.
            double top = 1e9;
            for (int t = bounce; t <= STEPS; ++t) top = std::min(top, b.at(t).y);
            const double u = -b.at(bounce).vy;
            EXPECT_NEAR(b.at(bounce).y - top, u * u / (2 * G), u * H);
        }
    }
    // Collision groups: beads meet beads, but a bead pair of group -1 passes through each other and
    // both rest on the floor; pebbles do not meet pebbles unless a group of 1 makes them.
    {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("pair " + std::to_string(k));
            const Toy& low = toys["low" + std::to_string(k)][STEPS];
            const Toy& high = toys["high" + std::to_string(k)][STEPS];
            const bool stacked = k == 1 || k == 2;
            EXPECT_NEAR(low.y, 274.85, 0.2);
            // Resting on each other: 10 px apart and the two polygon skins (0.1 px each).
            EXPECT_NEAR(high.y, stacked ? low.y - 10.2 : low.y, 0.2);
            EXPECT_NEAR(high.vy, 0, 0.5);
        }
    }
    // The sleeper is made asleep: it hangs where it was made until an upward impulse of 2 N s wakes
    // it at step 30, then rises at 2 m/s and falls back.
    {
        SCOPED_TRACE("sleeper");
        const std::map<int, Toy>& s = toys["sleeper"];
        for (int t = 1; t < 30; ++t) {
            EXPECT_EQ(s.at(t).y, 100) << "step " << t;
            EXPECT_EQ(s.at(t).sleeping, 1) << "step " << t;
        }
        double v = -20, y = 100;
        for (int t = 30; t <= STEPS; ++t) {
            v += G * H;
            y += v * H;
            EXPECT_EQ(s.at(t).sleeping, 0) << "step " << t;
            EXPECT_NEAR(s.at(t).vy, v, 1e-3) << "step " << t;
            EXPECT_NEAR(s.at(t).y, y, 1e-2) << "step " << t;
        }
    }
    // The kinematic platform goes at 30 px/s whatever gravity says; friction carries the crate on it.
    {
        SCOPED_TRACE("platform");
        const std::map<int, Toy>& p = toys["platform"];
        for (int t = 1; t <= STEPS; ++t) {
            EXPECT_EQ(p.at(t).kinematic, 1) << "step " << t;
            EXPECT_NEAR(p.at(t).x, 60 + 30 * H * t, 1e-3) << "step " << t;
            EXPECT_NEAR(p.at(t).y, 200, 1e-6) << "step " << t;
        }
        EXPECT_NEAR(toys["crate"][STEPS].vx, 30, 0.1);
        EXPECT_NEAR(toys["crate"][STEPS].y, 200 - 3 - 5 - 0.2, 0.2);
    }
    // The skid's friction 0.25 meets the floor's 1: μ = √(0.25 × 1) = 0.5 slows 50 px/s by μ g = 50
    // px/s² to a stop within a second, 24.6 px on (the sum of the speeds of the 60 steps).
    {
        SCOPED_TRACE("skid");
        const std::vector<std::string> skid = r.lines_after("skid ");
        ASSERT_EQ(skid.size(), 1u) << r.describe();
        EXPECT_NEAR(numbers(skid[0]).at(0), 0.25, 1e-6);
        const std::map<int, Toy>& s = toys["skid"];
        EXPECT_NEAR(s.at(30).vx, 50 - 0.5 * G * H * 30, 1.5);
        EXPECT_NEAR(s.at(70).vx, 0, 1e-3);
        EXPECT_NEAR(s.at(STEPS).x, 140 + 50 * H * 60 - 0.5 * G * H * H * 60 * 61 / 2, 1.0);
    }
    // The lift rides its prismatic joint straight up (the axis (0, -1)) at the motor's 3 m/s, 0.5 px a
    // step, until its upper limit of 40 px at step 80; the motor's force is read with the inverse
    // time step 1 / 60 (the weight, m g h a step, times 1 / 60).
    {
        SCOPED_TRACE("lift");
        for (int t = 1; t <= STEPS; ++t) {
            const double up = std::min(0.5 * t, 40.0);
            EXPECT_NEAR(toys["lift"][t].y, 200 - up, 1e-2) << "step " << t;
            EXPECT_NEAR(toys["lift"][t].x, 120, 1e-3) << "step " << t;
            EXPECT_NEAR(joint[t][0], up, 1e-2) << "step " << t;
        }
        for (int t : {10, 50, 70}) {
            EXPECT_NEAR(joint[t][1], 3, 1e-3) << "step " << t;
            EXPECT_NEAR(joint[t][2], 1 * 10 * H / 60, 1e-5) << "step " << t;
        }
        EXPECT_NEAR(joint[STEPS][1], 0, 1e-3);
    }
    // Pulley of ratio 2 with 1 kg on each side: length A + 2 × length B stays 150 px, A goes down at
    // g (1 - 1/2) / (1 + 1/4) = 4 m/s² and B up at half that. The lengths the joint answers are the
    // engine's lengths A and B, those the pulley was made with.
    {
        SCOPED_TRACE("pulley");
        for (int t : {1, 20, 40, 60}) {
            const double d = 0.4 * fallen(t);
            EXPECT_NEAR(toys["hang_a"][t].y, 150 + d, 1e-2) << "step " << t;
            EXPECT_NEAR(toys["hang_b"][t].y, 150 - d / 2, 1e-2) << "step " << t;
            EXPECT_NEAR((toys["hang_a"][t].y - 100) + 2 * (toys["hang_b"][t].y - 100), 150, 1e-2) << "step " << t;
            EXPECT_NEAR(joint[t][3], 50, 1e-4) << "step " << t;
            EXPECT_NEAR(joint[t][4], 50, 1e-4) << "step " << t;
            EXPECT_NEAR(toys["hang_a"][t].x, 200, 1e-3) << "step " << t;
        }
    }
    // Ropes: the bob level with its post swings down as a pendulum of 5 m released at 90°: it passes
    // under its post after K(sin 45°) √(L / g) = 1.311 s (step 78.7) at √(2 g L) = 10 m/s, never
    // farther than the rope's 50 px. The other bob falls freely on its slack rope until the rope is
    // taut, 50 px below the post, and stops there. Setting the maximum length to 3 (metres as given)
    // reads back as 30 px and pulls the swinging bob in.
    {
        SCOPED_TRACE("ropes");
        const std::map<int, Toy>& s = toys["swing"];
        int under = 0;
        for (int t = 1; t < 100; ++t) {
            EXPECT_LE(std::hypot(s.at(t).x - 400, s.at(t).y - 60), 50.3) << "step " << t;
            if (!under && s.at(t).x < 400) under = t;
        }
        EXPECT_NEAR(under, 79, 2);
        EXPECT_NEAR(std::hypot(s.at(under).vx, s.at(under).vy), 100, 3);
        for (int t = 1; t < 100; ++t) EXPECT_NEAR(joint[t][7], 50, 1e-4) << "step " << t;
        EXPECT_NEAR(joint[STEPS][7], 30, 1e-4);
        EXPECT_LE(std::hypot(s.at(STEPS).x - 400, s.at(STEPS).y - 60), 30.3);
        const std::map<int, Toy>& d = toys["drop"];
        for (int t = 1; t <= 40; ++t) EXPECT_NEAR(d.at(t).y, 80 + fallen(t), 1e-3) << "step " << t;
        for (int t = 50; t <= STEPS; ++t) {
            EXPECT_NEAR(d.at(t).y, 110, 0.05) << "step " << t;
            EXPECT_NEAR(d.at(t).x, 330, 1e-3) << "step " << t;
        }
    }
    // The wheel hangs on a spring of 1 Hz along the axis (0, 1): it sags g / (2π f)² = 2.53 px, and the
    // motor turns it at 4 rad/s. Let go at step 60 it spins on; a new speed of -2 waits for the motor,
    // which takes it at step 80. At 2 Hz the sag is a quarter.
    {
        SCOPED_TRACE("wheel");
        const std::vector<std::string> wheel = r.lines_after("wheel ");
        ASSERT_EQ(wheel.size(), 1u) << r.describe();
        const std::vector<double> w = numbers(wheel[0]);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_NEAR(w[0], 1, 1e-6);
        EXPECT_NEAR(w[1], 1, 1e-6);
        EXPECT_NEAR(w[2], 50, 1e-4);
        const double sag1 = 10 / std::pow(2 * M_PI, 2) * 10, sag2 = sag1 / 4;
        const std::map<int, Toy>& k = toys["wheel"];
        EXPECT_NEAR(joint[89][5], sag1, 0.02);
        EXPECT_NEAR(k.at(89).y, 60 + sag1, 0.02);
        EXPECT_NEAR(joint[STEPS][5], sag2, 0.05);
        for (int t : {30, 59, 65, 79}) EXPECT_NEAR(k.at(t).spin, 4 * DEG, 0.01) << "step " << t;
        for (int t : {85, STEPS}) EXPECT_NEAR(k.at(t).spin, -2 * DEG, 0.01) << "step " << t;
        EXPECT_NEAR(joint[75][6], -2, 1e-6);
        EXPECT_NEAR(k.at(STEPS).x, 200, 1e-3);
    }

    // The own-body outlines of frame 60: circles and boxes at their bodies (the boxes do not turn
    // here), the prismatic joint's line from its anchor on the shaft to the lift, the pulley's lines
    // from each box to its ground anchor and between the ground anchors; the posts. Ropes and the
    // wheel joint draw nothing, nor does the edge-shaped floor.
    std::vector<Stroke> strokes;
    const int f = DRAWN_FRAME;
    for (const char* name : {"half", "lively"}) frame_outlines::add_circle(strokes, toys[name][f].x, toys[name][f].y, 5);
    for (const char* name : {"swing", "drop"}) frame_outlines::add_circle(strokes, toys[name][f].x, toys[name][f].y, 3);
    frame_outlines::add_circle(strokes, toys["wheel"][f].x, toys["wheel"][f].y, 5);
    for (const char* name : {"low0", "high0", "low1", "high1", "low2", "high2", "low3", "high3", "hang_a", "hang_b", "lift",
                             "sleeper", "crate", "skid"})
        frame_outlines::add_box(strokes, toys[name][f].x, toys[name][f].y, 5, 5, 0);
    frame_outlines::add_box(strokes, toys["platform"][f].x, 200, 15, 3, 0);
    for (const auto& [x, y] : {std::pair{120.0, 230.0}, {400.0, 60.0}, {330.0, 60.0}, {200.0, 40.0}})
        frame_outlines::add_box(strokes, x, y, 2, 2, 0);
    frame_outlines::add_line(strokes, 120, 200, 120, toys["lift"][f].y);
    frame_outlines::add_line(strokes, 120, 200, 120, 230);
    frame_outlines::add_line(strokes, 200, toys["hang_a"][f].y, 200, 100);
    frame_outlines::add_line(strokes, 240, toys["hang_b"][f].y, 240, 100);
    frame_outlines::add_line(strokes, 200, 100, 240, 100);
    const frame_outlines::OutlineDifference d = frame_outlines::outline_difference(r.frame_path(f), strokes, 2.0);
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_GT(d.lit, 300);
    EXPECT_EQ(d.stray, 0) << "first lit pixel away from the outlines at " << d.first_stray << " in " << r.folder;
    EXPECT_EQ(d.missing, 0) << "first outline point without a lit pixel at " << d.first_missing << " in " << r.folder;
}

}  // namespace toybox_yard
