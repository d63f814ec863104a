// audio/sound_assets.cpp: existence, names, counts and name lookups of the sound assets.
//
// The newer engine's half answers from its asset and name tables; the older sound path's half is
// its store's (audio/legacy_sound.cpp).
#include "audio/sound_assets.h"

#include <cstring>

#include "audio/audio_engine.h"

bool audio_sound_exists(int32_t id)
{
    if (g_audio_off) return false;
    if (id >= AUDIO_VOICE_ID_BASE) return audio_voice_is_playing(audio_voice_find(id));
    // Stream and queue ids are answered by their range alone.
    if (id >= AUDIO_QUEUE_ID_BASE) return true;
    return id >= 0 && id < g_audio_assets.count && g_audio_assets.items[id] != nullptr;
}

const char* audio_sound_name(int32_t id)
{
    if (!g_audio_engine_on) return AUDIO_DEFAULT_SOUND_NAME;
    if (id >= AUDIO_VOICE_ID_BASE) {
        AudioVoice* v = audio_voice_find(id);
        SoundAsset* a = v ? audio_sound_get(v->sound_id) : nullptr;
        return a && a->name ? a->name : AUDIO_DEFAULT_SOUND_NAME;
    }
    if (id >= 0 && id < g_audio_names.count) return g_audio_names.items[id];
    return AUDIO_DEFAULT_SOUND_NAME;
}

int32_t audio_sound_count() { return g_audio_names.count; }

const char* audio_sound_name_at(int32_t index) { return g_audio_names.items[index]; }

int32_t audio_sound_find(const char* name)
{
    if (!name) return -1;
    // The highest index wins when several sounds share the name.
    for (int32_t i = g_audio_names.count - 1; i >= 0; --i)
        if (g_audio_names.items[i] && std::strcmp(g_audio_names.items[i], name) == 0) return i;
    return -1;
}
