// tests/world/instance_state_test.cpp: instance setters, copy, change of object, path-state setters, the room's sorted instance list and the instance id map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/chunk_container.h"
#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/hooks/hook_install.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

namespace {

// Objects 0 (solid, depth 5, sprite 1) and 1 (visible, persistent, depth -2, sprite 2, mask 3).
class State : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_install();
        // Mechanism test: the two objects and their sprites are set up by hand. Sprite 1 has 3
        // frames, sprite 2 has 5, others do not exist.
        sprite_store_clear();
        sprite_store_resize(3);
        sprite_store_fill(1, "three")->frame_count = 3;
        sprite_store_fill(2, "five")->frame_count = 5;
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = false;
        g_instance_world.set_object = [](Instance* i, int32_t o, bool) { instance_set_object(i, o, false); };
        object_table_clear();
        ObjectDefinition* a = object_init(0);
        a->flags = OBJECT_SOLID;
        a->depth = 5;
        a->sprite = 1;
        object_table_insert(0, a);
        ObjectDefinition* b = object_init(1);
        b->flags = OBJECT_VISIBLE | OBJECT_PERSISTENT;
        b->depth = -2;
        b->sprite = 2;
        b->mask_sprite = 3;
        object_table_insert(1, b);
        g_objects.count = 2;
        room_init(&room);
        room_set_current(&room);
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
        path_store_clear();
    }
    void TearDown() override
    {
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        object_table_clear();
        sprite_store_clear();
        handler_table::g_run = nullptr;
        g_format.new_systems = saved_new_systems;
        path_store_clear();
        pending_lists_reset();
        hooks_install();  // back to the hooks the program installs at start-up
    }
    static bool among(int32_t object, Instance* i)
    {
        const ObjectInstances* lists = object_instances(object);
        return lists && std::find(lists->own.begin(), lists->own.end(), i) != lists->own.end();
    }
    bool saved_new_systems = false;
    Room room;
};

TEST_F(State, Setters)
{
    Instance* i = room_instance_create(&room, 10, 20, 0);

    // Identity transform bit.
    instance_set_xscale(i, 2);
    EXPECT_FALSE(i->flags & INSTANCE_IDENTITY_TRANSFORM);
    instance_set_xscale(i, 1);
    EXPECT_TRUE(i->flags & INSTANCE_IDENTITY_TRANSFORM);
    instance_set_angle(i, 10);
    EXPECT_FALSE(i->flags & INSTANCE_IDENTITY_TRANSFORM);
    instance_set_angle(i, 0);
    i->alpha = 0.5f;
    instance_set_yscale(i, 3);
    instance_set_yscale(i, 1);
    EXPECT_FALSE(i->flags & INSTANCE_IDENTITY_TRANSFORM);  // alpha is not 1

    // Image index against the new sprite's frames.
    struct SpriteCase {
        float image_index;
        int32_t sprite;
        float expect;
    };
    const SpriteCase sprites[] = {{4.5f, 1, 0}, {4.5f, 2, 4.5f}, {4.99f, 2, 4.99f}, {5, 2, 0}, {2.5f, -1, 0}, {0.5f, 7, 0}};
    for (const SpriteCase& c : sprites) {
        i->sprite_index = 99;
        i->image_index = c.image_index;
        i->last_frame_count = 4;
        instance_set_sprite(i, c.sprite);
        EXPECT_EQ(i->image_index, c.expect) << c.sprite << " " << c.image_index;
        EXPECT_EQ(i->last_frame_count, -1.0f);
        EXPECT_EQ(i->sprite_index, c.sprite);
    }

    // Direction: floating remainder of 360, sign kept; the speeds follow.
    const float directions[][2] = {{450, 90}, {-90, -90}, {720, 0}, {-450, -90}, {359.5f, 359.5f}};
    i->speed = 2;
    for (const auto& d : directions) {
        instance_set_direction(i, d[0]);
        EXPECT_EQ(i->direction, d[1]) << d[0];
    }
    instance_set_direction(i, 450);
    EXPECT_EQ(i->horizontal_speed, 0.0f);
    EXPECT_EQ(i->vertical_speed, -2.0f);
    instance_set_hspeed(i, 0);
    instance_set_vspeed(i, -3);
    EXPECT_EQ(i->direction, 90.0f);
    EXPECT_EQ(i->speed, 3.0f);
    instance_set_speed(i, 1);
    EXPECT_EQ(i->vertical_speed, -1.0f);

    // Position: unchanged values change nothing.
    i->flags &= ~uint32_t(INSTANCE_BBOX_STALE);
    instance_set_position(i, i->x, i->y);
    EXPECT_FALSE(i->flags & INSTANCE_BBOX_STALE);
    instance_set_position(i, 11, 20);
    EXPECT_TRUE(i->flags & INSTANCE_BBOX_STALE);
    i->flags &= ~uint32_t(INSTANCE_BBOX_STALE);
    instance_set_mask(i, 4);
    EXPECT_TRUE(i->flags & INSTANCE_BBOX_STALE);

    // Alarms outside 0..11.
    instance_alarm_set(i, 11, 7);
    instance_alarm_set(i, 12, 9);
    instance_alarm_set(i, -1, 9);
    EXPECT_EQ(instance_alarm_get(i, 11), 7);
    EXPECT_EQ(instance_alarm_get(i, 12), -1);
    EXPECT_EQ(instance_alarm_get(i, -1), -1);

    // Deactivation marks both snapshots stale only when the bit changes.
    g_active_snapshot_stale = g_deactivated_snapshot_stale = false;
    instance_set_deactivated(i, false);
    EXPECT_FALSE(g_active_snapshot_stale);
    instance_set_deactivated(i, true);
    EXPECT_TRUE(g_active_snapshot_stale && g_deactivated_snapshot_stale);
    instance_set_deactivated(i, false);

    // Path-state setters make the state and clamp the positions.
    Instance* j = room_instance_create(&room, 0, 0, 0);
    EXPECT_EQ(j->extra_state, nullptr);
    instance_path_set_position(j, 1.5f);
    ASSERT_NE(j->extra_state, nullptr);
    EXPECT_EQ(j->extra_state->path_position, 1.0f);
    instance_path_set_previous_position(j, -2);
    EXPECT_EQ(j->extra_state->path_previous_position, 0.0f);
    instance_path_set_speed(j, -4);
    instance_path_set_scale(j, -1);
    instance_path_set_end_action(j, 9);
    EXPECT_EQ(j->extra_state->path_speed, -4.0f);
    EXPECT_EQ(j->extra_state->path_scale, -1.0f);
    EXPECT_EQ(j->extra_state->path_end_action, 9);
    // The index and origin setters store their value unchanged, each making the state on its own.
    using Extra = const InstanceExtraState&;
    const struct {
        void (*set)(Instance*);
        float (*get)(Extra);
        float expect;
    } alone[] = {
        {[](Instance* k) { instance_path_set_index(k, -7); }, [](Extra e) { return float(e.path_index); }, -7},
        {[](Instance* k) { instance_path_set_origin_x(k, -3.5f); }, [](Extra e) { return e.path_origin_x; }, -3.5f},
        {[](Instance* k) { instance_path_set_origin_y(k, 1e6f); }, [](Extra e) { return e.path_origin_y; }, 1e6f},
    };
    for (const auto& c : alone) {
        Instance* k = room_instance_create(&room, 0, 0, 0);
        ASSERT_EQ(k->extra_state, nullptr);
        c.set(k);
        ASSERT_NE(k->extra_state, nullptr);
        EXPECT_EQ(c.get(*k->extra_state), c.expect);
    }
}

TEST_F(State, CopyKeepsThePathButNotItsOrigin)
{
    const int32_t line = path_add();
    path_add_point(path_get(line), 0, 0, 100);
    path_add_point(path_get(line), 100, 0, 100);
    Instance* s = room_instance_create(&room, 50, 60, 0);
    instance_path_start(s, line, 4, 2, 30, true, 1);
    s->extra_state->path_position = 0.25f;
    s->alarms[3] = 17;
    s->friction = 0.5f;
    s->flags |= INSTANCE_BBOX_STALE;
    Instance* t = instance_init(0, 0, 200000, 1, false);
    instance_copy(t, s, false);
    EXPECT_EQ(t->id, s->id);
    EXPECT_EQ(t->x, 50.0f);
    EXPECT_EQ(t->friction, 0.5f);
    EXPECT_EQ(t->alarms[3], 17);
    EXPECT_EQ(t->flags, s->flags);
    EXPECT_EQ(t->object, s->object);
    ASSERT_NE(t->extra_state, nullptr);
    EXPECT_EQ(t->extra_state->path_index, line);
    EXPECT_EQ(t->extra_state->path_position, 0.25f);
    EXPECT_EQ(t->extra_state->path_speed, 4.0f);
    EXPECT_EQ(t->extra_state->path_scale, 2.0f);
    EXPECT_EQ(t->extra_state->path_end_action, 1);
    EXPECT_EQ(t->extra_state->path_origin_x, 0.0f);  // its own new state
    EXPECT_EQ(t->extra_state->path_origin_y, 0.0f);
    EXPECT_EQ(s->extra_state->path_origin_x, 50.0f);
    EXPECT_FALSE(among(0, t));
    instance_delete(t);
}

TEST_F(State, ChangeOfObjectFinishesInTheHousekeeping)
{
    Instance* i = room_instance_create(&room, 0, 0, 0);
    ASSERT_TRUE(among(0, i));
    instance_change_object(i, 1);
    instance_change_object(i, 1);
    EXPECT_EQ(std::count(g_changed_instances.begin(), g_changed_instances.end(), i), 1);
    EXPECT_EQ(i->object_index, 1);
    EXPECT_EQ(i->old_object, object_get(0));
    EXPECT_EQ(i->mask_index, 3);
    EXPECT_EQ(i->depth, -2.0f);
    EXPECT_EQ(i->sprite_index, 2);
    EXPECT_FALSE(i->flags & INSTANCE_SOLID);
    EXPECT_TRUE(i->flags & INSTANCE_VISIBLE);
    EXPECT_TRUE(i->flags & INSTANCE_PERSISTENT);
    // Still among the old object's instances until the housekeeping.
    EXPECT_TRUE(among(0, i));
    EXPECT_FALSE(among(1, i));
    step_housekeeping();
    EXPECT_FALSE(among(0, i));
    EXPECT_TRUE(among(1, i));
    EXPECT_EQ(i->old_object, nullptr);
    EXPECT_EQ(i->list_depth, -2.0f);
}

TEST_F(State, SetObject)
{
    Instance* i = room_instance_create(&room, 0, 0, 1);
    instance_set_object(i, 0, true);
    EXPECT_EQ(i->object, object_get(0));
    EXPECT_TRUE(among(0, i));
    EXPECT_TRUE(i->flags & INSTANCE_SOLID);
    EXPECT_FALSE(i->flags & INSTANCE_VISIBLE);
    EXPECT_EQ(i->depth, 5.0f);
    // No definition: the instance leaves its object's lists and keeps no definition pointer.
    instance_set_object(i, 7, true);
    EXPECT_EQ(i->object, nullptr);
    EXPECT_EQ(i->object_index, 7);
    EXPECT_FALSE(among(0, i));
    EXPECT_EQ(i->depth, 5.0f);
    // -1 is stored as 0, but the definition is looked up by -1: none.
    instance_set_object(i, -1, true);
    EXPECT_EQ(i->object_index, 0);
    EXPECT_EQ(i->object, nullptr);
}

// The object lists skip the search for an instance that none of them holds. Object 1 is made a
// child of object 0 here, so an instance of 1 sits in three lists: its own and both objects'
// with-descendants lists. Taking it out of some of them (by the parent's index, or twice) must
// leave the others to a later removal, and an instance in no list is passed over harmlessly.
TEST_F(State, ObjectListsFollowEveryEntry)
{
    object_get(1)->parent = object_get(0);
    object_get(1)->parent_index = 0;
    auto in = [](const std::vector<Instance*>& list, Instance* i) {
        return int(std::count(list.begin(), list.end(), i));
    };
    Instance* a = instance_init(0, 0, 100001, 1, false);
    Instance* b = instance_init(0, 0, 100002, 1, false);
    object_instances_remove(1, a);  // in no list yet
    object_instances_add(1, a);
    object_instances_add(1, b);
    ObjectInstances* child = object_instances(1);
    ObjectInstances* parent = object_instances(0);
    ASSERT_TRUE(child && parent);
    EXPECT_EQ(in(child->own, a) + in(child->with_descendants, a) + in(parent->with_descendants, a), 3);

    // By the parent's index: only the parent's with-descendants entry goes.
    object_instances_remove(0, a);
    EXPECT_EQ(in(parent->with_descendants, a), 0);
    EXPECT_EQ(in(child->own, a), 1);
    EXPECT_EQ(in(child->with_descendants, a), 1);
    // By its own index: the rest goes; b stays in all three.
    object_instances_remove(1, a);
    EXPECT_EQ(in(child->own, a) + in(child->with_descendants, a), 0);
    EXPECT_EQ(in(child->own, b) + in(child->with_descendants, b) + in(parent->with_descendants, b), 3);
    // Again, and after joining twice and leaving once.
    object_instances_remove(1, a);
    object_instances_add(1, a);
    object_instances_add(1, a);
    object_instances_remove(1, a);
    EXPECT_EQ(in(child->own, a), 1);
    EXPECT_EQ(in(parent->with_descendants, a), 1);
    object_instances_remove(1, a);
    EXPECT_EQ(in(child->own, a) + in(child->with_descendants, a) + in(parent->with_descendants, a), 0);
    object_instances_remove(1, b);
    EXPECT_TRUE(child->own.empty() && child->with_descendants.empty() && parent->with_descendants.empty());
    instance_delete(a);
    instance_delete(b);
}

// An instance deleted while its object's lists still hold it (and its parent's) leaves them
// all, so no walk of the lists meets the freed instance.
TEST_F(State, DeletingAnInstanceTakesItOutOfItsObjectsLists)
{
    // Object 1 is a child of object 0, linked by hand as the object table does at load.
    object_get(1)->parent = object_get(0);
    object_get(1)->parent_index = 0;
    Instance* gone = instance_init(0, 0, 100001, 1, false);
    Instance* kept = instance_init(0, 0, 100002, 1, false);
    object_instances_add(1, gone);
    object_instances_add(1, kept);
    instance_delete(gone);
    const ObjectInstances* child = object_instances(1);
    const ObjectInstances* parent = object_instances(0);
    ASSERT_TRUE(child && parent);
    EXPECT_EQ(child->own, std::vector<Instance*>{kept});
    EXPECT_EQ(child->with_descendants, std::vector<Instance*>{kept});
    EXPECT_EQ(parent->with_descendants, std::vector<Instance*>{kept});
    instance_delete(kept);
    EXPECT_TRUE(child->own.empty() && child->with_descendants.empty() && parent->with_descendants.empty());
}

TEST_F(State, RoomPlacementCleanupAndLog)
{
    Instance* deep = room_instance_create_at_depth(&room, 0, 0, 0, 50);
    Instance* shallow = room_instance_create_at_depth(&room, 0, 0, 1, -50);
    Instance* plain = room_instance_create(&room, 0, 0, 0);  // the object's depth, 5
    EXPECT_EQ(room.active.head, shallow);
    EXPECT_EQ(shallow->room_next, plain);
    EXPECT_EQ(room.active.tail, deep);
    EXPECT_EQ(instance_find_by_id(deep->id), deep);
    EXPECT_TRUE(among(0, deep));

    Instance* built = instance_init(0, 0, 123456, 1, false);
    built->depth = 0;
    room_instance_add_existing(&room, built);
    EXPECT_EQ(plain->room_prev, built);
    EXPECT_EQ(instance_find_by_id(123456), built);
    EXPECT_TRUE(among(1, built));

    // Clean-up runs for the persistent instances only (object 1 is persistent).
    static std::vector<int32_t> cleaned;
    cleaned.clear();
    for (int32_t o : {0, 1})
        event_map_insert(object_get(o)->events, event_key(EVENT_CLEAN_UP, 0), handler_table::handler_new(o));
    handler_table::g_run = [](Instance* self, ScriptObject* other, int32_t t, int32_t) {
        EXPECT_EQ(static_cast<ScriptObject*>(self), other);
        if (t == EVENT_CLEAN_UP) cleaned.push_back(self->id);
    };
    room_persistent_cleanup(&room);
    EXPECT_EQ(cleaned, (std::vector<int32_t>{shallow->id, built->id}));

    TextBufferChannel log;
    room_log_instances(&room, &log);
    const std::string text = log.text ? log.text : "";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_NE(text.find(std::to_string(deep->id) + " depth 50"), std::string::npos) << text;
}

TEST(InstanceList, SortedByListDepthInInsertionOrder)
{
    RoomInstanceList list;
    std::vector<Instance*> made;
    for (float depth : {5.0f, 1.0f, 5.0f, 3.0f}) {
        Instance* i = instance_init(0, 0, 100001 + int32_t(made.size()), 0, false);
        i->depth = depth;
        instance_list_insert_sorted(list, i);
        made.push_back(i);
    }
    std::vector<Instance*> order;
    for (Instance* i = list.head; i; i = i->room_next) order.push_back(i);
    EXPECT_EQ(order, (std::vector<Instance*>{made[1], made[3], made[0], made[2]}));
    EXPECT_EQ(list.count, 4);
    // A depth changed without re-insertion does not move the instance, and the next insert
    // compares with the depth it was inserted at.
    made[0]->depth = -100;
    Instance* late = instance_init(0, 0, 100009, 0, false);
    late->depth = 4;
    instance_list_insert_sorted(list, late);
    EXPECT_EQ(late->room_next, made[0]);
    room_instance_list_unlink(list, made[1]);
    EXPECT_EQ(list.head, made[3]);
    EXPECT_EQ(made[1]->room_next, nullptr);
    EXPECT_EQ(made[1]->room_prev, nullptr);
    room_instance_list_unlink(list, made[2]);
    EXPECT_EQ(list.tail, made[0]);
    EXPECT_EQ(list.count, 3);
    while (list.head) room_instance_list_unlink(list, list.head);
    EXPECT_EQ(list.tail, nullptr);
    for (Instance* i : made) instance_delete(i);
    instance_delete(late);
}

// The id map against std::unordered_multimap over random inserts (duplicates included),
// removals (present and missing) and lookups.
TEST(InstanceIdMapDifferential, MatchesMultimap)
{
    InstanceIdMap map;
    instance_id_map_init(map);
    std::unordered_multimap<int32_t, Instance*> reference;
    std::mt19937 rng(27);
    auto fake = [](uintptr_t k) { return reinterpret_cast<Instance*>(k * 16); };
    auto values_of = [&](int32_t id) {
        std::vector<Instance*> v;
        for (InstanceIdNode* n = map.buckets[id & map.mask].first; n; n = n->next)
            if (n->key == id) v.push_back(n->value);
        return v;
    };
    for (int step = 0; step < 20000; ++step) {
        const int32_t id = 100000 + int32_t(rng() % 3000);
        const int op = int(rng() % 3);
        if (op == 0) {
            Instance* v = fake(uintptr_t(step) + 1);
            instance_id_map_insert(map, id, v);
            reference.emplace(id, v);
        } else if (op == 1) {
            const auto range = reference.equal_range(id);
            const bool present = range.first != range.second;
            std::vector<Instance*> before = values_of(id);
            EXPECT_EQ(instance_id_map_remove(map, id), present);
            // The first node of the id goes: the earliest inserted one still there.
            if (present) reference.erase(std::find_if(range.first, range.second, [&](auto& p) { return p.second == before[0]; }));
        } else {
            std::vector<Instance*> got = values_of(id), want;
            for (auto [a, b] = reference.equal_range(id); a != b; ++a) want.push_back(a->second);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << id;
        }
        ASSERT_EQ(map.count, int32_t(reference.size()));
    }
    // Bucket ends stay consistent.
    for (int32_t b = 0; b <= map.mask; ++b) {
        InstanceIdNode* last = nullptr;
        for (InstanceIdNode* n = map.buckets[b].first; n; n = n->next) last = n;
        EXPECT_EQ(map.buckets[b].last, last);
    }
    chained_map_clear(map, MAP_DISPOSE_NONE);
    EXPECT_EQ(map.count, 0);
    for (int32_t b = 0; b <= map.mask; ++b) EXPECT_EQ(map.buckets[b].first, nullptr);
    EXPECT_FALSE(instance_id_map_remove(map, 100001));
    mem_free(map.buckets);
}

TEST(InstanceIdMapDifferential, ClearDeletesValuesAndSetIdMoves)
{
    InstanceIdMap saved = g_instance_id_map;
    g_instance_id_map = InstanceIdMap{};
    instance_id_map_init(g_instance_id_map);
    Instance* a = instance_init(0, 0, 100001, 0, false);
    instance_id_map_insert(g_instance_id_map, a->id, a);
    instance_set_id(a, 100500, true);
    EXPECT_EQ(a->id, 100500);
    EXPECT_EQ(instance_find_by_id(100001), nullptr);
    EXPECT_EQ(instance_find_by_id(100500), a);
    instance_set_id(a, 100600, false);
    EXPECT_EQ(instance_find_by_id(100500), a);
    chained_map_clear(g_instance_id_map, MAP_DISPOSE_DELETE);  // deletes a (ASan checks it)
    EXPECT_EQ(g_instance_id_map.count, 0);
    mem_free(g_instance_id_map.buckets);
    g_instance_id_map = saved;
}

}  // namespace
