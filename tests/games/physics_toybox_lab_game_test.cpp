// tests/games/physics_toybox_lab_game_test.cpp: a physics toy box without gravity, played by the
// player. Toys made with fixture builders take torques, impulses and forces in their own frames,
// slow down by their damping, orbit the body they are bound beside, hold a weld's angle, turn as a
// gear pair on motored hinges and slide against a friction joint; every answer is the closed-form
// mechanics of the engine's integrator (velocity first, then position, 1/60 s a step). The toys'
// own debug outlines on a frame stand where their bodies are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/frame_outlines.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace toybox_lab {

using game_listing::GameText;
using frame_outlines::Stroke;

constexpr double H = 1.0 / 60.0;       // one step of the world (room speed 60, update speed 60)
constexpr double PX = 10.0;            // pixels a metre (0.1 m a pixel)
constexpr double DEG = 180.0 / M_PI;   // degrees a radian
constexpr double BOX_MASS = 4.0;       // a 20 x 20 px box of density 1: 2 m x 2 m
constexpr double BOX_INERTIA = 8.0 / 3.0;  // m (w² + h²) / 12
constexpr double WHEEL_INERTIA = M_PI / 2.0;  // a disc of 1 m radius and density 1: m r² / 2, m = π
constexpr int DRAWN_FRAME = 90;

// Every toy reports itself at the end of each step: its instance place, its body's angle
// (degrees, the engine's sense), velocity (px/s), angular velocity (degrees/s) and image angle.
struct Toy {
    double x, y, body_angle, vx, vy, spin, angle, body_x, body_y;
};

const char* const LAB_CREATE = R"(
global.t = 0;
// A 20 x 20 px box of density 1 for every toy that is a box; the builder's damping goes into the
// body it makes, so it is set for one binding and put back.
var box = physics_fixture_create();
physics_fixture_set_box_shape(box, 10, 10);
physics_fixture_set_density(box, 1);
global.spinner = toy_at(60, 60, 0, 'spinner');
physics_fixture_bind(box, global.spinner);
global.kicked = toy_at(140, 60, 0, 'kicked');
physics_fixture_set_angular_damping(box, 2);
physics_fixture_bind(box, global.kicked);
physics_fixture_set_angular_damping(box, 0);
global.pushed = toy_at(40, 140, 0, 'pushed');
physics_fixture_set_linear_damping(box, 1);
physics_fixture_bind(box, global.pushed);
physics_fixture_set_linear_damping(box, 0);
with (global.pushed) physics_velocity_x = 100;
global.rocket = toy_at(220, 300, 90, 'rocket');
physics_fixture_bind(box, global.rocket);
global.nudged = toy_at(300, 300, 90, 'nudged');
physics_fixture_bind(box, global.nudged);
global.weld_a = toy_at(400, 60, 0, 'weld_a');
physics_fixture_bind(box, global.weld_a);
global.weld_b = toy_at(420, 60, 0, 'weld_b');
physics_fixture_bind(box, global.weld_b);
global.slider = toy_at(100, 250, 0, 'slider');
physics_fixture_bind(box, global.slider);
with (global.slider) { physics_velocity_x = 100; physics_angular_velocity = 2 * 180 / pi; }
physics_fixture_delete(box);

// A disc of 5 px bound 20 px left of its instance: the body turns about its own origin and carries
// the instance round it.
var disc = physics_fixture_create();
physics_fixture_set_circle_shape(disc, 5);
physics_fixture_set_density(disc, 1);
global.orbiter = toy_at(300, 140, 0, 'orbiter');
physics_fixture_bind_ext(disc, global.orbiter, 20, 0);
with (global.orbiter) physics_angular_velocity = 90;
// The same bound beside an instance at image angle 90: the offset turns with the instance.
global.facing = toy_at(360, 250, 90, 'facing');
physics_fixture_bind_ext(disc, global.facing, 20, 0);
physics_fixture_set_circle_shape(disc, 10);
global.wheel1 = toy_at(400, 200, 0, 'wheel1');
physics_fixture_bind(disc, global.wheel1);
global.wheel2 = toy_at(460, 200, 0, 'wheel2');
physics_fixture_bind(disc, global.wheel2);
physics_fixture_delete(disc);

// Static posts (no density): two axles and the slider's floor.
var block = physics_fixture_create();
physics_fixture_set_box_shape(block, 5, 5);
var axle1 = instance_create_depth(400, 200, 0, post);
var axle2 = instance_create_depth(460, 200, 0, post);
var ground = instance_create_depth(100, 250, 0, post);
physics_fixture_bind(block, post);
physics_fixture_delete(block);

global.weld = physics_joint_weld_create(global.weld_a, global.weld_b, 410, 60, 30, 0, 0, false);
global.j1 = physics_joint_revolute_create(axle1, global.wheel1, 400, 200, 0, 0, false, 1000, 2, true, false);
global.j2 = physics_joint_revolute_create(axle2, global.wheel2, 460, 200, 0, 0, false, 0, 0, false, false);
global.gear = physics_joint_gear_create(global.wheel1, global.wheel2, global.j1, global.j2, 2);
global.rub = physics_joint_friction_create(ground, global.slider, 100, 250, 2, 1, false);
debug_message('joints ' + num(physics_joint_get_value(global.weld, physics_joint_angle)) + ' ' +
              num(physics_joint_get_value(global.j1, physics_joint_motor_speed)) + ' ' +
              num(physics_joint_get_value(global.rub, physics_joint_max_torque)) + ' ' +
              num(physics_joint_get_value(global.rub, physics_joint_max_force)) + ' ' + string(global.gear));
with (global.spinner) debug_message('mass ' + num(physics_mass) + ' ' + num(physics_inertia));
)";

const char* const LAB_BEGIN = R"(
global.t += 1;
var t = global.t;
if (t <= 30) with (global.spinner) physics_apply_torque(8);
if (t == 1) with (global.kicked) {
    physics_apply_angular_impulse(2);
    debug_message('kick ' + num(physics_angular_velocity));
}
if (t <= 20) with (global.rocket) physics_apply_local_force(0, 0, 40, 0);
if (t == 1) with (global.nudged) {
    physics_apply_local_impulse(0, 10, 4, 0);
    debug_message('nudge ' + num(physics_velocity_x) + ' ' + num(physics_velocity_y) + ' ' + num(physics_angular_velocity));
}
if (t == 50) physics_joint_set_value(global.rub, physics_joint_max_force, 0);
if (t == 60) {
    physics_joint_set_value(global.j1, physics_joint_motor_speed, 3);
    // 8 N s at the pair's centre of mass moves the welded pair as one 8 kg body.
    var a = global.weld_a, b = global.weld_b;
    var cx = (a::physics_centre_x + b::physics_centre_x) / 2, cy = (a::physics_centre_y + b::physics_centre_y) / 2;
    with (a) physics_apply_impulse(cx, cy, 8, 0);
}
if (t == 80) {
    // The motor lets go and a kick turns the geared pair on: the kick's share is the wheel's.
    physics_joint_enable_motor(global.j1, false);
    with (global.wheel1) physics_apply_angular_impulse(1.25 * pi / 2);
}
if (t == 100) {
    physics_joint_set_value(global.j1, physics_joint_motor_speed, -2);
    physics_joint_enable_motor(global.j1, true);
}
)";

const char* const LAB_END = R"(
var t = global.t;
if (t == 51) debug_message('rub ' + num(physics_joint_get_value(global.rub, physics_joint_max_force)));
if (t == 61) debug_message('motor ' + num(physics_joint_get_value(global.j1, physics_joint_motor_speed)));
if (t == 120) game_end();
)";

const char* const TOY_END = R"(
debug_message('toy ' + name + ' ' + string(global.t) + ' ' + num(x) + ' ' + num(y) + ' ' + num(physics_angle) + ' ' +
              num(physics_velocity_x) + ' ' + num(physics_velocity_y) + ' ' + num(physics_angular_velocity) + ' ' +
              num(angle) + ' ' + num(physics_x) + ' ' + num(physics_y));
)";

std::string lab_game()
{
    return GameText("name=toybox_lab width=480 height=320")
        .builtins("x y angle physics_angle physics_velocity_x physics_velocity_y physics_angular_velocity physics_mass "
                  "physics_inertia physics_centre_x physics_centre_y physics_x physics_y")
        .constant("pi", M_PI)
        .constant("physics_joint_angle", 8)
        .constant("physics_joint_motor_speed", 7)
        .constant("physics_joint_max_torque", 23)
        .constant("physics_joint_max_force", 24)
        .script("num", 1, "return string_format_number(argument0, 1, 6);")
        .script("toy_at", 4, "var i = instance_create_depth(argument0, argument1, 0, toy);\n"
                             "with (i) { angle = argument2; name = argument3; }\nreturn i;\n")
        .code("lab_create", LAB_CREATE)
        .code("lab_begin", LAB_BEGIN)
        .code("lab_end", LAB_END)
        .code("lab_draw", "draw_set_colour(0xFFFFFF);\nwith (toy) physics_draw_debug();\nwith (post) physics_draw_debug();\n")
        .code("toy_end", TOY_END)
        .lines("object toy\nevent step 2 toy_end\n"
               "object post\n"
               "object lab\nevent create 0 lab_create\nevent step 1 lab_begin\nevent step 2 lab_end\nevent draw 0 lab_draw\n"
               "room lab width=480 height=320 speed=60 colour=0 physics=1 gravity_y=0 ptm=0.1\n"
               "instance 0 0 lab\n")
        .text();
}

std::map<std::string, std::map<int, Toy>> toys_of(const GameResult& r)
{
    std::map<std::string, std::map<int, Toy>> toys;
    for (const std::string& line : r.lines_after("toy ")) {
        char name[32] = {};
        int t = 0;
        Toy s{};
        if (std::sscanf(line.c_str(), "%31s %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", name, &t, &s.x, &s.y, &s.body_angle,
                        &s.vx, &s.vy, &s.spin, &s.angle, &s.body_x, &s.body_y) == 11)
            toys[name][t] = s;
    }
    return toys;
}

std::vector<double> numbers_after(const GameResult& r, const std::string& prefix)
{
    std::vector<double> out;
    const std::vector<std::string> lines = r.lines_after(prefix);
    if (lines.empty()) return out;
    std::istringstream in(lines.front());
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// The image angle as the body's angle gives it, in 0 .. 360.
double image_angle(double body_degrees) { return std::fmod(std::fmod(-body_degrees, 360.0) + 360.0, 360.0); }

TEST(PhysicsToyboxGame, TorquesImpulsesDampingWeldsGearsAndFrictionAsTheMechanicsGiveThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {DRAWN_FRAME};
    const GameResult r = game_play("toybox_lab", lab_game(), options);
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    auto toys = toys_of(r);
    for (const char* name : {"spinner", "kicked", "pushed", "rocket", "nudged", "orbiter", "facing", "weld_a", "weld_b",
                             "wheel1", "wheel2", "slider"})
        ASSERT_EQ(toys[name].size(), 120u) << name << "\n" << r.describe();

    // The joints read back as made: the weld's reference angle in the engine's sense (radians), the
    // motor's speed, the friction joint's maxima; the gear joint has an id.
    const std::vector<double> joints = numbers_after(r, "joints ");
    ASSERT_EQ(joints.size(), 5u) << r.describe();
    EXPECT_NEAR(joints[0], -30 / DEG, 1e-6);
    EXPECT_EQ(joints[1], 2);
    EXPECT_EQ(joints[2], 1);
    EXPECT_EQ(joints[3], 2);
    EXPECT_GT(joints[4], 0);
    const std::vector<double> mass = numbers_after(r, "mass ");
    ASSERT_EQ(mass.size(), 2u) << r.describe();
    EXPECT_NEAR(mass[0], BOX_MASS, 1e-5);
    EXPECT_NEAR(mass[1], BOX_INERTIA, 1e-5);

    // A torque of 8 N m for 30 steps: α = τ / I each step, then it turns on evenly; the angle sums
    // the speeds of the steps.
    {
        SCOPED_TRACE("spinner");
        double w = 0, a = 0;
        for (int t = 1; t <= 120; ++t) {
            if (t <= 30) w += 8 / BOX_INERTIA * H;
            a += w * H;
            EXPECT_NEAR(toys["spinner"][t].spin, w * DEG, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["spinner"][t].body_angle, a * DEG, 1e-2) << "step " << t;
            EXPECT_NEAR(std::fmod(toys["spinner"][t].angle + 720, 360), image_angle(a * DEG), 1e-2) << "step " << t;
        }
    }
    // An angular impulse of 2 N m s turns the box at once by J / I; its angular damping of 2 then
    // takes 1 / (1 + h c) of the spin a step.
    {
        SCOPED_TRACE("kicked");
        const std::vector<double> kick = numbers_after(r, "kick ");
        ASSERT_EQ(kick.size(), 1u) << r.describe();
        EXPECT_NEAR(kick[0], 2 / BOX_INERTIA * DEG, 1e-3);
        for (int t : {1, 30, 60, 120})
            EXPECT_NEAR(toys["kicked"][t].spin, 2 / BOX_INERTIA * std::pow(1 / (1 + H * 2), t) * DEG, 1e-3) << "step " << t;
    }
    // 100 px/s with a linear damping of 1: 1 / (1 + h) of the speed a step.
    {
        SCOPED_TRACE("pushed");
        double v = 100, x = 40;
        for (int t = 1; t <= 120; ++t) {
            v /= 1 + H;
            x += v * H;
            EXPECT_NEAR(toys["pushed"][t].vx, v, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["pushed"][t].x, x, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["pushed"][t].vy, 0, 1e-6) << "step " << t;
        }
    }
    // The rocket stands at image angle 90 (pointing up the screen): a local force of 40 N along its
    // own x axis lifts its 4 kg at 10 m/s² for 20 steps, without turning it.
    {
        SCOPED_TRACE("rocket");
        double v = 0, y = 300;
        for (int t = 1; t <= 120; ++t) {
            if (t <= 20) v -= 10 * PX * H;
            y += v * H;
            EXPECT_NEAR(toys["rocket"][t].vy, v, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["rocket"][t].y, y, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["rocket"][t].vx, 0, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["rocket"][t].x, 220, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["rocket"][t].spin, 0, 1e-6) << "step " << t;
        }
    }
    // A local impulse of 4 N s along the nudged box's own x axis (up the screen at image angle 90)
    // at 1 m along its own y axis: Δv = J / m up the screen and Δω = (r × J) / I = -J · 1 m / I.
    {
        SCOPED_TRACE("nudged");
        const std::vector<double> nudge = numbers_after(r, "nudge ");
        ASSERT_EQ(nudge.size(), 3u) << r.describe();
        EXPECT_NEAR(nudge[0], 0, 1e-3);
        EXPECT_NEAR(nudge[1], -4 / BOX_MASS * PX, 1e-3);
        EXPECT_NEAR(nudge[2], -4 / BOX_INERTIA * DEG, 1e-3);
        EXPECT_NEAR(toys["nudged"][120].vy, -4 / BOX_MASS * PX, 1e-3);
        EXPECT_NEAR(toys["nudged"][120].spin, -4 / BOX_INERTIA * DEG, 1e-3);
    }
    // The orbiter's body sits 20 px left of its instance and turns at 90 °/s about its own origin;
    // the instance goes round it at 20 px, the image angle following the body's.
    {
        SCOPED_TRACE("orbiter");
        for (int t = 1; t <= 120; ++t) {
            const double a = M_PI / 2 * H * t;
            const Toy& o = toys["orbiter"][t];
            EXPECT_NEAR(o.body_x, 280, 1e-3) << "step " << t;
            EXPECT_NEAR(o.body_y, 140, 1e-3) << "step " << t;
            EXPECT_NEAR(o.x, 280 + 20 * std::cos(a), 1e-2) << "step " << t;
            EXPECT_NEAR(o.y, 140 + 20 * std::sin(a), 1e-2) << "step " << t;
            EXPECT_NEAR(std::fmod(o.angle + 720, 360), image_angle(a * DEG), 1e-2) << "step " << t;
        }
    }
    // At image angle 90 the offset (20, 0) points up the screen: the body sits 20 px below the
    // instance, which stays where it was made while the body does not turn.
    for (int t : {1, 120}) {
        const Toy& f = toys["facing"][t];
        EXPECT_NEAR(f.body_x, 360, 1e-3) << "step " << t;
        EXPECT_NEAR(f.body_y, 270, 1e-3) << "step " << t;
        EXPECT_NEAR(f.x, 360, 1e-3) << "step " << t;
        EXPECT_NEAR(f.y, 250, 1e-3) << "step " << t;
    }
    // The weld twists the pair until the second box stands 30° (image angle) from the first; an
    // impulse of 8 N s at the pair's centre of mass then moves both at 8 / 8 kg = 1 m/s.
    {
        SCOPED_TRACE("weld");
        for (int t : {50, 59, 90, 120}) {
            const Toy& a = toys["weld_a"][t];
            const Toy& b = toys["weld_b"][t];
            EXPECT_NEAR(std::remainder(b.angle - a.angle, 360.0), 30, 0.1) << "step " << t;
        }
        for (int t : {90, 120}) {
            EXPECT_NEAR(toys["weld_a"][t].vx, 1 * PX, 0.05) << "step " << t;
            EXPECT_NEAR(toys["weld_b"][t].vx, 1 * PX, 0.05) << "step " << t;
            EXPECT_NEAR(toys["weld_a"][t].vy, 0, 0.05) << "step " << t;
            EXPECT_NEAR(toys["weld_a"][t].spin, 0, 0.5) << "step " << t;
        }
    }
    // Gear of ratio 2: ω1 + 2 ω2 = 0. The motor drives the first wheel at 2 rad/s, then 3; let go
    // and kicked by 1.25 π / 2 N m s, the pair takes the kick with the inertia I1 + I2 / 2² (the
    // first wheel gains 1 rad/s); then the motor turns it back at -2 rad/s.
    {
        SCOPED_TRACE("gear");
        const std::vector<double> motor = numbers_after(r, "motor ");
        ASSERT_EQ(motor.size(), 1u) << r.describe();
        EXPECT_NEAR(motor[0], 3, 1e-6);
        struct At {
            int t;
            double w1;
        };
        for (const At& at : {At{30, 2}, At{59, 2}, At{75, 3}, At{79, 3}, At{81, 3 + 1.25 * M_PI / 2 / (WHEEL_INERTIA * 1.25)},
                             At{99, 4}, At{110, -2}, At{120, -2}}) {
            EXPECT_NEAR(toys["wheel1"][at.t].spin, at.w1 * DEG, 0.005 * std::fabs(at.w1 * DEG)) << "step " << at.t;
            EXPECT_NEAR(toys["wheel2"][at.t].spin, -at.w1 / 2 * DEG, 0.005 * std::fabs(at.w1 * DEG)) << "step " << at.t;
        }
        // The wheels turn about their axles.
        EXPECT_NEAR(toys["wheel1"][120].x, 400, 0.05);
        EXPECT_NEAR(toys["wheel2"][120].y, 200, 0.05);
    }
    // The friction joint takes at most F h of momentum and τ h of angular momentum a step: the
    // slider's 100 px/s fall by F / m = 0.5 m/s² and its 2 rad/s by τ / I; with the force set to 0
    // at step 50 it glides on while the torque keeps slowing its turn.
    {
        SCOPED_TRACE("slider");
        const std::vector<double> rub = numbers_after(r, "rub ");
        ASSERT_EQ(rub.size(), 1u) << r.describe();
        EXPECT_NEAR(rub[0], 0, 1e-9);
        for (int t = 1; t <= 120; ++t) {
            const double v = (10 - 2 / BOX_MASS * H * std::min(t, 49)) * PX;
            const double w = 2 - 1 / BOX_INERTIA * H * t;
            EXPECT_NEAR(toys["slider"][t].vx, v, 1e-3) << "step " << t;
            EXPECT_NEAR(toys["slider"][t].spin, w * DEG, 1e-2) << "step " << t;
        }
    }

    // The own-body outlines of frame 90: each box's sides at its body, turned by its angle; the
    // orbiter's circle about its body's origin (not its instance); the wheels' circles and the
    // revolute crosses (4 px each way) at the axles; the posts' boxes. Weld, gear and friction
    // joints draw nothing.
    std::vector<Stroke> strokes;
    for (const char* name : {"spinner", "kicked", "pushed", "rocket", "nudged", "weld_a", "weld_b", "slider"}) {
        const Toy& s = toys[name][DRAWN_FRAME];
        frame_outlines::add_box(strokes, s.body_x, s.body_y, 10, 10, s.body_angle);
    }
    frame_outlines::add_circle(strokes, 280, 140, 5);
    frame_outlines::add_circle(strokes, 360, 270, 5);
    for (double x : {400.0, 460.0}) {
        frame_outlines::add_circle(strokes, x, 200, 10);
        frame_outlines::add_box(strokes, x, 200, 5, 5, 0);
        frame_outlines::add_line(strokes, x - 4, 196, x + 4, 204);
        frame_outlines::add_line(strokes, x - 4, 204, x + 4, 196);
    }
    frame_outlines::add_box(strokes, 100, 250, 5, 5, 0);
    const frame_outlines::OutlineDifference d = frame_outlines::outline_difference(r.frame_path(DRAWN_FRAME), strokes, 2.0);
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_GT(d.lit, 300);
    EXPECT_EQ(d.stray, 0) << "first lit pixel away from the outlines at " << d.first_stray << " in " << r.folder;
    EXPECT_EQ(d.missing, 0) << "first outline point without a lit pixel at " << d.first_missing << " in " << r.folder;
}


// Plausible wrong calls in a toy box: an unknown builder or joint, a builder edge too short to be
// a shape, a body force from an instance without a body, joints the engine cannot make (a body
// with itself, a pulley of ratio 0, a negative friction maximum, a gear of a distance joint),
// crossed hinge limits, a negative density, and the body built-ins in a room without physics.
// Values set on joints by code read back, each in its own units.
// Each refusal is a runtime error that names what was wrong (the gear answers -1 quietly); the
// game plays on and nothing it had is lost: the builder keeps its box, the bodies their masses,
// the hinge its limits.
const char* const MISTAKES_CREATE = R"(
var f = physics_fixture_create();
physics_fixture_set_box_shape(f, 5, 5);
physics_fixture_set_density(f, 1);
var a = instance_create_depth(100, 100, 0, toy);
var b = instance_create_depth(140, 100, 0, toy);
physics_fixture_bind(f, a);
physics_fixture_bind(f, b);
physics_fixture_set_friction(f + 1000, 1);
physics_fixture_set_edge_shape(f, 0, 0, 0, 0.01);
var c = instance_create_depth(180, 100, 0, toy);
physics_fixture_bind(f, c);
physics_apply_torque(1);
physics_apply_local_impulse(0, 0, 1, 0);
var weld = physics_joint_weld_create(a, a, 100, 100, 0, 0, 0, false);
var pulley = physics_joint_pulley_create(a, b, 100, 50, 140, 50, 0, 0, 0, 0, 0, false);
var rub = physics_joint_friction_create(a, b, 120, 100, -1, 1, false);
var rod = physics_joint_distance_create(a, b, 100, 100, 140, 100, false);
var hinge = physics_joint_revolute_create(a, b, 120, 100, -10, 10, true, 0, 0, false, false);
var gear = physics_joint_gear_create(a, b, hinge, rod, 1);
physics_joint_enable_motor(rod, true);
physics_joint_set_value(rod + 1000, physics_joint_motor_speed, 1);
physics_joint_set_value(hinge, physics_joint_lower_angle_limit, 20);
with (a) physics_set_density(0, -1);
debug_message('made ' + string(weld) + ' ' + string(pulley) + ' ' + string(rub) + ' ' + string(gear) + ' ' +
              string(physics_joint_get_value(hinge, physics_joint_lower_angle_limit)) + ' ' +
              string(physics_joint_get_value(hinge, physics_joint_upper_angle_limit)) + ' ' + string(a::physics_mass) +
              ' ' + string(b::physics_mass) + ' ' + string(c::physics_mass));
// Values set on joints read back; a code a kind does not have reads 0 and sets nothing.
var slide = physics_joint_prismatic_create(a, c, 180, 100, 1, 0, 0, 10, false, 5, 0, false, false);
var grip = physics_joint_friction_create(b, c, 160, 100, 2, 3, false);
var read = '';
read += set_read(hinge, physics_joint_angle_limits, 0.5) + set_read(hinge, physics_joint_angle_limits, 0.51);
read += set_read(hinge, physics_joint_upper_angle_limit, 30) + ' ' +
        num(physics_joint_get_value(hinge, physics_joint_lower_angle_limit));
read += set_read(hinge, physics_joint_max_motor_torque, 5) + set_read(hinge, physics_joint_max_length, 5);
read += ' ' + num(physics_joint_get_value(rod, physics_joint_length_1)) + set_read(rod, physics_joint_length_1, 2);
read += set_read(rod, physics_joint_frequency, 2) + set_read(rod, physics_joint_damping_ratio, 0.25);
read += set_read(slide, physics_joint_max_motor_force, 7) + set_read(grip, physics_joint_max_torque, 4);
read += set_read(grip, physics_joint_max_force, -1);
debug_message('values' + read);
physics_fixture_delete(f);
)";

const char* const MISTAKES_STEP = R"(
steps += 1;
if (steps == 2) room_goto_next();
)";

const char* const BARE_CREATE = R"(
var f = physics_fixture_create();
physics_fixture_set_circle_shape(f, 5);
physics_fixture_delete(f);
physics_draw_debug();
debug_message('still playing');
game_end();
)";

TEST(PhysicsToyboxGame, WrongCallsAreRefusedPlainlyAndTheToysKeepWhatTheyHad)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = GameText("name=toybox_mistakes")
                                 .builtins("physics_mass")
                                 .constant("physics_joint_motor_speed", 7)
                                 .constant("physics_joint_lower_angle_limit", 19)
                                 .constant("physics_joint_upper_angle_limit", 20)
                                 .constant("physics_joint_angle_limits", 21)
                                 .constant("physics_joint_max_motor_torque", 10)
                                 .constant("physics_joint_max_motor_force", 14)
                                 .constant("physics_joint_length_1", 15)
                                 .constant("physics_joint_damping_ratio", 17)
                                 .constant("physics_joint_frequency", 18)
                                 .constant("physics_joint_max_length", 22)
                                 .constant("physics_joint_max_torque", 23)
                                 .constant("physics_joint_max_force", 24)
                                 .script("num", 1, "return string(round(argument0 * 1000) / 1000);")
                                 .script("set_read", 3, "physics_joint_set_value(argument0, argument1, argument2);\n"
                                                        "return ' ' + num(physics_joint_get_value(argument0, argument1));")
                                 .code("mistakes_create", std::string("steps = 0;\n") + MISTAKES_CREATE)
                                 .code("mistakes_step", MISTAKES_STEP)
                                 .code("bare_create", BARE_CREATE)
                                 .lines("object toy\n"
                                        "object mistakes\nevent create 0 mistakes_create\nevent step 0 mistakes_step\n"
                                        "object bare\nevent create 0 bare_create\n"
                                        "room box width=240 height=160 speed=60 physics=1 gravity_y=10 ptm=0.1\n"
                                        "instance 0 0 mistakes\n"
                                        "room plain width=240 height=160 speed=60\ninstance 0 0 bare\n")
                                 .text();
    const GameResult r = game_play("toybox_mistakes", game);
    // Runtime errors that do not end the game: it plays on to its end and exits with status 1.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("still playing").size(), 1u) << r.describe();
    // Refused: the weld, the pulley and the friction joint; the gear quietly; the lower limit of 20°
    // above the upper 10° leaves both; the negative density leaves the mass of 1 kg; the refused
    // edge leaves the builder's box, so the third body is a box of 1 kg too.
    EXPECT_EQ(r.lines_after("made "), std::vector<std::string>{"-1 -1 -1 -1 -10 10 1 1 1"}) << r.describe();
    // The hinge's limit switch is on above 0.5; its upper limit moves alone; a hinge has no rope
    // length. The rod's length reads in pixels but is set in metres as given (2 m = 20 px at 0.1 m a
    // pixel); the friction joint keeps its maximum force when a negative one is refused.
    EXPECT_EQ(r.lines_after("values "), std::vector<std::string>{"0 1 30 -10 5 0 40 20 2 0.25 7 4 2"}) << r.describe();
    for (const char* says : {"Physics: fixture 1001 does not exist",
                             "Physics fixture: an edge needs finite ends at least 0.005 m apart",
                             "Physics: the calling instance has no physics body",
                             "Physics joint: a body cannot be joined to itself",
                             "Physics joint: a pulley's ratio must be above 0",
                             "Physics joint: a friction joint's maximum force and torque must be at least 0",
                             "Physics: joint 1001 does not exist",
                             "Physics joint: the lower angle limit would be above the upper one",
                             "Physics: a fixture's density must be at least 0",
                             "Physics joint: a friction joint's maximum must be at least 0",
                             "Physics: the current room has no physics world"})
        EXPECT_NE(r.output.find(says), std::string::npos) << says << "\n" << r.describe();
}

}  // namespace toybox_lab
