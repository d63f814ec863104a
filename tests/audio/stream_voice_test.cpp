// tests/audio/stream_voice_test.cpp: stream voices played through the engine on the test device,
// their queued PCM against oggdec's decode (with soundfile agreeing), looping, seeking, stops,
// underruns, broken streams, and the in-memory decoder callbacks.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/audio/stream_fixture.h"

namespace {

using namespace stream_test;

// Steps rounds by hand and compares what the fixture recorded for a stream's record with oggdec's
// decode. Voice ids lead to the record through the engine voice's slot.
class StreamVoices : public StreamEngineTest {
protected:
    StreamVoice* stream_of(int32_t voice_id)
    {
        AudioVoice* v = voice(voice_id);
        // The record belongs to the slot, not to one play: it can still be read after the voice
        // has ended, and a later play on that slot uses it again.
        return v ? stream_set_find_voice(v->slot, -1) : nullptr;
    }
    /// Rounds until the voice's stream has ended and the engine let the voice go.
    int run_to_end(int32_t voice_id, int limit = 2000)
    {
        // One pass refills, plays up to 4096 frames and lets the engine notice an end. 10 s at 48
        // kHz takes about 118 passes; a return of the limit means the voice did not end.
        int rounds = 0;
        while (audio_is_playing(voice_id) && rounds < limit) {
            stream_set_step();
            advance(4096);
            audio_update();
            ++rounds;
        }
        return rounds;
    }
};

TEST_F(StreamVoices, QueuedPcmEqualsOggdecFromMemoryAndFromFile)
{
    for (const char* name : {"long", "six", "short", "bell", "login"}) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(std::string(name) + (memory ? " from memory" : " from its file"));
            const Stream& s = stream(name);
            const int32_t id = add_stream(name, memory);
            const int32_t v = audio_play(id, 1, 0);
            ASSERT_GT(v, AUDIO_VOICE_ID_BASE);
            ASSERT_TRUE(audio_is_playing(v));
            StreamVoice* sv = stream_of(v);
            ASSERT_NE(sv, nullptr);
            // One round is enough to fill and queue the first buffers.
            stream_set_step();
            int32_t queued = 0;
            mixer_source_get_int(sv->source, AL_BUFFERS_QUEUED, &queued);
            // A stream shorter than one half queues only its first buffer.
            EXPECT_EQ(queued, s.pcm.size() * 2 <= size_t(STREAM_HALF_BYTES) ? 1 : 2);
            EXPECT_LT(run_to_end(v), 2000);
            EXPECT_FALSE(audio_is_playing(v));
            const std::vector<int16_t> got = filled(sv);
            // Six channels arrive as stereo of the same length in frames: played at full speed.
            ASSERT_EQ(got.size(), s.pcm.size());
            EXPECT_LE(worst_difference(got.data(), s.pcm.data(), got.size()), kDecodeTolerance);
            // Recorded halves are keyed by record and appended, so without this the next stream on
            // the same slot would follow this one's samples.
            fills().clear();
        }
    }
}

TEST_F(StreamVoices, EdgeCases)
{
    const Stream& bell = stream("login");
    // Counts samples over all channels, not frames.
    const size_t n = bell.pcm.size();
    struct Case {
        const char* what;
        const char* stream;
        int loop;
        float offset;
    };
    for (const Case& c : {Case{"a loop crosses the end without a gap or a repeat", "login", 1, 0.0f},
                          Case{"a start at 2.5 s begins at oggdec's frame 2.5 x rate", "long", 0, 2.5f}}) {
        SCOPED_TRACE(c.what);
        const Stream& s = stream(c.stream);
        const int32_t id = add_stream(c.stream, true);
        // Set before the play, which takes its start position from the asset.
        g_audio_assets.items[id]->start_offset = c.offset;
        const int32_t v = audio_play(id, 1, c.loop);
        StreamVoice* sv = stream_of(v);
        ASSERT_NE(sv, nullptr);
        if (c.loop) {
            // Two passes are 2n samples. A stereo half holds 8192, so dividing by 4096 and adding
            // 4 gives about twice the rounds needed.
            pump(int(2 * n / 4096) + 4, 4096);
            std::vector<int16_t> twice(bell.pcm);
            twice.insert(twice.end(), bell.pcm.begin(), bell.pcm.end());
            const std::vector<int16_t> got = filled(sv);
            // More than two passes may be queued. Only the first two are compared, so the join
            // between them is covered.
            ASSERT_GE(got.size(), twice.size());
            EXPECT_LE(worst_difference(got.data(), twice.data(), twice.size()), kDecodeTolerance);
            EXPECT_TRUE(audio_is_playing(v));
        } else {
            stream_set_step();
            // 2.5 x 48000 = 120000 frames, times two channels: sample 240000 of the reference.
            const size_t from = size_t(2.5 * s.rate) * 2;
            const std::vector<int16_t> got = filled(sv);
            // A half has STREAM_HALF_BYTES / 2 samples of 16 bits, so two halves together have as
            // many samples as one half has bytes.
            ASSERT_EQ(got.size(), size_t(STREAM_HALF_BYTES));  // both halves, 8192 samples
            EXPECT_LE(worst_difference(got.data(), s.pcm.data() + from, got.size()), kDecodeTolerance);
        }
        audio_stop_all(true);
        // The stop is only a request until a round runs; the recorded halves are cleared after it
        // so the next case starts empty.
        pump(1);
        fills().clear();
    }

    // A stop posted after a start in the same round: the byte is the stop alone and nothing
    // starts.
    {
        SCOPED_TRACE("stop after start in one round");
        const int32_t id = add_stream("long", true);
        const int32_t v = audio_play(id, 1, 0);
        AudioVoice* ev = voice(v);
        // The slot gives the group by its remainder and the voice within the group by its
        // quotient, so slot 5 is voice 1 of group 1.
        StreamGroup* g = stream_set_group(ev->slot % 4);
        StreamVoice* sv = stream_of(v);
        stream_voice_stop_request(g, ev->slot / 4);
        EXPECT_EQ(sv->command, STREAM_CMD_STOP);
        stream_set_step();
        EXPECT_FALSE(sv->decoder_open);
        EXPECT_FALSE(sv->active);
        EXPECT_TRUE(filled(sv).empty());
        EXPECT_NE(source_int(ev, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(source_int(ev, AL_BUFFERS_QUEUED), 0);
        // The request went straight to the stream group, so the engine learns that the voice is
        // over only at this update.
        audio_update();
        EXPECT_FALSE(audio_is_playing(v));
    }

    // A source that ran dry while data remains plays again at the next round.
    {
        SCOPED_TRACE("underrun");
        const int32_t id = add_stream("long", true);
        const int32_t v = audio_play(id, 1, 0);
        AudioVoice* ev = voice(v);
        stream_set_step();
        // The two queued halves hold 8192 stereo frames; moving on by 12288 without a round plays
        // them out and stops the source.
        advance(3 * 4096);
        EXPECT_EQ(source_int(ev, AL_SOURCE_STATE), AL_STOPPED);
        stream_set_step();
        EXPECT_EQ(source_int(ev, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(source_int(ev, AL_BUFFERS_QUEUED), 2);
        // Both played buffers were taken off, refilled and queued again before the restart.
        EXPECT_EQ(source_int(ev, AL_BUFFERS_PROCESSED), 0);
        audio_stop_all(true);
        pump(1);
    }

    // A start marked paused leaves its source paused; a resume plays it.
    {
        SCOPED_TRACE("start paused");
        const int32_t id = add_stream("long", true);
        const int32_t v = audio_play(id, 1, 0);
        // Paused before any round has run, so the source has not started yet and the pause must be
        // remembered until the start.
        audio_pause(v);
        stream_set_step();
        EXPECT_EQ(source_int(voice(v), AL_SOURCE_STATE), AL_PAUSED);
        audio_resume(v);
        // No round comes between, so the resume must act on the source at once.
        EXPECT_EQ(source_int(voice(v), AL_SOURCE_STATE), AL_PLAYING);
    }
}

TEST_F(StreamVoices, BrokenStreamsAreLoggedAndCloseOnlyTheirVoice)
{
    LogCapture& log = capture_log();
    const int32_t good = add_stream("long", true);
    const int32_t corrupt = add_stream("long", true);
    // Static because the asset keeps a bare pointer to it, and the engine is torn down only after
    // the test body has returned.
    static const std::vector<uint8_t> junk(4000, 0x5A);
    g_audio_assets.items[corrupt]->data = junk.data();
    g_audio_assets.items[corrupt]->data_length = int32_t(junk.size());
    const int32_t missing = add_stream("long", false);
    // add_stream made this path with new char[], so it is freed in the same way before being
    // replaced.
    delete[] g_audio_assets.items[missing]->path;
    const char* nowhere = "/nonexistent/stream.ogg";
    g_audio_assets.items[missing]->path = new char[std::strlen(nowhere) + 1];
    std::strcpy(g_audio_assets.items[missing]->path, nowhere);
    // Cut after the headers: the decoder opens, then the data stops in the middle of a page.
    const int32_t cut = add_stream("long", true);
    // Shortens only this asset's view of the data; the bytes are shared with the good stream and
    // stay whole.
    g_audio_assets.items[cut]->data_length = int32_t(stream("long").bytes.size() / 3);

    const int32_t v_good = audio_play(good, 1, 0);
    const int32_t v_corrupt = audio_play(corrupt, 1, 0);
    const int32_t v_missing = audio_play(missing, 1, 0);
    const int32_t v_cut = audio_play(cut, 1, 0);
    // 60 rounds of 4096 frames are 5.12 s: past the end of the cut stream, but only halfway
    // through the good one, which must still be playing.
    for (int i = 0; i < 60; ++i) {
        stream_set_step();
        advance(4096);
        audio_update();
    }
    EXPECT_TRUE(audio_is_playing(v_good));
    EXPECT_FALSE(audio_is_playing(v_corrupt));
    EXPECT_FALSE(audio_is_playing(v_missing));
    EXPECT_FALSE(audio_is_playing(v_cut));
    const std::string text = log.get();
    EXPECT_NE(text.find("the decoder refused the data"), std::string::npos) << text;
    // The log has to name the file that could not be opened.
    EXPECT_NE(text.find(nowhere), std::string::npos) << text;
    EXPECT_NE(text.find("stream group"), std::string::npos) << text;
}

// Calls the callbacks directly on a bare StreamVoice, with no engine running.
TEST(StreamMemoryCallbacks, SeekTable)
{
    static const uint8_t data[100] = {};
    SoundAsset a;
    a.data = data;
    a.data_length = 100;
    StreamVoice v;
    v.asset = &a;
    struct Row {
        uint32_t from;
        int64_t offset;
        int whence;
        int answer;
        uint32_t to;
    };
    // Positions 0 to 100 are valid, the end included. A target past the end fails but leaves the
    // position at 100; a target before the start or an unknown whence fails and leaves it alone.
    // From 10, SEEK_CUR by -11 aims at -1, so the answer is -1 and the position stays 10.
    const Row rows[] = {
        {10, 20, SEEK_SET, 0, 20},   {10, 100, SEEK_SET, 0, 100}, {10, 101, SEEK_SET, -1, 100},
        {10, -1, SEEK_SET, -1, 10},  {10, INT64_MIN / 2, SEEK_SET, -1, 10},
        {10, 5, SEEK_CUR, 0, 15},    {10, -10, SEEK_CUR, 0, 0},   {10, -11, SEEK_CUR, -1, 10},
        {10, 0, SEEK_END, 0, 100},   {10, -30, SEEK_END, 0, 70},  {10, 1, SEEK_END, -1, 100},
        {10, -101, SEEK_END, -1, 10}, {10, 0, 7, -1, 10},
    };
    for (const Row& r : rows) {
        v.read_position = r.from;
        EXPECT_EQ(stream_mem_seek(&v, r.offset, r.whence), r.answer) << r.offset << " " << r.whence;
        EXPECT_EQ(v.read_position, r.to) << r.offset << " " << r.whence;
        // The told position must match after failed seeks too.
        EXPECT_EQ(stream_mem_tell(&v), long(r.to));
    }
    // Reads stop at the end of the data.
    uint8_t out[64];
    v.read_position = 90;
    // 64 bytes are asked for at position 90 of 100, so 10 come back; the next read returns 0,
    // which marks the end.
    EXPECT_EQ(stream_mem_read(out, 1, 64, &v), 10u);
    EXPECT_EQ(stream_mem_read(out, 1, 64, &v), 0u);
    EXPECT_EQ(v.read_position, 100u);
}

}  // namespace
