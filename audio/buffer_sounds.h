// audio/buffer_sounds.h: sounds that play straight from a buffer's storage.
#pragma once

class Buffer;

/// Stops and frees every sound that plays from the buffer's storage, which is about to be freed
/// or replaced. Buffer sounds are not built yet: nothing plays from a buffer, so there is nothing
/// to stop.
void audio_buffer_sounds_release(Buffer* buffer);
