// tests/audio/mixer_objects_test.cpp: mixer context, buffers, sources, properties, queues and
// the error word.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/mixer/mixer_debug_overlay.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"

namespace {

// Exercises the mixer's buffer, source and listener calls on a context that has no output device,
// so the tests see what the calls themselves store. The fixture makes one context current for each
// test, and the calls find their objects by id in it. Results are checked through the getters,
// through the shared error word, and by looking straight into the context's lists where a getter
// would hide the stored value. Reading the error word clears it, so a test has to read it after
// each call it wants to judge.
class MixerObjects : public ::testing::Test {
protected:
    void SetUp() override {
        context = mixer_context_create(nullptr);
        ASSERT_NE(context, nullptr);
        mixer_context_make_current(context);
        // Empties the error word, so the first error a test reads is its own.
        mixer_get_error();
    }
    void TearDown() override {
        // The context stops being current before its objects are freed, so no call can reach them
        // through it.
        mixer_context_make_current(nullptr);
        // Free what the tests made: sources, then buffers no source holds any more.
        while (MixerSource* s = context->source_head) {
            // The head moves on before the delete, because the link to the next source lies inside
            // the object being freed.
            context->source_head = s->next;
            delete s;
        }
        // Deleted sources wait on a list of their own, chained by deleted_next. A source leaves
        // the main list when it is deleted, so the two loops never free the same one.
        while (MixerSource* s = context->deleted_sources) {
            context->deleted_sources = s->deleted_next;
            delete s;
        }
        while (MixerBuffer* b = context->buffer_head) {
            context->buffer_head = b->next;
            // The sample data is released separately, while the buffer that refers to it still
            // exists.
            mixer_buffer_free_data(b);
            delete b;
        }
        mixer_context_destroy(context);
    }
    int32_t source() {
        int32_t id = 0;
        mixer_sources_create(1, &id);
        return id;
    }
    int32_t buffer(int32_t frames = 100) {
        int32_t id = 0;
        mixer_buffers_create(1, &id);
        // The samples stay in the fixture so that the pointer handed over remains valid for the
        // whole test. When the outer vector grows it moves the inner ones, which keeps their
        // storage in place.
        samples.emplace_back(size_t(frames), int16_t(0));
        // The size is in bytes: 100 mono 16-bit frames make 200.
        mixer_buffer_set_data(id, AL_FORMAT_MONO16, samples.back().data(), frames * 2, 48000);
        return id;
    }
    int32_t get_int(int32_t id, int32_t param) {
        // A getter that fails leaves this marker in place, so a test can tell a refused read from
        // a real 0.
        int32_t v = -12345;
        mixer_source_get_int(id, param, &v);
        return v;
    }
    float get_float(int32_t id, int32_t param) {
        float v = -12345;
        mixer_source_get_float(id, param, &v);
        return v;
    }
    MixerContext* context = nullptr;
    std::vector<std::vector<int16_t>> samples;
};

TEST_F(MixerObjects, NewSourceDefaults) {
    const int32_t id = source();
    EXPECT_EQ(get_float(id, AL_PITCH), 1.0f);
    EXPECT_EQ(get_float(id, AL_GAIN), 1.0f);
    EXPECT_EQ(get_float(id, AL_CONE_INNER_ANGLE), 360.0f);
    EXPECT_EQ(get_float(id, AL_CONE_OUTER_ANGLE), 360.0f);
    EXPECT_EQ(get_float(id, AL_REFERENCE_DISTANCE), 1.0f);
    EXPECT_EQ(get_float(id, AL_MAX_DISTANCE), FLT_MAX);
    EXPECT_EQ(get_float(id, AL_ROLLOFF_FACTOR), 1.0f);
    EXPECT_EQ(get_int(id, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(get_int(id, AL_SOURCE_STATE), AL_INITIAL);
    EXPECT_EQ(get_int(id, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(get_int(id, AL_MAX_DISTANCE), INT32_MAX);  // saturates, no overflow
    // One check covers all the reads above, since an error from any of them would still be in the
    // word.
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
}

// Property writes and reads: each row is a call and the error it must leave.
TEST_F(MixerObjects, PropertyWriteTable) {
    struct Row {
        const char* what;
        int32_t param;
        bool is_float;
        // Holds the argument for both setters. The integers used here, AL_PLAYING included, are
        // small enough for a float to carry exactly.
        float value;
        int32_t error;
    };
    const Row rows[] = {
        {"pitch 0 is accepted", AL_PITCH, true, 0.0f, AL_NO_ERROR},
        {"negative pitch", AL_PITCH, true, -1.0f, AL_INVALID_VALUE},
        {"NaN gain", AL_GAIN, true, NAN, AL_INVALID_VALUE},
        {"negative gain", AL_GAIN, true, -0.5f, AL_INVALID_VALUE},
        {"min gain above 1", AL_MIN_GAIN, true, 1.5f, AL_INVALID_VALUE},
        {"cone angle above 360", AL_CONE_INNER_ANGLE, true, 361.0f, AL_INVALID_VALUE},
        {"cone angle 360", AL_CONE_OUTER_ANGLE, true, 360.0f, AL_NO_ERROR},
        {"doppler factor above 1", MIXER_SOURCE_DOPPLER_FACTOR, true, 1.5f, AL_INVALID_VALUE},
        {"float setter on an int property", AL_LOOPING, true, 1.0f, AL_INVALID_ENUM},
        {"looping 2", AL_LOOPING, false, 2, AL_INVALID_VALUE},
        {"relative 1", AL_SOURCE_RELATIVE, false, 1, AL_NO_ERROR},
        {"int setter on a float property", AL_GAIN, false, 1, AL_INVALID_ENUM},
        {"distance model unchecked", AL_DISTANCE_MODEL, false, 77, AL_NO_ERROR},
        {"state is read-only", AL_SOURCE_STATE, false, AL_PLAYING, AL_INVALID_ENUM},
    };
    // All rows write to the same source, so values accepted early are still there for the checks
    // after the loop.
    const int32_t id = source();
    for (const Row& row : rows) {
        if (row.is_float)
            mixer_source_set_float(id, row.param, row.value);
        else
            mixer_source_set_int(id, row.param, int32_t(row.value));
        // Reading also resets the word, which keeps one row's error from being taken for the next
        // row's.
        EXPECT_EQ(mixer_get_error(), row.error) << row.what;
    }
    // The refused -1 came after the accepted 0, so this also shows that a refused write leaves the
    // stored pitch alone.
    EXPECT_EQ(get_float(id, AL_PITCH), MIXER_MIN_PITCH);  // pitch 0 stored as the minimum
    EXPECT_EQ(get_int(id, AL_DISTANCE_MODEL), 77);

    // Getters: unknown ids, null results and properties not readable that way.
    float f = 0;
    int32_t i = 0;
    mixer_source_get_float(id + 100, AL_GAIN, &f);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_NAME);
    mixer_source_get_int(id + 100, AL_GAIN, nullptr);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);  // null checked before the lookup
    // Integer reads are not offered for every float property: AL_MAX_DISTANCE converts, AL_PITCH
    // is refused.
    mixer_source_get_int(id, AL_PITCH, &i);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_ENUM);
    mixer_source_get_float(id, AL_LOOPING, &f);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_ENUM);
    // Setters on an unknown id change nothing and record nothing.
    mixer_source_set_float(id + 100, AL_GAIN, -1.0f);
    mixer_source_play(id + 100);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
}

TEST_F(MixerObjects, ErrorWordReadsOnceAndIsShared) {
    mixer_listener_set_float(0x1234, 1.0f);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_ENUM);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
    // The context-wide model is checked, unlike the per-source AL_DISTANCE_MODEL, which takes even
    // 77.
    mixer_set_distance_model(0xD007);
    // Looking at the field directly does not clear it, so the call below still returns the same
    // error.
    EXPECT_EQ(context->last_error, AL_INVALID_VALUE);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    mixer_listener_set_float(AL_GAIN, -1.0f);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    // The first three floats are the forward direction and the last three the up direction, so
    // element 2 ends up in listener_at[2] and element 4 in listener_up[1].
    const float orientation[6] = {0, 0, 1, 0, -1, 0};
    mixer_listener_set_floatv(AL_ORIENTATION, orientation);
    EXPECT_EQ(context->listener_at[2], 1.0f);
    EXPECT_EQ(context->listener_up[1], -1.0f);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
}

// Buffer data: the accepted shapes and every refusal, which must store nothing.
TEST_F(MixerObjects, BufferSetDataTable) {
    struct Row {
        const char* what;
        int32_t format;
        int32_t size;
        int32_t frequency;
        int32_t error;
    };
    // Sizes must be whole frames: stereo 16-bit takes 4 bytes a frame, so 5 bytes fail, while 32
    // bytes of stereo double are two frames of 16.
    const Row rows[] = {
        {"5 bytes of stereo 16-bit", AL_FORMAT_STEREO16, 5, 48000, AL_INVALID_VALUE},
        {"quad format", MIXER_FORMAT_QUAD8, 8, 48000, AL_INVALID_ENUM},
        {"unknown format", 0x1234, 8, 48000, AL_INVALID_ENUM},
        {"zero size", AL_FORMAT_MONO8, 0, 48000, AL_INVALID_VALUE},
        {"rate 0", AL_FORMAT_MONO8, 8, 0, AL_INVALID_VALUE},
        {"negative rate", AL_FORMAT_MONO8, 8, -44100, AL_INVALID_VALUE},
        {"stereo double", MIXER_FORMAT_STEREO_DOUBLE, 32, 44100, AL_NO_ERROR},
    };
    uint8_t data[64] = {};
    for (const Row& row : rows) {
        int32_t id = 0;
        // Each row gets a new buffer, so a size of 0 after a refusal proves that nothing was
        // stored.
        mixer_buffers_create(1, &id);
        mixer_buffer_set_data(id, row.format, data, row.size, row.frequency);
        EXPECT_EQ(mixer_get_error(), row.error) << row.what;
        // Starts at -1 so that the expected 0 has to be written by the getter.
        int32_t size = -1;
        mixer_buffer_get_int(id, AL_SIZE, &size);
        EXPECT_EQ(size, row.error == AL_NO_ERROR ? row.size : 0) << row.what;
    }
    int32_t v = 0;
    mixer_buffer_get_int(999, AL_SIZE, &v);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_NAME);
    mixer_buffer_set_data(999, AL_FORMAT_MONO8, data, 8, 48000);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_NAME);

    // Ten mono 16-bit frames, hence the AL_SIZE of 20 expected below.
    const int32_t id = buffer(10);
    struct Read {
        int32_t param, value;
    };
    for (Read r : {Read{AL_FREQUENCY, 48000}, Read{AL_BITS, 16}, Read{AL_CHANNELS, 1},
                   Read{AL_SIZE, 20}}) {
        mixer_buffer_get_int(id, r.param, &v);
        EXPECT_EQ(v, r.value) << r.param;
    }
    mixer_buffer_get_int(id, AL_GAIN, &v);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_ENUM);
}

TEST_F(MixerObjects, PlayPauseStopAndPositions) {
    const int32_t id = source();
    const int32_t b = buffer(1000);
    mixer_source_set_int(id, AL_BUFFER, b);
    EXPECT_EQ(get_int(id, AL_BUFFER), 1);  // never the id
    mixer_source_play(id);
    // 480 frames at 48000 a second are the 0.01 seconds read back further down.
    mixer_source_set_float(id, AL_SAMPLE_OFFSET, 480.0f);
    mixer_source_pause(id);
    EXPECT_EQ(get_int(id, AL_SOURCE_STATE), AL_PAUSED);
    mixer_source_play(id);
    EXPECT_EQ(get_int(id, AL_SAMPLE_OFFSET), 480);  // resumes where it was
    EXPECT_FLOAT_EQ(get_float(id, AL_SEC_OFFSET), 0.01f);
    mixer_source_stop(id);
    EXPECT_EQ(get_int(id, AL_SAMPLE_OFFSET), 0);  // not playing: reads 0
    mixer_source_play(id);
    EXPECT_EQ(get_int(id, AL_SAMPLE_OFFSET), 0);  // play after stop restarts
    // AL_BUFFER only while stopped or initial.
    mixer_source_set_int(id, AL_BUFFER, 0);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    mixer_source_stop(id);
    mixer_source_set_int(id, AL_BUFFER, 0);
    EXPECT_EQ(get_int(id, AL_BUFFER), 0);
    // Seconds offset without a buffer: nothing written, 0 read.
    mixer_source_set_float(id, AL_SEC_OFFSET, 2.0f);
    EXPECT_EQ(get_float(id, AL_SEC_OFFSET), 0.0f);
    // A huge offset saturates instead of overflowing the position.
    mixer_source_set_int(id, AL_BUFFER, b);
    mixer_source_set_float(id, AL_SEC_OFFSET, 1e30f);
    // 1e30 seconds at 48000 a second is far beyond 32 bits, so the position stops at the largest
    // value. It is read from the field because the getter gives 0 for a source that is not
    // playing.
    EXPECT_EQ(context->source_head->play_position, 0xFFFFFFFFu);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
}

TEST_F(MixerObjects, GainReadsTheAppliedGain) {
    const int32_t id = source();
    mixer_source_play(id);
    mixer_source_set_float(id, AL_GAIN, 0.25f);
    EXPECT_EQ(get_float(id, AL_GAIN), 1.0f);  // until the mixer applies it
    // The written gain waits in target_gain, and the getter keeps returning the applied one. No
    // mixing runs here, so the two stay apart.
    EXPECT_EQ(context->source_head->target_gain, 0.25f);
}

TEST_F(MixerObjects, DeletedSourceComesBackUnchanged) {
    const int32_t first = source();
    // A second live source keeps the list from being empty, which makes the new place of the
    // revived one visible.
    const int32_t second = source();
    mixer_source_set_float(first, AL_GAIN, 0.5f);
    mixer_source_play(first);
    mixer_sources_delete(1, &first);
    // The marker survives because a deleted source is no longer found by its id.
    EXPECT_EQ(get_int(first, AL_SOURCE_STATE), -12345);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_NAME);
    // Creating a source takes a deleted one first and gives it back with its id, state and target
    // gain. Callers that want defaults must set them again.
    const int32_t again = source();
    EXPECT_EQ(again, first);
    EXPECT_EQ(get_int(again, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(context->source_tail->target_gain, 0.5f);
    EXPECT_EQ(context->source_head->id, second);  // re-appended at the end
    // Ids 1 and 2 are taken, and the revival used up no number.
    EXPECT_EQ(source(), 3);                        // a fresh source takes the next id
}

TEST_F(MixerObjects, QueueAndUnqueue) {
    const int32_t id = source();
    const int32_t ids[2] = {buffer(), buffer()};
    mixer_source_queue_buffers(id, 2, ids);
    EXPECT_EQ(get_int(id, AL_BUFFERS_QUEUED), 2);
    // The buffer queued first becomes the current one even before the source plays.
    EXPECT_EQ(context->source_head->current_buffer->id, ids[0]);

    // A buffer already queued (here or on another source) or listed twice is refused whole.
    const int32_t other = source();
    // ids[1] is held by the first source's queue, and a buffer can be in one queue at a time.
    mixer_source_queue_buffers(other, 1, &ids[1]);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    EXPECT_EQ(get_int(other, AL_BUFFERS_QUEUED), 0);
    const int32_t third = buffer();
    const int32_t twice[2] = {third, third};
    mixer_source_queue_buffers(other, 2, twice);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    EXPECT_EQ(get_int(other, AL_BUFFERS_QUEUED), 0);

    // Held buffers survive deletion and refuse new data.
    mixer_buffers_delete(2, ids);
    EXPECT_TRUE(mixer_buffer_exists(ids[0]));
    int16_t data[4] = {};
    mixer_buffer_set_data(ids[0], AL_FORMAT_MONO16, data, 8, 48000);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);

    // Unqueueing more than processed changes nothing.
    context->source_head->buffers_processed = 1;
    // Zeros show below that the refused call wrote no ids, not even for the one buffer that was
    // processed.
    int32_t out[2] = {0, 0};
    mixer_source_unqueue_buffers(id, 2, out);
    EXPECT_EQ(mixer_get_error(), AL_INVALID_VALUE);
    EXPECT_EQ(get_int(id, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(out[0], 0);
    mixer_source_stop(id);  // everything queued counts as processed
    // With both buffers processed the same request succeeds and returns the ids in the order they
    // were queued.
    mixer_source_unqueue_buffers(id, 2, out);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
    EXPECT_EQ(out[0], ids[0]);
    EXPECT_EQ(out[1], ids[1]);
    EXPECT_EQ(get_int(id, AL_BUFFER), 0);
    // Nothing holds the buffers now, so the same delete that left them alone before removes them.
    mixer_buffers_delete(2, ids);
    EXPECT_FALSE(mixer_buffer_exists(ids[0]));
    EXPECT_FALSE(mixer_buffer_exists(ids[1]));
    // Once unqueued, a buffer may be queued again.
    mixer_source_queue_buffers(other, 1, &third);
    EXPECT_EQ(mixer_get_error(), AL_NO_ERROR);
}

TEST_F(MixerObjects, AttachedBufferUseIsReleasedOnReplace) {
    const int32_t id = source();
    const int32_t a = buffer(), b = buffer();
    mixer_source_set_int(id, AL_BUFFER, a);
    // Attaching the second buffer gives up the hold on the first, so a can be deleted while b
    // cannot.
    mixer_source_set_int(id, AL_BUFFER, b);
    mixer_buffers_delete(1, &a);
    EXPECT_FALSE(mixer_buffer_exists(a));
    mixer_buffers_delete(1, &b);
    EXPECT_TRUE(mixer_buffer_exists(b));
    // Queueing a buffer and attaching another: the queue's use is not the attachment's.
    const int32_t other = source();
    const int32_t q = buffer();
    mixer_source_queue_buffers(other, 1, &q);
    // Clearing AL_BUFFER must release only an attached buffer. If it also gave up the queue's
    // hold, the delete below would free a buffer that is still queued.
    mixer_source_set_int(other, AL_BUFFER, 0);
    mixer_buffers_delete(1, &q);
    EXPECT_TRUE(mixer_buffer_exists(q));
}

TEST_F(MixerObjects, DebugOverlayRows) {
    EXPECT_EQ(mixer_draw_debug_overlay().lines.size(), 2u);  // the header lines
    // Declared in creation order, which is also the order of the overlay's rows.
    const int32_t initial = source(), playing = source(), paused = source(), stopped = source();
    const int32_t queued[2] = {buffer(100), buffer(100)};
    mixer_source_queue_buffers(playing, 2, queued);
    mixer_source_set_float(playing, AL_GAIN, 0.5f);
    mixer_source_play(playing);
    // Nothing advances the position without mixing, so it is set by hand: 25 of 100 frames gives
    // the marker 0.25.
    mixer_find_source(context, playing)->play_position = 25;
    mixer_source_set_int(paused, AL_BUFFER, buffer());
    mixer_source_play(paused);
    mixer_source_pause(paused);
    mixer_source_play(stopped);
    mixer_source_stop(stopped);
    const MixerOverlay overlay = mixer_draw_debug_overlay();
    EXPECT_EQ(overlay.x, 10);
    EXPECT_EQ(overlay.y, 100);
    // Two header lines and three sources; the one that was never played gets no line.
    ASSERT_EQ(overlay.lines.size(), 5u);
    struct Row {
        int32_t id;
        uint32_t colour;
        size_t boxes;
    };
    const Row rows[] = {{playing, OVERLAY_PLAYING_COLOUR, 2},
                        {paused, OVERLAY_PAUSED_COLOUR, 0},  // AL_BUFFER queues nothing
                        {stopped, OVERLAY_STOPPED_COLOUR, 0}};
    for (size_t i = 0; i < 3; ++i) {
        // Skips the two header lines.
        const MixerOverlayLine& line = overlay.lines[i + 2];
        EXPECT_EQ(line.source_id, rows[i].id) << i;
        EXPECT_NE(line.source_id, initial);
        EXPECT_EQ(line.colour, rows[i].colour) << i;
        EXPECT_EQ(line.outline, OVERLAY_OUTLINE);
        EXPECT_EQ(line.boxes.size(), rows[i].boxes) << i;
        ASSERT_EQ(line.columns.size(), 7u);
        EXPECT_EQ(line.columns[1], "-1");
        EXPECT_EQ(line.columns[5], OVERLAY_NO_VOICE_NAME);
    }
    const MixerOverlayLine& first = overlay.lines[2];
    EXPECT_EQ(first.columns[3], "2");
    // The column shows the gain times 100, so the applied 1.0 reads 100 although 0.5 was
    // requested.
    EXPECT_EQ(first.columns[4], "100");  // the applied gain: 0.5 once a period ran
    EXPECT_EQ(first.columns[6], "25");
    EXPECT_EQ(first.boxes[0].buffer_id, queued[0]);
    EXPECT_FLOAT_EQ(first.boxes[0].marker, 0.25f);
    // Only the buffer being played carries a position; -1 means the box has no marker.
    EXPECT_EQ(first.boxes[1].marker, -1);
    EXPECT_EQ(first.boxes[1].text_colour, OVERLAY_BOX_TEXT);
}

}  // namespace
