// tests/audio/audio_engine_test.cpp: voices (allocation, stealing, stops), ids, channel counts,
// the per-frame update (fades, soft stops, gains), pitch, positions, lengths, emitters, the
// listener and falloff.
#include <cmath>
#include <unistd.h>

#include "audio/sound_assets.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/value.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/script_values.h"

namespace {

using audio_test::AudioEngineTest;

// Drives the audio engine through its own functions and checks both the engine's records and the
// mixer sources behind them. A play gives an id, voice() turns the id into its record, and
// audio_update() moves fades, stops and positions on. The device renders nothing, so sources
// progress through advance(), while fades are moved by shifting their stored times. Settings such
// as the default play group and the falloff model are global, so tests that change them put them
// back. map_real() reads one number from a script map and answers -12345.0 for an absent key, so
// that a missing entry cannot pass for a real value.
double map_real(int32_t map, const char* key)
{
    ScriptValue k = script_values::text(key);
    DsMapEntry* e = ds_map_find(ds_map_get(map), &k);
    value_release(&k);
    return e ? value_get_real(&e->value) : -12345.0;
}

TEST_F(AudioEngineTest, StartsWithOneSourceMoreThanTheDefaultLimit)
{
    EXPECT_EQ(g_audio_source_count, AUDIO_DEFAULT_VOICE_LIMIT + 1);
    // Keeps the same multiple of four that audio_set_channel_count produces, though here the count
    // comes from the default limit plus one.
    EXPECT_EQ(g_audio_source_count % 4, 0);
    EXPECT_EQ(audio_is_enabled(), 1);
    EXPECT_EQ(context->distance_model, AL_INVERSE_DISTANCE);
}

TEST_F(AudioEngineTest, ChannelCountsRoundToFourAndClamp)
{
    // Counts round up to a multiple of four, with four as the least: 5 gives 8, 8 stays 8, and -7
    // gives 4. The last case guards the arithmetic, since adding 3 to 2147483647 before clamping
    // would overflow a 32-bit integer.
    const struct {
        int32_t asked, sources;
    } cases[] = {{3, 4}, {6, 8}, {1, 4}, {8, 8}, {5, 8}, {-7, 4}, {1000000000, AUDIO_MAX_SOURCES},
                 {2147483647, AUDIO_MAX_SOURCES}};
    for (auto c : cases) {
        audio_set_channel_count(c.asked);
        EXPECT_EQ(g_audio_source_count, c.sources) << c.asked;
        EXPECT_EQ(g_audio_voice_limit, c.sources) << c.asked;
    }
    // Asking for the current count again keeps the voices.
    audio_set_channel_count(4);
    const int32_t s = add_sound();
    const int32_t v = audio_play(s, 1, 0);
    audio_set_channel_count(4);
    EXPECT_TRUE(audio_is_playing(v));
    // A different count drops the voices: the old id stops answering and the voice list is empty,
    // so callers cannot keep ids across such a change.
    audio_set_channel_count(8);
    EXPECT_FALSE(audio_is_playing(v));
    EXPECT_EQ(g_audio_voices.count, 0);
}

TEST_F(AudioEngineTest, StealingTakesTheFirstLowestPriorityBelowTheNewOne)
{
    // Four channels, so the four plays below fill slots 0 to 3 and the next play must either steal
    // or fail.
    audio_set_channel_count(4);
    const int32_t s = add_sound();
    int32_t ids[4];
    const float priorities[4] = {1, 0.5f, 0.5f, 1};
    for (int i = 0; i < 4; ++i) ids[i] = audio_play(s, priorities[i], 1);
    EXPECT_EQ(ids[3], ids[0] + 3);
    // Equal priority never steals.
    EXPECT_EQ(audio_play(s, 0.5f, 0), -1);
    // Priority 2 beats every voice; the lowest is 0.5, held by slots 1 and 2, and the first of
    // them goes. The new voice takes over slot 1 under a fresh id, so the old id no longer
    // answers.
    const int32_t stolen = audio_play(s, 2, 0);
    EXPECT_GT(stolen, ids[3]);
    EXPECT_FALSE(audio_is_playing(ids[1]));
    EXPECT_TRUE(audio_is_playing(ids[2]));
    EXPECT_EQ(voice(stolen)->slot, 1);
    // A soft-stopping voice is taken first, whatever its priority was.
    audio_stop(ids[3]);
    // Priority 0.1 is below the 1, 2 and 0.5 still held in slots 0 to 2, so it can win only
    // because the stop lowered slot 3 to the lowest priority. No update has to run in between.
    const int32_t next = audio_play(s, 0.1f, 0);
    EXPECT_EQ(voice(next)->slot, 3);
}

TEST_F(AudioEngineTest, FinishedVoicesAreReusedBeforeNewOnes)
{
    const int32_t s = add_sound(480);
    const int32_t a = audio_play(s, 1, 0);
    // Ten times the sound's 480 frames, so the source has run out. No audio_update() follows: the
    // next play has to notice the finished voice by itself.
    advance(4800);
    EXPECT_FALSE(audio_is_playing(a));
    const int32_t b = audio_play(s, 1, 0);
    EXPECT_EQ(g_audio_voices.count, 1);
    EXPECT_EQ(voice(b)->slot, 0);
    EXPECT_NE(a, b);
}

TEST_F(AudioEngineTest, ExistsAnswersByRange)
{
    const int32_t s = add_sound();
    // Creates the first queue so that its id is the base of the queue range. Some ids below, such
    // as 250000, answer true though nothing here created them, while an unused buffer or voice id
    // answers false.
    ASSERT_EQ(audio_queue_sound_create(4, 8000, 0), AUDIO_QUEUE_ID_BASE);
    const struct {
        int32_t id;
        bool exists;
    } cases[] = {{s, true},       {s + 1, false},     {-1, false},          {AUDIO_BUFFER_ID_BASE, false},
                 {250000, true},  {299999, true},     {300000, true},       {AUDIO_VOICE_ID_BASE - 1, true},
                 {AUDIO_VOICE_ID_BASE + 77, false}};
    for (auto c : cases) EXPECT_EQ(audio_sound_exists(c.id), c.exists) << c.id;
    const int32_t v = audio_play(s, 1, 0);
    EXPECT_TRUE(audio_sound_exists(v));
    g_audio_off = true;
    EXPECT_FALSE(audio_sound_exists(s));
    EXPECT_EQ(audio_play(s, 1, 0), -1);
    g_audio_off = false;
}

TEST_F(AudioEngineTest, UnloadedGroupRefusesPlaysDifferently)
{
    // Group 1 is created but not marked loaded, and the sound belongs to it. The refusals differ:
    // audio_play answers -1, while playing at a position or on an emitter answers 0, as does an id
    // past the asset table. Code that tests for failure has to allow for both.
    g_audio_groups.resize(2);
    g_audio_groups.items[0] = new AudioGroup();
    g_audio_groups.items[1] = new AudioGroup();
    g_audio_groups.items[1]->index = 1;
    const int32_t s = add_sound(4800, 1);
    EXPECT_EQ(audio_play(s, 1, 0), -1);
    EXPECT_EQ(audio_play_at(s, 0, 0, 0, 1, 100, 1, 0, 1), 0);
    EXPECT_EQ(audio_play(s + 5, 1, 0), 0);
    const int32_t e = audio_emitter_create();
    EXPECT_EQ(audio_play_on_emitter(e, s, 0, 1), 0);
    // Marking the group loaded is enough here, because add_sound already gave the asset its
    // buffer.
    g_audio_groups.items[1]->state = AUDIO_GROUP_LOADED;
    EXPECT_GT(audio_play(s, 1, 0), AUDIO_VOICE_ID_BASE);
}

TEST_F(AudioEngineTest, SoftStopSilencesAtOnceAndEndsOnTheSecondUpdate)
{
    const int32_t s = add_sound();
    const int32_t a = audio_play(s, 1, 1);
    const int32_t b = audio_play(s, 1, 1);
    // The record is fetched and kept because the checks below look at the voice after its id has
    // stopped answering. voice() compares ids alone, so it still finds a stopping voice.
    AudioVoice* va = voice(a);
    audio_stop(a);
    EXPECT_EQ(source_gain(va), 0.0f);
    EXPECT_EQ(va->priority, AUDIO_LOWEST_PRIORITY);
    EXPECT_FALSE(audio_is_playing(a));  // a stopping voice is not found by id
    // The first update leaves the voice active at gain 0; the second one stops the source and
    // frees the voice.
    audio_update();
    EXPECT_TRUE(va->active);
    EXPECT_EQ(source_gain(va), 0.0f);
    audio_update();
    EXPECT_FALSE(va->active);
    EXPECT_EQ(source_int(va, AL_SOURCE_STATE), AL_STOPPED);
    // Stopping by sound id skips voices already stopping.
    audio_stop(s);
    EXPECT_EQ(voice(b)->stopping, 1);
    // A repeated stop must not push the count on: if it did, the voice would end sooner than its
    // updates allow.
    audio_stop(s);
    EXPECT_EQ(voice(b)->stopping, 1);
}

TEST_F(AudioEngineTest, PauseAndResumeByVoiceAndSound)
{
    const int32_t s = add_sound();
    const int32_t a = audio_play(s, 1, 1);
    const int32_t b = audio_play(s, 1, 1);
    audio_pause(a);
    EXPECT_TRUE(audio_is_paused(a));
    EXPECT_FALSE(audio_is_paused(b));
    // Asked by sound id, one paused voice is enough: a is paused and b is not, and the answer is
    // true.
    EXPECT_TRUE(audio_is_paused(s));
    audio_resume(s);
    EXPECT_FALSE(audio_is_paused(s));
    audio_pause_all();
    EXPECT_TRUE(audio_is_paused(b));
    audio_resume_all();
    EXPECT_TRUE(audio_is_playing(a));
    EXPECT_TRUE(audio_is_playing(b));
}

TEST_F(AudioEngineTest, StartOffsetBeginsThere)
{
    // 48000 frames at 48 kHz make one second, so an offset of 0.5 starts a voice at frame 24000.
    // An offset set on a sound applies to later plays, and one set on a voice moves that voice.
    const int32_t s = add_sound(48000);
    audio_set_track_position(s, 0.5f);
    EXPECT_FLOAT_EQ(audio_get_track_position(s), 0.5f);
    const int32_t v = audio_play(s, 1, 0);
    EXPECT_NEAR(audio_get_track_position(v), 0.5f, 1e-3);
    // Past the length: unchanged.
    audio_set_track_position(s, 1.0f);
    // 1.0 is exactly the length, so the end itself is already refused and the earlier offset
    // stays.
    EXPECT_FLOAT_EQ(audio_get_track_position(s), 0.5f);
    audio_set_track_position(v, 0.25f);
    EXPECT_NEAR(audio_get_track_position(v), 0.25f, 1e-3);
}

TEST_F(AudioEngineTest, FadesMoveLinearlyAndEndExactly)
{
    const int32_t s = add_sound();
    const int32_t v = audio_play(s, 1, 1);
    AudioVoice* va = voice(v);
    // The time is in milliseconds, while the stored clock counts microseconds: 1000 becomes
    // 1000000, and shifting both ends back by 500000 lands half way.
    audio_set_gain(v, 0.0f, 1000);
    // The fade's clock is moved instead of waiting: half way, then past the end.
    va->fade_start_time -= 500000;
    va->fade_end_time -= 500000;
    audio_update();
    // The tolerance covers real time passing between the calls; 0.02 of this fade is 20 ms.
    EXPECT_NEAR(va->gain, 0.5f, 0.02f);
    EXPECT_NEAR(source_gain(va), 0.5f, 0.02f);
    va->fade_start_time -= 600000;
    va->fade_end_time -= 600000;
    audio_update();
    // With 1100000 of 1000000 microseconds gone, the gain must be the exact target and not an
    // extrapolated value. An end time of 0 marks that no fade is running.
    EXPECT_EQ(va->gain, 0.0f);
    EXPECT_EQ(va->fade_end_time, 0);
    // A sound fade with a negative time ends at the next update.
    audio_set_gain(s, 0.25f, -5);
    audio_update();
    EXPECT_EQ(g_audio_assets.items[s]->gain, 0.25f);
    EXPECT_EQ(g_audio_assets.items[s]->fade_end_time, 0);
}

TEST_F(AudioEngineTest, GainIsTheProductAndAnUnchangedGainCallsNothing)
{
    const int32_t s = add_sound();
    const int32_t e = audio_emitter_create();
    audio_emitter_set_gain(e, 0.5f);
    audio_set_gain(s, 0.5f, 0);
    const int32_t v = audio_play_on_emitter(e, s, 1, 1);
    audio_set_gain(v, 0.5f, 0);
    audio_update();
    // Sound, emitter and voice each contribute 0.5, and 0.5 x 0.5 x 0.5 is 0.125.
    EXPECT_FLOAT_EQ(source_gain(voice(v)), 0.125f);
    // The same gain again with no fade: the source keeps a value only a mixer call could change.
    mixer_source_set_float(audio_voice_source(voice(v)), AL_GAIN, 0.9f);
    // The 0.9 was planted directly in the mixer, behind the engine's back. If either call sent the
    // gain again, it would be overwritten with 0.125.
    audio_set_gain(v, 0.5f, 0);
    audio_set_gain(s, 0.5f, 0);
    EXPECT_FLOAT_EQ(source_gain(voice(v)), 0.9f);
    audio_set_gain(s, -3.0f, 0);
    EXPECT_EQ(audio_get_gain(s), 0.0f);
    // An unknown voice has gain 0, whereas its pitch reads as 1.
    EXPECT_EQ(audio_get_gain(AUDIO_VOICE_ID_BASE + 999), 0.0f);
}

TEST_F(AudioEngineTest, PitchIsClampedAndCombinedWithTheEmitter)
{
    const int32_t s = add_sound();
    // Pitch is held between AUDIO_MIN_PITCH and 255. NaN compares false with everything, so the
    // order of the clamp's comparisons decides whether it ends at the minimum; rewriting the clamp
    // can let it through.
    const struct {
        float asked, stored;
    } cases[] = {{1000, 255}, {2, 2}, {0, AUDIO_MIN_PITCH}, {-4, AUDIO_MIN_PITCH}, {NAN, AUDIO_MIN_PITCH}};
    for (auto c : cases) {
        audio_set_pitch(s, c.asked);
        EXPECT_EQ(audio_get_pitch(s), c.stored) << c.asked;
    }
    audio_set_pitch(s, 1.5f);
    const int32_t e = audio_emitter_create();
    const int32_t v = audio_play_on_emitter(e, s, 1, 1);
    audio_emitter_set_pitch(e, 2);
    // 1.5 from the sound times 2 from the emitter. No update runs first, so the emitter's pitch
    // reaches the playing source at once.
    EXPECT_FLOAT_EQ(source_float(voice(v), AL_PITCH), 3.0f);
    EXPECT_EQ(audio_get_pitch(AUDIO_VOICE_ID_BASE + 999), 1.0f);
}

TEST_F(AudioEngineTest, LengthsFromBuffers)
{
    // 4 x 44100 bytes of 16-bit stereo at 44100 Hz: one second.
    const int32_t stereo = add_sound(44100, 0, 44100, 2);
    EXPECT_FLOAT_EQ(audio_sound_length(stereo), 1.0f);
    const int32_t mono = add_sound(12000, 0, 48000, 1);
    EXPECT_FLOAT_EQ(audio_sound_length(mono), 0.25f);
    const int32_t v = audio_play(mono, 1, 0);
    EXPECT_FLOAT_EQ(audio_sound_length(v), 0.25f);
    EXPECT_EQ(audio_sound_length(12345), -1.0f);
    // With no buffer to measure and a duration of -1, the length is unknown and answers -1, the
    // same as for an id outside the table.
    g_audio_assets.items[mono]->buffer_id = 0;
    g_audio_assets.items[mono]->duration = -1;
    EXPECT_EQ(audio_sound_length(mono), -1.0f);
}

TEST_F(AudioEngineTest, UnpreparedSoundsGiveAnIdButDoNotPlay)
{
    const int32_t s = add_sound();
    g_audio_assets.items[s]->buffer_id = 0;
    const int32_t v = audio_play(s, 1, 0);
    // An id above the base does not prove that anything is sounding; a caller has to ask
    // audio_is_playing.
    EXPECT_GT(v, AUDIO_VOICE_ID_BASE);
    EXPECT_FALSE(audio_is_playing(v));
    // A streamed sound with neither data nor a file does not start.
    g_audio_assets.items[s]->streamed_memory = true;
    EXPECT_FALSE(audio_is_playing(audio_play(s, 1, 0)));
}

TEST_F(AudioEngineTest, EmittersAreReusedGrowByEightAndStartWithDefaults)
{
    EXPECT_EQ(audio_emitter_create(), 0);
    EXPECT_EQ(audio_emitter_create(), 1);
    EXPECT_EQ(audio_emitter_create(), 2);
    audio_emitter_free(1);
    EXPECT_FALSE(audio_emitter_exists(1));
    // Changed after emitter 0 was made, so the checks below can tell a group taken at creation
    // from one looked up later: emitter 1 gets 6 and emitter 0 keeps 1.
    audio_set_default_play_group(6);
    EXPECT_EQ(audio_emitter_create(), 1);
    // This counts slots in the table and not emitters in use: three are live, and the table
    // already holds eight.
    EXPECT_EQ(audio_emitter_count(), 8);
    // Fills slots 3 to 7, so the next create finds no free slot and grows the table from 8 to 16.
    for (int i = 3; i < 8; ++i) audio_emitter_create();
    EXPECT_EQ(audio_emitter_create(), 8);
    EXPECT_EQ(audio_emitter_count(), 16);
    const AudioEmitter* e = g_audio_emitters.items[1];
    EXPECT_EQ(e->reference, 100.0f);
    EXPECT_EQ(e->maximum, 100000.0f);
    EXPECT_EQ(e->factor, 1.0f);
    EXPECT_EQ(e->gain, 1.0f);
    EXPECT_EQ(e->pitch, 1.0f);
    EXPECT_EQ(e->play_group, 6u);
    EXPECT_EQ(g_audio_emitters.items[0]->play_group, 1u);
    audio_set_default_play_group(1);
    // Goes over all 16 slots although 9 were filled, so freeing an empty slot has to be harmless.
    for (int i = 0; i < 16; ++i) audio_emitter_free(i);
}

TEST_F(AudioEngineTest, EmitterVoicesFollowAndLeaveWhenDone)
{
    const int32_t s = add_sound(480);
    const int32_t e = audio_emitter_create();
    audio_emitter_set_play_group(e, 2);
    const int32_t v = audio_play_on_emitter(e, s, 0, 1);
    AudioVoice* vv = voice(v);
    EXPECT_EQ(vv->play_group, 2u);
    EXPECT_EQ(vv->emitter, g_audio_emitters.items[e]);
    audio_emitter_set_play_group(e, 4);
    // The voice took the emitter's play group when it started; a later change does not reach it.
    // Position, in contrast, follows the emitter.
    EXPECT_EQ(vv->play_group, 2u);
    audio_emitter_set_position(e, 5, 6, 7);
    audio_update();
    EXPECT_EQ(mixer_find_source(context, audio_voice_source(vv))->position[0], 5.0f);
    EXPECT_EQ(mixer_find_source(context, audio_voice_source(vv))->position[2], 7.0f);
    advance(4800);
    audio_update();
    // The update after the end cuts the link on both sides: the voice forgets its emitter, and the
    // emitter's list entry becomes null instead of being removed, so code walking that list must
    // skip nulls.
    EXPECT_EQ(vv->emitter, nullptr);
    EXPECT_FALSE(vv->active);
    EXPECT_EQ(g_audio_emitters.items[e]->voices.items[0], nullptr);
    // e + 3 is inside the eight-slot table but empty, and -1 is below it; both answer -1.
    EXPECT_EQ(audio_play_on_emitter(e + 3, s, 0, 1), -1);
    EXPECT_EQ(audio_play_on_emitter(-1, s, 0, 1), -1);
    audio_emitter_free(e);
}

TEST_F(AudioEngineTest, ListenerOnlyAnswersIndexZero)
{
    // Index 1 is refused quietly: the setters do nothing, the map getters answer -1 and the gain
    // reads 0.
    audio_listener_set_position(1, 9, 9, 9);
    audio_listener_set_gain(1, 0.5f);
    EXPECT_EQ(audio_listener_get_data(1), -1);
    EXPECT_EQ(audio_listener_get_info(1), -1);
    EXPECT_EQ(audio_listener_get_gain(1), 0.0f);
    audio_listener_set_position(0, 1, 2, 3);
    audio_listener_set_gain(0, -2);
    EXPECT_EQ(audio_listener_get_gain(0), 0.0f);
    audio_listener_set_gain(0, 0.75f);
    // The listener's gain and position are checked in the mixer after an update has run.
    audio_update();
    EXPECT_EQ(context->listener_position[1], 2.0f);
    EXPECT_EQ(context->listener_gain, 0.75f);
    const int32_t map = audio_listener_get_data(0);
    ASSERT_GE(map, 0);
    EXPECT_EQ(ds_map_size(ds_map_get(map)), 12);
    EXPECT_EQ(map_real(map, "z"), 3.0);
    const int32_t info = audio_listener_get_info(0);
    EXPECT_EQ(map_real(info, "mask"), 1.0);
    EXPECT_EQ(audio_listener_count(), 1);
}

TEST_F(AudioEngineTest, FalloffModelsAndAnUnknownOne)
{
    const int32_t s = add_sound();
    const int32_t values[] = {AL_NONE, AL_INVERSE_DISTANCE, AL_INVERSE_DISTANCE_CLAMPED, AL_LINEAR_DISTANCE,
                              AL_LINEAR_DISTANCE_CLAMPED, AL_EXPONENT_DISTANCE, AL_EXPONENT_DISTANCE_CLAMPED};
    for (int32_t m = 0; m < 7; ++m) {
        audio_set_falloff_model(m);
        EXPECT_EQ(audio_falloff_model_value(), values[m]);
        EXPECT_EQ(context->distance_model, values[m]);
    }
    audio_set_falloff_model(7);
    EXPECT_EQ(g_audio_falloff_model, 7);
    // The unknown number 7 is stored, but the mixer keeps the model from the loop's last pass,
    // number 6.
    EXPECT_EQ(context->distance_model, AL_EXPONENT_DISTANCE_CLAMPED);
    const int32_t v = audio_play_at(s, 1, 2, 3, 10, 100, 1, 0, 1);
    EXPECT_EQ(mixer_find_source(context, audio_voice_source(voice(v)))->distance_model, -1);
    audio_set_falloff_model(0);
}

TEST_F(AudioEngineTest, NamesFindTheLaterOfEqualNames)
{
    g_audio_names.resize(3);
    g_audio_names.items[0] = new char[2]{'a', 0};
    g_audio_names.items[2] = new char[2]{'a', 0};
    // Both slots 0 and 2 hold the name, and the search has to pass over the empty slot 1. An empty
    // slot has a null name, while an index past the table gives the default name.
    EXPECT_EQ(audio_sound_find("a"), 2);
    EXPECT_EQ(audio_sound_find("b"), -1);
    EXPECT_EQ(audio_sound_name(1), nullptr);
    EXPECT_STREQ(audio_sound_name(99), AUDIO_DEFAULT_SOUND_NAME);
    EXPECT_EQ(audio_sound_count(), 3);
}

TEST_F(AudioEngineTest, StartupEventIsPosted)
{
    audio_post_startup_event();
    // SetUp clears the list after the engine has started, so the single entry comes from the call
    // above.
    ASSERT_EQ(audio_test::posted().size(), 1u);
    EXPECT_EQ(audio_test::posted()[0].event, AUDIO_EVENT_SYSTEM);
    EXPECT_EQ(ds_map_size(ds_map_get(audio_test::posted()[0].map)), 2);
}

}  // namespace
