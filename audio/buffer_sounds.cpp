// audio/buffer_sounds.cpp: releasing the sounds of a buffer (none exist yet).
#include "audio/buffer_sounds.h"

void audio_buffer_sounds_release(Buffer*) {}
