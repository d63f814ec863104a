// audio/audio_emitters.h: emitters (points that sounds play on, followed by their voices every
// frame), the one listener, and the falloff model of positional plays.
#pragma once
#include <cstdint>

#include "audio/audio_engine.h"

struct AudioEmitter {
    float position[3] = {};
    float velocity[3] = {};
    bool in_use = false;
    float reference = 100.0f;
    float maximum = 100000.0f;
    float factor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t play_group = AUDIO_DEFAULT_PLAY_GROUP;
    AudioTable<AudioVoice> voices;  ///< not owned: entries point into the voice list
};

struct AudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float at[3] = {0, 0, -1};
    float up[3] = {0, 0, 1};
    float gain = 1.0f;
};

extern AudioTable<AudioEmitter> g_audio_emitters;
extern AudioListener* g_audio_listener;
extern int32_t g_audio_falloff_model;

int32_t audio_emitter_create();
void audio_emitter_free(int32_t index);
bool audio_emitter_exists(int32_t index);
void audio_emitter_set_position(int32_t index, float x, float y, float z);
void audio_emitter_set_velocity(int32_t index, float x, float y, float z);
/// Writes (0,0,0) for an unknown emitter.
void audio_emitter_get_position(int32_t index, float out[3]);
void audio_emitter_get_velocity(int32_t index, float out[3]);
void audio_emitter_set_falloff(int32_t index, float reference, float maximum, float factor);
void audio_emitter_set_gain(int32_t index, float gain);
void audio_emitter_set_pitch(int32_t index, float pitch);
float audio_emitter_get_gain(int32_t index);
float audio_emitter_get_pitch(int32_t index);
uint32_t audio_emitter_get_play_group(int32_t index);
void audio_emitter_set_play_group(int32_t index, uint32_t mask);
int32_t audio_emitter_count();
int32_t audio_play_on_emitter(int32_t emitter, int32_t sound_id, int32_t loop, float priority);
void audio_emitter_add_voice(AudioEmitter* emitter, AudioVoice* voice);
void audio_emitter_remove_voice(AudioEmitter* emitter, AudioVoice* voice);
/// The per-frame step: voices follow their emitters; finished voices leave them.
void audio_emitters_update();
/// Engine shut-down: every voice-list entry becomes null (the voices are deleted elsewhere).
void audio_emitters_forget_voices();

void audio_listener_create();
void audio_listener_set_position(int32_t index, float x, float y, float z);
void audio_listener_set_velocity(int32_t index, float x, float y, float z);
void audio_listener_set_orientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz);
void audio_listener_set_gain(int32_t index, float gain);
float audio_listener_get_gain(int32_t index);
int32_t audio_listener_count();
int32_t audio_listener_get_data(int32_t index);
int32_t audio_listener_get_info(int32_t index);
void audio_listener_push();

void audio_set_falloff_model(int32_t model);
int32_t audio_falloff_model_value();
