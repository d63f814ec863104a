// audio/audio_groups.cpp: the audio-group table, AUDO binding, group files and their loader
// threads, and the per-frame completion of loads and unloads.
#include "audio/audio_groups.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "audio/audio_events.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/sound_prepare.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Builds the group table, ties sound records to their bytes in a loaded image, and moves side-file
// groups through unloaded, loading, loaded and unloading. The sound assets must exist before
// audio_audo_bind, and audio_prepare_all must have counted each group's sounds before
// audio_group_load accepts it. Loading binds on the main thread, then a loader thread prepares the
// sounds and raises loader_done. audio_groups_update completes both directions: it joins the
// thread and posts the event, or frees buffers and image once no voice of the group is active.
AudioTable<AudioGroup> g_audio_groups;
void (*g_audio_group_loader_step_test_seam)(int32_t group, int32_t prepared) = nullptr;

namespace {

// Copied with memcpy because an offset in the file need not be aligned for a 32-bit read. The
// caller checks that four bytes are there.
uint32_t group_load_u32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* state_name(int32_t state)
{
    static const char* const names[] = {"not loaded", "loading", "loaded", "unloading"};
    return state >= 0 && state < 4 ? names[state] : "?";
}

void set_state(AudioGroup* g, int32_t state)
{
    if (g->state == state) return;
    g->state = state;
    if (g_log_debug) g_log_debug->print("Audio: group %d is %s\n", g->index, state_name(state));
}

// Only ids above 0 name a mixer buffer, so -1 and 0 skip the delete. The data pointer is cleared
// in either case, because it points into the group's image, which the caller frees next.
void audio_sound_free_buffer(SoundAsset* a)
{
    if (a && a->buffer_id > 0) {
        mixer_buffers_delete(1, &a->buffer_id);
        mixer_get_error();
        a->buffer_id = 0;
    }
    if (a) {
        a->data = nullptr;
        a->data_length = 0;
    }
}

// The join comes first: the thread still uses the group, and destroying a joinable std::thread
// ends the program. Only the array of sound pointers is deleted here; the records belong to
// g_audio_assets.
void group_free(AudioGroup* g)
{
    if (!g) return;
    if (g->loader.joinable()) g->loader.join();
    delete[] g->sounds;
    mem_free(g->image);
    delete[] g->name;
    delete g;
}

}  // namespace

bool audio_agrp_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size)
{
    if (g_log_info) g_log_info->print("Audio: reading the audio groups\n");
    if (length < 4) return false;
    const uint32_t count = group_load_u32(chunk);
    // Dividing the room instead of multiplying the count cannot overflow: a length of 12 leaves
    // room for two offsets, so a count of 3 fails.
    if (count > (length - 4) / 4) return false;
    // This pass checks all offsets and names before the old table is freed, so a false result
    // leaves that table as it was. The memchr call proves the name ends inside the image, which
    // the strlen below relies on.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = group_load_u32(chunk + 4 + 4 * i);
        if (at == 0) continue;
        if (uint64_t(at) + 4 > image_size) return false;
        const uint32_t name = group_load_u32(image + at);
        if (name != 0 && (name >= image_size || !std::memchr(image + name, 0, image_size - name))) return false;
    }
    if (count == 0) return true;
    audio_group_table_free();
    g_audio_groups.resize(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        AudioGroup* g = new AudioGroup();
        g->index = int32_t(i);
        g_audio_groups.items[i] = g;
        const uint32_t at = group_load_u32(chunk + 4 + 4 * i);
        // A zero offset still gets a group record, so indices keep matching the chunk;
        // audio_group_name answers the default text for it.
        if (at == 0) continue;
        const uint32_t name = group_load_u32(image + at);
        if (name == 0) continue;
        const char* text = reinterpret_cast<const char*>(image + name);
        const size_t n = std::strlen(text);
        g->name = new char[n + 1];
        std::memcpy(g->name, text, n + 1);
    }
    return true;
}

// Works in two passes: the first only checks, the second writes audo_entry. The image must outlive
// the binding, since the entries are pointers into it, not copies. A group without sounds
// succeeds.
bool audio_audo_bind(const uint8_t* body, uint32_t length, const uint8_t* image, uint32_t image_size, int32_t group)
{
    if (g_log_info) g_log_info->print("Audio: binding the sounds of group %d\n", group);
    if (length < 4) return false;
    const uint32_t count = group_load_u32(body);
    if (count > (length - 4) / 4) return false;
    // Every entry a sound of the group names must lie inside the image, with its whole length.
    auto entry_of = [&](const SoundAsset* a, uint32_t& offset) {
        if (a->audo_index < 0 || uint32_t(a->audo_index) >= count) return false;
        offset = group_load_u32(body + 4 + 4 * uint32_t(a->audo_index));
        if (offset == 0) return true;
        if (uint64_t(offset) + 4 > image_size) return false;
        // The entry is a 4-byte length plus that many bytes, summed in 64 bits so that it cannot
        // wrap. With an image of 100 bytes and an offset of 80, a length of 16 just fits and 17
        // fails.
        return uint64_t(offset) + 4 + group_load_u32(image + offset) <= image_size;
    };
    for (int32_t i = 0; i < g_audio_assets.count; ++i) {
        SoundAsset* a = g_audio_assets.items[i];
        // Without a group table every sound counts as group 0, matching what the second pass
        // writes into the record.
        const int32_t g = g_audio_groups.count == 0 ? 0 : a ? a->group : -1;
        if (!a || g != group) continue;
        uint32_t offset;
        // A sound streamed from its own file does not use its entry: it is left unbound.
        if (!entry_of(a, offset) && !a->streamed_file) {
            if (g_log_error)
                g_log_error->print("Audio: sound %d names AUDO entry %d, which is missing or lies outside its file\n",
                                   i, a->audo_index);
            return false;
        }
    }
    for (int32_t i = 0; i < g_audio_assets.count; ++i) {
        SoundAsset* a = g_audio_assets.items[i];
        if (!a) continue;
        if (g_audio_groups.count == 0) a->group = 0;
        if (a->group != group) continue;
        uint32_t offset = 0;
        // Only file-streamed sounds can fail here, as the first pass has turned away the others.
        if (!entry_of(a, offset)) offset = 0;
        a->audo_entry = offset ? image + offset : nullptr;
    }
    return true;
}

// Counts the sounds of each group first, so that the second loop can allocate each list at its
// exact size. The counts are added to, not reset, so this runs once per group table, after the
// table is built.
void audio_prepare_all()
{
    if (!audio_live()) return;
    if (g_audio_groups.count > 0) {
        for (int32_t i = 0; i < g_audio_assets.count; ++i)
            if (SoundAsset* a = g_audio_assets.items[i])
                if (AudioGroup* g = g_audio_groups.at(a->group)) ++g->sound_count;
        for (int32_t i = 0; i < g_audio_assets.count; ++i) {
            SoundAsset* a = g_audio_assets.items[i];
            AudioGroup* g = a ? g_audio_groups.at(a->group) : nullptr;
            if (!g) continue;
            if (!g->sounds) g->sounds = new SoundAsset*[size_t(g->sound_count)]();
            if (g->added < g->sound_count) g->sounds[g->added++] = a;
        }
    }
    for (int32_t i = 0; i < g_audio_assets.count; ++i)
        if (SoundAsset* a = g_audio_assets.items[i]) audio_sound_prepare(a, 0);
}

namespace {

// Selects sounds by the same group test that produced sound_count, so the percentage ends at 100:
// three sounds give 33, 66 and 100.
void prepare_thread(int32_t index)
{
    pthread_setname_np(pthread_self(), "audio group");
    AudioGroup* g = g_audio_groups.at(index);
    for (int32_t i = 0; i < g_audio_assets.count; ++i) {
        SoundAsset* a = g_audio_assets.items[i];
        if (!a || a->group != index) continue;
        audio_sound_prepare(a, index);
        int32_t prepared;
        {
            std::lock_guard<std::mutex> hold(g->lock);
            prepared = ++g->prepared;
            g->percent = g->sound_count > 0 ? prepared * 100 / g->sound_count : 100;
        }
        // Called after the lock is released, so a hook that waits does not block
        // audio_group_progress.
        if (g_audio_group_loader_step_test_seam) g_audio_group_loader_step_test_seam(index, prepared);
    }
    // The release store pairs with the acquire load in audio_groups_update, making the prepared
    // records visible there.
    g->loader_done.store(true, std::memory_order_release);
}

}  // namespace

// True means only that the loader has started; the group counts as loaded once a later
// audio_groups_update has seen it finish.
bool audio_group_load(int32_t index)
{
    if (!audio_live() || index == 0) return false;
    AudioGroup* g = g_audio_groups.at(index);
    if (!g || g->sound_count <= 0 || g->state != AUDIO_GROUP_UNLOADED) return false;
    char name[128];
    std::snprintf(name, sizeof name, AUDIO_GROUP_FILE_PATTERN, index);
    size_t size = 0;
    uint8_t* image = file_read_all_game(name, size);
    if (!image) {
        if (g_log_debug) g_log_debug->print("Audio: group file %s is missing\n", name);
        return false;
    }
    // The file must hold a non-empty AUDO chunk at 8 whose length fits the file, and every entry
    // of the group's sounds must lie inside it; otherwise nothing changes.
    bool ok = size >= 20 && size <= UINT32_MAX && std::memcmp(image + 8, "AUDO", 4) == 0;
    uint32_t length = ok ? group_load_u32(image + 12) : 0;
    ok = ok && length != 0 && uint64_t(length) <= size - 16;
    if (ok) {
        // The thread's sounds are rebound; a previous load's thread has been joined already.
        if (g->loader.joinable()) g->loader.join();
        ok = audio_audo_bind(image + 16, length, image, uint32_t(size), index);
    }
    if (!ok) {
        if (g_log_debug) g_log_debug->print("Audio: group file %s is not a valid audio file\n", name);
        mem_free(image);
        return false;
    }
    // From here the group owns the image, which has to stay while its sounds are bound to it.
    g->image = image;
    g->image_size = uint32_t(size);
    // Set before the thread starts, so audio_sound_in_loading_group already answers true when the
    // thread begins writing the records.
    set_state(g, AUDIO_GROUP_LOADING);
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->prepared = 0;
        g->percent = 0;
    }
    // Must be reset before the new thread exists: a true left from an earlier load would look like
    // a finished one.
    g->loader_done.store(false);
    g->loader = std::thread(prepare_thread, index);
    return true;
}

// Voices get a soft stop and may still be using the data, so nothing is freed here. Until
// audio_groups_update finishes the unload, audio_group_load refuses the group.
bool audio_group_unload(int32_t index)
{
    if (!audio_live() || index == 0) return false;
    AudioGroup* g = g_audio_groups.at(index);
    if (!g || g->state != AUDIO_GROUP_LOADED) return false;
    set_state(g, AUDIO_GROUP_UNLOADING);
    audio_stop_group_sounds(index);
    return true;
}

bool audio_group_is_loaded(int32_t index)
{
    if (index == 0) return true;
    AudioGroup* g = g_audio_groups.at(index);
    return g && g->state == AUDIO_GROUP_LOADED;
}

// While loading, this can already give 100 before audio_group_is_loaded turns true, because the
// state changes only in audio_groups_update.
double audio_group_progress(int32_t index)
{
    if (index == 0) return AUDIO_GROUP_ZERO_PROGRESS;
    AudioGroup* g = g_audio_groups.at(index);
    if (!g) return 0;
    if (g->state == AUDIO_GROUP_LOADED) return 100;
    if (g->state == AUDIO_GROUP_LOADING) {
        std::lock_guard<std::mutex> hold(g->lock);
        return g->percent;
    }
    return 0;
}

const char* audio_group_name(int32_t index)
{
    AudioGroup* g = g_audio_groups.at(index);
    if (!g) return AUDIO_GROUP_DEFAULT_NAME;
    return g->name ? g->name : AUDIO_GROUP_DEFAULT_NAME;
}

bool audio_sound_in_loading_group(const SoundAsset* a)
{
    if (!a || a->group == 0) return false;
    AudioGroup* g = g_audio_groups.at(a->group);
    return g && g->state == AUDIO_GROUP_LOADING;
}

void audio_set_gain(int32_t id, float gain, int32_t time_ms);

// A gain passed while the group is loading is not kept for later; its sounds have to be set again
// afterwards.
void audio_group_set_gain(int32_t index, float gain, int32_t time_ms)
{
    for (int32_t i = 0; i < g_audio_assets.count; ++i) {
        SoundAsset* a = g_audio_assets.items[i];
        // Sounds the loader thread may still be writing are left alone.
        if (a && a->group == index && !audio_sound_in_loading_group(a)) audio_set_gain(i, gain, time_ms);
    }
}

bool audio_group_idle(int32_t index)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (!v->active) continue;
        SoundAsset* a = audio_sound_get(v->sound_id);
        if (a && a->group == index) return false;
    }
    return true;
}

void audio_stop_group_sounds(int32_t index)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (!v->active) continue;
        SoundAsset* a = audio_sound_get(v->sound_id);
        if (a && a->group == index) audio_voice_stop(v, false);
    }
}

void audio_groups_update()
{
    for (int32_t index = 1; index < g_audio_groups.count; ++index) {
        AudioGroup* g = g_audio_groups.items[index];
        if (!g) continue;
        if (g->state == AUDIO_GROUP_UNLOADING && audio_group_idle(index)) {
            // Finished voices still hold their sound's buffer on their source: let go first.
            for (int32_t i = 0; i < g_audio_assets.count; ++i)
                if (g_audio_assets.items[i] && g_audio_assets.items[i]->group == index) audio_voices_let_go(i);
            // Buffers go after the voices have let go of them and before the image is freed, since
            // the records' data pointers lead into that image.
            for (int32_t i = 0; i < g->added; ++i) audio_sound_free_buffer(g->sounds[i]);
            mem_free(g->image);
            g->image = nullptr;
            g->image_size = 0;
            set_state(g, AUDIO_GROUP_UNLOADED);
        } else if (g->state == AUDIO_GROUP_LOADING && g->loader_done.load(std::memory_order_acquire)) {
            // The flag is the thread's last write, so this join hardly waits.
            if (g->loader.joinable()) g->loader.join();
            set_state(g, AUDIO_GROUP_LOADED);
            if (g_audio_event_hooks.post) {
                // The state is already loaded here, so a handler asking audio_group_is_loaded gets
                // true.
                const int32_t map = ds_map_create_from_pairs(2, AUDIO_KEY_TYPE, 0.0, AUDIO_TEXT_GROUP_LOADED,
                                                             AUDIO_KEY_GROUP, double(index), nullptr);
                g_audio_event_hooks.post(map, AUDIO_EVENT_GROUP_LOADED);
            }
        }
    }
}

void audio_group_table_free()
{
    // Records are freed before the resize, which would only drop the pointers.
    for (int32_t i = 0; i < g_audio_groups.count; ++i) group_free(g_audio_groups.items[i]);
    g_audio_groups.resize(0);
}
