// tests/skeleton/animation_state_test.cpp: the mixer's notice sequences, delays, queued entries,
// cross-fades and the short-way rotation mix, over skeletons read from small skeleton texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/animation_state.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"

namespace {

// Notices as text: "start a", "event a 0.95", ...
std::vector<std::string> g_notices;

// Turns one mixer notice into a line of g_notices, so a test can compare a whole sequence at once.
// The notice value indexes words directly, so the order of those strings must match the numeric
// order of the mixer's notice constants.
void record(AnimationMixer*, int32_t notice, MixerTrack* entry, Event* event)
{
    static const char* const words[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
    std::string line = std::string(words[notice]) + " " + entry->animation->name;
    // The time is added just for notices that carry an event. %g keeps six significant digits, so
    // the float 0.05f, not exact in binary, still prints as "0.05" and matches the expected text.
    if (event) {
        char time[32];
        std::snprintf(time, sizeof time, " %g", static_cast<double>(event->time));
        line += time;
    }
    g_notices.push_back(line);
}

// The shared test skeleton. "a" and "b" hold 170 and -170, which lie 20 degrees apart across the
// 180 line. "c" moves x from 10 to 30 over 2 seconds, so its x is 10 + 10 x time. "x10", "x20" and
// "turn" hold constant values, so what changes in the pose comes from the mix weights alone.
const char* const TEXT = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "slots": [{"name": "s", "bone": "arm"}],
  "events": {"tick": {}},
  "animations": {
    "a": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 170}, {"time": 1, "angle": 170}]}},
          "events": [{"time": 0.05, "name": "tick"}, {"time": 0.95, "name": "tick"}]},
    "b": {"bones": {"arm": {"rotate": [{"time": 0, "angle": -170}, {"time": 1, "angle": -170}]}}},
    "c": {"bones": {"arm": {"translate": [{"time": 0, "x": 10, "y": 0}, {"time": 2, "x": 30, "y": 0}]}}},
    "x10": {"bones": {"arm": {"translate": [{"time": 0, "x": 10}, {"time": 1, "x": 10}]}}},
    "x20": {"bones": {"arm": {"translate": [{"time": 0, "x": 20}, {"time": 1, "x": 20}]}}},
    "turn": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 30}, {"time": 1, "angle": 30}]}}},
    "wave": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 30}, {"time": 1, "angle": 0},
                                          {"time": 2, "angle": -10}]}}}
  }
})";

// Owns one definition and the skeleton, mix table and mixer built on it. Tests reach into the
// members directly to change the table or read the tracks.
struct Fixture {
    SkeletonDefinition* definition;
    Skeleton* skeleton;
    MixTable* table;
    AnimationMixer* mixer;
    Fixture()
    {
        SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
        definition = skeleton_json_read(reader, TEXT, std::strlen(TEXT));
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor. The message reads reader->error, so the reader is destroyed after this
        // line.
        EXPECT_NE(definition, nullptr) << reader->error;
        skeleton_reader_destroy(reader);
        skeleton = skeleton_create(definition);
        table = mix_table_create(definition);
        mixer = mixer_create(table);
        // The listener is in place before a test sets its first animation, so "start" is recorded
        // too. g_notices is shared by the tests of this file, and clearing it drops what an
        // earlier one left behind.
        mixer->listener = record;
        g_notices.clear();
    }
    ~Fixture()
    {
        // Reverse order of creation: the mixer was made from the table, and the table and skeleton
        // from the definition, which therefore goes last.
        mixer_destroy(mixer);
        mix_table_destroy(table);
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    Animation* animation(const char* name) const { return skeleton_definition_find_animation(definition, name); }
    // One frame: advance moves the track times, then apply poses the skeleton from them. Tests
    // that need to see what one half does alone call the mixer functions themselves.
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
    // "a" was replaced before an apply had used it, so there is no pose to fade from: it is ended
    // and disposed of at once, ahead of "start b", and b has no mixing_from.
    EXPECT_EQ(g_notices, (Notices{"start a", "interrupt a", "end a", "dispose a", "start b"}));
    EXPECT_EQ(b->mixing_from, nullptr);
    f.step(0.1f);
    // The remainder makes the check independent of full turns: -170 and 190 both give 0.
    EXPECT_NEAR(std::remainder(f.rotation() + 170, 360.0f), 0, 1e-4);
}

TEST(SkeletonMixer, CrossFadeZeroAppliesTheOldEntryOnceThenEndsIt)
{
    Fixture f;
    mixer_set_animation(f.mixer, 0, f.animation("a"), true);
    // This apply is what separates the case from the one above: "a" has now posed the skeleton, so
    // the next set keeps it as b's mixing_from instead of dropping it.
    f.step(0.1f);
    g_notices.clear();
    MixerTrack* b = mixer_set_animation(f.mixer, 0, f.animation("b"), true);
    EXPECT_EQ(g_notices, (Notices{"interrupt a", "start b"}));
    ASSERT_NE(b->mixing_from, nullptr);
    g_notices.clear();
    f.step(0.1f);  // a is applied once more, at full setup weight, under b
    EXPECT_TRUE(g_notices.empty());
    EXPECT_NEAR(std::remainder(f.rotation() + 170, 360.0f), 0, 1e-4);
    // Advance without apply, to show that the old entry is released while time moves on and not
    // while the pose is applied.
    mixer_advance(f.mixer, 0.1f);
    EXPECT_EQ(g_notices, (Notices{"end a", "dispose a"}));
    EXPECT_EQ(b->mixing_from, nullptr);
}

TEST(SkeletonMixer, LoopWrapQueuesEventsAroundTheComplete)
{
    Fixture f;
    mixer_set_animation(f.mixer, 0, f.animation("a"), true);
    // "a" lasts 1 second, its last key time. The first 0.9 seconds pass the event at 0.05 but not
    // the one at 0.95.
    f.step(0.9f);
    EXPECT_EQ(g_notices, (Notices{"start a", "event a 0.05"}));
    g_notices.clear();
    // Track time goes from 0.9 to 1.1 and wraps to 0.1. The event at 0.95 belongs to the old round
    // and comes before "complete"; the one at 0.05 is met again in the new round and comes after
    // it.
    f.step(0.2f);
    EXPECT_EQ(g_notices, (Notices{"event a 0.95", "complete a", "event a 0.05"}));
}

TEST(SkeletonMixer, DelayCarriesItsSurplus)
{
    Fixture f;
    MixerTrack* e = mixer_add_animation(f.mixer, 0, f.animation("c"), false, 0.5f);
    mixer_advance(f.mixer, 0.3f);
    // 0.2 of the 0.5 delay is still left, so no entry is applied and apply reports false.
    EXPECT_FALSE(mixer_apply(f.mixer, f.skeleton));
    EXPECT_EQ(e->track_time, 0);
    mixer_advance(f.mixer, 0.3f);
    // The second 0.3 uses up the remaining 0.2 of the delay and the other 0.1 becomes track time.
    // c's x is then 10 + 10 x 0.1 = 11.
    EXPECT_NEAR(e->track_time, 0.1f, 1e-6);
    EXPECT_TRUE(mixer_apply(f.mixer, f.skeleton));
    EXPECT_NEAR(skeleton_find_bone(f.skeleton, "arm")->x, 11, 1e-4);
}

TEST(SkeletonMixer, QueuedAddFollowsWhenTheFirstEnds)
{
    Fixture f;
    mix_table_set_duration_by_names(f.table, "c", "a", 0.5f);
    mixer_set_animation(f.mixer, 0, f.animation("c"), false);
    // A delay of 0 asks the mixer to work out the start: the earlier entry's duration less the
    // cross-fade, here 2 - 0.5 = 1.5 seconds, so that the fade ends together with c.
    MixerTrack* a = mixer_add_animation(f.mixer, 0, f.animation("a"), true, 0);
    EXPECT_NEAR(a->delay, 2 - 0.5f, 1e-6);  // c's duration less the cross-fade
    EXPECT_NEAR(a->mix_duration, 0.5f, 1e-6);
    // Fifteen steps bring c to about 1.5 seconds with no change of entry reported yet. The two
    // steps after them carry the track past the delay whichever way the sum of 0.1f steps rounds.
    for (int i = 0; i < 15; ++i) f.step(0.1f);
    EXPECT_EQ(g_notices, (Notices{"start c"}));
    f.step(0.1f);
    f.step(0.1f);
    EXPECT_EQ(mixer_current(f.mixer, 0), a);
    // Checked by index and not as a whole list, since "a" has a tick at 0.05 that adds an event
    // notice of its own.
    EXPECT_EQ(g_notices[1], "interrupt c");
    EXPECT_EQ(g_notices[2], "start a");
    // Another 0.6 seconds outlasts the 0.5 second fade. "c" is then released, and its dispose is
    // the last notice.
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
    // From 170 to -170 the short way is +20 degrees, so half weight gives 170 + 10 = 180. A plain
    // average of the two numbers would give 0. The check takes the absolute value because 180 and
    // -180 are the same turn.
    f.step(0.5f);  // half way: 180, not 0
    EXPECT_NEAR(std::fabs(f.rotation()), 180, 1e-3);
    f.step(0.25f);
    // At three quarters the rotation is 170 + 15 = 185, which equals -175.
    EXPECT_NEAR(std::remainder(f.rotation() + 175, 360.0f), 0, 1e-3);
}

// At half weight the difference runs 30, 0, -10: the 0 has no sign, so the step to -10 counts as
// a crossing of 0 and the bone turns back to -5 rather than round to 175.
TEST(SkeletonMixer, RotationMixAfterAZeroDifferenceCrossesBack)
{
    Fixture f;
    MixerTrack* e = mixer_set_animation(f.mixer, 0, f.animation("wave"), false);
    // Half weight on a bone whose setup rotation is 0, so the key of 30 gives 15 on the first
    // apply.
    e->alpha = 0.5f;
    const float expected[] = {15, 15, -5};
    for (int i = 0; i < 3; ++i) {
        // The first step has a delta of 0 and applies the key at time 0; the next two land on the
        // keys at 1 and 2 seconds. The second result is still 15 although the key there is 0, and
        // the third is -10 x 0.5 = -5. Each result depends on the one before, so the applies must
        // run in this order.
        f.step(i == 0 ? 0.0f : 1.0f);
        EXPECT_NEAR(std::remainder(f.rotation() - expected[i], 360.0f), 0, 1e-3) << "apply " << i;
    }
}

TEST(SkeletonMixer, MixTableAndTrackLimits)
{
    Fixture f;
    // The default answers for pairs without an entry of their own. Pairs have a direction: setting
    // a to b leaves b to a at the default of 0.25.
    f.table->default_duration = 0.25f;
    mix_table_set_duration(f.table, f.animation("a"), f.animation("b"), 0.75f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("b")), 0.75f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("c")), 0.25f);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("b"), f.animation("a")), 0.25f);
    // An unknown animation name must leave the table as it was.
    mix_table_set_duration_by_names(f.table, "a", "nope", 9);
    EXPECT_EQ(mix_table_duration(f.table, f.animation("a"), f.animation("c")), 0.25f);
    // A negative index, the limit itself and the largest int32 are refused with null, and
    // tracks_count staying 0 shows that the track list did not grow for them.
    for (const int32_t track : {-1, MIXER_TRACK_LIMIT, 2147483647}) {
        EXPECT_EQ(mixer_set_animation(f.mixer, track, f.animation("a"), false), nullptr) << track;
        EXPECT_EQ(mixer_add_animation(f.mixer, track, f.animation("a"), false, 0), nullptr) << track;
    }
    EXPECT_EQ(f.mixer->tracks_count, 0);
    EXPECT_EQ(mixer_set_animation_by_name(f.mixer, 0, "nope", false), nullptr);
    EXPECT_NE(mixer_set_animation(f.mixer, 3, f.animation("a"), false), nullptr);
    // The count is the highest used index plus one, so setting track 3 alone makes it 4.
    EXPECT_EQ(f.mixer->tracks_count, 4);
    mixer_clear_track(f.mixer, 3);
    EXPECT_EQ(mixer_current(f.mixer, 3), nullptr);
    // Clearing a track ends and disposes of its entry without an "interrupt". The refused calls
    // above left no notices.
    EXPECT_EQ(g_notices, (Notices{"start a", "end a", "dispose a"}));
}

}  // namespace

namespace {

// Cross-fades of three entries: the oldest holds the property the middle one also keys (hold),
// and fades with the newest, which does not key it (hold fade).
TEST(SkeletonMixer, HoldAndHoldFadeThroughThreeEntries)
{
    Fixture f;
    // All four pairs fade over 1 second, so the time since a set is also the fade's weight: 0.25
    // seconds means a quarter.
    for (const char* from : {"x10", "x20"})
        for (const char* to : {"x20", "turn"}) mix_table_set_duration_by_names(f.table, from, to, 1);
    Bone* arm = skeleton_find_bone(f.skeleton, "arm");
    mixer_set_animation_by_name(f.mixer, 0, "x10", true);
    f.step(0.1f);
    EXPECT_NEAR(arm->x, 10, 1e-4);
    mixer_set_animation_by_name(f.mixer, 0, "x20", true);
    f.step(0.25f);
    // x10 holds 10 at full weight (hold); x20 blends in by a quarter: 12.5.
    EXPECT_NEAR(arm->x, 12.5f, 1e-4);
    f.step(0.25f);
    EXPECT_NEAR(arm->x, 15, 1e-4);
    MixerTrack* turn = mixer_set_animation_by_name(f.mixer, 0, "turn", true);
    EXPECT_NEAR(turn->interrupt_alpha, 0.5f, 1e-6);  // x20 was half way in
    // With turn a quarter in, the x below comes to 7.5 + 4.6875 = 12.1875. Rotation is keyed by
    // turn alone, so it rises from the setup value 0 to 30 x 0.25 = 7.5.
    f.step(0.25f);
    // x10 fades with turn (hold fade): 10 x 0.75 from the setup pose; then x20 blends in by
    // its hold 0.5 x (1 - 0.25): 7.5 + (20 - 7.5) x 0.375.
    EXPECT_NEAR(arm->x, 7.5f + 12.5f * 0.375f, 1e-4);
    EXPECT_NEAR(arm->rotation, 30 * 0.25f, 1e-3);
}

}  // namespace

namespace {

// Bone, slot colour, attachments and draw order after every advance and apply through
// cross-fades of three entries (the third set half way through the second's fade, so hold and
// hold-fade modes both arise) equal a python3 model of the mixer's and timelines' rules.
TEST(SkeletonMixer, PoseThroughCrossFadesEqualsModel)
{
    // The animations share some properties and differ in others: walk and jump both key
    // translation and s0's colour, run keys neither, and walk and run both key rotation. The
    // script written for the model holds only mixes, sets and steps, so a key changed here does
    // not reach the model through it.
    const char* text = R"({
      "bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 5, "y": -3, "rotation": 20, "scale_y": 1.5}],
      "slots": [{"name": "s0", "bone": "b", "attachment": "a0"}, {"name": "s1", "bone": "b"}],
      "skins": {"default": {"s0": {"a0": {}, "a1": {}, "a2": {}}, "s1": {"b1": {}}}},
      "animations": {
        "walk": {"bones": {"b": {"rotate": [{"time": 0, "angle": 30}, {"time": 1, "angle": 170}],
                                 "translate": [{"time": 0, "x": 10, "y": 0}, {"time": 1, "x": 20, "y": 5}]}},
                 "slots": {"s0": {"color": [{"time": 0, "color": "ff8040ff"}, {"time": 1, "color": "00ff8080"}],
                                  "attachment": [{"time": 0, "name": "a1"}, {"time": 0.5, "name": "a2"}]}}},
        "run": {"bones": {"b": {"rotate": [{"time": 0, "angle": -170}, {"time": 0.8, "angle": -100}],
                                "scale": [{"time": 0, "x": 2, "y": 0.5}, {"time": 0.8, "x": 1, "y": 1}]}},
                "draw_order": [{"time": 0, "offsets": [{"slot": "s0", "offset": 1}]}, {"time": 0.4}],
                "slots": {"s1": {"attachment": [{"time": 0, "name": "b1"}]}}},
        "jump": {"bones": {"b": {"translate": [{"time": 0, "x": 0, "y": 30}, {"time": 0.5, "x": 0, "y": 40}]}},
                 "slots": {"s0": {"color": [{"time": 0, "color": "333333ff"}, {"time": 0.5, "color": "6699ccff"}]}}}
      }})";
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    SkeletonDefinition* d = skeleton_json_read(reader, text, std::strlen(text));
    ASSERT_NE(d, nullptr) << reader->error;
    skeleton_reader_destroy(reader);
    Skeleton* skeleton = skeleton_create(d);
    // The default skin holds "a0", the setup attachment of s0, so the skin is chosen before the
    // setup pose is put on.
    skeleton_set_skin(skeleton, d->default_skin);
    skeleton_set_to_setup_pose(skeleton);
    MixTable* table = mix_table_create(d);
    AnimationMixer* mixer = mixer_create(table);

    // The script repeats the mixer calls for the model: "mix from to seconds", "set track name
    // loop" and "step delta". A call added below needs its script line at the same place, or the
    // two sides play different sequences.
    std::string script = "mix walk run 0.6\nmix run jump 0.5\nset 0 walk 1\n";
    mix_table_set_duration_by_names(table, "walk", "run", 0.6f);
    mix_table_set_duration_by_names(table, "run", "jump", 0.5f);
    mixer_set_animation_by_name(mixer, 0, "walk", true);
    std::vector<std::string> ours;
    const Bone* bone = skeleton_find_bone(skeleton, "b");
    const Slot* s0 = skeleton->slots[0];
    const Slot* s1 = skeleton->slots[1];
    auto step = [&](float delta) {
        script += "step " + std::to_string(delta) + "\n";
        mixer_advance(mixer, delta);
        mixer_apply(mixer, skeleton);
        char line[400];
        // Thirteen columns separated by blanks. A slot without an attachment prints "-" so that
        // the column count stays the same, and rotation must stay third because normalise below
        // rewrites that column.
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %s %s %d %d", bone->x, bone->y,
                      bone->rotation, bone->scale_x, bone->scale_y, s0->color.r, s0->color.g, s0->color.b, s0->color.a,
                      s0->attachment ? s0->attachment->name : "-", s1->attachment ? s1->attachment->name : "-",
                      skeleton->draw_order[0]->definition->index, skeleton->draw_order[1]->definition->index);
        ours.push_back(line);
    };
    for (int i = 0; i < 3; ++i) step(0.1f);
    script += "set 0 run 1\n";
    mixer_set_animation_by_name(mixer, 0, "run", true);
    // Three steps are 0.3 of the 0.6 second fade, so jump interrupts run half way in.
    for (int i = 0; i < 3; ++i) step(0.1f);
    script += "set 0 jump 1\n";
    mixer_set_animation_by_name(mixer, 0, "jump", true);
    // 0.8 seconds outlasts both the 0.5 second fade into jump and jump's own 0.5 second length, so
    // the tail covers a finished fade and a loop wrap.
    for (int i = 0; i < 8; ++i) step(0.1f);

    // Without the variable the model is looked up from the current directory.
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    const std::string dir = make_temp_dir("skmixer");
    ASSERT_TRUE(write_file_bytes(dir + "/script.txt", script.data(), script.size()));
    std::string out;
    ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tests/skeleton/fixtures/mixer_model.py",
                           {dir + "/script.txt"}, out))
        << out;
    std::vector<std::string> theirs = skeleton_dump::split_lines(out);
    // Rotations compare modulo 360 (the wrap may land on either end of the range).
    auto normalise = [](std::vector<std::string> lines) {
        // The lines are a copy, so ours itself is unchanged. Column 2 is the rotation: 190 and
        // -170 both become -170, and the line is joined again with single blanks.
        for (std::string& line : lines) {
            std::istringstream in(line);
            std::vector<std::string> f;
            for (std::string t; in >> t;) f.push_back(t);
            char r[32];
            std::snprintf(r, sizeof r, "%.6f", std::remainder(std::strtod(f[2].c_str(), nullptr), 360.0));
            f[2] = r;
            line.clear();
            for (const std::string& t : f) line += (line.empty() ? "" : " ") + t;
        }
        return lines;
    };
    EXPECT_EQ(skeleton_dump::compare(normalise(ours), normalise(theirs)), "");
    mixer_destroy(mixer);
    mix_table_destroy(table);
    skeleton_destroy(skeleton);
    skeleton_definition_destroy(d);
}

}  // namespace

namespace {

// An empty animation fades the pose back to the setup pose over its mix duration, then its
// track ends; queued empty animations follow after their delay.
TEST(SkeletonMixer, EmptyAnimationsFadeToSetup)
{
    Fixture f;
    Bone* arm = skeleton_find_bone(f.skeleton, "arm");
    mixer_set_animation(f.mixer, 0, f.animation("c"), true);
    f.step(0.5f);
    EXPECT_NEAR(arm->x, 15, 1e-4);
    MixerTrack* empty = mixer_set_empty_animation(f.mixer, 0, 0.4f);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->animation->name, EMPTY_ANIMATION_NAME);
    f.step(0.2f);  // half way back to the setup x of 0 from c, which plays on to 0.7 (x 17)
    EXPECT_NEAR(arm->x, 8.5f, 1e-4);
    // One more second outlasts the rest of the 0.4 second fade, so the track is left without an
    // entry and x has come back to its setup value.
    for (int i = 0; i < 5; ++i) f.step(0.2f);
    EXPECT_EQ(mixer_current(f.mixer, 0), nullptr);
    EXPECT_NEAR(arm->x, 0, 1e-4);
    EXPECT_EQ(g_notices.back(), std::string("dispose ") + EMPTY_ANIMATION_NAME);

    g_notices.clear();
    mixer_set_animation(f.mixer, 1, f.animation("c"), false);
    MixerTrack* queued = mixer_add_empty_animation(f.mixer, 1, 0.25f, 0);
    EXPECT_NEAR(queued->delay, 2 - 0.25f, 1e-6);  // c's duration less the fade
    // Track 1's c was never applied, so it is ended at once instead of faded. The queued empty
    // entry never started, so it gets a "dispose" alone. Then the new empty entry starts.
    mixer_set_empty_animations(f.mixer, 0.1f);
    EXPECT_EQ(g_notices, (Notices{"start c", "interrupt c", "end c", "dispose c", std::string("dispose ") + EMPTY_ANIMATION_NAME,
                                  std::string("start ") + EMPTY_ANIMATION_NAME}));
}

}  // namespace
