// audio/audio_update.cpp: the per-frame update, gain and pitch controls with fades, playing
// positions and lengths, suspension, and the engine's start-up and shut-down.
#include "audio/audio_update.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/buffer_sounds.h"
#include "audio/mixer/audio_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_spatial.h"
#include "audio/stream_set.h"
#include "audio/command_device.h"
#include "audio/legacy_music.h"
#include "audio/legacy_sound.h"
#include "data/data_file.h"
#include "io/ini_file.h"
#include "platform/sdl_audio.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"

namespace {

// Runs the sound engine once per frame and answers gain, pitch, position and length requests in
// between. An id below AUDIO_VOICE_ID_BASE means a sound, and one at or above it means a single
// playing voice, so most controls branch on that first. Setters with a fade time only record the
// fade's start, target and times; audio_update then moves the gains and sends the products to the
// mixer's sources. The flag below halts both the older path and this engine's update while
// suspended. Start-up opens the output device before the engine, and shut-down takes the engine
// down before the device.
bool g_suspended = false;

// One fade step: the value moves along the line from start to target; past the end it takes the
// target and the fade ends.
void fade_step(float& value, float start, float target, int64_t t0, int64_t& t1, int64_t now)
{
    if (t1 == 0) return;
    if (now > t1) {
        value = target;
        t1 = 0;
        return;
    }
    const double span = double(t1 - t0);
    // A fade with no span counts as finished, which avoids a division by zero.
    const double done = span > 0 ? double(now - t0) / span : 1.0;
    value = float(double(start) + (double(target) - double(start)) * done);
}

float emitter_gain(const AudioVoice* v) { return v->emitter ? v->emitter->gain : 1.0f; }

// The source gets the product of three gains: the voice's, its sound's and its emitter's. With
// 0.5, 0.8 and 1.0 it plays at 0.4. Only the product goes to the mixer, so v->gain keeps the
// voice's own part for later fades. A negative slot means the voice holds no source.
void voice_apply_gain(AudioVoice* v)
{
    if (v->slot < 0) return;
    mixer_source_set_float(audio_voice_source(v), AL_GAIN, v->gain * audio_sound_gain(v->sound_id) * emitter_gain(v));
    mixer_get_error();
}

// Reaches the voices playing one sound after its gain changed at once. Voices that are already
// stopping are left alone.
void sound_apply_gain(int32_t sound_id)
{
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (v->active && v->stopping == 0 && v->sound_id == sound_id) voice_apply_gain(v);
    }
}

// Moves only the sounds' own gains; the voices pick the result up when voice_apply_gain multiplies
// it in. Empty slots are null, and sounds of a group that is still loading are passed over.
void table_fades(AudioTable<SoundAsset>& table, int64_t now)
{
    for (int32_t i = 0; i < table.count; ++i)
        if (SoundAsset* a = table.items[i])
            if (a->fade_end_time != 0 && !audio_sound_in_loading_group(a))
                fade_step(a->gain, a->fade_start_gain, a->fade_target_gain, a->fade_start_time, a->fade_end_time, now);
}

}  // namespace

void audio_update()
{
    if (!g_audio_engine_on || g_suspended) return;
    // One time stamp serves the whole update, so all fades of this frame and the mixer agree on
    // the moment.
    const int64_t now = time_now_us();
    g_audio_frame_time = now;
    mixer_set_frame_time_us(now);
    audio_groups_update();
    if (g_audio_listener) audio_listener_push();
    audio_mixer_error_log("the listener update");
    stream_set_service();
    // The sounds' fades come before the voice loop, so the gains computed here are part of this
    // frame's products.
    table_fades(g_audio_assets, now);
    table_fades(g_audio_buffer_sounds, now);
    table_fades(g_audio_queue_sounds, now);
    for (int32_t i = 0; i < g_audio_voices.count; ++i) {
        AudioVoice* v = g_audio_voices.items[i];
        if (!v->active) continue;
        // Counts updates for a voice on its way out: a count of 1 becomes 2 in this update and 3
        // in the next, when the voice is stopped outright. The continue keeps fades and gain
        // changes away from it meanwhile.
        if (v->stopping > 0) {
            ++v->stopping;
            if (v->stopping == 3) {
                audio_voice_stop(v, true);
            } else if (v->stopping > 3) {
                v->stopping = 0;
            }
            continue;
        }
        fade_step(v->gain, v->fade_start_gain, v->fade_target_gain, v->fade_start_time, v->fade_end_time, now);
        if (v->slot >= 0) voice_apply_gain(v);
    }
    audio_emitters_update();
    audio_recorders_service();
    // Finished buffers are collected for every queue once a frame. A queue without a live voice
    // leaves found null, which audio_queue_service ignores.
    for (int32_t k = 0; k < g_audio_queue_sounds.count; ++k) {
        if (!g_audio_queue_sounds.items[k]) continue;
        const int32_t id = AUDIO_QUEUE_ID_BASE + k;
        AudioVoice* found = nullptr;
        for (int32_t i = 0; i < g_audio_voices.count && !found; ++i)
            if (g_audio_voices.items[i]->stopping == 0 && g_audio_voices.items[i]->sound_id == id)
                found = g_audio_voices.items[i];
        audio_queue_service(found, id, 0);
    }
    audio_mixer_error_log("the audio update");
}

// ---- Gain ----

void audio_set_gain(int32_t id, float gain, int32_t time_ms)
{
    if (!audio_live()) return;
    if (gain < 0) gain = 0;
    const int64_t now = time_now_us();
    if (id < AUDIO_VOICE_ID_BASE) {
        SoundAsset* a = audio_sound_get(id);
        if (!a || audio_sound_in_loading_group(a)) return;
        if (time_ms != 0) {
            a->fade_start_gain = a->gain;
            a->fade_target_gain = gain;
            a->fade_start_time = now;
            // Milliseconds become microseconds in 64 bits: 1500 ms adds 1500000.
            a->fade_end_time = now + int64_t(time_ms) * 1000;
            // 0 is reserved for "no fade", so an end time that happens to be 0 moves to -1.
            if (a->fade_end_time == 0) a->fade_end_time = -1;
        } else if (gain != a->gain || a->fade_end_time != 0) {
            a->gain = gain;
            a->fade_end_time = 0;
            sound_apply_gain(id);
        }
        return;
    }
    AudioVoice* v = audio_voice_find(id);
    if (!v) return;
    if (time_ms != 0) {
        v->fade_start_gain = v->gain;
        v->fade_target_gain = gain;
        v->fade_start_time = now;
        v->fade_end_time = now + int64_t(time_ms) * 1000;
        if (v->fade_end_time == 0) v->fade_end_time = -1;
    } else if (gain != v->gain || v->fade_end_time != 0) {
        v->gain = gain;
        v->fade_end_time = 0;
        voice_apply_gain(v);
    }
}

// Returns the voice's or sound's own gain, not the product heard. A missing id gives 0.
float audio_get_gain(int32_t id)
{
    if (!audio_live()) return 0.0f;
    if (id >= AUDIO_VOICE_ID_BASE) {
        AudioVoice* v = audio_voice_find(id);
        return v ? v->gain : 0.0f;
    }
    SoundAsset* a = audio_sound_get(id);
    return a ? a->gain : 0.0f;
}

// Supplies a factor for the product in voice_apply_gain, so a missing sound gives the neutral 1,
// where audio_get_gain gives 0.
float audio_sound_gain(int32_t id)
{
    if (g_audio_off) return 1.0f;
    SoundAsset* a = audio_sound_get(id);
    return a ? a->gain : 1.0f;
}

// ---- Pitch ----

void audio_set_pitch(int32_t id, float pitch)
{
    if (!audio_live()) return;
    if (!(pitch >= AUDIO_MIN_PITCH)) pitch = AUDIO_MIN_PITCH;  // NaN too
    if (pitch > AUDIO_MAX_PITCH) pitch = AUDIO_MAX_PITCH;
    if (id < AUDIO_VOICE_ID_BASE) {
        if (SoundAsset* a = audio_sound_get(id)) a->pitch = pitch;
        // A sound's new pitch also goes to the sources of voices already playing it, times the
        // emitter's pitch; their own pitch fields stay as they are.
        for (int32_t i = 0; i < g_audio_voices.count; ++i) {
            AudioVoice* v = g_audio_voices.items[i];
            if (!v->active || v->stopping != 0 || v->sound_id != id) continue;
            mixer_source_set_float(audio_voice_source(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
            mixer_get_error();
        }
        return;
    }
    AudioVoice* v = audio_voice_find(id);
    if (!v) return;
    v->pitch = pitch;
    if (v->slot >= 0) {
        mixer_source_set_float(audio_voice_source(v), AL_PITCH, pitch);
        mixer_get_error();
    }
}

float audio_get_pitch(int32_t id)
{
    if (!audio_live()) return 1.0f;
    if (id >= AUDIO_VOICE_ID_BASE) {
        AudioVoice* v = audio_voice_find(id);
        return v ? v->pitch : 1.0f;
    }
    SoundAsset* a = audio_sound_get(id);
    return a ? a->pitch : 1.0f;
}

// ---- Positions and lengths ----

float audio_get_track_position(int32_t id)
{
    if (!audio_live()) return 0.0f;
    AudioVoice* v = nullptr;
    if (id >= AUDIO_VOICE_ID_BASE) {
        v = audio_voice_find(id);
    } else if (audio_is_queue_id(id)) {
        v = audio_voice_find_by_sound(id);
    } else if (id >= 0) {
        SoundAsset* a = audio_sound_get(id);
        return a ? a->start_offset : 0.0f;
    }
    if (!v) return 0.0f;
    SoundAsset* a = audio_sound_get(v->sound_id);
    if (!a) return 0.0f;
    if (sound_asset_is_streamed(a)) {
        if (v->stop_requested) return 0.0f;
        // Probing fills in a streamed sound's properties when its rate is not known yet; without a
        // rate the position is reported as 0.
        if (a->sample_rate <= 0) audio_stream_probe(a);
        const float position = stream_set_position(v->slot);
        if (!(position > 0) || a->sample_rate <= 0) return 0.0f;
        // The stream's position can run past the sound's length. At 7.5 s in a 3 s sound, a
        // looping voice reports 1.5 and any other reports 3.
        if (a->duration > 0 && position > a->duration)
            return v->loop ? std::fmod(position, a->duration) : a->duration;
        return position;
    }
    float seconds = 0.0f;
    mixer_source_get_float(audio_voice_source(v), AL_SEC_OFFSET, &seconds);
    mixer_get_error();
    return seconds;
}

void audio_set_track_position(int32_t id, float seconds)
{
    if (!audio_live()) return;
    // Written as a negated test so that NaN becomes 0 as well as negative values.
    if (!(seconds >= 0)) seconds = 0;
    if (id < AUDIO_VOICE_ID_BASE) {
        if (audio_is_queue_id(id)) {
            if (g_log_debug) g_log_debug->print("Audio: queue %d has no settable position\n", id);
            return;
        }
        SoundAsset* a = audio_sound_get(id);
        // An unknown length is -1, so the comparison also refuses every offset for a sound whose
        // length cannot be told yet.
        if (a && seconds < audio_sound_length(id)) a->start_offset = seconds;
        return;
    }
    AudioVoice* v = audio_voice_find(id);
    if (!v) return;
    // A streamed voice is moved through its stream, since its source does not hold the whole
    // sound.
    if (v->streamed) {
        stream_set_seek(v->slot, seconds);
    } else if (audio_voice_is_playing(v)) {
        mixer_source_set_float(audio_voice_source(v), AL_SEC_OFFSET, seconds);
        audio_mixer_error_log("setting a position");
    }
}

// Returns seconds, or -1 when the sound is missing, still loading or unreadable. The first
// successful answer is stored in duration, and later calls return that.
float audio_sound_length(int32_t id)
{
    if (!audio_live()) return -1.0f;
    if (id >= AUDIO_VOICE_ID_BASE) {
        AudioVoice* v = audio_voice_find(id);
        if (!v) return -1.0f;
        id = v->sound_id;
    }
    SoundAsset* a = audio_sound_get(id);
    // A sound its group's loader thread may still be writing is not looked at yet.
    if (!a || audio_sound_in_loading_group(a)) return -1.0f;
    if (a->duration > 0) return a->duration;
    if (sound_asset_is_streamed(a)) {
        audio_stream_probe(a);
        return a->duration;
    }
    // Without a mixer buffer there is nothing to measure. A queue, whose buffer_id is -1, reports
    // its stored duration of 0 here.
    if (a->buffer_id <= 0) return a->duration;
    int32_t size = 0, bits = 0, channels = 0, frequency = 0;
    mixer_buffer_get_int(a->buffer_id, AL_SIZE, &size);
    mixer_buffer_get_int(a->buffer_id, AL_BITS, &bits);
    mixer_buffer_get_int(a->buffer_id, AL_CHANNELS, &channels);
    mixer_buffer_get_int(a->buffer_id, AL_FREQUENCY, &frequency);
    // These limits also protect the divisions below: fewer than 8 bits would make bits / 8 zero.
    if (mixer_get_error() != AL_NO_ERROR || bits < 8 || channels < 1 || frequency < 1) return -1.0f;
    // 176400 bytes of 16-bit stereo are 176400 / 2 / 2 = 44100 frames, which is 1 second at 44100
    // Hz.
    const int64_t frames = int64_t(size) / channels / (bits / 8);
    a->duration = float(double(frames) / frequency);
    return a->duration;
}

// ---- Suspension and shut-down ----

void audio_suspend()
{
    if (g_log_debug) g_log_debug->print("Audio: suspending\n");
    g_suspended = true;
    stream_set_suspend();
    if (g_log_debug) g_log_debug->print("Audio: suspended\n");
}

// Returns whether a suspension was in force, so a second call in a row changes nothing and returns
// false.
bool audio_suspend_end()
{
    const bool was = g_suspended;
    if (was) {
        g_suspended = false;
        stream_set_suspend_end();
    }
    return was;
}

// Takes things down from users to owners: recorders and voices stop first, then streams and groups
// go, then the sources and at last the sound tables. A call with the engine off returns at once.
int32_t audio_engine_shutdown()
{
    if (!g_audio_engine_on) return 0;
    for (int32_t i = 0; i < g_audio_recorders.count; ++i) audio_recording_stop(i);
    audio_stop_all(true);
    stream_set_destroy();
    audio_group_table_free();
    audio_emitters_forget_voices();
    // Each source lets go of its buffer before the sources are deleted and the sound tables freed.
    for (int32_t i = 0; i < g_audio_source_count; ++i) mixer_source_set_int(g_audio_sources[i], AL_BUFFER, 0);
    mixer_get_error();
    if (g_audio_source_count > 0) mixer_sources_delete(g_audio_source_count, g_audio_sources);
    mixer_get_error();
    delete[] g_audio_sources;
    g_audio_sources = nullptr;
    g_audio_source_count = 0;
    g_audio_voice_limit = 0;
    audio_tables_free();
    g_audio_recorders.resize(0);
    // The game's default play group was its own: the next pass starts from the built-in one.
    g_audio_default_play_group = AUDIO_DEFAULT_PLAY_GROUP;
    // The frame's time stamp and the voice ids were this run's too: a sound the next run starts
    // before its first update must not be placed by the old stamp, and its voices count from the
    // first id again.
    g_audio_frame_time = 0;
    mixer_set_frame_time_us(0);
    g_audio_next_voice_id = AUDIO_VOICE_ID_BASE + 1;
    g_audio_engine_on = false;
    return 0;
}

void audio_settings_reset()
{
    g_audio_falloff_model = 0;
}

// ---- Start-up, frame and process end ----

namespace {

// Set once start-up gets past the audio-off check, and cleared by audio_shutdown so that the
// engine is taken down once per start.
bool g_audio_started = false;

}  // namespace

// The older path's manager starts even with audio off. The speaker layout is set before the device
// opens, and the engine comes last because it needs the context the device made current.
void legacy_audio_init()
{
    legacy_manager_start();
    if (g_audio_off) return;
    g_audio_started = true;
    // The options file may place the output's speakers (section "audio", key "speaker_layout");
    // without it the built-in arrangement of the device's format stands.
    const std::string layout =
        g_options_ini ? ini_read_string(g_options_ini, OPTIONS_AUDIO_SECTION, OPTIONS_SPEAKER_LAYOUT_KEY, "") : "";
    mixer_set_speaker_layout(layout.c_str());
    audio_device_open();
    audio_mixer_error_log("opening the output");
    audio_engine_init(mixer_context_current());
}

void audio_frame_update()
{
    if (g_audio_off) return;
    profiler_sample_begin(6, 17);
    // The older path is held back here during a suspension; audio_update tests the same flag
    // itself.
    if (!g_suspended) legacy_audio_update();
    audio_update();
    profiler_sample_end();
}

void audio_stop_all_voices() { audio_stop_all(true); }

bool audio_shutdown()
{
    if (g_audio_started) {
        g_audio_started = false;
        audio_engine_shutdown();
    }
    // The sound tables are the game file's, read with it whether or not the engine ever ran (audio
    // off, or the older audio): they go with the pass, so a later game finds none of them.
    audio_tables_free();
    // The music and the older path's sources live in the device's context: they go before it.
    legacy_music_shutdown();
    command_devices_close_all();
    legacy_sources_free();
    // Closing a device that is not open does nothing.
    audio_device_close();
    // The output device is closed: SDL's audio goes with it (a later pass opens it again).
    sdl_audio_quit();
    return true;
}
