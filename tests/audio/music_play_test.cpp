// tests/audio/music_play_test.cpp: an MP3 made by lame from a sox sweep plays through the older
// path's music player and the command interpreter; the mixed output correlates with the source
// WAV (numpy, after the encoder's delay), and the music reports stopped once it has played out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/legacy_music_fixture.h"

namespace {

const char* const CORRELATE = R"(
import sys, wave, numpy as np
w = wave.open(sys.argv[1], 'rb')
src = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)
out = np.fromfile(sys.argv[2], dtype='<i2').astype(np.float64).reshape(-1, 2)[:, 0]
best, lag_at = 0.0, 0
n = len(src)
for lag in range(0, 3000):
    seg = out[lag:lag + n]
    if len(seg) < n: break
    d = np.linalg.norm(seg) * np.linalg.norm(src)
    c = float(np.dot(seg, src) / d) if d else 0.0
    if c > best: best, lag_at = c, lag
print('%.4f %d' % (best, lag_at))
)";

using MusicPlay = legacy_music_test::LegacyMusicTest;

}  // namespace

TEST_F(MusicPlay, Mp3ThroughTheMusicPathCorrelatesWithItsSource)
{
    std::string output;
    ASSERT_TRUE(make_mp3("sweep", "0.25 sine 200-3000 gain -6", 192, output)) << output;

    legacy_music_play_mp3("sweep.mp3", false);
    ASSERT_EQ(g_music_alias, 1);
    EXPECT_TRUE(legacy_music_is_playing());
    std::vector<int16_t> mixed(size_t(24000) * 2, 0);
    for (size_t at = 0; at < 24000; at += 1600) {
        mixer_render(&device, mixed.data() + at * 2, 1600);
        mixer_advance(&device, 1600);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(write_file_bytes(dir + "/mixed.raw", mixed.data(), mixed.size() * 2));
    ASSERT_TRUE(python_run_code(CORRELATE, {dir + "/sweep.wav", dir + "/mixed.raw"}, output)) << output;
    double correlation = 0;
    int lag = -1;
    ASSERT_EQ(std::sscanf(output.c_str(), "%lf %d", &correlation, &lag), 2) << output;
    EXPECT_GT(correlation, 0.9) << output;
    EXPECT_LT(lag, 2500) << output;
    // Played out: the interpreter's thread reports the music stopped.
    for (int i = 0; i < 3000 && legacy_music_is_playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(legacy_music_is_playing());
    legacy_music_stop();
}
