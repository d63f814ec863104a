// tests/audio/audio_fixture.h: an audio engine running on a mixer context over a device that
// renders nothing (the tests move sources on by hand), with sounds made from sample blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_events.h"
#include "audio/audio_groups.h"
#include "audio/audio_update.h"
#include "audio/buffer_sounds.h"
#include "audio/mixer/audio_device.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/sound_assets.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "audio/sound_prepare.h"
#include "data/game_options.h"
#include "tests/support/hook_table_scope.h"

namespace audio_test {

/// An event the engine posted: its number, map and (for recordings) buffer.
struct Posted {
    int32_t event, map, buffer;
};
inline std::vector<Posted>& posted()
{
    static std::vector<Posted> list;
    return list;
}

class AudioEngineTest : public ::testing::Test {
protected:
    HookTableScope<AudioEventHooks> event_hooks_scope{g_audio_event_hooks};
    void SetUp() override
    {
        // A game an earlier test loaded in this process may have left the player's output open:
        // its mixing thread renders whatever context is current, so it would render this one,
        // and go on rendering it while TearDown frees it.
        audio_device_close();
        context = mixer_context_create(&device);
        mixer_context_make_current(context);
        mixer_get_error();
        g_option_flags |= 1u << OPTION_NEW_AUDIO;
        g_audio_off = false;
        audio_engine_init(context);
        posted().clear();
        g_audio_event_hooks.post = [](int32_t map, int32_t event) { posted().push_back({event, map, -1}); };
        g_audio_event_hooks.post_with_buffer = [](int32_t map, int32_t event, int32_t buffer) {
            posted().push_back({event, map, buffer});
        };
    }
    void TearDown() override
    {
        audio_engine_shutdown();
        // Emitter records outlive the engine; each test starts without any.
        for (int32_t i = 0; i < g_audio_emitters.count; ++i)
            if (AudioEmitter* e = g_audio_emitters.items[i]) {
                delete[] e->voices.items;
                delete e;
            }
        g_audio_emitters.resize(0);
        // So does the listener, and the next engine hands it whole to its mixer: each test starts
        // with a new one.
        delete g_audio_listener;
        g_audio_listener = nullptr;
        mixer_context_make_current(nullptr);
        mixer_context_destroy(context);
        g_option_flags &= ~(1u << OPTION_NEW_AUDIO);
    }

    /// A new asset (appended to the asset table) over `frames` frames of 16-bit mono at 48 kHz.
    int32_t add_sound(int32_t frames = 4800, int32_t group = 0, int32_t rate = 48000, int32_t channels = 1)
    {
        samples.emplace_back(size_t(frames * channels), int16_t(1000));
        const int32_t id = g_audio_assets.count;
        g_audio_assets.resize(id + 1);
        g_audio_names.resize(id + 1);
        auto* a = new SoundAsset();
        a->buffer_id = wav_make_buffer(reinterpret_cast<const uint8_t*>(samples.back().data()),
                                       uint32_t(frames * channels * 2), channels, 16, rate);
        a->duration = -1.0f;
        a->group = group;
        g_audio_assets.items[id] = a;
        return id;
    }
    /// Moves every playing source on by `frames` output frames (48 kHz).
    void advance(int32_t frames) { mixer_advance(&device, frames); }
    float source_float(const AudioVoice* v, int32_t param)
    {
        float f = -1;
        mixer_source_get_float(audio_voice_source(v), param, &f);
        return f;
    }
    /// The gain the engine last gave the voice's source.
    float source_gain(const AudioVoice* v) { return mixer_find_source(context, audio_voice_source(v))->target_gain; }
    int32_t source_int(const AudioVoice* v, int32_t param)
    {
        int32_t i = -1;
        mixer_source_get_int(audio_voice_source(v), param, &i);
        return i;
    }
    AudioVoice* voice(int32_t voice_id)
    {
        for (int32_t i = 0; i < g_audio_voices.count; ++i)
            if (g_audio_voices.items[i]->voice_id == voice_id) return g_audio_voices.items[i];
        return nullptr;
    }

    AudioOutputDevice device;
    MixerContext* context = nullptr;
    std::deque<std::vector<int16_t>> samples;
};

}  // namespace audio_test
