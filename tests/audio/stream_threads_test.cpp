// tests/audio/stream_threads_test.cpp: the stream and sync threads running on their own beside a
// main thread that sends a thousand random commands (also run under ThreadSanitizer by
// scripts/tsan-audio), and threads that sleep while streams are suspended.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "io/sandbox.h"
#include "tests/audio/stream_fixture.h"

namespace {

using namespace stream_test;
namespace fs = std::filesystem;

// Runs the stream threads, the sync threads and a device thread beside the test's main thread,
// which sends the commands. The sandbox holds one music file, so that streams can be made and
// destroyed by name during the run.
class StreamThreadsRandom : public StreamEngineTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which reads it to decide whether the threads run by
        // themselves.
        manual = false;
        StreamEngineTest::SetUp();
        const std::string root = make_temp_dir("stream-threads");
        fs::create_directories(root + "/game");
        fs::create_directories(root + "/data");
        fs::copy_file(stream("long").path, root + "/game/music.ogg");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        saved_current = fs::current_path().string();
        ASSERT_EQ(chdir((root + "/game").c_str()), 0);
        sandbox_reset();
        sandbox_set_game_file((root + "/game/game.dat").c_str(), (root + "/game/").c_str());
        sandbox_set_game("Threads", false, false);
        // The device is moved on by a thread of its own, as a real one would be.
        mixing = true;
        mixer = std::thread([this] {
            while (mixing) {
                // 480 frames are 10 ms at 48 kHz but are asked for about every 2 ms, so streams
                // are drained at up to five times real speed and refills come often.
                advance(480);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void TearDown() override
    {
        // The device thread calls into this fixture and the engine, so it is stopped and joined
        // before the engine is torn down.
        mixing = false;
        // The thread does not exist if SetUp ended early at its folder check.
        if (mixer.joinable()) mixer.join();
        StreamEngineTest::TearDown();
        sandbox_reset();
        if (chdir(saved_current.c_str()) != 0) ADD_FAILURE();
    }
    /// CPU time (ns) used so far by every stream and sync thread.
    int64_t thread_cpu_ns()
    {
        int64_t total = 0;
        auto add = [&](WorkerThread* t) {
            // Uses the CPU clock of the given thread, which stands still while that thread sleeps.
            // Null threads add nothing.
            clockid_t clock;
            timespec ts{};
            if (t && pthread_getcpuclockid(t->native, &clock) == 0 && clock_gettime(clock, &ts) == 0)
                total += int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        };
        for (int g = 0; g < 4; ++g) add(stream_set_group(g)->thread);
        for (int s = 0; s < 2; ++s)
            if (SyncGroup* sg = audio_sync_group_get(s)) add(sg->thread);
        return total;
    }
    std::atomic<bool> mixing{false};
    std::thread mixer;
    std::string saved_current;
};

TEST_F(StreamThreadsRandom, AThousandRandomCommandsRunCleanAndSuspendedThreadsSleep)
{
    // Mixes the cases: memory and file, two 10 s streams, and one of 0.05 s that fits in a single
    // half and ends almost at once.
    const int32_t sounds[] = {add_stream("long", true), add_stream("bell", false), add_stream("other", true),
                              add_stream("short", true)};
    int32_t syncs[2];
    for (int s = 0; s < 2; ++s) {
        syncs[s] = audio_sync_group_create(s);
        ASSERT_EQ(syncs[s], s);
        ASSERT_EQ(audio_sync_add(s, sounds[0]), 0);
        ASSERT_EQ(audio_sync_add(s, sounds[2]), 1);
    }
    // A fixed seed repeats the same draws on every run; how the threads interleave still varies.
    std::mt19937 random(41);
    std::vector<int32_t> voices, streams_made;
    // Odd entries loop, so "bell" and "short" repeat while "long" and "other" play once.
    for (int i = 0; i < 8; ++i) voices.push_back(audio_play(sounds[i % 4], 1, i % 2));
    for (int command = 0; command < 1000; ++command) {
        // The id may belong to a voice that has already ended or been stopped; the commands must
        // cope with that.
        const int32_t v = voices[random() % voices.size()];
        switch (random() % 12) {
        case 0: voices.push_back(audio_play(sounds[random() % 4], 1, int(random() % 2))); break;
        case 1: audio_stop(v); break;
        // Targets run from 0 to 2.999 s, so most lie past the end of the 0.05 s stream.
        case 2: audio_set_track_position(v, float(random() % 3000) / 1000.0f); break;
        case 3: audio_pause(v); break;
        case 4: audio_resume(v); break;
        case 5: {
            // One draw in 12 gets here and one in four of those goes on: about 21 suspensions in
            // 1000 commands.
            if (random() % 4) break;  // suspensions are rarer than the other commands
            audio_suspend();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            audio_suspend_end();
            break;
        }
        case 6: {
            const int32_t id = audio_stream_create("music.ogg");
            ASSERT_GE(id, AUDIO_STREAM_ID_BASE);
            streams_made.push_back(id);
            voices.push_back(audio_play(id, 1, 1));
            break;
        }
        case 7:
            if (!streams_made.empty()) {
                const size_t k = random() % streams_made.size();
                EXPECT_EQ(audio_stream_destroy(streams_made[k]), 1);
                // Dropping the id keeps it from being destroyed twice, which is why each destroy
                // can be expected to return 1. Voices that played it stay in the list and go on
                // receiving commands.
                streams_made.erase(streams_made.begin() + long(k));
            }
            break;
        case 8: audio_sync_play(int32_t(random() % 2)); break;
        case 9: audio_sync_stop(int32_t(random() % 2)); break;
        case 10: random() % 2 ? audio_sync_pause(int32_t(random() % 2)) : audio_sync_resume(int32_t(random() % 2)); break;
        default: audio_update(); break;
        }
        // Forgets the 32 oldest ids without stopping their voices, so commands mostly reach recent
        // ones.
        if (voices.size() > 64) voices.erase(voices.begin(), voices.begin() + 32);
        if (command % 8 == 0) {
            audio_update();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        }
    }
    // Every group ran; with streams suspended their threads use (almost) no CPU time.
    for (int g = 0; g < 4; ++g) EXPECT_TRUE(stream_set_group(g)->started) << g;
    // Loads the sync groups and ten looping voices first, so the threads have work to hold back
    // while suspended.
    audio_sync_play(0);
    audio_sync_play(1);
    for (int i = 0; i < 10; ++i) audio_play(sounds[0], 1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audio_suspend();
    const int64_t before = thread_cpu_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t used = thread_cpu_ns() - before;
    // 5 ms of CPU time in 300 ms, summed over up to six threads. One thread that kept spinning
    // would use close to 300 ms alone.
    EXPECT_LT(used, 5000000) << "ns of thread time while suspended";
    audio_suspend_end();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audio_update();
}

}  // namespace
