// audio/audio_update.h: the audio engine's per-frame update, gain and pitch controls with fades,
// playing positions and lengths, suspension, and start-up and shut-down of the engine.
#pragma once
#include <cstdint>

/// Smallest pitch a game can set (the largest is 255).
constexpr float AUDIO_MIN_PITCH = 1.0f / 256.0f;
constexpr float AUDIO_MAX_PITCH = 255.0f;

/// Once a frame: the engine's update (nothing while audio is off).
void audio_frame_update();
/// Stops every voice at once (game end).
void audio_stop_all_voices();

void audio_update();
void audio_set_gain(int32_t id, float gain, int32_t time_ms);
float audio_get_gain(int32_t id);
float audio_sound_gain(int32_t id);
void audio_set_pitch(int32_t id, float pitch);
float audio_get_pitch(int32_t id);
float audio_get_track_position(int32_t id);
void audio_set_track_position(int32_t id, float seconds);
float audio_sound_length(int32_t id);
void audio_suspend();
bool audio_suspend_end();
int32_t audio_engine_shutdown();
/// The falloff model back to where every game starts (each pass of the restart loop). The overlay's
/// audio panels are bits of the overlay's flag word, which the command line sets afresh each pass.
void audio_settings_reset();

/// The options file's section and key of the speaker layout text (speaker names and angles).
inline constexpr const char* OPTIONS_AUDIO_SECTION = "audio";
inline constexpr const char* OPTIONS_SPEAKER_LAYOUT_KEY = "speaker_layout";

/// Start-up after loading: starts the older sound path's manager, takes the speaker layout from
/// the options file, opens the output device with its context (unless audio is off) and starts
/// the engine on it.
void legacy_audio_init();
/// Process end: shuts the engine down, closes the output device and closes the music.
bool audio_shutdown();
