// audio/mixer/mixer_render.cpp: rendering one output period of every playing source into the
// device's sample memory, and advancing the sources by that period.
#include "audio/mixer/mixer_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_spatial.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace {

// Used by the mixing thread only (one device at a time).
float* g_mix = nullptr;
// Both capacities count floats, not bytes, and only ever grow, so once a period size has been
// seen, later periods of that size allocate nothing.
size_t g_mix_capacity = 0;  // floats
float* g_scratch = nullptr;
size_t g_scratch_capacity = 0;
// Time at which the last render finished. The next render reads it to place a freshly played
// source inside its period. It is atomic because the accessor below takes no lock.
std::atomic<int64_t> g_last_mix_us{0};
bool g_growth_failure_logged = false;

// Bounds the stack array of sources in mixer_render. Playing sources past this count in list order
// go unheard for that period, yet mixer_advance still moves them.
constexpr int MAX_MIXED_SOURCES = 256;

// On failure the old array and its capacity stay as they were, because a failed realloc leaves the
// block alone. A later, smaller request can therefore still succeed. Zero floats succeed without
// allocating, so the array may still be null afterwards.
bool ensure(float*& array, size_t& capacity, size_t floats) {
    if (floats <= capacity) return true;
    void* grown = mem_realloc(array, floats * sizeof(float));
    if (!grown) return false;
    array = static_cast<float*>(grown);
    capacity = floats;
    return true;
}

// A buffer the resamplers can read: data present, 1 or 2 channels of 1, 2 or 4 bytes.
bool mixable(const MixerBuffer* buffer, int32_t channels, int32_t bytes) {
    // The frame count check matters because the resamplers read the current frame before testing
    // for the end.
    return buffer && buffer->data && buffer->frame_count > 0 &&
           mixer_format_channels(buffer->format) == channels &&
           mixer_format_bytes(buffer->format) == bytes;
}

// Brings `frame` back inside `buffer`, looping within it or stepping along the source's queue,
// the same way for the resamplers and the advance. False when the data ran out; a looping
// source whose buffer holds no frames runs out too.
bool wrap_position(const MixerSource* source, const MixerBuffer*& buffer, uint64_t& frame) {
    // A negative frame count is treated as zero, so the unsigned comparison cannot mistake it for
    // a huge length.
    while (frame >= static_cast<uint64_t>(std::max(buffer->frame_count, 0))) {
        const int64_t count = buffer->frame_count;
        if (source->looping) {
            const int64_t start = std::clamp<int64_t>(buffer->loop_start, 0, std::max<int64_t>(count - 1, 0));
            const int64_t span = count - start;
            if (span <= 0) return false;
            // Overshoot is folded over the loop span, not the whole buffer. With loop_start 100
            // and 1000 frames, frame 1050 becomes 100 + (950 mod 900) = 150. The modulo also
            // handles a step that passes the loop several times.
            frame = static_cast<uint64_t>(start) + (frame - static_cast<uint64_t>(start)) % static_cast<uint64_t>(span);
            return true;
        }
        // The queue links mean something only while this source's queue holds the buffer. A buffer
        // attached singly, or queued on another source, has no successor here.
        const MixerBuffer* next = buffer->queued_on == source ? buffer->queue_next : nullptr;
        if (!next) return false;
        frame = frame - static_cast<uint64_t>(std::max<int64_t>(count, 0)) +
                static_cast<uint64_t>(std::max(next->loop_start, 0));
        buffer = next;
    }
    return true;
}

template <typename T>
float sample_value(const uint8_t* data, uint64_t index);
template <>
float sample_value<uint8_t>(const uint8_t* data, uint64_t index) {
    // Unsigned 8-bit audio is centred on 128, so that byte value becomes 0.0 before scaling.
    return (static_cast<float>(data[index]) - 128.0f) * MIXER_SCALE8;
}
template <>
float sample_value<int16_t>(const uint8_t* data, uint64_t index) {
    int16_t s;
    // The copy avoids an unaligned or wrongly typed read, since the data is only known to be
    // bytes. The index counts samples, so stereo callers multiply the frame by 2 first.
    std::memcpy(&s, data + index * 2, 2);
    return static_cast<float>(s) * MIXER_SCALE16;
}
template <>
float sample_value<float>(const uint8_t* data, uint64_t index) {
    float s;
    std::memcpy(&s, data + index * 4, 4);
    return s;
}

// The frame interpolated towards: the next one in the buffer, the loop start when looping
// past the end, else the current frame again.
uint64_t next_frame(const MixerSource* source, const MixerBuffer* buffer, uint64_t frame) {
    if (frame + 1 < static_cast<uint64_t>(buffer->frame_count)) return frame + 1;
    if (source->looping) {
        const MixerBuffer* b = buffer;
        uint64_t f = frame + 1;
        // For a 1000-frame buffer looping from 100, frame 999 interpolates towards frame 100, so
        // the loop joins without a step. The search works on copies, leaving the caller's buffer
        // and frame alone.
        if (wrap_position(source, b, f) && b == buffer) return f;
    }
    return frame;
}

// Linear resampler of one buffer layout: reads the source's position without changing it.
template <int Channels, typename T>
int32_t resample(float* scratch, int32_t frames, const MixerBuffer* buffer,
                 const MixerSource* source, uint32_t step) {
    // Position, fraction and the buffer pointer are local copies. Several reads of the same period
    // would give the same samples until mixer_advance moves the source.
    uint64_t frame = source->play_position;
    uint32_t fraction = source->fraction & (MIXER_FRACTION_ONE - 1);
    // The wrap comes first, because the stored position may already lie in a later queued buffer
    // and it is that buffer whose layout must match. Returning 0 leaves the source silent for the
    // period.
    if (!wrap_position(source, buffer, frame) || !mixable(buffer, Channels, sizeof(T))) return 0;
    uint64_t next = next_frame(source, buffer, frame);
    for (int32_t i = 0; i < frames; ++i) {
        const float t = static_cast<float>(fraction) * (1.0f / MIXER_FRACTION_ONE);
        for (int c = 0; c < Channels; ++c) {
            const float a = sample_value<T>(buffer->data, frame * Channels + c);
            const float b = sample_value<T>(buffer->data, next * Channels + c);
            scratch[i * Channels + c] = (1.0f - t) * a + t * b;
        }
        // Fixed-point stepping: whole frames carry out of the fraction into the position. At a
        // step of half MIXER_FRACTION_ONE, each source frame is left after two output frames, the
        // second one interpolated halfway.
        fraction += step;
        frame += fraction >> MIXER_FRACTION_BITS;
        fraction &= MIXER_FRACTION_ONE - 1;
        if (frame >= static_cast<uint64_t>(buffer->frame_count)) {
            // Another queued buffer must have the same layout to be read by this routine.
            if (!wrap_position(source, buffer, frame) || !mixable(buffer, Channels, sizeof(T)))
                return i + 1;
        }
        // Recomputed after any wrap, since both the frame and the buffer it refers to may have
        // changed.
        next = next_frame(source, buffer, frame);
    }
    return frames;
}

using Resampler = int32_t (*)(float*, int32_t, const MixerBuffer*, const MixerSource*, uint32_t);

// Picks the routine by channel count and sample width alone. Null means the layout cannot be
// mixed, and the caller must test for it before calling.
Resampler resampler_for(const MixerBuffer* buffer) {
    const int32_t channels = mixer_format_channels(buffer->format);
    const int32_t bytes = mixer_format_bytes(buffer->format);
    if (channels == 1) {
        if (bytes == 1) return resample<1, uint8_t>;
        if (bytes == 2) return resample<1, int16_t>;
        if (bytes == 4) return resample<1, float>;
    } else if (channels == 2) {
        if (bytes == 1) return resample<2, uint8_t>;
        if (bytes == 2) return resample<2, int16_t>;
        if (bytes == 4) return resample<2, float>;
    }
    return nullptr;
}

void write_output(const AudioOutputDevice* device, void* output, size_t samples) {
    const int32_t bytes = mixer_format_bytes(device->format);
    if (bytes == 4) {
        // Float output is copied as mixed, without limiting, so a sum of loud sources can exceed
        // 1.0 here.
        std::memcpy(output, g_mix, samples * sizeof(float));
    } else if (bytes == 2) {
        int16_t* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < samples; ++i) {
            // Clamping must precede the cast, because converting an out-of-range float to int16_t
            // is undefined. The cast then drops the fractional part.
            const float v = std::clamp(g_mix[i] * MIXER_FULL_SCALE16, -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(v);
        }
    }
}

void write_silence(const AudioOutputDevice* device, void* output, size_t samples) {
    const int32_t bytes = mixer_format_bytes(device->format);
    // All-zero bytes are silence for both signed 16-bit and float samples, so one memset serves
    // both.
    if (bytes == 2 || bytes == 4) std::memset(output, 0, samples * static_cast<size_t>(bytes));
}

}  // namespace

bool mixer_reserve(int32_t channels, int32_t frames) {
    // An empty period needs no memory and counts as success.
    if (channels <= 0 || frames <= 0) return true;
    const size_t mix = static_cast<size_t>(channels) * static_cast<size_t>(frames);
    // Two channels is the widest layout the resamplers write, so this covers mono and stereo
    // sources alike. These arrays have no lock of their own, so the call must not overlap a
    // render.
    const size_t scratch = 2 * static_cast<size_t>(frames);
    return ensure(g_mix, g_mix_capacity, mix) && ensure(g_scratch, g_scratch_capacity, scratch);
}

// Inspection for tests and the profiler; mixing never reads it.
int64_t mixer_last_mix_time_us() { return g_last_mix_us.load(); }

// Source frames to move per output frame, in fixed point. A 22050 Hz buffer on a 44100 Hz device
// at pitch 1 gives half of MIXER_FRACTION_ONE. Render and advance both use this function, so what
// is heard and how far the source moves agree.
uint32_t mixer_resample_step(const MixerSource* source, const MixerBuffer* buffer,
                             const AudioOutputDevice* device) {
    if (!buffer || device->frequency <= 0) return 0;
    const float step = source->doppler_pitch * source->pitch * static_cast<float>(buffer->frequency) /
                       static_cast<float>(device->frequency) * static_cast<float>(MIXER_FRACTION_ONE);
    // Written as a negated comparison so that NaN also yields 0, which holds the source on its
    // current frame.
    if (!(step > 0.0f)) return 0;
    if (step >= static_cast<float>(MIXER_MAX_STEP)) return MIXER_MAX_STEP;
    return static_cast<uint32_t>(step);
}

// Weight of one side of a stereo source in one device channel. On 6 channels, the left side goes
// fully to 0 and 4, and at MIXER_DOWNMIX to 2 and 3, which the right side shares. Channel counts
// not listed give 0, so stereo sources are silent on them.
float mixer_remix_gain(int32_t device_channels, int32_t source_channel, int32_t device_channel) {
    if (source_channel < 0 || source_channel > 1) return 0.0f;
    const bool left = source_channel == 0;
    switch (device_channels) {
    case 1: return device_channel == 0 ? MIXER_DOWNMIX : 0.0f;
    case 2: return device_channel == (left ? 0 : 1) ? 1.0f : 0.0f;
    case 4:
        if (device_channel == (left ? 0 : 1) || device_channel == (left ? 2 : 3)) return 1.0f;
        return 0.0f;
    case 6:
        if (device_channel == (left ? 0 : 1) || device_channel == (left ? 4 : 5)) return 1.0f;
        if (device_channel == 2 || device_channel == 3) return MIXER_DOWNMIX;
        return 0.0f;
    case 8:
        if (device_channel == (left ? 0 : 1) || device_channel == (left ? 4 : 5) ||
            device_channel == (left ? 6 : 7))
            return 1.0f;
        if (device_channel == 2 || device_channel == 3) return MIXER_DOWNMIX;
        return 0.0f;
    default: return 0.0f;
    }
}

void mixer_channel_remix(int32_t source_channels, const float* scratch, int32_t device_channels,
                         float* mix, const float* current, const float* target,
                         int32_t ramp_length, int32_t frame_offset, int32_t frame_count) {
    // The gain arrays hold MIXER_MAX_CHANNELS entries, so further device channels receive nothing,
    // while the frame stride stays device_channels.
    const int32_t outputs = std::min(device_channels, MIXER_MAX_CHANNELS);
    for (int32_t i = 0; i < source_channels; ++i) {
        for (int32_t j = 0; j < outputs; ++j) {
            // A mono source is placed by its per-channel gains alone, while a stereo one is also
            // weighted by side.
            const float m = source_channels == 1 ? 1.0f : mixer_remix_gain(device_channels, i, j);
            const float start = current[j] * m;
            const float end = target[j] * m;
            const float step = ramp_length > 0 ? (end - start) / static_cast<float>(ramp_length) : 0.0f;
            float g = start;
            int32_t frame = frame_offset;
            // Changes too small to hear as a jump skip the ramp and use the starting gain
            // throughout. A ramp from 0.2 to 0.6 over 4 frames applies 0.2, 0.3, 0.4 and 0.5, and
            // the next period begins at 0.6.
            if (std::fabs(step) > MIXER_RAMP_THRESHOLD) {
                const int32_t ramped = std::min(frame_count, ramp_length);
                for (; frame < ramped; ++frame) {
                    mix[frame * device_channels + j] += g * scratch[frame * source_channels + i];
                    g += step;
                }
                // Setting the exact target drops the rounding gathered by repeated addition before
                // the remaining frames use it.
                if (ramped == ramp_length) g = end;
            }
            if (std::fabs(g) > MIXER_GAIN_THRESHOLD)
                for (; frame < frame_count; ++frame)
                    mix[frame * device_channels + j] += g * scratch[frame * source_channels + i];
        }
    }
}

void mixer_render(AudioOutputDevice* device, void* output, int32_t frames) {
    MixerContext* context = mixer_context_current();
    if (!context || !device || !output || frames <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(context->lock);

    const int32_t channels = device->output_channels;
    const size_t samples = static_cast<size_t>(std::max(channels, 0)) * static_cast<size_t>(frames);
    MixerSource* mixed[MAX_MIXED_SOURCES];
    int count = 0;
    int32_t widest = 1;
    // Sources are collected before mixing because the scratch size depends on the widest one.
    for (MixerSource* s = context->source_head; s && count < MAX_MIXED_SOURCES; s = s->next) {
        if (s->state != AL_PLAYING || !s->current_buffer || !(s->group_mask & device->group_mask))
            continue;
        mixed[count++] = s;
        widest = std::max(widest, mixer_format_channels(s->current_buffer->format));
    }
    widest = std::min(widest, 2);  // only mono and stereo buffers are resampled

    if (!ensure(g_mix, g_mix_capacity, samples) ||
        !ensure(g_scratch, g_scratch_capacity, static_cast<size_t>(widest) * frames)) {
        if (!g_growth_failure_logged && g_log_error) {
            g_log_error->print("Audio mixer: no memory for a period of %d frames; output is silent\n",
                               frames);
            g_growth_failure_logged = true;
        }
        // The device still gets defined samples when memory runs out, and the mix time is stamped
        // as usual.
        write_silence(device, output, samples);
        g_last_mix_us.store(time_now_us());
        return;
    }
    // Sources add into the mix, so it must start at zero. The test avoids passing a null array
    // when there are no output channels.
    if (samples) std::memset(g_mix, 0, samples * sizeof(float));

    const int64_t last_mix = g_last_mix_us.load();
    for (int n = 0; n < count; ++n) {
        MixerSource* source = mixed[n];
        int32_t start = 0;
        source->frames_to_mix = 0;
        if (source->play_position == 0 && last_mix > 0) {
            // Only a stamp shortly after the last mix can give an offset inside the period;
            // anything else (an unset stamp of 0 included) mixes the whole period.
            int64_t delta = 0;
            int64_t offset = 0;
            // The subtraction and the limit on delta keep the product from overflowing. A source
            // stamped 5000 us after the last mix at 48000 Hz starts 240 frames in, so a 1024-frame
            // period mixes 784 frames of it.
            if (!__builtin_sub_overflow(source->play_time_us, last_mix, &delta) && delta > 0 &&
                delta < INT64_MAX / std::max(device->frequency, 1))
                offset = delta * device->frequency / 1000000;
            if (offset > 0 && offset < frames) {
                start = static_cast<int32_t>(offset);
                // Leaves a note for mixer_advance to move this source by the shortened length.
                // Zero stands for the full period.
                source->frames_to_mix = frames - start;
            }
        }
        const int32_t length = frames - start;
        const bool just_started = source->just_started;
        if (just_started) {
            // A new source takes its gains at once. Otherwise it would ramp from whatever its
            // previous playback left in current_gains.
            source->applied_gain = source->target_gain;
            float gains[SPATIAL_OUTPUTS];
            mixer_source_spatialize(source, context, device, source->target_gain, gains);
            std::memcpy(source->current_gains, gains, sizeof source->current_gains);
            // Entry 9 follows the nine channel gains and carries the pitch.
            source->current_pitch = gains[9];
            source->just_started = false;
        }
        float targets[SPATIAL_OUTPUTS];
        mixer_source_spatialize(source, context, device, source->target_gain, targets);

        const MixerBuffer* buffer = source->current_buffer;
        Resampler resampler = resampler_for(buffer);
        if (!resampler) {
            if (g_log_debug)
                g_log_debug->print("Audio mixer: source %d has a buffer of %d channels x %d bytes that cannot be mixed\n",
                                   source->id, mixer_format_channels(buffer->format),
                                   mixer_format_bytes(buffer->format));
            continue;
        }
        // Must be stored before the step is computed. It also stays on the source so that
        // mixer_advance derives the same step.
        source->doppler_pitch = targets[9];
        const uint32_t step = mixer_resample_step(source, buffer, device);
        const int32_t written = std::min(resampler(g_scratch, length, buffer, source, step), length);
        // The mix pointer is shifted by the start offset while scratch is read from its beginning.
        // The ramp spans the requested length even if the data ran out earlier, and a new source
        // gets no ramp.
        mixer_channel_remix(mixer_format_channels(buffer->format), g_scratch, channels,
                            g_mix + static_cast<size_t>(start) * channels, source->current_gains,
                            targets, just_started ? 0 : length, 0, written);
        std::memcpy(source->current_gains, targets, sizeof source->current_gains);
        source->current_pitch = targets[9];
        source->applied_gain = source->target_gain;
    }
    write_output(device, output, samples);
    g_last_mix_us.store(time_now_us());
}

// Call it after mixer_render for the same period, since it uses the pitch and frames_to_mix stored
// there. The group mask is not consulted, so sources this device does not play move on too.
void mixer_advance(AudioOutputDevice* device, int32_t frames) {
    MixerContext* context = mixer_context_current();
    if (!context || !device || frames <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(context->lock);
    for (MixerSource* source = context->source_head; source; source = source->next) {
        if (source->state != AL_PLAYING || !source->current_buffer) continue;
        const int32_t n = source->frames_to_mix > 0 ? source->frames_to_mix : frames;
        source->frames_to_mix = 0;
        const uint32_t step = mixer_resample_step(source, source->current_buffer, device);
        // 64-bit arithmetic keeps the product of step and frames whole. A step of half
        // MIXER_FRACTION_ONE over 784 frames moves 392 source frames.
        const uint64_t units = static_cast<uint64_t>(source->fraction) + static_cast<uint64_t>(step) * static_cast<uint64_t>(n);
        uint64_t position = static_cast<uint64_t>(source->play_position) + (units >> MIXER_FRACTION_BITS);
        source->fraction = static_cast<uint32_t>(units & (MIXER_FRACTION_ONE - 1));

        const MixerBuffer* buffer = source->current_buffer;
        const bool has_queue = source->queue_head != nullptr;
        while (position >= static_cast<uint64_t>(std::max(buffer->frame_count, 0))) {
            const MixerBuffer* before = buffer;
            // Looping repeats the current buffer and never moves along the queue. An empty buffer
            // cannot loop, so it falls through to the queue step or the stop.
            if (source->looping && buffer->frame_count > 0) {
                wrap_position(source, buffer, position);
                break;
            }
            const MixerBuffer* next = (has_queue && buffer->queued_on == source) ? buffer->queue_next : nullptr;
            if (next) {
                position -= static_cast<uint64_t>(std::max(buffer->frame_count, 0));
                buffer = next;
                source->buffers_processed += 1;
                continue;
            }
            // Out of data: a queued source ends with no current buffer, a single one keeps it.
            if (has_queue && before->queued_on == source) {
                source->buffers_processed += 1;
                // With no current buffer, the finished source is passed over by both render and
                // advance.
                buffer = nullptr;
            }
            position = 0;
            source->fraction = 0;
            source->state = AL_STOPPED;
            break;
        }
        // The pointer was const only for wrap_position. It comes from the source's own mutable
        // links, so the cast restores its real type.
        source->current_buffer = const_cast<MixerBuffer*>(buffer);
        // Positions past 32 bits saturate instead of wrapping round to an early frame.
        source->play_position = static_cast<uint32_t>(std::min<uint64_t>(position, 0xFFFFFFFFu));
    }
}
