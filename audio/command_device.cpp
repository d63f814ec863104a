// audio/command_device.cpp: the media command interpreter and its MP3 devices.
#include "audio/command_device.h"

#include <mpg123.h>

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "io/sandbox.h"

// Parses text commands and plays MP3 files under names the caller chooses. command_send splits a
// command into words, gives cdaudio a fixed no-disc treatment, and otherwise finds the named
// MusicDevice in the map behind devices(). Opening a device starts a thread that decodes into two
// buffers and keeps them queued on one mixer source. Commands and that thread share the decoder,
// the mode and the source, so both work under the device's lock. Closing goes through the
// destructor, which ends the thread first.
int32_t (*g_command_sender_test_seam)(const char*, char*, size_t) = command_send;

namespace {

/// Frames decoded into each of the two buffers.
constexpr int32_t FRAMES_PER_BUFFER = 16384;

enum class Mode { STOPPED, PLAYING, PAUSED };

// One open MP3 file: its decoder, two mixer buffers refilled by a thread of its own and queued on
// one source.
struct MusicDevice {
    mpg123_handle* decoder = nullptr;
    int32_t rate = 0, channels = 0;
    int32_t source = 0;
    int32_t buffers[2] = {};
    std::vector<int16_t> pcm[2];
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;
    bool loop = false;
    // Set when the decoder has nothing more to give. Queued buffers may still be sounding, so the
    // mode stays PLAYING until they are used up.
    bool decoder_done = false;
    // Guarded by lock. It records what was asked for, which lets run tell a pause from a source
    // that ran dry.
    Mode mode = Mode::STOPPED;
    float gain = 1.0f;

    // The thread must be gone before the source, buffers and decoder it uses are freed. The lock
    // is let go before the join because run needs it to leave its wait. A device whose opening
    // failed half-way also ends here, hence the tests for what was really made.
    ~MusicDevice()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        if (source) {
            mixer_source_stop(source);
            mixer_source_set_int(source, AL_BUFFER, 0);
            mixer_sources_delete(1, &source);
        }
        if (buffers[0]) mixer_buffers_delete(2, buffers);
        if (decoder) {
            mpg123_close(decoder);
            mpg123_delete(decoder);
        }
    }

    // Decodes into buffer `i` (looping back to the start when asked); false when nothing is left.
    bool fill(int32_t i)
    {
        std::vector<int16_t>& out = pcm[i];
        out.resize(size_t(FRAMES_PER_BUFFER) * size_t(channels));
        size_t got = 0;
        // Bytes, not samples: 16384 stereo frames are 32768 samples or 65536 bytes, about 0.37
        // seconds at 44100 Hz.
        const size_t want = out.size() * 2;
        while (got < want && !decoder_done) {
            size_t done = 0;
            const int r = mpg123_read(decoder, reinterpret_cast<unsigned char*>(out.data()) + got, want - got, &done);
            got += done;
            if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT && done == 0)) {
                // At the end of a looping file decoding goes on from the start within the same
                // buffer, so the buffer still comes out full. Other failures that yield no data
                // end the decoding.
                if (loop && r == MPG123_DONE && mpg123_seek(decoder, 0, SEEK_SET) >= 0) continue;
                decoder_done = true;
            }
        }
        const size_t frame_bytes = size_t(channels) * 2;
        // The mixer gets whole frames: a stereo frame is 4 bytes, so 4098 bytes would be cut to
        // 4096.
        got -= got % frame_bytes;
        if (got == 0) return false;
        mixer_buffer_set_data(buffers[i], channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, out.data(),
                              int32_t(got), rate);
        mixer_source_queue_buffers(source, 1, &buffers[i]);
        return true;
    }

    // Takes back every buffer from the source.
    void unqueue_all()
    {
        // Stopped first, since by OpenAL's rules a playing source cannot change its buffer
        // binding; binding 0 then drops the whole queue.
        mixer_source_stop(source);
        mixer_source_set_int(source, AL_BUFFER, 0);
    }

    // Starts from the beginning (caller holds the lock).
    void start(bool repeat)
    {
        unqueue_all();
        // fill reads loop and decoder_done, so both are set before the first buffer is decoded. A
        // decoder_done left over from an earlier play would leave the buffers empty.
        loop = repeat;
        decoder_done = false;
        mpg123_seek(decoder, 0, SEEK_SET);
        const bool any = fill(0);
        fill(1);
        mixer_source_set_float(source, AL_GAIN, gain);
        if (any) mixer_source_play(source);
        mode = any ? Mode::PLAYING : Mode::STOPPED;
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "music");
        std::unique_lock<std::mutex> g(lock);
        while (!quit) {
            // The wait gives up the lock, which is when commands get in. The 10 ms limit makes the
            // loop look at the buffers regularly, as nothing here signals that one has been
            // played.
            wake.wait_for(g, std::chrono::milliseconds(10));
            if (quit || mode != Mode::PLAYING) continue;
            int32_t processed = 0, queued = 0, state = 0;
            mixer_source_get_int(source, AL_BUFFERS_PROCESSED, &processed);
            for (int32_t k = 0; k < processed; ++k) {
                int32_t id = 0;
                mixer_source_unqueue_buffers(source, 1, &id);
                const int32_t i = id == buffers[1] ? 1 : 0;
                if (!decoder_done) fill(i);
            }
            mixer_source_get_int(source, AL_BUFFERS_QUEUED, &queued);
            mixer_source_get_int(source, AL_SOURCE_STATE, &state);
            // Finished means both that nothing is left to decode and that the last queued buffer
            // has come back. Until then a status query still answers "playing".
            if (queued == 0 && decoder_done) {
                mode = Mode::STOPPED;
            } else if (state != AL_PLAYING && queued > 0) {
                // The decoder fell behind and the source ran dry: it goes on with what is queued.
                mixer_source_play(source);
            }
        }
    }
};

std::map<std::string, std::unique_ptr<MusicDevice>>& devices()
{
    static std::map<std::string, std::unique_ptr<MusicDevice>> map;
    return map;
}

// Splits at spaces. A word that begins with a quote runs to the next quote, so open "music/a
// b.mp3" alias music1 gives four words. There are no escapes, and a missing closing quote takes
// the rest of the command.
std::vector<std::string> split(const char* command)
{
    std::vector<std::string> words;
    const char* p = command;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        std::string w;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') w += *p++;
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ') w += *p++;
        }
        words.push_back(w);
    }
    return words;
}

int32_t reply_with(char* reply, size_t size, const char* text)
{
    if (!reply || size == 0) return COMMAND_OK;
    // The terminator needs room too: "playing" takes 8 bytes.
    if (std::strlen(text) >= size) return COMMAND_TOO_LONG;
    std::memcpy(reply, text, std::strlen(text) + 1);
    return COMMAND_OK;
}

int32_t open_music(const std::string& name, const std::string& alias)
{
    if (devices().count(alias)) return COMMAND_ALIAS_TAKEN;
    // command_send hands the name cdaudio to cd_command, so a device opened under it could not be
    // reached.
    if (alias.empty() || alias == "cdaudio") return COMMAND_BAD_ARGUMENT;
    const std::string path = path_resolve_game(name.c_str());
    if (path.empty() || !file_exists_game(name.c_str())) return COMMAND_FILE;
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    auto d = std::make_unique<MusicDevice>();
    d->decoder = mpg123_new(nullptr, nullptr);
    if (!d->decoder) return COMMAND_FILE;
    mpg123_param(d->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the decoder's default formats; the loop below then allows 16-bit mono and stereo at
    // the rates mpg123 lists, so the output fits the int16_t buffers whatever the file holds.
    mpg123_format_none(d->decoder);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(d->decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(d->decoder, path.c_str()) != MPG123_OK ||
        mpg123_getformat(d->decoder, &rate, &channels, &encoding) != MPG123_OK || rate < 1 ||
        (channels != 1 && channels != 2))
        return COMMAND_FILE;
    d->rate = int32_t(rate);
    d->channels = channels;
    mixer_sources_create(1, &d->source);
    mixer_buffers_create(2, d->buffers);
    if (mixer_get_error() != AL_NO_ERROR || !d->source || !d->buffers[0]) return COMMAND_FILE;
    // The thread starts last, with decoder, source and buffers ready. The raw pointer stays good
    // because moving the unique_ptr into the map does not move the device.
    MusicDevice* raw = d.get();
    d->thread = std::thread([raw] { raw->run(); });
    devices()[alias] = std::move(d);
    return COMMAND_OK;
}

int32_t cd_command(const std::vector<std::string>& w, char* reply, size_t size)
{
    const std::string verb = w[0];
    if ((verb == "open" || verb == "close") && w.size() == 2) return COMMAND_OK;
    if (verb == "status" && w.size() == 4 && w[2] == "media" && w[3] == "present")
        return reply_with(reply, size, "false");
    return COMMAND_NO_DISC;
}

}  // namespace

int32_t command_send(const char* command, char* reply, size_t reply_size)
{
    if (reply && reply_size > 0) reply[0] = 0;
    if (!command) return COMMAND_UNKNOWN;
    const std::vector<std::string> w = split(command);
    if (w.size() < 2) return COMMAND_UNKNOWN;
    const std::string& verb = w[0];
    static const char* const VERBS[] = {"open", "set", "cue", "play", "setaudio", "status",
                                         "pause", "resume", "stop", "seek", "close"};
    bool known = false;
    for (const char* v : VERBS) known = known || verb == v;
    if (!known) return COMMAND_UNKNOWN;
    if (w[1] == "cdaudio") return cd_command(w, reply, reply_size);
    if (verb == "open") {
        if (w.size() != 4 || w[2] != "alias") return COMMAND_BAD_ARGUMENT;
        return open_music(w[1], w[3]);
    }
    auto it = devices().find(w[1]);
    if (it == devices().end()) return COMMAND_NO_ALIAS;
    MusicDevice& d = *it->second;
    if (verb == "close") {
        if (w.size() != 2) return COMMAND_BAD_ARGUMENT;
        // Erased without taking the lock here, because the destructor takes it itself and then
        // waits for the thread.
        devices().erase(it);
        return COMMAND_OK;
    }
    std::lock_guard<std::mutex> g(d.lock);
    if (verb == "set") {
        if (w.size() != 5 || w[2] != "time" || w[3] != "format" || w[4] != "milliseconds") return COMMAND_BAD_ARGUMENT;
        return COMMAND_OK;
    }
    // Checked for its form alone; decoding begins with play.
    if (verb == "cue") return w.size() == 3 && w[2] == "output" ? COMMAND_OK : COMMAND_BAD_ARGUMENT;
    if (verb == "play") {
        if (w.size() > 3 || (w.size() == 3 && w[2] != "repeat")) return COMMAND_BAD_ARGUMENT;
        d.start(w.size() == 3);
        d.wake.notify_all();
        return COMMAND_OK;
    }
    if (verb == "setaudio") {
        if (w.size() != 5 || w[2] != "volume" || w[3] != "to") return COMMAND_BAD_ARGUMENT;
        int32_t n = -1;
        const char* end = w[4].data() + w[4].size();
        auto r = std::from_chars(w[4].data(), end, n);
        // The whole word must be a number that fits, so "50x", "-1" and an overflowing value are
        // refused; 500 gives a gain of 0.5.
        if (r.ec != std::errc() || r.ptr != end || n < 0) return COMMAND_BAD_ARGUMENT;
        d.gain = float(n) / 1000.0f;
        mixer_source_set_float(d.source, AL_GAIN, d.gain);
        return COMMAND_OK;
    }
    if (verb == "status") {
        if (w.size() != 3 || w[2] != "mode") return COMMAND_BAD_ARGUMENT;
        return reply_with(reply, reply_size,
                          d.mode == Mode::PLAYING ? MODE_PLAYING : d.mode == Mode::PAUSED ? MODE_PAUSED : MODE_STOPPED);
    }
    // A bare "seek" passes here with its two words and is turned away in its own branch below.
    if (w.size() != 2 && !(verb == "seek" && w.size() == 4 && w[2] == "to" && w[3] == "start"))
        return COMMAND_BAD_ARGUMENT;
    if (verb == "pause") {
        if (d.mode == Mode::PLAYING) {
            mixer_source_pause(d.source);
            // run looks after the source only while the mode is PLAYING. Without this change it
            // would take the paused source for one that ran dry and start it again.
            d.mode = Mode::PAUSED;
        }
    } else if (verb == "resume") {
        if (d.mode == Mode::PAUSED) {
            mixer_source_play(d.source);
            d.mode = Mode::PLAYING;
        }
    } else if (verb == "stop") {
        mixer_source_pause(d.source);
        // A resume does nothing from STOPPED; a play starts over from the beginning.
        d.mode = Mode::STOPPED;
    } else if (verb == "seek") {
        if (w.size() != 4) return COMMAND_BAD_ARGUMENT;
        d.unqueue_all();
        d.mode = Mode::STOPPED;
        mpg123_seek(d.decoder, 0, SEEK_SET);
    }
    return COMMAND_OK;
}

const char* command_error_text(int32_t code)
{
    switch (code) {
    case COMMAND_OK: return "no error";
    case COMMAND_UNKNOWN: return "unknown command";
    case COMMAND_BAD_ARGUMENT: return "bad or missing argument";
    case COMMAND_NO_ALIAS: return "no device is open under that name";
    case COMMAND_ALIAS_TAKEN: return "that name is already in use";
    case COMMAND_FILE: return "the file cannot be opened";
    case COMMAND_NO_DISC: return "no disc is present";
    case COMMAND_TOO_LONG: return "the reply does not fit its buffer";
    default: return "unknown error";
    }
}

void command_devices_close_all() { devices().clear(); }

// For tests and benchmarks: the mixer source behind a device alias.
int32_t command_device_source(const char* alias)
{
    auto it = devices().find(alias ? alias : "");
    return it == devices().end() ? 0 : it->second->source;
}
