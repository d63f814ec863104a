// audio/stream_voice.cpp: decoding one Ogg Vorbis stream into two halves that take turns on a
// mixer source, and the owners' error text.
#include "audio/stream_voice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_engine.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/sound_prepare.h"
#include "io/file_open.h"
#include "io/sandbox.h"
#include "runtime/log.h"

// Opens a sound's Ogg Vorbis data from memory or from a file, decodes it into 16-bit mono or
// stereo halves and keeps a mixer source supplied with them. A voice is attached once to a source,
// which creates its two buffers and its decoding memory. Opening then fills and queues both
// buffers, and repeated service calls refill the ones that have played until the decoder runs out.
// The voice's state tells a looping, a single, a drained and a closed stream apart and decides
// what a stopped source means. Errors collect in the owner's text under its lock and are printed
// later by a flush.
std::atomic<bool> g_streams_suspended{false};
std::atomic<StreamFillHook> g_stream_fill_test_seam{nullptr};

namespace {

/// The scratch that holds decoded frames of other than the output's channel count.
constexpr int32_t WIDE_BYTES = STREAM_HALF_BYTES;

const char* asset_name(const SoundAsset* a) { return a && a->name ? a->name : "(unnamed)"; }

}  // namespace

// ---- Owner's error text ----

void stream_owner_log(StreamOwner* owner, const char* format, ...)
{
    // The line is formatted before the lock is taken, so the lock covers only the append. Callers
    // must not hold owner->lock themselves, as the mutex is not recursive.
    char line[STREAM_LOG_LINE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(owner->lock);
    const size_t used = std::strlen(owner->text);
    // One byte is kept for the terminator, and what does not fit is cut. With room for 10
    // characters, a line of 30 adds its first 10, so the earliest messages survive until the next
    // flush.
    const size_t room = sizeof owner->text - 1 - used;
    const size_t n = std::min(room, std::strlen(line));
    std::memcpy(owner->text + used, line, n);
    owner->text[used + n] = '\0';
    owner->has_text = true;
}

void stream_owner_flush_log(StreamOwner* owner)
{
    std::lock_guard<std::mutex> hold(owner->lock);
    // The text is cleared even when there is no debug log to print it, so the buffer has room
    // again either way.
    if (!owner->has_text) return;
    if (g_log_debug) g_log_debug->print("Audio: %s %d reports:\n%s", owner->kind, owner->index, owner->text);
    owner->text[0] = '\0';
    owner->has_text = false;
}

// ---- Decoder plumbing ----

size_t stream_mem_read(void* out, size_t size, size_t count, void* source)
{
    // Read callback for a sound held in memory. It returns bytes and not items, which agree
    // because the decoder reads with an item size of 1. With 100 bytes left, a request for 2048
    // gives 100 and the next gives 0, which the decoder takes as the end of the data.
    auto* v = static_cast<StreamVoice*>(source);
    const SoundAsset* a = v->asset;
    if (!a || !a->data || a->data_length <= 0 || size == 0) return 0;
    const uint64_t length = uint64_t(a->data_length);
    const uint64_t left = v->read_position < length ? length - v->read_position : 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size) * count, left);
    std::memcpy(out, a->data + v->read_position, size_t(n));
    v->read_position += uint32_t(n);
    return size_t(n);
}

int stream_mem_seek(void* source, ogg_int64_t offset, int whence)
{
    auto* v = static_cast<StreamVoice*>(source);
    const int64_t length = v->asset && v->asset->data ? v->asset->data_length : 0;
    int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = int64_t(v->read_position) + offset; break;
    case SEEK_END: target = length + offset; break;
    default: return -1;
    }
    // A target before the start is refused outright: the position stays where it was.
    if (target < 0) return -1;
    // A target equal to the length is allowed, since the decoder seeks to the end and asks for the
    // position to learn the size. One beyond it fails, but leaves the position at the end.
    if (target > length) {
        v->read_position = uint32_t(length);
        return -1;
    }
    v->read_position = uint32_t(target);
    return 0;
}

// The data belongs to the sound, so closing the decoder releases nothing.
int stream_mem_close(void*) { return 0; }

long stream_mem_tell(void* source) { return long(static_cast<StreamVoice*>(source)->read_position); }

namespace {

size_t file_read(void* out, size_t size, size_t count, void* source)
{
    return std::fread(out, size, count, static_cast<FILE*>(source));
}
int file_seek(void* source, ogg_int64_t offset, int whence)
{
    return fseeko(static_cast<FILE*>(source), off_t(offset), whence);
}
int file_close(void* source) { return std::fclose(static_cast<FILE*>(source)); }
long file_tell(void* source) { return long(ftello(static_cast<FILE*>(source))); }

// Reads the open stream's channel count and rate; false for a stream that cannot be played.
bool read_info(StreamVoice* v, StreamOwner* owner)
{
    // The info belongs to the decoder, so the pointer is good only while the decoder is open;
    // closing it clears the pointer.
    v->info = ov_info(&v->decoder, -1);
    if (!v->info || v->info->channels < 1 || v->info->rate < 1 || v->info->rate > 1000000) {
        stream_owner_log(owner, "%s: the stream has no usable channel count or rate\n", asset_name(v->asset));
        return false;
    }
    v->channels = v->info->channels;
    // Mono stays mono and everything else becomes stereo: 6 channels give 2.
    v->out_channels = v->channels == 1 ? 1 : 2;
    v->rate = int32_t(v->info->rate);
    return true;
}

// Converts `frames` frames of `in_channels` into the output's channel count (1 or 2).
void convert_frames(const int16_t* in, int32_t in_channels, int16_t* out, int32_t out_channels, int64_t frames)
{
    for (int64_t f = 0; f < frames; ++f, in += in_channels) {
        if (out_channels == 1) {
            // Summed in 32 bits, because two loud 16-bit samples can exceed the 16-bit range.
            // Samples of 100 and 300 give 200.
            int32_t sum = 0;
            for (int32_t c = 0; c < in_channels; ++c) sum += in[c];
            *out++ = int16_t(sum / in_channels);
        } else if (in_channels == 1) {
            *out++ = in[0];
            *out++ = in[0];
        } else if (in_channels == 2) {
            *out++ = in[0];
            *out++ = in[1];
        } else {
            audio_downmix_frame(in, in_channels, out[0], out[1]);
            out += 2;
        }
    }
}

}  // namespace

// On success the decoder owns the file and closes it through file_close when it is cleared. Only a
// refused file has to be closed here.
bool stream_open_file(const char* path, StreamVoice* v, StreamOwner* owner)
{
    FILE* file = path && *path ? file_open_regular_for_reading(path) : nullptr;
    if (!file) {
        stream_owner_log(owner, "%s: cannot open %s\n", asset_name(v->asset), path ? path : "(no path)");
        return false;
    }
    const ov_callbacks callbacks{file_read, file_seek, file_close, file_tell};
    const int result = ov_open_callbacks(file, &v->decoder, nullptr, 0, callbacks);
    if (result < 0) {
        // The decoder does not close what it refused.
        std::fclose(file);
        stream_owner_log(owner, "%s: the decoder refused %s (%d)\n", asset_name(v->asset), path, result);
        return false;
    }
    return true;
}

bool stream_voice_open_decoder(StreamVoice* v, StreamOwner* owner)
{
    stream_voice_close_decoder(v);
    SoundAsset* a = v->asset;
    if (!a) return false;
    // Data in memory wins over a path when the sound has both. The decoder gets the voice itself
    // as its source and reads through v->asset, so the voice must not move and its asset must not
    // change while the decoder is open.
    if (a->data && a->data_length > 0) {
        v->read_position = 0;
        const ov_callbacks callbacks{stream_mem_read, stream_mem_seek, stream_mem_close, stream_mem_tell};
        const int result = ov_open_callbacks(v, &v->decoder, nullptr, 0, callbacks);
        if (result < 0) {
            stream_owner_log(owner, "%s: the decoder refused the data (%d)\n", asset_name(a), result);
            return false;
        }
    } else if (!stream_open_file(a->path, v, owner)) {
        return false;
    }
    // Set before read_info, because stream_voice_close_decoder does nothing while the flag is
    // false and a rejected stream would then stay open.
    v->decoder_open = true;
    if (!read_info(v, owner)) {
        stream_voice_close_decoder(v);
        return false;
    }
    return true;
}

void stream_voice_close_decoder(StreamVoice* v)
{
    if (!v->decoder_open) return;
    ov_clear(&v->decoder);
    v->decoder_open = false;
    v->info = nullptr;
}

// ---- Attach and release ----

bool stream_voice_attach(StreamVoice* v, int32_t source, int32_t source_index)
{
    v->source = source;
    v->source_index = source_index;
    mixer_buffers_create(2, v->buffers);
    if (mixer_get_error() != AL_NO_ERROR || !v->buffers[0] || !v->buffers[1]) return false;
    // Set before the allocation below, so that stream_voice_release still deletes the buffers when
    // the memory cannot be had.
    v->buffers_created = true;
    // Two halves, then the scratch of a conversion.
    v->block = new (std::nothrow) uint8_t[size_t(2 * STREAM_HALF_BYTES + WIDE_BYTES)];
    if (!v->block) return false;
    v->half[0] = v->block;
    v->half[1] = v->block + STREAM_HALF_BYTES;
    v->wide = reinterpret_cast<int16_t*>(v->block + 2 * STREAM_HALF_BYTES);
    v->current_half = 0;
    return true;
}

// Works on a partly attached voice, and a second call does nothing, because each resource is
// marked as gone once it is released. It does not stop the source; that is the work of
// stream_voice_stop.
void stream_voice_release(StreamVoice* v)
{
    stream_voice_close_decoder(v);
    if (v->buffers_created) {
        mixer_buffers_delete(2, v->buffers);
        mixer_get_error();
        v->buffers_created = false;
    }
    delete[] v->block;
    v->block = nullptr;
    v->half[0] = v->half[1] = nullptr;
    v->wide = nullptr;
}

// ---- Decoding ----

int32_t stream_voice_decode_half(StreamVoice* v, StreamOwner* owner, bool loop, uint8_t*& filled_half)
{
    uint8_t* out = v->half[v->current_half];
    filled_half = out;
    // The halves swap on every call, even when nothing is decoded, so the next fill writes to the
    // other half and not to the one just handed out.
    v->current_half ^= 1;
    if (!v->decoder_open || !out) return 0;
    const int32_t out_frame = v->out_channels * 2;
    int32_t filled = 0;
    // A looping stream that gives nothing between two wraps is empty: the fill ends there.
    bool wrapped_empty = false;
    // One read gives only part of a half, so reading goes on until no whole output frame fits.
    while (filled + out_frame <= STREAM_HALF_BYTES) {
        int bitstream = 0;
        // Asked again on every pass, because a chained Ogg file can change its channel count from
        // one link to the next.
        const vorbis_info* link = ov_info(&v->decoder, -1);
        const int32_t in_channels = link && link->channels > 0 ? link->channels : v->channels;
        long got;
        if (in_channels == v->out_channels) {
            got = ov_read(&v->decoder, reinterpret_cast<char*>(out + filled), STREAM_HALF_BYTES - filled, &bitstream);
        } else {
            const int32_t in_frame = in_channels * 2;
            // Limited by the room in the half as well as by the scratch. For 6 channels into 2, a
            // read of 1200 bytes is 100 frames of 12 bytes and becomes 400 bytes of output.
            const int32_t frames = std::min((STREAM_HALF_BYTES - filled) / out_frame, WIDE_BYTES / in_frame);
            if (frames < 1) break;
            got = ov_read(&v->decoder, reinterpret_cast<char*>(v->wide), frames * in_frame, &bitstream);
            if (got > 0) {
                const int64_t n = got / in_frame;
                convert_frames(v->wide, in_channels, reinterpret_cast<int16_t*>(out + filled), v->out_channels, n);
                got = long(n * out_frame);
            }
        }
        // An error also gives up what this half already holds: the 0 tells the caller that there
        // is nothing to queue.
        if (got < 0) {
            stream_owner_log(owner, "%s: decoding error %ld\n", asset_name(v->asset), got);
            return 0;
        }
        if (got == 0) {
            if (!loop || wrapped_empty) break;
            // The wrap happens inside the fill, so a loop has no gap. If the stream ends 1000
            // bytes before the half is full, its first 1000 bytes complete the half.
            const int seek = ov_raw_seek(&v->decoder, 0);
            if (seek != 0) {
                stream_owner_log(owner, "%s: cannot seek to the start to loop (%d)\n", asset_name(v->asset), seek);
                break;
            }
            wrapped_empty = true;
            continue;
        }
        wrapped_empty = false;
        filled += int32_t(got);
    }
    return filled;
}

int32_t stream_voice_fill(StreamVoice* v, StreamOwner* owner, int32_t buffer, bool loop)
{
    uint8_t* half = nullptr;
    const int32_t filled = stream_voice_decode_half(v, owner, loop, half);
    // With nothing decoded the buffer keeps its old contents, so callers must not queue it after a
    // result of 0. A partly filled half is valid and is attached with its real length.
    if (filled <= 0) return 0;
    mixer_buffer_set_data(buffer, v->out_channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, filled, v->rate);
    if (const int32_t e = mixer_get_error(); e != AL_NO_ERROR)
        stream_owner_log(owner, "%s: attaching a half left mixer error 0x%X\n", asset_name(v->asset), unsigned(e));
    if (StreamFillHook hook = g_stream_fill_test_seam.load()) hook(v, reinterpret_cast<const int16_t*>(half), filled);
    return filled;
}

void stream_voice_set_inactive(StreamVoice* v, StreamOwner* owner)
{
    std::lock_guard<std::mutex> hold(owner->lock);
    // A start posted since this round's snapshot belongs to the next stream: it stays active,
    // so neither its engine voice nor its sound is let go before the thread takes it.
    if (!(v->command & STREAM_CMD_START)) v->active = false;
}

namespace {

void log_mixer(StreamVoice* v, StreamOwner* owner, const char* what)
{
    // Reading the mixer's error also clears it, so a check after each step ties an error to that
    // step and not to a later one.
    if (const int32_t e = mixer_get_error(); e != AL_NO_ERROR)
        stream_owner_log(owner, "%s: %s left mixer error 0x%X\n", asset_name(v->asset), what, unsigned(e));
}

// Fills both buffers from the current decoder position and plays them. False when nothing was
// decoded (the voice is then stopped and inactive).
bool fill_and_queue(StreamVoice* v, StreamOwner* owner)
{
    // The loop choice comes from the state, which therefore has to be set before this is called.
    const bool loop = v->state == STREAM_LOOPED;
    v->current_half = 0;
    if (stream_voice_fill(v, owner, v->buffers[0], loop) == 0) {
        stream_voice_stop(v);
        stream_voice_set_inactive(v, owner);
        return false;
    }
    // A sound that fits in one half leaves the second buffer empty, and then only the first is
    // queued.
    const int32_t n = stream_voice_fill(v, owner, v->buffers[1], loop) > 0 ? 2 : 1;
    mixer_source_queue_buffers(v->source, n, v->buffers);
    log_mixer(v, owner, "queueing");
    return true;
}

}  // namespace

void stream_voice_open_and_play(StreamVoice* v, StreamOwner* owner, bool loop, int32_t seek_ms)
{
    if (!stream_voice_open_decoder(v, owner)) {
        // The voice ends here, so the engine releases its voice instead of waiting forever.
        stream_voice_set_inactive(v, owner);
        return;
    }
    v->state = loop ? STREAM_LOOPED : STREAM_ONCE;
    v->blocks = 0;
    // Takes whatever is still attached off the source before new buffers are queued.
    mixer_source_set_int(v->source, AL_BUFFER, 0);
    log_mixer(v, owner, "detaching a buffer");
    // Looping is done by the decoder. A source that looped its own queue would never report
    // buffers as processed, and no refill would happen.
    mixer_source_set_int(v->source, AL_LOOPING, 0);
    log_mixer(v, owner, "clearing the looping");
    if (seek_ms > 0) {
        // The position is in whole milliseconds. A failed seek is only logged, and the stream then
        // plays from wherever the decoder stands.
        const int result = ov_time_seek(&v->decoder, seek_ms);
        if (result != 0) stream_owner_log(owner, "%s: cannot seek to %d ms (%d)\n", asset_name(v->asset), seek_ms, result);
    }
    if (!fill_and_queue(v, owner)) return;
    mixer_set_play_group(int32_t(v->round_mask));
    mixer_source_play(v->source);
    // The play group is the context's, which the main thread may change meanwhile: the
    // source's own is set again.
    mixer_source_set_group(v->source, int32_t(v->round_mask));
    log_mixer(v, owner, "starting");
}

void stream_source_stop_and_empty(int32_t source)
{
    // Stopping comes first: it marks all queued buffers as processed, and only processed buffers
    // can be unqueued.
    mixer_source_stop(source);
    int32_t queued = 0;
    mixer_source_get_int(source, AL_BUFFERS_QUEUED, &queued);
    int32_t ids[2];
    while (queued > 0) {
        // The id array holds two entries, so larger queues are emptied in steps: three buffers go
        // as 2 and then 1.
        const int32_t n = std::min(queued, 2);
        mixer_source_unqueue_buffers(source, n, ids);
        queued -= n;
    }
}

// Empties the source and closes the decoder but leaves the voice active. Callers whose stream has
// ended also call stream_voice_set_inactive, so the engine can release its voice.
void stream_voice_stop(StreamVoice* v)
{
    if (!v->decoder_open && v->state == STREAM_CLOSED) return;
    if (v->source > 0) {
        stream_source_stop_and_empty(v->source);
        mixer_get_error();
    }
    stream_voice_close_decoder(v);
    v->state = STREAM_CLOSED;
    v->blocks = 0;
}

void stream_voice_seek(StreamVoice* v, StreamOwner* owner, int32_t ms)
{
    if (!v->decoder_open) return;
    int32_t state = AL_INITIAL;
    mixer_source_get_int(v->source, AL_SOURCE_STATE, &state);
    // Remembered because stopping the source loses the pause; it is applied again after the
    // restart.
    const bool paused = state == AL_PAUSED;
    stream_source_stop_and_empty(v->source);
    log_mixer(v, owner, "emptying the queue for a seek");
    v->blocks = 0;
    // After the seek there is data to play again. Were the state left drained, the next stopped
    // source would end the voice instead of being restarted as an underrun.
    if (v->state == STREAM_DRAINED) v->state = STREAM_ONCE;
    const int result = ov_time_seek(&v->decoder, ms < 0 ? 0 : ms);
    if (result != 0) stream_owner_log(owner, "%s: cannot seek to %d ms (%d)\n", asset_name(v->asset), ms, result);
    if (!fill_and_queue(v, owner)) return;
    mixer_source_play(v->source);
    mixer_source_set_int(v->source, AL_SAMPLE_OFFSET, 0);
    mixer_get_error();
    // Pausing acts only on a playing source, which is why the source is started first.
    if (paused) mixer_source_pause(v->source);
    log_mixer(v, owner, "restarting after a seek");
}

// Takes played buffers off the queue, refills them and puts them back in order. It needs calling
// often enough that one half is ready before the other has played out.
void stream_voice_service(StreamVoice* v, StreamOwner* owner, bool loop)
{
    int32_t processed = 0;
    mixer_source_get_int(v->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        int32_t id = 0;
        mixer_source_unqueue_buffers(v->source, 1, &id);
        if (!id) break;
        v->blocks.fetch_add(1, std::memory_order_relaxed);
        if (stream_voice_fill(v, owner, id, loop) == 0) {
            // The empty buffer stays off the queue while the other may still be playing. The voice
            // ends only when the source has stopped as well, so the last half is heard in full.
            v->state = STREAM_DRAINED;
        } else {
            mixer_source_queue_buffers(v->source, 1, &id);
        }
    }
    log_mixer(v, owner, "refilling");
    int32_t state = AL_INITIAL;
    mixer_source_get_int(v->source, AL_SOURCE_STATE, &state);
    // A playing or paused source needs nothing more; only a stopped one has either finished or run
    // dry.
    if (state != AL_STOPPED) return;
    if (v->state == STREAM_DRAINED) {
        stream_voice_stop(v);
        stream_voice_set_inactive(v, owner);
    } else {
        // The source ran dry before the refill came: it plays on from the refilled queue.
        mixer_source_play(v->source);
        log_mixer(v, owner, "restarting after an underrun");
    }
}

// ---- Probe ----

bool stream_asset_probe(SoundAsset* a)
{
    if (!a) return false;
    // A local owner collects the messages of this probe alone, and they are flushed before
    // returning.
    StreamOwner owner;
    owner.kind = "stream probe";
    if (a->streamed_file && !a->path && !(a->data && a->data_length > 0)) {
        const std::string path = a->name ? path_resolve_game(a->name) : std::string();
        if (path.empty() || !file_exists_game(a->name)) {
            if (g_log_debug)
                g_log_debug->print("Audio: stream %s not found (path %s)\n", asset_name(a), path.c_str());
            return false;
        }
        a->path = new char[path.size() + 1];
        std::memcpy(a->path, path.c_str(), path.size() + 1);
    }
    // Only the decoder of this temporary voice is used. It is never attached, so no source or
    // mixer buffer is involved.
    auto* v = new StreamVoice();
    v->asset = a;
    bool ok = stream_voice_open_decoder(v, &owner);
    if (ok) {
        // Stores the output's channel count, so a 6-channel file is recorded as 2. Code that works
        // out the frames in a half from this value relies on that.
        a->channels = v->out_channels;
        a->sample_rate = v->rate;
        const ogg_int64_t total = ov_pcm_total(&v->decoder, -1);
        a->total_frames = total;
        // 441000 frames at 44100 Hz give 10 seconds. The decoder reports an unknown length as a
        // negative number, which gives a duration of 0.
        a->duration = total > 0 ? float(double(total) / v->rate) : 0.0f;
    }
    stream_voice_close_decoder(v);
    delete v;
    stream_owner_flush_log(&owner);
    return ok;
}
