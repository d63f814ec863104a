// tests/world/action_game_test.cpp: the action library's registration, a writer-made game whose
// events call the motion, instance, question and game-value actions from byte code, and the
// actions against the script built-ins they stand for, on instances of a running room.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/path.h"
#include "data/path_store.h"
#include "draw/particle_effects.h"
#include "draw/particle_system.h"
#include "draw/text_draw.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/random.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/world/written_game.h"
#include "world/builtins/action_builtins.h"
#include "world/builtins/builtin_variables.h"
#include "world/save/game_save.h"
#include "world/instances/instance_state.h"

namespace {

// ---- registration ----

struct Row {
    const char* name;
    int32_t argc;
};
// The 136 names in their registration order with their argument counts.
const Row ROWS[ACTION_COUNT] = {
    {"action_noop_1", 3}, {"action_sprite_set_scaled", 2}, {"action_noop_3", 1}, {"action_noop_4", 6},
    {"action_noop_5", 1}, {"action_noop_6", 1}, {"action_noop_7", 1}, {"action_noop_8", 1}, {"action_noop_9", 0},
    {"action_relative_set", 1}, {"action_move_fixed", 2}, {"action_move_free", 2}, {"action_hspeed_set", 1},
    {"action_vspeed_set", 1}, {"action_gravity_set", 2}, {"action_friction_set", 1}, {"action_move_towards", 3},
    {"action_jump_to", 2}, {"action_jump_to_start", 0}, {"action_jump_random", 2}, {"action_snap", 2},
    {"action_wrap", 1}, {"action_reverse_horizontal", 0}, {"action_reverse_vertical", 0},
    {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path_start", 4}, {"action_path_end", 0},
    {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4},
    {"action_potential_step", 4}, {"action_destroy_self", 0}, {"action_create", 3}, {"action_create_moving", 5},
    {"action_create_random", 6}, {"action_change", 2}, {"action_destroy_at", 2}, {"action_sprite_set", 3},
    {"action_transform", 4}, {"action_blend_set", 2}, {"action_blend_set_2", 2}, {"action_sound_play", 2},
    {"action_sound_stop", 1}, {"action_if_sound", 1}, {"action_room_goto", 1}, {"action_room_restart", 0},
    {"action_room_previous", 0}, {"action_room_next", 0}, {"action_if_room_previous", 0},
    {"action_if_room_next", 0}, {"action_alarm_set", 2}, {"action_sleep", 2}, {"action_timeline_set", 2},
    {"action_timeline_position", 1}, {"action_timeline_speed", 1}, {"action_timeline_set_ext", 4},
    {"action_timeline_start", 0}, {"action_timeline_pause", 0}, {"action_timeline_stop", 0},
    {"action_message", 1}, {"action_input_clear", 0}, {"action_dialog_show", 3}, {"action_game_end", 0},
    {"action_game_restart", 0}, {"action_game_save", 1}, {"action_game_load", 1}, {"action_sprite_replace", 3},
    {"action_sound_replace", 2}, {"action_background_replace", 2}, {"action_if_free", 3},
    {"action_if_collision", 3}, {"action_if_expression", 1}, {"action_if_count", 3}, {"action_if_object_at", 3},
    {"action_if_question", 1}, {"action_if_dice", 1}, {"action_if_mouse", 1}, {"action_if_aligned", 2},
    {"action_script_execute", 6}, {"action_inherited", 0}, {"action_if_variable", 3}, {"action_draw_variable", 3},
    {"action_score_set", 1}, {"action_if_score", 2}, {"action_draw_score", 3}, {"action_highscore_show", 11},
    {"action_highscore_clear", 0}, {"action_lives_set", 1}, {"action_if_lives", 2}, {"action_draw_lives", 3},
    {"action_draw_lives_images", 3}, {"action_health_set", 1}, {"action_if_health", 2}, {"action_draw_health", 6},
    {"action_caption_set", 6}, {"action_particle_system_create", 1}, {"action_particle_system_destroy", 0},
    {"action_particle_system_clear", 0}, {"action_particle_type_shape", 6}, {"action_particle_type_sprite", 6},
    {"action_particle_type_colour", 6}, {"action_particle_type_colour_2", 6}, {"action_particle_type_life", 3},
    {"action_particle_type_speed", 6}, {"action_particle_type_gravity", 3}, {"action_particle_type_secondary", 5},
    {"action_emitter_create", 6}, {"action_emitter_destroy", 1}, {"action_emitter_burst", 3},
    {"action_emitter_stream", 3}, {"action_cd_play", 2}, {"action_cd_control_a", 0}, {"action_cd_control_b", 0},
    {"action_cd_control_c", 0}, {"action_if_cd_present", 0}, {"action_if_cd_playing", 0},
    {"action_cursor_set", 2}, {"action_open", 1}, {"action_draw_sprite", 4}, {"action_draw_background", 4},
    {"action_draw_text", 3}, {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5},
    {"action_draw_gradient_horizontal", 6}, {"action_draw_gradient_vertical", 6}, {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6}, {"action_draw_line", 4}, {"action_draw_arrow", 5},
    {"action_colour_set", 1}, {"action_colour_set_2", 1}, {"action_font_set", 2}, {"action_fullscreen", 1},
    {"action_snapshot", 1}, {"action_effect_create", 6},
};

TEST(ActionLibrary, RegistersTheNamesInOrderWithSharedFunctions)
{
    builtins_free();
    builtins_register_all();
    const int32_t first = builtin_find("action_noop_1");
    ASSERT_GE(first, 0);
    for (int32_t p = 0; p < ACTION_COUNT; ++p) {
        const BuiltinEntry& e = g_builtins.entries[first + p];
        EXPECT_STREQ(e.name, ROWS[p].name) << "position " << p + 1;
        EXPECT_EQ(e.argc, ROWS[p].argc) << ROWS[p].name;
        EXPECT_EQ(builtin_find(ROWS[p].name), first + p) << "a name registered twice: " << ROWS[p].name;
    }
    auto fn = [&](int32_t position) { return g_builtins.entries[first + position - 1].function; };
    for (int32_t p : {3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(fn(p), fn(1)) << "the no-op at position " << p;
    EXPECT_EQ(fn(41), fn(42));
    EXPECT_EQ(fn(102), fn(103));
    EXPECT_EQ(fn(131), fn(132));
    EXPECT_EQ(fn(81), g_builtins.entries[builtin_find("event_inherited")].function);
    EXPECT_NE(fn(1), fn(2));
    builtins_free();
}

// ---- a written game ----

std::string push_real(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string push_text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
// Calls a built-in with arguments already pushed (last first) and drops or reports the result.
std::string call(const std::string& name, const std::vector<std::string>& args, bool report = false)
{
    std::string s;
    for (auto it = args.rbegin(); it != args.rend(); ++it) s += *it;
    return s + "call.i " + name + " " + std::to_string(args.size()) + "\n" + (report ? "call.i test_report 1\n" : "") +
           "discard.v\n";
}
std::string callr(const std::string& name, const std::vector<double>& args, bool report = false)
{
    std::vector<std::string> pushed;
    for (double a : args) pushed.push_back(push_real(a));
    return call(name, pushed, report);
}
std::string report_text(const std::string& t) { return call("test_report", {push_text(t)}); }
std::string report_variable(const std::string& name) { return "push.v self." + name + "\ncall.i test_report 1\ndiscard.v\n"; }

const char* const FUNCTIONS[] = {
    "test_report", "test_game_end", "action_relative_set", "action_jump_to", "action_alarm_set",
    "action_move_free", "action_move_fixed", "action_create_random", "action_health_set", "action_lives_set",
    "action_if_variable", "action_create", "action_create_moving", "action_score_set", "action_if_score",
    "action_script_execute", "action_inherited", "action_hspeed_set"};

// Objects: 0 runner, 1 made (reports its pre-create and create events), 2 mover (no events),
// 3 child of made (its create event runs the inherited action). Room "first" 320 x 240 holds the
// runner at (100, 50) and two movers at (64, 64).
std::string game(const std::string& create, const std::string& step)
{
    std::string out = "header name=actions rooms=0\n";
    for (const char* f : FUNCTIONS) out += std::string("function ") + f + "\n";
    out += "asm\n";
    for (const char* v : {"x", "y", "argument_count", "argument_4"})
        out += ".builtin " + std::string(v) + " " + std::to_string(builtin_variable_find(v)) + "\n";
    out += ".code create\n" + create + "exit.i\n" + ".code step\n" + step + "exit.i\n" +
           ".code nohealth\n" + report_text("no more health") + "exit.i\n" +
           ".code nolives\n" + report_text("no more lives") + "exit.i\n" +
           ".code pre\n" + report_text("pre-create") + "exit.i\n" +
           ".code made\n" + report_text("create") + "exit.i\n" +
           ".code child\n" + report_text("child") + call("action_inherited", {}) + "exit.i\n" +
           ".code script\n" + report_variable("argument_count") + report_variable("argument_4") + "exit.i\n" +
           "end\n"
           "script scr_args script\n"
           "object runner\nevent create 0 create\nevent step 0 step\nevent other 9 nohealth\nevent other 6 nolives\n"
           "object made\nevent precreate 0 pre\nevent create 0 made\n"
           "object mover\n"
           "object child parent=made\nevent create 0 child\n"
           "room first width=320 height=240\ninstance 100 50 runner\ninstance 64 64 mover\ninstance 64 64 mover\n";
    return out;
}

std::string last_error()
{
    return g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
}

class ActionGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtin_variables_register_all();
        g_no_dialogs = true;
        clear_error();
        g_game_meter = 100;
        g_game_counter = 3;
        g_game_tally = 0;
    }
    void clear_error()
    {
        g_error_happened = 0;
        g_error_abort_pending = 0;
        if (g_last_error_text) text_object_release(g_last_error_text);
        g_last_error_text = nullptr;
    }
    std::vector<std::string> run(const std::string& create, const std::string& step = "", int frames = 1)
    {
        const bool loaded = written_game::load(game(create, step));
        EXPECT_TRUE(loaded) << load_error_text();
        written_game::run(frames);
        return written_game::reports();
    }
    void TearDown() override
    {
        if (g_run_flag != 0) {
            g_run_flag = 0;
            game_end_run();
        }
        written_game::unload();
        // What the particle, effect and text rows made, as shut-down frees it.
        particles_free_all();
        action_particles_reset();
        draw_reset_text_and_colour();
        texture_slots_free_all();
        g_action_relative = 0;
        clear_error();
    }
};

Instance* instance(int32_t id) { return instance_find_by_id(id); }

// The documented edge cases of the first half of the library, traced through one game's events.
TEST_F(ActionGame, EdgeCasesThroughByteCode)
{
    const std::string create =
        // The flag set by one action holds for the next one too.
        callr("action_relative_set", {1}) + callr("action_jump_to", {10, 0}) + callr("action_jump_to", {5, 0}) +
        report_variable("x") +
        // A relative alarm on a stopped alarm starts at the steps; on a running one it adds.
        callr("action_alarm_set", {5, 0}) + callr("action_alarm_set", {3, 0}) + callr("action_alarm_set", {7, 1}) +
        callr("action_relative_set", {0}) + callr("action_alarm_set", {4, 2}) +
        // Nine '0's report and leave the motion as it was.
        callr("action_move_free", {45, 2}) + call("action_move_fixed", {push_text("000000000"), push_real(7)}) +
        // Four missing objects: nothing made, nothing reported.
        callr("action_create_random", {-5, 99, 1234, -1, 0, 0}) +
        // Health 10 -> 0 fires the no-more-health event once, 0 -> -5 none; lives likewise.
        callr("action_health_set", {10}) + callr("action_health_set", {0}) + callr("action_health_set", {-5}) +
        callr("action_lives_set", {1}) + callr("action_lives_set", {0}) + callr("action_lives_set", {-2}) +
        // The variable comparison: operation 3 (at most) on equal values and texts, 4 and 1.
        callr("action_if_variable", {3, 3, 3}, true) +
        call("action_if_variable", {push_text("a"), push_text("a"), push_real(3)}, true) +
        callr("action_if_variable", {2, 3, 4}, true) + callr("action_if_variable", {2, 3, 1}, true) +
        // Creation runs pre-create, then create; the child's create runs its parent's by the
        // inherited action.
        callr("action_create", {1, 0, 0}) + callr("action_create", {3, 0, 0}) +
        // The score adds when relative; the comparisons read it.
        callr("action_score_set", {40}) + callr("action_relative_set", {1}) + callr("action_score_set", {2}) +
        callr("action_if_score", {42, 0}, true) + callr("action_if_score", {50, 1}, true) +
        // The script gets five arguments.
        callr("action_script_execute", {0, 1, 2, 3, 4, 5}) + report_text("end create");
    // A new event starts with the flag clear: the jump is absolute.
    const std::string step = callr("action_jump_to", {1, 2}) + report_variable("x");
    const std::vector<std::string> want = {
        "115", "no more health", "no more lives", "1", "1", "0", "1", "pre-create", "create", "pre-create", "child",
        "create", "1", "1", "5", "5", "end create", "1"};
    EXPECT_EQ(run(create, step), want);
    Instance* runner = instance(100001);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->alarms[0], 8);
    EXPECT_EQ(runner->alarms[1], 7);
    EXPECT_EQ(runner->alarms[2], 4);
    EXPECT_FLOAT_EQ(runner->speed, 2);
    EXPECT_FLOAT_EQ(runner->direction, 45);
    EXPECT_NE(last_error().find(ACTION_MESSAGE_DIRECTIONS), std::string::npos) << "only the directions were reported";
    EXPECT_DOUBLE_EQ(g_game_meter, -5);
    EXPECT_EQ(g_game_counter, -2);
    EXPECT_EQ(g_game_tally, 42);
}

// Every row called from byte code with plain arguments (0, an empty text where the row takes a
// text, the event-less object 2 where it takes an object) in one create event: nothing crashes and
// the game runs on (the runner changes its object and then destroys itself before the change is
// finished). Rows that end the game or change the room are left out.
TEST_F(ActionGame, EveryRowRunsFromByteCode)
{
    struct TextArg {
        int32_t position, argument;
    };
    const TextArg texts[] = {{11, 0}, {61, 0}, {63, 0}, {66, 0}, {67, 0}, {68, 1}, {69, 1}, {70, 1}, {76, 0},
                             {96, 1}, {96, 3}, {96, 5}, {119, 0}, {135, 0}};
    const TextArg objects[] = {{34, 0}, {35, 0}, {36, 0}, {36, 1}, {36, 2}, {36, 3}, {37, 0}, {74, 0}, {75, 0}};
    std::string body, declared;
    for (int32_t p = 1; p <= ACTION_COUNT; ++p) {
        if (p >= 46 && p <= 49) continue;
        if (p == 64 || p == 65) continue;
        std::vector<std::string> args;
        for (int32_t a = 0; a < ROWS[p - 1].argc; ++a) {
            bool is_text = false, is_object = false;
            for (const TextArg& t : texts) is_text = is_text || (t.position == p && t.argument == a);
            for (const TextArg& o : objects) is_object = is_object || (o.position == p && o.argument == a);
            args.push_back(is_text ? push_text("") : push_real(is_object ? 2 : 0));
        }
        body += call(ROWS[p - 1].name, args);
        declared += std::string("function ") + ROWS[p - 1].name + "\n";
    }
    body += report_text("survived");
    std::string description = game(body, "");
    description.insert(description.find("asm\n"), declared);
    ASSERT_TRUE(written_game::load(description)) << load_error_text();
    written_game::run(2);
    // The script row's script reports its argument count and last argument.
    EXPECT_EQ(written_game::reports(), (std::vector<std::string>{"5", "0", "survived"}));
    EXPECT_EQ(g_run_flag, 1) << "the game still runs";
    EXPECT_EQ(g_action_relative, 0) << "the flag is restored after the event";
}

// Calls an action or a built-in by name on an instance with real arguments.
double call_on(const char* name, Instance* self, const std::vector<double>& values)
{
    const int32_t index = builtin_find(name);
    EXPECT_GE(index, 0) << name;
    if (index < 0) return -99;
    std::vector<ScriptValue> args(values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i) value_set_real(&args[i], values[i]);
    ScriptValue result;
    value_set_real(&result, -99);
    g_builtins.entries[index].function(&result, self, self, int32_t(values.size()), args.data());
    return value_as_real(&result);
}

void place(Instance* i, float x, float y, float speed, float direction)
{
    instance_set_position(i, x, y);
    instance_set_direction(i, direction);
    instance_set_speed(i, speed);
}

// Each action leaves the same state as the built-in it stands for (relative rows with self's
// position added to the built-in's arguments or through the adding built-in).
TEST_F(ActionGame, ActionsMatchTheirBuiltIns)
{
    run("");
    Instance* a = instance(100002);
    Instance* b = instance(100003);
    ASSERT_TRUE(a && b);
    const float X = 70, Y = 75;
    // A path made at run time: an L of three points.
    const double path = path_add();
    const float points[3][2] = {{10, 10}, {110, 10}, {110, 60}};
    for (const auto& pt : points) path_add_point(path_get(int32_t(path)), pt[0], pt[1], 100);
    struct Case {
        const char* action;
        std::vector<double> action_args;
        bool relative;
        const char* builtin;
        std::vector<double> builtin_args;
    };
    const std::vector<Case> cases = {
        {"action_move_free", {30, 4}, false, "motion_set", {30, 4}},
        {"action_move_free", {30, 4}, true, "motion_add", {30, 4}},
        {"action_move_towards", {10, 20, 3}, false, "move_towards_point", {10, 20, 3}},
        {"action_move_towards", {10, 20, 3}, true, "move_towards_point", {X + 10, Y + 20, 3}},
        {"action_jump_random", {8, 16}, false, "move_random", {8, 16}},
        {"action_snap", {16, 32}, false, "move_snap", {16, 32}},
        {"action_move_contact", {0, 50, 1}, false, "move_contact_all", {0, 50}},
        {"action_move_contact", {90, 30, 0}, false, "move_contact_solid", {90, 30}},
        {"action_bounce", {0, 1}, false, "move_bounce_all", {0}},
        {"action_bounce", {1, 0}, false, "move_bounce_solid", {1}},
        {"action_path_start", {path, 3, 1, 1}, false, "path_start", {path, 3, 1, 1}},
        {"action_path_start", {path, 2, 0, 0}, true, "path_start", {path, 2, 0, 0}},
        {"action_path_end", {}, false, "path_end", {}},
        {"action_linear_step", {200, 75, 4, 1}, false, "planner_linear_step", {200, 75, 4, 1}},
        {"action_linear_step", {20, -5, 4, 0}, true, "planner_linear_step", {X + 20, Y - 5, 4, 0}},
        {"action_potential_step", {200, 75, 4, 1}, false, "planner_potential_step", {200, 75, 4, 1}},
        {"action_potential_step", {20, 5, 4, 1}, true, "planner_potential_step", {X + 20, Y + 5, 4, 1}},
        {"action_if_free", {10, 10, 0}, false, "place_free", {10, 10}},
        {"action_if_free", {10, 10, 1}, true, "place_empty", {X + 10, Y + 10}},
        {"action_if_object_at", {2, 64, 64}, false, "place_meeting", {64, 64, 2}},
        {"action_if_aligned", {10, 15}, false, "place_snapped", {10, 15}},
        {"action_if_aligned", {4, 4}, false, "place_snapped", {4, 4}},
        {"action_change", {1, 0}, false, "instance_change", {1, 0}},
    };
    for (const Case& c : cases) {
        place(a, X, Y, 3, 10);
        place(b, X, Y, 3, 10);
        random_seed(7);
        g_action_relative = c.relative ? 1 : 0;
        const double from_action = call_on(c.action, a, c.action_args);
        g_action_relative = 0;
        random_seed(7);
        const double from_builtin = call_on(c.builtin, b, c.builtin_args);
        const std::string what = std::string(c.action) + (c.relative ? " relative" : "");
        // The step rows answer nothing; the questions answer as their built-ins do.
        if (from_action != -99) {
            EXPECT_EQ(from_action, from_builtin) << what;
        }
        EXPECT_FLOAT_EQ(a->x, b->x) << what;
        EXPECT_FLOAT_EQ(a->y, b->y) << what;
        EXPECT_FLOAT_EQ(a->speed, b->speed) << what;
        EXPECT_FLOAT_EQ(a->direction, b->direction) << what;
        EXPECT_FLOAT_EQ(a->horizontal_speed, b->horizontal_speed) << what;
        EXPECT_EQ(a->object_index, b->object_index) << what;
        ASSERT_EQ(a->extra_state == nullptr, b->extra_state == nullptr) << what;
        if (a->extra_state) {
            EXPECT_EQ(a->extra_state->path_index, b->extra_state->path_index) << what;
            EXPECT_FLOAT_EQ(a->extra_state->path_speed, b->extra_state->path_speed) << what;
            EXPECT_FLOAT_EQ(a->extra_state->path_origin_x, b->extra_state->path_origin_x) << what;
            EXPECT_EQ(a->extra_state->path_end_action, b->extra_state->path_end_action) << what;
        }
    }
    path_store_clear();
}

// The fixed-direction move over a numeric keypad: each lone '1' gives its direction (the middle
// one stops), and with several the seeded draws pick among them only.
TEST_F(ActionGame, FixedDirectionsFollowTheKeypad)
{
    run("");
    Instance* a = instance(100002);
    ASSERT_NE(a, nullptr);
    const float want[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    ScriptValue args[2];
    ScriptValue result;
    for (int p = 0; p < 9; ++p) {
        std::string d(9, '0');
        d[p] = '1';
        value_set_string(&args[0], d.c_str());
        value_set_real(&args[1], 4);
        place(a, 50, 50, 1, 17);
        call_on("action_noop_9", a, {});  // a no-op changes nothing
        g_builtins.entries[builtin_find("action_move_fixed")].function(&result, a, a, 2, args);
        EXPECT_FLOAT_EQ(a->direction, want[p]) << d;
        EXPECT_FLOAT_EQ(a->speed, p == 4 ? 0 : 4) << d;
        value_clear(&args[0]);
    }
    // "100000001": directions 225 and 45 only, both drawn over 40 seeded moves; relative adds
    // the speed to the current one.
    random_seed(3);
    bool seen225 = false, seen45 = false;
    value_set_string(&args[0], "100000001");
    for (int k = 0; k < 40; ++k) {
        place(a, 50, 50, 1, 17);
        g_action_relative = 1;
        g_builtins.entries[builtin_find("action_move_fixed")].function(&result, a, a, 2, args);
        g_action_relative = 0;
        EXPECT_FLOAT_EQ(a->speed, 5);
        seen225 = seen225 || a->direction == 225;
        seen45 = seen45 || a->direction == 45;
        EXPECT_TRUE(a->direction == 225 || a->direction == 45) << a->direction;
    }
    value_clear(&args[0]);
    EXPECT_TRUE(seen225 && seen45);
}

// The questions' answers as one table (one room in the order, two movers, lives 3, health 100,
// score 0, no mouse button held), the dice by their sure answer and over seeded draws.
TEST_F(ActionGame, QuestionsAnswer)
{
    run("");
    Instance* a = instance(100002);
    ASSERT_NE(a, nullptr);
    g_game_tally = 7;
    g_game_counter = 3;
    g_game_meter = 100;
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    const Case cases[] = {
        {"action_if_room_previous", {}, 0}, {"action_if_room_next", {}, 0},
        {"action_if_count", {2, 2, 0}, 1},  {"action_if_count", {2, 3, 1}, 1},
        {"action_if_count", {2, 2, 1}, 0},  {"action_if_count", {2, 1, 2}, 1},
        {"action_if_count", {2, 2, 9}, 1},  {"action_if_score", {7, 0}, 1},
        {"action_if_score", {7, 2}, 0},     {"action_if_lives", {3, 0}, 1},
        {"action_if_lives", {4, 1}, 1},     {"action_if_health", {99.5, 2}, 1},
        {"action_if_health", {100, 1}, 0},  {"action_if_variable", {1, 2, 1}, 1},
        {"action_if_variable", {2, 2, 4}, 1}, {"action_if_variable", {2, 2, 2}, 0},
        {"action_if_variable", {1, 2, 7}, 0}, {"action_if_mouse", {0}, 1},
        {"action_if_mouse", {1}, 0},        {"action_if_mouse", {3}, 0},
        {"action_if_dice", {1}, 1},         {"action_if_dice", {0.5}, 1},
        {"action_if_expression", {42}, 42},
    };
    for (const Case& c : cases) {
        std::string what = c.name;
        for (double v : c.args) what += " " + std::to_string(v);
        EXPECT_EQ(call_on(c.name, a, c.args), c.want) << what;
    }
    // Four sides: about a quarter true (1001 of 4000 values), seeded.
    random_seed(11);
    int yes = 0;
    for (int k = 0; k < 4000; ++k) yes += call_on("action_if_dice", a, {4}) == 1;
    EXPECT_GT(yes, 850);
    EXPECT_LT(yes, 1150);
    // The expression question hands back any value unchanged.
    ScriptValue arg, result;
    value_set_released(&arg);
    value_set_string(&arg, "kept");
    value_set_real(&result, 0);
    g_builtins.entries[builtin_find("action_if_expression")].function(&result, a, a, 1, &arg);
    ASSERT_EQ(value_kind(&result), VALUE_STRING);
    EXPECT_STREQ(result.text->text, "kept");
    value_clear(&result);
    value_clear(&arg);
}

// Rows that store into self directly: the relative flag adds, the path and timeline states are
// made on first use and start from their defaults, the flags follow the arguments.
TEST_F(ActionGame, StoredValuesAndFlags)
{
    run("");
    Instance* a = instance(100002);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->extra_state, nullptr);
    g_action_relative = 1;
    call_on("action_path_position", a, {0.25});
    call_on("action_path_speed", a, {3});
    call_on("action_path_speed", a, {2});
    call_on("action_timeline_position", a, {4});
    call_on("action_timeline_speed", a, {0.5});
    call_on("action_gravity_set", a, {270, 0.5});
    call_on("action_gravity_set", a, {0, 0.25});
    call_on("action_friction_set", a, {0.1});
    call_on("action_hspeed_set", a, {2});
    call_on("action_hspeed_set", a, {3});
    g_action_relative = 0;
    ASSERT_NE(a->extra_state, nullptr);
    EXPECT_FLOAT_EQ(a->extra_state->path_position, 0.25f);
    EXPECT_FLOAT_EQ(a->extra_state->path_speed, 5);
    EXPECT_FLOAT_EQ(a->extra_state->timeline_position, 4);
    EXPECT_FLOAT_EQ(a->extra_state->timeline_speed, 1.5f);
    EXPECT_FLOAT_EQ(a->gravity_direction, 540);
    EXPECT_FLOAT_EQ(a->gravity, 0.75f);
    EXPECT_FLOAT_EQ(a->friction, 0.1f);
    EXPECT_FLOAT_EQ(a->horizontal_speed, 5);
    call_on("action_path_position", a, {1.5});
    EXPECT_FLOAT_EQ(a->extra_state->path_position, 1) << "clamped";

    call_on("action_timeline_set_ext", a, {3, 7, 1, 1});
    EXPECT_EQ(a->extra_state->timeline_index, 3);
    EXPECT_EQ(a->flags & INSTANCE_TIMELINE_RUNNING, 0u);
    EXPECT_NE(a->flags & INSTANCE_TIMELINE_LOOPS, 0u);
    call_on("action_timeline_start", a, {});
    EXPECT_NE(a->flags & INSTANCE_TIMELINE_RUNNING, 0u);
    call_on("action_timeline_stop", a, {});
    EXPECT_EQ(a->flags & INSTANCE_TIMELINE_RUNNING, 0u);
    EXPECT_FLOAT_EQ(a->extra_state->timeline_position, 0);
    call_on("action_timeline_set_ext", a, {2, 1, 0, 0});
    EXPECT_NE(a->flags & INSTANCE_TIMELINE_RUNNING, 0u);
    EXPECT_EQ(a->flags & INSTANCE_TIMELINE_LOOPS, 0u);

    call_on("action_transform", a, {2, 3, 45, 3});
    EXPECT_FLOAT_EQ(a->scale_x, -2);
    EXPECT_FLOAT_EQ(a->scale_y, -3);
    EXPECT_FLOAT_EQ(a->angle, 45);
    call_on("action_transform", a, {1, 1, 0, 0});
    call_on("action_blend_set_2", a, {0xFFFFFF, 1});
    EXPECT_NE(a->flags & INSTANCE_IDENTITY_TRANSFORM, 0u);
    call_on("action_blend_set", a, {0x00FF00, 0.5});
    EXPECT_EQ(a->blend_colour, 0x00FF00u);
    EXPECT_FLOAT_EQ(a->alpha, 0.5f);
    EXPECT_EQ(a->flags & INSTANCE_IDENTITY_TRANSFORM, 0u);

    // Sprite rows with a sprite that does not exist keep the sub-image below the threshold.
    a->image_index = 2;
    call_on("action_sprite_set", a, {-1, -1, 0.5});
    EXPECT_FLOAT_EQ(a->image_index, 2);
    EXPECT_FLOAT_EQ(a->image_speed, 0.5f);

    // Destroying self runs once; the jump to start goes back to where the room put it.
    call_on("action_jump_to_start", a, {});
    EXPECT_FLOAT_EQ(a->x, 64);
    call_on("action_reverse_horizontal", a, {});
    EXPECT_FLOAT_EQ(a->horizontal_speed, -5);
    call_on("action_destroy_self", a, {});
    EXPECT_NE(a->flags & INSTANCE_DESTROYED, 0u);
}

}  // namespace
