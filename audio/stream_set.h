// audio/stream_set.h: the engine's side of streamed playback: engine slot s plays on stream
// group s mod 4, stream voice s div 4; the groups start on first use. Also the stream sounds
// that games open from Ogg files, the sync groups with their game-facing controls, and the
// rows of the sync-group debug overlay. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SoundAsset;
struct StreamGroup;
struct StreamVoice;
struct SyncGroup;

/// Number of stream groups the engine uses.
constexpr int32_t STREAM_GROUP_COUNT = 4;

// Set operations (engine).
void stream_set_init(int32_t groups, int32_t sources);
void stream_set_destroy();
/// The stream voice (or sync member) slot that took the start, or -1 when it cannot start: an
/// unknown file, a stream group that cannot start, a full sync group.
int32_t stream_set_play(int32_t slot, SoundAsset* asset, bool loop, float start_offset, uint32_t mask,
                        int32_t sync_group);
void stream_set_stop(int32_t slot);
void stream_set_pause(int32_t slot);
void stream_set_resume(int32_t slot);
void stream_set_seek(int32_t slot, float seconds);
/// The slot's stream voice when its group runs (sync index -1), or the member of that sync
/// group playing for the slot; null otherwise.
StreamVoice* stream_set_find_voice(int32_t slot, int32_t sync_group);
/// Per frame: flushes the groups' log texts, releases engine voices whose streams ended, frees
/// deleted stream sounds no voice plays any more, and removes sync groups that failed.
void stream_set_service();
/// Sets the suspension flag and waits until every running group has seen it.
void stream_set_suspend();
void stream_set_suspend_end();
/// Resolves a file stream's path when needed and reads its length, rate and channels.
bool audio_stream_probe(SoundAsset* asset);
/// The stream group (null before set-up or past the count) and whether it runs.
StreamGroup* stream_set_group(int32_t index);
/// Test hook: with the groups started without threads (g_stream_manual_rounds), runs one round
/// of every stream and sync group. False while streams are suspended.
bool stream_set_step();
/// Seconds played by the voice of an engine slot (its blocks and the source's offset), or -1.
float stream_set_position(int32_t slot);

// Stream sounds.
int32_t audio_stream_create(const char* file_name);
int32_t audio_stream_destroy(int32_t id);

// Sync groups.
int32_t audio_sync_group_create(int32_t loop);
void audio_sync_group_destroy(int32_t index);
int32_t audio_sync_add(int32_t index, int32_t sound_id);
void audio_sync_play(int32_t index);
void audio_sync_stop(int32_t index);
void audio_sync_pause(int32_t index);
void audio_sync_resume(int32_t index);
double audio_sync_get_position(int32_t index);
bool audio_sync_is_playing(int32_t index);
/// The sync group at `index` of the list, or null.
SyncGroup* audio_sync_group_get(int32_t index);

// Debug overlay.
/// The audio panels' bits of the debug overlay's flag word (`g_debug_overlay_flags`,
/// data/game_options.h), which the overlay reads at the end of every frame.
constexpr int32_t AUDIO_OVERLAY_MIXER = 0x10;
constexpr int32_t AUDIO_OVERLAY_SYNC_GROUP = 0x20;
/// Sets the overlay's flag word to the mixer panel alone (on > 0) or to nothing: the other
/// panels go too.
void audio_debug_show_mixer(int32_t on);
/// Sets the overlay's flag word to the sync-group panel alone, showing group `index`; -1 clears
/// the whole word.
void audio_debug_show_sync_group(int32_t index);

struct SyncOverlayRow {
    std::string text;
    uint32_t colour = 0xFFFFFFFF;
    float x = 0, y = 0;
    /// Boxes of queued buffers (x, width) on this row, and the position marker's x (-1: none).
    std::vector<float> boxes;
    float marker = -1;
    /// Timing events (seconds ago) drawn on this row.
    std::vector<float> events;
};
/// Rows of the sync-group panel, built as data.
///
/// The debug overlay (diagnostics/debug_overlay.cpp) walks them and draws their texts and rectangles.
std::vector<SyncOverlayRow> audio_draw_group_overlay();
