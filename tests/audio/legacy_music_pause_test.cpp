// tests/audio/legacy_music_pause_test.cpp: pausing and resuming the older path's music through the
// command interpreter: a looping MP3 made by lame from a sox tone goes silent in the mix while
// paused and sounds again once resumed; pausing with no music open is logged and changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/command_device.h"
#include "audio/legacy_music.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "io/sandbox.h"
#include "tests/support/python_run.h"

namespace {

// The loudest sample of `periods` mixed periods of 1600 frames (the interpreter's thread decodes
// between them).
int music_pause_peak(AudioOutputDevice& device, int periods)
{
    std::vector<int16_t> mixed(size_t(1600) * 2);
    int peak = 0;
    for (int p = 0; p < periods; ++p) {
        mixer_render(&device, mixed.data(), 1600);
        mixer_advance(&device, 1600);
        for (int16_t s : mixed) peak = std::max(peak, std::abs(int(s)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return peak;
}

}  // namespace

TEST(MusicPause, PausedMusicIsSilentUntilResumed)
{
    const std::string dir = make_temp_dir("music-pause");
    std::string output;
    ASSERT_TRUE(run_command("sox -n -r 48000 -c 1 -b 16 " + dir + "/tone.wav synth 0.5 sine 440 gain -6 2>&1 && " +
                                "lame --quiet -b 128 " + dir + "/tone.wav " + dir + "/tone.mp3 2>&1",
                            output))
        << output;
    sandbox_set_game_file((dir + "/game.dat").c_str(), dir.c_str());
    AudioOutputDevice device;
    MixerContext* context = mixer_context_create(&device);
    mixer_context_make_current(context);
    ASSERT_TRUE(mixer_reserve(2, 1600));
    g_audio_off = false;
    g_legacy_music_volume = 1.0f;
    g_music_alias = 0;

    // Nothing open: the command fails, is logged, and no music appears.
    g_mci_error_text[0] = 0;
    legacy_music_pause();
    EXPECT_NE(g_mci_error_text[0], 0);
    EXPECT_EQ(g_music_alias, 0);

    legacy_music_play_mp3("tone.mp3", true);
    ASSERT_EQ(g_music_alias, 1);
    EXPECT_GT(music_pause_peak(device, 6), 2000) << "the tone plays";
    legacy_music_pause();
    EXPECT_FALSE(legacy_music_is_playing());
    EXPECT_TRUE(legacy_music_is_active()) << "paused music is still open";
    EXPECT_EQ(music_pause_peak(device, 4), 0) << "silent while paused";
    legacy_music_resume();
    EXPECT_TRUE(legacy_music_is_playing());
    EXPECT_GT(music_pause_peak(device, 6), 2000) << "the tone plays again";
    // Music stopped while paused is closed like playing music.
    legacy_music_pause();
    legacy_music_stop();
    EXPECT_EQ(g_music_alias, 0);

    command_devices_close_all();
    mixer_context_make_current(nullptr);
    mixer_context_destroy(context);
    sandbox_reset();
    std::filesystem::remove_all(dir);
}
