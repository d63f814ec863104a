// audio/audio_events.h: how the engine hands asynchronous results to the game (group loaded,
// recorded samples, finished queue buffers, audio start-up).
//
// The engine only builds the event's map; posting it goes through these hooks, which the program
// points at its asynchronous event queue. An empty entry posts nothing (and no map is made).
#pragma once
#include <cstdint>

constexpr int32_t AUDIO_EVENT_GROUP_LOADED = 72;
constexpr int32_t AUDIO_EVENT_RECORDING = 73;
constexpr int32_t AUDIO_EVENT_PLAYBACK = 74;
constexpr int32_t AUDIO_EVENT_SYSTEM = 75;

struct AudioEventHooks {
    void (*post)(int32_t map, int32_t event) = nullptr;
    void (*post_with_buffer)(int32_t map, int32_t event, int32_t buffer) = nullptr;
};
extern AudioEventHooks g_audio_event_hooks;

// Map keys and fixed texts of the events.
constexpr const char* AUDIO_KEY_TYPE = "type";
constexpr const char* AUDIO_KEY_GROUP = "group_id";
constexpr const char* AUDIO_TEXT_GROUP_LOADED = "audio_group_loaded";
constexpr const char* AUDIO_KEY_QUEUE = "queue_id";
constexpr const char* AUDIO_KEY_BUFFER = "buffer_id";
constexpr const char* AUDIO_KEY_SHUTDOWN = "queue_shutdown";
constexpr const char* AUDIO_KEY_RECORDER = "recorder_index";
constexpr const char* AUDIO_KEY_LENGTH = "data_length";
constexpr const char* AUDIO_KEY_EVENT_TYPE = "event_type";
constexpr const char* AUDIO_TEXT_SYSTEM_EVENT = "audio_system";
constexpr const char* AUDIO_KEY_STATUS = "status";
constexpr const char* AUDIO_TEXT_AVAILABLE = "available";
