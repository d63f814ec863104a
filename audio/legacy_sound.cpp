// audio/legacy_sound.cpp: the older sound path's store, playback entries, fades and frame update.
#include "audio/legacy_sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/legacy_music.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/sound_assets.h"
#include "audio/sound_prepare.h"
#include "data/data_image.h"
#include "data/room.h"
#include "io/binary_stream.h"
#include "io/checked_stream_reader.h"
#include "io/path_text.h"
#include "io/sandbox.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/world_services.h"

// Keeps the game's sounds and plays them as mixer effects or hands them to the music player. A
// record holds a sound's settings and data; making its source adds an entry to g_sources, whose
// index is the handle used for playback, volume and release. An effect entry owns one mixer buffer
// and four sources, while names ending in .mp3, .mid or .midi go to the music player. Volume
// changes are stored as a step and a frame count, which legacy_audio_update works off call by
// call. Loading has an order: legacy_sond_load, legacy_audo_bind, then legacy_sounds_prepare.
LegacySoundManager* g_legacy_sound_manager = nullptr;
float g_legacy_music_volume = 1.0f;
float g_legacy_music_fade_step = 0.0f;
int32_t g_legacy_music_fade_frames = 0;
std::string g_current_music_name;

namespace {

// The store: records (null = empty slot) and their names (null = no name), same length.
std::vector<LegacySound*> g_records;
std::vector<std::string*> g_names;
// Handles are indices into this vector, so a released entry stays as an unused slot and is handed
// out again later. Pointers to entries may not survive source_entry_new, which can grow the
// vector.
std::vector<LegacySourceEntry> g_sources;
// The file name the next mixer buffer is named after.
std::string g_current_sound_file;

void log_debug(const char* format, const char* text = "", long long n = 0)
{
    if (g_log_debug) g_log_debug->print(format, text ? text : "", n);
}

bool mixer_failed(const char* what)
{
    const int32_t error = mixer_get_error();
    if (error == AL_NO_ERROR) return false;
    if (g_log_debug) g_log_debug->print("Legacy sound: %s: mixer error 0x%X\n", what, unsigned(error));
    return true;
}

bool ends_with(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

void al_sound_free(LegacyAlSound* s)
{
    if (!s) return;
    // Sources are stopped and unbound before they are deleted, and the buffer goes last, because
    // in OpenAL a buffer still bound to a source cannot be deleted.
    for (int32_t id : s->sources) {
        mixer_source_stop(id);
        mixer_source_set_int(id, AL_BUFFER, 0);
    }
    mixer_sources_delete(4, s->sources);
    if (s->buffer > 0) mixer_buffers_delete(1, &s->buffer);
    mixer_get_error();
    delete s;
}

// Makes a sound effect over WAV bytes (referenced in place, so they must outlive it).
LegacyAlSound* al_sound_create(const uint8_t* data, uint32_t size)
{
    if (g_audio_off) return nullptr;
    const int32_t buffer = wav_parse_memory(data, size);
    if (buffer <= 0) {
        log_debug("Legacy sound: %s: the sample data is not a WAV the mixer can play\n", g_current_sound_file.c_str());
        return nullptr;
    }
    if (mixer_failed("making the buffer")) return nullptr;
    auto* s = new LegacyAlSound();
    s->buffer = buffer;
    // Four sources share the one buffer so that a sound can overlap itself up to four times.
    mixer_sources_create(4, s->sources);
    mixer_failed("making the sources");
    for (int32_t id : s->sources) {
        mixer_source_set_int(id, AL_BUFFER, buffer);
        mixer_failed("binding the buffer");
    }
    mixer_buffer_set_name(buffer, g_current_sound_file.c_str());
    mixer_failed("naming the buffer");
    return s;
}

int32_t source_entry_new(int32_t kind)
{
    size_t i = 0;
    while (i < g_sources.size() && g_sources[i].used) ++i;
    if (i == g_sources.size()) g_sources.emplace_back();
    LegacySourceEntry& e = g_sources[i];
    e.used = true;
    e.paused = false;
    e.effect = nullptr;
    // A sound without data is filed as music, so a volume change on its handle moves the music
    // volume and no effect is expected.
    e.kind = kind == LEGACY_KIND_NO_DATA ? LEGACY_KIND_MUSIC : kind;
    return int32_t(i);
}

int32_t source_from_stream(const BinaryStream& stream, int32_t kind)
{
    const int32_t index = source_entry_new(kind);
    // The mixer plays from the stream's own bytes, so the record has to keep the stream until this
    // entry is released. A negative size counts as 0.
    g_sources[size_t(index)].effect = al_sound_create(stream.data, uint32_t(std::max<int64_t>(stream.size, 0)));
    return index;
}

int32_t source_from_audo(const uint8_t* entry, int32_t kind)
{
    const int32_t index = source_entry_new(kind);
    const int32_t stored = g_sources[size_t(index)].kind;
    // Music is played by file name, so it gets an entry without an effect. For other kinds the
    // AUDO entry is a 32-bit byte count followed by the sample bytes, which start at offset 4.
    if (stored != LEGACY_KIND_NO_DATA && stored != LEGACY_KIND_MUSIC && entry)
        g_sources[size_t(index)].effect = al_sound_create(entry + 4, image_load_u32(entry));
    return index;
}

void sources_stop(LegacyAlSound* s)
{
    if (!s) return;
    for (int32_t id : s->sources) mixer_source_stop(id);
    mixer_failed("stopping");
}

int32_t al_source_state(int32_t id)
{
    int32_t state = 0;
    mixer_source_get_int(id, AL_SOURCE_STATE, &state);
    return state;
}

bool sources_any_playing(const LegacyAlSound* s)
{
    for (int32_t id : s->sources)
        if (al_source_state(id) == AL_PLAYING) return true;
    return false;
}

void play_al(LegacyAlSound* s, bool loop)
{
    if (!s) return;
    // The four sources take turns: a fifth play comes back to the first one and starts it again
    // even if it is still sounding.
    const int32_t id = s->sources[s->next];
    s->next = (s->next + 1) % 4;
    const float master = g_legacy_sound_manager ? g_legacy_sound_manager->master_gain : 1.0f;
    // The master gain is multiplied in here and in legacy_audio_update but not stored in s->gain,
    // so fades work on the sound's own volume.
    mixer_source_set_float(id, AL_GAIN, s->gain * master);
    mixer_failed("setting the gain");
    mixer_source_set_int(id, AL_LOOPING, loop ? 1 : 0);
    mixer_failed("setting the loop");
    mixer_source_play(id);
    mixer_failed("playing");
}

int32_t fade_frames(int32_t time_ms)
{
    // The game's frame rate, truncated: the frame timer's with the newer systems, else the
    // current room's speed.
    int32_t fps = int32_t(room_frame_rate(g_world_services.current_room()));
    // A rate of 0 (room speed 0, a frame rate below 1) counts as 1 frame a second.
    if (fps == 0) fps = 1;
    // Whole milliseconds: at 60 frames a second 1000 / 60 is 16, so a 1000 ms fade takes 62
    // frames. The lower bounds keep the divisor above 0 and let a time of 0 finish in one frame.
    const int32_t ms_per_frame = std::max(1000 / fps, 1);
    return std::max(time_ms / ms_per_frame, 1);
}

void record_reset_fields(LegacySound* r)
{
    r->kind = -1;
    r->extension.clear();
    r->file_name.clear();
    r->data.reset();
    r->volume = 1.0;
    r->effects = 0;
    r->pan = 0.0;
    r->preload = true;
}

bool index_valid(int32_t index) { return index >= 0 && size_t(index) < g_records.size(); }

}  // namespace

// Frees the record's own members but no mixer objects. Callers run legacy_sound_reset before the
// delete, or the source entry would go on using bytes that are gone.
LegacySound::~LegacySound() = default;

// ---- Source table ----

LegacySourceEntry* legacy_source_entry(int32_t handle)
{
    return handle >= 0 && size_t(handle) < g_sources.size() ? &g_sources[size_t(handle)] : nullptr;
}

// Inspection for tests; the older sound calls never need the count.
int32_t legacy_source_count() { return int32_t(g_sources.size()); }

void legacy_source_release(int32_t handle)
{
    LegacySourceEntry* e = legacy_source_entry(handle);
    if (!e || !e->used) return;
    al_sound_free(e->effect);
    *e = LegacySourceEntry();
}

// Handles given out earlier mean nothing after this, which is why legacy_sounds_free clears the
// records first.
void legacy_sources_free()
{
    for (size_t i = 0; i < g_sources.size(); ++i) legacy_source_release(int32_t(i));
    g_sources.clear();
}

// ---- Records ----

void legacy_sound_reset(LegacySound* r)
{
    if (!r) return;
    // The music keeps its own copy of the name, so nothing refers to the texts freed here.
    legacy_sound_release_source(r);
    record_reset_fields(r);
}

void legacy_sound_release_source(LegacySound* r)
{
    if (!r) return;
    legacy_source_release(r->handle);
    r->handle = -1;
}

// The record is emptied before the path is tested, so after a failure it holds no sound instead of
// the old one. With preload the source is made at once; otherwise legacy_sound_source makes it on
// the first request.
bool legacy_sound_load_file(LegacySound* r, const char* path, int32_t kind, bool preload)
{
    legacy_sound_reset(r);
    if (!path || !(file_exists_save(path) || file_exists_game(path))) return false;
    auto data = std::make_unique<BinaryStream>();
    if (!stream_load_file(*data, path, 0)) return false;
    r->extension = path_extension(path);
    r->file_name = path_file_name(path);
    r->data = std::move(data);
    r->kind = kind;
    r->preload = preload;
    if (preload) legacy_sound_source(r);
    return true;
}

// Brings back settings and data but no mixer source; legacy_sound_source or legacy_sound_prepare
// makes that later. After an unknown version or a short state the record is left empty.
bool legacy_sound_restore(LegacySound* r, BinaryStream& s)
{
    legacy_sound_reset(r);
    // Every read is checked against what the state still holds: a state cut short is refused
    // rather than half restored from zeros.
    CheckedStreamReader in{s};
    const int32_t version = in.i32();
    if (!in.ok || (version != LEGACY_SAVE_VERSION_COMPRESSED && version != LEGACY_SAVE_VERSION_PLAIN)) return false;
    r->kind = in.i32();
    r->extension = in.text();
    r->file_name = in.text();
    // The block must lie whole in the state; a compressed one must inflate.
    if (in.i32() != 0 && in.ok) r->data = in.block(version == LEGACY_SAVE_VERSION_COMPRESSED);
    r->effects = in.i32();
    // Volume and pan are two 8-byte doubles read straight from the stream and not through the
    // checking reader, so their 16 bytes are tested for here.
    if (in.left() < 16) in.ok = false;
    if (in.ok) {
        r->volume = stream_read_double(s);
        r->pan = stream_read_double(s);
    }
    r->preload = in.flag();
    const bool ok = in.ok;
    if (!ok) {
        legacy_sound_reset(r);
        return false;
    }
    return true;
}

int32_t legacy_sound_source(LegacySound* r)
{
    if (r->handle < 0) legacy_sound_make_source(r);
    return r->handle;
}

void legacy_sound_make_source(LegacySound* r)
{
    g_current_sound_file = r->file_name;
    // A replaced entry goes with its sources (the record keeps one entry at a time).
    legacy_source_release(r->handle);
    r->handle = -1;
    int32_t handle = -1;
    if (r->kind != 0 && r->extension.compare(0, 4, LEGACY_NO_DATA_EXTENSION) == 0 && r->extension.size() >= 4) {
        r->handle = source_from_audo(nullptr, r->kind);
        return;
    }
    if (r->kind >= 0 && r->kind != LEGACY_KIND_NO_DATA) {
        if (!r->data && !r->audo_entry) return;
        // Sample data bound from the game's image wins over a stream loaded from a file.
        handle = r->audo_entry ? source_from_audo(r->audo_entry, r->kind) : source_from_stream(*r->data, r->kind);
    } else if (r->kind == LEGACY_KIND_NO_DATA) {
        handle = source_from_audo(nullptr, LEGACY_KIND_NO_DATA);
    }
    r->handle = handle;
    if (handle < 0) return;
    if (r->effects > 0) legacy_sound_set_effects(handle, r->effects);
    // A time of 0 still goes through the fade: it lasts one frame and takes effect at the next
    // legacy_audio_update.
    legacy_sound_set_volume(handle, r->volume, 0);
    legacy_sound_set_pan(handle, r->pan);
}

void legacy_sound_prepare(LegacySound* r)
{
    if (r && r->preload) legacy_sound_make_source(r);
}

// ---- Store ----

void legacy_sounds_clear()
{
    for (LegacySound* r : g_records) {
        if (r) legacy_sound_reset(r);
        delete r;
    }
    for (std::string* n : g_names) delete n;
    g_records.clear();
    g_names.clear();
}

void legacy_sounds_free()
{
    legacy_sounds_clear();
    legacy_sources_free();
    g_current_music_name.clear();
}

bool legacy_sond_load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size)
{
    log_debug("Legacy sound: reading the sounds\n");
    if (length < 4) return false;
    const uint32_t count = image_load_u32(chunk);
    // Dividing the space avoids the overflow that 4 * count could have: a 12-byte chunk holds at
    // most (12 - 4) / 4 = 2 offsets.
    if (count > (length - 4) / 4) return false;
    // Every entry and text is checked before anything changes.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(chunk + 4 + 4 * i);
        // Offset 0 marks an unused index. Its record stays null, so the sounds after it keep their
        // numbers.
        if (at == 0) continue;
        const char* text;
        // An entry is nine 4-byte fields, 36 bytes in all. image_has comes first in the chain,
        // since the text offsets are read from inside the entry.
        if (!image_has(image_size, at, 36) || !image_text(image, image_size, image_load_u32(image + at), text) ||
            !image_text(image, image_size, image_load_u32(image + at + 8), text) ||
            !image_text(image, image_size, image_load_u32(image + at + 12), text)) {
            if (g_log_error) g_log_error->print("Legacy sound: sound %u of the SOND chunk lies outside the file\n", i);
            return false;
        }
    }
    // The old sounds are dropped only after the whole chunk has passed the checks, so a refused
    // chunk leaves the store as it was.
    legacy_sounds_clear();
    g_records.resize(count, nullptr);
    g_names.resize(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(chunk + 4 + 4 * i);
        if (at == 0) continue;
        const uint8_t* e = image + at;
        const char *name, *extension, *file;
        image_text(image, image_size, image_load_u32(e), name);
        image_text(image, image_size, image_load_u32(e + 8), extension);
        image_text(image, image_size, image_load_u32(e + 12), file);
        auto* r = new LegacySound();
        r->kind = image_load_i32(e + 4);
        r->extension = extension ? extension : "";
        r->file_name = file ? file : "";
        r->effects = image_load_i32(e + 16);
        float volume, pan;
        // Copied as bytes, because the entry's address need not be aligned for a float.
        std::memcpy(&volume, e + 20, 4);
        std::memcpy(&pan, e + 24, 4);
        r->volume = volume;
        r->pan = pan;
        r->preload = image_load_u32(e + 28) != 0;
        r->audio_index = image_load_i32(e + 32);
        g_records[i] = r;
        g_names[i] = new std::string(name ? name : "");
    }
    return true;
}

// Joins records to their sample bytes, so it has to run after legacy_sond_load and before the
// sources are made. Records keep pointers into image, which must therefore stay in memory as long
// as they use it.
bool legacy_audo_bind(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t image_size)
{
    log_debug("Legacy sound: binding the sample data\n");
    if (length < 4) return false;
    const uint32_t count = image_load_u32(chunk);
    if (count > (length - 4) / 4) return false;
    // Answers whether the entry is acceptable and gives its offset, 0 when there is nothing to
    // bind. An index outside the table is accepted that way, as is a 0 in the table.
    auto entry_at = [&](int32_t index, uint32_t& offset) {
        offset = 0;
        if (index < 0 || uint32_t(index) >= count) return true;  // binds nothing
        offset = image_load_u32(chunk + 4 + 4 * uint32_t(index));
        if (offset == 0) return true;
        // The length word is tested before it is read, and the offset is widened to 64 bits before
        // 4 is added, so one near 4294967295 does not wrap round to a small value.
        return image_has(image_size, offset, 4) && image_has(image_size, uint64_t(offset) + 4, image_load_u32(image + offset));
    };
    // The first pass changes nothing, so a bad entry leaves the earlier bindings as they were.
    for (LegacySound* r : g_records) {
        uint32_t offset;
        if (r && !entry_at(r->audio_index, offset)) {
            if (g_log_error)
                g_log_error->print("Legacy sound: AUDO entry %d lies outside the file\n", int(r->audio_index));
            return false;
        }
    }
    for (LegacySound* r : g_records) {
        uint32_t offset = 0;
        if (!r) continue;
        entry_at(r->audio_index, offset);
        r->audo_entry = offset ? image + offset : nullptr;
    }
    return true;
}

int32_t legacy_sound_add(const char* path, int32_t kind, bool preload)
{
    const int32_t index = int32_t(g_records.size());
    // The slot and its name exist before the load is tried, so a failed load returns -1 while its
    // index stays taken by an empty record.
    g_records.push_back(nullptr);
    g_names.push_back(new std::string(path ? path : ""));
    auto* r = new LegacySound();
    g_records.back() = r;
    if (!legacy_sound_load_file(r, path, kind, preload)) return -1;
    return index;
}

// Works on an empty slot too. The name in g_names stays as it was, so legacy_sound_find does not
// follow the new path.
bool legacy_sound_replace(int32_t index, const char* path, int32_t kind, bool preload)
{
    if (!index_valid(index)) return false;
    LegacySound*& slot = g_records[size_t(index)];
    if (slot) legacy_sound_reset(slot);
    delete slot;
    slot = new LegacySound();
    return legacy_sound_load_file(slot, path, kind, preload);
}

bool legacy_sound_delete(int32_t index)
{
    if (!legacy_sound_exists(index)) return false;
    legacy_sound_reset(g_records[size_t(index)]);
    delete g_records[size_t(index)];
    // Emptied, not erased from the vector, because the indices of the later sounds must not shift.
    g_records[size_t(index)] = nullptr;
    delete g_names[size_t(index)];
    g_names[size_t(index)] = nullptr;
    return true;
}

LegacySound* legacy_sound_get(int32_t index) { return index_valid(index) ? g_records[size_t(index)] : nullptr; }

bool legacy_sound_exists(int32_t index) { return legacy_sound_get(index) != nullptr; }

int32_t legacy_sound_find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_records.size(); ++i)
        if (g_records[i] && g_names[i] && *g_names[i] == name) return int32_t(i);
    return -1;
}

const char* legacy_sound_name(int32_t index)
{
    if (!legacy_sound_exists(index) || !g_names[size_t(index)]) return LEGACY_DEFAULT_NAME;
    return g_names[size_t(index)]->c_str();
}

int32_t legacy_sound_count() { return int32_t(g_records.size()); }

bool legacy_sounds_prepare()
{
    for (LegacySound* r : g_records)
        if (r) legacy_sound_prepare(r);
    return true;
}

// ---- Playback ----

void legacy_sound_play(const char* name, int32_t handle, bool loop)
{
    if (g_audio_off) return;
    // The suffix test is exact in case. Music goes by name and ignores the handle; the name is
    // remembered so that a later stop or playing query for it reaches the music player.
    if (name && ends_with(name, ".mp3")) {
        g_current_music_name = name;
        legacy_music_play_mp3(name, loop);
        return;
    }
    if (name && (ends_with(name, ".mid") || ends_with(name, ".midi"))) {
        g_current_music_name = name;
        legacy_music_play_midi(name, loop);
        return;
    }
    if (LegacySourceEntry* e = legacy_source_entry(handle)) play_al(e->effect, loop);
}

void legacy_sound_stop(const char* name, int32_t handle)
{
    // A name that is not the current music falls through to the handle, so stopping an effect
    // leaves the music alone.
    if (name && !g_current_music_name.empty() && g_current_music_name == name) {
        legacy_music_stop();
        g_current_music_name.clear();
        return;
    }
    if (LegacySourceEntry* e = legacy_source_entry(handle)) sources_stop(e->effect);
}

void legacy_sound_stop_all()
{
    for (LegacySourceEntry& e : g_sources) sources_stop(e.effect);
    legacy_music_stop();
}

// Only sources that play are paused, and only paused ones are played again: a source of the four
// that had not started, or had ended, would otherwise start the sound anew on resuming.
void legacy_sound_pause_all()
{
    if (g_audio_off || g_audio_engine_on) return;
    for (LegacySourceEntry& e : g_sources) {
        e.paused = false;
        if (!e.effect || !sources_any_playing(e.effect)) continue;
        for (int32_t id : e.effect->sources)
            if (al_source_state(id) == AL_PLAYING) mixer_source_pause(id);
        mixer_failed("pausing");
        e.paused = true;
    }
}

void legacy_sound_resume_all()
{
    if (g_audio_off || g_audio_engine_on) return;
    for (LegacySourceEntry& e : g_sources) {
        if (!e.paused) continue;
        if (e.effect) {
            for (int32_t id : e.effect->sources)
                if (al_source_state(id) == AL_PAUSED) mixer_source_play(id);
            mixer_failed("resuming");
        }
        e.paused = false;
    }
}

bool legacy_sound_is_playing(const char* name, int32_t handle)
{
    if (g_audio_off) return false;
    if (name && !g_current_music_name.empty() && g_current_music_name == name) return legacy_music_is_playing();
    LegacySourceEntry* e = legacy_source_entry(handle);
    return e && e->effect && sources_any_playing(e->effect);
}

void legacy_sound_set_volume(int32_t handle, double volume, int32_t time_ms)
{
    LegacySourceEntry* e = legacy_source_entry(handle);
    if (!e || g_audio_off) return;
    // The step is the remaining difference spread over the frames: from 1.0 to 0.5 in 1000 ms at
    // 50 frames a second is 50 steps of -0.01. It starts from the present gain, so a new call
    // replaces a running fade without a jump.
    const int32_t frames = fade_frames(time_ms);
    if (e->kind == LEGACY_KIND_MUSIC) {
        g_legacy_music_fade_frames = frames;
        g_legacy_music_fade_step = float((volume - g_legacy_music_volume) / frames);
    } else if (e->effect) {
        e->effect->fade_frames = frames;
        e->effect->fade_step = float((volume - e->effect->gain) / frames);
    }
}

void legacy_set_master_gain(float gain)
{
    // Stored for the next play or fade step; nothing is sent to the mixer here.
    if (g_legacy_sound_manager) g_legacy_sound_manager->master_gain = gain;
}

// This platform has no sound effects or panning on the older path.
void legacy_sound_set_effects(int32_t, int32_t) {}
void legacy_sound_set_pan(int32_t, double) {}
void legacy_audio_globals_init() {}

// ---- Manager ----

void legacy_manager_start()
{
    // A second start keeps the object and puts the master gain back to 1. With audio off the
    // manager still exists, but this call does not mark it started.
    if (!g_legacy_sound_manager) g_legacy_sound_manager = new LegacySoundManager();
    g_legacy_sound_manager->master_gain = 1.0f;
    if (g_audio_off) return;
    g_legacy_sound_manager->started = true;
    legacy_music_reset();
    legacy_sources_free();
}

void legacy_audio_update()
{
    if (g_audio_off || !g_legacy_sound_manager) return;
    audio_mixer_error_log("the older sound path");
    const float master = g_legacy_sound_manager->master_gain;
    for (LegacySourceEntry& e : g_sources) {
        LegacyAlSound* s = e.effect;
        if (!e.used || !s || s->fade_frames < 1) continue;
        s->gain = std::clamp(s->gain + s->fade_step, 0.0f, 1.0f);
        s->fade_frames -= 1;
        for (int32_t id : s->sources) {
            int32_t state = 0;
            mixer_source_get_int(id, AL_SOURCE_STATE, &state);
            // Sources that are not playing are left out, since play_al sets the gain when it
            // starts one.
            if (state == AL_PLAYING) mixer_source_set_float(id, AL_GAIN, master * s->gain);
        }
        mixer_failed("fading");
    }
    if (g_legacy_music_fade_frames >= 1) {
        g_legacy_music_fade_frames -= 1;
        // Moves on even with no music open; legacy_music_open later sends the volume reached by
        // then.
        g_legacy_music_volume += g_legacy_music_fade_step;
        legacy_music_set_volume(g_legacy_music_volume);
    }
    legacy_music_frame_hook();
}
