// tests/audio/stream_set_test.cpp: the engine's streamed playback: slots on groups and voices,
// lazily started named threads, stream sounds found save folder first, destroying playing
// streams, track positions, and a stream heard through SDL's disk driver against oggdec.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/mixer/audio_device.h"
#include "io/sandbox.h"
#include "platform/sdl_audio.h"
#include "tests/audio/stream_fixture.h"

namespace {

using namespace stream_test;
namespace fs = std::filesystem;

/// Names of the process's threads.
std::vector<std::string> thread_names()
{
    // Reads Linux's per-thread folders under /proc/self/task. A thread that exits between the
    // listing and the open leaves its name empty, which matches no name the tests ask for.
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips "." and ".."; the other entries are thread ids.
            if (e->d_name[0] == '.') continue;
            // The kernel keeps at most 15 characters of a thread's name in comm. "audio-stream-1"
            // has 14, so it can be compared whole.
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(f, name);
            names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

bool has_thread(const std::string& name)
{
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs the engine with its stream threads working on their own instead of rounds stepped by the
// test.
class StreamThreads : public StreamEngineTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which copies it into g_stream_manual_rounds before it
        // starts the engine.
        manual = false;
        StreamEngineTest::SetUp();
    }
};

TEST_F(StreamThreads, Slot5PlaysOnGroup1Voice1WhoseThreadStartsAtThatPlay)
{
    // Eight slots spread over four groups give two voices per group. Slot 5 is voice 5 / 4 = 1 of
    // group 5 % 4 = 1.
    audio_set_channel_count(8);
    ASSERT_EQ(g_audio_source_count, 8);
    // Five plain sounds take slots 0 to 4; no stream group runs.
    for (int i = 0; i < 5; ++i) audio_play(add_sound(48000), 1, 1);
    for (int g = 0; g < 4; ++g) EXPECT_FALSE(has_thread("audio-stream-" + std::to_string(g))) << g;
    const int32_t v = audio_play(add_stream("long", true), 1, 0);
    AudioVoice* ev = voice(v);
    ASSERT_EQ(ev->slot, 5);
    StreamGroup* g1 = stream_set_group(1);
    // The group counts as started as soon as audio_play returns, though its thread may not have
    // run yet; hence the waits below.
    ASSERT_TRUE(g1->started);
    EXPECT_EQ(g1->voice_count, 2);
    EXPECT_EQ(stream_set_find_voice(5, -1), &g1->voices[1]);
    EXPECT_EQ(g1->voices[1].source, g_audio_sources[5]);
    // The thread names itself once it runs.
    for (int i = 0; i < 30000 && !has_thread("audio-stream-1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(has_thread("audio-stream-1"));
    EXPECT_FALSE(has_thread("audio-stream-0"));
    EXPECT_FALSE(stream_set_group(0)->started);
    // The thread starts the source by itself.
    for (int i = 0; i < 30000 && source_int(ev, AL_SOURCE_STATE) != AL_PLAYING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(source_int(ev, AL_SOURCE_STATE), AL_PLAYING);
    audio_engine_shutdown();
    // Asked without a wait: the thread must be gone by the time the shutdown returns.
    EXPECT_FALSE(has_thread("audio-stream-1"));
}

// Gives each test its own game folder and save folder under a temporary root, with the sandbox
// pointed at both. Rounds stay manual, so streams move on only through pump or stream_set_step.
class StreamSounds : public StreamEngineTest {
protected:
    void SetUp() override
    {
        StreamEngineTest::SetUp();
        root = make_temp_dir("stream-sandbox");
        game = root + "/game";
        const std::string data_home = root + "/xdg-data";
        fs::create_directories(game);
        fs::create_directories(data_home);
        // An unset variable and an empty one are both kept as "", and TearDown then unsets the
        // variable.
        saved_data_home = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        saved_current = fs::current_path().string();
        ASSERT_EQ(chdir(game.c_str()), 0);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("Stream Game", false, false);
        // The save folder is the data home plus the name given to sandbox_set_game, so the two
        // strings must stay equal.
        save = data_home + "/Stream Game";
        fs::create_directories(save);
    }
    void TearDown() override
    {
        StreamEngineTest::TearDown();
        sandbox_reset();
        // Reports without returning, so that XDG_DATA_HOME is still restored when the folder
        // change fails.
        if (chdir(saved_current.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_current;
        if (saved_data_home.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
    }
    std::string root, game, save, saved_current, saved_data_home;
};

TEST_F(StreamSounds, FoundInTheSaveFolderFirstAndDotDotIsRefused)
{
    // The same name stands for 10 s of sound in the game folder and 1 s in the save folder, so the
    // length checked below also tells which file was opened.
    fs::copy_file(stream("long").path, game + "/music.ogg");
    fs::copy_file(stream("mono").path, save + "/music.ogg");
    fs::copy_file(stream("mono").path, game + "/only_game.ogg");
    // This file exists where "../outside.ogg" leads from the game folder, so the -1 for it cannot
    // come from a missing file.
    fs::copy_file(stream("mono").path, root + "/outside.ogg");
    const int32_t a = audio_stream_create("music.ogg");
    ASSERT_EQ(a, AUDIO_STREAM_ID_BASE);
    EXPECT_EQ(std::string(audio_sound_get(a)->path), save + "/music.ogg");
    const int32_t b = audio_stream_create("only_game.ogg");
    ASSERT_EQ(b, AUDIO_STREAM_ID_BASE + 1);
    EXPECT_EQ(std::string(audio_sound_get(b)->path), game + "/only_game.ogg");
    EXPECT_EQ(audio_stream_create("../outside.ogg"), -1);
    // Climbs out only after entering a folder: "sub/.." cancels out and one ".." is left, so a
    // check of the first path part alone would miss it.
    EXPECT_EQ(audio_stream_create("sub/../../outside.ogg"), -1);
    EXPECT_EQ(audio_stream_create("missing.ogg"), -1);
    EXPECT_EQ(audio_stream_destroy(12), -1);
    // Only two streams were made, so entry 7 does not exist.
    EXPECT_EQ(audio_stream_destroy(AUDIO_STREAM_ID_BASE + 7), -1);
    // The stream plays from its file and reports the file's length.
    EXPECT_NEAR(audio_sound_length(a), 1.0f, 1e-3f);
    const int32_t v = audio_play(a, 1, 0);
    pump(3);
    EXPECT_TRUE(audio_is_playing(v));
    // A half is 8192 samples, which in mono is 8192 frames. The first round queues two halves; the
    // three moves of 4096 frames play 12288, which finishes one half, and its refill makes three.
    EXPECT_EQ(filled(stream_set_find_voice(voice(v)->slot, -1)).size(), size_t(3 * 8192));
}

TEST_F(StreamSounds, DestroyingAPlayingStreamStopsItAndFreesItOnceUnused)
{
    fs::copy_file(stream("long").path, game + "/music.ogg");
    const int32_t id = audio_stream_create("music.ogg");
    // Looped, so the stream cannot end by itself and the stop must come from the destroy.
    const int32_t v = audio_play(id, 1, 1);
    pump(2);
    AudioVoice* ev = voice(v);
    ASSERT_EQ(source_int(ev, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(audio_stream_destroy(id), 1);
    // The id stops resolving at once, while the asset itself stays in g_audio_streams until the
    // stream's voice is done with it.
    EXPECT_EQ(audio_sound_get(id), nullptr);
    EXPECT_EQ(audio_stream_destroy(id), -1);
    // Still in use until the stream thread has carried out the stop.
    audio_update();
    EXPECT_NE(g_audio_streams.items[0], nullptr);
    stream_set_step();
    EXPECT_NE(source_int(ev, AL_SOURCE_STATE), AL_PLAYING);
    // Freeing takes two steps in this order: a stream round carries out the stop, then an engine
    // update finds the asset unused and clears its entry.
    audio_update();
    EXPECT_EQ(g_audio_streams.items[0], nullptr);
    EXPECT_FALSE(audio_is_playing(v));
    // The slot is taken again by the next stream.
    EXPECT_EQ(audio_stream_create("music.ogg"), id);
}

TEST_F(StreamSounds, TrackPositionOfALooping10sStreamAfter25sReads5s)
{
    const int32_t v = audio_play(add_stream("long", true), 1, 1);
    // 293 halves of 4096 frames at 48 kHz: 25.0027 s.
    pump(293);
    // Two whole passes of 10 s are taken off 25.0027 s. The tolerance of 0.002 s is 96 frames, so
    // a count wrong by one half of 4096 frames (0.085 s) fails.
    EXPECT_NEAR(audio_get_track_position(v), 5.0027f, 0.002f);
    EXPECT_NEAR(audio_sound_length(v), 10.0f, 1e-3f);
    // A seek restarts the count from the target.
    audio_set_track_position(v, 7.5f);
    // The first round of pump carries out the seek before the sources move, so all 12 moves count:
    // 7.5 + 1.024 = 8.524 s, still short of the loop point.
    pump(12);
    EXPECT_NEAR(audio_get_track_position(v), 7.5f + 12 * 4096 / 48000.0f, 0.002f);
}

// The engine on SDL's disk driver, its stream thread running on its own: what the device wrote
// correlates with oggdec's decode.
TEST(StreamDiskDriver, A48kHzStreamThroughAudioPlayCorrelatesWithOggdec)
{
    // No fixture is used here, so this test opens the device, starts the engine and undoes both
    // itself.
    const Stream& s = stream("mono");
    const std::string dir = make_temp_dir("stream-disk");
    const std::string out = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // Closes audio left open by an earlier test. SDL chooses its driver when audio is initialised,
    // so the variables above count only for a new start.
    sdl_audio_quit();
    g_audio_off = false;
    g_option_flags |= 1u << OPTION_NEW_AUDIO;
    ASSERT_TRUE(audio_device_open());
    audio_engine_init(mixer_context_current());
    const int32_t id = g_audio_assets.count;
    g_audio_assets.resize(id + 1);
    g_audio_names.resize(id + 1);
    auto* a = new SoundAsset();
    a->buffer_id = 0;
    a->streamed_memory = true;
    // The asset borrows these bytes; the fixture's static map keeps them for the whole process.
    a->data = s.bytes.data();
    a->data_length = int32_t(s.bytes.size());
    g_audio_assets.items[id] = a;
    const int32_t v = audio_play(id, 1, 0);
    ASSERT_TRUE(audio_is_playing(v));
    // Waits at least 5 s for a 1 s stream. The updates are needed for the engine to let go of the
    // ended voice.
    for (int i = 0; i < 1000 && audio_is_playing(v); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        audio_update();
    }
    EXPECT_FALSE(audio_is_playing(v));
    // Gives the device time to write out sound already mixed before it is closed and the file is
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    audio_engine_shutdown();
    audio_device_close();
    sdl_audio_quit();
    // Puts back the dummy driver and the option bit for tests that run later in this process.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_option_flags &= ~(1u << OPTION_NEW_AUDIO);
    const std::string ref = dir + "/ref.raw";
    ASSERT_TRUE(write_file_bytes(ref, s.pcm.data(), s.pcm.size() * 2));
    // The device writes 32-bit float stereo; the stream starts somewhere in it.
    std::string result;
    // Takes the left channel, finds the first sample above 0.01 and tries 128 starts around it,
    // more than one 96-sample period of the 500 Hz tone. Correlation ignores a constant gain, so
    // the playing volume doesn't matter, but gaps, repeats or a wrong speed lower the result.
    EXPECT_TRUE(python_run_code("import numpy as np, sys\n"
                                "out = np.fromfile(sys.argv[1], '<f4').reshape(-1, 2)[:, 0]\n"
                                "ref = np.fromfile(sys.argv[2], '<i2').astype(float) / 32768\n"
                                "start = int(np.argmax(np.abs(out) > 0.01))\n"
                                "best = 0\n"
                                "for lag in range(max(0, start - 64), start + 64):\n"
                                "    seg = out[lag:lag + len(ref)]\n"
                                "    if len(seg) < len(ref): break\n"
                                "    best = max(best, np.corrcoef(seg, ref)[0, 1])\n"
                                "print(best)\n"
                                "assert best >= 0.99, best\n",
                                {out, ref}, result))
        << result;
}

}  // namespace
