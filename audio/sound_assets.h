// audio/sound_assets.h: existence, names, counts and name lookups of the sound assets (audio and older sounds).
#pragma once
#include <cstdint>

/// True for a playing voice id, any queue or stream id, and a filled asset slot.
bool audio_sound_exists(int32_t index);
/// The sound's name (null for an empty slot), or a fixed default text for an unknown id.
const char* audio_sound_name(int32_t index);
int32_t audio_sound_count();
/// Name `index` of the name list, without checks (callers stay below the count).
const char* audio_sound_name_at(int32_t index);
/// Index of the sound with that name (the highest when several match), or -1.
int32_t audio_sound_find(const char* name);

bool legacy_sound_exists(int32_t index);
const char* legacy_sound_name(int32_t index);
int32_t legacy_sound_count();
int32_t legacy_sound_find(const char* name);
