// world/hooks/hook_install_audio.cpp: the hook tables of audio/: the audio engine's asynchronous events.
#include "world/hooks/hook_install.h"

#include "audio/audio_events.h"
#include "io/async_request.h"

void hooks_install_audio()
{
    g_audio_event_hooks.post = [](int32_t map, int32_t event) { async_event_post(map, event); };
    g_audio_event_hooks.post_with_buffer = [](int32_t map, int32_t event, int32_t buffer) {
        async_event_post_with_buffer(map, event, buffer);
    };
}
