// audio/audio_events.h: how the engine hands asynchronous results to the game (group loaded,
// recorded samples, finished queue buffers, audio start-up).
//
// The engine only builds the event's map; posting it goes through these hooks, which the program
// points at its asynchronous event queue. An empty entry posts nothing (and no map is made).
#pragma once
#include <cstdint>

constexpr int32_t kAudioEventGroupLoaded = 72;
constexpr int32_t kAudioEventRecording = 73;
constexpr int32_t kAudioEventPlayback = 74;
constexpr int32_t kAudioEventSystem = 75;

struct AudioEventHooks {
    void (*post)(int32_t map, int32_t event) = nullptr;
    void (*post_with_buffer)(int32_t map, int32_t event, int32_t buffer) = nullptr;
};
extern AudioEventHooks g_audio_event_hooks;

// Map keys and fixed texts of the events.
constexpr const char* kAudioKeyType = "type";
constexpr const char* kAudioKeyGroup = "group_id";
constexpr const char* kAudioTextGroupLoaded = "audio_group_loaded";
constexpr const char* kAudioKeyQueue = "queue_id";
constexpr const char* kAudioKeyBuffer = "buffer_id";
constexpr const char* kAudioKeyShutdown = "queue_shutdown";
constexpr const char* kAudioKeyRecorder = "recorder_index";
constexpr const char* kAudioKeyLength = "data_length";
constexpr const char* kAudioKeyEventType = "event_type";
constexpr const char* kAudioTextSystemEvent = "audio_system";
constexpr const char* kAudioKeyStatus = "status";
constexpr const char* kAudioTextAvailable = "available";
