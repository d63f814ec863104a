// audio/buffer_sounds.h: sounds made from script buffers, queue sounds fed with them, and
// recording from capture devices.
#pragma once
#include <cstdint>

#include "audio/audio_engine.h"

class Buffer;

/// Priority of a queue's voice.
constexpr float AUDIO_QUEUE_PRIORITY = 100.0f;
/// A recorder hands its samples to the game once this share of its capacity is waiting.
constexpr double AUDIO_RECORDER_FILL_THRESHOLD = 0.25;
constexpr int32_t AUDIO_RECORDER_CAPACITY = 16000;
/// Buffer type of recorded sample buffers: the standard little-endian class.
constexpr int32_t AUDIO_RECORD_BUFFER_TYPE = 0;
/// The capture format numbers reported in the capture-device info map.
constexpr int32_t AUDIO_CAPTURE_INFO_RATE = 16000;
constexpr int32_t AUDIO_CAPTURE_INFO_SAMPLE_TYPE = 4;

struct AudioOutputDevice;

struct AudioRecorder {
    int32_t capacity = AUDIO_RECORDER_CAPACITY;
    int32_t format = 0;
    char* device_name = nullptr;
    bool recording = false;
    AudioOutputDevice* device = nullptr;
};

extern AudioTable<AudioRecorder> g_audio_recorders;

int32_t audio_buffer_sound_create(int32_t buffer_index, int32_t sample_type, int32_t rate, int64_t offset,
                                  int64_t length, int32_t channel_kind);
int32_t audio_buffer_sound_free(int32_t id);
/// Stops and frees every sound that plays from the buffer's storage, which is about to be freed
/// or replaced.
void audio_buffer_sounds_release(Buffer* buffer);
int32_t audio_queue_sound_create(int32_t sample_type, int32_t rate, int32_t channel_kind);
int32_t audio_queue_push(int32_t queue_id, int32_t buffer_index, int64_t offset, int64_t length);
int32_t audio_queue_sound_free(int32_t id);
void audio_queue_service(AudioVoice* voice, int32_t queue_id, int32_t shutdown);
int32_t audio_capture_device_count();
int32_t audio_capture_device_info(int32_t index);
int32_t audio_recording_start(int32_t device_index);
int32_t audio_recording_stop(int32_t index);
void audio_recorders_service();
