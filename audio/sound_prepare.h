// audio/sound_prepare.h: making a sound asset playable: WAV data becomes a mixer buffer over the
// samples where they lie; Ogg Vorbis data marked for it is decoded whole into an owned 16-bit
// buffer; memory-streamed data is only bound.
#pragma once
#include <cstdint>

#include "audio/audio_engine.h"

/// Largest decoded block of one sound (bytes of 16-bit PCM); a longer decode stops there.
constexpr int64_t AUDIO_DECODE_LIMIT = int64_t(1) << 30;

struct WavReader {
    uint32_t remaining = 0;
    const uint8_t* cursor = nullptr;
};

void audio_sound_prepare(SoundAsset* asset, int32_t group);
/// A mixer buffer id over the WAV file's samples, or 0.
int32_t wav_parse_memory(const uint8_t* data, uint32_t length);
int32_t wav_parse(WavReader& reader);
int32_t wav_make_buffer(const uint8_t* data, uint32_t size, int32_t channels, int32_t bits, int32_t rate);
bool wav_read_u32(WavReader& reader, uint32_t& out);
bool wav_read_u16(WavReader& reader, uint16_t& out);
bool wav_skip(WavReader& reader, uint32_t n);

/// Decodes the asset's compressed data whole into a new buffer (16-bit, mono or stereo; more
/// channels are mixed down to stereo). The buffer id, or 0.
int32_t audio_ogg_decode_all(SoundAsset* asset);
/// Decodes Ogg Vorbis bytes into interleaved 16-bit PCM (mono, or stereo for two channels and
/// more). A new mem_alloc block with its size in `bytes`, rate and output channels; null on
/// failure.
int16_t* audio_ogg_decode_memory(const uint8_t* data, int64_t length, int64_t& bytes, int32_t& rate,
                                 int32_t& channels);
/// Down-mixes one frame of `channels` 16-bit samples (Vorbis channel order) into left and right.
void audio_downmix_frame(const int16_t* in, int32_t channels, int16_t& left, int16_t& right);
