// audio/stream_set.cpp: placeholders for the stream groups (streamed playback is not built yet:
// nothing is decoded, and a streamed sound does not start).
#include "audio/stream_set.h"

void stream_set_init(int32_t, int32_t) {}
void stream_set_destroy() {}
int32_t stream_set_play(int32_t, SoundAsset*, bool, float, uint32_t, int32_t) { return -1; }
void stream_set_stop(int32_t) {}
void stream_set_pause(int32_t) {}
void stream_set_resume(int32_t) {}
void stream_set_seek(int32_t, float) {}
void stream_set_service() {}
void stream_set_suspend() {}
void stream_set_suspend_end() {}
