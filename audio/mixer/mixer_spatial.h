// audio/mixer/mixer_spatial.h: speaker arrangements, the panning table, the speaker layout
// text, and each source's channel gains and doppler pitch.
#pragma once
#include <cstdint>

class AudioOutputDevice;
struct MixerContext;
struct MixerSource;

/// Gains per output channel (9) followed by the doppler pitch multiplier.
constexpr int SPATIAL_OUTPUTS = 10;

/// The speaker layout text applied when a device's panning table is built: comma-separated
/// "name=degrees" entries (empty keeps the built-in angles). At most 255 characters are used.
void mixer_set_speaker_layout(const char* text);
const char* mixer_speaker_layout();

/// Angle in radians of panning direction p (0 ahead, positive to the right, ±pi behind).
float mixer_direction_angle(int p);

/// Fills the device's output channel count, speaker-to-channel table and panning table from
/// its format. A format outside the known arrangements leaves 0 output channels.
void mixer_panning_init(AudioOutputDevice* device);

/// Applies the layout text to the first `count` speakers (angles in radians, channel ids),
/// then sorts them by ascending angle. An empty text changes nothing.
void mixer_speaker_layout_parse(const char* setting_name, const char* text, float* angles,
                                int32_t* channels, int count);

/// Writes out[0..8] (gain per output channel, 0 past the channel count) and out[9] (doppler
/// pitch multiplier) for the source at the given gain. Callers hold the context lock.
void mixer_source_spatialize(const MixerSource* source, const MixerContext* context,
                             const AudioOutputDevice* device, float gain,
                             float out[SPATIAL_OUTPUTS]);
