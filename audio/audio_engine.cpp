// audio/audio_engine.cpp: sound and voice records, the SOND reader, voice allocation and the
// play, stop, pause and resume operations.
#include "audio/audio_engine.h"

#include <cstring>

#include "audio/audio_emitters.h"
#include "audio/audio_events.h"
#include "audio/audio_groups.h"
#include "audio/audio_update.h"
#include "audio/buffer_sounds.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/stream_set.h"
#include "data/game_options.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Keeps the sound and voice tables and the mixer sources behind them, and turns a play request
// into a voice on a source. A play looks up the sound by id, takes a voice from the pool, stamps
// it with a fresh voice id, sets up its source and starts it through the queue, stream or buffer
// path. Later calls reach voices by voice id, or by sound id for each voice on that sound. The
// source array, voice limit and stream set are created and torn down together, because a voice's
// slot is its number in the stream set.
MixerContext* g_audio_context = nullptr;
bool g_audio_off = false;
bool g_audio_engine_on = false;
AudioTable<SoundAsset> g_audio_assets;
// Parallel to g_audio_assets: entry i holds the name of sound i. The strings are owned here and
// freed with delete[].
AudioTable<char> g_audio_names;
// The next three tables are addressed by id minus a base. An id of AUDIO_BUFFER_ID_BASE + 3 means
// entry 3 here, and likewise with the queue and stream bases.
AudioTable<SoundAsset> g_audio_buffer_sounds;
AudioTable<SoundAsset> g_audio_queue_sounds;
AudioTable<SoundAsset> g_audio_streams;
AudioTable<AudioVoice> g_audio_voices;
// Owned array of g_audio_source_count mixer source names, null while there are no sources.
int32_t* g_audio_sources = nullptr;
int32_t g_audio_source_count = 0;
// The largest number of voices in the pool. It is set to the source count, so the voice list never
// outgrows the sources.
int32_t g_audio_voice_limit = 0;
uint32_t g_audio_default_play_group = AUDIO_DEFAULT_PLAY_GROUP;
// Counts up with each play. Starting above AUDIO_VOICE_ID_BASE lets the control functions tell a
// voice id from a sound id by comparing with that base.
int32_t g_audio_next_voice_id = AUDIO_VOICE_ID_BASE + 1;
int64_t g_audio_frame_time = 0;

// Moves the pointers into a new zero-filled array, so entries gained by growing are null.
// Shrinking drops pointers without deleting what they point to, so an owning table must free its
// entries first. A size of zero or less leaves items null and count 0.
template <class T>
void AudioTable<T>::resize(int32_t n)
{
    if (n < 0) n = 0;
    T** grown = n ? new T*[size_t(n)]() : nullptr;
    for (int32_t i = 0; i < n && i < count; ++i) grown[i] = items[i];
    delete[] items;
    items = grown;
    count = n;
}

// The body of resize is in this source file, so each element type used elsewhere has to be
// instantiated here or its calls will not link.
template struct AudioTable<SoundAsset>;
template struct AudioTable<char>;
template struct AudioTable<AudioVoice>;
template struct AudioTable<AudioEmitter>;
template struct AudioTable<AudioGroup>;
template struct AudioTable<AudioRecorder>;

namespace {

// The copy is made with new[], as the delete[] in the clearing code requires. Null stays null, so
// a missing text is kept apart from an empty one.
char* text_copy(const char* text)
{
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

void log_debug(const char* format, const char* a, int64_t b = 0)
{
    if (g_log_debug) g_log_debug->print(format, a ? a : "", static_cast<long long>(b));
}

}  // namespace

// Returns the error even when the debug log is off, so a caller can act on it without depending on
// logging.
int32_t audio_mixer_error_log(const char* text)
{
    const int32_t error = mixer_get_error();
    if (error != AL_NO_ERROR && g_log_debug)
        g_log_debug->print("Audio: %s left mixer error 0x%X\n", text, static_cast<unsigned>(error));
    return error;
}

// ---- Records ----

void sound_asset_clear(SoundAsset* asset)
{
    if (!asset) return;
    delete[] asset->name;
    asset->name = nullptr;
    delete[] asset->path;
    asset->path = nullptr;
    // Just a positive id names a real mixer buffer: 0 is what a freshly loaded sound has, and -1
    // marks a cleared record. With the pointers nulled as well, a second clear frees nothing
    // again.
    if (asset->buffer_id > 0) {
        mixer_buffers_delete(1, &asset->buffer_id);
        mixer_get_error();
    }
    asset->buffer_id = -1;
    asset->queue_voice = nullptr;
}

// Takes null too, which table entries can be when a sound slot is empty: the clear returns early
// and deleting null does nothing.
void sound_asset_free(SoundAsset* asset)
{
    sound_asset_clear(asset);
    delete asset;
}

namespace {

void asset_table_free(AudioTable<SoundAsset>& table)
{
    for (int32_t i = 0; i < table.count; ++i) sound_asset_free(table.items[i]);
    table.resize(0);
}

}  // namespace

void audio_tables_free()
{
    asset_table_free(g_audio_assets);
    // Emitters point into the voice list without owning it, so they have to forget their voices
    // before anything follows those pointers again.
    for (int32_t i = 0; i < g_audio_voices.count; ++i) delete g_audio_voices.items[i];
    g_audio_voices.resize(0);
    for (int32_t i = 0; i < g_audio_names.count; ++i) delete[] g_audio_names.items[i];
    g_audio_names.resize(0);
    asset_table_free(g_audio_buffer_sounds);
    asset_table_free(g_audio_queue_sounds);
    asset_table_free(g_audio_streams);
}

// ---- Set-up ----

void audio_engine_init(MixerContext* context)
{
    // Started again without a shut-down between: the running engine's sources and tables go first.
    if (g_audio_engine_on) audio_engine_shutdown();
    g_audio_context = context;
    if (g_audio_off) {
        // With audio switched off, the context is kept but no sources or listener are made, and
        // the engine stays marked as not running.
        g_audio_engine_on = false;
        return;
    }
    g_audio_engine_on = option_flag(OPTION_NEW_AUDIO);
    if (!g_audio_engine_on) return;
    if (!g_audio_listener) audio_listener_create();
    audio_sources_create(AUDIO_DEFAULT_VOICE_LIMIT + 1);
    mixer_set_distance_model(AL_INVERSE_DISTANCE);
    audio_listener_set_position(0, 0, 0, 0);
    // Replaces the record's default directions: the listener now looks along (0,0,1) with (0,1,0)
    // as up.
    audio_listener_set_orientation(0, 0, 0, 1, 0, 1, 0);
    // The listener is kept from an earlier engine of the process: the new mixer takes it whole now,
    // its gain included, rather than from the first frame's update.
    audio_listener_push();
    audio_mixer_error_log("engine start-up");
}

void audio_sources_create(int32_t n)
{
    // The old array is overwritten, not freed, so sources that exist must be destroyed before this
    // is called again.
    g_audio_source_count = n;
    g_audio_sources = new int32_t[size_t(n)]();
    mixer_sources_create(n, g_audio_sources);
    audio_mixer_error_log("creating the sources");
    // The stream set gets the same size as the source array, because streamed voices are addressed
    // in it by their slot, which runs from 0 to n - 1.
    stream_set_init(4, n);
    g_audio_voice_limit = n;
}

namespace {

void sources_destroy()
{
    // Buffers are detached first, so no source still holds one when the sources are deleted.
    for (int32_t i = 0; i < g_audio_source_count; ++i) mixer_source_set_int(g_audio_sources[i], AL_BUFFER, 0);
    mixer_get_error();
    if (g_audio_source_count > 0) mixer_sources_delete(g_audio_source_count, g_audio_sources);
    mixer_get_error();
    delete[] g_audio_sources;
    g_audio_sources = nullptr;
    g_audio_source_count = 0;
    g_audio_voice_limit = 0;
}

}  // namespace

void audio_set_channel_count(int32_t n)
{
    if (!audio_live()) return;
    // Clamped before rounding, so a huge count neither overflows nor asks for that many sources.
    if (n < 2) n = 2;
    if (n > AUDIO_MAX_SOURCES) n = AUDIO_MAX_SOURCES;
    // Rounds up to a multiple of four: 2 becomes 4, 8 stays 8 and 9 becomes 12. The comparison
    // below uses the rounded number, so asking for 5 while 8 sources exist leaves running sounds
    // alone.
    n = (n + 3) / 4 * 4;
    if (n == g_audio_source_count) return;
    if (g_log_debug) g_log_debug->print("Audio: %d sources become %d\n", g_audio_source_count, n);
    // The order matters from here on. Voices are stopped while their sources and streams still
    // exist, and emitters drop their pointers before the voices are deleted.
    audio_stop_all(true);
    stream_set_destroy();
    audio_emitters_forget_voices();
    sources_destroy();
    for (int32_t i = 0; i < g_audio_voices.count; ++i) delete g_audio_voices.items[i];
    g_audio_voices.resize(0);
    // Queue sounds outlive the change of sources, but the voices they point to have just been
    // deleted.
    for (int32_t i = 0; i < g_audio_queue_sounds.count; ++i)
        if (SoundAsset* q = g_audio_queue_sounds.items[i]) q->queue_voice = nullptr;
    audio_sources_create(n);
}

int32_t audio_is_enabled() { return g_audio_engine_on ? 1 : 0; }

void audio_post_startup_event()
{
    // Tested before the map is built, so no map is created that nobody would receive.
    if (!g_audio_event_hooks.post) return;
    const int32_t map = ds_map_create_from_pairs(2, AUDIO_KEY_EVENT_TYPE, 0.0, AUDIO_TEXT_SYSTEM_EVENT, AUDIO_KEY_STATUS,
                                                 0.0, AUDIO_TEXT_AVAILABLE);
    g_audio_event_hooks.post(map, AUDIO_EVENT_SYSTEM);
}

// ---- Asset table ----

namespace {

// Flags from the SOND kind: streamed from file, streamed from memory, decoded whole.
void kind_flags(int32_t kind, SoundAsset* a)
{
    // Kinds 1 to 100 set both streaming flags, 102 sets the memory flag alone and 103 asks for
    // decoding on load. Other kinds, such as 0 or 101, set none of the three.
    a->streamed_file = (kind > 0 && kind < 100) || kind == 100;
    a->streamed_memory = (kind > 0 && kind < 100) || kind == 100 || kind == 102;
    a->decode_on_load = kind == 103;
}

// Offset 0 means no text: it succeeds and gives null. Any other offset must lie inside the image
// and reach a zero byte before its end, so that a later strlen cannot run past the image.
bool image_text_at(const uint8_t* image, uint32_t size, uint32_t offset, const char*& out)
{
    out = nullptr;
    if (offset == 0) return true;
    if (offset >= size) return false;
    const void* end = std::memchr(image + offset, 0, size - offset);
    if (!end) return false;
    out = reinterpret_cast<const char*>(image + offset);
    return true;
}

// Copies the bytes rather than casting the pointer, because offsets in the image need not be
// aligned to four.
uint32_t load_u32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool audio_sond_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size)
{
    if (g_log_info) g_log_info->print("Audio: reading the sounds\n");
    if (length < 4) return false;
    const uint32_t count = load_u32(chunk);
    // Dividing the space left avoids the overflow that 4 * count could have. A chunk of 12 bytes
    // has 8 after the count, so at most 2 entries fit.
    if (count > (length - 4) / 4) {
        if (g_log_error) g_log_error->print("Audio: SOND lists %u sounds in %u bytes\n", count, length);
        return false;
    }
    // Every entry and text is checked first, so a bad chunk changes nothing.
    const uint32_t chunk_offset = uint32_t(chunk - image);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = load_u32(chunk + 4 + 4 * i);
        // A zero offset is an empty slot. Its entry stays null in both tables, so the ids of later
        // sounds do not shift.
        if (at == 0) continue;
        const char* text;
        // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap and pass.
        // The 36 bytes cover the last field read below, four bytes at offset 32.
        if (uint64_t(at) + 36 > image_size || !image_text_at(image, image_size, load_u32(image + at), text) ||
            !image_text_at(image, image_size, load_u32(image + at + 8), text) ||
            !image_text_at(image, image_size, load_u32(image + at + 12), text)) {
            if (g_log_error) g_log_error->print("Audio: sound %u of the SOND chunk at %u lies outside the file\n", i,
                                                chunk_offset);
            return false;
        }
    }
    // Reached once the whole chunk has passed, so a rejected chunk leaves the earlier sounds in
    // place.
    asset_table_free(g_audio_assets);
    for (int32_t i = 0; i < g_audio_names.count; ++i) delete[] g_audio_names.items[i];
    g_audio_names.resize(0);
    g_audio_assets.resize(int32_t(count));
    g_audio_names.resize(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = load_u32(chunk + 4 + 4 * i);
        if (at == 0) continue;
        const uint8_t* e = image + at;
        const char *name, *file;
        image_text_at(image, image_size, load_u32(e), name);
        image_text_at(image, image_size, load_u32(e + 12), file);
        SoundAsset* a = new SoundAsset();
        // The record's name is the file text at offset 12, which voice start uses to find a
        // streamed file. The text at offset 0 goes to g_audio_names.
        a->name = text_copy(file);
        float gain;
        std::memcpy(&gain, e + 20, 4);
        a->gain = gain;
        a->audo_index = int32_t(load_u32(e + 32));
        // Zero means no buffer yet. Voice start refuses an unstreamed sound until this is
        // positive.
        a->buffer_id = 0;
        a->duration = -1.0f;
        a->group = int32_t(load_u32(e + 28));
        kind_flags(int32_t(load_u32(e + 4)), a);
        g_audio_assets.items[i] = a;
        g_audio_names.items[i] = text_copy(name);
    }
    return true;
}

// The id ranges do not overlap, so the id alone selects the table. Null comes back for an empty
// slot, a stream marked deleted, or an id at or above AUDIO_VOICE_ID_BASE, which names a voice and
// not a sound.
SoundAsset* audio_sound_get(int32_t id)
{
    if (id >= 0 && id < g_audio_assets.count) return g_audio_assets.items[id];
    if (id >= AUDIO_BUFFER_ID_BASE && id < AUDIO_QUEUE_ID_BASE) return g_audio_buffer_sounds.at(id - AUDIO_BUFFER_ID_BASE);
    if (id >= AUDIO_QUEUE_ID_BASE && id < AUDIO_STREAM_ID_BASE) return g_audio_queue_sounds.at(id - AUDIO_QUEUE_ID_BASE);
    if (id >= AUDIO_STREAM_ID_BASE && id < AUDIO_VOICE_ID_BASE) {
        SoundAsset* s = g_audio_streams.at(id - AUDIO_STREAM_ID_BASE);
        return s && !s->deleted ? s : nullptr;
    }
    return nullptr;
}

// Answers 1 or 0 for a known sound, and -1 when audio is off or the id is unknown.
int32_t audio_sound_is_file_streamed(int32_t id)
{
    if (g_audio_off) return -1;
    SoundAsset* a = audio_sound_get(id);
    if (!a) return -1;
    return a->streamed_file ? 1 : 0;
}

// ---- Voices ----

int32_t audio_voice_source_state(const AudioVoice* v)
{
    const int32_t source = audio_voice_source(v);
    // A voice without a source reads as initial, which the allocator treats as free to reuse.
    if (!source) return AL_INITIAL;
    int32_t state = AL_INITIAL;
    mixer_source_get_int(source, AL_SOURCE_STATE, &state);
    return state;
}

// Tries three sources of voices in turn: an existing voice that is idle or finished, a new one
// while the pool is below its limit, and last a busy voice of lower priority, which is stopped.
// Null means that none of these worked. The caller must still fill in the voice, since old values
// remain in it.
AudioVoice* audio_voice_alloc(int32_t sound_id, float priority)
{
    if (g_audio_off) return nullptr;
    SoundAsset* sound = audio_sound_get(sound_id);
    const bool streamed = sound && sound_asset_is_streamed(sound);
    // A queue keeps to one voice, so a further play of it gets the voice that already holds its
    // buffers.
    if (sound && sound->is_queue)
        if (AudioVoice* v = audio_voice_find_by_sound(sound_id)) return v;
    const int32_t n = g_audio_voices.count;
    for (int32_t i = 0; i < n; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (audio_is_queue_id(v->sound_id)) {
            int32_t queued = 0;
            mixer_source_get_int(audio_voice_source(v), AL_BUFFERS_QUEUED, &queued);
            // A queue's voice with buffers still waiting is not free, even if it is inactive.
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // An unstreamed voice can finish without anyone stopping it, so its source is asked.
        // Releasing it first takes it off its emitter and detaches the old buffer.
        if (!v->streamed) {
            const int32_t state = audio_voice_source_state(v);
            if (state == AL_STOPPED || state == AL_INITIAL) {
                audio_voice_release(v);
                return v;
            }
        } else if (v->stop_requested && v->stopping == 0 && streamed) {
            if (v->emitter) audio_emitter_remove_voice(v->emitter, v);
            return v;
        }
    }
    if (n < g_audio_voice_limit) {
        // The table grows by one and the new entry is filled at once, so loops over the voices can
        // use entries without a null test. The slot equals the index and does not change while the
        // voice lives.
        g_audio_voices.resize(n + 1);
        AudioVoice* v = new AudioVoice();
        v->slot = n;
        v->play_group = g_audio_default_play_group;
        g_audio_voices.items[n] = v;
        return v;
    }
    AudioVoice* candidate = nullptr;
    float threshold = priority;
    for (int32_t i = 0; i < n; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // The comparison is strict and the threshold falls with each find, so the first of the
        // lowest voices wins. With voices at 5, 3 and 3 and a request at 4, the first 3 is taken;
        // a request at 3 takes none. A streamed voice gives way to a streamed sound alone.
        if (v->priority < threshold && (!v->streamed || streamed)) {
            candidate = v;
            threshold = v->priority;
        }
    }
    if (candidate) audio_voice_stop(candidate, true);
    return candidate;
}

bool audio_voice_start(SoundAsset* asset, AudioVoice* v)
{
    if (g_audio_off || !asset || !v) return false;
    const int32_t source = audio_voice_source(v);
    bool started = false;
    if (asset->is_queue) {
        mixer_set_play_group(int32_t(v->play_group));
        mixer_source_play(source);
        started = true;
    } else if (sound_asset_is_streamed(asset)) {
        // The full path is looked up at the first streamed play and kept in the asset, which frees
        // it when cleared. If the file is not found the path stays null and the next play looks
        // again.
        if (asset->streamed_file && !asset->path && asset->name) {
            std::string path = path_resolve_game(asset->name);
            if (!path.empty() && file_exists_game(asset->name)) {
                asset->path = new char[path.size() + 1];
                std::memcpy(asset->path, path.c_str(), path.size() + 1);
            }
        }
        started = stream_set_play(v->slot, asset, v->loop, asset->start_offset, v->play_group, -1) != -1;
    } else if (asset->buffer_id > 0) {
        mixer_source_set_int(source, AL_BUFFER, asset->buffer_id);
        mixer_buffer_set_name(asset->buffer_id, asset->name);
        audio_mixer_error_log("attaching a sound's buffer");
        mixer_source_set_int(source, AL_LOOPING, v->loop ? 1 : 0);
        // The group is handed to the mixer right before the play, as in the queue branch and in
        // resume, so the source starts under this voice's group.
        mixer_set_play_group(int32_t(v->play_group));
        mixer_source_play(source);
        // The mixer starts a play at the beginning, so the offset is set once it plays.
        if (asset->start_offset > 0) {
            mixer_source_set_float(source, AL_SEC_OFFSET, asset->start_offset);
            audio_mixer_error_log("setting a start offset");
        }
        started = true;
    }
    // The flags change after a successful start. On failure the voice is taken off its emitter, so
    // the emitter does not go on steering a voice that never played.
    if (started) {
        v->stop_requested = false;
        v->streamed = sound_asset_is_streamed(asset);
        v->active = true;
    } else if (v->emitter) {
        audio_emitter_remove_voice(v->emitter, v);
    }
    return started;
}

void audio_voice_stop(AudioVoice* v, bool immediate)
{
    if (!v || g_audio_off) return;
    // An inactive voice has nothing to stop, except on a queue, which can hold buffers while its
    // voice is inactive.
    if (!v->active && !audio_is_queue_id(v->sound_id)) return;
    if (immediate) {
        v->stop_requested = true;
        SoundAsset* a = audio_sound_get(v->sound_id);
        if (v->streamed && a && sound_asset_is_streamed(a)) {
            // The stream set does the stopping, so the voice is not released here and keeps its
            // active flag for now. An unstreamed voice is stopped and released at once.
            stream_set_stop(v->slot);
        } else {
            mixer_source_stop(audio_voice_source(v));
            if (const int32_t e = mixer_get_error(); e && g_log_debug)
                g_log_debug->print("Audio: stopping sound %d left mixer error 0x%X\n", v->sound_id, unsigned(e));
            audio_voice_release(v);
        }
        return;
    }
    // The gentle stop silences the voice and marks it but does not free it. While the mark is set,
    // lookups by voice id or sound id skip it, and its lowest priority makes it an early choice
    // for reuse. A second gentle stop changes nothing.
    if (v->stopping != 0) return;
    v->stopping = 1;
    v->gain = 0.0f;
    v->priority = AUDIO_LOWEST_PRIORITY;
    mixer_source_set_float(audio_voice_source(v), AL_GAIN, 0.0f);
    mixer_get_error();
}

void audio_voice_release(AudioVoice* v)
{
    if (!v) return;
    // Clearing the flag makes the voice idle, which is what the allocator looks for. The voice
    // stays in the pool with its slot, and its sound id is kept because the queue step below needs
    // it.
    v->active = false;
    v->stopping = 0;
    v->stop_requested = false;
    if (v->emitter) audio_emitter_remove_voice(v->emitter, v);
    audio_queue_service(v, v->sound_id, 1);
    // Detached last, after the queue has been serviced, so an idle voice does not keep hold of a
    // sound's buffer.
    mixer_source_set_int(audio_voice_source(v), AL_BUFFER, 0);
    mixer_get_error();
}

void audio_voices_let_go(int32_t sound_id)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (v->sound_id != sound_id) continue;
        // Active voices are stopped at once. Inactive ones may still have the sound's buffer on
        // their source, so it is detached there too, provided the source is not playing or paused.
        if (v->active) {
            audio_voice_stop(v, true);
        } else {
            const int32_t state = audio_voice_source_state(v);
            if (state == AL_STOPPED || state == AL_INITIAL) mixer_source_set_int(audio_voice_source(v), AL_BUFFER, 0);
        }
    }
    mixer_get_error();
}

AudioVoice* audio_voice_find(int32_t voice_id)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // A voice that is on its way out is treated as gone, so its id can no longer pause, resume
        // or stop it.
        if (v->active && v->stopping == 0 && v->voice_id == voice_id) return v;
    }
    return nullptr;
}

AudioVoice* audio_voice_find_by_sound(int32_t sound_id)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // Unlike the lookup by voice id, this does not ask for an active voice, so a queue finds
        // its voice while that is idle between plays.
        if (v->stopping == 0 && v->sound_id == sound_id) return v;
    }
    return nullptr;
}

bool audio_voice_is_playing(AudioVoice* v)
{
    if (!v || !v->active) return false;
    SoundAsset* a = audio_sound_get(v->sound_id);
    if (!a) return false;
    // A streamed voice counts as playing for as long as it is active, without asking the source.
    // For other sounds a paused source still counts as playing, so a sound can be both playing and
    // paused.
    if (sound_asset_is_streamed(a)) return true;
    const int32_t state = audio_voice_source_state(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool audio_voice_is_paused(AudioVoice* v)
{
    return v && v->active && audio_voice_source_state(v) == AL_PAUSED;
}

void audio_voice_pause(AudioVoice* v)
{
    if (!v || !v->active) return;
    SoundAsset* a = audio_sound_get(v->sound_id);
    if (!a) return;
    // Streamed voices are paused through the stream set by slot. Others are paused on their
    // source, and just when it is playing, so a finished source is left as it is.
    if (sound_asset_is_streamed(a)) {
        stream_set_pause(v->slot);
    } else if (audio_voice_source_state(v) == AL_PLAYING) {
        mixer_source_pause(audio_voice_source(v));
    }
    if (const int32_t e = mixer_get_error(); e && g_log_debug)
        g_log_debug->print("Audio: pausing sound %d left mixer error 0x%X\n", v->sound_id, unsigned(e));
}

void audio_voice_resume(AudioVoice* v)
{
    if (!v || !v->active) return;
    SoundAsset* a = audio_sound_get(v->sound_id);
    if (!a) return;
    mixer_set_play_group(int32_t(v->play_group));
    if (sound_asset_is_streamed(a)) {
        // The source of an unstreamed voice is started again just from the paused state, so
        // resuming a finished sound does not replay it.
        stream_set_resume(v->slot);
    } else if (audio_voice_source_state(v) == AL_PAUSED) {
        mixer_source_play(audio_voice_source(v));
    }
    if (const int32_t e = mixer_get_error(); e && g_log_debug)
        g_log_debug->print("Audio: resuming sound %d left mixer error 0x%X\n", v->sound_id, unsigned(e));
}

uint32_t audio_voice_get_play_group(int32_t voice_id)
{
    // The answer is 1 when audio is not live, when the id is a sound's, or when no such voice is
    // found.
    if (!audio_live() || voice_id < AUDIO_VOICE_ID_BASE) return 1;
    AudioVoice* v = audio_voice_find(voice_id);
    return v ? v->play_group : 1;
}

void audio_voice_set_play_group(int32_t voice_id, uint32_t mask)
{
    if (!audio_live() || voice_id < AUDIO_VOICE_ID_BASE) return;
    if (AudioVoice* v = audio_voice_find(voice_id)) {
        v->play_group = mask;
        // The record holds the mask for later starts and resumes, while this call changes the
        // source that exists now.
        mixer_source_set_group(audio_voice_source(v), int32_t(mask));
        mixer_get_error();
    }
}

uint32_t audio_get_default_play_group() { return g_audio_default_play_group; }
// Voices already playing keep their mask. The new default is read at the next play.
void audio_set_default_play_group(uint32_t mask) { g_audio_default_play_group = mask; }

// ---- Playing and controlling ----

namespace {

void voice_setup(AudioVoice* v, int32_t sound_id, float priority, int32_t loop)
{
    // Each play takes a new id even when the voice is reused, so an id kept from an earlier play
    // does not control the sound that now has the voice.
    v->voice_id = g_audio_next_voice_id++;
    v->sound_id = sound_id;
    v->gain = 1.0f;
    v->pitch = 1.0f;
    v->fade_end_time = 0;
    v->play_group = g_audio_default_play_group;
    // Zero and negative values both mean play once.
    v->loop = loop > 0;
    v->priority = priority;
}

}  // namespace

int32_t audio_play(int32_t sound_id, float priority, int32_t loop)
{
    if (!audio_live()) return -1;
    SoundAsset* a = audio_sound_get(sound_id);
    if (!a) {
        if (g_log_debug) g_log_debug->print("Audio: play of missing sound %d\n", sound_id);
        // A missing sound gives 0, while an unloaded group or the lack of a voice gives -1.
        return 0;
    }
    if (!audio_group_is_loaded(a->group) || audio_sound_in_loading_group(a)) {
        log_debug("Audio: sound %s is in group %lld, which is not loaded\n", a->name, a->group);
        return -1;
    }
    AudioVoice* v = audio_voice_alloc(sound_id, priority);
    if (!v) return -1;
    // A queue gets its existing voice back from the allocator, so a second play while it is
    // sounding is refused before that voice's id and settings are overwritten.
    if (a->is_queue && audio_voice_source_state(v) == AL_PLAYING) return -1;
    audio_mixer_error_log("before a play");
    voice_setup(v, sound_id, priority, loop);
    const int32_t s = audio_voice_source(v);
    mixer_source_set_float(s, AL_MAX_DISTANCE, AUDIO_DEFAULT_MAX_DISTANCE);
    mixer_source_set_float(s, AL_GAIN, a->gain);
    mixer_source_set_float(s, AL_PITCH, a->pitch);
    // Relative to the listener at (0,0,0), the sound sits on the listener wherever that moves.
    // Position and velocity are written each time because the source may last have served a
    // positional play.
    mixer_source_set_int(s, AL_SOURCE_RELATIVE, 1);
    mixer_source_set_vec3(s, AL_POSITION, 0, 0, 0);
    mixer_source_set_vec3(s, AL_VELOCITY, 0, 0, 0);
    audio_mixer_error_log("setting up a play");
    audio_voice_start(a, v);
    audio_mixer_error_log("starting a play");
    return v->voice_id;
}

int32_t audio_play_at(int32_t sound_id, float x, float y, float z, float reference, float maximum, float factor,
                      int32_t loop, float priority)
{
    if (!audio_live()) return -1;
    SoundAsset* a = audio_sound_get(sound_id);
    // A missing sound and an unloaded group both give 0 here; -1 is left for audio that is not
    // live or no free voice.
    if (!a || !audio_group_is_loaded(a->group) || audio_sound_in_loading_group(a)) return 0;
    AudioVoice* v = audio_voice_alloc(sound_id, priority);
    if (!v) return -1;
    audio_mixer_error_log("before a positional play");
    voice_setup(v, sound_id, priority, loop);
    const int32_t s = audio_voice_source(v);
    // The position is in world coordinates, so distance to the listener counts. The flag has to be
    // written because an ordinary play leaves the source relative.
    mixer_source_set_int(s, AL_SOURCE_RELATIVE, 0);
    mixer_source_set_float(s, AL_GAIN, a->gain);
    mixer_source_set_float(s, AL_PITCH, a->pitch);
    mixer_source_set_float(s, AL_MAX_DISTANCE, maximum);
    // The falloff model is set on this source at the time of the play, next to its own distances
    // and factor.
    mixer_source_set_int(s, AL_DISTANCE_MODEL, audio_falloff_model_value());
    mixer_source_set_float(s, AL_REFERENCE_DISTANCE, reference);
    mixer_source_set_float(s, AL_ROLLOFF_FACTOR, factor);
    mixer_source_set_vec3(s, AL_POSITION, x, y, z);
    mixer_source_set_vec3(s, AL_VELOCITY, 0, 0, 0);
    audio_mixer_error_log("setting up a positional play");
    audio_voice_start(a, v);
    audio_mixer_error_log("starting a positional play");
    return v->voice_id;
}

void audio_stop(int32_t id)
{
    if (!audio_live()) return;
    if (id >= AUDIO_VOICE_ID_BASE) {
        // Stops gently; an id that matches no voice gives null, which the stop ignores.
        audio_voice_stop(audio_voice_find(id), false);
        return;
    }
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // Voices already told to stop are passed over. The others on this sound get the gentle
        // stop, so one sound id can silence several voices.
        if (v->sound_id == id && !v->stop_requested) audio_voice_stop(v, false);
    }
}

void audio_stop_all(bool immediate)
{
    if (g_audio_off) return;
    // Voices stay in the list when stopped, so the loop can run by index without skipping any.
    for (int32_t i = 0; i < g_audio_voices.count; ++i) audio_voice_stop(g_audio_voices.items[i], immediate);
}

void audio_pause(int32_t id)
{
    if (!audio_live()) return;
    // An id at or above the base affects one voice at most. A lower id is a sound and affects each
    // voice playing it.
    if (id >= AUDIO_VOICE_ID_BASE) {
        audio_voice_pause(audio_voice_find(id));
        return;
    }
    for (int32_t i = 0; i < g_audio_voices.count; ++i)
        if (g_audio_voices.items[i]->sound_id == id) audio_voice_pause(g_audio_voices.items[i]);
}

void audio_resume(int32_t id)
{
    if (!audio_live()) return;
    if (id >= AUDIO_VOICE_ID_BASE) {
        audio_voice_resume(audio_voice_find(id));
        return;
    }
    for (int32_t i = 0; i < g_audio_voices.count; ++i)
        if (g_audio_voices.items[i]->sound_id == id) audio_voice_resume(g_audio_voices.items[i]);
}

void audio_pause_all()
{
    if (!audio_live()) return;
    for (int32_t i = 0; i < g_audio_voices.count; ++i) audio_voice_pause(g_audio_voices.items[i]);
}

void audio_resume_all()
{
    if (!audio_live()) return;
    for (int32_t i = 0; i < g_audio_voices.count; ++i) audio_voice_resume(g_audio_voices.items[i]);
}

bool audio_is_playing(int32_t id)
{
    if (!audio_live()) return false;
    if (id >= AUDIO_VOICE_ID_BASE) {
        AudioVoice* v = audio_voice_find(id);
        return v && v->stopping == 0 && audio_voice_is_playing(v);
    }
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // One sounding voice is enough for a sound id, and voices being stopped do not count.
        if (v->sound_id == id && v->stopping == 0 && audio_voice_is_playing(v)) return true;
    }
    return false;
}

bool audio_is_paused(int32_t id)
{
    if (!audio_live()) return false;
    if (id >= AUDIO_VOICE_ID_BASE) return audio_voice_is_paused(audio_voice_find(id));
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        // True as soon as one voice of the sound is paused, even if others on it are still
        // playing.
        if (v->sound_id == id && audio_voice_is_paused(v)) return true;
    }
    return false;
}
