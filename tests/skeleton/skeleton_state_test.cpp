// tests/skeleton/skeleton_state_test.cpp: skeleton states of instances: posing turns frames into
// mixer time as a python3 model of the frame rules says, fires the animation-update and
// animation-event events, survives scripts that drop the state mid-pose, and the track queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "input/gesture_events.h"
#include "system/runtime_builtins.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/instance.h"
#include "runtime/text.h"
#include "runtime/world_services.h"
#include "skeleton/animation.h"
#include "skeleton/animation_state.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_sprite_slots.h"
#include "skeleton/skeleton_state.h"
#include "world/instances/instance_state.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace {

std::string fixture_script()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py";
}

// The frame rules of a pose, written apart from the player: the mixer's advance in seconds and the
// new direction, for a stored frame, a stored direction and a new frame over an animation of h
// frames lasting `duration` seconds.
const char* kModel = R"(
import sys
def wrap(x, n):
    r = x % n
    return r
h, duration = float(sys.argv[1]), float(sys.argv[2])
for case in sys.argv[3:]:
    e0, d0, f = [float(v) for v in case.split(',')]
    D, E = wrap(f, h), wrap(e0, h)
    nd = (D > E) - (D < E) if abs(D - E) < h * 0.5 else 0
    if d0 > 0 and D < E: D += h
    if E - D >= h - 1: D += h
    print('%.6f %d' % ((D - E) / h * duration, nd))
)";

struct Performed {
    Instance* instance;
    int32_t number;
    std::string map;  // the event map's five values, for animation events
};
std::vector<Performed> g_performed;
// What a script does inside the events: nothing, or drop the instance's state (a sprite change).
SkeletonSpriteState** g_drop_in = nullptr;
int32_t g_drop_on = -1;
// Or copy another instance onto the one being posed.
Instance* g_copy_from = nullptr;

std::string map_values(int32_t map)
{
    DsMap* m = ds_map_get(map);
    if (!m) return "no map";
    std::ostringstream out;
    for (const char* key : {SKELETON_EVENT_KEY_NAME, SKELETON_EVENT_KEY_TRACK, SKELETON_EVENT_KEY_INTEGER,
                            SKELETON_EVENT_KEY_FLOAT, SKELETON_EVENT_KEY_STRING}) {
        ScriptValue k = script_values::text(key);
        DsMapEntry* e = ds_map_find(m, &k);
        value_release(&k);
        if (!e) out << key << "=missing ";
        else if (value_kind(&e->value) == VALUE_STRING) out << key << "=" << e->value.text->text << " ";
        else out << key << "=" << value_as_real(&e->value) << " ";
    }
    return out.str();
}

bool record_event(Instance* self, ScriptObject*, int32_t type, int32_t number)
{
    EXPECT_EQ(type, 7);
    g_performed.push_back({self, number, number == SKELETON_ANIMATION_EVENT ? map_values(g_event_data_map) : ""});
    if (number == g_drop_on && g_copy_from) instance_copy(self, g_copy_from, false);
    if (number == g_drop_on && g_drop_in && *g_drop_in) {
        skeleton_state_destroy(*g_drop_in);
        *g_drop_in = nullptr;
    }
    return true;
}

class SkeletonStateTest : public ::testing::Test {
protected:
    WorldServices saved_services;
    HookTableScope<InstanceWorldHooks> instance_world_scope{g_instance_world};
    void SetUp() override
    {
        dir = make_temp_dir("skstate");
        std::string out;
        ASSERT_TRUE(python_run(fixture_script(), {"write", dir, "2"}, out)) << out;
        asset = new SkeletonAsset;
        ASSERT_TRUE(skeleton_asset_read_files(*asset, "puppet", (dir + "/").c_str()));
        // Mechanism test: the world's event call is a fake that records the skeleton events.
        saved_services = g_world_services;
        g_world_services.event_perform = record_event;
        g_instance_world.skeleton_state_destroy = skeleton_state_destroy;
        g_performed.clear();
    }
    void TearDown() override
    {
        g_world_services = saved_services;
        g_drop_in = nullptr;
        g_drop_on = -1;
        g_copy_from = nullptr;
        skeleton_asset_destroy(asset);
    }
    static float track_time(const SkeletonSpriteState& s) { return mixer_current(s.mixer, 0)->track_time; }
    std::string dir;
    SkeletonAsset* asset = nullptr;
};

TEST_F(SkeletonStateTest, FrameChangesAdvanceTheMixerAsTheModelSays)
{
    const struct {
        float from;
        int32_t direction;
        float to;
    } cases[] = {{29, 1, 31}, {29, 0, 31}, {29, 0, 0}, {10, 1, 0}, {20, 0, 5}, {3, 0, 4}, {4, -1, 3}, {0, 0, 0}};
    std::vector<std::string> args = {"30", "1"};
    for (const auto& c : cases) args.push_back(std::to_string(c.from) + "," + std::to_string(c.direction) + "," +
                                               std::to_string(c.to));
    std::string out;
    ASSERT_TRUE(python_run_code(kModel, args, out)) << out;
    std::istringstream model(out);
    for (const auto& c : cases) {
        double advance = 0;
        int32_t direction = 0;
        model >> advance >> direction;
        SkeletonSpriteState* s = skeleton_state_init(asset);
        ASSERT_EQ(skeleton_track_length_frames(*s, nullptr, 0), 30.0f);
        s->frame = c.from;
        s->direction = c.direction;
        s->pose_dirty = true;
        const float before = track_time(*s);
        skeleton_pose(*s, c.to, 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_NEAR(track_time(*s) - before, advance, 1e-5) << c.from << " -> " << c.to << " dir " << c.direction;
        EXPECT_EQ(s->direction, direction) << c.from << " -> " << c.to;
        skeleton_state_destroy(s);
    }
}

TEST_F(SkeletonStateTest, PoseTransformsDirtyFlagAndEvents)
{
    SkeletonSpriteState* s = skeleton_state_init(asset);
    Instance* instance = instance_init(0, 0, 100001, -1, false);
    skeleton_pose(*s, 3, 10, 20, -2, 0.5f, 30, instance, nullptr);
    // A negative x scale mirrors through the skeleton's scale; the root keeps a positive scale.
    EXPECT_EQ(s->skeleton->scale_x, -1.0f);
    EXPECT_EQ(s->skeleton->scale_y, 1.0f);
    EXPECT_EQ(s->skeleton->root->scale_x, 2.0f);
    EXPECT_EQ(s->skeleton->root->scale_y, 0.5f);
    EXPECT_EQ(s->skeleton->root->rotation, -30.0f);
    EXPECT_EQ(s->skeleton->x, 10.0f);
    ASSERT_EQ(g_performed.size(), 1u);
    EXPECT_EQ(g_performed[0].number, SKELETON_ANIMATION_UPDATE_EVENT);

    // The same pose again: no mixer time, but the update event fires again.
    const float t = track_time(*s);
    skeleton_pose(*s, 3, 10, 20, -2, 0.5f, 30, instance, nullptr);
    EXPECT_EQ(track_time(*s), t);
    EXPECT_EQ(g_performed.size(), 2u);

    // A track position set re-poses at unchanged values: the body bone follows the new time.
    skeleton_track_position_set(*s, 0, 15);
    EXPECT_TRUE(s->pose_dirty);
    EXPECT_NEAR(skeleton_track_position_frames(*s, 0), 15.0f, 1e-4);
    skeleton_pose(*s, 3, 10, 20, -2, 0.5f, 30, nullptr, nullptr);
    EXPECT_FALSE(s->pose_dirty);
    EXPECT_NEAR(skeleton_find_bone(s->skeleton, "body")->rotation, 90.0f + 45.0f, 1e-3);

    // Crossing the event's key (0.5 s = frame 15) with an instance delivers the animation event.
    skeleton_state_destroy(s);
    s = skeleton_state_init(asset);
    g_performed.clear();
    skeleton_pose(*s, 10, 10, 20, -2, 0.5f, 30, instance, nullptr);
    skeleton_pose(*s, 20, 10, 20, -2, 0.5f, 30, instance, nullptr);
    g_performed.erase(g_performed.begin());
    ASSERT_EQ(g_performed.size(), 2u);
    EXPECT_EQ(g_performed[0].number, SKELETON_ANIMATION_EVENT);
    EXPECT_EQ(g_performed[0].map, "name=step track=0 integer=3 float=0.5 string=tap ");
    EXPECT_EQ(g_performed[1].number, SKELETON_ANIMATION_UPDATE_EVENT);
    EXPECT_EQ(g_event_data_map, -1);
    // Without an instance the same crossing is ignored.
    skeleton_state_destroy(s);
    s = skeleton_state_init(asset);
    g_performed.clear();
    skeleton_pose(*s, 10, 10, 20, -2, 0.5f, 30, nullptr, nullptr);
    skeleton_pose(*s, 20, 10, 20, -2, 0.5f, 30, nullptr, nullptr);
    EXPECT_TRUE(g_performed.empty());
    skeleton_state_destroy(s);
    instance_delete(instance);
}

// A script that drops the state inside either event leaves the pose to finish on a live state,
// which is freed when the pose returns (ASan would see a use after free otherwise).
TEST_F(SkeletonStateTest, StatesDroppedByEventsOutliveTheirPose)
{
    Instance* instance = instance_init(0, 0, 100002, -1, false);
    for (int32_t event : {SKELETON_ANIMATION_UPDATE_EVENT, SKELETON_ANIMATION_EVENT}) {
        SkeletonSpriteState* s = skeleton_state_init(asset);
        g_drop_in = &s;
        g_drop_on = event;
        skeleton_pose(*s, 10, 0, 0, 1, 1, 0, nullptr, nullptr);
        skeleton_pose(*s, 20, 0, 0, 1, 1, 0, instance, nullptr);
        EXPECT_EQ(s, nullptr) << event;
    }
    // A copy onto the instance inside either event replaces its state (the old one outlives the pose).
    g_drop_in = nullptr;
    Instance* source = instance_init(0, 0, 100005, -1, false);
    source->skeleton_state = skeleton_state_init(asset);
    skeleton_animation_set(*source->skeleton_state, "idle");
    for (int32_t event : {SKELETON_ANIMATION_UPDATE_EVENT, SKELETON_ANIMATION_EVENT}) {
        skeleton_state_destroy(instance->skeleton_state);
        instance->skeleton_state = skeleton_state_init(asset);
        SkeletonSpriteState* posed = instance->skeleton_state;
        g_copy_from = source;
        g_drop_on = event;
        skeleton_pose(*posed, 10, 0, 0, 1, 1, 0, nullptr, nullptr);
        skeleton_pose(*posed, 20, 0, 0, 1, 1, 0, instance, nullptr);
        ASSERT_NE(instance->skeleton_state, nullptr) << event;
        EXPECT_STREQ(skeleton_track_animation_name(*instance->skeleton_state, 0), "idle") << event;
        g_copy_from = nullptr;
    }
    instance_delete(source);
    instance_delete(instance);
}

TEST_F(SkeletonStateTest, QueriesAnimationsSkinsAndEmptyDefinitions)
{
    SkeletonSpriteState* s = skeleton_state_init(asset);
    EXPECT_STREQ(skeleton_track_animation_name(*s, 0), "walk");
    EXPECT_EQ(skeleton_animation_frames(*s, "idle"), 60);
    EXPECT_EQ(skeleton_animation_frames(*s, "nothing"), 0);
    EXPECT_EQ(skeleton_animation_duration(*s, "idle"), 2.0f);
    skeleton_animation_set(*s, "idle");
    EXPECT_STREQ(skeleton_track_animation_name(*s, 0), "idle");
    skeleton_animation_set(*s, "nothing");
    EXPECT_STREQ(skeleton_track_animation_name(*s, 0), "idle");
    skeleton_track_animation_set(*s, nullptr, 1);  // no first-animation default off track 0
    EXPECT_STREQ(skeleton_track_animation_name(*s, 1), "");
    skeleton_track_animation_set(*s, "walk", 1);
    EXPECT_STREQ(skeleton_track_animation_name(*s, 1), "walk");
    EXPECT_EQ(s->current->name, std::string("idle"));
    skeleton_track_clear(*s, 1);
    EXPECT_STREQ(skeleton_track_animation_name(*s, 1), "");
    EXPECT_STREQ(skeleton_track_animation_name(*s, -1), "");
    EXPECT_EQ(skeleton_track_position_frames(*s, 99), 0.0f);

    // A copy plays the same animation, shows the same attachments and stands where the source stands.
    skeleton_set_attachment(s->skeleton, "head", "hat");
    skeleton_pose(*s, 7, 5, 6, 2, 3, 45, nullptr, nullptr);
    auto* copy = new SkeletonSpriteState;
    skeleton_state_copy(*copy, *s);
    EXPECT_STREQ(skeleton_track_animation_name(*copy, 0), "idle");
    EXPECT_STREQ(skeleton_find_slot(copy->skeleton, "head")->attachment->name, "hat");
    EXPECT_EQ(copy->skeleton->root->scale_y, 3.0f);
    EXPECT_EQ(copy->skeleton->root->rotation, -45.0f);
    EXPECT_EQ(copy->frame, 7.0f);
    skeleton_state_destroy(copy);
    skeleton_state_destroy(s);

    // A definition without animations poses at any time to frame 0.
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    const char text[] = "{\"bones\":[{\"name\":\"root\"}]}";
    SkeletonAsset bare;
    bare.definition = skeleton_json_read(reader, text, sizeof text - 1);
    ASSERT_NE(bare.definition, nullptr);
    SkeletonSpriteState* b = skeleton_state_init(&bare);
    skeleton_pose_at_time(*b, 3.0f, 1, 2, 1, 1, 0);
    EXPECT_EQ(b->frame, 0.0f);
    EXPECT_EQ(b->skeleton->x, 1.0f);
    skeleton_state_destroy(b);
    skeleton_definition_destroy(bare.definition);
    skeleton_reader_destroy(reader);
}

// A fresh state's first pose runs even at the state's starting values (frame 0 at the origin, scale
// 1, no angle): its bones stand as those of a state posed there from elsewhere.
TEST_F(SkeletonStateTest, AFreshStatePosesAtItsStartingValues)
{
    const bool was_y_down = runtime_get_y_down();
    runtime_set_y_down(true);
    SkeletonSpriteState* fresh = skeleton_state_init(asset);
    SkeletonSpriteState* moved = skeleton_state_init(asset);
    skeleton_pose(*moved, 0, 5, 5, 1, 1, 0, nullptr, nullptr);
    skeleton_pose(*moved, 0, 0, 0, 1, 1, 0, nullptr, nullptr);
    skeleton_pose(*fresh, 0, 0, 0, 1, 1, 0, nullptr, nullptr);
    for (const char* name : {"root", "body", "head"}) {
        const Bone* a = skeleton_find_bone(fresh->skeleton, name);
        const Bone* b = skeleton_find_bone(moved->skeleton, name);
        EXPECT_EQ(a->world_x, b->world_x) << name;
        EXPECT_EQ(a->world_y, b->world_y) << name;
        EXPECT_EQ(a->a, b->a) << name;
        EXPECT_EQ(a->d, b->d) << name;
    }
    skeleton_state_destroy(fresh);
    skeleton_state_destroy(moved);
    runtime_set_y_down(was_y_down);
}

// Slot attachments by name across two skins: the current skin's first, else another skin's.
TEST_F(SkeletonStateTest, SlotAttachmentsComeFromAnySkin)
{
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    const char text[] = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"a"}],
"skins":{"default":{"s":{"a":{"type":"point"},"both":{"type":"point","x":1}}},
"red":{"s":{"b":{"type":"point"},"both":{"type":"point","x":2}}}}})";
    SkeletonAsset two;
    two.definition = skeleton_json_read(reader, text, sizeof text - 1);
    ASSERT_NE(two.definition, nullptr);
    SkeletonSpriteState* state = skeleton_state_init(&two);
    const Slot* slot = skeleton_find_slot(state->skeleton, "s");
    const struct {
        const char* what;
        const char* slot;
        const char* name;
        bool custom_only;
        const char* shown;
        float x;  // the point's x tells the two "both" apart
    } cases[] = {
        {"only in the other skin", "s", "b", false, "b", 0},
        {"in both: the current skin's", "s", "both", false, "both", 1},
        {"custom only: none of that name", "s", "a", true, "both", 1},
        {"unknown name keeps it", "s", "zz", false, "both", 1},
        {"unknown slot", "t", "a", false, "both", 1},
        {"back to the first", "s", "a", false, "a", 0},
        {"null clears", "s", nullptr, false, "", 0},
    };
    for (const auto& c : cases) {
        skeleton_slot_attachment_set(*state, c.slot, c.name, c.custom_only);
        EXPECT_STREQ(skeleton_slot_attachment_name(*state, "s"), c.shown) << c.what;
        if (slot->attachment) {
            EXPECT_EQ(static_cast<const PointAttachment*>(slot->attachment)->x, c.x) << c.what;
        }
    }
    EXPECT_STREQ(skeleton_attachment_find(*state, "s", "b"), "b");
    EXPECT_EQ(skeleton_attachment_find(*state, "s", "c"), nullptr);
    skeleton_skin_set(*state, "red");
    skeleton_slot_attachment_set(*state, "s", "both", false);
    EXPECT_EQ(static_cast<const PointAttachment*>(slot->attachment)->x, 2.0f);
    skeleton_state_destroy(state);
    skeleton_definition_destroy(two.definition);
    skeleton_reader_destroy(reader);
}

}  // namespace
