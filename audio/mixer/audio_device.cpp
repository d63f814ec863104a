// audio/mixer/audio_device.cpp: the player's sound output device and its current context.
#include "audio/mixer/audio_device.h"

#include "audio/mixer/mixer_device.h"
#include "audio/mixer/mixer_objects.h"

namespace {

// Main thread only.
MixerContext* g_context = nullptr;
bool g_open = false;

}  // namespace

bool audio_device_open() {
    if (g_open) return false;
    AudioOutputDevice* device = mixer_device_open();
    if (!device) return false;
    MixerContext* context = mixer_context_create(device);
    if (!context || !mixer_context_make_current(context)) {
        if (context) mixer_context_destroy(context);
        mixer_device_close(device);
        return false;
    }
    g_context = context;
    g_open = true;
    return true;
}

bool audio_device_close() {
    if (!g_open || !mixer_context_make_current(nullptr)) return false;
    AudioOutputDevice* device = mixer_context_device(g_context);
    const bool in_use = mixer_device_in_use(device) != 0;
    // A render that took the context before it stopped being current may still run: the
    // device stops first (joining or pausing its mixing thread), then the context goes.
    if (device && !in_use) device->stop();
    mixer_context_destroy(g_context);
    g_context = nullptr;
    g_open = false;
    if (!device || in_use) return false;
    return mixer_device_close(device);
}

// Inspection for tests; the mixer keeps its own state.
bool audio_device_is_open() { return g_open; }
