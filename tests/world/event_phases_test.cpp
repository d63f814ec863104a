// tests/world/event_phases_test.cpp: per-event object lists, instance iteration, the event phases and the game step's housekeeping, over a small object table of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/room.h"
#include "data/timeline.h"
#include "input/os_event_queue.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/rooms/room_instances.h"

namespace {

// Objects 0..4: 1 and 2 are children of 0; 4 is a child of 2.
std::map<int32_t, int32_t> g_parents = {{0, -1}, {1, 0}, {2, 0}, {3, -1}, {4, 2}};
std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;
std::vector<std::tuple<int32_t, int32_t, int32_t>> g_runs;  // type, number, id
void (*g_on_run)(Instance*, int32_t, int32_t) = nullptr;

// The objects marked as taking part in collisions.
std::set<int32_t> marked_objects()
{
    std::set<int32_t> marked;
    for (int32_t o = 0; o < object_count(); ++o)
        if (const ObjectDefinition* d = object_get(o); d && (d->flags & OBJECT_TREE_CHECKED)) marked.insert(o);
    return marked;
}

class Phases : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_handlers.clear();
        g_runs.clear();
        g_on_run = nullptr;
        hooks_install();
        // Mechanism test: a table of five objects set up by hand (tests/world/handler_table.h); the
        // games of events_game_test and world_events_game_test load theirs from data files.
        handler_table::install(5, g_parents);
        handler_table::g_run = [](Instance* self, ScriptObject*, int32_t t, int32_t n) {
            g_runs.emplace_back(t, n, self->id);
            if (g_on_run) g_on_run(self, t, n);
        };
        saved_new_systems = g_format.new_systems;
        saved_features = g_feature_mask;
        g_format.new_systems = false;
        g_feature_mask = 0;
        // The collision tree option is the loaded game's (a game loaded before may have set it):
        // off here, so collisions use the object pairs.
        saved_options = g_option_flags;
        g_option_flags &= ~(1u << OPTION_COLLISION_TREE);
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        room_init(&room);
        room_set_current(&room);
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
    }
    void TearDown() override
    {
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        handler_table::free();
        g_room_request = ROOM_REQUEST_NONE;
        g_format.new_systems = saved_new_systems;
        g_feature_mask = saved_features;
        g_option_flags = saved_options;
        hooks_install();  // back to the hooks the program installs at start-up
    }
    bool saved_new_systems = false;
    int64_t saved_features = 0;
    uint32_t saved_options = 0;
    Instance* make(int32_t object, float x = 10, float y = 10)
    {
        return room_instance_create(&room, x, y, object);
    }
    Room room;
};

}  // namespace

TEST_F(Phases, ListsHoldTheObjectsWithAHandlerAndPairsAreUnordered)
{
    g_handlers = {{3, 2, 0}, {1, 2, 0}, {0, 3, 0}, {0, 4, 3}, {3, 4, 0}, {1, 4, 2}, {0, 8, 77}, {0, 11, 0}};
    handler_table::set_handlers(g_handlers);
    EXPECT_EQ(event_list_objects(2, 0), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(event_list_objects(3, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(event_list_objects(8, 77), (std::vector<int32_t>{0}));
    EXPECT_TRUE(event_list_objects(11, 0).empty());  // types 11 and 12 are not built
    EXPECT_TRUE(event_list_objects(4, 3).empty());   // collisions use the pairs
    EXPECT_TRUE(event_list_objects(99, 0).empty());
    ASSERT_EQ(g_collision_pairs.size(), 2u);         // 0 with 3 (both ways) once, 1 with 2
    EXPECT_EQ(g_collision_pairs[0].a, 0);
    EXPECT_EQ(g_collision_pairs[0].b, 3);
    EXPECT_EQ(g_collision_pairs[1].a, 1);
    EXPECT_EQ(g_collision_pairs[1].b, 2);
    EXPECT_EQ(marked_objects(), (std::set<int32_t>{0, 1, 2, 3}));
    // With the instance collision tree on (the newer systems turn it on) collisions go through
    // the tree, not the pairs: the objects are still marked.
    g_format.new_systems = true;
    handler_table::install(5, g_parents);
    handler_table::set_handlers(g_handlers);
    EXPECT_TRUE(g_collision_pairs.empty());
    EXPECT_EQ(marked_objects(), (std::set<int32_t>{0, 1, 2, 3}));
}

TEST_F(Phases, IteratorsWalkAnObjectWithItsDescendantsInCreationOrder)
{
    Instance* a = make(1);
    Instance* b = make(0);
    Instance* c = make(4);
    Instance* d = make(3);
    auto walk = [](int32_t target, Instance* self = nullptr) {
        std::vector<Instance*> out;
        InstanceIterator it;
        instance_iter_init(it, target, self, nullptr, false);
        for (Instance* i; (i = instance_iter_current(it)) != nullptr; instance_iter_advance(it)) out.push_back(i);
        return out;
    };
    EXPECT_EQ(walk(0), (std::vector<Instance*>{a, b, c}));
    EXPECT_EQ(walk(2), (std::vector<Instance*>{c}));
    EXPECT_EQ(walk(3), (std::vector<Instance*>{d}));
    EXPECT_EQ(walk(-1, b), (std::vector<Instance*>{b}));
    EXPECT_EQ(walk(-3).size(), 4u);
    EXPECT_EQ(walk(c->id), (std::vector<Instance*>{c}));
    EXPECT_TRUE(walk(555555).empty());
    EXPECT_TRUE(walk(17).empty());
    // An instance changing into an object this phase is found through the changed list.
    g_changed_instances.push_back(d);
    d->object_index = 2;
    EXPECT_EQ(walk(2), (std::vector<Instance*>{c, d}));
    g_changed_instances.clear();
    d->object_index = 3;
    // Removed instances leave every list of their ancestors.
    room_instance_remove(&room, c);
    EXPECT_EQ(walk(0), (std::vector<Instance*>{a, b}));
}

TEST_F(Phases, AlarmsCountDownOnlyForObjectsWithThatAlarm)
{
    g_handlers = {{0, 2, 3}};
    handler_table::set_handlers(g_handlers);
    Instance* one = make(0);
    Instance* zero = make(0);
    Instance* off = make(0);
    Instance* other = make(3);
    one->alarms[3] = 1;
    zero->alarms[3] = 0;
    off->alarms[3] = -1;
    other->alarms[3] = 1;
    one->alarms[4] = 1;  // no handler for alarm 4
    alarms_step();
    EXPECT_EQ(g_runs, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{2, 3, one->id}}));
    EXPECT_EQ(one->alarms[3], 0);
    EXPECT_EQ(zero->alarms[3], -1);  // an alarm of 0 never fires
    EXPECT_EQ(off->alarms[3], -1);
    EXPECT_EQ(other->alarms[3], 1);
    EXPECT_EQ(one->alarms[4], 1);
}

TEST_F(Phases, InstancesMadeDuringAPassAreNotVisitedByIt)
{
    g_handlers = {{0, 2, 3}, {0, 2, 5}, {0, 3, 0}};
    handler_table::set_handlers(g_handlers);
    Instance* first = make(0);
    first->alarms[3] = 1;
    static Instance* made = nullptr;
    static Room* r = nullptr;
    r = &room;
    made = nullptr;
    g_on_run = [](Instance*, int32_t t, int32_t) {
        if (t == 2 && !made) {
            made = room_instance_create(r, 0, 0, 0);
            made->alarms[3] = 1;
            made->alarms[5] = 1;
        }
    };
    alarms_step();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->alarms[3], 1);  // not counted in the phase that made it, for any alarm
    EXPECT_EQ(made->alarms[5], 1);
    g_runs.clear();
    event_step_pass(STEP_NORMAL);
    EXPECT_EQ(g_runs.size(), 2u);  // the next pass sees both
}

TEST_F(Phases, StepPassesRunByObjectListThenCreationOrder)
{
    g_handlers = {{3, 3, 1}, {0, 3, 1}, {0, 3, 2}};
    handler_table::set_handlers(g_handlers);
    Instance* x = make(3);
    Instance* y = make(0);
    Instance* z = make(0);
    z->flags |= INSTANCE_DEACTIVATED;
    Instance* w = make(3);
    w->flags |= INSTANCE_DESTROYED;
    event_step_pass(STEP_BEGIN);
    EXPECT_EQ(g_runs, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{3, 1, y->id}, {3, 1, x->id}}));
    g_runs.clear();
    event_step_pass(STEP_END);
    EXPECT_EQ(g_runs, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{3, 2, y->id}}));
}

TEST_F(Phases, OutsideRoomFiresOncePerExitAndBoundaryEveryStep)
{
    g_handlers = {{0, 7, 0}, {0, 7, 1}};
    handler_table::set_handlers(g_handlers);
    room.width = 100;
    room.height = 100;
    Instance* i = make(0, 50, 50);
    auto count = [](int32_t number) {
        int n = 0;
        for (auto& r : g_runs) n += std::get<0>(r) == 7 && std::get<1>(r) == number;
        return n;
    };
    other_events_step();
    EXPECT_TRUE(g_runs.empty());
    i->x = 150;
    other_events_step();
    other_events_step();
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 2);
    i->x = 50;
    other_events_step();
    i->x = -1;
    other_events_step();
    EXPECT_EQ(count(0), 2);
}

TEST_F(Phases, ARoomChangeGatesEventsToPersistentInstancesAndSomeTypes)
{
    g_handlers = {{0, 3, 0}, {0, 7, 10}, {0, 0, 0}};
    handler_table::set_handlers(g_handlers);
    Instance* plain = make(0);
    Instance* kept = make(0);
    kept->flags |= INSTANCE_PERSISTENT;
    g_room_request = 3;
    struct Case {
        Instance* instance;
        int32_t type, number;
        bool runs;
    };
    const Case cases[] = {
        {plain, 3, 0, false}, {kept, 3, 0, false}, {plain, 7, 10, false}, {kept, 7, 10, true}, {kept, 0, 0, true},
    };
    for (const Case& k : cases) {
        g_runs.clear();
        event_perform(k.instance, k.instance, k.type, k.number);
        EXPECT_EQ(g_runs.size(), k.runs ? 1u : 0u) << k.type << "/" << k.number;
    }
    // perform-all runs nothing at all while a change is pending.
    g_runs.clear();
    event_perform_all(7, 10);
    EXPECT_TRUE(g_runs.empty());
    // A step stops after the first phase's housekeeping once a change is requested.
    g_room_request = ROOM_REQUEST_NONE;
    static int32_t steps_seen = 0;
    steps_seen = 0;
    g_handlers.insert({0, 3, 1});
    handler_table::set_handlers(g_handlers);
    g_on_run = [](Instance*, int32_t t, int32_t n) {
        if (t == 3 && n == 1) g_room_request = 2;
        if (t == 3 && n == 0) ++steps_seen;
    };
    const int64_t count = g_step_count;
    game_step();
    EXPECT_EQ(steps_seen, 0);
    EXPECT_EQ(g_step_count, count);
}

// A requested draw event 65 runs on every live instance before the step's first phase, once;
// instances destroyed before it are purged first and do not get it.
TEST_F(Phases, ARequestedDrawEvent65RunsFirstInTheNextStepOnly)
{
    g_handlers = {{0, 8, 65}, {0, 3, 1}};
    handler_table::set_handlers(g_handlers);
    Instance* a = make(0);
    Instance* gone = make(0);
    gone->flags |= INSTANCE_DESTROYED;
    Instance* b = make(0);
    draw_event_65_request();
    game_step();
    using Run = std::tuple<int32_t, int32_t, int32_t>;
    EXPECT_EQ(g_runs, (std::vector<Run>{{8, 65, a->id}, {8, 65, b->id}, {3, 1, a->id}, {3, 1, b->id}}));
    g_runs.clear();
    game_step();
    EXPECT_EQ(g_runs, (std::vector<Run>{{3, 1, a->id}, {3, 1, b->id}}));
}

// The operating-system event queue takes one step a game step: an event it cannot deliver is
// dropped and the next waits the full retry count of steps before delivery starts.
TEST_F(Phases, TheOperatingSystemQueueStepsOnceAGameStep)
{
    static int32_t delivered_at = -1;
    static int32_t steps = 0;
    delivered_at = -1;
    steps = 0;
    os_event_queue_reset();
    os_event_queue_enable(true);
    g_os_event_deliver_test_seam = [](int32_t, const char*, double) {
        if (delivered_at < 0) delivered_at = steps;
    };
    os_event_post(9, "undeliverable", 0);
    os_event_post(1, "next", 5);
    for (steps = 1; steps <= OS_EVENT_RETRY_STEPS + 5 && delivered_at < 0; ++steps) game_step();
    g_os_event_deliver_test_seam = nullptr;
    os_event_queue_reset();
    // Step 1 drops the first event; the wait counts down in steps 2 to 601; step 602 goes idle;
    // step 603 starts the delivery.
    EXPECT_EQ(delivered_at, OS_EVENT_RETRY_STEPS + 3);
}

TEST_F(Phases, AnimationEndFiresOnlyForInstancesWithFrames)
{
    g_handlers = {{0, 7, 7}};
    handler_table::set_handlers(g_handlers);
    // Sprites 0 to 9, without frames but sprite 5 with two.
    sprite_store_clear();
    sprite_store_resize(10);
    for (int32_t k = 0; k < 10; ++k) sprite_store_fill(k, "s")->frame_count = k == 5 ? 2 : 0;
    Instance* none = make(0);        // no sprite
    Instance* empty = make(0);       // a sprite without frames
    empty->sprite_index = 9;
    Instance* two = make(0);         // a two-frame sprite
    two->sprite_index = 5;
    two->image_speed = 3;
    Instance* back = make(0);
    back->sprite_index = 5;
    back->image_speed = -0.5f;
    for (Instance* i : {none, empty, two, back}) instance_animation_advance(i);
    EXPECT_EQ(g_runs, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{7, 7, two->id}, {7, 7, back->id}}));
    EXPECT_FLOAT_EQ(two->image_index, 1.0f);
    EXPECT_FLOAT_EQ(back->image_index, 1.5f);
    EXPECT_FLOAT_EQ(none->image_index, 1.0f);
    EXPECT_FLOAT_EQ(empty->image_index, 1.0f);
    sprite_store_clear();
}

// With the newer systems a sprite's own speed drives the animation: per game frame it multiplies
// the image speed; per second it is divided by the frame timer's rate.
TEST_F(Phases, AnimationFollowsTheSpriteSpeedWithTheNewerSystems)
{
    const bool saved_new = g_format.new_systems;
    const FrameTimer saved_timer = g_frame_timer;
    g_format.new_systems = true;
    g_frame_timer.fixed_rate = 30;
    const struct {
        int32_t speed_type;
        float speed, image_speed, after;
    } cases[] = {{1, 0.5f, 2, 1.0f}, {1, 3, 1, 3.0f}, {0, 15, 1, 0.5f}, {0, 60, 0.5f, 1.0f}};
    for (const auto& c : cases) {
        const int32_t index = sprite_add_empty();
        Sprite* sprite = sprite_get(index);
        ASSERT_NE(sprite, nullptr);
        sprite->frame_count = 8;
        sprite->speed_type = c.speed_type;
        sprite->speed = c.speed;
        Instance* i = make(0);
        i->sprite_index = index;
        i->image_speed = c.image_speed;
        instance_animation_advance(i);
        EXPECT_FLOAT_EQ(i->image_index, c.after) << c.speed_type << " " << c.speed;
    }
    // A sprite index the store does not hold advances a frame per image speed.
    Instance* missing = make(0);
    missing->sprite_index = 999;
    instance_animation_advance(missing);
    EXPECT_FLOAT_EQ(missing->image_index, 1.0f);
    sprite_store_clear();
    g_frame_timer = saved_timer;
    g_format.new_systems = saved_new;
}

TEST_F(Phases, HousekeepingKeepsTheActiveListInDepthOrder)
{
    Instance* a = make(0);
    Instance* b = make(0);
    Instance* c = make(0);
    c->depth = -10;
    a->depth = 5;
    g_depth_changes = {c, a};
    step_housekeeping();
    std::vector<Instance*> order;
    for (Instance* i = room.active.head; i; i = i->room_next) order.push_back(i);
    EXPECT_EQ(order, (std::vector<Instance*>{c, b, a}));
    EXPECT_TRUE(g_depth_changes.empty());
    // Deactivation moves an instance to the deactivated list at housekeeping.
    b->flags |= INSTANCE_DEACTIVATED;
    g_pending_activations.push_back(b);
    step_housekeeping();
    EXPECT_EQ(room.active.count, 2);
    EXPECT_EQ(room.deactivated.head, b);
    // A destroyed instance leaves the room and every pending list at the purge.
    a->flags |= INSTANCE_DESTROYED;
    g_depth_changes.push_back(a);
    room_purge_destroyed(&room);
    EXPECT_EQ(room.active.count, 1);
    EXPECT_TRUE(g_depth_changes.empty());
}

// Destroying or deactivating many instances at once takes them out of their objects' lists in one
// walk of each list: what stays keeps its creation order in the own and the with-descendants
// lists, and every instance leaves exactly the lists that held it. Sets small and large, spread
// and bunched, since a few are taken out one by one.
TEST_F(Phases, ManyInstancesLeavingAtOnceLeaveTheOthersInCreationOrder)
{
    auto own_list = [](int32_t o) { return object_instances(o)->own; };
    auto with_descendants = [](int32_t o) { return object_instances(o)->with_descendants; };
    auto lists_holding = [](const Instance* i) {
        int32_t n = 0;
        for (int32_t o = 0; o < 5; ++o) {
            for (const Instance* p : object_instances(o)->own) n += p == i;
            for (const Instance* p : object_instances(o)->with_descendants) n += p == i;
        }
        return n;
    };
    struct Case {
        const char* name;
        bool (*leaves)(size_t index);
        bool deactivate;
    };
    const Case cases[] = {
        {"every third destroyed", [](size_t k) { return k % 3 == 0; }, false},
        {"all but the last destroyed", [](size_t k) { return k != 39; }, false},
        {"the first three destroyed", [](size_t k) { return k < 3; }, false},
        {"every other deactivated", [](size_t k) { return k % 2 == 1; }, true},
        {"all deactivated", [](size_t) { return true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Instance*> made, kept, leaving;
        for (size_t k = 0; k < 40; ++k) made.push_back(make(int32_t(k % 5)));
        for (size_t k = 0; k < made.size(); ++k) (c.leaves(k) ? leaving : kept).push_back(made[k]);
        // What each list should hold afterwards: its entries that stay, in the order they stood.
        std::vector<std::vector<Instance*>> own_after, all_after;
        for (int32_t o = 0; o < 5; ++o) {
            auto keep = [&](std::vector<Instance*> list) {
                std::erase_if(list, [&](Instance* i) { return std::count(leaving.begin(), leaving.end(), i) != 0; });
                return list;
            };
            own_after.push_back(keep(own_list(o)));
            all_after.push_back(keep(with_descendants(o)));
        }
        if (c.deactivate) {
            for (Instance* i : leaving) {
                i->flags |= INSTANCE_DEACTIVATED;
                g_pending_activations.push_back(i);
            }
            step_housekeeping();
            EXPECT_EQ(room.deactivated.count, int32_t(leaving.size()));
        } else {
            for (Instance* i : leaving) i->flags |= INSTANCE_DESTROYED;
            g_depth_changes = {leaving.front(), kept.back()};
            room_purge_destroyed(&room);
            EXPECT_EQ(g_depth_changes, (std::vector<Instance*>{kept.back()}));
            g_depth_changes.clear();
        }
        EXPECT_EQ(room.active.count, int32_t(kept.size()));
        for (int32_t o = 0; o < 5; ++o) {
            EXPECT_EQ(own_list(o), own_after[size_t(o)]) << "object " << o;
            EXPECT_EQ(with_descendants(o), all_after[size_t(o)]) << "object " << o;
        }
        for (Instance* i : kept) EXPECT_EQ(i->object_list_entries, lists_holding(i));
        if (c.deactivate) {
            for (Instance* i : leaving) EXPECT_EQ(i->object_list_entries, 0);
        }
        room_destroy(&room);
        object_instances_clear_all();
        room_init(&room);
        room_set_current(&room);
    }
}

TEST_F(Phases, TimelinesRunTheirMomentsByPositionAndSpeed)
{
    const int32_t index = timeline_add();
    Timeline* t = timeline_get(index);
    ASSERT_NE(t, nullptr);
    // Moments at 0, 1 and 2 whose handlers hand their runs to the test; a moment runs with its
    // time (here its index) as the running event's number.
    for (double time : {0.0, 1.0, 2.0}) timeline_moment_add(t, time);
    for (int32_t m = 0; m < timeline_moment_count(t); ++m) {
        EventCode* handler = timeline_action_code(t->actions[size_t(m)]);
        ASSERT_NE(handler, nullptr);
        handler->code = new CodeObject();
        handler->code->native_entry = &handler_table::HANDLER_CODE;
    }
    static std::vector<std::pair<int32_t, int32_t>> moments;  // instance id, moment
    static float jump_to = -1;
    handler_table::g_run = [](Instance* self, ScriptObject*, int32_t, int32_t moment) {
        moments.emplace_back(self->id, moment);
        if (jump_to >= 0) instance_timeline_position_set(self, jump_to);
    };
    auto last_for = [](Instance* i) {
        int32_t m = -1;
        for (auto& [id, moment] : moments)
            if (id == i->id) m = moment;
        return m;
    };
    auto run = [&](Instance* i, float speed, bool loops, int steps) {
        moments.clear();
        instance_timeline_position_set(i, 0);
        instance_timeline_previous_set(i, 0);
        i->extra_state->timeline_index = index;
        i->extra_state->timeline_speed = speed;
        i->flags |= INSTANCE_TIMELINE_RUNNING;
        if (loops) i->flags |= INSTANCE_TIMELINE_LOOPS;
        std::vector<int32_t> out;
        for (int s = 0; s < steps; ++s) {
            moments.clear();
            timelines_step();
            out.push_back(last_for(i));
        }
        return out;
    };
    Instance* a = make(0);
    EXPECT_EQ(instance_timeline_speed(a), INSTANCE_TIMELINE_SPEED_DEFAULT);
    EXPECT_EQ(instance_timeline_position(a), INSTANCE_TIMELINE_POSITION_DEFAULT);
    EXPECT_EQ(run(a, 1.0f, true, 5), (std::vector<int32_t>{0, 1, 2, 0, 1}));
    Instance* b = make(0);
    EXPECT_EQ(run(b, 0.5f, false, 4), (std::vector<int32_t>{0, -1, 1, -1}));
    Instance* c = make(0);
    EXPECT_EQ(run(c, 1.0f, false, 4), (std::vector<int32_t>{0, 1, 2, -1}));
    EXPECT_EQ(instance_timeline_position(c), 4.0f);
    // Backwards from 2 with looping.
    Instance* d = make(0);
    moments.clear();
    run(d, -1.0f, true, 0);
    instance_timeline_position_set(d, 2);
    std::vector<int32_t> back;
    for (int s = 0; s < 4; ++s) {
        moments.clear();
        timelines_step();
        back.push_back(last_for(d));
    }
    EXPECT_EQ(back, (std::vector<int32_t>{2, 1, 0, 2}));  // -1 wraps to the last moment's time
    EXPECT_EQ(instance_timeline_position(d), 1.0f);
    // A moment that sets the position keeps it: the speed is not added afterwards.
    for (Instance* i : {a, b, c, d}) i->flags &= ~uint32_t(INSTANCE_TIMELINE_RUNNING);
    Instance* e = make(0);
    jump_to = 10;
    run(e, 1.0f, false, 1);
    EXPECT_EQ(instance_timeline_position(e), 10.0f);
    jump_to = -1;
    timeline_store_free();
}

TEST_F(Phases, ViewEventsFollowTheViewRectangleTurnedOrNot)
{
    g_handlers = {{0, 7, 40}, {0, 7, 50}, {0, 7, 41}};
    handler_table::set_handlers(g_handlers);
    room.width = room.height = 1000;
    room.views_enabled = 1;
    room.views[0].visible = 1;
    room.views[0].view_width = room.views[0].view_height = 100;
    room.views[1].visible = 1;  // 100 x 100 at (200, 200), turned 45 degrees about its centre
    room.views[1].view_x = room.views[1].view_y = 200;
    room.views[1].view_width = room.views[1].view_height = 100;
    room.views[1].angle = 45;
    Instance* in = make(0, 50, 50);
    Instance* out = make(0, 150, 50);
    Instance* edge = make(0, 0, 0);  // a box across the view's right edge
    edge->sprite_index = 0;
    edge->bbox_left = 90, edge->bbox_right = 110, edge->bbox_top = 10, edge->bbox_bottom = 20;
    Instance* corner = make(0, 205, 205);  // inside the turned view's bounding box, outside the view
    Instance* centre = make(0, 250, 250);
    auto fired = [](int32_t number, Instance* i) {
        for (auto& r : g_runs)
            if (std::get<1>(r) == number && std::get<2>(r) == i->id) return true;
        return false;
    };
    other_events_step();
    other_events_step();
    EXPECT_FALSE(fired(40, in));
    EXPECT_TRUE(fired(40, out));
    EXPECT_FALSE(fired(40, edge));
    EXPECT_TRUE(fired(50, edge));
    EXPECT_FALSE(fired(50, in));  // no sprite or mask: no boundary event
    EXPECT_TRUE(fired(41, corner));
    EXPECT_FALSE(fired(41, centre));
    int out_count = 0;
    for (auto& r : g_runs) out_count += std::get<1>(r) == 40 && std::get<2>(r) == out->id;
    EXPECT_EQ(out_count, 2);  // every step while outside
}

TEST_F(Phases, AnInstanceRemovedBeforeItsDeactivationAppliesLeavesTheRightList)
{
    Instance* a = make(0);
    Instance* b = make(0);
    Instance* c = make(0);
    b->flags |= INSTANCE_DEACTIVATED;  // flagged this phase, still in the active list
    g_pending_activations.push_back(b);
    room_instance_remove(&room, b);
    EXPECT_EQ(room.active.count, 2);
    EXPECT_EQ(room.active.head, a);
    EXPECT_EQ(a->room_next, c);
    EXPECT_EQ(room.active.tail, c);
    EXPECT_EQ(room.deactivated.count, 0);
    EXPECT_TRUE(g_pending_activations.empty());
}

TEST_F(Phases, AsynchronousEventsFireOnlyForTheirNumbersAndPastTheGate)
{
    g_handlers = {{0, 7, 62}, {0, 7, 65}, {0, 7, 68}};
    handler_table::set_handlers(g_handlers);
    Instance* i = make(0);
    g_room_request = 4;  // a pending change does not hold asynchronous results back
    for (int32_t n : {65, 68, 62}) async_event_fire(n);
    EXPECT_EQ(g_runs, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{7, 62, i->id}}));
}
