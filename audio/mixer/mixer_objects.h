// audio/mixer/mixer_objects.h: the mixer's context, buffers, sources and listener, and the
// id-based interface every sound path uses to drive them.
//
// All operations act on the current context and hold its lock for their whole body; misuse
// is reported through an error word that the caller reads back (and clears) with
// mixer_get_error. Buffer sample data is referenced, never copied.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

struct AudioOutputDevice;

// Error codes.
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;

// Source states and type.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_UNDETERMINED = 0x1030;

// Distance models.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;

// Properties.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;
constexpr int32_t MIXER_SOURCE_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t MIXER_SOURCE_DIRECT = 0xE000;

// Range bounds of property writes.
constexpr float MIXER_LOWER_BOUND = 0.0f;      ///< every float write must be at least this
constexpr float MIXER_MAX_CONE_ANGLE = 360.0f;  ///< upper bound of both cone angles
constexpr float MIXER_MIN_PITCH = 1.0e-4f;     ///< pitches below are stored as this

/// Number of channel gains a source carries (up to 7.1 plus one spare).
constexpr int MIXER_MAX_CHANNELS = 9;

struct MixerSource;

struct MixerBuffer {
    MixerBuffer* next = nullptr;
    MixerBuffer* prev = nullptr;
    MixerBuffer* queue_next = nullptr;
    MixerBuffer* queue_prev = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t frame_size = 0;
    int32_t loop_start = 0;
    int32_t frame_count = 0;
    int32_t in_use = 0;
    int32_t flags = 0;
    int32_t id = 0;
    char* name = nullptr;              ///< owned copy; null means the default name
    MixerSource* queued_on = nullptr;  ///< the source whose queue holds this buffer
};

constexpr int32_t MIXER_BUFFER_OWNS_DATA = 1;

struct MixerSource {
    MixerSource* next = nullptr;
    MixerSource* prev = nullptr;
    MixerBuffer* queue_head = nullptr;
    MixerBuffer* queue_tail = nullptr;
    int32_t buffers_queued = 0;
    int32_t buffers_processed = 0;
    int32_t group_mask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    bool just_started = false;
    bool direct = false;
    float current_gains[MIXER_MAX_CHANNELS] = {};
    float current_pitch = 1.0f;
    int64_t play_time_us = 0;
    int32_t frames_to_mix = 0;
    float pitch = 1.0f;
    float applied_gain = 1.0f;
    float target_gain = 1.0f;
    float cone_outer_gain = 0.0f;
    float min_gain = 0.0f;
    float max_gain = 1.0f;
    float cone_inner_angle = 360.0f;
    float cone_outer_angle = 360.0f;
    float reference_distance = 1.0f;
    float max_distance = std::numeric_limits<float>::max();
    float rolloff_factor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    int32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t play_position = 0;
    uint32_t fraction = 0;
    float doppler_factor = 1.0f;
    MixerBuffer* current_buffer = nullptr;
    int32_t source_type = AL_UNDETERMINED;
    float doppler_pitch = 1.0f;
    MixerSource* deleted_next = nullptr;  ///< link of the deleted-source stack
    MixerBuffer* attached = nullptr;      ///< the buffer AL_BUFFER attached (holds one use)
};

struct MixerContext {
    int32_t last_error = AL_NO_ERROR;
    int32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    float listener_position[3] = {0, 0, 0};
    float listener_velocity[3] = {0, 0, 0};
    float listener_up[3] = {0, 1, 0};
    float listener_at[3] = {0, 0, -1};
    float listener_gain = 1.0f;
    float doppler_factor = 1.0f;
    float doppler_velocity = 1.0f;
    float speed_of_sound = 343.3f;
    int32_t play_group_mask = 1;
    std::recursive_mutex lock;
    MixerSource* source_head = nullptr;
    MixerSource* source_tail = nullptr;
    int32_t next_source_id = 1;
    MixerSource* deleted_sources = nullptr;
    MixerBuffer* buffer_head = nullptr;
    MixerBuffer* buffer_tail = nullptr;
    int32_t next_buffer_id = 1;
    AudioOutputDevice* device = nullptr;
};

// Context and device bindings.
MixerContext* mixer_context_create(AudioOutputDevice* device);
/// Frees the context with every source and buffer still in it (no device may be rendering it).
void mixer_context_destroy(MixerContext* context);
bool mixer_context_make_current(MixerContext* context);
MixerContext* mixer_context_current();
AudioOutputDevice* mixer_context_device(MixerContext* context);

/// Returns the last error of any thread and clears it.
int32_t mixer_get_error();
/// Records an error in the context's copy and the process-wide word.
void mixer_set_error(MixerContext* context, int32_t error);
void mixer_set_play_group(int32_t mask);
void mixer_set_distance_model(int32_t model);

/// The engine's time stamp of the current frame (microseconds), stamped on sources at play.
/// The audio engine sets it at the start of its per-frame update; 0 until it does.
void mixer_set_frame_time_us(int64_t time_us);
int64_t mixer_frame_time_us();

// Listener.
void mixer_listener_set_vec3(int32_t param, float x, float y, float z);
void mixer_listener_set_float(int32_t param, float value);
void mixer_listener_set_floatv(int32_t param, const float* values);

// Buffers.
void mixer_buffers_create(int32_t n, int32_t* ids_out);
void mixer_buffers_delete(int32_t n, const int32_t* ids);
bool mixer_buffer_exists(int32_t id);
void mixer_buffer_set_data(int32_t id, int32_t format, const void* data, int32_t size,
                           int32_t frequency);
void mixer_buffer_take_ownership(int32_t id);
void mixer_buffer_free_data(MixerBuffer* buffer);
void mixer_buffer_set_name(int32_t id, const char* text);
void mixer_buffer_get_int(int32_t id, int32_t param, int32_t* out);

// Sources.
void mixer_sources_create(int32_t n, int32_t* ids_out);
void mixer_sources_delete(int32_t n, const int32_t* ids);
void mixer_source_set_float(int32_t id, int32_t param, float value);
void mixer_source_get_float(int32_t id, int32_t param, float* out);
void mixer_source_set_int(int32_t id, int32_t param, int32_t value);
void mixer_source_get_int(int32_t id, int32_t param, int32_t* out);
void mixer_source_set_vec3(int32_t id, int32_t param, float x, float y, float z);
void mixer_source_play(int32_t id);
void mixer_source_pause(int32_t id);
void mixer_source_stop(int32_t id);
void mixer_source_queue_buffers(int32_t id, int32_t n, const int32_t* ids);
void mixer_source_unqueue_buffers(int32_t id, int32_t n, int32_t* ids_out);
void mixer_source_set_group(int32_t id, int32_t mask);

// Lookups for the mixer and the spatialisation (callers hold the context lock).
MixerSource* mixer_find_source(MixerContext* context, int32_t id);
MixerBuffer* mixer_find_buffer(MixerContext* context, int32_t id);
