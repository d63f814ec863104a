// audio/stream_voice.h: one Ogg Vorbis stream decoded while it plays: two 16 KB halves of 16-bit
// PCM attached to two mixer buffers that take turns on one mixer source.
//
// A voice belongs to an owner (a stream group or a sync group) that holds the lock under which
// the main thread posts commands and reads the active flag, and the error text that the owner's
// thread appends to and the main thread writes to the debug log once a frame. Decoding and
// mixer calls happen on the owner's thread, outside the owner's lock.
#pragma once
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <mutex>

struct SoundAsset;

/// Bytes of one half of a voice's sample block.
constexpr int32_t STREAM_HALF_BYTES = 16384;
/// Room of an owner's error text, with its terminating zero.
constexpr int32_t STREAM_LOG_BYTES = 2048;
/// The longest single line appended to an owner's error text.
constexpr int32_t STREAM_LOG_LINE = 255;

// Command byte bits, posted by the main thread and taken by the owner's thread.
constexpr uint8_t STREAM_CMD_START = 0x01;
constexpr uint8_t STREAM_CMD_LOOP = 0x02;
constexpr uint8_t STREAM_CMD_START_PAUSED = 0x04;
constexpr uint8_t STREAM_CMD_STOP = 0x08;  ///< the whole byte
constexpr uint8_t STREAM_CMD_SEEK = 0x10;

// Voice states.
constexpr int32_t STREAM_CLOSED = 0;
constexpr int32_t STREAM_ONCE = 1;
constexpr int32_t STREAM_LOOPED = 2;
constexpr int32_t STREAM_DRAINED = 3;  ///< the decoder ran out; the last data is queued

/// What a stream group and a sync group share: the lock, the error text and the index shown in
/// log lines.
struct StreamOwner {
    std::mutex lock;
    char text[STREAM_LOG_BYTES] = {};
    bool has_text = false;
    int32_t index = -1;
    const char* kind = "stream group";  ///< names the owner in log lines
};

/// Appends one formatted line (at most STREAM_LOG_LINE characters) to the owner's error text,
/// under its lock; what does not fit in the room left is cut.
void stream_owner_log(StreamOwner* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Writes a header line naming the owner and then its error text to the debug log, and clears
/// the text. Takes the owner's lock.
void stream_owner_flush_log(StreamOwner* owner);

/// The process-wide stream suspension flag: while set, the stream and sync threads do nothing
/// but acknowledge it and wait for it to clear.
extern std::atomic<bool> g_streams_suspended;

struct StreamVoice {
    OggVorbis_File decoder{};
    bool decoder_open = false;
    vorbis_info* info = nullptr;
    int32_t channels = 0;   ///< channels of the open stream (the decoder's count)
    int32_t out_channels = 0;  ///< channels written to the halves: 1, or 2 (more are mixed down)
    int32_t rate = 0;
    uint8_t* block = nullptr;  ///< two halves of STREAM_HALF_BYTES
    uint8_t* half[2] = {nullptr, nullptr};
    int32_t current_half = 0;
    /// Decoded frames of more than two channels before the down-mix (one decode's worth).
    int16_t* wide = nullptr;
    int32_t buffers[2] = {0, 0};
    int32_t source = -1;        ///< mixer source id; -1 for a sync-group member
    int32_t source_index = -1;  ///< index in the engine's source table; -1 for a member
    SoundAsset* asset = nullptr;
    uint32_t read_position = 0;  ///< in-memory read position (bytes)
    int32_t state = STREAM_CLOSED;
    bool buffers_created = false;
    bool active = false;  ///< under the owner's lock
    uint8_t command = 0;  ///< under the owner's lock
    SoundAsset* pending = nullptr;  ///< under the owner's lock
    uint32_t mask = 1;        ///< under the owner's lock
    uint32_t round_mask = 1;  ///< the thread's copy of `mask`, taken with the command
    std::atomic<int32_t> blocks{0};  ///< halves played since the start or the last seek
    int32_t seek_ms = 0;
    float seek_seconds = 0.0f;  ///< under the owner's lock
    float previous_gain = 1.0f;  ///< sync-group members only
    int64_t total_frames = INT64_MAX;  ///< sync-group members only
};

/// Gets the voice its two mixer buffers and sample block; `source` -1 for a sync-group member.
/// False when the memory or the buffers cannot be had.
bool stream_voice_attach(StreamVoice* voice, int32_t source, int32_t source_index);
/// Closes the decoder, deletes the buffers and frees the block.
void stream_voice_release(StreamVoice* voice);

/// Opens the voice's decoder on its current asset (in-memory data, else its resolved file).
/// Failures are logged through the owner. The stream's channel count and rate are read.
bool stream_voice_open_decoder(StreamVoice* voice, StreamOwner* owner);
void stream_voice_close_decoder(StreamVoice* voice);
/// Opens the decoder on a file (UTF-8 path). Failures are logged through the owner.
bool stream_open_file(const char* path, StreamVoice* voice, StreamOwner* owner);

/// Decodes up to one half (16-bit, mono or stereo) into the current half, seeking to the start
/// at the end of the stream when looping. Bytes decoded (0: nothing, or an error that was
/// logged). The current half is flipped in every case.
int32_t stream_voice_decode_half(StreamVoice* voice, StreamOwner* owner, bool loop, uint8_t*& filled_half);
/// Decodes one half and attaches it to `buffer`. Bytes filled.
int32_t stream_voice_fill(StreamVoice* voice, StreamOwner* owner, int32_t buffer, bool loop);
/// Opens the current asset and starts the source, `seek_ms` in when above 0.
void stream_voice_open_and_play(StreamVoice* voice, StreamOwner* owner, bool loop, int32_t seek_ms);
/// Stops the source, empties its queue and closes the decoder.
/// Stops a source and takes every queued buffer off it (both stream voices and sync groups own one).
void stream_source_stop_and_empty(int32_t source);
void stream_voice_stop(StreamVoice* voice);
void stream_voice_seek(StreamVoice* voice, StreamOwner* owner, int32_t ms);
/// Refills the buffers the mixer has played; restarts a source that ran dry.
void stream_voice_service(StreamVoice* voice, StreamOwner* owner, bool loop);
/// Clears the voice's active flag under the owner's lock, unless a new start is already posted.
void stream_voice_set_inactive(StreamVoice* voice, StreamOwner* owner);

/// In-memory decoder callbacks over the voice's current asset data (the voice is the source).
size_t stream_mem_read(void* out, size_t size, size_t count, void* source);
int stream_mem_seek(void* source, ogg_int64_t offset, int whence);
int stream_mem_close(void* source);
long stream_mem_tell(void* source);

/// Reads the asset's channel count, rate, total frames and length, resolving a file stream's
/// path in the game folder first. False (logged) when the stream cannot be opened.
bool stream_asset_probe(SoundAsset* asset);

/// Test hook: called on the owner's thread with every half attached to a voice's buffer.
using StreamFillHook = void (*)(const StreamVoice* voice, const int16_t* samples, int32_t bytes);
extern std::atomic<StreamFillHook> g_stream_fill_test_seam;
