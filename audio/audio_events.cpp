// audio/audio_events.cpp: the hook table through which audio events are posted.
#include "audio/audio_events.h"

AudioEventHooks g_audio_event_hooks;
