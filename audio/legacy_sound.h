// audio/legacy_sound.h: the older sound path: its sound store (read from SOND and AUDO while the
// newer engine is off, or added from files), the playback entries that play a sound's sample data
// on four mixer sources in turn, the master gain, volume fades and the per-frame update.
//
// Music files (.mp3, and .mid/.midi played as the .mp3 of the same name) go to the music player
// (audio/legacy_music.h). Main thread only; the mixer locks its own context.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct BinaryStream;

/// Sound kinds the playback entry treats specially: 1 (a music kind whose volume goes to the
/// music player) and 3 (an entry without sample data, stored as kind 1).
constexpr int32_t LEGACY_KIND_MUSIC = 1;
constexpr int32_t LEGACY_KIND_NO_DATA = 3;
/// A sound whose kind is not 0 and whose extension starts with this text gets an entry without
/// sample data.
constexpr const char* LEGACY_NO_DATA_EXTENSION = ".mid";
/// The name answered for an index without a sound.
constexpr const char* LEGACY_DEFAULT_NAME = "<undefined>";
/// Saved-state versions a sound restores from: the data in a compressed block, or as it is.
constexpr int32_t LEGACY_SAVE_VERSION_COMPRESSED = 600;
constexpr int32_t LEGACY_SAVE_VERSION_PLAIN = 800;

struct LegacySound {
    int32_t kind = -1;
    std::string extension;   ///< with its dot; empty = none
    std::string file_name;   ///< also the music path and the key of the music tests
    std::unique_ptr<BinaryStream> data;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t handle = -1;                 ///< playback entry, -1 when none
    const uint8_t* audo_entry = nullptr; ///< 32-bit length, then the data (inside the file image)
    int32_t audio_index = 0;
    ~LegacySound();
};

/// One sound effect: a mixer buffer played on four sources in turn.
struct LegacyAlSound {
    int32_t buffer = 0;
    int32_t sources[4] = {};
    int32_t next = 0;
    float gain = 1.0f;
    float fade_step = 0.0f;
    int32_t fade_frames = 0;
};

struct LegacySourceEntry {
    bool used = false;
    bool paused = false;  ///< paused by legacy_sound_pause_all, to be played again by legacy_sound_resume_all
    int32_t kind = 0;
    LegacyAlSound* effect = nullptr;
};

struct LegacySoundManager {
    float master_gain = 1.0f;
    bool started = false;
};
extern LegacySoundManager* g_legacy_sound_manager;

// Music fade state.
extern float g_legacy_music_volume;
extern float g_legacy_music_fade_step;
extern int32_t g_legacy_music_fade_frames;
/// A copy of the file name of the sound whose music was started last; empty when none.
extern std::string g_current_music_name;

// ---- Store ----
void legacy_sounds_clear();
/// Reads a SOND chunk body inside `image`. False (a load error) for an entry or text outside the image.
bool legacy_sond_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size);
/// Binds each sound to its AUDO entry. False (a load error) for an entry outside the image; an
/// index outside the chunk's count binds nothing.
bool legacy_audo_bind(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size);
int32_t legacy_sound_add(const char* path, int32_t kind, bool preload);
bool legacy_sound_replace(int32_t index, const char* path, int32_t kind, bool preload);
bool legacy_sound_delete(int32_t index);
LegacySound* legacy_sound_get(int32_t index);
bool legacy_sound_exists(int32_t index);
int32_t legacy_sound_find(const char* name);
const char* legacy_sound_name(int32_t index);
int32_t legacy_sound_count();
bool legacy_sounds_prepare();
void legacy_sounds_free();

// ---- Records ----
void legacy_sound_reset(LegacySound* record);
bool legacy_sound_load_file(LegacySound* record, const char* path, int32_t kind, bool preload);
/// Reads one sound's saved state: version (600 or 800), kind, extension, file name, a has-data word
/// and then the data (600: a compressed block; 800: a block as it is), effects, volume, pan and
/// preload. False, with the record reset, for another version or a state that is short or whose
/// data does not read whole.
bool legacy_sound_restore(LegacySound* record, BinaryStream& stream);
void legacy_sound_release_source(LegacySound* record);
int32_t legacy_sound_source(LegacySound* record);
void legacy_sound_make_source(LegacySound* record);
void legacy_sound_prepare(LegacySound* record);

// ---- Playback ----
void legacy_sound_play(const char* name, int32_t handle, bool loop);
void legacy_sound_stop(const char* name, int32_t handle);
void legacy_sound_stop_all();
/// Pauses the four sources of every entry's sound effect that has one playing, and marks those
/// entries paused (every other entry unmarked). Nothing while audio is off or the newer engine is on.
void legacy_sound_pause_all();
/// Plays the sources of every entry marked paused again and clears the marks. Nothing while audio
/// is off or the newer engine is on.
void legacy_sound_resume_all();
bool legacy_sound_is_playing(const char* name, int32_t handle);
void legacy_sound_set_volume(int32_t handle, double volume, int32_t time_ms);
void legacy_set_master_gain(float gain);
void legacy_sound_set_effects(int32_t handle, int32_t flags);
void legacy_sound_set_pan(int32_t handle, double pan);
void legacy_audio_globals_init();

/// The playback entry at `handle`, or null.
LegacySourceEntry* legacy_source_entry(int32_t handle);
int32_t legacy_source_count();
/// Stops and deletes the entry's sources and buffer and frees the entry for reuse.
void legacy_source_release(int32_t handle);
/// Releases every entry and empties the table.
void legacy_sources_free();

// ---- Manager ----
/// Creates the manager (once) and starts it unless audio is off: clears the music, empties the
/// source table.
void legacy_manager_start();
void legacy_audio_update();
