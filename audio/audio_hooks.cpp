// audio/audio_hooks.cpp: the chunk readers of both sound paths, the older path's store hooks and
// its asset built-ins.
#include "audio/audio_hooks.h"

#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/legacy_sound.h"
#include "audio/legacy_sound_builtins.h"
#include "data/asset_builtins.h"
#include "data/post_load.h"
#include "data/chunk_container.h"
#include "data/data_image.h"
#include "data/game_options.h"
#include "data/load_error.h"

namespace {

// Routes the SOND, AGRP and AUDO chunks to one of two sound stores, chosen by OPTION_NEW_AUDIO, so
// the options must be known before these readers run. A loader that answers false becomes a load
// error with its own text. On the newer path the order matters: SOND fills the assets, AGRP builds
// the group table, and AUDO binds by both.
bool sond_read(const ImageRegion& r)
{
    if (!option_flag(OPTION_NEW_AUDIO)) {
        if (!legacy_sond_load(r.data(), r.length, r.image, r.image_size))
            return load_error_set("the SOND chunk lists a sound outside the file");
        return true;
    }
    // A new sound store: the groups of an earlier file go with it (AGRP follows SOND).
    audio_group_table_free();
    if (!audio_sond_load(r.data(), r.length, r.image, r.image_size))
        return load_error_set("the SOND chunk lists a sound outside the file");
    return true;
}

bool agrp_read(const ImageRegion& r)
{
    // The older path has no group table, so the chunk is accepted unread.
    if (!option_flag(OPTION_NEW_AUDIO)) return true;
    if (!audio_agrp_load(r.data(), r.length, r.image, r.image_size))
        return load_error_set("the AGRP chunk lists a group outside the file");
    return true;
}

bool audo_read(const ImageRegion& r)
{
    if (!option_flag(OPTION_NEW_AUDIO)) {
        if (!legacy_audo_bind(r.data(), r.length, r.image, r.image_size))
            return load_error_set("the AUDO chunk holds a sound outside the file");
        return true;
    }
    // Binds group 0 only; sounds of other groups get their entries when audio_group_load reads
    // their side file.
    if (!audio_audo_bind(r.data(), r.length, r.image, r.image_size, 0))
        return load_error_set("the AUDO chunk does not hold the sounds the SOND chunk names");
    return true;
}

}  // namespace

void audio_chunk_readers_install()
{
    chunk_reader_add(chunk_tag("SOND"), sond_read);
    chunk_reader_add(chunk_tag("AGRP"), agrp_read);
    chunk_reader_add(chunk_tag("AUDO"), audo_read);
    asset_store_hooks_add(legacy_sounds_clear, legacy_sounds_free);
}
