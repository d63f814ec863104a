// audio/stream_set.cpp: the engine's stream groups and sync groups, streamed-voice commands,
// stream sounds, sync-group controls and the sync-group overlay rows.
#include "audio/stream_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/stream_group.h"
#include "audio/sync_group.h"
#include "data/game_options.h"
#include "io/sandbox.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace {

/// The engine's set of stream groups and its list of sync groups.
struct StreamGroupSet {
    StreamGroup* groups = nullptr;
    int32_t group_count = 0;
    int32_t usable = 0;  ///< sources usable by streams: a multiple of the group count
    std::vector<SyncGroup*> syncs;  ///< null entries are free
    // One more than the highest list index a sync group has held. It only grows: freeing groups or
    // destroying the set leaves it as it is, so the overlay's "sync groups" number is a peak and
    // not a count of live groups.
    int32_t high_water = 0;
    // List index shown by the overlay, with -1 for no rows at all. It starts at 0, so the rows
    // describe index 0 until audio_debug_show_sync_group picks another.
    int32_t overlay_selection = 0;
};

// The set has no lock of its own because it is used from the main thread alone. What the groups'
// threads share sits inside each group and is read under that group's lock.
StreamGroupSet g_set;

// The copy comes from new[] and belongs to the caller. The extra byte carries the terminator, so
// an empty string still gives a valid one-byte buffer.
char* text_copy(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

const char* name_of(const SoundAsset* a) { return a && a->name ? a->name : "(unnamed)"; }

// Without groups the answer is 0, which avoids a division by zero. Fewer sources than groups also
// gives 0, and group_for then turns every slot down.
int32_t voices_per_group() { return g_set.group_count > 0 ? g_set.usable / g_set.group_count : 0; }

// The slot's group, started when needed; null when there is none or it cannot start.
StreamGroup* group_for(int32_t slot, bool start)
{
    if (!g_set.groups || slot < 0 || g_set.group_count < 1) return nullptr;
    // Slots are dealt out over the groups in turn. With 4 groups, slot 6 is voice 1 of group 2 (6
    // % 4 and 6 / 4).
    const int32_t g = slot % g_set.group_count;
    // This bounds the voice index that callers compute again as slot / group_count, so they can
    // index the group's voices without a check. With 128 usable sources and 4 groups, slot 127 is
    // voice 31 and passes, while slot 128 would be voice 32 and is refused.
    if (slot / g_set.group_count >= voices_per_group()) return nullptr;
    StreamGroup* group = &g_set.groups[g];
    if (!group->started && start) stream_group_start(group, g, g_set.group_count, voices_per_group());
    return group->started ? group : nullptr;
}

SyncGroup* sync_at(int32_t index)
{
    return index >= 0 && index < int32_t(g_set.syncs.size()) ? g_set.syncs[size_t(index)] : nullptr;
}

// Shuts the group down before deleting it, and does nothing for a free or out-of-range index. The
// list entry becomes null instead of being erased, so the indices that callers hold for other
// groups stay valid.
void sync_free(int32_t index)
{
    SyncGroup* s = sync_at(index);
    if (!s) return;
    sync_group_shutdown(s);
    delete s;
    g_set.syncs[size_t(index)] = nullptr;
    if (g_set.high_water < index + 1) g_set.high_water = index + 1;
}

// Whether any voice or member still plays (or is about to play) the asset.
bool asset_in_use(const SoundAsset* a)
{
    // A voice counts for both its asset, which the decoder reads from, and its pending one, which
    // a posted start will use. Checking only one of them would let stream_set_service free a sound
    // just before or during its use. Each group's lock is held only while its own voices are read,
    // so two are never held together.
    for (int32_t g = 0; g < g_set.group_count; ++g) {
        StreamGroup* group = &g_set.groups[g];
        if (!group->started) continue;
        std::lock_guard<std::mutex> hold(group->lock);
        for (int32_t i = 0; i < group->voice_count; ++i) {
            const StreamVoice& v = group->voices[i];
            if (v.active && (v.asset == a || v.pending == a)) return true;
        }
    }
    for (SyncGroup* s : g_set.syncs) {
        if (!s || !s->started) continue;
        std::lock_guard<std::mutex> hold(s->lock);
        for (int32_t k = 0; k < s->capacity; ++k) {
            const StreamVoice& m = s->members[k];
            if (m.active && (m.asset == a || m.pending == a)) return true;
        }
    }
    return false;
}

// A file stream's path, resolved in the game folder when not yet known.
void resolve_game_path(SoundAsset* a)
{
    // Sounds with data in memory need no path, since the decoder prefers the data. When the file
    // does not exist the path stays null, and stream_set_play later refuses the sound on that
    // account.
    if (!a->streamed_file || a->path || !a->name || (a->data && a->data_length > 0)) return;
    const std::string path = path_resolve_game(a->name);
    if (!path.empty() && file_exists_game(a->name)) a->path = text_copy(path);
}

}  // namespace

// ---- Set operations ----

void stream_set_init(int32_t groups, int32_t sources)
{
    // Any earlier set goes first, sync groups included. Since this comes before the argument
    // check, bad arguments leave an empty set, in which group_for returns null for every slot.
    stream_set_destroy();
    if (groups < 1 || sources < 0) return;
    g_set.group_count = groups;
    // Rounds down so that each group gets the same number of voices: 130 sources over 4 groups
    // leave 128 usable, 32 for each.
    g_set.usable = sources - sources % groups;
    g_set.groups = new StreamGroup[size_t(groups)];
}

void stream_set_destroy()
{
    if (g_set.groups) {
        // Each group is shut down before its memory goes, because a group may have a thread that
        // still works on its voices.
        for (int32_t g = 0; g < g_set.group_count; ++g) stream_group_shutdown(&g_set.groups[g]);
        delete[] g_set.groups;
        g_set.groups = nullptr;
    }
    g_set.group_count = 0;
    g_set.usable = 0;
    for (int32_t i = 0; i < int32_t(g_set.syncs.size()); ++i) sync_free(i);
    g_set.syncs.clear();
}

// Posts a start to an engine voice when sync_group is -1, and otherwise adds a member to that sync
// group. The result is the index within the group and not the engine slot: with 4 groups, slot 6
// returns 1.
int32_t stream_set_play(int32_t slot, SoundAsset* asset, bool loop, float start_offset, uint32_t mask,
                        int32_t sync_group)
{
    if (!asset) return -1;
    // Nothing to decode: a file stream whose file is unknown, or a memory stream without data.
    if (!asset->path && !(asset->data && asset->data_length > 0)) {
        if (g_log_debug) g_log_debug->print("Audio: no file or data known for stream %s\n", name_of(asset));
        return -1;
    }
    if (sync_group == -1) {
        // A group that cannot start leaves the engine voice inactive, ready for the next try.
        StreamGroup* group = group_for(slot, true);
        if (!group) return -1;
        stream_voice_start(group, slot / g_set.group_count, asset, loop, start_offset, mask);
        return slot / g_set.group_count;
    }
    SyncGroup* s = sync_at(sync_group);
    if (!s || !s->started) return -1;
    int32_t member = slot;
    if (!sync_group_add_member(s, member, asset, loop, start_offset, mask)) return -1;
    return member;
}

void stream_set_stop(int32_t slot)
{
    if (StreamGroup* g = group_for(slot, false)) stream_voice_stop_request(g, slot / g_set.group_count);
}

void stream_set_pause(int32_t slot)
{
    // The slot indexes the engine's source array directly here, so it is checked against that
    // array's size and not against the stream groups.
    if (slot < 0 || slot >= g_audio_source_count) return;
    int32_t state = AL_INITIAL;
    mixer_source_get_int(g_audio_sources[slot], AL_SOURCE_STATE, &state);
    // A sounding source is paused at once, and a paused one needs nothing. In the remaining states
    // the source has nothing to pause, as when a start was posted but its first halves are not
    // queued yet, so the pause is handed to the stream voice instead.
    if (state == AL_PLAYING) {
        mixer_source_pause(g_audio_sources[slot]);
    } else if (state != AL_PAUSED) {
        if (StreamGroup* g = group_for(slot, true)) stream_group_set_voice_pause(g, slot / g_set.group_count, true);
    }
}

void stream_set_resume(int32_t slot)
{
    if (slot < 0 || slot >= g_audio_source_count) return;
    int32_t state = AL_INITIAL;
    mixer_source_get_int(g_audio_sources[slot], AL_SOURCE_STATE, &state);
    // Mirrors stream_set_pause: a paused source plays on directly, while one that is neither
    // paused nor playing has the pause on its stream voice taken back.
    if (state == AL_PAUSED) {
        mixer_source_play(g_audio_sources[slot]);
    } else if (state != AL_PLAYING) {
        if (StreamGroup* g = group_for(slot, true)) stream_group_set_voice_pause(g, slot / g_set.group_count, false);
    }
}

void stream_set_seek(int32_t slot, float seconds)
{
    if (StreamGroup* g = group_for(slot, true)) stream_voice_seek_request(g, slot / g_set.group_count, seconds);
}

// Inspection for tests: the voice behind a slot.
StreamVoice* stream_set_find_voice(int32_t slot, int32_t sync_group)
{
    if (sync_group == -1) {
        StreamGroup* g = group_for(slot, false);
        return g ? &g->voices[slot / g_set.group_count] : nullptr;
    }
    SyncGroup* s = sync_at(sync_group);
    if (!s || !s->started || slot < 0 || slot >= s->capacity) return nullptr;
    return &s->members[slot];
}

// Inspection for tests: a stream group by index.
StreamGroup* stream_set_group(int32_t index)
{
    return g_set.groups && index >= 0 && index < g_set.group_count ? &g_set.groups[index] : nullptr;
}

// Adds up three parts: the seconds the voice was started or sought at, the halves played since,
// and the source's offset. It returns -1 when the group does not run, and 0 while the sound or its
// sample rate is unknown.
float stream_set_position(int32_t slot)
{
    StreamGroup* g = group_for(slot, false);
    if (!g) return -1.0f;
    StreamVoice* v = &g->voices[slot / g_set.group_count];
    float base;
    SoundAsset* a;
    {
        // The start position and the sound are read under one lock so that they belong to the same
        // request.
        std::lock_guard<std::mutex> hold(g->lock);
        base = v->seek_seconds;
        a = v->pending;
    }
    if (!a || a->sample_rate <= 0) return 0.0f;
    int32_t offset = 0, processed = 0;
    mixer_source_get_int(v->source, AL_SAMPLE_OFFSET, &offset);
    mixer_source_get_int(v->source, AL_BUFFERS_PROCESSED, &processed);
    mixer_get_error();
    // Frames in one half: a frame has 2 bytes per channel, so 4 bytes in stereo. The channel count
    // is raised to at least 1 to keep the divisor above zero.
    const int64_t per_block = STREAM_HALF_BYTES / (std::max(a->channels, 1) * 2);
    const int64_t blocks = int64_t(v->blocks.load()) + processed;
    return float(double(per_block * blocks + offset) / a->sample_rate + base);
}

void stream_set_service()
{
    for (int32_t gi = 0; gi < g_set.group_count && g_set.groups; ++gi) {
        StreamGroup* g = &g_set.groups[gi];
        if (!g->started) continue;
        stream_group_flush_log_header(g);
        for (int32_t i = 0; i < g->voice_count; ++i) {
            // Undoes the split in group_for: voice 1 of group 2 among 4 groups is slot 2 + 4 * 1 =
            // 6. The slot grows with i, so the first one past the engine's voices ends the inner
            // loop.
            const int32_t s = gi + g_set.group_count * i;
            if (s >= g_audio_voices.count) break;
            AudioVoice* ev = g_audio_voices.items[s];
            if (!ev || !ev->active || !ev->streamed) continue;
            bool active;
            {
                std::lock_guard<std::mutex> hold(g->lock);
                active = g->voices[i].active;
            }
            if (!active) audio_voice_release(ev);
        }
    }
    // Comes after the release of ended voices. The entry is set to null and not removed, because a
    // stream id is the base plus the entry's index; removing it would shift the ids of later
    // streams.
    for (int32_t i = g_audio_streams.count - 1; i >= 0; --i) {
        SoundAsset* a = g_audio_streams.items[i];
        if (!a || !a->deleted || asset_in_use(a)) continue;
        sound_asset_free(a);
        g_audio_streams.items[i] = nullptr;
    }
    for (int32_t i = 0; i < int32_t(g_set.syncs.size()); ++i) {
        SyncGroup* s = g_set.syncs[size_t(i)];
        if (!s) continue;
        if (sync_group_flush_log_header(s)) {
            if (g_log_debug) g_log_debug->print("Audio: sync group %d failed and is removed\n", i);
            // The loop can free groups as it goes because sync_free only clears the entry and
            // leaves the list's length alone.
            sync_free(i);
            continue;
        }
        sync_group_update_gains(s);
    }
}

void stream_set_suspend()
{
    // Raised before the first wait, since the waits are for the groups to notice it. All groups
    // see it at the same time, so they wind down together while this loop waits for them one by
    // one.
    g_streams_suspended = true;
    for (int32_t g = 0; g < g_set.group_count && g_set.groups; ++g) stream_group_wait_suspended(&g_set.groups[g]);
    for (SyncGroup* s : g_set.syncs)
        if (s) sync_group_wait_suspended(s);
}

void stream_set_suspend_end()
{
    g_streams_suspended = false;
    for (int32_t g = 0; g < g_set.group_count && g_set.groups; ++g) stream_group_end_suspension(&g_set.groups[g]);
    for (SyncGroup* s : g_set.syncs)
        if (s) sync_group_end_suspension(s);
}

// One pass of the stream threads' work, for tests that run it without the threads.
bool stream_set_step()
{
    if (g_streams_suspended) return false;
    // Groups that have a thread are skipped, as their rounds run there and a second runner would
    // work on the same voices. The result is true even when no group was run.
    for (int32_t g = 0; g < g_set.group_count && g_set.groups; ++g)
        if (g_set.groups[g].started && !g_set.groups[g].thread) stream_group_round(&g_set.groups[g]);
    for (SyncGroup* s : g_set.syncs)
        if (s && s->started && !s->thread) sync_group_round(s);
    return true;
}

bool audio_stream_probe(SoundAsset* asset)
{
    if (!asset) return false;
    resolve_game_path(asset);
    return stream_asset_probe(asset);
}

// ---- Stream sounds ----

int32_t audio_stream_create(const char* file_name)
{
    // Only resolves the path and records the sound; the file is not decoded here. The channel
    // count of 1 and the duration of 0 are placeholders until a probe reads the real values.
    if (!audio_live() || !file_name) return -1;
    const std::string path = path_resolve_existing(file_name);
    if (path.empty() || path.size() >= SANDBOX_PATH_MAX) {
        if (g_log_debug) g_log_debug->print("Audio: stream file %s not found\n", file_name);
        return -1;
    }
    // Takes the first free entry and grows the list by one only when there is none. An id can
    // therefore return for a new stream once stream_set_service has freed the old one.
    int32_t slot = 0;
    while (slot < g_audio_streams.count && g_audio_streams.items[slot]) ++slot;
    if (slot == g_audio_streams.count) g_audio_streams.resize(slot + 1);
    auto* a = new SoundAsset();
    a->buffer_id = 0;
    a->channels = 1;
    a->duration = 0.0f;
    a->streamed_file = a->streamed_memory = true;
    a->name = text_copy(path);
    // Name and path get separate copies, so each is its own allocation.
    a->path = text_copy(path);
    a->deleted = false;
    g_audio_streams.items[slot] = a;
    const int32_t id = AUDIO_STREAM_ID_BASE + slot;
    if (g_log_debug) g_log_debug->print("Audio: stream %d opened from %s\n", id, path.c_str());
    return id;
}

// Stops the voices that play the stream and marks it deleted, but leaves the memory alone: a
// stream thread may still be decoding from it. stream_set_service frees it once asset_in_use finds
// no user.
int32_t audio_stream_destroy(int32_t id)
{
    if (!audio_is_stream_id(id)) {
        if (g_log_debug) g_log_debug->print("Audio: %d is not a stream id\n", id);
        return -1;
    }
    SoundAsset* a = audio_sound_get(id);
    if (!a) return -1;
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (v->sound_id == id && v->active) audio_voice_stop(v, true);
    }
    a->deleted = true;
    return 1;
}

// ---- Sync groups ----

// Inspection for tests: a sync group by index.
SyncGroup* audio_sync_group_get(int32_t index) { return sync_at(index); }

int32_t audio_sync_group_create(int32_t loop)
{
    // Without the newer engine there are no stream sources to share: nothing is made.
    if (!audio_live() || g_set.group_count < 1) return -1;
    auto* s = new SyncGroup();
    // Set before the start, as the group may be running from then on.
    s->auto_assign = true;
    s->loop = loop > 0;
    int32_t index = 0;
    while (index < int32_t(g_set.syncs.size()) && g_set.syncs[size_t(index)]) ++index;
    // The group enters the list only after a successful start, so a failure needs no more than the
    // delete, and the list never holds a group that did not start.
    if (!sync_group_start(s, index, g_set.group_count, voices_per_group(), true)) {
        delete s;
        return -1;
    }
    if (index == int32_t(g_set.syncs.size())) g_set.syncs.push_back(nullptr);
    g_set.syncs[size_t(index)] = s;
    g_set.high_water = std::max(g_set.high_water, index + 1);
    audio_mixer_error_log("creating a sync group");
    return index;
}

void audio_sync_group_destroy(int32_t index) { sync_free(index); }

int32_t audio_sync_add(int32_t index, int32_t sound_id)
{
    if (!audio_live()) return -1;
    SoundAsset* a = audio_sound_get(sound_id);
    if (!a) {
        if (g_log_debug) g_log_debug->print("Audio: sync group add of missing sound %d\n", sound_id);
        return -1;
    }
    if (!sound_asset_is_streamed(a)) {
        if (g_log_debug) g_log_debug->print("Audio: sound %s is not streamed: no sync group takes it\n", name_of(a));
        return -1;
    }
    if (!audio_group_is_loaded(a->group) || audio_sound_in_loading_group(a)) {
        if (g_log_debug)
            g_log_debug->print("Audio: sound %s is in group %d, which is not loaded\n", name_of(a), a->group);
        return -1;
    }
    // Must come before stream_set_play, which refuses a sound that has neither a path nor data.
    resolve_game_path(a);
    // The result is the member's index or -1. An index of -1 selects the engine-voice branch
    // there, but slot -1 has no group, so the add still fails.
    return stream_set_play(-1, a, false, 0.0f, 1, index);
}

void audio_sync_play(int32_t index)
{
    // An index without a group is ignored, here and in the three controls below.
    if (SyncGroup* s = sync_at(index)) sync_group_play(s);
}
void audio_sync_stop(int32_t index)
{
    if (SyncGroup* s = sync_at(index)) sync_group_stop(s);
}
void audio_sync_pause(int32_t index)
{
    if (SyncGroup* s = sync_at(index)) sync_group_pause(s);
}
void audio_sync_resume(int32_t index)
{
    if (SyncGroup* s = sync_at(index)) sync_group_resume(s);
}

// Position of the whole group in seconds, or -1 when it does not run. The frames are divided by
// the first member's sample rate: 44100 frames played plus an offset of 4410 at 44100 Hz give 1.1.
double audio_sync_get_position(int32_t index)
{
    SyncGroup* s = sync_at(index);
    if (!s || !s->started) return -1.0;
    int32_t offset = 0;
    mixer_source_get_int(s->source, AL_SAMPLE_OFFSET, &offset);
    mixer_get_error();
    SoundAsset* first;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        first = s->members[0].pending;
    }
    int32_t rate = 44100;
    if (first) {
        // The probe opens and decodes the file, so it runs after the lock is released and does not
        // hold up the group. If it fails, the rate of 44100 stands.
        if (first->sample_rate <= 0) audio_stream_probe(first);
        if (first->sample_rate > 0) rate = first->sample_rate;
    }
    return double(int64_t(offset) + s->played.load()) / rate;
}

bool audio_sync_is_playing(int32_t index)
{
    if (!audio_live()) return false;
    SyncGroup* s = sync_at(index);
    if (!s) return false;
    // The answer is the group's own flag, read under its lock, and not the state of the mixer
    // source.
    std::lock_guard<std::mutex> hold(s->lock);
    return s->playing;
}

// ---- Debug overlay ----

void audio_debug_show_mixer(int32_t on) { g_debug_overlay_flags = on > 0 ? AUDIO_OVERLAY_MIXER : 0; }

void audio_debug_show_sync_group(int32_t index)
{
    g_debug_overlay_flags = index == -1 ? 0 : AUDIO_OVERLAY_SYNC_GROUP;
    g_set.overlay_selection = index;
}

std::vector<SyncOverlayRow> audio_draw_group_overlay()
{
    std::vector<SyncOverlayRow> rows;
    const int32_t selection = g_set.overlay_selection;
    if (selection == -1) return rows;
    constexpr float kX = 10, kY = 100, LINE = 16;
    float y = kY;
    // Every row moves y down by 16, including those with empty text: the first is at 100 and the
    // second at 116. The returned reference points into the vector and is invalid after the next
    // add, so a row must be completed before another is added.
    auto add = [&](std::string text, uint32_t colour) -> SyncOverlayRow& {
        SyncOverlayRow row;
        row.text = std::move(text);
        row.colour = colour;
        row.x = kX;
        row.y = y;
        y += LINE;
        rows.push_back(std::move(row));
        return rows.back();
    };
    char line[256];
    SyncGroup* s = sync_at(selection);
    // A missing group still gives one row, which tells the user that the chosen index is empty.
    if (!s || !s->started) {
        std::snprintf(line, sizeof line, "sync groups: %d, none at %d", g_set.high_water, selection);
        add(line, 0xFFFFFFFF);
        return rows;
    }
    int32_t members;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        members = s->next_slot;
    }
    std::snprintf(line, sizeof line, "sync groups: %d  shown: %d  members: %d  underruns: %d", g_set.high_water,
                  selection, members, s->underruns.load());
    add(line, 0xFFFFFFFF);
    int32_t queued = 0, offset = 0, state = AL_INITIAL;
    mixer_source_get_int(s->source, AL_BUFFERS_QUEUED, &queued);
    mixer_source_get_int(s->source, AL_SAMPLE_OFFSET, &offset);
    mixer_source_get_int(s->source, AL_SOURCE_STATE, &state);
    mixer_get_error();
    SoundAsset* first;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        first = s->members[0].pending;
    }
    SyncOverlayRow& boxes = add("", 0xFFFFFFFF);
    for (int32_t b = 0; b < queued; ++b) boxes.boxes.push_back(kX + 110.0f * float(b));
    if (queued > 0) {
        const int32_t channels = first ? std::max(first->channels, 1) : 1;
        // Turns the offset from frames into bytes, then into 100 units per half. Halfway through
        // the first half the marker is at 10 + 50 = 60.
        boxes.marker = kX + 100.0f * float(offset) * float(2 * channels) / float(STREAM_HALF_BYTES);
    }
    std::snprintf(line, sizeof line, "queued: %d", queued);
    add(line, 0xFFFFFFFF);
    for (int32_t k = 0; k < members; ++k) {
        SoundAsset* a;
        int32_t blocks;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            a = s->members[k].pending;
            blocks = s->members[k].blocks.load();
        }
        int32_t rate = 44100;
        if (a) {
            if (a->sample_rate <= 0) audio_stream_probe(a);
            if (a->sample_rate > 0) rate = a->sample_rate;
        }
        uint32_t colour;
        // One source plays the whole group, so its state colours all members alike. Only in the
        // remaining case, playing, does the member's own gain choose, and a member without a sound
        // counts as silent.
        switch (state) {
        case AL_INITIAL: colour = 0xFF00FFFF; break;
        case AL_PAUSED: colour = 0xFFFF0000; break;
        case AL_STOPPED: colour = 0xFFFF00FF; break;
        default: colour = a && a->gain > 0 ? 0xFF00FF00 : 0xFF0000FF; break;
        }
        std::snprintf(line, sizeof line, "%d %s %d Hz  blocks %d  position %lld  counter %lld", k,
                      a && a->name ? a->name : "(no sound)", rate, blocks, (long long)s->position.load(),
                      (long long)s->counter.load());
        add(line, colour);
    }
    SyncOverlayRow& timeline = add("", 0xFFFFFFFF);
    const int64_t now = time_now_us();
    // Held until the function returns. The mutex is not recursive, so the earlier scopes must have
    // released it by now.
    std::lock_guard<std::mutex> hold(s->lock);
    // The smaller value keeps the loop inside the array should the count exceed its size.
    const int32_t n = std::min(s->event_count, SYNC_TIMING_EVENTS);
    for (int32_t i = 0; i < n; ++i) {
        const SyncTimingEvent& e = s->events[i];
        const float ago = float(double(now - e.time_us) / 1e6);
        // Events older than two seconds are left out: one from 1,500,000 microseconds ago is kept
        // as 1.5, one from 2,500,000 is dropped.
        if (ago <= 2.0f) timeline.events.push_back(ago);
    }
    return rows;
}
