// audio/mixer/audio_output_device.h: the output device record the mixer renders for: format,
// rate, period, play-group mask and the speaker arrangement with its panning table.
//
// The operations are no-ops here; the SDL, null and test devices override what they need.
#pragma once
#include <cstdint>

#include "audio/mixer/mixer_formats.h"

/// Directions of the panning table: a full turn, 128 per quarter.
constexpr int PANNING_DIRECTIONS = 512;
/// Channel ids of the speaker tables (3 is the low-frequency channel, never panned).
constexpr int SPEAKER_IDS = 9;

class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice() = default;

    virtual bool open(const char* name) { return true; }
    virtual void close() {}
    virtual void reset() {}
    virtual void start() {}
    virtual void stop() {}
    virtual void pause() {}
    virtual void resume() {}
    virtual bool capture_open(int32_t rate, int32_t buffer_samples) { return false; }
    virtual void capture_close() {}
    virtual void capture_start() {}
    virtual void capture_stop() {}
    virtual void capture_read(int16_t* destination, int32_t samples) {}
    virtual int32_t capture_available() { return 0; }

    int32_t use_count = 0;
    int32_t format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t update_size = 1600;
    int32_t update_count = 1;
    int32_t group_mask = 1;
    int32_t output_channels = 2;
    /// Entry j names the channel id that output channel j carries.
    int32_t speaker_channels[SPEAKER_IDS] = {};
    /// [direction][channel id]: the gain of that speaker for a sound from that direction.
    float panning[PANNING_DIRECTIONS][SPEAKER_IDS] = {};
};
