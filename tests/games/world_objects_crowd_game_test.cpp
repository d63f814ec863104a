// tests/games/world_objects_crowd_game_test.cpp: a crowd game that puts parts of its crowd to sleep
// and wakes them, as a game author uses deactivation by region with exceptions, activation by
// object and by id, and alarms: walkers and guards (both persons) and flags stand in a room seen
// through a view; the mouse, played back from a recording, is read in room coordinates and presses
// a button. The sleeping walkers' alarms wait while they sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// A playback file: one frame a step with the mouse at a window position, the left button pressed
// (and held) in the frames that say so.
struct CrowdMouseFrame {
    int32_t x, y;
    bool press;
};

std::string crowd_playback(const std::vector<CrowdMouseFrame>& frames)
{
    constexpr size_t SIZE = 5086, LAST_BUTTON = 4880, BUTTON = 4920, DOWN = 4960, PRESSED = 5020, MOUSE_X = 5078,
                     MOUSE_Y = 5082;
    std::string out;
    for (const CrowdMouseFrame& f : frames) {
        std::string frame(SIZE, '\0');
        std::memcpy(&frame[MOUSE_X], &f.x, 4);
        std::memcpy(&frame[MOUSE_Y], &f.y, 4);
        if (f.press) {
            const int32_t left = 1;
            std::memcpy(&frame[LAST_BUTTON], &left, 4);
            std::memcpy(&frame[BUTTON], &left, 4);
            frame[DOWN] = 1;
            frame[PRESSED] = 1;
        }
        out += frame;
    }
    return out;
}

// Ids: walkers 100001 to 100007 at x = 20, 40, 60, 100, 140, 200, 260 (y = 100), guards 100008
// to 100010 at x = 20, 140, 260 (y = 160), flags 100011 (100, 200) and 100012 (200, 200), the
// button 100013 at (120, 55) and the crowd's keeper 100014 (no sprite, at the room's origin).
// Every sprite is 10 x 10 with its origin at the top left.
std::string sleepers_game()
{
    GameText game("name=crowd systems=1 width=640 height=480");
    game.builtins("id instance_count");
    game.script("counts", 1, R"(
        debug_message('N ' + string(argument0) + ' ' + string(instance_number(obj_walker)) + ' '
                      + string(instance_number(obj_guard)) + ' ' + string(instance_number(obj_person)) + ' '
                      + string(instance_number(obj_flag)) + ' ' + string(instance_exists(100013)));
    )");
    game.code("keeper_create", "global.t = 0;");
    game.code("keeper_begin", "global.t += 1;");
    game.code("keeper_step", R"(
        debug_message('M ' + string(global.t) + ' ' + string(mouse_get_room_x()) + ' ' + string(mouse_get_room_y()));
        if (global.t == 1) {
            debug_message('E ' + string(mouse_events_enabled()));
            with (obj_walker) alarm_set(0, 2);
            // An alarm set to 0 never rings; there is no alarm 12.
            with (obj_guard) { alarm_set(0, 0); alarm_set(12, 5); }
            // Asleep: whatever lies wholly outside x 50 to 200, y 50 to 220, but the guards; and
            // the second flag wherever it stands. The keeper stays awake.
            instance_deactivate_region_except(50, 50, 150, 170, false, true, @[obj_guard], @[100012]);
            debug_message('S ' + string(instance_exists(100001)) + string(instance_exists(100002))
                          + string(instance_exists(100006)) + string(instance_exists(100008))
                          + string(instance_exists(100012)) + string(instance_exists(100014)));
        }
        if (global.t == 2) {
            var awake = '';
            for (var i = 0; i < instance_count; i++) awake += ' ' + string(instance_id_get(i));
            debug_message('L' + awake);
            counts(2);
            with (100008) debug_message('G ' + string(alarm_get(0)) + ' ' + string(alarm_get(12)));
            // Wake the walkers (by their object) and the second flag (by its id); nothing for a
            // missing instance or object.
            instance_activate_object(obj_walker);
            instance_activate_object(100012);
            instance_activate_object(100099);
            instance_activate_object(99);
        }
        if (global.t == 3) counts(3);
        if (global.t == 4) {
            // Asleep: everything over the room but the flags (kept); the guards are kept too, but
            // the always list names them as well, and it is asked first.
            instance_deactivate_region_except(0, 0, 320, 240, true, true, @[obj_flag, obj_guard], @[obj_guard]);
        }
        if (global.t == 5) {
            counts(5);
            // Waking the persons wakes walkers and guards.
            instance_activate_object(obj_person);
        }
        if (global.t == 6) {
            counts(6);
            game_end();
        }
    )");
    game.code("person_alarm", "debug_message('A ' + string(global.t) + ' ' + string(id));");
    game.code("button_pressed", "debug_message('P ' + string(global.t) + ' ' + string(id));");
    game.code("keeper_pressed", "debug_message('Q ' + string(global.t));");
    game.lines(R"(
sprite spr_dot dot.png
object obj_person sprite=spr_dot
event alarm 0 person_alarm
object obj_walker sprite=spr_dot parent=obj_person
object obj_guard sprite=spr_dot parent=obj_person
object obj_flag sprite=spr_dot
object obj_button sprite=spr_dot
event mouse 4 button_pressed
object obj_keeper depth=-1
event create 0 keeper_create
event step 1 keeper_begin
event step 0 keeper_step
event mouse 53 keeper_pressed
room square speed=60 width=320 height=240 views=1
view 0 visible=1 x=100 y=50 w=160 h=120 port_x=0 port_y=0 port_w=640 port_h=480
instance 20 100 obj_walker
instance 40 100 obj_walker
instance 60 100 obj_walker
instance 100 100 obj_walker
instance 140 100 obj_walker
instance 200 100 obj_walker
instance 260 100 obj_walker
instance 20 160 obj_guard
instance 140 160 obj_guard
instance 260 160 obj_guard
instance 100 200 obj_flag
instance 200 200 obj_flag
instance 120 55 obj_button
instance 0 0 obj_keeper
)");
    return game.text();
}

TEST(WorldObjectsCrowdGame, RegionsWithExceptionsSleepAndWakeTheCrowdAndTheMouseIsReadInTheRoom)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["dot.png"] = png_filled(10, 10, 0xFF20A0E0u);
    options.files["mouse.rec"] =
        crowd_playback({{100, 52, false}, {7, 401, false}, {100, 52, true}, {639, 479, false}, {0, 0, false}, {0, 0, false}});
    options.args = {"-playback", "mouse.rec"};
    const GameResult r = game_play("crowd", sleepers_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    // The mouse in the room: before the first frame is drawn no view port is known, and the
    // window maps onto the room (640 x 480 onto 320 x 240, truncated); afterwards through view 0
    // (room (100, 50) + the window position / 4, rounded).
    const std::vector<std::string> mouse = r.lines_after("M ");
    ASSERT_GE(mouse.size(), 4u) << r.describe();
    EXPECT_EQ(std::vector<std::string>(mouse.begin(), mouse.begin() + 4),
              (std::vector<std::string>{"1 50 26", "2 102 150", "3 125 63", "4 260 170"}))
        << r.describe();
    EXPECT_EQ(r.lines_after("E "), (std::vector<std::string>{"1"})) << r.describe();
    // The press of step 3 lands on the button (its box 120 to 129, 55 to 64 holds (125, 63)).
    EXPECT_EQ(r.lines_after("P "), (std::vector<std::string>{"3 100013"})) << r.describe();
    EXPECT_EQ(r.lines_after("Q "), (std::vector<std::string>{"3"})) << r.describe();

    // Step 1: walkers 1 and 2 (wholly left of the region) are asleep at once, walker 6 (touching
    // its right edge) is not, guard 8 (outside, kept) is not, flag 12 (inside, always) is, and the
    // keeper stays awake.
    EXPECT_EQ(r.lines_after("S "), (std::vector<std::string>{"001101"})) << r.describe();
    std::vector<std::string> awake;
    {
        const std::vector<std::string> l = r.lines_after("L ");
        ASSERT_EQ(l.size(), 1u) << r.describe();
        std::istringstream in(l[0]);
        for (std::string id; in >> id;) awake.push_back(id);
        std::sort(awake.begin(), awake.end());
    }
    EXPECT_EQ(awake, (std::vector<std::string>{"100003", "100004", "100005", "100006", "100008", "100009", "100010",
                                               "100011", "100013", "100014"}))
        << r.describe();
    // Counts: walkers, guards, persons, flags, and whether the button is awake.
    EXPECT_EQ(r.lines_after("N "),
              (std::vector<std::string>{"2 4 3 7 1 1", "3 7 3 10 2 1", "5 0 0 0 2 0", "6 7 3 10 2 0"}))
        << r.describe();
    EXPECT_EQ(r.lines_after("G "), (std::vector<std::string>{"-1 -1"})) << r.describe();
    // The walkers awake in step 1 ring in step 3; those asleep through step 2 ring a step later.
    std::vector<std::string> alarms = r.lines_after("A ");
    std::sort(alarms.begin(), alarms.end());
    EXPECT_EQ(alarms, (std::vector<std::string>{"3 100003", "3 100004", "3 100005", "3 100006", "4 100001", "4 100002",
                                                "4 100007"}))
        << r.describe();
}

}  // namespace
