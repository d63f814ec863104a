// tests/audio/mixer_render_test.cpp: offline rendering on a thread-less test device: the
// resampler, looping and queues, start offsets, remix, output conversion and advancing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "audio/mixer/mixer_spatial.h"
#include "tests/support/python_run.h"

namespace {

// Each test gets a fresh fixture object, so a device and a context of its own. Tests build sources
// and buffers by id through the helpers, call render() for one period at a time, and look at both
// the samples and the source records.
class MixerRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The format has to be set before mixer_panning_init, which derives output_channels from
        // it; render() sizes its output by that count.
        device.format = MIXER_FORMAT_STEREO_FLOAT32;
        mixer_panning_init(&device);
        context = mixer_context_create(&device);
        mixer_context_make_current(context);
        mixer_get_error();
    }
    void TearDown() override {
        mixer_context_make_current(nullptr);
        // The head moves on before the delete, so the list does not point at a freed source.
        // Sources go before buffers because their current_buffer points at one.
        while (MixerSource* s = context->source_head) {
            context->source_head = s->next;
            delete s;
        }
        // Deleted sources are linked through deleted_next rather than next. A source must be on
        // just one of the two lists here, or it would be freed twice.
        while (MixerSource* s = context->deleted_sources) {
            context->deleted_sources = s->deleted_next;
            delete s;
        }
        while (MixerBuffer* b = context->buffer_head) {
            context->buffer_head = b->next;
            delete b;
        }
        // The context goes last because the three list heads live in it.
        mixer_context_destroy(context);
    }
    // A direct source (gain on every channel, no panning) playing `buffer_id`.
    int32_t direct_source() {
        int32_t id = 0;
        mixer_sources_create(1, &id);
        mixer_source_set_int(id, MIXER_SOURCE_DIRECT, 1);
        return id;
    }
    // The size is in bytes, not frames: 200 mono 16-bit frames are 400 bytes, and 4000 mono float
    // frames are 16000.
    int32_t buffer(int32_t format, const void* data, int32_t bytes, int32_t rate) {
        int32_t id = 0;
        mixer_buffers_create(1, &id);
        mixer_buffer_set_data(id, format, data, bytes, rate);
        return id;
    }
    // Renders one period and then advances by the same count, so the next call continues where
    // this one ended. The result is interleaved: on this stereo device frame i has its left sample
    // at out[2 * i] and its right one at out[2 * i + 1].
    std::vector<float> render(int32_t frames) {
        std::vector<float> out(size_t(frames) * device.output_channels);
        mixer_render(&device, out.data(), frames);
        mixer_advance(&device, frames);
        return out;
    }
    MixerSource* source_record(int32_t id) { return mixer_find_source(context, id); }
    int32_t get_int(int32_t id, int32_t param) {
        // A query that writes nothing reads as 0.
        int32_t v = 0;
        mixer_source_get_int(id, param, &v);
        return v;
    }
    AudioOutputDevice device;
    MixerContext* context = nullptr;
};

// Neighbouring samples differ by 100, so an output value shows which source frame it came from.
// This holds up to index 377 (32700); index 378 would be 32800 and wraps in the 16-bit cast, so
// longer ramps are only monotonic at the start.
std::vector<int16_t> ramp16(int n) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = int16_t(i * 100 - 5000);
    return v;
}

TEST_F(MixerRender, EqualRatesReproduceSamples) {
    const auto data = ramp16(200);
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER, buffer(AL_FORMAT_MONO16, data.data(), 400, 48000));
    mixer_source_play(id);
    const auto out = render(150);
    for (int i = 0; i < 150; ++i) {
        // Exact comparison is right here: dividing a 16-bit value by 32768 loses nothing in a
        // float, the resampling fraction stays 0 and the gain is 1.
        ASSERT_EQ(out[i * 2], data[i] / 32768.0f) << i;
        ASSERT_EQ(out[i * 2 + 1], data[i] / 32768.0f) << i;
    }
    EXPECT_EQ(get_int(id, AL_SAMPLE_OFFSET), 150);
}

TEST_F(MixerRender, StepAndAdvanceAt44100) {
    const auto data = ramp16(2000);
    const int32_t id = direct_source();
    const int32_t b = buffer(AL_FORMAT_MONO16, data.data(), 4000, 44100);
    mixer_source_set_int(id, AL_BUFFER, b);
    MixerSource* s = source_record(id);
    // The step counts source frames in units of 1/16384. 44100 * 16384 / 48000 is 15052.8, which
    // is truncated to 15052. It can be asked for before playing, since attaching the buffer has
    // already set current_buffer.
    EXPECT_EQ(mixer_resample_step(s, s->current_buffer, &device), 15052u);
    mixer_source_play(id);
    const auto out = render(1000);
    // 15052 * 1000 = 15052000 units, which is 918 whole frames and 11488 units left over. The
    // remainder has to be kept, or each period would start a little early in the source.
    EXPECT_EQ(s->play_position, 15052u * 1000 / 16384);
    EXPECT_EQ(s->fraction, 15052u * 1000 % 16384);
    // Output frame 7 interpolates between source frames 6 and 7.
    const uint32_t units = 15052 * 7;
    // 15052 * 7 = 105364 units: the upper bits give frame 6 and the low 14 bits give 7060, so t is
    // about 0.431. The expected sample is then 0.569 * -4400 + 0.431 * -4300 over 32768.
    const float t = float(units & 16383) / 16384.0f;
    const uint32_t f = units >> 14;
    EXPECT_FLOAT_EQ(out[14], (1 - t) * data[f] / 32768.0f + t * data[f + 1] / 32768.0f);
}

TEST_F(MixerRender, LoopsQueuesAndStops) {
    const auto data = ramp16(100);
    // Looping 100 frames for 150: position 50, still playing, samples wrap.
    const int32_t looping = direct_source();
    mixer_source_set_int(looping, AL_BUFFER, buffer(AL_FORMAT_MONO16, data.data(), 200, 48000));
    mixer_source_set_int(looping, AL_LOOPING, 1);
    // Not looping: stops at position 0, keeps its buffer.
    const int32_t once = direct_source();
    mixer_source_set_int(once, AL_BUFFER, buffer(AL_FORMAT_MONO16, data.data(), 200, 48000));
    // Two queued buffers: the second is current at 50, one processed.
    const int32_t queued = direct_source();
    const int32_t q[2] = {buffer(AL_FORMAT_MONO16, data.data(), 200, 48000),
                          buffer(AL_FORMAT_MONO16, data.data(), 200, 48000)};
    mixer_source_queue_buffers(queued, 2, q);
    for (int32_t id : {looping, once, queued}) mixer_source_play(id);
    // All three sources hold 100 frames per buffer, so this one period crosses an end in each and
    // shows the three outcomes side by side.
    render(150);
    EXPECT_EQ(get_int(looping, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source_record(looping)->play_position, 50u);
    EXPECT_EQ(get_int(once, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(source_record(once)->play_position, 0u);
    EXPECT_EQ(get_int(once, AL_BUFFER), 1);
    // The finished buffer stays in the queue and is counted as processed; only the current buffer
    // moves on.
    EXPECT_EQ(source_record(queued)->current_buffer->id, q[1]);
    EXPECT_EQ(source_record(queued)->play_position, 50u);
    EXPECT_EQ(get_int(queued, AL_BUFFERS_PROCESSED), 1);
    // The queued source has 50 frames left, so it runs out within this period. Nothing unqueues a
    // buffer, so the processed count goes from 1 to 2.
    render(100);
    EXPECT_EQ(get_int(queued, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(get_int(queued, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(get_int(queued, AL_BUFFER), 0);
}

TEST_F(MixerRender, QueuedDataIsFollowedAcrossBuffers) {
    const auto data = ramp16(100);
    const int32_t id = direct_source();
    // The second buffer is the last 50 samples of the same ramp (100 bytes), so output frames 100
    // to 149 must equal data[50] to data[99].
    const int32_t q[2] = {buffer(AL_FORMAT_MONO16, data.data(), 200, 48000),
                          buffer(AL_FORMAT_MONO16, data.data() + 50, 100, 48000)};
    mixer_source_queue_buffers(id, 2, q);
    mixer_source_play(id);
    // The queue holds 100 + 50 = 150 frames, which leaves ten frames past its end.
    const auto out = render(160);
    EXPECT_EQ(out[2 * 100], data[50] / 32768.0f);   // first frame of the second buffer
    EXPECT_EQ(out[2 * 149], data[99] / 32768.0f);
    EXPECT_EQ(out[2 * 150], 0.0f);                  // the queue ran out
}

TEST_F(MixerRender, HighPitchOnAShortLoopStaysInside) {
    const int16_t data[3] = {1000, 2000, 3000};
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER, buffer(AL_FORMAT_MONO16, data, 6, 48000));
    mixer_source_set_int(id, AL_LOOPING, 1);
    // Each output frame moves far more than the three frames of the loop, so one wrap by a single
    // subtraction would not bring the position back inside.
    mixer_source_set_float(id, AL_PITCH, 255.0f);
    mixer_source_play(id);
    for (int period = 0; period < 4; ++period) {
        const auto out = render(1024);
        // Interpolating between two samples cannot leave the range of the data, so a value below
        // 1000 or above 3000 would mean a read outside the buffer. The margin covers rounding.
        for (float v : out) ASSERT_TRUE(v >= 1000 / 32768.0f - 1e-6f && v <= 3000 / 32768.0f + 1e-6f);
    }
    EXPECT_LT(source_record(id)->play_position, 3u);
    // A huge pitch is clamped to the largest step instead of overflowing.
    mixer_source_set_float(id, AL_PITCH, 3e38f);
    MixerSource* s = source_record(id);
    EXPECT_EQ(mixer_resample_step(s, s->current_buffer, &device), MIXER_MAX_STEP);
    render(64);
    EXPECT_LT(s->play_position, 3u);
}

TEST_F(MixerRender, StartOffsetInsideThePeriod) {
    // A constant 16384 renders as 0.5, so the only edge in the output is the start of the source.
    std::vector<int16_t> data(4000, 16384);
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER, buffer(AL_FORMAT_MONO16, data.data(), 8000, 48000));
    render(1600);  // sets the last-mix time
    // 10000 microseconds after the last mix are 480 frames at 48 kHz. The source must stay silent
    // for frames 0 to 479 and then play 1600 - 480 = 1120 frames.
    mixer_set_frame_time_us(mixer_last_mix_time_us() + 10000);
    mixer_source_play(id);
    const auto out = render(1600);
    // The frame time is set without naming a device or context, so it is put back before the
    // checks.
    mixer_set_frame_time_us(0);
    EXPECT_EQ(out[2 * 479], 0.0f);
    EXPECT_EQ(out[2 * 480], 0.5f);
    EXPECT_EQ(source_record(id)->play_position, 1120u);
}

TEST_F(MixerRender, GainRampsAndReadsBack) {
    std::vector<float> data(4000, 1.0f);
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER,
                         buffer(MIXER_FORMAT_MONO_FLOAT32, data.data(), 16000, 48000));
    mixer_source_play(id);
    // This period makes 1.0 the gain in use, which the following ramp starts from.
    render(100);
    mixer_source_set_float(id, AL_GAIN, 0.5f);
    float gain = 0;
    mixer_source_get_float(id, AL_GAIN, &gain);
    // A new gain is a target for the next mix. Until that mix has run, reading it back gives the
    // gain in use.
    EXPECT_EQ(gain, 1.0f);
    // The gain falls by 0.5 / 100 = 0.005 a frame: 1.0 at frame 0, 0.75 at frame 50 and 0.505 at
    // frame 99.
    const auto out = render(100);
    mixer_source_get_float(id, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);                 // ramp starts at the old gain
    EXPECT_NEAR(out[2 * 50], 0.75f, 1e-5f);        // halfway
    EXPECT_NEAR(render(10)[0], 0.5f, 1e-6f);       // next period holds the new gain
}

TEST_F(MixerRender, RemixAndOutputConversion) {
    // Stereo source on a mono device: both channels through the down-mix factor.
    AudioOutputDevice mono;
    mono.format = AL_FORMAT_MONO16;
    mixer_panning_init(&mono);
    // The two channels are 0.25 and 0.125 as floats. The buffer holds two frames, so the four
    // rendered ones need the loop.
    const int16_t stereo[4] = {8192, 4096, 8192, 4096};
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER, buffer(AL_FORMAT_STEREO16, stereo, 8, 48000));
    mixer_source_set_int(id, AL_LOOPING, 1);
    mixer_source_play(id);
    int16_t out[4] = {};
    // mixer_render is called directly because render() is tied to the stereo float device. The mix
    // comes from the current context and takes its output format from the device passed in, here
    // one 16-bit value per frame.
    mixer_render(&mono, out, 4);
    // The cast truncates the scaled sum toward zero instead of rounding it.
    EXPECT_EQ(out[0], int16_t((0.25f + 0.125f) * MIXER_DOWNMIX * 32767.0f));
    // A mix of 2.0 clamps to the largest 16-bit value.
    mixer_source_set_float(id, AL_GAIN, 1.0f);
    const float loud[2] = {1.0f, 1.0f};
    const int32_t second = direct_source();
    mixer_source_set_int(second, AL_BUFFER,
                         buffer(MIXER_FORMAT_MONO_FLOAT32, loud, 8, 48000));
    mixer_source_set_int(second, AL_LOOPING, 1);
    const int32_t third = direct_source();
    mixer_source_set_int(third, AL_BUFFER, buffer(MIXER_FORMAT_MONO_FLOAT32, loud, 8, 48000));
    mixer_source_set_int(third, AL_LOOPING, 1);
    // The stereo source must be gone before the next mix, so that just the two sources at 1.0 add
    // up to 2.0. Scaled to 16 bits that would be 65534, which would wrap without the clamp.
    mixer_sources_delete(1, &id);
    mixer_source_play(second);
    mixer_source_play(third);
    mixer_render(&mono, out, 4);
    EXPECT_EQ(out[0], 32767);

    // The remix table.
    struct Row {
        int32_t device_channels, source_channel, device_channel;
        float factor;
    };
    // Channels are indices into the interleaved frame. A side maps fully to its own front and back
    // speakers, not at all to the other side, and with the down-mix factor to shared ones. Device
    // counts of 5 and 3 give 0 even where the channel numbers match.
    const Row rows[] = {{1, 1, 0, MIXER_DOWNMIX}, {2, 0, 1, 0}, {4, 1, 3, 1}, {4, 0, 1, 0},
                        {6, 0, 4, 1},             {6, 1, 2, MIXER_DOWNMIX},   {8, 1, 7, 1},
                        {8, 0, 3, MIXER_DOWNMIX}, {5, 0, 0, 0},              {3, 1, 1, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(mixer_remix_gain(r.device_channels, r.source_channel, r.device_channel), r.factor)
            << r.device_channels << " " << r.source_channel << " " << r.device_channel;
}

TEST_F(MixerRender, NoContextLeavesOutputAlone) {
    mixer_context_make_current(nullptr);
    // Filled with 9 rather than 0, because written silence could not be told from an untouched
    // buffer.
    std::vector<float> out(8, 9.0f);
    mixer_render(&device, out.data(), 4);
    mixer_advance(&device, 4);
    EXPECT_EQ(out[0], 9.0f);
    mixer_context_make_current(context);
}

// numpy's model of the 14-bit linear resampler over a looping buffer, with a gain ramp over
// one period: argv = input file, output file, step, period frames, gains per period.
const char* const kNumpyResampler = R"(
import sys
import numpy as np
src = np.fromfile(sys.argv[1], dtype='<i2').reshape(-1, 2).astype(np.float32) / np.float32(32768)
out = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, 2)
step, period = int(sys.argv[3]), int(sys.argv[4])
gains = [np.float32(g) for g in sys.argv[5:]]
n = len(src)
units = np.arange(len(out), dtype=np.int64) * step
frame = (units >> 14) % n
t = (units & 16383).astype(np.float32) / np.float32(16384)
model = (np.float32(1) - t)[:, None] * src[frame] + t[:, None] * src[(frame + 1) % n]
g = np.empty(len(out), dtype=np.float32)
previous = gains[0]
for p, target in enumerate(gains):
    ramp = (target - previous) / np.float32(period)
    value = previous
    for i in range(period):
        g[p * period + i] = value if ramp != 0 else target
        value = np.float32(value + ramp)
    previous = target
model = model * g[:, None]
print(float(np.max(np.abs(model - out))))
)";

TEST_F(MixerRender, ResamplerAndRampMatchNumpy) {
    // A looping stereo buffer shorter than a period, resampled up and pitched, with the gain
    // falling over the middle period.
    std::vector<int16_t> data(150 * 2);
    // A fixed seed gives the same noise on each run. The unsigned product wraps by definition, and
    // the upper 16 bits of the state become the sample.
    uint32_t seed = 12345;
    for (int16_t& v : data) v = int16_t((seed = seed * 1103515245u + 12345u) >> 16);
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER, buffer(AL_FORMAT_STEREO16, data.data(), 600, 44100));
    mixer_source_set_int(id, AL_LOOPING, 1);
    mixer_source_set_float(id, AL_PITCH, 1.3f);
    mixer_source_play(id);
    MixerSource* s = source_record(id);
    // The step comes from the mixer and is handed to numpy, so this test compares interpolation,
    // wrapping and gain but not the step itself. It must be read after the pitch is set.
    const uint32_t step = mixer_resample_step(s, s->current_buffer, &device);
    const float gains[3] = {1.0f, 0.3f, 0.3f};
    std::vector<float> out;
    for (float gain : gains) {
        // The gain is set before the period it applies to: the first holds 1.0, the second ramps
        // to 0.3 and the third holds 0.3.
        mixer_source_set_float(id, AL_GAIN, gain);
        const auto period = render(480);
        out.insert(out.end(), period.begin(), period.end());
    }
    const std::string dir = make_temp_dir("mixer-numpy");
    ASSERT_TRUE(write_file_bytes(dir + "/in.raw", data.data(), data.size() * 2));
    ASSERT_TRUE(write_file_bytes(dir + "/out.raw", out.data(), out.size() * 4));
    std::string output;
    // The period length and gains are repeated here as text and must change together with the loop
    // above, or the model would describe another signal.
    ASSERT_TRUE(python_run_code(kNumpyResampler,
                                {dir + "/in.raw", dir + "/out.raw", std::to_string(step), "480",
                                 "1.0", "0.3", "0.3"},
                                output))
        << output;
    EXPECT_LT(std::stod(output), 2e-6) << output;
}

// A 1 kHz tone made by sox at 44.1 kHz, rendered at 48 kHz, peaks at 1000 Hz in numpy's FFT.
TEST_F(MixerRender, SoxToneKeepsItsFrequency) {
    const std::string dir = make_temp_dir("mixer-sox");
    std::string output;
    ASSERT_TRUE(run_command("sox -n -r 44100 -e signed -b 16 -c 1 -t raw " + dir +
                                "/tone.raw synth 1.1 sine 1000 vol 0.5",
                            output))
        << "needs sox";
    const auto bytes = read_file_bytes(dir + "/tone.raw");
    // Fifty periods of 960 frames are one second, which uses up about 44100 source frames of two
    // bytes. The tone is made 1.1 seconds long so that it does not end early.
    ASSERT_GE(bytes.size(), 44100u * 2);
    const int32_t id = direct_source();
    mixer_source_set_int(id, AL_BUFFER,
                         buffer(AL_FORMAT_MONO16, bytes.data(), int32_t(bytes.size()), 44100));
    mixer_source_play(id);
    std::vector<float> left;
    for (int period = 0; period < 50; ++period) {
        const auto out = render(960);
        // Only the left channel is kept, so the FFT sees one plain 48 kHz signal.
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    }
    ASSERT_TRUE(write_file_bytes(dir + "/out.raw", left.data(), left.size() * 4));
    ASSERT_TRUE(python_run_code(R"(
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype='<f4')
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
print(float(np.fft.rfftfreq(len(x), 1 / 48000)[np.argmax(spectrum)]))
)",
                                {dir + "/out.raw"}, output))
        << output;
    // With 48000 samples the FFT bins are 1 Hz apart. The truncated step lowers the tone by only
    // about 0.05 Hz, while ignoring the buffer's rate would give about 1088 Hz.
    EXPECT_NEAR(std::stod(output), 1000.0, 2.0) << output;
}

}  // namespace
