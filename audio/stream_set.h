// audio/stream_set.h: the stream groups that decode streamed sounds while they play.
//
// Seam: streamed playback is not built yet. Every entry point below is a placeholder that does
// nothing; `stream_set_play` refuses (-1), so a streamed sound never starts and is never heard.
#pragma once
#include <cstdint>

struct SoundAsset;

void stream_set_init(int32_t groups, int32_t sources);
void stream_set_destroy();
/// -1: streamed sounds cannot start yet.
int32_t stream_set_play(int32_t slot, SoundAsset* asset, bool loop, float start_offset, uint32_t mask,
                        int32_t sync_group);
void stream_set_stop(int32_t slot);
void stream_set_pause(int32_t slot);
void stream_set_resume(int32_t slot);
void stream_set_seek(int32_t slot, float seconds);
void stream_set_service();
void stream_set_suspend();
void stream_set_suspend_end();
