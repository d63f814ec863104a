// tests/skeleton/animation_state_test.cpp: the mixer's notice sequences, delays, queued entries,
// cross-fades and the short-way rotation mix, over skeletons read from small skeleton texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/animation_state.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"

namespace {

// Notices as text: "start a", "event a 0.95", ...
std::vector<std::string> g_notices;

void record(AnimationMixer*, int32_t notice, MixerTrack* entry, Event* event)
{
    static const char* const words[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
    std::string line = std::string(words[notice]) + " " + entry->animation->name;
    if (event) {
        char time[32];
        std::snprintf(time, sizeof time, " %g", static_cast<double>(event->time));
        line += time;
    }
    g_notices.push_back(line);
}

const char* const TEXT = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "slots": [{"name": "s", "bone": "arm"}],
  "events": {"tick": {}},
  "animations": {
    "a": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 170}, {"time": 1, "angle": 170}]}},
          "events": [{"time": 0.05, "name": "tick"}, {"time": 0.95, "name": "tick"}]},
    "b": {"bones": {"arm": {"rotate": [{"time": 0, "angle": -170}, {"time": 1, "angle": -170}]}}},
    "c": {"bones": {"arm": {"translate": [{"time": 0, "x": 10, "y": 0}, {"time": 2, "x": 30, "y": 0}]}}}
  }
})";

struct Fixture {
    SkeletonDefinition* definition;
    Skeleton* skeleton;
    MixTable* table;
    AnimationMixer* mixer;
    Fixture()
    {
        SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
        definition = skeleton_json_read(reader, TEXT, std::strlen(TEXT));
        EXPECT_NE(definition, nullptr) << reader->error;
        skeleton_reader_destroy(reader);
        skeleton = skeleton_create(definition);
        table = mix_table_create(definition);
        mixer = mixer_create(table);
        mixer->listener = record;
        g_notices.clear();
    }
    ~Fixture()
    {
        mixer_destroy(mixer);
        mix_table_destroy(table);
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    Animation* animation(const char* name) const { return skeleton_definition_find_animation(definition, name); }
    void step(float delta)
    {
        mixer_advance(mixer, delta);
        mixer_apply(mixer, skeleton);
    }
    float rotation() const { return skeleton_find_bone(skeleton, "arm")->rotation; }
};

using Notices = std::vector<std::string>;

TEST(SkeletonMixer, TwoSetsBeforeAnApplyDropTheFirst)
{
    Fixture f;
    mixer_set_animation(f.mixer, 0, f.animation("a"), false);
    MixerTrack* b = mixer_set_animation(f.mixer, 0, f.animation("b"), false);
    EXPECT_EQ(g_notices, (Notices{"start a", "interrupt a", "end a", "dispose a", "start b"}));
    EXPECT_EQ(b->mixing_from, nullptr);
    f.step(0.1f);
    EXPECT_NEAR(std::remainder(f.rotation() + 170, 360.0f), 0, 1e-4);
}

TEST(SkeletonMixer, CrossFadeZeroAppliesTheOldEntryOnceThenEndsIt)
{
    Fixture f;
    mixer_set_animation(f.mixer, 0, f.animation("a"), true);
    f.step(0.1f);
    g_notices.clear();
    MixerTrack* b = mixer_set_animation(f.mixer, 0, f.animation("b"), true);
    EXPECT_EQ(g_notices, (Notices{"interrupt a", "start b"}));
    ASSERT_NE(b->mixing_from, nullptr);
    g_notices.clear();
    f.step(0.1f);  // a is applied once more, at full setup weight, under b
    EXPECT_TRUE(g_notices.empty());
    EXPECT_NEAR(std::remainder(f.rotation() + 170, 360.0f), 0, 1e-4);
    mixer_advance(f.mixer, 0.1f);
    EXPECT_EQ(g_notices, (Notices{"end a", "dispose a"}));
    EXPECT_EQ(b->mixing_from, nullptr);
}

TEST(SkeletonMixer, LoopWrapQueuesEventsAroundTheComplete)
{
    Fixture f;
    mixer_set_animation(f.mixer, 0, f.animation("a"), true);
    f.step(0.9f);
    EXPECT_EQ(g_notices, (Notices{"start a", "event a 0.05"}));
    g_notices.clear();
    f.step(0.2f);
    EXPECT_EQ(g_notices, (Notices{"event a 0.95", "complete a", "event a 0.05"}));
}

TEST(SkeletonMixer, DelayCarriesItsSurplus)
{
    Fixture f;
    MixerTrack* e = mixer_add_animation(f.mixer, 0, f.animation("c"), false, 0.5f);
    mixer_advance(f.mixer, 0.3f);
    EXPECT_FALSE(mixer_apply(f.mixer, f.skeleton));
    EXPECT_EQ(e->track_time, 0);
    mixer_advance(f.mixer, 0.3f);
    EXPECT_NEAR(e->track_time, 0.1f, 1e-6);
    EXPECT_TRUE(mixer_apply(f.mixer, f.skeleton));
    EXPECT_NEAR(skeleton_find_bone(f.skeleton, "arm")->x, 11, 1e-4);
}

TEST(SkeletonMixer, QueuedAddFollowsWhenTheFirstEnds)
{
    Fixture f;
    mix_table_set_duration_by_names(f.table, "c", "a", 0.5f);
    mixer_set_animation(f.mixer, 0, f.animation("c"), false);
    MixerTrack* a = mixer_add_animation(f.mixer, 0, f.animation("a"), true, 0);
    EXPECT_NEAR(a->delay, 2 - 0.5f, 1e-6);  // c's duration less the cross-fade
    EXPECT_NEAR(a->mix_duration, 0.5f, 1e-6);
    for (int i = 0; i < 15; ++i) f.step(0.1f);
    EXPECT_EQ(g_notices, (Notices{"start c"}));
    f.step(0.1f);
    f.step(0.1f);
    EXPECT_EQ(mixer_current(f.mixer, 0), a);
    EXPECT_EQ(g_notices[1], "interrupt c");
    EXPECT_EQ(g_notices[2], "start a");
    for (int i = 0; i < 6; ++i) f.step(0.1f);
    EXPECT_EQ(a->mixing_from, nullptr);
    EXPECT_EQ(g_notices.back(), "dispose c");
}

TEST(SkeletonMixer, RotationMixTurnsTheShortWay)
{
    Fixture f;
    mix_table_set_duration_by_names(f.table, "a", "b", 1);
    mixer_set_animation(f.mixer, 0, f.animation("a"), true);
    f.step(0.1f);
    EXPECT_NEAR(f.rotation(), 170, 1e-4);
    mixer_set_animation(f.mixer, 0, f.animation("b"), true);
    f.step(0.5f);  // half way: 180, not 0
    EXPECT_NEAR(std::fabs(f.rotation()), 180, 1e-3);
    f.step(0.25f);
    EXPECT_NEAR(std::remainder(f.rotation() + 175, 360.0f), 0, 1e-3);
}

TEST(SkeletonMixer, MixTableAndTrackLimits)
{
    Fixture f;
    f.table->default_duration = 0.25f;
    mix_table_set_duration(f.table, f.animation("a"), f.animation("b"), 0.75f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("b")), 0.75f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("c")), 0.25f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("b"), f.animation("a")), 0.25f);
    mix_table_set_duration_by_names(f.table, "a", "nope", 9);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("c")), 0.25f);
    for (const int32_t track : {-1, kMixerTrackLimit, 2147483647}) {
        EXPECT_EQ(mixer_set_animation(f.mixer, track, f.animation("a"), false), nullptr) << track;
        EXPECT_EQ(mixer_add_animation(f.mixer, track, f.animation("a"), false, 0), nullptr) << track;
    }
    EXPECT_EQ(f.mixer->tracks_count, 0);
    EXPECT_EQ(mixer_set_animation_by_name(f.mixer, 0, "nope", false), nullptr);
    EXPECT_NE(mixer_set_animation(f.mixer, 3, f.animation("a"), false), nullptr);
    EXPECT_EQ(f.mixer->tracks_count, 4);
    mixer_clear_track(f.mixer, 3);
    EXPECT_EQ(mixer_current(f.mixer, 3), nullptr);
    EXPECT_EQ(g_notices, (Notices{"start a", "end a", "dispose a"}));
}

}  // namespace
