// audio/audio_hooks.h: what the audio engine registers with lower folders.
#pragma once

/// Registers the SOND, AGRP and AUDO chunk readers. With the newer engine off (options flag)
/// SOND and AUDO go to the older sound path and AGRP is skipped. Also hands the older path's
/// store to the reader's clearing and freeing.
void audio_chunk_readers_install();
