// audio/audio_update.cpp: the audio engine's per-frame update and stopping every voice.
#include "audio/audio_update.h"

void audio_frame_update() {}
void audio_stop_all_voices() {}
