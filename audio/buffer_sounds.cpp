// audio/buffer_sounds.cpp: buffer sounds, queue sounds and recording.
#include "audio/buffer_sounds.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_events.h"
#include "audio/mixer/mixer_capture.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_native.h"
#include "runtime/error.h"
#include "runtime/log.h"

// Turns bytes of script buffers into playable sounds, strings such sounds together in queues, and
// delivers recorded samples as new script buffers. Ids are a base plus a table slot, and a null
// slot is free for reuse. A queue is a sound with a voice of its own: each push makes a buffer
// sound and queues it on that voice's source. audio_queue_service later takes finished buffers
// off, frees their sounds and posts playback events. Recorders are polled in the same frame update
// and post an event once enough samples wait.
AudioTable<AudioRecorder> g_audio_recorders;

namespace {

constexpr const char* BAD_SAMPLE_TYPE = "audio: the sample type must be unsigned 8-bit (1) or signed 16-bit (4)";
constexpr const char* BAD_CHANNELS = "audio: the channel kind must be mono (0), stereo (1) or positional (2)";

// How many buffer sounds play from each script buffer (their reference counts).
std::vector<int32_t>& buffer_uses()
{
    static std::vector<int32_t> uses;
    return uses;
}

// Called with 1 when a sound is made from a buffer and with -1 when it is freed. The list grows on
// demand: index 7 makes it 8 entries long. A negative index stands for no buffer.
void uses_change(int32_t buffer_index, int32_t by)
{
    if (buffer_index < 0) return;
    auto& uses = buffer_uses();
    if (size_t(buffer_index) >= uses.size()) uses.resize(size_t(buffer_index) + 1, 0);
    uses[size_t(buffer_index)] += by;
    if (uses[size_t(buffer_index)] < 0 && g_log_debug)
        g_log_debug->print("Audio: buffer %d has fewer sounds than none\n", buffer_index);
}

// Only kind 1 is stereo; mono and positional sounds share the mono formats. Callers have already
// narrowed the sample type to 1 or 4, so everything but 1 is taken as 16-bit.
int32_t format_of(int32_t sample_type, int32_t kind)
{
    if (sample_type == 1) return kind == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return kind == 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The map is built only when a hook is there to take it. shutdown is 1 when the buffer came off
// because its queue was stopped, and 0 when it was collected in the ordinary frame update.
void post_playback(int32_t queue_id, int32_t buffer_index, int32_t shutdown)
{
    if (!g_audio_event_hooks.post) return;
    const int32_t map = ds_map_create_from_pairs(3, AUDIO_KEY_QUEUE, double(queue_id), nullptr, AUDIO_KEY_BUFFER,
                                                 double(buffer_index), nullptr, AUDIO_KEY_SHUTDOWN, double(shutdown),
                                                 nullptr);
    g_audio_event_hooks.post(map, AUDIO_EVENT_PLAYBACK);
}

}  // namespace

// Returns the new sound's id, or -1. Arguments are checked before a slot is taken, and later
// failures go through discard, which empties the slot again.
int32_t audio_buffer_sound_create(int32_t buffer_index, int32_t sample_type, int32_t rate, int64_t offset,
                                  int64_t length, int32_t channel_kind)
{
    if (sample_type != 1 && sample_type != 4) {
        error_show(BAD_SAMPLE_TYPE, false);
        return -1;
    }
    Buffer* buffer = buffer_get(buffer_index);
    if (!buffer || buffer->used_size <= 0) {
        if (g_log_debug) g_log_debug->print("Audio: buffer %d is missing or empty\n", buffer_index);
        return -1;
    }
    // Rates outside the range are moved to its nearest end and not refused: 96000 becomes 48000.
    rate = std::clamp(rate, 1000, 48000);
    if (channel_kind < 0 || channel_kind > 2) {
        error_show(BAD_CHANNELS, false);
        return -1;
    }
    // Offsets and lengths are added in 64 bits, so no sum can wrap past the used size.
    if (offset < 0) offset = 0;
    if (length < 0 || offset + length > buffer->used_size) {
        if (g_log_debug)
            g_log_debug->print("Audio: offset %lld and length %lld exceed buffer %d\n", static_cast<long long>(offset),
                               static_cast<long long>(length), buffer_index);
        return -1;
    }
    // A length of 0 means the rest of the buffer: with 1000 bytes used and an offset of 200 it
    // becomes 800. The range check above has already kept the offset within the used size.
    if (length == 0) length = buffer->used_size - offset;
    int32_t slot = -1;
    for (int32_t i = 0; i < g_audio_buffer_sounds.count && slot < 0; ++i)
        if (!g_audio_buffer_sounds.items[i]) slot = i;
    // When no slot is free the table grows by 16. The first new slot is used now, and later calls
    // find the others in the search above.
    if (slot < 0) {
        slot = g_audio_buffer_sounds.count;
        g_audio_buffer_sounds.resize(g_audio_buffer_sounds.count + 16);
    }
    auto* s = new SoundAsset();
    g_audio_buffer_sounds.items[slot] = s;
    auto discard = [&]() {
        sound_asset_free(s);
        g_audio_buffer_sounds.items[slot] = nullptr;
        return -1;
    };
    int32_t id = 0;
    mixer_buffers_create(1, &id);
    if (mixer_get_error() != AL_NO_ERROR) return discard();
    // Stored before the data is handed over, so the asset already names its mixer buffer if that
    // step fails and discard frees it.
    s->buffer_id = id;
    mixer_buffer_set_data(id, format_of(sample_type, channel_kind), buffer->data + offset, int32_t(length), rate);
    if (const int32_t e = mixer_get_error(); e != AL_NO_ERROR) {
        if (g_log_debug) g_log_debug->print("Audio: buffer %d cannot become a sound (0x%X)\n", buffer_index, unsigned(e));
        return discard();
    }
    s->channels = channel_kind == 1 ? 2 : 1;
    const int32_t bytes = sample_type == 1 ? 1 : 2;
    // Bytes per frame are channels times sample size: 24000 bytes of 8-bit mono at 8000 Hz last 3
    // seconds.
    s->duration = float(double(length) / (s->channels * bytes) / rate);
    s->sample_rate = rate;
    s->buffer_index = buffer_index;
    // Points into the script buffer's own storage. audio_buffer_sounds_release finds the sound by
    // this address, so it has to run before that storage is freed or replaced.
    s->data = buffer->data + offset;
    s->data_length = int32_t(length);
    // Counted only after every step that can fail, so discard has no count to take back.
    uses_change(buffer_index, 1);
    return AUDIO_BUFFER_ID_BASE + slot;
}

// Returns 1 if a sound was freed and 0 for an id outside the buffer sounds' range or an empty
// slot. Voices let go of the sound first, because the asset is gone afterwards.
int32_t audio_buffer_sound_free(int32_t id)
{
    if (id < AUDIO_BUFFER_ID_BASE || id >= AUDIO_QUEUE_ID_BASE) return 0;
    const int32_t slot = id - AUDIO_BUFFER_ID_BASE;
    SoundAsset* s = g_audio_buffer_sounds.at(slot);
    if (!s) return 0;
    audio_voices_let_go(id);
    uses_change(s->buffer_index, -1);
    sound_asset_free(s);
    g_audio_buffer_sounds.items[slot] = nullptr;
    return 1;
}

void audio_buffer_sounds_release(Buffer* buffer)
{
    if (!buffer || !buffer->data) return;
    // Matched by where the samples lie, so a buffer leaving its table slot is still found.
    const uint8_t* begin = buffer->data;
    // The range covers the whole storage, not just the used part, since the used size may have
    // changed after a sound was made.
    const uint8_t* end = buffer->data + buffer->size;
    const auto is_buffers = [&](const SoundAsset* s) { return s && s->data && s->data >= begin && s->data < end; };
    // A queue holding one of the buffer's sounds is stopped and emptied first (its finished
    // buffers are reported as at a shut-down), so the mixer lets go of every such sound; the
    // queue itself stays usable.
    for (int32_t k = 0; k < g_audio_queue_sounds.count; ++k) {
        SoundAsset* q = g_audio_queue_sounds.items[k];
        AudioVoice* v = q ? q->queue_voice : nullptr;
        if (!v) continue;
        bool holds = false;
        for (int32_t i = 0; i < g_audio_buffer_sounds.count && !holds; ++i) holds = is_buffers(g_audio_buffer_sounds.items[i]);
        if (!holds) continue;
        // Stopping a source marks its queued buffers as processed, so the service call below can
        // take off all of them, not just those already played.
        mixer_source_stop(audio_voice_source(v));
        mixer_get_error();
        audio_queue_service(v, AUDIO_QUEUE_ID_BASE + k, 1);
    }
    // Frees the sounds that were not on a queue. Those freed by the service calls above have left
    // null slots, which is_buffers rejects.
    for (int32_t i = 0; i < g_audio_buffer_sounds.count; ++i)
        if (is_buffers(g_audio_buffer_sounds.items[i])) audio_buffer_sound_free(AUDIO_BUFFER_ID_BASE + i);
}

// Records only the format that later pushes will use. The queue gets no voice here; the first push
// claims one.
int32_t audio_queue_sound_create(int32_t sample_type, int32_t rate, int32_t channel_kind)
{
    if (channel_kind < 0 || channel_kind > 2) {
        error_show(BAD_CHANNELS, false);
        return -1;
    }
    if (sample_type != 1 && sample_type != 4) {
        error_show(BAD_SAMPLE_TYPE, false);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    int32_t slot = -1;
    for (int32_t i = 0; i < g_audio_queue_sounds.count && slot < 0; ++i)
        if (!g_audio_queue_sounds.items[i]) slot = i;
    if (slot < 0) {
        slot = g_audio_queue_sounds.count;
        g_audio_queue_sounds.resize(g_audio_queue_sounds.count + 1);
    }
    auto* q = new SoundAsset();
    // A queue has no mixer buffer of its own; its sound comes from the buffer sounds pushed onto
    // it.
    q->buffer_id = -1;
    q->channels = 1;
    q->duration = 0;
    q->sample_rate = rate;
    q->sample_type = sample_type;
    q->channel_kind = channel_kind;
    q->is_queue = true;
    g_audio_queue_sounds.items[slot] = q;
    if (g_log_debug) g_log_debug->print("Audio: queue %d created\n", AUDIO_QUEUE_ID_BASE + slot);
    return AUDIO_QUEUE_ID_BASE + slot;
}

// Returns the id of the queue's voice, or -1. The bytes are read in the queue's own sample type,
// rate and channel kind, so all buffers on one queue share a format.
int32_t audio_queue_push(int32_t queue_id, int32_t buffer_index, int64_t offset, int64_t length)
{
    SoundAsset* q = audio_is_queue_id(queue_id) ? audio_sound_get(queue_id) : nullptr;
    if (!audio_live() || !q) {
        if (g_log_debug) g_log_debug->print("Audio: push onto missing queue %d\n", queue_id);
        return -1;
    }
    const int32_t b = audio_buffer_sound_create(buffer_index, q->sample_type, q->sample_rate, offset, length,
                                                q->channel_kind);
    SoundAsset* bs = audio_sound_get(b);
    // Covers a failed creation, which returns -1 in place of an id.
    if (!bs) {
        if (g_log_debug) g_log_debug->print("Audio: buffer %d cannot be pushed onto queue %d\n", buffer_index, queue_id);
        return -1;
    }
    // The first push claims a voice and sets up its source; later pushes add to the same source.
    if (!q->queue_voice) {
        AudioVoice* v = audio_voice_alloc(queue_id, AUDIO_QUEUE_PRIORITY);
        if (!v) {
            // The buffer sound was made just above, and without a voice nothing would ever take it
            // off a queue and free it.
            audio_buffer_sound_free(b);
            return -1;
        }
        v->voice_id = g_audio_next_voice_id++;
        v->sound_id = queue_id;
        v->gain = 1.0f;
        v->pitch = 1.0f;
        v->fade_end_time = 0;
        v->play_group = g_audio_default_play_group;
        v->loop = false;
        v->priority = AUDIO_QUEUE_PRIORITY;
        const int32_t s = audio_voice_source(v);
        mixer_source_set_float(s, AL_MAX_DISTANCE, AUDIO_DEFAULT_MAX_DISTANCE);
        // Voice gain and pitch start at 1, so the source can begin with the queue's own values.
        mixer_source_set_float(s, AL_GAIN, q->gain);
        mixer_source_set_float(s, AL_PITCH, q->pitch);
        // A position of zero relative to the listener, with no distance model, keeps the queue at
        // the same loudness wherever the listener moves.
        mixer_source_set_int(s, AL_SOURCE_RELATIVE, 1);
        mixer_source_set_vec3(s, AL_POSITION, 0, 0, 0);
        mixer_source_set_vec3(s, AL_VELOCITY, 0, 0, 0);
        mixer_source_set_int(s, AL_DISTANCE_MODEL, AL_NONE);
        audio_mixer_error_log("setting up a queue");
        q = audio_sound_get(queue_id);  // the allocator may have stopped and released voices
        q->queue_voice = v;
    }
    AudioVoice* v = q->queue_voice;
    if (bs->buffer_id != 0) {
        mixer_source_queue_buffers(audio_voice_source(v), 1, &bs->buffer_id);
        audio_mixer_error_log("queueing a buffer");
        // A looping source does not mark its buffers as processed, so audio_queue_service would
        // never get them back.
        mixer_source_set_int(audio_voice_source(v), AL_LOOPING, 0);
    }
    audio_mixer_error_log("pushing onto a queue");
    return v->voice_id;
}

// Collects the buffers that the source has finished with. The frame update calls it with shutdown
// 0; freeing a queue or releasing a script buffer stops the source first and passes 1.
void audio_queue_service(AudioVoice* v, int32_t queue_id, int32_t shutdown)
{
    if (!v) return;
    const int32_t source = audio_voice_source(v);
    if (!source) return;
    int32_t processed = 0;
    mixer_source_get_int(source, AL_BUFFERS_PROCESSED, &processed);
    mixer_get_error();
    for (int32_t n = 0; n < processed; ++n) {
        int32_t buffer_id = 0;
        mixer_source_unqueue_buffers(source, 1, &buffer_id);
        // An error ends the loop, as buffer_id then names no buffer that was taken off.
        if (mixer_get_error() != AL_NO_ERROR) break;
        int32_t script_buffer = -1;
        for (int32_t i = 0; i < g_audio_buffer_sounds.count; ++i) {
            SoundAsset* s = g_audio_buffer_sounds.items[i];
            // The mixer knows only its own buffer id, so the matching sound is searched for to
            // learn which script buffer it came from.
            if (s && s->buffer_id == buffer_id) {
                // Read before the call below, which frees s.
                script_buffer = s->buffer_index;
                audio_buffer_sound_free(AUDIO_BUFFER_ID_BASE + i);
                break;
            }
        }
        // Posted after the sound is freed, with -1 for the buffer if no sound matched.
        if (audio_is_queue_id(v->sound_id)) post_playback(queue_id, script_buffer, shutdown);
    }
}

// The order matters: stopping the source marks its buffers as processed, the service call frees
// and reports them, the voice is then released, and only after that does the queue's asset go.
int32_t audio_queue_sound_free(int32_t id)
{
    if (!audio_is_queue_id(id)) return 0;
    const int32_t slot = id - AUDIO_QUEUE_ID_BASE;
    SoundAsset* q = g_audio_queue_sounds.at(slot);
    if (!q) return 0;
    if (AudioVoice* v = q->queue_voice) {
        mixer_source_stop(audio_voice_source(v));
        mixer_get_error();
        audio_queue_service(v, id, 1);
        audio_voice_stop(v, true);
    }
    sound_asset_free(q);
    g_audio_queue_sounds.items[slot] = nullptr;
    return 1;
}

// ---- Recording ----

namespace {

// Names of the capture devices from the mixer's list (NUL-separated, ending with an empty name).
std::vector<std::string> capture_names()
{
    std::vector<std::string> names;
    const char* list = mixer_device_strings(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    while (list && *list) {
        names.emplace_back(list);
        // Steps over the name and its NUL. For "Mic", NUL, "Line", NUL, NUL the first step is 4
        // characters, and the loop ends at the empty name after "Line".
        list += names.back().size() + 1;
    }
    return names;
}

// Device indices refer to this stored list, so they keep their meaning until
// audio_capture_device_count reads the devices again.
std::vector<std::string>& device_list()
{
    static std::vector<std::string> list;
    return list;
}

}  // namespace

int32_t audio_capture_device_count()
{
    device_list() = capture_names();
    return int32_t(device_list().size());
}

// Uses the stored list without refreshing it, so before the first count or recording the list is
// empty and every index gives -1.
int32_t audio_capture_device_info(int32_t index)
{
    if (index < 0 || size_t(index) >= device_list().size()) {
        if (g_log_debug) g_log_debug->print("Audio: no capture device %d\n", index);
        return -1;
    }
    return ds_map_create_from_pairs(5, "name", 0.0, device_list()[size_t(index)].c_str(), "index", double(index),
                                    nullptr, "sample_rate", double(AUDIO_CAPTURE_INFO_RATE), nullptr, "data_format",
                                    double(AUDIO_CAPTURE_INFO_SAMPLE_TYPE), nullptr, "channels", 0.0, nullptr);
}

// Returns the recorder's slot, which is the index that audio_recording_stop takes and the
// recording event carries, or -1. It is not the device index.
int32_t audio_recording_start(int32_t device_index)
{
    if (g_audio_off) return -1;
    if (device_list().empty()) audio_capture_device_count();
    if (device_index < 0 || size_t(device_index) >= device_list().size()) {
        if (g_log_debug) g_log_debug->print("Audio: no capture device %d to record from\n", device_index);
        return -1;
    }
    const std::string& name = device_list()[size_t(device_index)];
    int32_t slot = -1;
    // Recorders are matched by device name, because a device's index can change when the list is
    // read again. This keeps one device from being opened twice.
    for (int32_t i = 0; i < g_audio_recorders.count && slot < 0; ++i) {
        AudioRecorder* r = g_audio_recorders.items[i];
        if (r && r->device_name && name == r->device_name) slot = i;
    }
    if (slot < 0) {
        for (int32_t i = 0; i < g_audio_recorders.count && slot < 0; ++i)
            if (!g_audio_recorders.items[i]) slot = i;
        if (slot < 0) {
            slot = g_audio_recorders.count;
            g_audio_recorders.resize(slot + 1);
        }
        // The device is opened before the recorder is made, so a failure leaves the slot null and
        // free for the next attempt.
        AudioOutputDevice* device = mixer_capture_open(name.c_str());
        audio_mixer_error_log("opening a capture device");
        if (!device) {
            if (g_log_debug) g_log_debug->print("Audio: capture device %s cannot be opened\n", name.c_str());
            return -1;
        }
        auto* r = new AudioRecorder();
        r->capacity = AUDIO_RECORDER_CAPACITY;
        r->format = AL_FORMAT_MONO16;
        r->device_name = new char[name.size() + 1];
        std::memcpy(r->device_name, name.c_str(), name.size() + 1);
        r->device = device;
        g_audio_recorders.items[slot] = r;
    }
    AudioRecorder* r = g_audio_recorders.items[slot];
    if (r->recording) {
        if (g_log_debug) g_log_debug->print("Audio: %s already records\n", name.c_str());
        return -1;
    }
    mixer_capture_start(r->device);
    audio_mixer_error_log("starting a capture");
    r->recording = true;
    return slot;
}

// Ends the recording and frees the recorder, so its slot can go to another device. The capture is
// stopped and closed while r still holds the handle. Samples still waiting are not fetched here.
int32_t audio_recording_stop(int32_t index)
{
    AudioRecorder* r = g_audio_recorders.at(index);
    if (!r || !r->recording) {
        if (g_log_debug) g_log_debug->print("Audio: recorder %d is not recording\n", index);
        return -1;
    }
    mixer_capture_stop(r->device);
    mixer_capture_close(r->device);
    delete[] r->device_name;
    delete r;
    g_audio_recorders.items[index] = nullptr;
    return 0;
}

void audio_recorders_service()
{
    for (int32_t i = 0; i < g_audio_recorders.count; ++i) {
        AudioRecorder* r = g_audio_recorders.items[i];
        if (!r || !r->recording) continue;
        int32_t available = 0;
        mixer_capture_get_int(r->device, ALC_CAPTURE_SAMPLES, 1, &available);
        // With a capacity of 16000 and a threshold of 0.25, up to 4000 samples keep waiting and
        // 4001 are delivered.
        if (available <= 0 || double(available) / r->capacity <= AUDIO_RECORDER_FILL_THRESHOLD) continue;
        // Recorded samples are little-endian 16-bit: the buffer is of the standard class.
        const int32_t index = buffer_create(2 * available, AUDIO_RECORD_BUFFER_TYPE, 1);
        Buffer* b = buffer_get(index);
        if (!b) continue;
        mixer_capture_read(r->device, reinterpret_cast<int16_t*>(b->data), available);
        // The samples were written straight into the storage, so the used size is set by hand, in
        // bytes: 4001 samples make 8002.
        b->used_size = std::min(2 * available, b->size);
        // The event gives the length in bytes, not samples, and the hook also receives the
        // buffer's index beside the map.
        if (g_audio_event_hooks.post_with_buffer) {
            const int32_t map = ds_map_create_from_pairs(3, AUDIO_KEY_BUFFER, double(index), nullptr, AUDIO_KEY_RECORDER,
                                                         double(i), nullptr, AUDIO_KEY_LENGTH, double(2 * available),
                                                         nullptr);
            g_audio_event_hooks.post_with_buffer(map, AUDIO_EVENT_RECORDING, index);
        }
    }
}
