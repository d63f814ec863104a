// audio/audio_emitters.cpp: emitters, the listener and the falloff model.
#include "audio/audio_emitters.h"

#include <cstring>

#include "audio/audio_groups.h"
#include "audio/mixer/mixer_objects.h"
#include "io/ds_native.h"
#include "runtime/log.h"

// Keeps emitters, one listener and the falloff model as records and carries them to the mixer. An
// emitter's index is its position in this table, and freed records are used again.
// audio_play_on_emitter links a voice to an emitter and sets up its source; moving the emitter
// afterwards edits only the record, until audio_emitters_update sends position and velocity on and
// drops voices that ended. Falloff and pitch go to playing sources at once. Listener position,
// velocity and orientation wait in their record for audio_listener_push.
AudioTable<AudioEmitter> g_audio_emitters;
// Null until audio_listener_create runs; the functions that use the record test for that first.
AudioListener* g_audio_listener = nullptr;
// The script's model number, 0 to 6 for the known models, and not the AL constant; model_value
// translates it.
int32_t g_audio_falloff_model = 0;

namespace {

constexpr const char* LISTENER_NAME = "listener";
constexpr const char* KEY_NAME = "name";
constexpr const char* KEY_INDEX = "index";
constexpr const char* KEY_MASK = "mask";

AudioEmitter* emitter_in_use(int32_t index)
{
    // A freed emitter keeps its record in the table, so a non-null entry alone does not prove that
    // the emitter exists.
    AudioEmitter* e = g_audio_emitters.at(index);
    return e && e->in_use ? e : nullptr;
}

void emitter_reset(AudioEmitter* e)
{
    // The array is released before the assignment below replaces the record that points to it.
    // Only the list goes; the voices it names are not deleted.
    delete[] e->voices.items;
    *e = AudioEmitter();
    // The default is copied at creation, so a later change of the default does not reach emitters
    // that already exist.
    e->play_group = g_audio_default_play_group;
}

}  // namespace

int32_t audio_emitter_create()
{
    if (!audio_live()) return -1;
    int32_t slot = -1;
    // Takes the lowest free position, counting both empty entries and freed records; the slot < 0
    // test ends the search at the first hit.
    for (int32_t i = 0; i < g_audio_emitters.count && slot < 0; ++i)
        if (!g_audio_emitters.items[i] || !g_audio_emitters.items[i]->in_use) slot = i;
    if (slot < 0) {
        // The old count is the first new position and must be read before the resize. With 8
        // emitters all in use, slot becomes 8 and the table grows to 16.
        slot = g_audio_emitters.count;
        g_audio_emitters.resize(g_audio_emitters.count + 8);
    }
    if (!g_audio_emitters.items[slot]) g_audio_emitters.items[slot] = new AudioEmitter();
    AudioEmitter* e = g_audio_emitters.items[slot];
    emitter_reset(e);
    // Has to follow emitter_reset, which overwrites the whole record, this flag included.
    e->in_use = true;
    return slot;
}

void audio_emitter_free(int32_t index)
{
    if (!audio_live()) return;
    AudioEmitter* e = g_audio_emitters.at(index);
    if (!e) return;
    for (int32_t i = 0; i < e->voices.count; ++i) {
        AudioVoice* v = e->voices.items[i];
        // Voices that already ended, are already stopping or have no slot are passed over, so each
        // remaining one is stopped once, by its voice id.
        if (v && v->active && v->stopping == 0 && v->slot >= 0) audio_stop(v->voice_id);
    }
    // The record is only marked free and not deleted, so the emitter pointers held by voices still
    // point at existing memory.
    e->in_use = false;
}

bool audio_emitter_exists(int32_t index) { return !g_audio_off && emitter_in_use(index) != nullptr; }

void audio_emitter_set_position(int32_t index, float x, float y, float z)
{
    if (!audio_live()) return;
    if (AudioEmitter* e = g_audio_emitters.at(index)) {
        // Only the record changes; sounding voices follow at the next audio_emitters_update.
        e->position[0] = x;
        e->position[1] = y;
        e->position[2] = z;
    }
}

void audio_emitter_set_velocity(int32_t index, float x, float y, float z)
{
    if (!audio_live()) return;
    if (AudioEmitter* e = g_audio_emitters.at(index)) {
        e->velocity[0] = x;
        e->velocity[1] = y;
        e->velocity[2] = z;
    }
}

void audio_emitter_get_position(int32_t index, float out[3])
{
    AudioEmitter* e = audio_live() ? g_audio_emitters.at(index) : nullptr;
    for (int k = 0; k < 3; ++k) out[k] = e ? e->position[k] : 0.0f;
}

void audio_emitter_get_velocity(int32_t index, float out[3])
{
    AudioEmitter* e = audio_live() ? g_audio_emitters.at(index) : nullptr;
    for (int k = 0; k < 3; ++k) out[k] = e ? e->velocity[k] : 0.0f;
}

void audio_emitter_set_falloff(int32_t index, float reference, float maximum, float factor)
{
    if (!audio_live()) return;
    AudioEmitter* e = g_audio_emitters.at(index);
    if (!e) return;
    e->reference = reference;
    e->maximum = maximum;
    e->factor = factor;
    for (int32_t i = 0; i < e->voices.count; ++i) {
        AudioVoice* v = e->voices.items[i];
        if (!audio_voice_is_playing(v)) continue;
        const int32_t s = audio_voice_source(v);
        // Playing sources are written here because audio_emitters_update sends only position and
        // velocity. Later plays take the values from the record.
        mixer_source_set_float(s, AL_MAX_DISTANCE, maximum);
        mixer_source_set_float(s, AL_REFERENCE_DISTANCE, reference);
        mixer_source_set_float(s, AL_ROLLOFF_FACTOR, factor);
        audio_mixer_error_log("setting an emitter's falloff");
    }
}

void audio_emitter_set_gain(int32_t index, float gain)
{
    // A negative gain is ignored and the old one stays, unlike the listener's, which is raised to
    // 0. Sources are not written here; audio_play_on_emitter reads the stored value.
    if (!audio_live() || gain < 0) return;
    if (AudioEmitter* e = g_audio_emitters.at(index)) e->gain = gain;
}

void audio_emitter_set_pitch(int32_t index, float pitch)
{
    if (!audio_live() || pitch < 0) return;
    AudioEmitter* e = g_audio_emitters.at(index);
    if (!e) return;
    e->pitch = pitch;
    for (int32_t i = 0; i < e->voices.count; ++i) {
        AudioVoice* v = e->voices.items[i];
        if (!v || !v->active || v->stopping != 0 || v->slot < 0) continue;
        SoundAsset* a = audio_sound_get(v->sound_id);
        if (!a) continue;
        // Emitter and sound pitch multiply, as they do when a play starts: 1.5 on the emitter and
        // 0.8 on the sound give 1.2.
        mixer_source_set_float(audio_voice_source(v), AL_PITCH, pitch * a->pitch);
        mixer_get_error();
    }
}

float audio_emitter_get_gain(int32_t index)
{
    AudioEmitter* e = audio_live() ? g_audio_emitters.at(index) : nullptr;
    return e ? e->gain : 0.0f;
}

float audio_emitter_get_pitch(int32_t index)
{
    AudioEmitter* e = audio_live() ? g_audio_emitters.at(index) : nullptr;
    // A missing emitter reports the neutral pitch 1, while its gain reads as 0.
    return e ? e->pitch : 1.0f;
}

uint32_t audio_emitter_get_play_group(int32_t index)
{
    AudioEmitter* e = audio_live() ? g_audio_emitters.at(index) : nullptr;
    return e ? e->play_group : 1;
}

void audio_emitter_set_play_group(int32_t index, uint32_t mask)
{
    if (!audio_live()) return;
    // Voices copy the mask when they join the emitter, so this call by itself leaves those already
    // linked with their old one.
    if (AudioEmitter* e = g_audio_emitters.at(index)) e->play_group = mask;
}

// Inspection for tests and the debugger; the engine never needs the count.
int32_t audio_emitter_count() { return g_audio_emitters.count; }

void audio_emitter_add_voice(AudioEmitter* e, AudioVoice* v)
{
    v->emitter = e;
    v->play_group = e->play_group;
    for (int32_t i = 0; i < e->voices.count; ++i) {
        AudioVoice* held = e->voices.items[i];
        // Entries that are empty or hold an ended voice are filled first, so the list grows only
        // when every entry is active.
        if (!held || !held->active) {
            e->voices.items[i] = v;
            return;
        }
    }
    e->voices.resize(e->voices.count + 1);
    e->voices.items[e->voices.count - 1] = v;
}

void audio_emitter_remove_voice(AudioEmitter* e, AudioVoice* v)
{
    // The entry is emptied and the list not closed up, so the other voices keep their positions
    // and loops over the list must expect nulls.
    for (int32_t i = 0; i < e->voices.count; ++i)
        if (e->voices.items[i] == v) e->voices.items[i] = nullptr;
    v->emitter = nullptr;
}

int32_t audio_play_on_emitter(int32_t emitter, int32_t sound_id, int32_t loop, float priority)
{
    if (!audio_live()) return -1;
    // Logs an error left over from earlier calls, so that it is not blamed on the setup below.
    audio_mixer_error_log("before an emitter play");
    if (emitter < 0 || emitter >= g_audio_emitters.count) return -1;
    AudioEmitter* e = emitter_in_use(emitter);
    if (!e) {
        if (g_log_debug) g_log_debug->print("Audio: emitter %d does not exist\n", emitter);
        return -1;
    }
    SoundAsset* a = audio_sound_get(sound_id);
    if (!a || !audio_group_is_loaded(a->group)) {
        if (g_log_debug) g_log_debug->print("Audio: sound %d cannot play on an emitter\n", sound_id);
        // An unknown sound or an unloaded group gives 0, whereas the other refusals give -1;
        // neither is the id of a started voice.
        return 0;
    }
    AudioVoice* v = audio_voice_alloc(sound_id, priority);
    if (!v) return -1;
    v->voice_id = g_audio_next_voice_id++;
    v->sound_id = sound_id;
    v->loop = loop > 0;
    v->priority = priority;
    // Gain, pitch and fade are set afresh so that nothing from an earlier use of the voice carries
    // over.
    v->gain = 1.0f;
    v->pitch = 1.0f;
    v->fade_end_time = 0;
    // Linking comes before the start, so the voice already has its emitter and play group when it
    // begins to sound.
    audio_emitter_add_voice(e, v);
    const int32_t s = audio_voice_source(v);
    // With relative set to 0 the position counts in world coordinates and not as an offset from
    // the listener.
    mixer_source_set_int(s, AL_SOURCE_RELATIVE, 0);
    mixer_source_set_float(s, AL_MAX_DISTANCE, e->maximum);
    mixer_source_set_int(s, AL_DISTANCE_MODEL, audio_falloff_model_value());
    mixer_source_set_float(s, AL_GAIN, a->gain * e->gain);
    mixer_source_set_float(s, AL_PITCH, e->pitch * a->pitch);
    mixer_source_set_float(s, AL_REFERENCE_DISTANCE, e->reference);
    mixer_source_set_float(s, AL_ROLLOFF_FACTOR, e->factor);
    // Placed before the start, so the sound begins at the emitter and does not wait there for the
    // next update.
    mixer_source_set_vec3(s, AL_POSITION, e->position[0], e->position[1], e->position[2]);
    mixer_source_set_vec3(s, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
    audio_mixer_error_log("setting up an emitter play");
    audio_voice_start(a, v);
    audio_mixer_error_log("starting an emitter play");
    return v->voice_id;
}

void audio_emitters_update()
{
    for (int32_t k = 0; k < g_audio_emitters.count; ++k) {
        AudioEmitter* e = g_audio_emitters.items[k];
        if (!e || !e->in_use) continue;
        for (int32_t i = 0; i < e->voices.count; ++i) {
            AudioVoice* v = e->voices.items[i];
            if (!v) continue;
            SoundAsset* a = v->active ? audio_sound_get(v->sound_id) : nullptr;
            // Without an active voice and an existing sound the mixer is not asked, and the voice
            // counts as stopped.
            const int32_t state = a ? audio_voice_source_state(v) : AL_STOPPED;
            // A streamed voice is kept whatever its source state, since a source that runs out of
            // queued data stops although the stream may go on. It leaves the list once its active
            // flag is cleared.
            if (a && (sound_asset_is_streamed(a) || state == AL_PLAYING || state == AL_PAUSED)) {
                const int32_t s = audio_voice_source(v);
                mixer_source_set_vec3(s, AL_POSITION, e->position[0], e->position[1], e->position[2]);
                mixer_source_set_vec3(s, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
                audio_mixer_error_log("moving an emitter's voice");
            } else {
                // Clears the voice's flags and both directions of the link, which frees the entry
                // for audio_emitter_add_voice.
                v->active = false;
                v->stopping = 0;
                v->stop_requested = false;
                v->emitter = nullptr;
                e->voices.items[i] = nullptr;
            }
        }
    }
}

void audio_emitters_forget_voices()
{
    for (int32_t k = 0; k < g_audio_emitters.count; ++k)
        if (AudioEmitter* e = g_audio_emitters.items[k])
            for (int32_t i = 0; i < e->voices.count; ++i) e->voices.items[i] = nullptr;
}

// ---- Listener ----

void audio_listener_create()
{
    if (!g_audio_listener) g_audio_listener = new AudioListener();
}

void audio_listener_set_position(int32_t index, float x, float y, float z)
{
    // Does not ask for live audio, so the listener can be placed before a mixer exists;
    // audio_listener_push delivers the values later.
    if (index != 0 || !g_audio_listener) return;
    g_audio_listener->position[0] = x;
    g_audio_listener->position[1] = y;
    g_audio_listener->position[2] = z;
}

void audio_listener_set_velocity(int32_t index, float x, float y, float z)
{
    if (index != 0 || !g_audio_listener) return;
    g_audio_listener->velocity[0] = x;
    g_audio_listener->velocity[1] = y;
    g_audio_listener->velocity[2] = z;
}

void audio_listener_set_orientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz)
{
    if (index != 0 || !g_audio_listener) return;
    AudioListener* l = g_audio_listener;
    l->at[0] = ax, l->at[1] = ay, l->at[2] = az;
    l->up[0] = ux, l->up[1] = uy, l->up[2] = uz;
}

void audio_listener_set_gain(int32_t index, float gain)
{
    if (index != 0 || !audio_live() || !g_audio_listener) return;
    if (gain < 0) gain = 0;
    g_audio_listener->gain = gain;
    // Gain goes to the mixer at once, which is why this setter, unlike the other listener setters,
    // asks for audio_live.
    mixer_listener_set_float(AL_GAIN, gain);
    mixer_get_error();
}

float audio_listener_get_gain(int32_t index)
{
    return index == 0 && g_audio_listener ? g_audio_listener->gain : 0.0f;
}

int32_t audio_listener_count() { return 1; }

int32_t audio_listener_get_data(int32_t index)
{
    if (index != 0 || !g_audio_listener) return -1;
    const AudioListener* l = g_audio_listener;
    // The leading 12 has to match the number of key, number and text triples; a null text marks an
    // entry whose value is the number.
    return ds_map_create_from_pairs(12, "x", double(l->position[0]), nullptr, "y", double(l->position[1]), nullptr,
                                    "z", double(l->position[2]), nullptr, "vx", double(l->velocity[0]), nullptr, "vy",
                                    double(l->velocity[1]), nullptr, "vz", double(l->velocity[2]), nullptr, "lookat_x",
                                    double(l->at[0]), nullptr, "lookat_y", double(l->at[1]), nullptr, "lookat_z",
                                    double(l->at[2]), nullptr, "up_x", double(l->up[0]), nullptr, "up_y",
                                    double(l->up[1]), nullptr, "up_z", double(l->up[2]), nullptr);
}

int32_t audio_listener_get_info(int32_t index)
{
    if (index != 0) return -1;
    // The name entry carries text, so its 0.0 is only a filler. The mask is the bit of the
    // listener's index: 1 << 0 is 1.
    return ds_map_create_from_pairs(3, KEY_NAME, 0.0, LISTENER_NAME, KEY_MASK, double(1 << index), nullptr, KEY_INDEX,
                                    double(index), nullptr);
}

void audio_listener_push()
{
    if (!g_audio_listener || !mixer_context_current()) return;
    const AudioListener* l = g_audio_listener;
    mixer_listener_set_vec3(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    audio_mixer_error_log("placing the listener");
    mixer_listener_set_vec3(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    audio_mixer_error_log("moving the listener");
    // AL_ORIENTATION takes six floats in one call, the looking direction first and the up vector
    // after it.
    const float orientation[6] = {l->at[0], l->at[1], l->at[2], l->up[0], l->up[1], l->up[2]};
    mixer_listener_set_floatv(AL_ORIENTATION, orientation);
    audio_mixer_error_log("turning the listener");
    // The gain too: the record outlives the engine, and a mixer made later (the next game of the
    // restart loop) must play at the gain the record says.
    mixer_listener_set_float(AL_GAIN, l->gain);
    audio_mixer_error_log("the listener's gain");
}

// ---- Falloff ----

namespace {

int32_t model_value(int32_t model)
{
    static const int32_t values[] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    // The order of the table must follow the falloff constants registered for scripts:
    // falloff_linear_distance is 3 and picks AL_LINEAR_DISTANCE. Numbers outside 0 to 6 give -1.
    return model >= 0 && model <= 6 ? values[model] : -1;
}

}  // namespace

void audio_set_falloff_model(int32_t model)
{
    if (g_audio_off) return;
    g_audio_falloff_model = model;
    const int32_t value = model_value(model);
    if (value < 0) {
        if (g_log_debug) g_log_debug->print("Audio: falloff model %d is not known\n", model);
        return;
    }
    // Sets the mixer's own model; audio_play_on_emitter also writes the current model to each
    // source it starts.
    mixer_set_distance_model(value);
    mixer_get_error();
}

int32_t audio_falloff_model_value()
{
    const int32_t value = model_value(g_audio_falloff_model);
    if (value < 0 && g_log_debug) g_log_debug->print("Audio: falloff model %d is not known\n", g_audio_falloff_model);
    return value;
}
