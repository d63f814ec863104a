// tests/audio/mixer_threads_test.cpp: the mixing thread renders while the main thread creates,
// queues, plays, stops and deletes sources and buffers (run under ThreadSanitizer by
// scripts/tsan-audio; under the other builds it checks that nothing crashes or leaks).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "audio/mixer/mixer_spatial.h"

namespace {

// Runs two threads against one mixer context. The worker renders and advances 256 frames at a time
// and counts each pass in periods, while the main thread builds, plays and tears down a fresh set
// of sources and buffers in each of 300 rounds. A round waits until periods has grown by two: the
// first of these may have begun before the sources played, the second began after. Only done and
// periods pass between the threads directly; all else they share goes through the mixer calls.
TEST(MixerThreads, MainThreadChangesSourcesWhileTheMixerRenders) {
    AudioOutputDevice device;
    device.format = MIXER_FORMAT_STEREO_FLOAT32;
    mixer_panning_init(&device);
    // Reserved before the thread starts, for the same 256 frames that each render asks for.
    ASSERT_TRUE(mixer_reserve(device.output_channels, 256));
    MixerContext* context = mixer_context_create(&device);
    mixer_context_make_current(context);

    std::atomic<bool> done{false};
    std::atomic<int64_t> periods{0};
    std::thread mixer([&] {
        std::vector<float> out(256 * 2);
        while (!done.load()) {
            mixer_render(&device, out.data(), 256);
            mixer_advance(&device, 256);
            periods.fetch_add(1);
        }
    });

    std::vector<int16_t> samples(300);
    // The ramp peaks at 299 * 97 = 29003, which still fits in 16 bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 97);
    for (int round = 0; round < 300; ++round) {
        int32_t sources[4] = {}, buffers[3] = {};
        mixer_sources_create(4, sources);
        mixer_buffers_create(3, buffers);
        // Each buffer holds 600 bytes, and the rate climbs from 22050 to 37000 over the rounds, so
        // the resampling step keeps changing.
        for (int32_t b : buffers)
            mixer_buffer_set_data(b, AL_FORMAT_MONO16, samples.data(), int32_t(samples.size() * 2),
                                  22050 + round * 50);
        mixer_source_set_int(sources[0], AL_BUFFER, buffers[0]);
        mixer_source_set_int(sources[0], AL_LOOPING, 1);
        mixer_source_queue_buffers(sources[1], 2, buffers + 1);
        mixer_source_set_vec3(sources[2], AL_POSITION, float(round % 7) - 3, 0, -1);
        mixer_source_set_float(sources[2], AL_PITCH, 1.0f + float(round % 5));
        mixer_source_set_int(sources[2], AL_BUFFER, buffers[0]);
        for (int32_t s : sources) mixer_source_play(s);
        mixer_listener_set_vec3(AL_POSITION, float(round % 3), 0, 0);
        // Let the mixer take a period or two with them playing.
        const int64_t seen = periods.load();
        while (periods.load() < seen + 2) std::this_thread::yield();
        int32_t state = 0, processed = 0;
        mixer_source_get_int(sources[1], AL_SOURCE_STATE, &state);
        mixer_source_get_int(sources[1], AL_BUFFERS_PROCESSED, &processed);
        mixer_source_pause(sources[0]);
        mixer_source_stop(sources[1]);
        int32_t unqueued[2] = {};
        mixer_source_unqueue_buffers(sources[1], 2, unqueued);
        // Sources go before buffers, because sources[0] and sources[2] were both given buffers[0].
        mixer_sources_delete(4, sources);
        mixer_buffers_delete(3, buffers);
        mixer_get_error();
    }
    // The thread must have ended before the context is destroyed, since it renders from the device
    // until it sees done.
    done = true;
    mixer.join();
    mixer_context_make_current(nullptr);
    mixer_context_destroy(context);
    EXPECT_GT(periods.load(), 600);
}

}  // namespace
