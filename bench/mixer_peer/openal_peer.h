// bench/mixer_peer/openal_peer.h: the mixing benchmark's peer (OpenAL Soft's loopback device).
#pragma once
#include <cstdint>

struct PeerVoice {
    bool stereo;
    int rate;
    float pitch;
    float x, y, z;
    const int16_t* samples;
    int sample_count;
};

/// Mixes `periods` periods of `period` frames of the looping voices at `rate` Hz, stereo float;
/// answers the CPU seconds of the mixing (negative when the loopback device, the linear
/// resampler or a voice cannot be set up) and the RMS of the first sample of each period.
double openal_peer_mix(const PeerVoice* voices, int count, int rate, int period, int periods,
                       double& rms);
