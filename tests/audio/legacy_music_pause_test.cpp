// tests/audio/legacy_music_pause_test.cpp: pausing and resuming the older path's music through the
// command interpreter: a looping MP3 made by lame from a sox tone goes silent in the mix while
// paused and sounds again once resumed; pausing with no music open is logged and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/legacy_music_fixture.h"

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

using MusicPause = legacy_music_test::LegacyMusicTest;

}  // namespace

TEST_F(MusicPause, PausedMusicIsSilentUntilResumed)
{
    std::string output;
    ASSERT_TRUE(make_mp3("tone", "0.5 sine 440 gain -6", 128, output)) << output;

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
}
