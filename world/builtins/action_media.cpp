// world/builtins/action_media.cpp: the particle actions over one particle system of their own, the sound
// and CD actions, replacing sprites, sounds and backgrounds from files, messages and dialogs,
// high scores, and the cursor, opening, full-screen and snapshot actions.
#include <unistd.h>

#include <string>

#include "assets/asset_file.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "audio/legacy_sound.h"
#include "data/room.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "draw/room_draw.h"
#include "gfx/main_window.h"
#include "system/dialogs.h"
#include "system/highscore_table.h"
#include "input/input_state.h"
#include "io/process.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "world/builtins/action_builtins.h"
#include "world/builtins/action_support.h"
#include "world/instances/instance_services.h"
#include "world/rooms/room_change.h"

namespace {

// Both dialog forwards look their function up by name on first use and then keep the pointer.
// dialog_show calls the two as a pair with opposite flags.
ActionForward g_dialog_setting{"legacy_setting_5"};
ActionForward g_dialog_setting_negated{"legacy_setting_6"};

// Shared by the if_ actions: yes is written to the result as ACTION_TRUE and no as 0.
void media_answer(ScriptValue* result, bool yes) { value_set_real(result, yes ? ACTION_TRUE : 0.0); }

// A slot argument in 0..15; anything else is reported and the action does nothing (the slot
// arrays hold 16 entries).
bool slot_ok(int32_t slot)
{
    if (slot >= 0 && slot < ACTION_SLOT_COUNT) return true;
    runtime_error(ACTION_MESSAGE_SLOT_RANGE, false);
    return false;
}

// The action system, made when there is none (or the one named was destroyed by a script).
int32_t system_ensure()
{
    // A negative index means no system is held, and testing it first keeps that value away from
    // particle_system_exists. The second test catches an index that is still stored although its
    // system is gone.
    if (g_action_particle_system < 0 || !particle_system_exists(g_action_particle_system))
        g_action_particle_system = particle_system_create(-1, true);
    return g_action_particle_system;
}

// The particle type of a slot (checked by the caller), made when the slot holds none.
int32_t type_ensure(int32_t slot)
{
    system_ensure();
    // The reference makes a newly created type land in the slot itself, so the shape, colour, life
    // and speed actions on one slot all build up the same type. The index is not checked here, so
    // callers must pass slot_ok first.
    int32_t& t = g_action_particle_types[slot];
    if (t < 0 || !particle_type_exists(t)) t = particle_type_create();
    return t;
}

// The emitter of an emitter slot for a burst or a stream, with the type of the type slot; false
// (reported) when a slot is out of range or the emitter slot holds none.
bool emitter_and_type(const ScriptValue* args, int32_t& emitter, int32_t& type)
{
    const int32_t emitter_slot = arg_int(args, 0), type_slot = arg_int(args, 1);
    // Both slots are checked before either array is indexed. The || stops at the first bad slot,
    // so one call reports at most one range error.
    if (!slot_ok(emitter_slot) || !slot_ok(type_slot)) return false;
    // The callers pass g_action_particle_system straight on after this returns true, so the system
    // has to be in place by then.
    system_ensure();
    emitter = g_action_emitters[emitter_slot];
    // Unlike a type, an emitter is not made on demand here: it needs a region, which only
    // emitter_create supplies. An empty slot is therefore reported and nothing is emitted.
    if (emitter < 0) {
        runtime_error(ACTION_MESSAGE_EMITTER_MISSING, false);
        return false;
    }
    type = g_action_particle_types[type_slot];
    return true;
}

// The file of a replace action, or "" after reporting that it is missing: the same resolution
// (save folder, then game folder) the loaders use, so the file checked is the file loaded.
bool replace_file_ok(const char* name)
{
    if (!path_resolve_existing(name).empty()) return true;
    runtime_error(ACTION_MESSAGE_FILE_MISSING, false);
    return false;
}

}  // namespace

// Has to run when the built-in table is rebuilt, because the cached function pointers belong to
// the old table. The next call of each forward then looks its name up again.
void action_media_unbind()
{
    g_dialog_setting.unbind();
    g_dialog_setting_negated.unbind();
}

// ---- particles ----

ACTION(particle_system_create)
{
    ACTION_UNUSED;
    // An existing system is kept and emptied rather than replaced, so its index stays the same
    // while the depth and the slots start afresh.
    const int32_t s = system_ensure();
    particle_system_clear_particles(s);
    particle_system_set_depth(s, arg_float(args, 0));
    // After this loop each type and emitter slot is empty. type_ensure makes a fresh type on the
    // next use of a slot, while emitter_burst and emitter_stream report a missing emitter until
    // emitter_create has filled the slot.
    for (int32_t i = 0; i < ACTION_SLOT_COUNT; ++i) g_action_particle_types[i] = g_action_emitters[i] = ACTION_SLOT_NONE;
}

ACTION(particle_system_destroy)
{
    ACTION_UNUSED;
    if (g_action_particle_system >= 0) particle_system_destroy(g_action_particle_system);
    // Back to -1 so that system_ensure makes a new system on the next particle action, and so that
    // a second destroy or a clear in between does nothing.
    g_action_particle_system = -1;
}

ACTION(particle_system_clear)
{
    ACTION_UNUSED;
    if (g_action_particle_system >= 0) particle_system_clear_particles(g_action_particle_system);
}

ACTION(particle_type_shape)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    // The order matters here and in the other type actions: type_ensure indexes the slot array
    // unchecked, so it may run only once slot_ok has accepted the slot.
    const int32_t t = type_ensure(slot);
    particle_type_set_shape(t, arg_int(args, 1));
    particle_type_set_size(t, arg_float(args, 2), arg_float(args, 3), 0, 0);
    particle_type_set_colour2(t, arg_int(args, 4), arg_int(args, 5));
}

ACTION(particle_type_sprite)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    const int32_t t = type_ensure(slot);
    particle_type_set_shape(t, arg_int(args, 1));
    particle_type_set_sprite(t, arg_int(args, 2), true, false, false);
    // Arguments 3 to 5 fill the first three size parameters. particle_type_shape fills only two
    // and passes 0 for the third, so running it later on the same slot passes 0 where this action
    // passed argument 5.
    particle_type_set_size(t, arg_float(args, 3), arg_float(args, 4), arg_float(args, 5), 0);
}

ACTION(particle_type_colour)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    const int32_t t = type_ensure(slot);
    // Argument 1 picks how the two colours are used: 0 hands them to the mix setter, and every
    // other value to the two-colour setter.
    if (arg_int(args, 1) == 0) particle_type_set_colour_mix(t, arg_int(args, 2), arg_int(args, 3));
    else particle_type_set_colour2(t, arg_int(args, 2), arg_int(args, 3));
    const float start = arg_float(args, 4), end = arg_float(args, 5);
    // The action offers only a start and an end alpha, while the setter takes three, so the middle
    // one is their mean and the fade has no bend. For example, 0.8 and 0.2 give 0.8, 0.5, 0.2.
    particle_type_set_alpha3(t, start, (start + end) / 2, end);
}

ACTION(particle_type_life)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (slot_ok(slot)) particle_type_set_life(type_ensure(slot), arg_int(args, 1), arg_int(args, 2));
}

ACTION(particle_type_speed)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    const int32_t t = type_ensure(slot);
    // Argument 5 changes sign on its way to the type, so an action value of 0.1 arrives as -0.1.
    // It is read out of order because arguments 3 and 4 belong to the direction call below.
    particle_type_set_speed(t, arg_float(args, 1), arg_float(args, 2), -arg_float(args, 5), 0);
    particle_type_set_direction(t, arg_float(args, 3), arg_float(args, 4), 0, 0);
}

ACTION(particle_type_gravity)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (slot_ok(slot)) particle_type_set_gravity(type_ensure(slot), arg_float(args, 1), arg_float(args, 2));
}

ACTION(particle_type_secondary)
{
    ACTION_UNUSED;
    // After the main slot the arguments come in pairs of slot and number: 1 and 2 for the step
    // type, 3 and 4 for the death type. All three slots are checked before type_ensure runs, so a
    // bad slot leaves the type unchanged.
    const int32_t slot = arg_int(args, 0), step_slot = arg_int(args, 1), death_slot = arg_int(args, 3);
    if (!slot_ok(slot) || !slot_ok(step_slot) || !slot_ok(death_slot)) return;
    const int32_t t = type_ensure(slot);
    particle_type_set_step(t, arg_int(args, 2), g_action_particle_types[step_slot]);
    particle_type_set_death(t, arg_int(args, 4), g_action_particle_types[death_slot]);
}

ACTION(emitter_create)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    const int32_t s = system_ensure();
    int32_t& e = g_action_emitters[slot];
    // An emitter already in the slot is reused and only gets a new region. The existence test
    // covers an index left over from a destroyed emitter or from an earlier particle system, which
    // is replaced by a new emitter.
    if (e < 0 || !emitter_exists(s, e)) e = emitter_create(s);
    // Argument 1 is passed after the four region numbers, which are arguments 2 to 5 in their
    // given order.
    emitter_set_region(s, e, arg_float(args, 2), arg_float(args, 3), arg_float(args, 4), arg_float(args, 5),
                       arg_int(args, 1), 0);
}

ACTION(emitter_destroy)
{
    ACTION_UNUSED;
    const int32_t slot = arg_int(args, 0);
    if (!slot_ok(slot)) return;
    const int32_t s = system_ensure();
    if (g_action_emitters[slot] >= 0) emitter_destroy(s, g_action_emitters[slot]);
}

ACTION(emitter_burst)
{
    ACTION_UNUSED;
    int32_t e = -1, t = -1;
    // e and t hold usable values only when emitter_and_type returns true. That function reads
    // arguments 0 and 1, which leaves argument 2 as the number for the emit call.
    if (emitter_and_type(args, e, t)) emitter_emit(g_action_particle_system, e, t, arg_int(args, 2));
}

ACTION(emitter_stream)
{
    ACTION_UNUSED;
    int32_t e = -1, t = -1;
    if (emitter_and_type(args, e, t)) emitter_set_stream(g_action_particle_system, e, t, arg_int(args, 2));
}

// ---- sounds and CD ----

ACTION(sound_play)
{
    ACTION_UNUSED;
    const int32_t sound = arg_int(args, 0);
    const bool loop = arg_bool(args, 1);
    // With the engine on, the sound index goes straight to it and the legacy sound table is not
    // consulted. sound_stop and if_sound branch on the same flag, so a sound is stopped and
    // queried on the path that started it as long as the flag does not change.
    if (g_audio_engine_on) {
        audio_play(sound, float(ACTION_TRUE), loop ? 1 : 0);
        return;
    }
    LegacySound* r = legacy_sound_get(sound);
    if (!r) {
        runtime_error(ACTION_MESSAGE_SOUND_MISSING, false);
        return;
    }
    // Tested after the lookup, so a missing sound is reported even while audio is off.
    if (g_audio_off) return;
    // As the older path's own play: on the sound's source, at the sound's volume.
    const int32_t handle = legacy_sound_source(r);
    // The volume call follows the play call and uses the same handle, so it applies to the source
    // this sound was just started on.
    legacy_sound_play(r->file_name.c_str(), handle, loop);
    legacy_sound_set_volume(handle, r->volume, 0);
}

ACTION(sound_stop)
{
    ACTION_UNUSED;
    const int32_t sound = arg_int(args, 0);
    if (g_audio_engine_on) {
        audio_stop(sound);
        return;
    }
    LegacySound* r = legacy_sound_get(sound);
    if (!r) {
        runtime_error(ACTION_MESSAGE_SOUND_MISSING, false);
        return;
    }
    if (!g_audio_off) legacy_sound_stop(r->file_name.c_str(), r->handle);
}

ACTION(if_sound)
{
    ACTION_UNUSED;
    const int32_t sound = arg_int(args, 0);
    if (g_audio_engine_on) {
        media_answer(result, audio_is_playing(sound));
        return;
    }
    LegacySound* r = legacy_sound_get(sound);
    // A missing sound simply answers no, without the error that sound_play and sound_stop raise.
    // The null test must come first because the last test reads through r.
    media_answer(result, r && !g_audio_off && legacy_sound_is_playing(r->file_name.c_str(), r->handle));
}

ACTION(cd_play) { ACTION_UNUSED; cd_play_tracks(arg_int(args, 0), arg_int(args, 1)); }
ACTION(cd_control_a) { ACTION_UNUSED; cd_control_1(); }
ACTION(cd_control_b) { ACTION_UNUSED; cd_control_2(); }
ACTION(cd_control_c) { ACTION_UNUSED; cd_control_3(); }
ACTION(if_cd_present) { ACTION_UNUSED; media_answer(result, cd_is_present()); }
ACTION(if_cd_playing) { ACTION_UNUSED; media_answer(result, cd_is_playing()); }

// ---- messages, dialogs and high scores ----

ACTION(message)
{
    ACTION_UNUSED;
    // The converted text is kept in a local string because the pointer from c_str has to stay
    // valid for as long as the modal dialog is open.
    const std::string text = action_display_text(&args[0]);
    dialog_message_modal(g_dialog_caption.c_str(), text.c_str());
    // Input state from around the modal dialog is dropped here, so it is not taken as input to the
    // game afterwards. dialog_show ends in the same way.
    input_clear();
}

ACTION(input_clear) { ACTION_UNUSED; input_clear(); }

ACTION(dialog_show)
{
    ACTION_UNUSED;
    ScriptValue flag, negated;
    value_init_unset(&flag);
    value_init_unset(&negated);
    // The two values are complements: a true argument 1 gives 1 and 0, a false one gives 0 and 1.
    // Both settings are applied before the dialog call below, and whatever the forwards return
    // lands in ignored.
    value_set_real(&flag, arg_bool(args, 1) ? 1 : 0);
    value_set_real(&negated, arg_bool(args, 1) ? 0 : 1);
    ScriptValue ignored;
    value_init_unset(&ignored);
    g_dialog_setting.call(&ignored, self_object, other_object, 1, &flag);
    g_dialog_setting_negated.call(&ignored, self_object, other_object, 1, &negated);
    if (!dialog_stub_a()) runtime_error(ACTION_MESSAGE_DIALOG, false);
    input_clear();
}

ACTION(highscore_show)
{
    (void)args, (void)argc;
    // The table gets a box of 200 by 200 centred on the room's middle, so a 640 by 480 room gives
    // 220, 140, 420, 340. The halves are integer divisions, and with no current room both sizes
    // are 0 and the box runs from -100 to 100.
    const int32_t w = g_current_room_ptr ? g_current_room_ptr->width : 0;
    const int32_t h = g_current_room_ptr ? g_current_room_ptr->height : 0;
    ScriptValue box[4];
    for (ScriptValue& v : box) value_init_unset(&v);
    value_set_real(&box[0], w / 2 - 100);
    value_set_real(&box[1], h / 2 - 100);
    value_set_real(&box[2], w / 2 + 100);
    value_set_real(&box[3], h / 2 + 100);
    // The action's own arguments are not used: the built-in receives the four box values and a
    // count of 4 in their place.
    builtin_highscore_show(result, self_object, other_object, 4, box);
}

ACTION(highscore_clear) { builtin_highscore_clear(result, self_object, other_object, argc, args); }

// ---- replacing resources from files ----

ACTION(sprite_replace)
{
    ACTION_UNUSED;
    const int32_t index = arg_int(args, 0);
    // Existence is tested before the get, and the sprite before the file, so a call with both
    // missing reports only the sprite. sound_replace and background_replace follow the same order.
    Sprite* s = sprite_exists(index) ? sprite_get(index) : nullptr;
    if (!s) {
        runtime_error(ACTION_MESSAGE_SPRITE_MISSING, false);
        return;
    }
    const char* name = arg_string(args, 1);
    if (!replace_file_ok(name)) return;
    // Only the file and argument 2 come from the action. The other settings, including the origin,
    // are read from the present sprite so that the replacement keeps them.
    sprite_replace(index, name, arg_int(args, 2), s->precise, s->transparent, s->smooth, s->preload, s->origin_x,
                   s->origin_y);
}

ACTION(sound_replace)
{
    ACTION_UNUSED;
    const int32_t index = arg_int(args, 0);
    LegacySound* r = legacy_sound_exists(index) ? legacy_sound_get(index) : nullptr;
    if (!r) {
        runtime_error(ACTION_MESSAGE_SOUND_MISSING, false);
        return;
    }
    const char* name = arg_string(args, 1);
    if (!replace_file_ok(name)) return;
    // The kind and preload settings of the present sound are handed on, so the action changes only
    // the file.
    legacy_sound_replace(index, name, r->kind, r->preload);
}

ACTION(background_replace)
{
    ACTION_UNUSED;
    const int32_t index = arg_int(args, 0);
    Background* b = background_exists(index) ? background_get(index) : nullptr;
    if (!b) {
        runtime_error(ACTION_MESSAGE_BACKGROUND_MISSING, false);
        return;
    }
    const char* name = arg_string(args, 1);
    if (!replace_file_ok(name)) return;
    background_replace_from_file(index, name, b->transparent != 0, b->smooth != 0, b->preload != 0);
}

// ---- interface ----

ACTION(cursor_set)
{
    ACTION_UNUSED;
    g_cursor_sprite = arg_int(args, 0);
    // The system cursor is set apart from the cursor sprite: a positive argument 1 passes 0,
    // anything else passes -1.
    window_set_cursor(arg_int(args, 1) > 0 ? 0 : -1);
}

ACTION(open)
{
    ACTION_UNUSED;
    const char* target = arg_string(args, 0);
    char folder[4096];
    // The tests run left to right: an empty target stops first, then getcwd must fill folder
    // before shell_execute reads it. A failure at any step, including a working folder path too
    // long for the buffer, ends in the same error.
    if (!*target || !getcwd(folder, sizeof folder) || !shell_execute(target, "", folder))
        runtime_error(ACTION_MESSAGE_OPEN, false);
}

ACTION(fullscreen)
{
    ACTION_UNUSED;
    const int32_t mode = arg_int(args, 0);
    // Mode 1 selects windowed and mode 2 full screen. Any other value, 0 included, switches to the
    // opposite of the present state.
    window_set_fullscreen(mode == 1 ? false : mode == 2 ? true : !window_get_fullscreen());
}

ACTION(snapshot) { ACTION_UNUSED; screen_save_png(arg_string(args, 0)); }
