// tests/audio/legacy_music_fixture.h: the older path's music player over a mixer context whose
// output device the test renders by hand, with the game's folder on a new temporary folder where
// an MP3 is made by lame from a sox signal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/audio_engine.h"
#include "audio/command_device.h"
#include "audio/legacy_music.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "io/sandbox.h"
#include "tests/support/python_run.h"

namespace legacy_music_test {

class LegacyMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("legacy-music");
        sandbox_set_game_file((dir + "/game.dat").c_str(), dir.c_str());
        context = mixer_context_create(&device);
        mixer_context_make_current(context);
        ASSERT_TRUE(mixer_reserve(2, 1600));
        g_audio_off = false;
        g_legacy_music_volume = 1.0f;
        g_music_alias = 0;
    }
    void TearDown() override
    {
        command_devices_close_all();
        mixer_context_make_current(nullptr);
        mixer_context_destroy(context);
        sandbox_reset();
        std::filesystem::remove_all(dir);
    }

    /// Makes <name>.wav in the game's folder, 16-bit mono at 48 kHz from sox's `synth` arguments,
    /// and <name>.mp3 from it by lame at `kbps`; false with `log` set when either fails.
    bool make_mp3(const std::string& name, const std::string& synth, int kbps, std::string& log)
    {
        const std::string wav = dir + "/" + name + ".wav", mp3 = dir + "/" + name + ".mp3";
        return run_command("sox -n -r 48000 -c 1 -b 16 " + wav + " synth " + synth + " 2>&1 && lame --quiet -b " +
                               std::to_string(kbps) + " " + wav + " " + mp3 + " 2>&1",
                           log);
    }

    std::string dir;
    AudioOutputDevice device;
    MixerContext* context = nullptr;
};

}  // namespace legacy_music_test
