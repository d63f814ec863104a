// audio/sync_group.h: several streams decoded in lock step and added into one pair of halves
// that play on the group's own mixer source, each member with its own gain ramp.
//
// A member whose gain is below the audibility threshold is not decoded; when it becomes audible
// it is moved to the group's position (modulo its own length) first. The group's thread does
// all decoding and queueing every 16 ms; the main thread only posts requests under the lock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "audio/stream_voice.h"
#include "runtime/worker_thread.h"

struct SoundAsset;

/// Gains below this are not heard: such a member is not decoded.
constexpr float SYNC_AUDIBLE_GAIN = 1.0e-3f;

struct SyncTimingEvent {
    int64_t time_us = 0;
    int32_t kind = 0;  ///< 0 a half prepared, 1 an underrun refill, 2 a play, 3 a stop
};
constexpr int32_t SYNC_TIMING_EVENTS = 64;

struct SyncGroup : StreamOwner {
    bool error = false;  ///< under the lock: a start failed and the thread ended
    bool quit = false;   ///< under the lock
    bool started = false;
    StreamVoice* members = nullptr;
    int32_t capacity = 0;
    int32_t next_slot = 0;  ///< under the lock
    std::atomic<int64_t> position{0};  ///< frames: the counter at the half most recently prepared
    std::atomic<int64_t> counter{0};
    std::atomic<int32_t> underruns{0};
    std::atomic<int64_t> played{0};  ///< frames of the halves unqueued since the last play
    uint8_t* copies = nullptr;
    /// Each member's sound gain, copied in by the main thread under the lock (the thread never
    /// reads the sound records the main thread writes), and the thread's copies of the gains
    /// and the active flags, taken once a round.
    float* gains = nullptr;
    float* round_gains = nullptr;
    bool* live = nullptr;
    WorkerThread* thread = nullptr;
    std::atomic<bool> suspended_ack{false};
    std::condition_variable suspended_signal;
    bool auto_assign = true;
    bool stop_request = false, play_request = false, pause_request = false, resume_request = false;
    bool loop = true;
    bool playing = false;  ///< under the lock
    uint8_t* mix_block = nullptr;
    int16_t* half[2] = {nullptr, nullptr};
    int32_t buffers[2] = {0, 0};
    int32_t source = 0;
    int32_t current_half = 0;
    // The thread's state kept across rounds.
    int32_t members_in_play = 0;
    int32_t format = 0;
    int32_t rate = 0;
    int32_t frames_per_half = 0;
    // Timing events of the overlay (ring, under the lock).
    SyncTimingEvent events[SYNC_TIMING_EVENTS];
    int32_t event_count = 0;
};

/// Builds the group's members (`capacity`), its source and buffers, without the thread.
bool sync_group_setup(SyncGroup* group, int32_t group_index, int32_t capacity);
/// Sets the group up and starts its thread, named "audio-sync-<index>". False (logged,
/// released) on failure.
bool sync_group_start(SyncGroup* group, int32_t group_index, int32_t stride, int32_t capacity, bool own_source);
void sync_group_shutdown(SyncGroup* group);
void sync_group_release(SyncGroup* group);
/// One round of the thread's work without the pacing; false when the thread should end.
bool sync_group_round(SyncGroup* group);
/// Under the lock, every member with an open decoder has it closed, its state closed, no blocks
/// decoded and is made inactive. The decoders are the thread's while it runs (it decodes outside
/// the lock): with the group's thread running nothing is closed and a line goes to the group's log.
void sync_group_close_members(SyncGroup* group);
/// Waits (without spinning) until the thread has seen the suspension flag.
void sync_group_wait_suspended(SyncGroup* group);
/// Clears the acknowledgement and wakes the thread (after the suspension flag was cleared).
void sync_group_end_suspension(SyncGroup* group);
/// Copies each member's sound gain for the thread (main thread, once a frame).
void sync_group_update_gains(SyncGroup* group);

/// Posts a member's start. With auto-assign on, `slot` becomes the next member slot. False
/// (logged) when no member slot is left.
bool sync_group_add_member(SyncGroup* group, int32_t& slot, SoundAsset* asset, bool loop, float seek_seconds,
                           uint32_t mask);
void sync_group_play(SyncGroup* group);
void sync_group_stop(SyncGroup* group);
void sync_group_pause(SyncGroup* group);
void sync_group_resume(SyncGroup* group);
/// Writes the pending error text to the debug log; answers the error flag.
bool sync_group_flush_log_header(SyncGroup* group);

/// Test hook: called on the group's thread with every half attached to the group's buffers.
using SyncMixHook = void (*)(const SyncGroup* group, const int16_t* samples, int32_t bytes);
extern std::atomic<SyncMixHook> g_sync_mix_test_seam;

/// out[i] = clamp(out[i] + ramp(i) * in[i], -32767, 32767), the gain ramping from `prev` to
/// `next` over the block; toward zero.
void sync_group_mix_block(int16_t* out, const int16_t* in, int32_t bytes, float prev, float next);
