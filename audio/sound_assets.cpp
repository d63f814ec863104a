// audio/sound_assets.cpp: existence, names, counts and name lookups of the sound assets.
// Seam: no sound store is loaded yet, so there are no sounds: nothing exists, every count is 0,
// every name is empty and every lookup answers -1. The audio subsystem's stores replace this.
#include "audio/sound_assets.h"

bool audio_sound_exists(int32_t) { return false; }
const char* audio_sound_name(int32_t) { return ""; }
int32_t audio_sound_count() { return 0; }
int32_t audio_sound_find(const char*) { return -1; }

bool legacy_sound_exists(int32_t) { return false; }
const char* legacy_sound_name(int32_t) { return ""; }
int32_t legacy_sound_count() { return 0; }
int32_t legacy_sound_find(const char*) { return -1; }
