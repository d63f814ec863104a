// audio/stream_group.h: a group of stream voices on every fourth source of the engine, with the
// stream-manager thread that takes the voices' commands and keeps their queues filled every
// 16 ms.
//
// The main thread posts commands and reads each voice's active flag under the group's lock; the
// thread snapshots the commands under the lock once a round and does all decoding and mixer
// calls outside it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "audio/stream_voice.h"
#include "runtime/worker_thread.h"

struct SoundAsset;

/// Test hook: groups start without their threads, and the test runs their rounds itself.
extern bool g_stream_manual_rounds;

/// Length of one round of the stream and sync threads.
constexpr int32_t STREAM_ROUND_MS = 16;

struct StreamGroup : StreamOwner {
    bool quit = false;  ///< under the lock
    bool started = false;
    StreamVoice* voices = nullptr;
    int32_t voice_count = 0;
    int32_t stride = 4;
    uint8_t* copies = nullptr;  ///< the thread's snapshot of each voice's command byte
    WorkerThread* thread = nullptr;
    std::atomic<bool> suspended_ack{false};
    std::condition_variable suspended_signal;  ///< with `lock`: the thread acknowledged a suspension
};

/// Attaches the voices to the engine's sources g, g + stride, ... (one per voice) without
/// starting the thread. False when a source index lies outside the engine's sources or a voice
/// cannot be attached (the group is released).
bool stream_group_setup(StreamGroup* group, int32_t group_index, int32_t stride, int32_t voices);
/// Sets the group up and starts its thread, named "audio-stream-<g>". False (logged, released)
/// on failure; the caller may try again later.
bool stream_group_start(StreamGroup* group, int32_t group_index, int32_t stride, int32_t voices);
/// Asks the thread to quit, joins it and releases the group.
void stream_group_shutdown(StreamGroup* group);
void stream_group_release(StreamGroup* group);
/// One round of the thread's work without the pacing. False when the group was asked to quit
/// (its voices are then stopped).
bool stream_group_round(StreamGroup* group);
/// Waits (without spinning) until the thread has seen the suspension flag, then logs it.
void stream_group_wait_suspended(StreamGroup* group);
/// Clears the acknowledgement and wakes the thread (after the suspension flag was cleared).
void stream_group_end_suspension(StreamGroup* group);
void stream_group_flush_log_header(StreamGroup* group);

// Posting (main thread, each under the group lock).
void stream_voice_start(StreamGroup* group, int32_t voice, SoundAsset* asset, bool loop, float seek_seconds,
                        uint32_t mask);
void stream_voice_stop_request(StreamGroup* group, int32_t voice);
void stream_voice_seek_request(StreamGroup* group, int32_t voice, float seconds);
void stream_group_set_voice_pause(StreamGroup* group, int32_t voice, bool on);
