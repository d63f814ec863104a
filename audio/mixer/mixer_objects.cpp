// audio/mixer/mixer_objects.cpp: the mixer's context, buffers, sources and listener.
#include "audio/mixer/mixer_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/mixer/mixer_formats.h"
#include "runtime/memory.h"

namespace {

// Written by the main, stream and mixing threads alike: atomics, read and cleared by exchange.
std::atomic<MixerContext*> g_current_context{nullptr};
// One error slot shared by all contexts: a newer error replaces one that has not been read yet.
std::atomic<int32_t> g_last_error{AL_NO_ERROR};
std::atomic<int64_t> g_frame_time_us{0};

using Guard = std::lock_guard<std::recursive_mutex>;

// False for NaN, because both comparisons fail; callers rely on this to refuse it.
bool in_range(float value, float low, float high) { return value >= low && value <= high; }

// Whole frames of a non-negative float, saturated to the 32-bit position range (NaN gives 0).
uint32_t whole_frames(double value) {
    // The negated test sends NaN, zero and negative values to 0. Together with the upper limit it
    // keeps the cast in range; 2.9 becomes 2.
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

void release_buffer_use(MixerBuffer* buffer) {
    // The count stops at 0, since a negative one would be non-zero and make the buffer look used
    // for good.
    if (buffer && buffer->in_use > 0) --buffer->in_use;
}

// Takes the most recently deleted source first, with the id it had before: after deleting 3 and
// then 5, the next two creations answer 5 and 3. A new id is drawn only when that pool is empty.
// The caller holds the context lock and links the result into the live list.
MixerSource* new_source(MixerContext* context) {
    if (MixerSource* reused = context->deleted_sources) {
        context->deleted_sources = reused->deleted_next;
        reused->deleted_next = nullptr;
        return reused;
    }
    MixerSource* source = new (std::nothrow) MixerSource();
    if (source) source->id = context->next_source_id++;
    return source;
}

}  // namespace

MixerContext* mixer_context_create(AudioOutputDevice* device) {
    MixerContext* context = new (std::nothrow) MixerContext();
    if (context) context->device = device;
    return context;
}

void mixer_context_destroy(MixerContext* context) {
    if (!context) return;
    MixerContext* expected = context;
    // Clears the current context only if it is this one; another context made current in the
    // meantime stays.
    g_current_context.compare_exchange_strong(expected, nullptr);
    // Whatever the game left behind goes with the context, so nothing outlives it.
    for (MixerSource* source = context->source_head; source;) {
        // The link is read before the delete, since it lives in the object being freed.
        MixerSource* next = source->next;
        delete source;
        source = next;
    }
    // Deleted sources were unlinked from the live list when they moved here, so no source is freed
    // twice.
    for (MixerSource* source = context->deleted_sources; source;) {
        MixerSource* next = source->deleted_next;
        delete source;
        source = next;
    }
    for (MixerBuffer* buffer = context->buffer_head; buffer;) {
        MixerBuffer* next = buffer->next;
        // Frees the samples only if the buffer owns them, whereas the name is the buffer's own
        // copy and goes in any case.
        mixer_buffer_free_data(buffer);
        mem_free(buffer->name);
        delete buffer;
        buffer = next;
    }
    delete context;
}

// Passing null leaves no current context, after which the calls below that look one up return
// without doing anything.
bool mixer_context_make_current(MixerContext* context) {
    g_current_context.store(context);
    return true;
}

MixerContext* mixer_context_current() { return g_current_context.load(); }

AudioOutputDevice* mixer_context_device(MixerContext* context) {
    return context ? context->device : nullptr;
}

// Reading clears the error in one atomic step, so an error set by another thread at that moment is
// either returned or kept for the next call.
int32_t mixer_get_error() { return g_last_error.exchange(AL_NO_ERROR); }

void mixer_set_error(MixerContext* context, int32_t error) {
    // The context keeps its own copy, which mixer_get_error does not clear. Without a context the
    // shared slot is still written.
    if (context) context->last_error = error;
    g_last_error.store(error);
}

void mixer_set_play_group(int32_t mask) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // Sources take this mask when they are played, so those already playing keep the one they
    // have.
    context->play_group_mask = mask;
}

void mixer_set_distance_model(int32_t model) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // Accepts AL_NONE or a value between the two named ends; anything else records an error and
    // leaves the model as it was.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED))
        context->distance_model = model;
    else
        mixer_set_error(context, AL_INVALID_VALUE);
}

// The time given here is what mixer_source_play stamps on a source, so sources started between two
// updates share one play time.
void mixer_set_frame_time_us(int64_t time_us) { g_frame_time_us.store(time_us); }
int64_t mixer_frame_time_us() { return g_frame_time_us.load(); }

// ---- Listener ----

void mixer_listener_set_vec3(int32_t param, float x, float y, float z) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // Picks the array to write; a parameter that has none leaves the listener untouched and
    // records an error.
    float* target = param == AL_POSITION   ? context->listener_position
                    : param == AL_VELOCITY ? context->listener_velocity
                                           : nullptr;
    if (!target) {
        mixer_set_error(context, AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void mixer_listener_set_float(int32_t param, float value) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (param != AL_GAIN) {
        mixer_set_error(context, AL_INVALID_ENUM);
    } else if (!(value >= 0.0f)) {
        mixer_set_error(context, AL_INVALID_VALUE);
    } else {
        context->listener_gain = value;
    }
}

void mixer_listener_set_floatv(int32_t param, const float* values) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // The parameter is checked before the pointer, so a wrong parameter with null values reports
    // AL_INVALID_ENUM.
    if (param != AL_POSITION && param != AL_VELOCITY && param != AL_GAIN &&
        param != AL_ORIENTATION) {
        mixer_set_error(context, AL_INVALID_ENUM);
        return;
    }
    if (!values) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    switch (param) {
    case AL_POSITION:
    // This call and the gain case take the lock a second time on the same thread, which works only
    // because the mutex is recursive.
    case AL_VELOCITY: mixer_listener_set_vec3(param, values[0], values[1], values[2]); break;
    case AL_GAIN: mixer_listener_set_float(param, values[0]); break;
    case AL_ORIENTATION:
        // Six floats are read, the forward vector and then the up vector: 0, 0, -1, 0, 1, 0 gives
        // at = (0, 0, -1) and up = (0, 1, 0).
        for (int i = 0; i < 3; ++i) {
            context->listener_at[i] = values[i];
            context->listener_up[i] = values[3 + i];
        }
        break;
    }
}

// ---- Buffers ----

MixerBuffer* mixer_find_buffer(MixerContext* context, int32_t id) {
    if (!context || id == 0) return nullptr;
    for (MixerBuffer* buffer = context->buffer_head; buffer; buffer = buffer->next)
        if (buffer->id == id) return buffer;
    return nullptr;
}

void mixer_buffers_create(int32_t n, int32_t* ids_out) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0) return;
    if (!ids_out) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    Guard guard(context->lock);
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* buffer = new (std::nothrow) MixerBuffer();
        // A failed allocation puts 0 in its own slot and the loop goes on, so callers must check
        // each id and not just the first.
        if (!buffer) {
            ids_out[i] = 0;
            mixer_set_error(context, AL_INVALID_VALUE);
            continue;
        }
        // Buffer ids count upwards and are not taken from deleted buffers, unlike source ids.
        buffer->id = context->next_buffer_id++;
        buffer->prev = context->buffer_tail;
        if (context->buffer_tail)
            context->buffer_tail->next = buffer;
        else
            context->buffer_head = buffer;
        context->buffer_tail = buffer;
        ids_out[i] = buffer->id;
    }
}

void mixer_buffers_delete(int32_t n, const int32_t* ids) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0 || !ids) return;
    Guard guard(context->lock);
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* buffer = mixer_find_buffer(context, ids[i]);
        // Unknown ids and buffers still attached or queued are skipped without an error. An id
        // listed twice is found only the first time, as the buffer has left the list by the
        // second.
        if (!buffer || buffer->in_use != 0) continue;
        // Unlinks the buffer; at either end of the list the context's head or tail has to move
        // instead of a neighbour's link.
        if (buffer->prev)
            buffer->prev->next = buffer->next;
        else
            context->buffer_head = buffer->next;
        if (buffer->next)
            buffer->next->prev = buffer->prev;
        else
            context->buffer_tail = buffer->prev;
        mixer_buffer_free_data(buffer);
        mem_free(buffer->name);
        delete buffer;
    }
}

// Inspection for tests; the mixer's calls check ids themselves.
bool mixer_buffer_exists(int32_t id) {
    MixerContext* context = mixer_context_current();
    if (!context) return false;
    Guard guard(context->lock);
    return mixer_find_buffer(context, id) != nullptr;
}

void mixer_buffer_set_data(int32_t id, int32_t format, const void* data, int32_t size,
                           int32_t frequency) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerBuffer* buffer = mixer_find_buffer(context, id);
    if (!buffer) {
        mixer_set_error(context, AL_INVALID_NAME);
        return;
    }
    // A rate below 1 Hz would divide by zero in the seconds offset and step the resampler
    // backwards; missing data would be read by the mixer.
    if (size <= 0 || buffer->in_use != 0 || frequency < 1 || !data) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    if (!mixer_format_is_buffer_format(format)) {
        mixer_set_error(context, AL_INVALID_ENUM);
        return;
    }
    // The format check above rules out unknown ids, so the frame size cannot be 0 in the remainder
    // and division below. With AL_FORMAT_STEREO16 it is 4: 1000 bytes make 250 frames, and 1002
    // bytes are refused.
    const int32_t frame_size = mixer_format_bytes(format) * mixer_format_channels(format);
    if (size % frame_size != 0) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    // Only the pointer is kept. The caller's samples must stay valid while the buffer can play
    // them, unless they are handed over with mixer_buffer_take_ownership.
    buffer->data = static_cast<const uint8_t*>(data);
    buffer->size = size;
    buffer->format = format;
    buffer->frequency = frequency;
    buffer->frame_size = frame_size;
    buffer->frame_count = size / frame_size;
    buffer->loop_start = 0;
}

// From then on mixer_buffer_free_data releases the samples with mem_free, so they must come from
// the matching allocator and the caller must not free them.
void mixer_buffer_take_ownership(int32_t id) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (MixerBuffer* buffer = mixer_find_buffer(context, id)) buffer->flags |= MIXER_BUFFER_OWNS_DATA;
}

void mixer_buffer_free_data(MixerBuffer* buffer) {
    if (!buffer) return;
    if (buffer->flags & MIXER_BUFFER_OWNS_DATA) {
        mem_free(const_cast<uint8_t*>(buffer->data));
        // Cleared so that a second call does not free the same block again.
        buffer->data = nullptr;
    }
}

void mixer_buffer_set_name(int32_t id, const char* text) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerBuffer* buffer = mixer_find_buffer(context, id);
    if (!buffer) return;
    char* copy = nullptr;
    if (text) {
        size_t length = std::strlen(text);
        // The copy is made before the old name is freed: if memory runs out the old name stays,
        // and a text that points into the old name is still readable. A null text removes the
        // name.
        copy = static_cast<char*>(mem_alloc(length + 1));
        if (!copy) return;
        std::memcpy(copy, text, length + 1);
    }
    mem_free(buffer->name);
    buffer->name = copy;
}

void mixer_buffer_get_int(int32_t id, int32_t param, int32_t* out) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (!out) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    MixerBuffer* buffer = mixer_find_buffer(context, id);
    if (!buffer) {
        mixer_set_error(context, AL_INVALID_NAME);
        return;
    }
    switch (param) {
    case AL_FREQUENCY: *out = buffer->frequency; break;
    // The table gives bytes, so a 16-bit format answers 2 x 8 = 16.
    case AL_BITS: *out = mixer_format_bytes(buffer->format) * 8; break;
    case AL_CHANNELS: *out = mixer_format_channels(buffer->format); break;
    case AL_SIZE: *out = buffer->size; break;
    // An unknown parameter leaves the caller's value unwritten.
    default: mixer_set_error(context, AL_INVALID_ENUM); break;
    }
}

// ---- Sources ----

MixerSource* mixer_find_source(MixerContext* context, int32_t id) {
    if (!context || id == 0) return nullptr;
    for (MixerSource* source = context->source_head; source; source = source->next)
        if (source->id == id) return source;
    return nullptr;
}

void mixer_sources_create(int32_t n, int32_t* ids_out) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0) return;
    if (!ids_out) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    Guard guard(context->lock);
    for (int32_t i = 0; i < n; ++i) {
        MixerSource* source = new_source(context);
        if (!source) {
            // As with buffers, a failure costs one slot and the remaining ids are still created.
            ids_out[i] = 0;
            mixer_set_error(context, AL_INVALID_VALUE);
            continue;
        }
        source->next = nullptr;
        // A reused source joins at the tail like a new one, so the list follows the order of
        // creation calls and not of ids.
        source->prev = context->source_tail;
        if (context->source_tail)
            context->source_tail->next = source;
        else
            context->source_head = source;
        context->source_tail = source;
        ids_out[i] = source->id;
    }
}

void mixer_sources_delete(int32_t n, const int32_t* ids) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0 || !ids) return;
    Guard guard(context->lock);
    for (int32_t i = 0; i < n; ++i) {
        MixerSource* source = mixer_find_source(context, ids[i]);
        // This also covers an id listed twice: after the first round the source is no longer in
        // the live list.
        if (!source) continue;
        if (source->prev)
            source->prev->next = source->next;
        else
            context->source_head = source->next;
        if (source->next)
            source->next->prev = source->prev;
        else
            context->source_tail = source->prev;
        source->next = source->prev = nullptr;
        // The object is not freed but put at the head of the pool that new_source takes from. The
        // pool has its own link, so it stays apart from the live list.
        source->deleted_next = context->deleted_sources;
        context->deleted_sources = source;
    }
}

// Works in three steps: the first switch picks the field and its upper limit, the range check
// follows, and the second switch writes. Nothing is stored before the value has passed. An unknown
// source id is ignored here, whereas the getters report it.
void mixer_source_set_float(int32_t id, int32_t param, float value) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    constexpr float HUGE = std::numeric_limits<float>::max();
    float low = MIXER_LOWER_BOUND;
    // The largest finite float is the default limit, which refuses infinity.
    float high = HUGE;
    float* field = nullptr;
    switch (param) {
    case AL_CONE_INNER_ANGLE: field = &source->cone_inner_angle; high = MIXER_MAX_CONE_ANGLE; break;
    case AL_CONE_OUTER_ANGLE: field = &source->cone_outer_angle; high = MIXER_MAX_CONE_ANGLE; break;
    case AL_PITCH: field = &source->pitch; break;
    // Setting the gain writes the target, while mixer_source_get_float reads the applied gain, so
    // a value read back at once may differ from the one set.
    case AL_GAIN: field = &source->target_gain; break;
    case AL_MIN_GAIN: field = &source->min_gain; high = 1.0f; break;
    case AL_MAX_GAIN: field = &source->max_gain; high = 1.0f; break;
    case AL_REFERENCE_DISTANCE: field = &source->reference_distance; break;
    case AL_ROLLOFF_FACTOR: field = &source->rolloff_factor; break;
    case AL_CONE_OUTER_GAIN: field = &source->cone_outer_gain; high = 1.0f; break;
    case AL_MAX_DISTANCE: field = &source->max_distance; break;
    case MIXER_SOURCE_DOPPLER_FACTOR: field = &source->doppler_factor; high = 1.0f; break;
    // The offsets have no float field of their own but still go through the range check.
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET: break;
    default: mixer_set_error(context, AL_INVALID_ENUM); return;
    }
    if (!in_range(value, low, high)) {  // NaN fails too
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    switch (param) {
    // A pitch that passes the range check but lies below MIXER_MIN_PITCH is raised to it, not
    // refused.
    case AL_PITCH: *field = std::fmax(value, MIXER_MIN_PITCH); break;
    case AL_SEC_OFFSET:
        // Seconds need the buffer's rate, so without a current buffer the call changes nothing.
        // Half a second at 44100 Hz gives frame 22050; the product is formed in double to keep
        // large positions exact.
        if (source->current_buffer)
            source->play_position =
                whole_frames(static_cast<double>(source->current_buffer->frequency) * value);
        break;
    case AL_SAMPLE_OFFSET: source->play_position = whole_frames(value); break;
    // Accepted without effect, and the getters answer 0 for it.
    case AL_BYTE_OFFSET: break;
    default: *field = value; break;
    }
}

void mixer_source_get_float(int32_t id, int32_t param, float* out) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (!out) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    MixerSource* source = mixer_find_source(context, id);
    if (!source) {
        mixer_set_error(context, AL_INVALID_NAME);
        return;
    }
    // Only a playing or paused source reports its sample offset; in other states it reads 0 even
    // if a position is stored.
    const bool active = source->state == AL_PLAYING || source->state == AL_PAUSED;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = source->cone_inner_angle; break;
    case AL_CONE_OUTER_ANGLE: *out = source->cone_outer_angle; break;
    case AL_PITCH: *out = source->pitch; break;
    case AL_GAIN: *out = source->applied_gain; break;
    case AL_MIN_GAIN: *out = source->min_gain; break;
    case AL_MAX_GAIN: *out = source->max_gain; break;
    case AL_REFERENCE_DISTANCE: *out = source->reference_distance; break;
    case AL_ROLLOFF_FACTOR: *out = source->rolloff_factor; break;
    case AL_CONE_OUTER_GAIN: *out = source->cone_outer_gain; break;
    case AL_MAX_DISTANCE: *out = source->max_distance; break;
    case MIXER_SOURCE_DOPPLER_FACTOR: *out = source->doppler_factor; break;
    // Frame 22050 of a 44100 Hz buffer reads as 0.5. Unlike the sample offset, this depends on a
    // current buffer and not on the state.
    case AL_SEC_OFFSET:
        *out = source->current_buffer ? static_cast<float>(source->play_position) /
                                            static_cast<float>(source->current_buffer->frequency)
                                      : 0.0f;
        break;
    case AL_SAMPLE_OFFSET: *out = active ? static_cast<float>(source->play_position) : 0.0f; break;
    case AL_BYTE_OFFSET: *out = 0.0f; break;
    default: mixer_set_error(context, AL_INVALID_ENUM); break;
    }
}

void mixer_source_set_int(int32_t id, int32_t param, int32_t value) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // These two switches take exactly 0 or 1, while MIXER_SOURCE_DIRECT below treats every
        // non-zero value as on.
        if (value != 0 && value != 1) {
            mixer_set_error(context, AL_INVALID_VALUE);
            return;
        }
        (param == AL_LOOPING ? source->looping : source->relative) = value != 0;
        break;
    case AL_BUFFER: {
        // A playing or paused source keeps its buffer; it must be stopped before another can be
        // attached.
        if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
            mixer_set_error(context, AL_INVALID_VALUE);
            return;
        }
        // Id 0 finds nothing, so it detaches the buffer; an id that does not exist has the same
        // effect.
        MixerBuffer* buffer = mixer_find_buffer(context, value);
        // The previous attachment gives up its use; the new one takes one.
        release_buffer_use(source->attached);
        source->attached = buffer;
        source->current_buffer = buffer;
        if (buffer) {
            ++buffer->in_use;
            source->play_position = static_cast<uint32_t>(buffer->loop_start);
        } else {
            source->buffers_processed = 0;
            source->play_position = 0;
        }
        // Clears the part of a frame carried from the old buffer, so the new position is a whole
        // frame.
        source->fraction = 0;
        break;
    }
    case AL_DISTANCE_MODEL: source->distance_model = value; break;
    case MIXER_SOURCE_DIRECT: source->direct = value != 0; break;
    default: mixer_set_error(context, AL_INVALID_ENUM); break;
    }
}

void mixer_source_get_int(int32_t id, int32_t param, int32_t* out) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (!out) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    MixerSource* source = mixer_find_source(context, id);
    if (!source) {
        mixer_set_error(context, AL_INVALID_NAME);
        return;
    }
    // Float properties read as integers truncate toward zero, saturating at the int range.
    auto truncate = [](float value) -> int32_t {
        if (!(value == value)) return 0;
        // As a float, 2147483647 rounds up to 2147483648, the first value that no longer fits, so
        // the comparison catches exactly what the cast could not hold. In between, -1.9 becomes
        // -1.
        if (value >= 2147483647.0f) return INT32_MAX;
        if (value <= -2147483648.0f) return INT32_MIN;
        return static_cast<int32_t>(value);
    };
    const bool active = source->state == AL_PLAYING || source->state == AL_PAUSED;
    switch (param) {
    case AL_SOURCE_RELATIVE: *out = source->relative ? 1 : 0; break;
    case AL_CONE_INNER_ANGLE: *out = truncate(source->cone_inner_angle); break;
    case AL_CONE_OUTER_ANGLE: *out = truncate(source->cone_outer_angle); break;
    case AL_LOOPING: *out = source->looping ? 1 : 0; break;
    // Answers whether there is a current buffer, as 1 or 0, and not its id.
    case AL_BUFFER: *out = source->current_buffer ? 1 : 0; break;
    case AL_SOURCE_STATE: *out = source->state; break;
    case AL_BUFFERS_QUEUED: *out = source->buffers_queued; break;
    case AL_BUFFERS_PROCESSED: *out = source->buffers_processed; break;
    case AL_REFERENCE_DISTANCE: *out = truncate(source->reference_distance); break;
    case AL_ROLLOFF_FACTOR: *out = truncate(source->rolloff_factor); break;
    case AL_MAX_DISTANCE: *out = truncate(source->max_distance); break;
    // Integer division gives whole seconds: frame 110250 at 44100 Hz reads as 2.
    case AL_SEC_OFFSET:
        *out = source->current_buffer
                   ? static_cast<int32_t>(source->play_position /
                                          static_cast<uint32_t>(source->current_buffer->frequency))
                   : 0;
        break;
    // The position is unsigned and can exceed the int range, so it is capped before the cast and
    // does not turn negative.
    case AL_SAMPLE_OFFSET:
        *out = active ? static_cast<int32_t>(std::min<uint32_t>(source->play_position, INT32_MAX))
                      : 0;
        break;
    case AL_BYTE_OFFSET: *out = 0; break;
    case AL_SOURCE_TYPE: *out = source->source_type; break;
    case MIXER_SOURCE_DOPPLER_FACTOR: *out = truncate(source->doppler_factor); break;
    case AL_DISTANCE_MODEL: *out = source->distance_model; break;
    default: mixer_set_error(context, AL_INVALID_ENUM); break;
    }
}

void mixer_source_set_vec3(int32_t id, int32_t param, float x, float y, float z) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    // Picks the array to write; direction exists for sources only, the listener has an orientation
    // instead.
    float* target = param == AL_POSITION    ? source->position
                    : param == AL_DIRECTION ? source->direction
                    : param == AL_VELOCITY  ? source->velocity
                                            : nullptr;
    if (!target) {
        mixer_set_error(context, AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void mixer_source_play(int32_t id) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    // Read before it is overwritten, because it decides whether to resume or restart.
    const int32_t previous = source->state;
    source->state = AL_PLAYING;
    // Takes the context's mask of this moment, replacing one set earlier with
    // mixer_source_set_group.
    source->group_mask = context->play_group_mask;
    source->play_time_us = mixer_frame_time_us();
    source->just_started = true;
    // Only a paused source goes on from where it was. Playing one that is already playing starts
    // it again from frame 0.
    if (previous != AL_PAUSED) {
        source->play_position = 0;
        source->fraction = 0;
    }
    source->frames_to_mix = 0;
}

void mixer_source_pause(int32_t id) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // Position and fraction are left alone, which is what lets mixer_source_play carry on from
    // here.
    if (MixerSource* source = mixer_find_source(context, id)) source->state = AL_PAUSED;
}

void mixer_source_stop(int32_t id) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    if (MixerSource* source = mixer_find_source(context, id)) {
        source->state = AL_STOPPED;
        // A stopped source counts its whole queue as processed, so all of it can be unqueued: with
        // 4 queued and 1 processed, the processed count becomes 4.
        source->buffers_processed = source->buffers_queued;
    }
}

void mixer_source_queue_buffers(int32_t id, int32_t n, const int32_t* ids) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0 || !ids) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    // The queue links live in the buffer: a buffer already in a queue (or listed twice) would
    // turn the queue into a loop, so such a call is refused whole.
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* buffer = mixer_find_buffer(context, ids[i]);
        if (!buffer) continue;
        bool repeated = buffer->queued_on != nullptr;
        // Looks for the same id earlier in this call: in 7, 8, 7 the third entry matches the first
        // and the call is refused.
        for (int32_t j = 0; j < i && !repeated; ++j) repeated = ids[j] == ids[i];
        if (repeated) {
            mixer_set_error(context, AL_INVALID_VALUE);
            return;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* buffer = mixer_find_buffer(context, ids[i]);
        if (!buffer) continue;
        buffer->queue_prev = source->queue_tail;
        buffer->queue_next = nullptr;
        if (source->queue_tail)
            source->queue_tail->queue_next = buffer;
        else
            source->queue_head = buffer;
        source->queue_tail = buffer;
        buffer->queued_on = source;
        // The queue holds a use of the buffer, which keeps mixer_buffers_delete from freeing it
        // and mixer_buffer_set_data from replacing its samples.
        ++buffer->in_use;
        ++source->buffers_queued;
    }
    // A source with nothing current starts at the head of its queue; otherwise the current buffer
    // stays and the new ones wait behind it.
    if (!source->current_buffer) source->current_buffer = source->queue_head;
}

void mixer_source_unqueue_buffers(int32_t id, int32_t n, int32_t* ids_out) {
    MixerContext* context = mixer_context_current();
    if (!context || n <= 0) return;
    Guard guard(context->lock);
    MixerSource* source = mixer_find_source(context, id);
    if (!source) return;
    // Only processed buffers may leave, and a request for more is refused whole instead of being
    // answered in part.
    if (!ids_out || n > source->buffers_processed) {
        mixer_set_error(context, AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Buffers leave from the head, so the ids come out in the order they were queued.
        MixerBuffer* buffer = source->queue_head;
        if (!buffer) {  // counts out of step with the queue: take no more
            ids_out[i] = 0;
            continue;
        }
        source->queue_head = buffer->queue_next;
        if (source->queue_head)
            source->queue_head->queue_prev = nullptr;
        else
            source->queue_tail = nullptr;
        buffer->queue_next = buffer->queue_prev = nullptr;
        buffer->queued_on = nullptr;
        // Gives back the use taken when the buffer was queued; if no other is left, it can be
        // refilled or deleted.
        release_buffer_use(buffer);
        // Without this the source would keep pointing at a buffer that may now be deleted.
        if (source->current_buffer == buffer) source->current_buffer = nullptr;
        ids_out[i] = buffer->id;
    }
    // Both counts fall together: with 5 queued and 3 processed, taking 2 leaves 3 and 1.
    source->buffers_queued -= n;
    source->buffers_processed -= n;
}

void mixer_source_set_group(int32_t id, int32_t mask) {
    MixerContext* context = mixer_context_current();
    if (!context) return;
    Guard guard(context->lock);
    // Lasts until the next mixer_source_play, which stamps the context's mask again, so a separate
    // group has to be set after playing.
    if (MixerSource* source = mixer_find_source(context, id)) source->group_mask = mask;
}
