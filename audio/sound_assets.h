// audio/sound_assets.h: existence, names, counts and name lookups of the sound assets (audio and older sounds).
#pragma once
#include <cstdint>

bool audio_sound_exists(int32_t index);
/// The sound's name, or an empty text when the index names no sound.
const char* audio_sound_name(int32_t index);
int32_t audio_sound_count();
/// Index of the sound with that name, or -1.
int32_t audio_sound_find(const char* name);

bool legacy_sound_exists(int32_t index);
const char* legacy_sound_name(int32_t index);
int32_t legacy_sound_count();
int32_t legacy_sound_find(const char* name);
