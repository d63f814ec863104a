// tests/audio/sync_group_test.cpp: sync groups: members decoded in lock step and added into the
// group's halves (against numpy's clamped sum of oggdec's decodes with the gain ramps), silent
// members joining in place, refused members, failed groups, the game-facing controls and the
// overlay rows.
#include <gtest/gtest.h>

#include "data/game_options.h"
#include "tests/audio/stream_fixture.h"

namespace {

using namespace stream_test;

std::vector<int16_t>& group_out()
{
    static std::vector<int16_t> out;
    return out;
}

class SyncGroups : public StreamEngineTest {
protected:
    void SetUp() override
    {
        StreamEngineTest::SetUp();
        group_out().clear();
        g_sync_mix_test_seam = [](const SyncGroup*, const int16_t* s, int32_t bytes) {
            std::lock_guard<std::mutex> hold(fills_lock());
            group_out().insert(group_out().end(), s, s + bytes / 2);
        };
    }
    void TearDown() override
    {
        StreamEngineTest::TearDown();
        g_sync_mix_test_seam = nullptr;
    }
    /// One round of the group after its source played one half.
    void half_round()
    {
        advance(4096);
        stream_set_step();
    }
};

TEST_F(SyncGroups, EdgeCases)
{
    LogCapture& log = capture_log();
    const int32_t index = audio_sync_group_create(1);
    ASSERT_EQ(index, 0);
    SyncGroup* g = audio_sync_group_get(index);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->capacity, 32);

    // Play with no members: no request.
    audio_sync_play(index);
    EXPECT_FALSE(g->play_request);
    EXPECT_FALSE(audio_sync_is_playing(index));

    const int32_t loud = add_stream("long", true);
    const int32_t quiet = add_stream("tenk", false);
    g_audio_assets.items[quiet]->gain = 0.0f;
    EXPECT_EQ(audio_sync_add(index, loud), 0);
    EXPECT_EQ(audio_sync_add(index, quiet), 1);
    audio_sync_play(index);
    EXPECT_TRUE(audio_sync_is_playing(index));
    stream_set_step();
    // Two stereo members: 4096 frames a half, two halves prepared.
    EXPECT_EQ(g->frames_per_half, 4096);
    EXPECT_EQ(g->counter.load(), 8192);
    half_round();
    EXPECT_EQ(g->counter.load(), 12288);

    // Play while playing: logged once, nothing restarted, and that round does nothing else.
    audio_sync_play(index);
    half_round();
    audio_update();
    EXPECT_EQ(g->counter.load(), 12288);
    const std::string text = log.get();
    const size_t at = text.find("play while playing");
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("play while playing", at + 1), std::string::npos);

    // The silent member is never decoded and stays active. (The next round refills both played
    // halves.)
    half_round();
    half_round();
    EXPECT_EQ(g->counter.load(), 24576);
    StreamVoice* m1 = stream_set_find_voice(1, index);
    ASSERT_EQ(m1, &g->members[1]);
    EXPECT_TRUE(filled(m1).empty());
    EXPECT_TRUE(m1->active);
    // Audible again: it is placed at the counter modulo its 10 000 frames before it decodes.
    g_audio_assets.items[quiet]->gain = 1.0f;
    audio_update();
    half_round();
    const Stream& tenk = stream("tenk");
    const std::vector<int16_t> joined = filled(m1);
    ASSERT_EQ(joined.size(), 8192u);
    EXPECT_LE(worst_difference(joined.data(), tenk.pcm.data() + 4576 * 2, joined.size()), kDecodeTolerance);

    // A member without a usable length is never placed (and never divides by it).
    for (int64_t total : {int64_t(0), int64_t(-1)}) {
        g->members[1].total_frames = total;
        half_round();
        EXPECT_EQ(filled(m1).size(), joined.size() + 8192u * (total == 0 ? 1 : 2));
    }
    // Pause and resume act on the group's source.
    audio_sync_pause(index);
    half_round();
    int32_t state = 0;
    mixer_source_get_int(g->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PAUSED);
    audio_sync_resume(index);
    stream_set_step();
    mixer_source_get_int(g->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    audio_sync_stop(index);
    stream_set_step();
    EXPECT_FALSE(audio_sync_is_playing(index));
    mixer_source_get_int(g->source, AL_BUFFERS_QUEUED, &state);
    EXPECT_EQ(state, 0);

    // Full-scale members clamp to +-32767, never -32768.
    int16_t out[4] = {0, 0, 100, -100};
    const int16_t in[4] = {32767, -32768, 32767, -32768};
    for (int i = 0; i < 2; ++i) sync_group_mix_block(out, in, 8, 1.0f, 1.0f);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32767);
    // The ramp runs from the previous gain to the new one over the block, toward zero.
    int16_t ramp[4] = {};
    const int16_t ones[4] = {1000, 1000, 1000, 1000};
    sync_group_mix_block(ramp, ones, 8, 0.0f, 1.0f);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], 250);
    EXPECT_EQ(ramp[3], 750);
}

// Closing the members closes every open decoder and leaves each member inactive; the group's rounds
// then mix nothing of them. With the group's thread running (its decoders) nothing is closed.
TEST_F(SyncGroups, ClosingTheMembersLeavesThemClosedAndInactive)
{
    LogCapture& log = capture_log();
    const int32_t index = audio_sync_group_create(1);
    SyncGroup* g = audio_sync_group_get(index);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(audio_sync_add(index, add_stream("long", true)), 0);
    ASSERT_EQ(audio_sync_add(index, add_stream("tenk", false)), 1);
    audio_sync_play(index);
    stream_set_step();
    ASSERT_TRUE(g->members[0].decoder_open);
    ASSERT_TRUE(g->members[1].decoder_open);

    // The thread's decoders: a running thread (its record set here by hand) keeps them open.
    WorkerThread running;
    g->thread = &running;
    sync_group_close_members(g);
    g->thread = nullptr;
    EXPECT_TRUE(g->members[0].decoder_open);
    audio_update();
    EXPECT_NE(log.get().find("not closed"), std::string::npos) << log.get();

    sync_group_close_members(g);
    for (int k = 0; k < 2; ++k) {
        const StreamVoice& m = g->members[k];
        EXPECT_FALSE(m.decoder_open) << k;
        EXPECT_EQ(m.state, STREAM_CLOSED) << k;
        EXPECT_EQ(m.blocks.load(), 0) << k;
        EXPECT_FALSE(m.active) << k;
    }
    const size_t before = filled(&g->members[0]).size();
    half_round();
    EXPECT_EQ(filled(&g->members[0]).size(), before) << "a closed member is not decoded";
    sync_group_close_members(g);  // nothing open: nothing to do
}

TEST_F(SyncGroups, TwoMembersMixToNumpysClampedSumWithTheGainRamp)
{
    const int32_t index = audio_sync_group_create(1);
    const int32_t a = add_stream("long", true);
    const int32_t b = add_stream("other", false);
    g_audio_assets.items[a]->gain = 1.0f;
    g_audio_assets.items[b]->gain = 0.8f;
    ASSERT_EQ(audio_sync_add(index, a), 0);
    ASSERT_EQ(audio_sync_add(index, b), 1);
    audio_sync_play(index);
    stream_set_step();  // halves 0 and 1
    // Member b's gain for each half: (previous, new).
    std::vector<std::pair<float, float>> ramps = {{0.8f, 0.8f}, {0.8f, 0.8f}};
    float gain = 0.8f;
    for (int round = 2; round < 20; ++round) {
        if (round == 6) {
            g_audio_assets.items[b]->gain = 0.3f;
            audio_update();
        }
        const float next = g_audio_assets.items[b]->gain;
        ramps.push_back({gain, next});
        gain = next;
        half_round();
    }
    ASSERT_EQ(group_out().size(), 20u * 8192);
    const std::string dir = make_temp_dir("sync-mix");
    ASSERT_TRUE(write_file_bytes(dir + "/got.raw", group_out().data(), group_out().size() * 2));
    const Stream& sa = stream("long");
    const Stream& sb = stream("other");
    ASSERT_TRUE(write_file_bytes(dir + "/a.raw", sa.pcm.data(), sa.pcm.size() * 2));
    ASSERT_TRUE(write_file_bytes(dir + "/b.raw", sb.pcm.data(), sb.pcm.size() * 2));
    std::string gains;
    for (auto [p, n] : ramps) gains += std::to_string(p) + " " + std::to_string(n) + " ";
    std::string out;
    EXPECT_TRUE(python_run_code("import numpy as np, sys\n"
                                "d = sys.argv[1]\n"
                                "got = np.fromfile(d + '/got.raw', '<i2').astype(float)\n"
                                "a = np.fromfile(d + '/a.raw', '<i2').astype(float)\n"
                                "b = np.fromfile(d + '/b.raw', '<i2').astype(float)\n"
                                "g = [float(x) for x in sys.argv[2].split()]\n"
                                "n = 8192; worst = 0\n"
                                "i = np.arange(n) / n\n"
                                "for h in range(len(got) // n):\n"
                                "    s = slice(h * n, (h + 1) * n)\n"
                                "    out = np.trunc(np.clip(a[s], -32767, 32767))\n"
                                "    p, q = g[2 * h], g[2 * h + 1]\n"
                                "    out = np.trunc(np.clip(out + (p + i * (q - p)) * b[s], -32767, 32767))\n"
                                "    worst = max(worst, np.abs(out - got[s]).max())\n"
                                "print(worst)\n"
                                "assert worst <= 16, worst\n",
                                {dir, gains}, out))
        << out;
}

TEST_F(SyncGroups, AMemberOfAnotherFormatIsRefusedAndTheOthersPlay)
{
    LogCapture& log = capture_log();
    const int32_t index = audio_sync_group_create(1);
    const int32_t a = add_stream("long", true);
    const int32_t mono = add_stream("mono", true);
    ASSERT_EQ(audio_sync_add(index, a), 0);
    ASSERT_EQ(audio_sync_add(index, mono), 1);
    audio_sync_play(index);
    stream_set_step();
    for (int i = 0; i < 4; ++i) half_round();
    audio_update();
    SyncGroup* g = audio_sync_group_get(index);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->members[1].active);
    EXPECT_TRUE(g->members[0].active);
    EXPECT_NE(log.get().find("refused"), std::string::npos) << log.get();
    const Stream& sa = stream("long");
    ASSERT_EQ(group_out().size(), 6u * 8192);
    EXPECT_LE(worst_difference(group_out().data(), sa.pcm.data(), group_out().size()), kDecodeTolerance);
    EXPECT_TRUE(audio_sync_is_playing(index));
    EXPECT_NEAR(audio_sync_get_position(index), 4 * 4096 / 48000.0, 1e-6);
}

TEST_F(SyncGroups, AFailedGroupLeavesTheListAtTheNextFrameAndItsIndexIsReused)
{
    LogCapture& log = capture_log();
    EXPECT_EQ(audio_sync_group_create(0), 0);
    EXPECT_EQ(audio_sync_group_create(0), 1);
    const int32_t missing = add_stream("long", false);
    delete[] g_audio_assets.items[missing]->path;
    g_audio_assets.items[missing]->path = nullptr;
    g_audio_assets.items[missing]->name[0] = 0;
    // A file stream without a file cannot be added.
    EXPECT_EQ(audio_sync_add(1, missing), -1);
    const int32_t broken = add_stream("long", true);
    static const std::vector<uint8_t> junk(3000, 0x33);
    g_audio_assets.items[broken]->data = junk.data();
    g_audio_assets.items[broken]->data_length = int32_t(junk.size());
    ASSERT_EQ(audio_sync_add(1, broken), 0);
    audio_sync_play(1);
    stream_set_step();
    EXPECT_NE(audio_sync_group_get(1), nullptr);
    audio_update();
    EXPECT_EQ(audio_sync_group_get(1), nullptr);
    EXPECT_NE(audio_sync_group_get(0), nullptr);
    EXPECT_NE(log.get().find("cannot be opened"), std::string::npos) << log.get();
    EXPECT_EQ(audio_sync_get_position(1), -1.0);
    EXPECT_FALSE(audio_sync_is_playing(1));
    EXPECT_EQ(audio_sync_group_create(0), 1);

    // Adds that cannot be: a plain sound, an unknown sound, an unknown group, a full group.
    EXPECT_EQ(audio_sync_add(0, add_sound()), -1);
    EXPECT_EQ(audio_sync_add(0, 9999), -1);
    const int32_t s = add_stream("long", true);
    EXPECT_EQ(audio_sync_add(7, s), -1);
    for (int k = 0; k < 32; ++k) ASSERT_EQ(audio_sync_add(0, s), k);
    EXPECT_EQ(audio_sync_add(0, s), -1);
    audio_sync_group_destroy(0);
    EXPECT_EQ(audio_sync_group_get(0), nullptr);
    EXPECT_EQ(audio_sync_group_create(1), 0);
}

TEST_F(SyncGroups, OverlayRowsAndFlags)
{
    audio_debug_show_mixer(1);
    EXPECT_EQ(g_debug_overlay_flags, AUDIO_OVERLAY_MIXER);
    const int32_t index = audio_sync_group_create(1);
    const int32_t a = add_stream("long", true);
    const int32_t b = add_stream("other", true);
    g_audio_assets.items[b]->gain = 0.0f;
    audio_sync_add(index, a);
    audio_sync_add(index, b);
    audio_debug_show_sync_group(index);
    EXPECT_EQ(g_debug_overlay_flags, AUDIO_OVERLAY_SYNC_GROUP);
    std::vector<SyncOverlayRow> rows = audio_draw_group_overlay();
    ASSERT_EQ(rows.size(), 6u);  // header, boxes, queued count, two members, timeline
    EXPECT_EQ(rows[3].colour, 0xFF00FFFFu);  // not played yet
    audio_sync_play(index);
    stream_set_step();
    rows = audio_draw_group_overlay();
    EXPECT_EQ(rows[1].boxes.size(), 2u);
    EXPECT_EQ(rows[3].colour, 0xFF00FF00u);
    EXPECT_EQ(rows[4].colour, 0xFF0000FFu);  // silent member
    EXPECT_NE(rows[3].text.find("48000"), std::string::npos) << rows[3].text;
    EXPECT_FALSE(rows[5].events.empty());
    audio_debug_show_sync_group(5);
    rows = audio_draw_group_overlay();
    ASSERT_EQ(rows.size(), 1u);
    // Selecting none clears the whole flag word, other panels included.
    audio_debug_show_mixer(1);
    audio_debug_show_sync_group(-1);
    EXPECT_EQ(g_debug_overlay_flags, 0);
    EXPECT_TRUE(audio_draw_group_overlay().empty());
}

TEST(SyncGroupsOff, CreateWithoutTheNewerEngineMakesNothing)
{
    g_audio_engine_on = false;
    EXPECT_EQ(audio_sync_group_create(1), -1);
    EXPECT_EQ(audio_sync_group_get(0), nullptr);
    EXPECT_EQ(audio_sync_add(0, 0), -1);
    EXPECT_FALSE(audio_sync_is_playing(0));
}

}  // namespace
