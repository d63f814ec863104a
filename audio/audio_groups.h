// audio/audio_groups.h: audio groups. Group 0 is the data file's own AUDO chunk; every other
// group lives in a side file that is read and prepared on a loader thread on demand.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/audio_engine.h"

enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

/// The stored progress reported for group 0 (always loaded).
constexpr double AUDIO_GROUP_ZERO_PROGRESS = 100.0;
/// Group side files are named from this pattern and the group index.
constexpr const char* AUDIO_GROUP_FILE_PATTERN = "audio_group_%d.dat";
constexpr const char* AUDIO_GROUP_DEFAULT_NAME = "<undefined>";

struct AudioGroup {
    int32_t state = AUDIO_GROUP_UNLOADED;  ///< written by the main thread only
    int32_t index = 0;
    int32_t sound_count = 0;
    int32_t added = 0;
    int32_t prepared = 0;   ///< guarded by `lock`
    int32_t percent = 0;    ///< guarded by `lock`
    uint8_t* image = nullptr;
    uint32_t image_size = 0;
    char* name = nullptr;
    std::mutex lock;
    std::thread loader;
    std::atomic<bool> loader_done{false};
    SoundAsset** sounds = nullptr;
};

extern AudioTable<AudioGroup> g_audio_groups;
/// Called by the loader thread after each sound it prepared (tests step the loader with it).
extern void (*g_audio_group_loader_step_test_seam)(int32_t group, int32_t prepared);

/// Reads an AGRP chunk body. False for an entry or a name outside the image (a load error).
bool audio_agrp_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size);
/// Binds the sounds of `group` to the entries of an AUDO chunk body lying in `image`. False when
/// an entry a sound names lies outside the image (nothing is bound then).
bool audio_audo_bind(const uint8_t* body, uint32_t length, const uint8_t* image, uint32_t image_size, int32_t group);
void audio_prepare_all();
bool audio_group_load(int32_t index);
bool audio_group_unload(int32_t index);
bool audio_group_is_loaded(int32_t index);
double audio_group_progress(int32_t index);
const char* audio_group_name(int32_t index);
void audio_group_set_gain(int32_t index, float gain, int32_t time_ms);
void audio_groups_update();
bool audio_group_idle(int32_t index);
void audio_stop_group_sounds(int32_t index);
void audio_group_table_free();
/// True when `asset` belongs to a group that is being loaded (the loader thread may write it).
bool audio_sound_in_loading_group(const SoundAsset* asset);
