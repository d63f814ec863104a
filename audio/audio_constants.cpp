// audio/audio_constants.cpp: the named constants of audio: falloff models of positional plays,
// channel kinds of buffer and queue sounds, and the kinds of the older sounds.
#include "audio/audio_constants.h"

#include "audio/legacy_sound.h"
#include "runtime/constants.h"

namespace {

constexpr NamedConstant AUDIO[] = {
    {"falloff_none", 0},
    {"falloff_inverse_distance", 1},
    {"falloff_inverse_distance_clamped", 2},
    {"falloff_linear_distance", 3},
    {"falloff_linear_distance_clamped", 4},
    {"falloff_exponent_distance", 5},
    {"falloff_exponent_distance_clamped", 6},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_positional", 2},
    {"sound_kind_normal", 0},
    {"sound_kind_music", LEGACY_KIND_MUSIC},
    {"sound_kind_multimedia", LEGACY_KIND_NO_DATA},
};

}  // namespace

void constants_register_audio() { constants_add_table(AUDIO); }
