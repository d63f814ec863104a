// tests/world/builtin_variables_test.cpp: the built-in variable table (order, names, limit,
// clearing) and the variables themselves read and written by the byte code of written games.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "data/load_error.h"
#include "data/room.h"
#include "runtime/builtin_variables.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "vm/interp.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/start/startup.h"

namespace {

// The 87 instance variables in index order (the global ones follow the order of the built-ins
// object's accessor list, which ends with the operating-system family and the map variable).
const char* const INSTANCE_NAMES[] = {
    "x", "y", "previous_x", "previous_y", "start_x", "start_y", "horizontal_speed", "vertical_speed",
    "direction", "speed", "friction", "gravity", "gravity_direction", "in_collision_tree", "object_index",
    "id", "alarm", "solid", "visible", "persistent", "depth", "bbox_left", "bbox_right", "bbox_top",
    "bbox_bottom", "sprite_index", "image_index", "image_single", "image_count", "sprite_width",
    "sprite_height", "sprite_origin_x", "sprite_origin_y", "scale_x", "scale_y", "angle", "alpha",
    "blend_colour", "image_speed", "mask_index", "path_index", "path_position", "path_previous_position",
    "path_speed", "path_scale", "path_orientation", "path_end_action", "timeline_index",
    "timeline_position", "timeline_speed", "timeline_running", "timeline_loop", "async_map",
    "event_data_map", "reserved_value", "physics_angle", "physics_x", "physics_y",
    "physics_angular_velocity", "physics_velocity_x", "physics_velocity_y", "physics_speed_x",
    "physics_speed_y", "physics_angular_damping", "physics_linear_damping", "physics_bullet",
    "physics_fixed_rotation", "physics_active", "physics_mass", "physics_inertia", "physics_centre_x",
    "physics_centre_y", "physics_speed", "physics_dynamic", "physics_kinematic", "physics_sleeping",
    "physics_previous_x", "physics_previous_y", "physics_contact_count", "physics_contact_x",
    "physics_contact_y", "physics_contact_normal_x", "physics_contact_normal_y", "aa_levels",
    "step_delta", "constant_true", "layer"};

int g_full_messages = 0;

TEST(BuiltinVariableTable, OrderNamesAndMark)
{
    builtin_variables_register_all();
    ASSERT_EQ(g_builtin_variable_count, BUILTIN_VARIABLE_TOTAL);
    EXPECT_EQ(g_builtin_variable_mark, 87);
    for (int32_t i = 0; i < 87; ++i) EXPECT_STREQ(builtin_variable_name(i), INSTANCE_NAMES[i]) << i;
    // The global names are the accessor list without its last entry (the map variable, an
    // instance variable by index).
    for (int32_t i = 87; i < BUILTIN_VARIABLE_TOTAL; ++i)
        EXPECT_STREQ(builtin_variable_name(i), BUILTIN_GLOBAL_VARIABLE_NAMES[i - 87]) << i;
    EXPECT_STREQ(BUILTIN_GLOBAL_VARIABLE_NAMES[BUILTIN_GLOBAL_VARIABLE_COUNT - 1], "async_map");
    for (int32_t i = 0; i < BUILTIN_VARIABLE_TOTAL; ++i)
        EXPECT_EQ(builtin_variable_find(builtin_variable_name(i)), i) << builtin_variable_name(i);
    EXPECT_EQ(builtin_variable_find("no_such_variable"), -1);
    EXPECT_STREQ(builtin_variable_name(215), "<no built-in variable>");
    EXPECT_STREQ(builtin_variable_name(-1), "<no built-in variable>");

    // Second names share the handlers and have their own indices.
    for (auto [a, b] : {std::pair{135, 137}, {136, 138}, {205, 206}}) {
        EXPECT_EQ(g_builtin_variables[a].getter, g_builtin_variables[b].getter);
        EXPECT_EQ(g_builtin_variables[a].setter, g_builtin_variables[b].setter);
    }
    // Read-only entries have no setter.
    for (int32_t i : {13, 14, 15, 21, 28, 40, 52, 68, 82, 86 - 1, 105, 128, 129, 188, 214})
        EXPECT_EQ(g_builtin_variables[i].setter, nullptr) << builtin_variable_name(i);
    for (int32_t i : {0, 16, 55, 67, 86, 88, 104, 133, 208}) EXPECT_NE(g_builtin_variables[i].setter, nullptr) << i;
}

TEST(BuiltinVariableTable, FullTableClearAndRegisterAgain)
{
    builtin_variables_register_all();
    auto* saved = g_builtin_variable_full_message_test_seam;
    g_builtin_variable_full_message_test_seam = [](const char*) { ++g_full_messages; };
    g_full_messages = 0;
    char name[32];
    for (int32_t i = g_builtin_variable_count; i < BUILTIN_VARIABLE_MAX; ++i) {
        std::snprintf(name, sizeof name, "extra_%d", i);
        builtin_variable_register(name, g_builtin_variables[0].getter, nullptr);
    }
    EXPECT_EQ(g_builtin_variable_count, 500);
    EXPECT_EQ(g_full_messages, 0);
    builtin_variable_register("one_too_many", g_builtin_variables[0].getter, nullptr);
    builtin_variable_register("two_too_many", g_builtin_variables[0].getter, nullptr);
    EXPECT_EQ(g_builtin_variable_count, 500);
    EXPECT_EQ(g_full_messages, 2);
    EXPECT_EQ(builtin_variable_find("one_too_many"), -1);
    EXPECT_EQ(builtin_variable_find("extra_499"), 499);
    g_builtin_variable_full_message_test_seam = saved;

    builtin_variables_clear();
    EXPECT_EQ(g_builtin_variable_count, 0);
    EXPECT_EQ(builtin_variable_find("x"), -1);
    builtin_variables_register_all();
    EXPECT_EQ(g_builtin_variable_count, BUILTIN_VARIABLE_TOTAL);
    EXPECT_EQ(builtin_variable_find("x"), 0);
    EXPECT_EQ(builtin_variable_find("action_relative"), 87);
    EXPECT_EQ(builtin_variable_find("os_reserved"), 214);
    EXPECT_EQ(builtin_variable_find("extra_300"), -1);
}

TEST(BuiltinVariableTable, DumpWritesOneLinePerEntry)
{
    builtin_variables_register_all();
    const std::string path = make_temp_dir("builtin_variables") + "/dump.txt";
    ASSERT_TRUE(builtin_variables_dump(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[128];
    std::vector<std::string> lines;
    while (std::fgets(line, sizeof line, f)) lines.emplace_back(line);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 215u);
    EXPECT_EQ(lines[0], "x rw\n");
    EXPECT_EQ(lines[15], "id r\n");
}

// ---------------------------------------------------------------------------------------------
// Through the byte code of a written game.

// The .builtin lines naming every registered variable.
std::string builtin_declarations()
{
    std::string out;
    for (int32_t i = 0; i < g_builtin_variable_count; ++i)
        out += ".builtin " + std::string(builtin_variable_name(i)) + " " + std::to_string(i) + "\n";
    return out;
}

// A game whose runner object runs `body` in its create event (other events 6 and 9 report
// "lives" and "health"). `room` replaces the room statement and `instances` the instance list.
std::string game(const std::string& body, const std::string& room = "room only speed=30",
                 const std::string& instances = "instance 0 0 runner")
{
    return "header name=vars systems=1 rooms=0\n"
           "function test_report\nfunction test_game_end\nfunction typeof\nfunction global_var_set\n"
           "asm\n" + builtin_declarations() +
           ".code start\n" + body +
           "call.i test_game_end 0\ndiscard.v\nexit.i\n"
           ".code lives\npush.s \"lives\"\nconv.s.v\ncall.i test_report 1\ndiscard.v\nexit.i\n"
           ".code health\npush.s \"health\"\nconv.s.v\ncall.i test_report 1\ndiscard.v\nexit.i\n"
           "end\n"
           "object runner\nevent create 0 start\nevent other 6 lives\nevent other 9 health\n" +
           room + "\n" + instances + "\n";
}

// Listing pieces: report a variable (optionally an element), write a real.
std::string report(const std::string& ref, const char* index = nullptr)
{
    std::string s = index ? std::string("push.i ") + index + "\npush.v self." + ref + "[]\n" : "push.v self." + ref + "\n";
    return s + "call.i test_report 1\ndiscard.v\n";
}
std::string report_kind(const std::string& ref)
{
    return "push.v self." + ref + "\ncall.i typeof 1\ncall.i test_report 1\ndiscard.v\n";
}
std::string write(const std::string& ref, const char* value, const char* index = nullptr)
{
    if (index) return std::string("push.d ") + value + "\npush.i " + index + "\npop.v.d self." + ref + "[]\n";
    return std::string("push.d ") + value + "\npop.v.d self." + ref + "\n";
}

class BuiltinVariableGame : public ::testing::Test {
  protected:
    void SetUp() override
    {
        builtin_variables_register_all();
        g_now = 1000000;
        g_frame_clock_test_seam.now_us = []() { return g_now; };
        g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_now += us; };
        g_no_dialogs = true;
    }
    void TearDown() override { g_frame_clock_test_seam = FrameClock{}; }

    // Runs the game; answers the reports and the last error text shown ("" when none).
    std::vector<std::string> run(const std::string& description, std::string* error = nullptr)
    {
        g_error_abort_pending = 0;
        g_error_shown = 0;
        if (g_last_error_text) {
            text_object_release(g_last_error_text);
            g_last_error_text = nullptr;
        }
        EXPECT_TRUE(written_game::load(description)) << load_error_text();
        written_game::run(5);
        if (error) *error = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
        g_error_abort_pending = 0;
        if (g_run_flag != 0) {  // an aborting error asked to quit: end the game as quitting does
            g_run_flag = 0;
            game_end_run();
        }
        runtime_shutdown();
        run_state_free();  // the pass is over, as the player ends it
        builtin_variables_register_all();  // shut-down cleared the table; start-up fills it again
        return written_game::reports();
    }
    static inline int64_t g_now = 0;
};

struct VariableCase {
    const char* what;
    std::string body;
    std::vector<std::string> reports;
    const char* error;  // a part of the error text shown, or null when none may be shown
};

TEST_F(BuiltinVariableGame, ReadsAndWritesThroughByteCode)
{
    const std::vector<VariableCase> cases = {
        {"x and y go through the position setter", write("x", "12.5") + write("y", "-3") + report("x") + report("y"), {"12.5", "-3"}, nullptr},
        {"alarm indices 12 and -1 mean alarm 0",
         write("alarm", "7", "12") + report("alarm", "0") + report("alarm", "-1") + write("alarm", "4", "-1") +
             report("alarm", "0") + report("alarm", "3"), {"7", "7", "4", "-1"}, nullptr},
        {"solid 0.4 clears, -0.6 sets", write("solid", "0.4") + report("solid") + write("solid", "-0.6") + report("solid"), {"0", "1"}, nullptr},
        {"image_single stops and restarts the animation",
         report("image_single") + write("image_single", "3") + report("image_speed") + report("image_index") +
             report("image_single") + write("image_single", "-1") + report("image_speed") + report("image_single"), {"-1", "0", "3", "3", "1", "-1"}, nullptr},
        {"path position 1.7 stores 1", report("path_index") + write("path_position", "1.7") + report("path_position"), {"-1", "1"}, nullptr},
        {"physics entries read undefined", report_kind("physics_x") + report_kind("physics_contact_count"),
         {"undefined", "undefined"}, nullptr},
        {"a physics write names the object", write("physics_x", "1"), {}, "runner"},
        {"layer reads -1 off every layer", report("layer"), {"-1"}, nullptr},
        {"lives 3 then 0 fires other event 6 once",
         write("game_counter", "3") + write("game_counter", "0") + write("game_counter", "0") + report("game_counter"), {"lives", "0"}, nullptr},
        {"health -5 from 0 fires nothing, 0 from 2 fires once",
         write("game_meter", "0") + write("game_meter", "-5") + write("game_meter", "2") + write("game_meter", "0") +
             report("game_meter"), {"health", "0"}, nullptr},
        {"the second colour names change the same room fields",
         write("room_color", "255") + report("room_colour") + write("room_show_color", "0") +
             report("room_show_colour") + write("room_show_colour", "1") + report("room_show_color"), {"255", "0", "1"}, nullptr},
        {"view index 9 means view 0", write("view_x", "50", "9") + report("view_x", "0") + report("view_x", "9") +
                                          write("view_x", "60", "1") + report("view_x", "1") + report("view_x", "0"), {"50", "50", "60", "50"}, nullptr},
        {"room speed 45.9 stores 45", report("room_speed") + write("room_speed", "45.9") + report("room_speed"),
         {"30", "45"}, nullptr},
        {"instance count and ids", report("instance_count") + report("instance_id", "0") + report("instance_id", "1"), {"1", "100001", "-4"}, nullptr},
        // A byte-code store into a read-only entry is a failed store that the interpreter reports
        // as fatal (its own tests cover that); the by-name setter leaves it without an error.
        {"the by-name setter ignores a read-only entry",
         "push.d 5\nconv.d.v\npush.s \"constant_zero\"\nconv.s.v\ncall.i global_var_set 2\ndiscard.v\n" + report("constant_zero"),
         {"0"}, nullptr},
        {"constants", report("constant_true") + report("os_invalid_a") + report("constant_zero"), {"1", "-1", "0"},
         nullptr},
    };
    for (const VariableCase& c : cases) {
        std::string error;
        const std::vector<std::string> got = run(game(c.body), &error);
        EXPECT_EQ(got, c.reports) << c.what;
        if (c.error) EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else EXPECT_EQ(error, "") << c.what;
    }
}

// Object-index targets reach every active instance of the object and of its descendants: a write
// to the parent lands on the child, and reads find the first instance of the object named.
TEST_F(BuiltinVariableGame, ObjectTargetsReachDescendants)
{
    const std::string body = "push.d 7\npop.v.d 1.x\npush.v 2.x\ncall.i test_report 1\ndiscard.v\n"
                             "push.v 1.x\ncall.i test_report 1\ndiscard.v\n"
                             "push.d 3\npop.v.d 2.y\npush.v 2.y\ncall.i test_report 1\ndiscard.v\n"
                             "push.d 4\npop.v.d 1.hp\npush.v 2.hp\ncall.i test_report 1\ndiscard.v\n";
    std::string error;
    const std::vector<std::string> got =
        run(game(body, "object base\nobject kid parent=base\nroom only speed=30",
                 "instance 0 5 kid\ninstance 0 5 base\ninstance 0 0 runner"),
            &error);
    EXPECT_EQ(got, (std::vector<std::string>{"7", "7", "3", "4"}));
    EXPECT_EQ(error, "");
}

// A room speed below 1 is reported, left unchanged, and the store answers that it failed (in byte
// code the interpreter then raises its fatal failed-store error); without the layer systems the
// stored speed is the value rounded toward zero, so 0.6 is refused too.
TEST_F(BuiltinVariableGame, ARefusedRoomSpeedIsAFailedStore)
{
    Room room;
    room_init(&room);
    room.speed = 30;
    Room* const saved_room = g_current_room_ptr;
    g_current_room_ptr = &room;
    const bool saved_new = g_format.new_systems;
    g_format.new_systems = false;
    g_error_abort_pending = 0;
    const BuiltinVariableEntry& e = g_builtin_variables[builtin_variable_find("room_speed")];
    const struct {
        double value;
        bool stored;
        int32_t speed;
    } cases[] = {{0.6, false, 30}, {-3, false, 30}, {45.9, true, 45}, {0, false, 45}, {1, true, 1}};
    for (const auto& c : cases) {
        if (g_last_error_text) {
            text_object_release(g_last_error_text);
            g_last_error_text = nullptr;
        }
        ScriptValue v;
        value_set_real(&v, c.value);
        EXPECT_EQ(e.setter(nullptr, ARRAY_INDEX_NONE, &v), c.stored) << c.value;
        EXPECT_EQ(room.speed, c.speed) << c.value;
        const std::string error = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
        EXPECT_EQ(error.find("room_speed") != std::string::npos, !c.stored) << c.value << ": " << error;
    }
    g_error_abort_pending = 0;
    g_format.new_systems = saved_new;
    g_current_room_ptr = saved_room;
    room_destroy(&room);
}

// The argument entries see the innermost call's arguments (two here): the argument array holds
// exactly that many values, so reads beyond read undefined or raise the range error, and writes
// beyond raise it and write nothing.
TEST_F(BuiltinVariableGame, ArgumentEntriesStayInsideTheCallsArguments)
{
    ScriptValue args[2];
    value_set_real(&args[0], 10);
    value_set_real(&args[1], 20);
    const int32_t saved_argc = g_script_argc;
    ScriptValue* const saved_args = g_script_args;
    g_script_argc = 2;
    g_script_args = args;
    g_error_abort_pending = 0;
    auto* const saved_post_quit = g_run_state_hooks.post_quit;
    g_run_state_hooks.post_quit = nullptr;  // no game runs: the aborting errors must not quit the next one
    auto entry = [](const char* name) { return g_builtin_variables[builtin_variable_find(name)]; };
    auto error_text = []() { return std::string(g_last_error_text && g_last_error_text->text ? g_last_error_text->text : ""); };
    ScriptValue out, in;
    value_init_unset(&out);
    value_set_real(&in, 5);

    EXPECT_TRUE(entry("argument_count").getter(nullptr, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(value_as_real(&out), 2);
    EXPECT_TRUE(entry("argument_2").getter(nullptr, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED);
    EXPECT_TRUE(entry("argument_1").getter(nullptr, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(value_as_real(&out), 20);
    EXPECT_TRUE(entry("argument").getter(nullptr, 1, &out));
    EXPECT_EQ(value_as_real(&out), 20);

    struct Refused {
        const char* what;
        std::function<void()> access;
    };
    const std::vector<Refused> refused = {
        {"read of argument index 2", [&] { entry("argument").getter(nullptr, 2, &out); }},
        {"read without an index", [&] { entry("argument").getter(nullptr, ARRAY_INDEX_NONE, &out); }},
        {"write of argument index 2", [&] { entry("argument").setter(nullptr, 2, &in); }},
        {"write of argument index 15", [&] { entry("argument").setter(nullptr, 15, &in); }},
        {"write of argument_2", [&] { entry("argument_2").setter(nullptr, ARRAY_INDEX_NONE, &in); }},
        {"write of argument_15", [&] { entry("argument_15").setter(nullptr, ARRAY_INDEX_NONE, &in); }},
    };
    for (const Refused& r : refused) {
        g_error_abort_pending = 0;
        if (g_last_error_text) text_object_release(g_last_error_text);
        g_last_error_text = nullptr;
        r.access();
        EXPECT_NE(error_text().find("Argument index out of range"), std::string::npos) << r.what;
    }
    g_error_abort_pending = 0;
    // Writes inside the count land; index 16 means argument 0.
    EXPECT_TRUE(entry("argument_1").setter(nullptr, ARRAY_INDEX_NONE, &in));
    EXPECT_EQ(value_as_real(&args[1]), 5);
    value_set_real(&in, 7);
    EXPECT_TRUE(entry("argument").setter(nullptr, 16, &in));
    EXPECT_EQ(value_as_real(&args[0]), 7);

    value_clear(&out);
    g_script_argc = saved_argc;
    g_script_args = saved_args;
    g_run_state_hooks.post_quit = saved_post_quit;
    g_error_abort_pending = 0;
    g_room_request = 0;
}

// A script called by name from byte code with two arguments sees exactly those: the count, each
// argument by entry and by index, undefined beyond; its result comes back to the caller.
TEST_F(BuiltinVariableGame, AScriptCalledByNameSeesItsArguments)
{
    const std::string call = "push.d 20\nconv.d.v\npush.d 10\nconv.d.v\ncall.i helper 2\ncall.i test_report 1\ndiscard.v\n";
    const std::string helper = ".code helper_code\n" + report("argument_count") + report("argument_0") + report("argument_1") +
                               report("argument", "1") + report_kind("argument_2") + "push.d 5\nconv.d.v\nret.v\n";
    std::string description = game(call);
    description.replace(description.find("function typeof\n"), 0, "function helper\n");
    description.replace(description.find("end\nobject runner"), 0, helper);
    description += "script helper helper_code\n";
    EXPECT_EQ(run(description), (std::vector<std::string>{"2", "10", "20", "20", "undefined", "5"}));
}

// The room creation code of a room without instances sees no instance.
TEST_F(BuiltinVariableGame, InstanceIdInAnEmptyRoomIsTheFixedValue)
{
    const std::string body = report("instance_count") + report("instance_id", "0");
    const std::vector<std::string> got = run(game(body, "room only speed=30 code=start", ""));
    EXPECT_EQ(got, (std::vector<std::string>{"0", "-4"}));
}

// The date entries read the local time. Python reads the clock before and after the game runs and
// judges ours: it must name a second between the two readings (a loaded machine can take longer
// than a second to run the game), and its weekday must be that date's.
TEST_F(BuiltinVariableGame, DateEntriesMatchPythonsClock)
{
    const std::string body = report("date_year") + report("date_month") + report("date_day") + report("date_weekday") +
                             report("date_hour") + report("date_minute") + report("date_second");
    std::string before;
    ASSERT_TRUE(python_run_code("import time\nprint(int(time.time()))\n", {}, before));
    const std::vector<std::string> got = run(game(body));
    ASSERT_EQ(got.size(), 7u);
    const char* const JUDGE =
        "import sys, time, datetime\n"
        "before = int(sys.argv[1]); after = int(time.time())\n"
        "y, mo, d, wd, h, mi, s = (int(float(v)) for v in sys.argv[2:9])\n"
        "ours = datetime.datetime(y, mo, d, h, mi, s)\n"
        "t = int(time.mktime(ours.timetuple()))\n"
        "ok = before <= t <= after and (ours.weekday() + 1) % 7 == wd\n"
        "print('ok' if ok else 'ours %s (weekday %d) not within %d..%d' % (ours, wd, before, after))\n";
    std::vector<std::string> args{before.substr(0, before.find('\n'))};
    args.insert(args.end(), got.begin(), got.end());
    std::string verdict;
    ASSERT_TRUE(python_run_code(JUDGE, args, verdict));
    EXPECT_EQ(verdict, "ok\n");
}

}  // namespace
