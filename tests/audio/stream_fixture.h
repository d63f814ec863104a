// tests/audio/stream_fixture.h: Ogg streams made at test time (sox signals encoded by oggenc,
// and sounds of sound-theme-freedesktop) with oggdec's 16-bit decode of each, and an engine
// fixture whose stream and sync groups run their rounds when the test says so.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <fstream>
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

/// How each fixture stream is made: sox's arguments (made into "<name>.wav"), or a file of
/// sound-theme-freedesktop. "long" 10 s stereo 48 kHz, "six" 2 s of six channels, "short" 0.05 s
/// mono 44.1 kHz (less than one half), "other" 10 s of other tones, "mono" 1 s mono 48 kHz,
/// "tenk" 10 000 frames stereo 48 kHz, "bell" and "login" from freedesktop.
inline std::string stream_recipe(const std::string& name)
{
    static const std::map<std::string, std::string> recipes = {
        {"long", "-r 48000 -c 2 long.wav synth 10 sine 440 sine 554 vol 0.5"},
        {"six", "-r 48000 -c 6 six.wav synth 2 sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 vol 0.5"},
        {"short", "-r 44100 -c 1 short.wav synth 0.05 sine 1000 vol 0.5"},
        {"other", "-r 48000 -c 2 other.wav synth 10 sine 300 sine 700 vol 0.6"},
        {"mono", "-r 48000 -c 1 mono.wav synth 1 sine 500 vol 0.5"},
        {"tenk", "-r 48000 -c 2 tenk.wav synth 10000s sine 880 sine 990 vol 0.5"},
        {"bell", "/usr/share/sounds/freedesktop/stereo/bell.oga"},
        {"login", "/usr/share/sounds/freedesktop/stereo/service-login.oga"},
    };
    return recipes.at(name);
}

/// Where made streams are kept for the other test processes of this build: beside the test
/// executables. Each stream's folder appears whole (made elsewhere, then renamed).
inline std::string stream_cache_dir()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("/tmp/x");
    return dir.substr(0, dir.rfind('/')) + "/stream-fixtures";
}

/// The fixture stream `name`: made (sox, oggenc), decoded by oggdec and checked against
/// soundfile the first time any test process of this build asks for it.
inline const Stream& stream(const std::string& name)
{
    static std::map<std::string, Stream> made;
    if (auto found = made.find(name); found != made.end()) return found->second;
    const std::string cache = stream_cache_dir();
    const std::string dir = cache + "/" + name;
    std::string out;
    if (!std::ifstream(dir + "/info")) {
        mkdir(cache.c_str(), 0755);
        char work[4096];
        std::snprintf(work, sizeof work, "%s/.making-%s-XXXXXX", cache.c_str(), name.c_str());
        EXPECT_NE(mkdtemp(work), nullptr) << work;
        const std::string w = work;
        const std::string recipe = stream_recipe(name);
        std::string src = w + "/stream.ogg";
        if (recipe[0] == '/') {
            src = recipe;
        } else {
            EXPECT_TRUE(run_command("cd " + w + " && sox -n -b 16 " + recipe + " && oggenc -Q -q 3 -o stream.ogg " +
                                        name + ".wav && rm " + name + ".wav",
                                    out))
                << "needs sox and oggenc: " << name;
        }
        EXPECT_TRUE(run_command("oggdec -Q -R -b 16 -o " + w + "/ref.raw " + src, out)) << name;
        // soundfile (libsndfile) agrees with oggdec on the reference and tells the format.
        EXPECT_TRUE(python_run_code("import soundfile as sf, numpy as np, sys\n"
                                    "a, r = sf.read(sys.argv[1], dtype='int16')\n"
                                    "b = np.fromfile(sys.argv[2], '<i2')\n"
                                    "a = a.reshape(-1)\n"
                                    "assert len(a) == len(b) and np.abs(a.astype(int) - b).max() <= 1\n"
                                    "i = sf.info(sys.argv[1])\n"
                                    "open(sys.argv[3], 'w').write('%d %d' % (i.channels, i.samplerate))\n",
                                    {src, w + "/ref.raw", w + "/info"}, out))
            << name << out;
        // Another process may have made it meanwhile: then its copy is kept.
        if (std::rename(w.c_str(), dir.c_str()) != 0) run_command("rm -rf " + w, out);
    }
    Stream& s = made[name];
    std::ifstream info(dir + "/info");
    info >> s.channels >> s.rate;
    const std::string recipe = stream_recipe(name);
    s.path = recipe[0] == '/' ? recipe : dir + "/stream.ogg";
    std::vector<unsigned char> r = read_file_bytes(dir + "/ref.raw");
    std::vector<int16_t> pcm(r.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), r.data(), pcm.size() * 2);
    if (s.channels > 2) {
        std::vector<int16_t> stereo(pcm.size() / size_t(s.channels) * 2);
        for (size_t f = 0; f < stereo.size() / 2; ++f)
            audio_downmix_frame(&pcm[f * size_t(s.channels)], s.channels, stereo[2 * f], stereo[2 * f + 1]);
        pcm.swap(stereo);
    }
    s.pcm = std::move(pcm);
    std::vector<unsigned char> b = read_file_bytes(s.path);
    s.bytes.assign(b.begin(), b.end());
    EXPECT_FALSE(s.bytes.empty()) << name;
    return s;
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
        g_stream_fill_test_seam = [](const StreamVoice* v, const int16_t* s, int32_t bytes) {
            std::lock_guard<std::mutex> hold(fills_lock());
            auto& f = fills()[v];
            f.insert(f.end(), s, s + bytes / 2);
        };
    }
    void TearDown() override
    {
        AudioEngineTest::TearDown();
        g_stream_fill_test_seam = nullptr;
        g_stream_manual_rounds = false;
        if (log_swapped) {
            g_log_debug = saved_log;
            log_swapped = false;
        }
    }
    /// A streamed asset over a fixture stream: its bytes in memory, or its file.
    int32_t add_stream(const std::string& name, bool memory, int32_t group = 0)
    {
        const Stream& s = stream(name);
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
