// audio/audio_hooks.h: what the audio engine registers with lower folders.
#pragma once

/// Registers the SOND, AGRP and AUDO chunk readers. With the newer engine off (options flag)
/// the readers skip their chunks, which then belong to the older sound path.
void audio_chunk_readers_install();
