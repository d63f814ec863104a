// tests/audio/stream_fixture.h: Ogg streams made at test time (sox signals encoded by oggenc,
// and sounds of sound-theme-freedesktop) with oggdec's 16-bit decode of each, and an engine
// fixture whose stream and sync groups run their rounds when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "audio/stream_group.h"
#include "audio/stream_set.h"
#include "audio/stream_voice.h"
#include "audio/sync_group.h"
#include "runtime/log.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/python_run.h"

namespace stream_test {

/// Largest difference allowed between this fixed-point decoder and oggdec's floating-point one
/// (16-bit steps).
constexpr int kDecodeTolerance = 8;

struct Stream {
    std::string path;
    int channels = 0;  ///< the file's own count
    int rate = 0;
    std::vector<int16_t> pcm;  ///< oggdec's decode, down-mixed to stereo beyond two channels
    std::vector<uint8_t> bytes;
};

/// The fixture files, made once per process: "long" (10 s stereo 48 kHz), "six" (2 s of six
/// channels, 48 kHz), "short" (0.05 s mono 44.1 kHz: less than one half), "other" (10 s of
/// other tones, stereo 48 kHz), "mono" (1 s mono 48 kHz), "tenk" (10 000 frames, stereo
/// 48 kHz) and "bell", "login" (freedesktop).
inline std::map<std::string, Stream>& streams()
{
    static std::map<std::string, Stream> made;
    if (!made.empty()) return made;
    const std::string dir = make_temp_dir("streams");
    std::string out;
    const struct {
        const char* name;
        std::string make;
    } signals[] = {
        {"long", "-r 48000 -c 2 long.wav synth 10 sine 440 sine 554 vol 0.5"},
        {"six", "-r 48000 -c 6 six.wav synth 2 sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 vol 0.5"},
        {"short", "-r 44100 -c 1 short.wav synth 0.05 sine 1000 vol 0.5"},
        {"other", "-r 48000 -c 2 other.wav synth 10 sine 300 sine 700 vol 0.6"},
        {"mono", "-r 48000 -c 1 mono.wav synth 1 sine 500 vol 0.5"},
        {"tenk", "-r 48000 -c 2 tenk.wav synth 10000s sine 880 sine 990 vol 0.5"},
    };
    // Made side by side: each encode is one process.
    std::string command = "cd " + dir + " && {";
    for (const auto& s : signals) {
        const std::string n = s.name;
        command += " (sox -n -b 16 " + s.make + " && oggenc -Q -q 3 -o " + n + ".ogg " + n + ".wav && rm " + n +
                   ".wav) &";
        made[n].path = dir + "/" + n + ".ogg";
    }
    command += " wait; }";
    EXPECT_TRUE(run_command(command, out)) << "needs sox and oggenc";
    for (const auto& s : signals)
        EXPECT_TRUE(read_file_bytes(made[s.name].path).size() > 0) << "needs sox and oggenc: " << s.name;
    made["bell"].path = "/usr/share/sounds/freedesktop/stereo/bell.oga";
    made["login"].path = "/usr/share/sounds/freedesktop/stereo/service-login.oga";
    std::vector<std::string> args;
    for (auto& [name, s] : made) {
        EXPECT_TRUE(run_command("oggdec -Q -R -b 16 -o " + dir + "/" + name + ".raw " + s.path, out)) << name;
        args.push_back(s.path);
        args.push_back(dir + "/" + name + ".raw");
    }
    // soundfile (libsndfile) agrees with oggdec on every reference and tells each file's format.
    EXPECT_TRUE(python_run_code("import soundfile as sf, numpy as np, sys\n"
                                "for src, raw in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                "    a, r = sf.read(src, dtype='int16')\n"
                                "    b = np.fromfile(raw, '<i2')\n"
                                "    a = a.reshape(-1)\n"
                                "    assert len(a) == len(b) and np.abs(a.astype(int) - b).max() <= 1, src\n"
                                "    i = sf.info(src)\n"
                                "    print(i.channels, i.samplerate)\n",
                                args, out))
        << out;
    std::istringstream formats(out);
    for (auto& [name, s] : made) {
        const std::string raw = dir + "/" + name + ".raw";
        formats >> s.channels >> s.rate;
        std::vector<unsigned char> r = read_file_bytes(raw);
        std::vector<int16_t> pcm(r.size() / 2);
        std::memcpy(pcm.data(), r.data(), pcm.size() * 2);
        if (s.channels > 2) {
            std::vector<int16_t> stereo(pcm.size() / size_t(s.channels) * 2);
            for (size_t f = 0; f < stereo.size() / 2; ++f)
                audio_downmix_frame(&pcm[f * size_t(s.channels)], s.channels, stereo[2 * f], stereo[2 * f + 1]);
            pcm.swap(stereo);
        }
        s.pcm = std::move(pcm);
        std::vector<unsigned char> b = read_file_bytes(s.path);
        s.bytes.assign(b.begin(), b.end());
    }
    return made;
}

/// Largest sample difference over the common length.
inline int worst_difference(const int16_t* a, const int16_t* b, size_t n)
{
    int worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

/// Every half attached to a voice's buffer, in order, by the voice's record.
inline std::mutex& fills_lock()
{
    static std::mutex m;
    return m;
}
inline std::map<const StreamVoice*, std::vector<int16_t>>& fills()
{
    static std::map<const StreamVoice*, std::vector<int16_t>> f;
    return f;
}

/// A debug log channel that keeps what it was given.
struct LogCapture final : OutputChannel {
    void vprint(const char* format, va_list args) override
    {
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> hold(lock);
        text += line;
    }
    std::string get()
    {
        std::lock_guard<std::mutex> hold(lock);
        return text;
    }
    std::mutex lock;
    std::string text;
};

class StreamEngineTest : public audio_test::AudioEngineTest {
protected:
    void SetUp() override
    {
        g_stream_manual_rounds = manual;
        AudioEngineTest::SetUp();
        fills().clear();
        g_stream_fill_hook = [](const StreamVoice* v, const int16_t* s, int32_t bytes) {
            std::lock_guard<std::mutex> hold(fills_lock());
            auto& f = fills()[v];
            f.insert(f.end(), s, s + bytes / 2);
        };
    }
    void TearDown() override
    {
        AudioEngineTest::TearDown();
        g_stream_fill_hook = nullptr;
        g_stream_manual_rounds = false;
        if (log_swapped) {
            g_log_debug = saved_log;
            log_swapped = false;
        }
    }
    /// A streamed asset over a fixture stream: its bytes in memory, or its file.
    int32_t add_stream(const std::string& name, bool memory, int32_t group = 0)
    {
        const Stream& s = streams().at(name);
        const int32_t id = g_audio_assets.count;
        g_audio_assets.resize(id + 1);
        g_audio_names.resize(id + 1);
        auto* a = new SoundAsset();
        a->buffer_id = 0;
        a->duration = -1.0f;
        a->group = group;
        a->name = new char[name.size() + 1];
        std::memcpy(a->name, name.c_str(), name.size() + 1);
        if (memory) {
            a->streamed_memory = true;
            a->data = s.bytes.data();
            a->data_length = int32_t(s.bytes.size());
        } else {
            a->streamed_file = a->streamed_memory = true;
            a->path = new char[s.path.size() + 1];
            std::memcpy(a->path, s.path.c_str(), s.path.size() + 1);
        }
        g_audio_assets.items[id] = a;
        return id;
    }
    /// Runs `rounds` rounds, moving the sources on by `frames` after each.
    void pump(int rounds, int32_t frames = 4096)
    {
        for (int i = 0; i < rounds; ++i) {
            stream_set_step();
            advance(frames);
        }
        stream_set_step();
    }
    std::vector<int16_t> filled(const StreamVoice* v)
    {
        std::lock_guard<std::mutex> hold(fills_lock());
        return fills()[v];
    }
    /// Sends the debug log into a text the test reads.
    LogCapture& capture_log()
    {
        if (!log_swapped) {
            saved_log = g_log_debug;
            g_log_debug = &log_text;
            log_swapped = true;
        }
        return log_text;
    }

    bool manual = true;
    LogCapture log_text;
    OutputChannel* saved_log = nullptr;
    bool log_swapped = false;
};

}  // namespace stream_test
