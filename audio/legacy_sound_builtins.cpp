// audio/legacy_sound_builtins.cpp: the asset family's sound block.
#include "audio/legacy_sound_builtins.h"

#include "audio/audio_engine.h"
#include "audio/legacy_sound.h"
#include "audio/sound_assets.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// The object parameters and the argument count are left unnamed, so a body can read its arguments
// only by position and cannot check how many it got.
#define BUILTIN(name) void builtin_##name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)

BUILTIN(legacy_sound_delete)
{
    // With the newer engine on, this returns before writing result, which keeps whatever the
    // caller put in it.
    if (g_audio_engine_on) return;
    const int32_t index = arg_int(args, 0);
    if (!legacy_sound_exists(index)) {
        runtime_error("The sound to delete does not exist.", false);
        value_set_real(result, 0);
        return;
    }
    value_set_real(result, legacy_sound_delete(index) ? 1 : 0);
}

BUILTIN(legacy_sound_discard)
{
    (void)result;
    if (g_audio_engine_on) return;
    // The record itself stays in the store, so legacy_sound_restore_source can still find it at
    // the same index.
    if (LegacySound* r = legacy_sound_get(arg_int(args, 0))) legacy_sound_release_source(r);
}

BUILTIN(legacy_sound_exists)
{
    const int32_t index = arg_int(args, 0);
    value_set_real(result, (g_audio_engine_on ? audio_sound_exists(index) : legacy_sound_exists(index)) ? 1 : 0);
}

BUILTIN(legacy_sound_get_kind)
{
    // Reads the older store whichever engine is on. The answer -1 does not prove the sound is
    // missing, since a LegacySound also starts with kind -1.
    LegacySound* r = legacy_sound_get(arg_int(args, 0));
    value_set_real(result, r ? r->kind : -1);
}

BUILTIN(sound_get_name)
{
    const int32_t index = arg_int(args, 0);
    const char* name = g_audio_engine_on ? audio_sound_name(index) : legacy_sound_name(index);
    value_set_string(result, name ? name : "");
}

BUILTIN(sound_add_legacy)
{
    if (g_audio_engine_on) return;
    const char* path = arg_string(args, 0);
    const int32_t kind = arg_int(args, 1);
    const bool preload = arg_bool(args, 2);
    value_set_real(result, legacy_sound_add(path, kind, preload));
}

BUILTIN(legacy_sound_get_preload)
{
    LegacySound* r = legacy_sound_get(arg_int(args, 0));
    // Groups as (r && r->preload) ? 1 : 0, so a missing sound and one that is not preloaded both
    // answer 0.
    value_set_real(result, r && r->preload ? 1 : 0);
}

BUILTIN(legacy_sound_replace)
{
    if (g_audio_engine_on) return;
    const int32_t index = arg_int(args, 0);
    const char* path = arg_string(args, 1);
    const int32_t kind = arg_int(args, 2);
    const bool preload = arg_bool(args, 3);
    // The existence test comes first and short-circuits, so a missing index answers 0 without a
    // replace attempt and, unlike legacy_sound_delete, without a runtime error.
    value_set_real(result, legacy_sound_exists(index) && legacy_sound_replace(index, path, kind, preload) ? 1 : 0);
}

BUILTIN(legacy_sound_restore_source)
{
    (void)result;
    if (g_audio_engine_on) return;
    if (LegacySound* r = legacy_sound_get(arg_int(args, 0))) legacy_sound_make_source(r);
}

}  // namespace

void legacy_sound_builtins_register()
{
    // The last number matches the arguments the body reads: legacy_sound_replace takes positions 0
    // to 3, hence 4. Change both together, and keep the order of the entries.
    builtin_register("legacy_sound_delete", builtin_legacy_sound_delete, 1);
    builtin_register("sound_delete", builtin_legacy_sound_delete, 1);
    builtin_register("legacy_sound_discard", builtin_legacy_sound_discard, 1);
    builtin_register("legacy_sound_exists", builtin_legacy_sound_exists, 1);
    builtin_register("legacy_sound_get_kind", builtin_legacy_sound_get_kind, 1);
    builtin_register("sound_get_name", builtin_sound_get_name, 1);
    builtin_register("sound_name", builtin_sound_get_name, 1);
    builtin_register("sound_add_legacy", builtin_sound_add_legacy, 3);
    builtin_register("legacy_sound_get_preload", builtin_legacy_sound_get_preload, 1);
    builtin_register("legacy_sound_replace", builtin_legacy_sound_replace, 4);
    builtin_register("legacy_sound_restore_source", builtin_legacy_sound_restore_source, 1);
}
