// tests/audio/mixer_capture_test.cpp: the capture sample ring, the device texts, and recording
// through SDL's disk driver from a file of known samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/mixer_capture.h"
#include "audio/mixer/sample_ring.h"
#include "platform/sdl_audio.h"
#include "tests/support/python_run.h"

namespace {

// Checks that captured samples reach the caller complete and in order. The ring is tried alone
// first, then the text and query calls on a device that was never opened, then a whole recording
// that must match a file written beforehand. That last test steers SDL through process-wide
// environment variables, so it shuts SDL audio down after changing them and puts the dummy driver
// back at the end.
TEST(SampleRing, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
    SampleRing ring;
    ASSERT_TRUE(sample_ring_create(&ring, 8));
    std::vector<int16_t> in(20);
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i + 1);
    std::vector<int16_t> out(20, -1);
    // Fill, drain part, write across the end, overflow.
    EXPECT_EQ(sample_ring_write(&ring, in.data(), 6), 6);
    EXPECT_EQ(sample_ring_read(&ring, out.data(), 4), 4);
    // Two samples are still waiting, so 6 of the 8 places are free: the values 7 to 12 go in and
    // the remaining 4 are counted as dropped. Waiting samples are not overwritten.
    EXPECT_EQ(sample_ring_write(&ring, in.data() + 6, 10), 6);
    EXPECT_EQ(ring.dropped.load(), 4u);
    EXPECT_EQ(sample_ring_available(&ring), 8);
    EXPECT_EQ(sample_ring_read(&ring, out.data() + 4, 20), 8);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 12),
              std::vector<int16_t>(in.begin(), in.begin() + 12));
    EXPECT_EQ(sample_ring_read(&ring, out.data(), 1), 0);
    sample_ring_destroy(&ring);
    EXPECT_EQ(sample_ring_write(&ring, in.data(), 1), 0);
    EXPECT_FALSE(sample_ring_create(&ring, 0));
}

TEST(MixerDeviceStrings, AnswerOnlyTheTwoKnownTexts) {
    AudioOutputDevice device;
    EXPECT_EQ(mixer_device_strings(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(mixer_device_strings(&device, ALC_DEVICE_SPECIFIER), OUTPUT_DEVICE_NAME);
    EXPECT_EQ(mixer_device_strings(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(mixer_device_strings(nullptr, 0x1234), nullptr);
    // The list of the dummy driver (no capture) is one empty name.
    const char* list = mixer_device_strings(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(mixer_capture_open("not a listed device"), nullptr);
    EXPECT_EQ(mixer_capture_open(nullptr), nullptr);
    // The marker -1 shows whether a call writes: this device has recorded nothing and gives 0,
    // while a result count of 0 or another parameter must leave the marker alone.
    int32_t samples = -1;
    mixer_capture_get_int(&device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 0);
    samples = -1;
    mixer_capture_get_int(&device, ALC_CAPTURE_SAMPLES, 0, &samples);
    mixer_capture_get_int(&device, 0x311, 1, &samples);
    EXPECT_EQ(samples, -1);
    sdl_audio_quit();
}

TEST(MixerCapture, DiskDriverRecordsTheFileSamples) {
    const std::string dir = make_temp_dir("mixer-capture");
    const std::string file = dir + "/in.raw";
    // Half a second of a pattern no silence or conversion could produce by chance.
    std::vector<int16_t> recorded(8000);
    // 7919 is odd, so no two of the 8000 samples are equal and a lost or shifted one breaks the
    // comparison. Sample 0 is -32768, sample 1 is -24849.
    for (size_t i = 0; i < recorded.size(); ++i) recorded[i] = int16_t(int32_t(i * 7919 % 65536) - 32768);
    ASSERT_TRUE(write_file_bytes(file, recorded.data(), recorded.size() * 2));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    // SDL chooses its driver when audio starts, so it has to be shut down before the new variables
    // count.
    sdl_audio_quit();

    const char* list = mixer_device_strings(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], '\0') << "the disk driver lists a capture device";
    // Each name in the list ends with a zero byte, so the list pointer itself serves as the first
    // name.
    AudioOutputDevice* device = mixer_capture_open(list);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->frequency, CAPTURE_RATE);
    mixer_capture_start(device);
    int32_t available = 0;
    for (int i = 0; i < 20000 && available < 6000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mixer_capture_get_int(device, ALC_CAPTURE_SAMPLES, 1, &available);
    }
    ASSERT_GE(available, 6000);
    std::vector<int16_t> read(6000);
    mixer_capture_read(device, read.data(), int32_t(read.size()));
    EXPECT_EQ(read, std::vector<int16_t>(recorded.begin(), recorded.begin() + 6000));
    // Stopped before counting, because samples arriving between the count and the read would land
    // where silence is expected.
    mixer_capture_stop(device);
    // Reading more than is waiting fills the rest with silence.
    mixer_capture_get_int(device, ALC_CAPTURE_SAMPLES, 1, &available);
    // Filled with 1, so zeros in the last 10 places can only come from the read.
    std::vector<int16_t> tail(size_t(available) + 10, 1);
    mixer_capture_read(device, tail.data(), int32_t(tail.size()));
    for (size_t i = size_t(available); i < tail.size(); ++i) EXPECT_EQ(tail[i], 0) << i;
    EXPECT_TRUE(mixer_capture_close(device));
    sdl_audio_quit();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
