// audio/audio_engine.h: the audio engine's central records (sound assets, voices), the id ranges
// that name sounds, voice allocation and the operations that start, stop, pause and resume sounds.
//
// Everything here runs on the main thread, except that an audio group's loader thread prepares
// the sounds of its group (see audio_groups.h).
#pragma once
#include <atomic>
#include <cstdint>

struct MixerContext;
struct AudioEmitter;

// Id ranges.
constexpr int32_t AUDIO_BUFFER_ID_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_ID_BASE = 200000;
constexpr int32_t AUDIO_STREAM_ID_BASE = 300000;
/// Every id at or above this names a voice; sound ids stay below it.
constexpr int32_t AUDIO_VOICE_ID_BASE = 400000;

// Build constants.
constexpr uint32_t AUDIO_DEFAULT_PLAY_GROUP = 1;
constexpr float AUDIO_DEFAULT_MAX_DISTANCE = 1000000.0f;
/// The engine starts with one more source than this (a multiple of 4 for the stream groups).
constexpr int32_t AUDIO_DEFAULT_VOICE_LIMIT = 127;
/// A channel count asked by a game is clamped to this many sources.
constexpr int32_t AUDIO_MAX_SOURCES = 256;
/// Priority of a soft-stopping voice: below anything a game uses, so it is stolen first.
constexpr float AUDIO_LOWEST_PRIORITY = -1.0e30f;
/// Text answered for a sound without a name.
constexpr const char* AUDIO_DEFAULT_SOUND_NAME = "<undefined>";

struct SoundAsset {
    char* name = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* audo_entry = nullptr;  ///< 32-bit length, then the data; null until bound
    int32_t buffer_index = -1;            ///< script buffer (buffer sounds)
    int32_t audo_index = 0;
    int32_t buffer_id = -1;               ///< mixer buffer; 0: from SOND, not prepared
    float fade_start_gain = 0.0f, fade_target_gain = 0.0f;
    int64_t fade_start_time = 0, fade_end_time = 0;  ///< end 0: no fade
    bool streamed_file = false;
    bool streamed_memory = false;
    bool decode_on_load = false;
    bool deleted = false;
    const uint8_t* data = nullptr;        ///< compressed data inside the AUDO entry
    int32_t data_length = 0;
    char* path = nullptr;                 ///< resolved path of a file-streamed sound
    float duration = 0.0f;
    int32_t sample_rate = 0;
    int32_t channels = 1;
    int64_t total_frames = 0;
    float start_offset = 0.0f;
    int32_t group = 0;
    // Queue sounds.
    int32_t sample_type = 0;
    int32_t channel_kind = 0;
    struct AudioVoice* queue_voice = nullptr;
    bool is_queue = false;
};

struct AudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopping = 0;  ///< 0, or 1..3 while a soft stop runs
    bool streamed = false;
    bool stop_requested = false;
    int32_t slot = -1;
    int32_t voice_id = 0;
    int32_t sound_id = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t sync_group = -1;
    uint32_t play_group = AUDIO_DEFAULT_PLAY_GROUP;
    float fade_start_gain = 0.0f, fade_target_gain = 0.0f;
    int64_t fade_start_time = 0, fade_end_time = 0;
    AudioEmitter* emitter = nullptr;
};

/// A growable list of owned records; empty slots hold null.
template <class T>
struct AudioTable {
    int32_t count = 0;
    T** items = nullptr;
    T* at(int64_t i) const { return i >= 0 && i < count ? items[i] : nullptr; }
    void resize(int32_t n);  ///< new slots are null; records beyond n are not freed here
};

// Engine state.
extern MixerContext* g_audio_context;
/// Set by the command line: every operation returns its empty result at once.
extern bool g_audio_off;
/// The newer engine is in use (from the options chunk).
extern bool g_audio_engine_on;
extern AudioTable<SoundAsset> g_audio_assets;
extern AudioTable<char> g_audio_names;
extern AudioTable<SoundAsset> g_audio_buffer_sounds;
extern AudioTable<SoundAsset> g_audio_queue_sounds;
extern AudioTable<SoundAsset> g_audio_streams;
extern AudioTable<AudioVoice> g_audio_voices;
extern int32_t* g_audio_sources;
extern int32_t g_audio_source_count;
extern int32_t g_audio_voice_limit;
extern uint32_t g_audio_default_play_group;
extern int32_t g_audio_next_voice_id;
extern int64_t g_audio_frame_time;

/// The engine is usable: audio on and the engine switch on.
inline bool audio_live() { return !g_audio_off && g_audio_engine_on; }

// Set-up.
void audio_engine_init(MixerContext* context);
void audio_sources_create(int32_t n);
void audio_set_channel_count(int32_t n);
int32_t audio_is_enabled();
void audio_post_startup_event();
/// Reads and clears the mixer's error; logs it with `text`. The code, 0 when none.
int32_t audio_mixer_error_log(const char* text);

// Records.
void sound_asset_clear(SoundAsset* asset);
void sound_asset_free(SoundAsset* asset);
inline bool sound_asset_is_streamed(const SoundAsset* a) { return a->streamed_file || a->streamed_memory; }
/// Frees every record and empties every table (engine shut-down and tests).
void audio_tables_free();

// Asset table.
/// Reads a SOND chunk body at `chunk` (inside `image`). False for an entry or a text outside
/// the image (a load error).
bool audio_sond_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size);
SoundAsset* audio_sound_get(int32_t id);
inline bool audio_is_queue_id(int32_t id) { return id >= AUDIO_QUEUE_ID_BASE && id < AUDIO_STREAM_ID_BASE; }
inline bool audio_is_stream_id(int32_t id) { return id >= AUDIO_STREAM_ID_BASE && id < AUDIO_VOICE_ID_BASE; }
int32_t audio_sound_is_file_streamed(int32_t id);

// Voices.
AudioVoice* audio_voice_alloc(int32_t sound_id, float priority);
bool audio_voice_start(SoundAsset* asset, AudioVoice* voice);
void audio_voice_stop(AudioVoice* voice, bool immediate);
void audio_voice_release(AudioVoice* voice);
/// Stops every voice of the sound at once and detaches its buffer from finished voices' sources,
/// so that the sound's mixer buffer can be deleted.
void audio_voices_let_go(int32_t sound_id);
AudioVoice* audio_voice_find(int32_t voice_id);
AudioVoice* audio_voice_find_by_sound(int32_t sound_id);
bool audio_voice_is_playing(AudioVoice* voice);
bool audio_voice_is_paused(AudioVoice* voice);
void audio_voice_pause(AudioVoice* voice);
void audio_voice_resume(AudioVoice* voice);
uint32_t audio_voice_get_play_group(int32_t voice_id);
void audio_voice_set_play_group(int32_t voice_id, uint32_t mask);
uint32_t audio_get_default_play_group();
void audio_set_default_play_group(uint32_t mask);
/// The mixer state of the voice's source (AL_INITIAL when it has none).
int32_t audio_voice_source_state(const AudioVoice* voice);
inline int32_t audio_voice_source(const AudioVoice* v)
{
    return v && v->slot >= 0 && v->slot < g_audio_source_count ? g_audio_sources[v->slot] : 0;
}

// Playing and controlling.
int32_t audio_play(int32_t sound_id, float priority, int32_t loop);
int32_t audio_play_at(int32_t sound_id, float x, float y, float z, float reference, float maximum, float factor,
                      int32_t loop, float priority);
void audio_stop(int32_t id);
void audio_stop_all(bool immediate);
void audio_pause(int32_t id);
void audio_resume(int32_t id);
void audio_pause_all();
void audio_resume_all();
bool audio_is_playing(int32_t id);
bool audio_is_paused(int32_t id);
