// audio/mixer/mixer_formats.cpp: sample format ids, their channel counts and sample widths.
#include "audio/mixer/mixer_formats.h"

namespace {

// Here `bytes` is the width of one sample of one channel, so a whole frame takes channels times
// bytes: AL_FORMAT_STEREO16 has 2 x 2 = 4.
struct FormatRow {
    int32_t id;
    int32_t channels;
    int32_t bytes;
};

// The two _ALT ids repeat the quad layouts under other numbers. An id must have a row here, or
// both lookups below answer 0 for it.
constexpr FormatRow FORMATS[] = {
    {AL_FORMAT_MONO8, 1, 1},           {AL_FORMAT_MONO16, 1, 2},
    {AL_FORMAT_STEREO8, 2, 1},         {AL_FORMAT_STEREO16, 2, 2},
    {MIXER_FORMAT_QUAD8, 4, 1},        {MIXER_FORMAT_QUAD16, 4, 2},
    {MIXER_FORMAT_QUAD32, 4, 4},       {MIXER_FORMAT_51CHN8, 6, 1},
    {MIXER_FORMAT_51CHN16, 6, 2},      {MIXER_FORMAT_51CHN32, 6, 4},
    {MIXER_FORMAT_61CHN8, 7, 1},       {MIXER_FORMAT_61CHN16, 7, 2},
    {MIXER_FORMAT_61CHN32, 7, 4},      {MIXER_FORMAT_71CHN8, 8, 1},
    {MIXER_FORMAT_71CHN16, 8, 2},      {MIXER_FORMAT_71CHN32, 8, 4},
    {MIXER_FORMAT_QUAD8_ALT, 4, 1},    {MIXER_FORMAT_QUAD16_ALT, 4, 2},
    {MIXER_FORMAT_MONO_FLOAT32, 1, 4}, {MIXER_FORMAT_STEREO_FLOAT32, 2, 4},
    {MIXER_FORMAT_MONO_DOUBLE, 1, 8},  {MIXER_FORMAT_STEREO_DOUBLE, 2, 8},
};

const FormatRow* find_format(int32_t format) {
    for (const FormatRow& row : FORMATS)
        if (row.id == format) return &row;
    return nullptr;
}

}  // namespace

int32_t mixer_format_bytes(int32_t format) {
    const FormatRow* row = find_format(format);
    return row ? row->bytes : 0;
}

int32_t mixer_format_channels(int32_t format) {
    const FormatRow* row = find_format(format);
    return row ? row->channels : 0;
}

bool mixer_format_is_buffer_format(int32_t format) {
    // Relies on each group of four ids being consecutive. MIXER_FORMAT_QUAD16_ALT, 0x10005, lies
    // below the second range, so quad data is refused although the table knows its layout.
    return (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
           (format >= MIXER_FORMAT_MONO_FLOAT32 && format <= MIXER_FORMAT_STEREO_DOUBLE);
}
