// audio/mixer/mixer_formats.h: sample format ids, their channel counts and sample widths.
#pragma once
#include <cstdint>

constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t MIXER_FORMAT_QUAD8 = 0x1204;
constexpr int32_t MIXER_FORMAT_QUAD16 = 0x1205;
constexpr int32_t MIXER_FORMAT_QUAD32 = 0x1206;
constexpr int32_t MIXER_FORMAT_51CHN8 = 0x120A;
constexpr int32_t MIXER_FORMAT_51CHN16 = 0x120B;
constexpr int32_t MIXER_FORMAT_51CHN32 = 0x120C;
constexpr int32_t MIXER_FORMAT_61CHN8 = 0x120D;
constexpr int32_t MIXER_FORMAT_61CHN16 = 0x120E;
constexpr int32_t MIXER_FORMAT_61CHN32 = 0x120F;
constexpr int32_t MIXER_FORMAT_71CHN8 = 0x1210;
constexpr int32_t MIXER_FORMAT_71CHN16 = 0x1211;
constexpr int32_t MIXER_FORMAT_71CHN32 = 0x1212;
constexpr int32_t MIXER_FORMAT_QUAD8_ALT = 0x10004;
constexpr int32_t MIXER_FORMAT_QUAD16_ALT = 0x10005;
constexpr int32_t MIXER_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t MIXER_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t MIXER_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t MIXER_FORMAT_STEREO_DOUBLE = 0x10013;

/// Bytes per sample of a format id; 0 for an unknown id.
int32_t mixer_format_bytes(int32_t format);
/// Channels of a format id; 0 for an unknown id.
int32_t mixer_format_channels(int32_t format);
/// True for the formats a buffer may hold (mono/stereo 8 and 16 bit, float and double).
bool mixer_format_is_buffer_format(int32_t format);
