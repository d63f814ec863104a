// audio/audio_builtins.cpp: the audio family of script built-ins: the older sound path, CD audio,
// the device-command function and the newer engine, registered in one pass in a fixed order.
#include "audio/audio_builtins.h"

#include <cstdio>
#include <string>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_update.h"
#include "audio/buffer_sounds.h"
#include "audio/cd_audio.h"
#include "audio/command_device.h"
#include "audio/legacy_sound.h"
#include "audio/sound_assets.h"
#include "audio/stream_set.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

namespace {

// Adapts script calls to the audio modules: a handler checks its gate, unpacks its arguments by
// position, calls into a module and, where it has an answer, writes it to result. The older sound
// handlers run only while g_audio_off and g_audio_engine_on are both clear, the newer ones mostly
// stop at g_audio_off alone, and the CD and device-command handlers test neither. A handler
// stopped by its gate leaves result as the caller passed it. Macros generate most handlers, ROWS
// pairs them with names and argument counts, and builtins_register_audio walks that table in
// order.
#define BUILTIN(name) void builtin_##name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
// Casting both names to void keeps the compiler from warning about unused parameters; BUILTIN
// leaves its other parameters unnamed for the same end.
#define UNUSED_ARGS (void)result, (void)args

constexpr const char* LEGACY_MISSING = "The sound does not exist.";

// The legacy sound named by argument 0, or null after the non-fatal runtime error.
LegacySound* legacy_arg(const ScriptValue* args)
{
    LegacySound* r = legacy_sound_get(arg_int(args, 0));
    // The error is raised with false, so execution comes back here and the null reaches the
    // caller, which has to test it and return before touching the record.
    if (!r) runtime_error(LEGACY_MISSING, false);
    return r;
}

// The older path is closed whenever the newer engine is on, not only when audio is off. Handlers
// test this before looking up the sound, so a wrong id raises no error while the path is closed.
bool legacy_gated() { return g_audio_off || g_audio_engine_on; }

// A play-group mask: the 32 bits of the argument, read through 64 bits so 0x80000000 survives.
uint32_t mask_arg(const ScriptValue* args, int32_t i) { return uint32_t(arg_int64(args, i)); }

// ---- Older sound path (rows 1-23) ----

BUILTIN(legacy_sound_play)
{
    (void)result;
    if (legacy_gated()) return;
    LegacySound* r = legacy_arg(args);
    if (!r) return;
    // The handle is fetched once, because the play and the volume call below must act on the same
    // source.
    const int32_t handle = legacy_sound_source(r);
    legacy_sound_play(r->file_name.c_str(), handle, false);
    // A play starts from the volume kept in the record. After legacy_sound_set_volume with 0.5 and
    // legacy_sound_change_volume with 0.2, the next play is set to 0.5 again, since only the
    // former stores its value.
    legacy_sound_set_volume(handle, r->volume, 0);
}

BUILTIN(legacy_sound_loop)
{
    (void)result;
    if (legacy_gated()) return;
    LegacySound* r = legacy_arg(args);
    if (!r) return;
    const int32_t handle = legacy_sound_source(r);
    legacy_sound_play(r->file_name.c_str(), handle, true);
    legacy_sound_set_volume(handle, r->volume, 0);
}

BUILTIN(legacy_sound_stop)
{
    (void)result;
    if (legacy_gated()) return;
    // Stopping uses the handle the record already holds and does not ask legacy_sound_source for
    // one, as a play does.
    if (LegacySound* r = legacy_arg(args)) legacy_sound_stop(r->file_name.c_str(), r->handle);
}

BUILTIN(legacy_sound_stop_all)
{
    UNUSED_ARGS;
    if (legacy_gated()) return;
    legacy_sound_stop_all();
}

BUILTIN(legacy_sound_is_playing)
{
    if (legacy_gated()) return;
    // Looks the id up directly instead of through legacy_arg, so asking about a sound that does
    // not exist answers 0 and raises no error.
    LegacySound* r = legacy_sound_get(arg_int(args, 0));
    value_set_real(result, r && legacy_sound_is_playing(r->file_name.c_str(), r->handle) ? 1 : 0);
}

BUILTIN(legacy_sound_set_volume)
{
    (void)result;
    if (legacy_gated()) return;
    LegacySound* r = legacy_arg(args);
    if (!r) return;
    // Stored before it is applied, so the volume outlasts the current playback: legacy_sound_play
    // and legacy_sound_loop read it back from the record. No range check is made here.
    r->volume = arg_double(args, 1);
    legacy_sound_set_volume(r->handle, r->volume, 0);
}

BUILTIN(legacy_sound_change_volume)
{
    (void)result;
    if (legacy_gated()) return;
    LegacySound* r = legacy_arg(args);
    if (!r) return;
    // Kept in a local and not written to r->volume, which makes the change last only until the
    // next play. The script's third argument goes where the other volume calls pass 0.
    const double volume = arg_double(args, 1);
    legacy_sound_set_volume(r->handle, volume, arg_int(args, 2));
}

BUILTIN(legacy_sound_set_global_volume)
{
    (void)result;
    if (legacy_gated()) return;
    legacy_set_master_gain(arg_float(args, 0));
}

// The stubs of the older path read their arguments ('i' int, 'd' real, 's' text) and do nothing
// else; those whose first argument is a sound check that it exists.
template <bool GATE_NEWER>
void legacy_stub(const ScriptValue* args, const char* kinds)
{
    // GATE_NEWER is false for rows 21 to 23. With the newer engine on and an unknown id, row 20
    // returns quietly here, while row 21 goes on and raises the missing-sound error.
    if (g_audio_off || (GATE_NEWER && g_audio_engine_on)) return;
    // A leading 'i' stands for a sound id in these strings. The check comes first, so a missing
    // sound raises its error before the remaining arguments are read.
    if (kinds[0] == 'i' && !legacy_arg(args)) return;
    // The length of the string decides how many arguments are read, so it has to agree with argc
    // in ROWS: "iddddidi" reads arguments 0 to 7, and row 13 declares 8.
    for (int32_t i = 0; kinds[i]; ++i) {
        if (kinds[i] == 'i') (void)arg_int(args, i);
        else if (kinds[i] == 'd') (void)arg_double(args, i);
        else (void)arg_string(args, i);
    }
}

// The row number is pasted into the function name: LEGACY_STUB(8, ...) defines
// builtin_legacy_sound_stub_8, which ROW(legacy_sound_stub_8, 2) refers to.
#define LEGACY_STUB(row, gate, kinds) \
    BUILTIN(legacy_sound_stub_##row) { (void)result; legacy_stub<gate>(args, kinds); }
// Row 10 is absent from this run because legacy_sound_set_global_volume, which does real work,
// takes that place in ROWS.
LEGACY_STUB(8, true, "id")
LEGACY_STUB(9, true, "d")
LEGACY_STUB(11, true, "s")
LEGACY_STUB(12, true, "ii")
LEGACY_STUB(13, true, "iddddidi")
LEGACY_STUB(14, true, "idddddd")
LEGACY_STUB(15, true, "iddddi")
LEGACY_STUB(16, true, "iddddidi")
LEGACY_STUB(17, true, "iii")
LEGACY_STUB(18, true, "iddd")
LEGACY_STUB(19, true, "idddd")
LEGACY_STUB(20, true, "iddd")
LEGACY_STUB(21, false, "iddd")
LEGACY_STUB(22, false, "idd")
LEGACY_STUB(23, false, "idddiid")

// ---- CD audio (rows 24-41) and the device command (row 42) ----

#define CD_VOID(name, call) BUILTIN(cd_##name) { UNUSED_ARGS; call; }
#define CD_REAL(name, call) BUILTIN(cd_##name) { (void)args; value_set_real(result, double(call)); }
CD_VOID(send_pair_1, cd_send_pair_1())
CD_REAL(is_present, cd_is_present() ? 1 : 0)
CD_REAL(track_count, cd_track_count())
CD_REAL(is_playing, cd_is_playing() ? 1 : 0)
CD_REAL(mode_test, cd_mode_test() ? 1 : 0)
CD_REAL(current_track, cd_current_track())
CD_REAL(total_length, cd_total_length())
CD_REAL(track_length, cd_track_length(arg_int(args, 0)))
CD_REAL(position, cd_position())
CD_REAL(track_position, cd_track_position())
CD_VOID(play_tracks, cd_play_tracks(arg_int(args, 0), arg_int(args, 1)))
CD_VOID(control_3, cd_control_3())
CD_VOID(control_1, cd_control_1())
CD_VOID(control_2, cd_control_2())
CD_VOID(set_position, cd_set_position(arg_int(args, 0)))
CD_VOID(set_track_position, cd_set_track_position(arg_int(args, 0)))
CD_VOID(send_pair_3, cd_send_pair_3())
CD_VOID(send_pair_2, cd_send_pair_2())

BUILTIN(mci_command)
{
    // Only the interpreter's own commands reach a device, and its paths go through the sandbox.
    char reply[256] = {};
    // The size passed is one less than the array, which starts zeroed, so a reply that fills all
    // 255 bytes still ends in a zero.
    const int32_t error = command_send(arg_string(args, 0), reply, 255);
    // A failure reaches the script as ordinary text, "error: " followed by the text for the code,
    // and not as a runtime error. Scripts tell the two apart by that prefix.
    if (error != COMMAND_OK) {
        std::string text = std::string("error: ") + command_error_text(error);
        value_set_string(result, text.c_str());
        return;
    }
    value_set_string(result, reply);
}

// ---- Newer engine (rows 43-137) ----

#define GATE \
    if (g_audio_off) return
// The call is pasted in as text after GATE, so with audio off its arguments are not even
// converted. Commas inside it are accepted because the called function's parentheses enclose them.
#define VOID_1(name, call) BUILTIN(name) { (void)result; (void)args; GATE; call; }
// The answer travels as a real, so the call must convert to double; 32-bit ids and masks survive
// exactly. With audio off nothing is written, which is not the same as writing 0.
#define REAL_1(name, call) BUILTIN(name) { (void)args; GATE; value_set_real(result, double(call)); }

// These first three handlers fix the listener index at 0, so the script's arguments start with the
// vector. The audio_listener_set_ variants further down take the index as argument 0 and shift the
// rest by one.
VOID_1(audio_listener_position, audio_listener_set_position(0, float(arg_double(args, 0)), float(arg_double(args, 1)), float(arg_double(args, 2))))
VOID_1(audio_listener_velocity, audio_listener_set_velocity(0, float(arg_double(args, 0)), float(arg_double(args, 1)), float(arg_double(args, 2))))
VOID_1(audio_listener_orientation,
       audio_listener_set_orientation(0, float(arg_double(args, 0)), float(arg_double(args, 1)), float(arg_double(args, 2)),
                                      float(arg_double(args, 3)), float(arg_double(args, 4)), float(arg_double(args, 5))))
VOID_1(audio_emitter_set_position, audio_emitter_set_position(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3))))
VOID_1(audio_emitter_set_velocity, audio_emitter_set_velocity(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3))))
REAL_1(audio_is_enabled, audio_is_enabled())
REAL_1(audio_emitter_create, audio_emitter_create())
VOID_1(audio_emitter_free, audio_emitter_free(arg_int(args, 0)))
REAL_1(audio_play, audio_play(arg_int(args, 0), float(arg_double(args, 1)), arg_int(args, 2)))
REAL_1(audio_play_on_emitter, audio_play_on_emitter(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), float(arg_double(args, 3))))
REAL_1(audio_play_at,
       audio_play_at(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3)),
                     float(arg_double(args, 4)), float(arg_double(args, 5)), float(arg_double(args, 6)), arg_int(args, 7),
                     float(arg_double(args, 8))))
VOID_1(audio_set_falloff_model, audio_set_falloff_model(arg_int(args, 0)))
VOID_1(audio_stop, audio_stop(arg_int(args, 0)))
VOID_1(audio_pause, audio_pause(arg_int(args, 0)))
VOID_1(audio_resume, audio_resume(arg_int(args, 0)))
VOID_1(audio_pause_all, audio_pause_all())
VOID_1(audio_resume_all, audio_resume_all())
REAL_1(audio_is_playing, audio_is_playing(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_is_paused, audio_is_paused(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_exists, audio_sound_exists(arg_int(args, 0)) ? 1 : 0)
BUILTIN(audio_is_available)
{
    (void)args;
    // Answers 1 even with audio off, as there is no gate; audio_is_enabled is the handler that
    // asks the engine.
    value_set_real(result, 1);
}
// The same lookup as audio_exists without the gate: with audio off this one still writes an
// answer, where audio_exists leaves result untouched.
BUILTIN(audio_exists_ungated) { value_set_real(result, audio_sound_exists(arg_int(args, 0)) ? 1 : 0); }
// The master gain is the gain of listener 0, so this handler and audio_listener_set_gain with
// index 0 write the same value and the later call wins.
VOID_1(audio_master_gain, audio_listener_set_gain(0, float(arg_double(args, 0))))
REAL_1(audio_emitter_exists, audio_emitter_exists(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_is_file_streamed, audio_sound_is_file_streamed(arg_int(args, 0)))
VOID_1(audio_emitter_set_gain, audio_emitter_set_gain(arg_int(args, 0), float(arg_double(args, 1))))
VOID_1(audio_emitter_set_pitch, audio_emitter_set_pitch(arg_int(args, 0), float(arg_double(args, 1))))
VOID_1(audio_emitter_set_falloff,
       audio_emitter_set_falloff(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3))))
VOID_1(audio_set_channel_count, audio_set_channel_count(arg_int(args, 0)))

// Rows 72-77: entry points kept for old games; each logs one line.
void stub_log(const char* text)
{
    // The text is passed as an argument to "%s" and not as the format, so a percent sign in it
    // prints as it stands.
    if (g_log_debug) g_log_debug->print("%s\n", text);
}
BUILTIN(audio_stub_1) { UNUSED_ARGS; GATE; stub_log("audio: unsupported call 1 ignored"); }
BUILTIN(audio_stub_2) { UNUSED_ARGS; GATE; stub_log("audio: unsupported call 2 ignored"); }
BUILTIN(audio_stub_3) { UNUSED_ARGS; GATE; stub_log("audio: unsupported call 3 ignored"); }
BUILTIN(audio_stub_4) { UNUSED_ARGS; GATE; stub_log("audio: unsupported call 4 ignored"); }
BUILTIN(audio_stub_5)
{
    (void)args;
    GATE;
    stub_log("audio: unsupported call 5 ignored");
    // Of the six stubs this one alone writes a result, so a script that uses the return value gets
    // 0.
    value_set_real(result, 0);
}
BUILTIN(audio_stub_6) { UNUSED_ARGS; GATE; stub_log("audio: unsupported call 6 ignored"); }

VOID_1(audio_set_gain, audio_set_gain(arg_int(args, 0), arg_float(args, 1), arg_int(args, 2)))
VOID_1(audio_set_pitch, audio_set_pitch(arg_int(args, 0), arg_float(args, 1)))
VOID_1(audio_stop_all, audio_stop_all(false))
REAL_1(audio_get_length, audio_sound_length(arg_int(args, 0)))
REAL_1(audio_emitter_get_gain, audio_emitter_get_gain(arg_int(args, 0)))
REAL_1(audio_emitter_get_pitch, audio_emitter_get_pitch(arg_int(args, 0)))

float emitter_component(const ScriptValue* args, bool velocity, int32_t axis)
{
    // Fetches the whole vector to return one component; axis indexes it unchecked and must be 0 to
    // 2. Velocity true with axis 1 gives what audio_emitter_get_vy returns. An index without an
    // emitter record gives 0.
    float v[3] = {};
    if (velocity) audio_emitter_get_velocity(arg_int(args, 0), v);
    else audio_emitter_get_position(arg_int(args, 0), v);
    return v[axis];
}
REAL_1(audio_emitter_get_x, emitter_component(args, false, 0))
REAL_1(audio_emitter_get_y, emitter_component(args, false, 1))
REAL_1(audio_emitter_get_z, emitter_component(args, false, 2))
REAL_1(audio_emitter_get_vx, emitter_component(args, true, 0))
REAL_1(audio_emitter_get_vy, emitter_component(args, true, 1))
REAL_1(audio_emitter_get_vz, emitter_component(args, true, 2))
VOID_1(audio_listener_set_position,
       audio_listener_set_position(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3))))
VOID_1(audio_listener_set_velocity,
       audio_listener_set_velocity(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)), float(arg_double(args, 3))))
VOID_1(audio_listener_set_orientation,
       audio_listener_set_orientation(arg_int(args, 0), float(arg_double(args, 1)), float(arg_double(args, 2)),
                                      float(arg_double(args, 3)), float(arg_double(args, 4)), float(arg_double(args, 5)),
                                      float(arg_double(args, 6))))
REAL_1(audio_listener_get_data, audio_listener_get_data(arg_int(args, 0)))
VOID_1(audio_listener_set_gain, audio_listener_set_gain(arg_int(args, 0), float(arg_double(args, 1))))
REAL_1(audio_listener_get_gain, audio_listener_get_gain(arg_int(args, 0)))
REAL_1(audio_get_gain, audio_get_gain(arg_int(args, 0)))
REAL_1(audio_get_pitch, audio_get_pitch(arg_int(args, 0)))
BUILTIN(audio_get_name)
{
    GATE;
    const char* name = audio_sound_name(arg_int(args, 0));
    // A null name becomes an empty string, so the script gets text for an unknown sound too.
    value_set_string(result, name ? name : "");
}
VOID_1(audio_set_track_position, audio_set_track_position(arg_int(args, 0), arg_float(args, 1)))
REAL_1(audio_get_track_position, audio_get_track_position(arg_int(args, 0)))
REAL_1(audio_group_load, audio_group_load(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_group_unload, audio_group_unload(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_group_is_loaded, audio_group_is_loaded(arg_int(args, 0)) ? 1 : 0)
REAL_1(audio_group_progress, audio_group_progress(arg_int(args, 0)))
BUILTIN(audio_group_name)
{
    GATE;
    // This reaches the engine's audio_group_name and not the handler itself, whose full name is
    // builtin_audio_group_name; the prefix BUILTIN adds keeps the two apart.
    const char* name = audio_group_name(arg_int(args, 0));
    value_set_string(result, name ? name : "");
}
VOID_1(audio_group_stop, audio_stop_group_sounds(arg_int(args, 0)))
VOID_1(audio_group_set_gain, audio_group_set_gain(arg_int(args, 0), arg_float(args, 1), arg_int(args, 2)))
REAL_1(audio_buffer_sound_create,
       audio_buffer_sound_create(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4),
                                 arg_int(args, 5)))
REAL_1(audio_buffer_sound_free, audio_buffer_sound_free(arg_int(args, 0)))
REAL_1(audio_queue_create, audio_queue_sound_create(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2)))
REAL_1(audio_queue_free, audio_queue_sound_free(arg_int(args, 0)))
REAL_1(audio_queue_push, audio_queue_push(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3)))
REAL_1(audio_recording_start, audio_recording_start(arg_int(args, 0)))
BUILTIN(audio_recording_stop) { value_set_real(result, audio_recording_stop(arg_int(args, 0))); }
REAL_1(audio_capture_device_count, audio_capture_device_count())
REAL_1(audio_capture_device_info, audio_capture_device_info(arg_int(args, 0)))
REAL_1(audio_voice_get_play_group, audio_voice_get_play_group(arg_int(args, 0)))
VOID_1(audio_voice_set_play_group, audio_voice_set_play_group(arg_int(args, 0), mask_arg(args, 1)))
REAL_1(audio_emitter_get_play_group, audio_emitter_get_play_group(arg_int(args, 0)))
VOID_1(audio_emitter_set_play_group, audio_emitter_set_play_group(arg_int(args, 0), mask_arg(args, 1)))
REAL_1(audio_get_default_play_group, audio_get_default_play_group())
VOID_1(audio_set_default_play_group, audio_set_default_play_group(mask_arg(args, 0)))
REAL_1(audio_listener_get_info, audio_listener_get_info(arg_int(args, 0)))
REAL_1(audio_listener_count, audio_listener_count())

REAL_1(audio_sync_create, audio_sync_group_create(arg_int(args, 0) > 0 ? 1 : 0))
VOID_1(audio_sync_destroy, audio_sync_group_destroy(arg_int(args, 0)))
REAL_1(audio_sync_add, audio_sync_add(arg_int(args, 0), arg_int(args, 1)))
VOID_1(audio_sync_play, audio_sync_play(arg_int(args, 0)))
VOID_1(audio_sync_pause, audio_sync_pause(arg_int(args, 0)))
VOID_1(audio_sync_resume, audio_sync_resume(arg_int(args, 0)))
VOID_1(audio_sync_stop, audio_sync_stop(arg_int(args, 0)))
REAL_1(audio_sync_position, audio_sync_get_position(arg_int(args, 0)))
VOID_1(audio_sync_debug, audio_debug_show_sync_group(arg_int(args, 0)))
REAL_1(audio_sync_is_playing, audio_sync_is_playing(arg_int(args, 0)) ? 1 : 0)
BUILTIN(audio_stream_create)
{
    GATE;
    value_set_real(result, audio_stream_create(arg_string(args, 0)));
}
REAL_1(audio_stream_destroy, audio_stream_destroy(arg_int(args, 0)))
VOID_1(audio_debug_mixer, audio_debug_show_mixer(arg_int(args, 0) > 0 ? 1 : 0))

struct Row {
    const char* name;
    BuiltinFunction function;
    // Handlers cannot check this count, since BUILTIN leaves its count parameter unnamed and they
    // index args by position. Change it together with the indexes the handler uses.
    int32_t argc;
    // How many arguments the handler reads, given where that differs from argc and left at -1
    // elsewhere. audio_sync_add declares 4 and reads 2; audio_queue_free declares 0 and reads 1.
    int32_t reads = -1;
};

// The registered name and the handler come from the same token, so they cannot drift apart, and
// renaming a handler renames the built-in. The omitted reads takes its default of -1.
#define ROW(name, argc) {#name, builtin_##name, argc}
#define ROW_READS(name, argc, reads) {#name, builtin_##name, argc, reads}

// Position here is the registration order, so an entry put in the middle moves every later one.
// Row numbers in the section comments count from 1: legacy_sound_play is 1, cd_send_pair_1 is 24,
// mci_command is 42 and audio_listener_position is 43.
const Row ROWS[] = {
    ROW(legacy_sound_play, 1), ROW(legacy_sound_loop, 1), ROW(legacy_sound_stop, 1), ROW(legacy_sound_stop_all, 0),
    ROW(legacy_sound_is_playing, 1), ROW(legacy_sound_set_volume, 2), ROW(legacy_sound_change_volume, 3),
    ROW(legacy_sound_stub_8, 2), ROW(legacy_sound_stub_9, 1), ROW(legacy_sound_set_global_volume, 1),
    ROW(legacy_sound_stub_11, 1), ROW(legacy_sound_stub_12, 2), ROW(legacy_sound_stub_13, 8),
    ROW(legacy_sound_stub_14, 7), ROW(legacy_sound_stub_15, 6), ROW(legacy_sound_stub_16, 8),
    ROW(legacy_sound_stub_17, 3), ROW(legacy_sound_stub_18, 4), ROW(legacy_sound_stub_19, 5),
    ROW(legacy_sound_stub_20, 4), ROW(legacy_sound_stub_21, 4), ROW(legacy_sound_stub_22, 3),
    ROW(legacy_sound_stub_23, 7),
    ROW(cd_send_pair_1, 0), ROW(cd_is_present, 0), ROW(cd_track_count, 0), ROW(cd_is_playing, 0),
    ROW(cd_mode_test, 0), ROW(cd_current_track, 0), ROW(cd_total_length, 0), ROW(cd_track_length, 1),
    ROW(cd_position, 0), ROW(cd_track_position, 0), ROW(cd_play_tracks, 2), ROW(cd_control_3, 0),
    ROW(cd_control_1, 0), ROW(cd_control_2, 0), ROW(cd_set_position, 1), ROW(cd_set_track_position, 1),
    ROW(cd_send_pair_3, 0), ROW(cd_send_pair_2, 0),
    ROW(mci_command, 1),
    ROW(audio_listener_position, 3), ROW(audio_listener_velocity, 3), ROW(audio_listener_orientation, 6),
    ROW(audio_emitter_set_position, 4), ROW(audio_emitter_set_velocity, 4), ROW(audio_is_enabled, 0),
    ROW(audio_emitter_create, 0), ROW(audio_emitter_free, 1), ROW(audio_play, 3), ROW(audio_play_on_emitter, 4),
    ROW(audio_play_at, 9), ROW(audio_set_falloff_model, 1), ROW(audio_stop, 1), ROW(audio_pause, 1),
    ROW(audio_resume, 1), ROW(audio_pause_all, 0), ROW(audio_resume_all, 0), ROW(audio_is_playing, 1),
    ROW(audio_is_paused, 1), ROW(audio_exists, 1), ROW(audio_is_available, 0), ROW(audio_exists_ungated, 1),
    ROW(audio_master_gain, 1), ROW(audio_emitter_exists, 1), ROW(audio_is_file_streamed, 1),
    ROW(audio_emitter_set_gain, 2), ROW(audio_emitter_set_pitch, 2), ROW(audio_emitter_set_falloff, 4),
    ROW(audio_set_channel_count, 1),
    ROW_READS(audio_stub_1, 2, 0), ROW(audio_stub_2, 0), ROW(audio_stub_3, 0), ROW(audio_stub_4, 0),
    ROW(audio_stub_5, 0), ROW_READS(audio_stub_6, 2, 0),
    ROW(audio_set_gain, 3), ROW(audio_set_pitch, 2), ROW(audio_stop_all, 0), ROW(audio_get_length, 1),
    ROW(audio_emitter_get_gain, 1), ROW(audio_emitter_get_pitch, 1), ROW(audio_emitter_get_x, 1),
    ROW(audio_emitter_get_y, 1), ROW(audio_emitter_get_z, 1), ROW(audio_emitter_get_vx, 1),
    ROW(audio_emitter_get_vy, 1), ROW(audio_emitter_get_vz, 1), ROW(audio_listener_set_position, 4),
    ROW(audio_listener_set_velocity, 4), ROW(audio_listener_set_orientation, 7), ROW(audio_listener_get_data, 1),
    ROW(audio_listener_set_gain, 2), ROW(audio_listener_get_gain, 1), ROW(audio_get_gain, 1),
    ROW(audio_get_pitch, 1), ROW(audio_get_name, 1), ROW(audio_set_track_position, 2),
    ROW(audio_get_track_position, 1), ROW(audio_group_load, 1), ROW(audio_group_unload, 1),
    ROW(audio_group_is_loaded, 1), ROW(audio_group_progress, 1), ROW(audio_group_name, 1),
    ROW(audio_group_stop, 1), ROW(audio_group_set_gain, 3), ROW(audio_buffer_sound_create, 6),
    ROW(audio_buffer_sound_free, 1), ROW(audio_queue_create, 3), ROW_READS(audio_queue_free, 0, 1),
    ROW(audio_queue_push, 4), ROW(audio_recording_start, 1), ROW(audio_recording_stop, 1),
    ROW(audio_capture_device_count, 0), ROW(audio_capture_device_info, 1), ROW(audio_voice_get_play_group, 1),
    ROW(audio_voice_set_play_group, 2), ROW(audio_emitter_get_play_group, 1),
    ROW(audio_emitter_set_play_group, 2), ROW(audio_get_default_play_group, 0),
    ROW(audio_set_default_play_group, 1), ROW_READS(audio_listener_get_info, 0, 1), ROW(audio_listener_count, 0),
    ROW(audio_sync_create, 1), ROW(audio_sync_destroy, 1), ROW_READS(audio_sync_add, 4, 2), ROW(audio_sync_play, 1),
    ROW(audio_sync_pause, 1), ROW(audio_sync_resume, 1), ROW(audio_sync_stop, 1), ROW(audio_sync_position, 1),
    ROW(audio_sync_debug, 1), ROW(audio_sync_is_playing, 1), ROW(audio_stream_create, 1),
    ROW(audio_stream_destroy, 1), ROW(audio_debug_mixer, 1),
};
// Catches a row added or dropped by accident, 23 + 18 + 1 + 95 being 137, but not two rows that
// changed places. The counts in the header's comment have to change with it.
static_assert(sizeof ROWS / sizeof ROWS[0] == 137, "the audio family has 137 rows");

}  // namespace

void builtins_register_audio()
{
    // The names handed over are string literals, so the pointers stay valid for the whole run of
    // the program.
    for (const Row& r : ROWS) builtin_register(r.name, r.function, r.argc, 0, r.reads);
}
