// audio/mixer/mixer_render.h: rendering one output period of every playing source into the
// device's sample memory, and advancing the sources by that period.
#pragma once
#include <cstdint>

class AudioOutputDevice;
struct MixerBuffer;
struct MixerSource;

/// Fixed-point position: 14 fraction bits.
constexpr int MIXER_FRACTION_BITS = 14;
constexpr uint32_t MIXER_FRACTION_ONE = 1u << MIXER_FRACTION_BITS;
/// Largest resampling step (1024 source frames per output frame). Larger pitch, rate or
/// doppler ratios are clamped, keeping the step a finite 32-bit value.
constexpr uint32_t MIXER_MAX_STEP = 1024u * MIXER_FRACTION_ONE;

// Stored constants of the sample conversions and the remix.
constexpr float MIXER_SCALE8 = 1.0f / 128.0f;
constexpr float MIXER_SCALE16 = 1.0f / 32768.0f;
constexpr float MIXER_FULL_SCALE16 = 32767.0f;
constexpr float MIXER_DOWNMIX = 0.70710678f;
constexpr float MIXER_RAMP_THRESHOLD = 1.0e-5f;
constexpr float MIXER_GAIN_THRESHOLD = 1.0e-5f;

/// Sizes the mix buffer and the scratch for periods of up to `frames` frames on `channels`
/// output channels (done when a device opens, so the mixing thread need not allocate).
/// False when the memory cannot be had.
bool mixer_reserve(int32_t channels, int32_t frames);

/// Renders `frames` frames of the current context's playing sources into `output` in the
/// device's sample type. With no current context the output is left untouched.
void mixer_render(AudioOutputDevice* device, void* output, int32_t frames);
/// Moves every playing source on by `frames` output frames.
void mixer_advance(AudioOutputDevice* device, int32_t frames);

/// Time of the end of the last render (microseconds; 0 before the first).
int64_t mixer_last_mix_time_us();

/// Fixed-point resampling step of a source's buffer on the device, clamped to MIXER_MAX_STEP.
uint32_t mixer_resample_step(const MixerSource* source, const MixerBuffer* buffer,
                             const AudioOutputDevice* device);

/// Factor by which source channel `source_channel` of a stereo source feeds device channel
/// `device_channel` on a device of `device_channels` channels.
float mixer_remix_gain(int32_t device_channels, int32_t source_channel, int32_t device_channel);

/// Adds `frame_count` frames of the scratch (source_channels interleaved) into the mix
/// (device_channels interleaved, from `mix`), ramping each channel's gain from current to
/// target over `ramp_length` frames (no ramp when 0), starting `frame_offset` frames in.
void mixer_channel_remix(int32_t source_channels, const float* scratch, int32_t device_channels,
                         float* mix, const float* current, const float* target,
                         int32_t ramp_length, int32_t frame_offset, int32_t frame_count);
