// audio/mixer/mixer_spatial.cpp: speaker arrangements, the panning table, the speaker layout
// text, and each source's channel gains and doppler pitch.
#include "audio/mixer/mixer_spatial.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "runtime/log.h"

namespace {

// Turns a device format and the optional speaker layout text into a table of speaker gains per
// direction, then uses that table to give a source its channel gains and doppler pitch.
// mixer_panning_init picks an arrangement, applies the layout text, sorts the speakers by angle
// and fills device->panning and device->speaker_channels. mixer_source_spatialize reads both, so
// the init must have run on the device first. The direction index it computes must stay the
// inverse of mixer_direction_angle, which the table was built with. The layout text is shared
// state behind g_layout_lock and reaches a device only when its table is built.
constexpr float PI_FLOAT = 3.14159265358979f;
constexpr float DEG30 = 0.52359878f;
constexpr float DEG45 = 0.78539816f;
constexpr float DEG110 = 1.9198622f;
constexpr float DEG135 = 2.3561945f;
constexpr float DEG150 = 2.6179939f;

// Only a prefix for the parser's debug messages; no lookup is done with it here.
constexpr const char* LAYOUT_SETTING_NAME = "speaker_layout";

std::mutex g_layout_lock;
std::string g_layout_text;

// One speaker arrangement: channel ids while building (panned speakers first, the
// low-frequency channel last), their angles, and the interleaved channel order of the output.
struct Arrangement {
    int32_t channels;
    // Number of leading build entries that take part in panning. It is one less than channels
    // where a low-frequency channel exists (5.1: 6 and 5), otherwise equal.
    int32_t panned;
    int32_t build[SPEAKER_IDS];
    // Radians from straight ahead, positive to the right. The first `panned` entries must ascend,
    // because the pair search in mixer_panning_init walks neighbours; the trailing 0 of a
    // low-frequency channel is never read as a direction.
    float angles[SPEAKER_IDS];
    int32_t output[SPEAKER_IDS];  // all -1: keep the building table
};

// Output channel orders are SDL's interleaved orders: quad FL FR BL BR; 5.1 FL FR FC LFE BL BR;
// 6.1 FL FR FC LFE BC SL SR; 7.1 FL FR FC LFE BL BR SL SR.
constexpr Arrangement MONO_ARRANGEMENT = {1, 1, {2}, {0}, {-1}};
constexpr Arrangement STEREO = {2, 2, {0, 1}, {-PI_FLOAT / 2, PI_FLOAT / 2}, {-1}};
// build runs round the listener from back left to back right, while output gives the order of the
// samples in a frame. The two lists must name the same ids, or a channel would read a panning
// entry that is never filled.
constexpr Arrangement QUAD = {4, 4, {4, 0, 1, 5}, {-DEG135, -DEG45, DEG45, DEG135},
                               {0, 1, 4, 5}};
constexpr Arrangement k51 = {6, 5, {4, 0, 2, 1, 5, 3},
                             {-DEG110, -DEG30, 0, DEG30, DEG110, 0}, {0, 1, 2, 3, 4, 5}};
constexpr Arrangement k61 = {7, 6, {7, 0, 2, 1, 8, 6, 3},
                             {-PI_FLOAT / 2, -DEG30, 0, DEG30, PI_FLOAT / 2, PI_FLOAT, 0},
                             {0, 1, 2, 3, 6, 7, 8}};
constexpr Arrangement k71 = {8, 7, {4, 7, 0, 2, 1, 8, 5, 3},
                             {-DEG150, -PI_FLOAT / 2, -DEG30, 0, DEG30, PI_FLOAT / 2, DEG150, 0},
                             {0, 1, 2, 3, 4, 5, 7, 8}};

// Only the channel layout matters here, so the sample types of one layout share an arrangement. An
// unknown format gives null, which mixer_panning_init turns into a device with 0 output channels.
const Arrangement* arrangement_for(int32_t format) {
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case MIXER_FORMAT_MONO_FLOAT32: return &MONO_ARRANGEMENT;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case MIXER_FORMAT_STEREO_FLOAT32: return &STEREO;
    case MIXER_FORMAT_QUAD8:
    case MIXER_FORMAT_QUAD16:
    case MIXER_FORMAT_QUAD32: return &QUAD;
    case MIXER_FORMAT_51CHN8:
    case MIXER_FORMAT_51CHN16:
    case MIXER_FORMAT_51CHN32: return &k51;
    case MIXER_FORMAT_61CHN8:
    case MIXER_FORMAT_61CHN16:
    case MIXER_FORMAT_61CHN32: return &k61;
    case MIXER_FORMAT_71CHN8:
    case MIXER_FORMAT_71CHN16:
    case MIXER_FORMAT_71CHN32: return &k71;
    default: return nullptr;
    }
}

struct SpeakerName {
    const char* name;
    int32_t channel;
};

// Id 3, the low-frequency channel, has no name here, so the layout text cannot give it an angle.
constexpr SpeakerName SPEAKER_NAMES[] = {
    {"front_left", 0},   {"fl", 0}, {"front_right", 1},  {"fr", 1},
    {"front_center", 2}, {"fc", 2}, {"back_left", 4},    {"bl", 4},
    {"back_right", 5},   {"br", 5}, {"back_center", 6},  {"bc", 6},
    {"side_left", 7},    {"sl", 7}, {"side_right", 8},   {"sr", 8},
};

// The match is exact and case-sensitive; -1 means the name is unknown.
int32_t speaker_channel(const char* name) {
    for (const SpeakerName& entry : SPEAKER_NAMES)
        if (std::strcmp(entry.name, name) == 0) return entry.channel;
    return -1;
}

// A zero vector is left as it is, which avoids a division by zero and lets a source sitting on the
// listener pass through.
void normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Projects v on the listener's axes. Forward becomes negative z: with at (0,0,-1) and up (0,1,0),
// a point 5 ahead stays (0,0,-5). The result is built in a separate array because each component
// needs the whole of the old v.
void to_listener_space(const float right[3], const float up[3], const float at[3], float v[3]) {
    const float out[3] = {dot(right, v), dot(up, v), -dot(at, v)};
    std::memcpy(v, out, sizeof out);
}

// With ref 1 and roll 1, distance 4 gives 1 / (3 + 1) = 0.25. Unclamped distances below ref can
// make d zero or negative; those fall through to 1.
float inverse_attenuation(float distance, float ref, float roll) {
    if (ref > 0.0f) {
        const float d = (distance - ref) * roll + ref;
        if (d > 0.0f) return ref / d;
    }
    return 1.0f;
}

float linear_attenuation(float distance, float ref, float max, float roll) {
    // Equal limits would divide by zero below.
    if (max == ref) return 1.0f;
    // With ref 1, max 11 and roll 1, distance 6 gives 1 - 5/10 = 0.5. The distance is capped at
    // max even for the unclamped model, so the gain levels off at 1 - roll.
    return 1.0f - roll * (std::min(distance, max) - ref) / (max - ref);
}

float exponent_attenuation(float distance, float ref, float roll) {
    if (distance > 0.0f && ref > 0.0f) return std::pow(distance / ref, -roll);
    return 1.0f;
}

float distance_attenuation(const MixerSource* source, float distance) {
    const float ref = source->reference_distance;
    const float max = source->max_distance;
    const float roll = source->rolloff_factor;
    // std::clamp needs its low bound not above its high one, hence the inner max. When ref exceeds
    // max, the clamped models ignore this value and return 1.
    const float clamped = std::clamp(distance, ref, std::max(ref, max));
    switch (source->distance_model) {
    case AL_INVERSE_DISTANCE: return inverse_attenuation(distance, ref, roll);
    case AL_INVERSE_DISTANCE_CLAMPED:
        return ref <= max ? inverse_attenuation(clamped, ref, roll) : 1.0f;
    case AL_LINEAR_DISTANCE: return linear_attenuation(distance, ref, max, roll);
    case AL_LINEAR_DISTANCE_CLAMPED:
        return ref <= max ? linear_attenuation(clamped, ref, max, roll) : 1.0f;
    case AL_EXPONENT_DISTANCE: return exponent_attenuation(distance, ref, roll);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return ref <= max ? exponent_attenuation(clamped, ref, roll) : 1.0f;
    default: return 1.0f;
    }
}

}  // namespace

void mixer_set_speaker_layout(const char* text) {
    std::lock_guard<std::mutex> guard(g_layout_lock);
    g_layout_text.assign(text ? text : "");
    // The parser works in a 256-byte copy, so 255 characters plus the terminator is the most it
    // can use.
    if (g_layout_text.size() > 255) g_layout_text.resize(255);
}

const char* mixer_speaker_layout() {
    std::lock_guard<std::mutex> guard(g_layout_lock);
    return g_layout_text.c_str();
}

// Angle in radians of table direction p. Each quarter turn takes 128 steps, spaced evenly in |x| /
// (|x| + |z|) rather than in angle: 0 is ahead, 64 is 45 degrees right, 128 is right, 256 is
// behind (-180), 320 is -135 and 384 is left.
float mixer_direction_angle(int p) {
    const float f = static_cast<float>(p);
    if (p < 128) return std::atan(f / (128.0f - f));
    if (p < 256) return PI_FLOAT / 2 + std::atan((f - 128.0f) / (256.0f - f));
    if (p < 384) return std::atan((f - 256.0f) / (384.0f - f)) - PI_FLOAT;
    return std::atan((f - 384.0f) / (512.0f - f)) - PI_FLOAT / 2;
}

// Reads entries such as "fl=-40, fr=40" and overwrites the angles of the speakers found in
// `channels`, then sorts both arrays together. Bad entries are skipped without stopping the rest,
// and a later entry for the same speaker wins. Empty or null text returns before the sort, leaving
// the arrays untouched.
void mixer_speaker_layout_parse(const char* setting_name, const char* text, float* angles,
                                int32_t* channels, int count) {
    if (!text || !*text) return;
    char copy[256];
    // The text is cut up in place below, so a private copy is needed; strncpy adds no terminator
    // when the text fills the space.
    std::strncpy(copy, text, 255);
    copy[255] = '\0';

    char* cursor = copy;
    while (*cursor) {
        char* entry = cursor;
        char* comma = std::strchr(cursor, ',');
        if (comma) {
            *comma = '\0';
            // cursor moves past the separators before the entry is examined, so each `continue`
            // below still makes progress.
            cursor = comma + 1;
            while (*cursor == ',' || std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        } else {
            cursor += std::strlen(cursor);
        }
        char* equals = std::strchr(entry, '=');
        if (!equals || equals == entry) continue;
        *equals = '\0';
        char* end = equals;
        while (end > entry && std::isspace(static_cast<unsigned char>(end[-1]))) *--end = '\0';
        const int32_t channel = speaker_channel(entry);
        if (channel < 0) {
            if (g_log_debug)
                g_log_debug->print("%s: unknown speaker name \"%s\"\n", setting_name, entry);
            continue;
        }
        const char* number = equals + 1;
        while (std::isspace(static_cast<unsigned char>(*number))) ++number;
        // Reading stops at the first character that is not part of a number, so "30deg" gives 30,
        // and text without a number gives 0.
        const long degrees = std::strtol(number, nullptr, 10);
        // A known speaker that this device lacks matches nothing and is dropped without a message.
        // An angle out of range leaves the earlier one in place.
        for (int i = 0; i < count; ++i) {
            if (channels[i] != channel) continue;
            if (degrees >= -180 && degrees <= 180)
                angles[i] = static_cast<float>(degrees) * PI_FLOAT / 180.0f;
            else if (g_log_debug)
                g_log_debug->print("%s: speaker \"%s\" angle %ld is outside -180..180\n",
                                   setting_name, entry, degrees);
            break;
        }
    }
    // Selection sort by ascending angle; ties keep the earlier speaker first.
    for (int i = 0; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j)
            if (angles[j] < angles[smallest]) smallest = j;
        if (smallest != i) {
            // Angle and channel id must move together, or a gain would go to the wrong speaker.
            std::swap(angles[i], angles[smallest]);
            std::swap(channels[i], channels[smallest]);
        }
    }
}

void mixer_panning_init(AudioOutputDevice* device) {
    const Arrangement* arrangement = arrangement_for(device->format);
    // Each direction below writes at most two speakers, so the others rely on this zero fill.
    std::memset(device->panning, 0, sizeof device->panning);
    if (!arrangement) {
        device->output_channels = 0;
        return;
    }
    device->output_channels = arrangement->channels;
    // Local copies, because the layout text may change and reorder them while the arrangements are
    // shared constants.
    float angles[SPEAKER_IDS];
    int32_t table[SPEAKER_IDS];
    for (int i = 0; i < SPEAKER_IDS; ++i) {
        angles[i] = arrangement->angles[i];
        table[i] = i < arrangement->channels ? arrangement->build[i] : 0;
    }
    // Only the panned speakers move; the low-frequency channel stays last.
    if (arrangement->channels >= 2)
        mixer_speaker_layout_parse(LAYOUT_SETTING_NAME, mixer_speaker_layout(), angles, table,
                                   arrangement->panned);

    const int n = arrangement->panned;
    for (int p = 0; p < PANNING_DIRECTIONS; ++p) {
        float* entry = device->panning[p];
        // A single speaker has no neighbour to pan against and takes full gain from each
        // direction.
        if (n == 1) {
            entry[table[0]] = 1.0f;
            continue;
        }
        float theta = mixer_direction_angle(p);
        bool placed = false;
        for (int s = 0; s + 1 < n && !placed; ++s) {
            // The half-open range gives a direction on a speaker to just one pair. Two speakers at
            // the same angle form an empty range, so the division below never has a zero width
            // here.
            if (angles[s] <= theta && theta < angles[s + 1]) {
                // Maps the position between two speakers to 0..90 degrees, so the squares of the
                // two gains add up to 1. On quad, straight ahead lies midway between -45 and 45,
                // so both front speakers get about 0.707.
                const float a = (theta - angles[s]) * (PI_FLOAT / 2) / (angles[s + 1] - angles[s]);
                entry[table[s]] = std::cos(a);
                entry[table[s + 1]] = std::sin(a);
                placed = true;
            }
        }
        if (!placed) {
            // The remaining arc runs from the last speaker round the back to the first. A
            // direction below the first angle gains a full turn to lie on it: on quad, -180
            // becomes 180, midway between 135 and 225, giving both back speakers 0.707.
            if (theta < angles[0]) theta += 2 * PI_FLOAT;
            const float a = (theta - angles[n - 1]) * (PI_FLOAT / 2) / (angles[0] + 2 * PI_FLOAT - angles[n - 1]);
            entry[table[n - 1]] = std::cos(a);
            entry[table[0]] = std::sin(a);
        }
    }
    // Only output[0] is tested, since an initialiser of {-1} leaves the other elements 0. Without
    // an output order, the sorted building table supplies the ids.
    for (int j = 0; j < SPEAKER_IDS; ++j)
        device->speaker_channels[j] =
            j < arrangement->channels
                ? (arrangement->output[0] >= 0 ? arrangement->output[j] : table[j])
                : 0;
}

// Fills out[0] onwards with one gain per device channel in interleaved order, and out[9] with the
// doppler pitch factor. Position and velocity are first brought into listener space; gain follows
// from distance, cone and limits, and is then spread over the speakers.
void mixer_source_spatialize(const MixerSource* source, const MixerContext* context,
                             const AudioOutputDevice* device, float gain,
                             float out[SPATIAL_OUTPUTS]) {
    for (int i = 0; i < SPATIAL_OUTPUTS; ++i) out[i] = 0.0f;
    // A pitch of 1 stands unless the doppler step replaces it; direct sources return before that
    // step.
    out[9] = 1.0f;

    float position[3], direction[3], velocity[3], listener_velocity[3];
    std::memcpy(position, source->position, sizeof position);
    std::memcpy(direction, source->direction, sizeof direction);
    std::memcpy(velocity, source->velocity, sizeof velocity);
    if (!source->relative) {
        float at[3], up[3], right[3];
        std::memcpy(at, context->listener_at, sizeof at);
        std::memcpy(up, context->listener_up, sizeof up);
        normalise(at);
        normalise(up);
        right[0] = at[1] * up[2] - at[2] * up[1];
        right[1] = at[2] * up[0] - at[0] * up[2];
        right[2] = at[0] * up[1] - at[1] * up[0];
        // The cross product of two unit vectors is shorter than 1 when they are not perpendicular,
        // so it needs its own scaling.
        normalise(right);
        // Must come before the rotation, as the listener's position is in world axes. Direction
        // and velocities have no origin and are only rotated.
        for (int i = 0; i < 3; ++i) position[i] -= context->listener_position[i];
        std::memcpy(listener_velocity, context->listener_velocity, sizeof listener_velocity);
        to_listener_space(right, up, at, position);
        to_listener_space(right, up, at, direction);
        to_listener_space(right, up, at, velocity);
        to_listener_space(right, up, at, listener_velocity);
    } else {
        // A relative source is already given in listener space, where the listener does not move.
        listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0.0f;
    }

    const float distance = std::sqrt(dot(position, position));
    float to_listener[3] = {-position[0], -position[1], -position[2]};
    normalise(to_listener);
    normalise(direction);

    float attenuation = distance_attenuation(source, distance) * gain;

    float cone = 1.0f;
    // Rounding can push the product of two unit vectors just past 1, for which acos gives NaN.
    const float cosine = std::clamp(dot(to_listener, direction), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * 180.0f / PI_FLOAT;
    const float inner = source->cone_inner_angle;
    const float outer = source->cone_outer_angle;
    if (inner <= angle && angle <= outer) {
        if (outer > inner)
            cone = 1.0f + (source->cone_outer_gain - 1.0f) * (angle - inner) / (outer - inner);
    } else if (angle > outer) {
        cone = source->cone_outer_gain;
    }

    // The upper limit is applied before the lower, so min_gain wins if the two conflict. The
    // listener's gain comes after both and can take the result outside them.
    float g = std::min(attenuation * cone, source->max_gain);
    g = std::max(g, source->min_gain) * context->listener_gain;

    const int channels = std::min(device->output_channels, SPEAKER_IDS);
    if (source->direct) {
        for (int j = 0; j < channels; ++j) out[j] = g;
        return;
    }

    const float h = source->doppler_factor * context->doppler_factor;
    if (h != 0.0f) {
        const float c = context->speed_of_sound * context->doppler_velocity;
        // The speed at which the doppler formula would divide by zero; h is known to be nonzero
        // here.
        const float vmax = c / h;
        auto limit = [vmax](float v) {
            if (v >= vmax) return vmax - 1.0f;
            if (v <= -vmax) return 1.0f - vmax;
            return v;
        };
        // Positive when the source moves towards the listener, which raises the pitch: with c 340,
        // h 1 and vs 34, the factor is 340 / 306, about 1.11. The listener's speed on the same
        // axis is positive when moving away, which lowers it.
        const float vs = limit(dot(to_listener, velocity));
        const float vl = limit(dot(to_listener, listener_velocity));
        const float denominator = c - h * vs;
        out[9] = denominator != 0.0f ? (c - h * vl) / denominator : 1.0f;
    }

    // Inside the reference distance x and z shrink below unit length, so the sound loses direction
    // gradually as it nears the listener instead of jumping from side to side.
    const float dm = std::max(distance, source->reference_distance);
    float x = position[0], z = position[2];
    if (dm > 0.0f) {
        x /= dm;
        z /= dm;
    }
    const float re = -z, im = x;
    const float sum = std::fabs(re) + std::fabs(im);
    // Inverse of mixer_direction_angle, rounded to the nearest step. Absolute values give 0..128
    // within one quarter, and the sign tests unfold it: behind and left at 45 degrees goes 64,
    // 192, 320.
    int p = sum > 0.0f ? static_cast<int>(128.0f * std::fabs(im) / sum + 0.5f) : 0;
    if (re < 0.0f) p = 256 - p;
    if (im < 0.0f) p = 512 - p;
    // A direction barely left of straight ahead rounds to 512 - 0, which must wrap to stay inside
    // the table.
    p = ((p % PANNING_DIRECTIONS) + PANNING_DIRECTIONS) % PANNING_DIRECTIONS;

    // Share of the sound that is directional; height or closeness lowers it, and the rest goes
    // equally to the channels. On stereo, a source to the right at half the reference distance has
    // k 0.5 and ambient 0.354, so the right gets 0.854 g and the left 0.354 g.
    const float k = std::sqrt(x * x + z * z);
    const float ambient =
        channels > 0 ? (1.0f / std::sqrt(static_cast<float>(channels))) * (1.0f - k) : 0.0f;
    for (int j = 0; j < channels; ++j) {
        // j is the sample's place in the frame and c its speaker id, which indexes the panning
        // table. Id 3, the low-frequency channel, has no direction and takes the full gain.
        const int32_t c = device->speaker_channels[j];
        out[j] = c == 3 ? g : (device->panning[p][c] * k + ambient) * g;
    }
}
