// tests/audio/mixer_spatial_test.cpp: panning tables against a numpy build, equal-power stereo,
// the speaker layout text, and source gains for the distance, cone, doppler and pan rules
// (tables of cases, and a random sweep against a numpy model).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_spatial.h"
#include "tests/support/python_run.h"

namespace {

// Single precision, used to turn the degrees in the tests into the radians the mixer works in.
constexpr float PI_FLOAT = 3.14159265358979f;

// numpy builds each arrangement's table from the panning formulas, in double precision. The
// arrangements are the building tables with their angles (degrees) and the output order.
const char* kNumpyPanning = R"(
import numpy as np, sys
arr = {
  1: ([2], [0], None),
  2: ([0, 1], [-90, 90], None),
  4: ([4, 0, 1, 5], [-135, -45, 45, 135], None),
  6: ([4, 0, 2, 1, 5], [-110, -30, 0, 30, 110], None),
  7: ([7, 0, 2, 1, 8, 6], [-90, -30, 0, 30, 90, 180], None),
  8: ([4, 7, 0, 2, 1, 8, 5], [-150, -90, -30, 0, 30, 90, 150], None),
}
def angle(p):
    if p < 128: return np.arctan(p / (128 - p))
    if p < 256: return np.pi / 2 + np.arctan((p - 128) / (256 - p))
    if p < 384: return np.arctan((p - 256) / (384 - p)) - np.pi
    return np.arctan((p - 384) / (512 - p)) - np.pi / 2
for ch in [1, 2, 4, 6, 7, 8]:
    table, deg, _ = arr[ch]
    ang = np.radians(np.array(deg, dtype=np.float64))
    n = len(table)
    pan = np.zeros((512, 9))
    for p in range(512):
        if n == 1:
            pan[p, table[0]] = 1; continue
        th = angle(p)
        for s in range(n - 1):
            if ang[s] <= th < ang[s + 1]:
                a = (th - ang[s]) * (np.pi / 2) / (ang[s + 1] - ang[s])
                pan[p, table[s]] = np.cos(a); pan[p, table[s + 1]] = np.sin(a); break
        else:
            if th < ang[0]: th += 2 * np.pi
            a = (th - ang[n - 1]) * (np.pi / 2) / (ang[0] + 2 * np.pi - ang[n - 1])
            pan[p, table[n - 1]] = np.cos(a); pan[p, table[0]] = np.sin(a)
    print(' '.join('%.7f' % v for v in pan.ravel()))
)";

// One output format with what mixer_panning_init should derive from it. The numbers in output are
// speaker ids, which are also the column indices of the panning table: 0 and 1 front left and
// right, 2 front centre, 3 low frequency, 4 and 5 back left and right, 6 back centre, 7 and 8 the
// sides.
struct Arrangement {
    int32_t format;
    int32_t channels;
    std::vector<int32_t> output;  // SDL's interleaved channel order
};

// The order must follow the channel counts 1, 2, 4, 6, 7, 8 in the numpy script, which prints one
// line for each; the test pairs them by position.
const Arrangement kArrangements[] = {
    {AL_FORMAT_MONO16, 1, {2}},
    {MIXER_FORMAT_STEREO_FLOAT32, 2, {0, 1}},
    {MIXER_FORMAT_QUAD32, 4, {0, 1, 4, 5}},
    {MIXER_FORMAT_51CHN32, 6, {0, 1, 2, 3, 4, 5}},
    {MIXER_FORMAT_61CHN32, 7, {0, 1, 2, 3, 6, 7, 8}},
    {MIXER_FORMAT_71CHN32, 8, {0, 1, 2, 3, 4, 5, 7, 8}},
};

// Builds a device with its panning table filled in. The speaker layout text in force at this
// moment shapes the table, and later changes to the text leave the finished device as it is.
std::unique_ptr<AudioOutputDevice> device_for(int32_t format) {
    auto device = std::make_unique<AudioOutputDevice>();
    device->format = format;
    mixer_panning_init(device.get());
    return device;
}

TEST(MixerPanning, TablesMatchNumpy) {
    std::string output;
    ASSERT_TRUE(python_run_code(kNumpyPanning, {}, output)) << output;
    std::istringstream lines(output);
    for (const Arrangement& arrangement : kArrangements) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        auto device = device_for(arrangement.format);
        // This stops the test on a wrong count, before the loop below compares the speaker order
        // over that many channels.
        ASSERT_EQ(device->output_channels, arrangement.channels);
        for (int j = 0; j < arrangement.channels; ++j)
            EXPECT_EQ(device->speaker_channels[j], arrangement.output[j]) << arrangement.format;
        int mismatches = 0;
        // Directions run in the outer loop and speakers in the inner one, because ravel() prints
        // the 512 by 9 table row by row. Another order would compare unrelated entries.
        for (int p = 0; p < PANNING_DIRECTIONS; ++p)
            for (int c = 0; c < SPEAKER_IDS; ++c) {
                double expected = 0;
                values >> expected;
                // The counter is only reached when the difference is too large, so each mismatch
                // is counted but just the first five are printed. The tolerance leaves room for a
                // table built in single precision.
                if (std::fabs(device->panning[p][c] - expected) > 2e-5 && mismatches++ < 5)
                    ADD_FAILURE() << "format " << arrangement.format << " p " << p << " c " << c
                                  << ": " << device->panning[p][c] << " vs " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }
    // An unknown format yields zero output channels.
    auto unknown = device_for(0x1234);
    EXPECT_EQ(unknown->output_channels, 0);
}

// Between two speakers the gains are the cosine and sine of one angle, so their squares add up to
// 1 and the loudness stays level as a source moves round.
TEST(MixerPanning, StereoIsEqualPower) {
    auto device = device_for(AL_FORMAT_STEREO16);
    for (int p = 0; p < PANNING_DIRECTIONS; ++p) {
        const float l = device->panning[p][0], r = device->panning[p][1];
        ASSERT_NEAR(l * l + r * r, 1.0f, 1e-5f) << p;
    }
    // Directions go clockwise from ahead: 0 is ahead, 128 right, 256 behind and 384 left. Within a
    // quarter they are not evenly spaced in angle: index p of the first quarter lies at atan(p /
    // (128 - p)).
    EXPECT_NEAR(device->panning[128][1], 1.0f, 1e-6f);  // right
    EXPECT_NEAR(device->panning[384][0], 1.0f, 1e-6f);  // left
}

// The text is a comma-separated list of name=degrees, with short or long speaker names, optional
// spaces and a sign. An entry that cannot be used is skipped by itself and the others still apply.
// Both -180 and 180 are accepted.
TEST(MixerPanning, LayoutTextTable) {
    struct Row {
        const char* text;
        // Speakers must end up in ascending order of angle, since the table is built from
        // neighbouring pairs. The channels have to move along with their angles: fr=-120 puts
        // channel 1 in front of channel 0.
        std::vector<float> degrees;  // after parsing and sorting
        std::vector<int32_t> channels;
    };
    // Stereo speakers (0 at -90, 1 at +90) and a third, back centre at 180.
    const Row rows[] = {
        {"", {-90, 90, 180}, {0, 1, 6}},
        {"fl=-30, fr=30", {-30, 30, 180}, {0, 1, 6}},
        {"front_left=200", {-90, 90, 180}, {0, 1, 6}},           // out of range: kept
        {"nowhere=10,fr=-120", {-120, -90, 180}, {1, 0, 6}},     // unknown skipped, re-sorted
        {"=5,,, fl , bc=-180,fr 45", {-180, -90, 90}, {6, 0, 1}},  // no '=' / '=' first skipped
        {"fl=10,fr=10", {10, 10, 180}, {0, 1, 6}},               // ties keep the earlier
        {"bl=0", {-90, 90, 180}, {0, 1, 6}},                     // not among the speakers
        {"fl =-180,fr= +180", {-180, 180, 180}, {0, 1, 6}},
    };
    for (const Row& row : rows) {
        // The parser edits both arrays in place, so each row starts again from the default
        // speakers.
        float angles[3] = {-PI_FLOAT / 2, PI_FLOAT / 2, PI_FLOAT};
        int32_t channels[3] = {0, 1, 6};
        mixer_speaker_layout_parse("speaker_layout", row.text, angles, channels, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(angles[i], row.degrees[i] * PI_FLOAT / 180.0f, 1e-5f) << row.text;
            EXPECT_EQ(channels[i], row.channels[i]) << row.text;
        }
    }
}

TEST(MixerPanning, LayoutTextMovesTheTable) {
    mixer_set_speaker_layout("fl=-30,fr=30");
    auto device = device_for(AL_FORMAT_STEREO16);
    // The layout text is shared by all devices built after it is set, so it is replaced as soon as
    // this one exists. The device keeps the table it was built with.
    mixer_set_speaker_layout("");
    // The left speaker sits at -30 degrees now: direction -30 degrees (p ~ 512-47) is all left.
    const int p = 512 - int(128.0f * std::tan(PI_FLOAT / 6) / (1 + std::tan(PI_FLOAT / 6)) + 0.5f);
    // With the default speakers at -90 and 90 degrees the left gain here would be only about 0.87,
    // so the limit shows that the speaker moved.
    EXPECT_GT(device->panning[p][0], 0.999f);
}

// Calls mixer_source_spatialize directly on local MixerSource objects. They are never linked into
// the context, which supplies only the listener and doppler settings, so nothing has to be
// rendered or freed one by one.
class MixerSpatialize : public ::testing::Test {
protected:
    void SetUp() override {
        // No device is needed here, because run() passes one with each call.
        context = mixer_context_create(nullptr);
        stereo = device_for(AL_FORMAT_STEREO16);
    }
    void TearDown() override { mixer_context_destroy(context); }
    // Returns the raw outputs: entries 0 to 8 are gains by speaker id and entry 9 is the doppler
    // pitch. Without a device it uses the stereo one.
    std::vector<float> run(const MixerSource& source, const AudioOutputDevice* device = nullptr,
                           float gain = 1.0f) {
        std::vector<float> out(SPATIAL_OUTPUTS);
        mixer_source_spatialize(&source, context, device ? device : stereo.get(), gain, out.data());
        return out;
    }
    MixerContext* context = nullptr;
    std::unique_ptr<AudioOutputDevice> stereo;
};

TEST_F(MixerSpatialize, PanningCases) {
    struct Row {
        const char* what;
        float x, y, z;
        bool relative;
        float left, right;
    };
    // The gain of each of two speakers that share a sound equally: h * h + h * h = 1.
    const float h = std::sqrt(0.5f);
    // Inside the reference distance the sound is split. At x = 0.5 with a reference of 1, half is
    // panned fully right and the other half is spread as 0.5 * h to each side, so the left gets
    // 0.354 and the right 0.854. Height adds no direction, so a source straight above is all
    // spread, at 1/3 for its distance of 3.
    const Row rows[] = {
        {"ahead at 5: equal power, inverse clamped 1/5", 0, 0, -5, false, h / 5, h / 5},
        {"at the listener: G / sqrt(2) each", 0, 0, 0, false, h, h},
        {"relative at (1,0,0): fully right", 1, 0, 0, true, 0, 1},
        {"left at distance 1", -1, 0, 0, false, 1, 0},
        {"half inside the reference distance", 0.5f, 0, 0, false, 0.5f * h, 0.5f + 0.5f * h},
        {"straight above: all ambient", 0, 3, 0, false, h / 3, h / 3},
    };
    for (const Row& row : rows) {
        // A fresh source per row has a reference distance and rolloff of 1 and the clamped inverse
        // model, which is why a distance of 5 gives 1 / (1 + (5 - 1)) = 1/5.
        MixerSource source;
        source.position[0] = row.x;
        source.position[1] = row.y;
        source.position[2] = row.z;
        source.relative = row.relative;
        const auto out = run(source);
        EXPECT_NEAR(out[0], row.left, 1e-5f) << row.what;
        EXPECT_NEAR(out[1], row.right, 1e-5f) << row.what;
        // Centre is not a speaker of the stereo device, so its gain must be exactly 0.
        EXPECT_EQ(out[2], 0.0f) << row.what;
        // Nothing moves, so the pitch must be exactly 1.
        EXPECT_EQ(out[9], 1.0f) << row.what;
    }
    // The listener's orientation turns the scene: facing +x, a source at +x is ahead.
    const float orientation[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        context->listener_at[i] = orientation[i];
        context->listener_up[i] = orientation[3 + i];
    }
    MixerSource ahead;
    ahead.position[0] = 1;
    const auto out = run(ahead);
    EXPECT_NEAR(out[0], out[1], 1e-6f);
}

// First the distance models alone, then the limits, the listener gain and the cone on one source
// that is changed step by step, so the later checks depend on the values set before them.
TEST_F(MixerSpatialize, GainRules) {
    struct Row {
        const char* what;
        int32_t model;
        float distance, ref, max, roll;
        float expected;  // total gain before panning
    };
    // Traced rows: inverse is 2 / (2 + 0.5 * (4 - 2)) = 2/3; linear is 1 - (6 - 2) / (10 - 2) =
    // 0.5; exponent is 4 to the power -0.5 = 0.5. The clamped models first limit the distance, so
    // 40 counts as 10 and gives 0.1. A reference above the maximum, or equal to it in the linear
    // model, gives 1 instead of a division by zero or a reversed range.
    const Row rows[] = {
        {"inverse clamped inside ref", AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1, 10, 1, 1},
        {"inverse clamped past max", AL_INVERSE_DISTANCE_CLAMPED, 40, 1, 10, 1, 0.1f},
        {"inverse clamped ref > max", AL_INVERSE_DISTANCE_CLAMPED, 40, 5, 2, 1, 1},
        {"inverse", AL_INVERSE_DISTANCE, 4, 2, 10, 0.5f, 2.0f / 3.0f},
        {"linear ref == max", AL_LINEAR_DISTANCE, 5, 3, 3, 1, 1},
        {"linear", AL_LINEAR_DISTANCE, 6, 2, 10, 1, 0.5f},
        {"linear clamped past max", AL_LINEAR_DISTANCE_CLAMPED, 20, 2, 10, 1, 0},
        {"exponent", AL_EXPONENT_DISTANCE, 4, 1, 10, 0.5f, 0.5f},
        {"exponent clamped past max", AL_EXPONENT_DISTANCE_CLAMPED, 16, 1, 4, 1, 0.25f},
        {"none", AL_NONE, 100, 1, 10, 1, 1},
    };
    for (const Row& row : rows) {
        MixerSource source;
        source.position[1] = row.distance;  // straight above: no panning, k from the ref
        source.reference_distance = row.ref;
        source.max_distance = row.max;
        source.rolloff_factor = row.roll;
        source.distance_model = row.model;
        source.direct = true;  // gain as is on every channel
        const auto out = run(source);
        EXPECT_NEAR(out[0], row.expected, 1e-5f) << row.what;
        EXPECT_NEAR(out[1], row.expected, 1e-5f) << row.what;
    }
    // Min/max gain and listener gain; the cone from behind.
    MixerSource source;
    // The source sits on the listener, so distance takes nothing away and the passed gain meets
    // the limits unchanged: 0.9 is cut to 0.5, and below 0.1 is raised to 0.3.
    source.direct = true;
    source.max_gain = 0.5f;
    EXPECT_NEAR(run(source, nullptr, 0.9f)[0], 0.5f, 1e-6f);
    source.max_gain = 1.0f;
    source.min_gain = 0.3f;
    EXPECT_NEAR(run(source, nullptr, 0.1f)[0], 0.3f, 1e-6f);
    // The listener's gain multiplies the result after the limits, so the final gain may fall below
    // the source's minimum or rise above its maximum.
    context->listener_gain = 0.5f;
    EXPECT_NEAR(run(source, nullptr, 1.0f)[0], 0.5f, 1e-6f);
    context->listener_gain = 1.0f;
    // The minimum of 0.3 is removed, because it would hide the outer cone gain of 0.2 checked
    // below.
    source.min_gain = 0;
    source.position[2] = -2;  // ahead of the listener, pointing away from it
    source.direction[2] = -1;
    // The reference equals the distance of 2, so attenuation is 1 and only the cone changes the
    // gain.
    source.reference_distance = 2;
    source.cone_inner_angle = 90;
    source.cone_outer_angle = 270;
    source.cone_outer_gain = 0.2f;
    // The angle between the source's direction and the line to the listener is 180 degrees. It
    // lies halfway from 90 to 270, so the gain is halfway from 1 to 0.2, which is 0.6.
    EXPECT_NEAR(run(source)[0], 1.0f + (0.2f - 1.0f) * 90.0f / 180.0f, 1e-5f);
    source.cone_outer_angle = 90;  // equal angles, past the outer one
    EXPECT_NEAR(run(source)[0], 0.2f, 1e-6f);
    // With equal cone angles there is no width to interpolate over, so an angle exactly on both
    // counts as inside and keeps the full gain.
    source.cone_inner_angle = source.cone_outer_angle = 180;  // exactly on both: no 0/0
    EXPECT_NEAR(run(source)[0], 1.0f, 1e-6f);
}

TEST_F(MixerSpatialize, Doppler) {
    MixerSource source;
    source.position[2] = -10;
    source.velocity[2] = 34.33f;  // towards the listener at a tenth of the speed of sound
    // Only the speed along the line from source to listener counts. Here that is 34.33, so the
    // pitch is 343.3 / 308.97, about 1.111.
    EXPECT_NEAR(run(source)[9], 343.3f / (343.3f - 34.33f), 1e-5f);
    context->listener_velocity[2] = -34.33f;  // listener towards the source too
    // The listener's own approach raises the numerator: 377.63 / 308.97 is about 1.222.
    EXPECT_NEAR(run(source)[9], (343.3f + 34.33f) / (343.3f - 34.33f), 1e-5f);
    source.velocity[2] = 1e9f;  // faster than sound: limited, finite
    // The speed is held just under the speed of sound, which keeps the divisor above zero. Without
    // the limit it would pass through zero and turn negative.
    EXPECT_TRUE(std::isfinite(run(source)[9]));
    // A factor of 0 has to skip the calculation altogether, since the speed limit itself is found
    // by dividing by that factor.
    source.doppler_factor = 0;
    EXPECT_EQ(run(source)[9], 1.0f);
}

// numpy's single-precision model of a source's channel gains and doppler pitch on a stereo
// device, for every distance model, the cone and doppler: argv = a file of rows of kSweepFields
// floats (the fields below). Prints per row out[0], out[1], out[9] and a flag that is 1 where
// the row lies within rounding of a step (pan index, cone edge, doppler limit, inverse pole).
const char* const kNumpySweep = R"(
import sys
import numpy as np
f = np.float32
rows = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, 38)
PI = f(3.14159265358979)
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def norm(v):
    n = np.sqrt(dot(v, v))
    return [x / n for x in v] if n != 0 else list(v)
def space(r, u, a, v): return [dot(r, v), dot(u, v), -dot(a, v)]
def angle(p):
    if p < 128: return np.arctan(p / (128 - p))
    if p < 256: return np.pi / 2 + np.arctan((p - 128) / (256 - p))
    if p < 384: return np.arctan((p - 256) / (384 - p)) - np.pi
    return np.arctan((p - 384) / (512 - p)) - np.pi / 2
def stereo(p):
    th = angle(p)
    if -np.pi / 2 <= th < np.pi / 2:
        a = (th + np.pi / 2) / 2
        return np.cos(a), np.sin(a)
    if th < -np.pi / 2: th += 2 * np.pi
    a = (th - np.pi / 2) / 2
    return np.sin(a), np.cos(a)
for r in rows:
    model = int(r[0]); ref, mx, roll = r[1], r[2], r[3]
    P, D, V = list(r[4:7]), list(r[7:10]), list(r[10:13])
    relative, direct = r[13] != 0, r[14] != 0
    inner, outer, outer_gain, min_gain, max_gain, sdf, gain = r[15:22]
    LP, at, up, LV = list(r[22:25]), list(r[25:28]), list(r[28:31]), list(r[31:34])
    lgain, cdf, dvel, sos = r[34:38]
    near = False
    if not relative:
        at, up = norm(at), norm(up)
        right = norm([at[1] * up[2] - at[2] * up[1], at[2] * up[0] - at[0] * up[2],
                      at[0] * up[1] - at[1] * up[0]])
        P = space(right, up, at, [P[i] - LP[i] for i in range(3)])
        D, V, LV = space(right, up, at, D), space(right, up, at, V), space(right, up, at, LV)
    else:
        LV = [f(0)] * 3
    dist = np.sqrt(dot(P, P))
    to = norm([-x for x in P]); D = norm(D)
    def inverse(d):
        global near
        if ref > 0:
            dd = (d - ref) * roll + ref
            if abs(dd) < f(1e-3): near = True
            if dd > 0: return ref / dd
        return f(1)
    def linear(d): return f(1) if mx == ref else f(1) - roll * (min(d, mx) - ref) / (mx - ref)
    def exponent(d): return np.power(d / ref, -roll) if d > 0 and ref > 0 else f(1)
    clamped = min(max(dist, ref), max(ref, mx))
    A = {0xD001: lambda: inverse(dist), 0xD002: lambda: inverse(clamped) if ref <= mx else f(1),
         0xD003: lambda: linear(dist), 0xD004: lambda: linear(clamped) if ref <= mx else f(1),
         0xD005: lambda: exponent(dist),
         0xD006: lambda: exponent(clamped) if ref <= mx else f(1)}.get(model, lambda: f(1))()
    A = A * gain
    cone_angle = np.arccos(min(max(dot(to, D), f(-1)), f(1))) * f(180) / PI
    if abs(cone_angle - outer) < 0.05 and outer - inner < 1: near = True
    if inner <= cone_angle <= outer:
        C = f(1)
        if outer > inner:
            C = f(1) + (outer_gain - f(1)) * (cone_angle - inner) / (outer - inner)
    elif cone_angle > outer: C = outer_gain
    else: C = f(1)
    G = max(min(A * C, max_gain), min_gain) * lgain
    if direct:
        print(G, G, 1, int(near)); continue
    h = sdf * cdf; pitch = f(1)
    if h != 0:
        c = sos * dvel; vmax = c / h
        def limit(v):
            global near
            if abs(abs(v) - vmax) < f(1e-3) * vmax: near = True
            return vmax - f(1) if v >= vmax else (f(1) - vmax if v <= -vmax else v)
        vs, vl = limit(dot(to, V)), limit(dot(to, LV))
        pitch = (c - h * vl) / (c - h * vs)
    dm = max(dist, ref)
    x, z = (P[0] / dm, P[2] / dm) if dm > 0 else (P[0], P[2])
    re, im = -z, x
    s = abs(re) + abs(im)
    if s > 0:
        q = f(128) * abs(im) / s + f(0.5)
        if abs(q - round(q)) < 1e-3: near = True
        p = int(q)
    else: p = 0
    if re < 0: p = 256 - p
    if im < 0: p = 512 - p
    p %= 512
    k = np.sqrt(x * x + z * z)
    ambient = (1 / np.sqrt(2.0)) * (1 - k)
    left, right_gain = stereo(p)
    print((left * k + ambient) * G, (right_gain * k + ambient) * G, pitch, int(near))
)";

// Must equal the column count in the script's reshape, and the order of the row built below must
// match the script's r[...] indices. A new field has to be added in both places.
constexpr int kSweepFields = 38;

TEST_F(MixerSpatialize, SweepMatchesNumpy) {
    // Random scenes over every distance model (and two that mean none), with reference
    // distances of 0 and above the maximum, sources inside the reference distance and on the
    // listener, cones of every width, and velocities past the speed of sound.
    uint32_t seed = 2024;
    auto uniform = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits of the state are used, since a float holds such integers exactly.
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    auto chance = [&uniform](float p) { return uniform(0, 1) < p; };
    const int32_t models[] = {0, AL_INVERSE_DISTANCE, AL_INVERSE_DISTANCE_CLAMPED,
                              AL_LINEAR_DISTANCE, AL_LINEAR_DISTANCE_CLAMPED,
                              AL_EXPONENT_DISTANCE, AL_EXPONENT_DISTANCE_CLAMPED, 0xD007};
    constexpr int kRows = 2400;
    std::vector<float> rows;
    std::vector<std::vector<float>> results;
    for (int i = 0; i < kRows; ++i) {
        MixerSource s;
        // The models take turns, so each of the eight gets 300 of the 2400 rows.
        s.distance_model = models[i % 8];
        s.reference_distance = chance(0.1f) ? 0.0f : uniform(0.2f, 4);
        // A fifth of the rows put the maximum at or below the reference, where the clamped models
        // fall back to a gain of 1.
        s.max_distance = chance(0.2f) ? uniform(0, s.reference_distance) : uniform(4, 30);
        s.rolloff_factor = uniform(0, 3);
        // Three rows in ten keep each coordinate within the reference distance. When that distance
        // is 0 as well, the position becomes the origin, which for a relative source is the
        // listener itself.
        const float reach = chance(0.3f) ? s.reference_distance : 30;
        for (int j = 0; j < 3; ++j) {
            s.position[j] = chance(0.05f) ? 0 : uniform(-reach, reach);
            s.direction[j] = chance(0.1f) ? 0 : uniform(-1, 1);
            s.velocity[j] = uniform(-500, 500);
        }
        s.relative = chance(0.3f);
        s.direct = chance(0.1f);
        if (!chance(0.2f)) {
            s.cone_inner_angle = uniform(0, 360);
            // Now and then the outer angle is narrower than the inner one, so the two ranges are
            // in conflict and the order of the comparisons decides the gain.
            s.cone_outer_angle = chance(0.1f) ? uniform(0, s.cone_inner_angle)
                                              : uniform(s.cone_inner_angle, 360);
            s.cone_outer_gain = uniform(0, 1);
        }
        s.min_gain = chance(0.2f) ? uniform(0, 0.3f) : 0;
        // The minimum stays below 0.3 and the maximum starts at 0.3, so the two limits do not
        // cross and the order of clamping does not matter.
        s.max_gain = chance(0.2f) ? uniform(0.3f, 1) : 1;
        s.doppler_factor = chance(0.1f) ? 0 : uniform(0, 1);
        const float gain = uniform(0, 1);
        for (int j = 0; j < 3; ++j) {
            context->listener_position[j] = uniform(-5, 5);
            // The facing and up vectors are neither unit length nor at right angles, so the mixer
            // has to normalise them itself to agree with the model.
            context->listener_at[j] = uniform(-1, 1);
            context->listener_up[j] = uniform(-1, 1);
            context->listener_velocity[j] = uniform(-500, 500);
        }
        context->listener_gain = uniform(0.2f, 1.5f);
        context->doppler_factor = uniform(0, 2);
        context->doppler_velocity = uniform(0.5f, 2);
        // With the velocity factor above, the effective speed of sound can be as low as 50, while
        // velocities reach 500 on each axis. Many rows therefore hit the doppler limit.
        context->speed_of_sound = uniform(100, 400);

        const float row[kSweepFields] = {
            float(s.distance_model), s.reference_distance, s.max_distance, s.rolloff_factor,
            s.position[0], s.position[1], s.position[2],
            s.direction[0], s.direction[1], s.direction[2],
            s.velocity[0], s.velocity[1], s.velocity[2], float(s.relative), float(s.direct),
            s.cone_inner_angle, s.cone_outer_angle, s.cone_outer_gain, s.min_gain, s.max_gain,
            s.doppler_factor, gain,
            context->listener_position[0], context->listener_position[1],
            context->listener_position[2], context->listener_at[0], context->listener_at[1],
            context->listener_at[2], context->listener_up[0], context->listener_up[1],
            context->listener_up[2], context->listener_velocity[0],
            context->listener_velocity[1], context->listener_velocity[2],
            context->listener_gain, context->doppler_factor, context->doppler_velocity,
            context->speed_of_sound};
        rows.insert(rows.end(), row, row + kSweepFields);
        // The source has to be run now, because the next round overwrites the listener in the
        // shared context.
        results.push_back(run(s, nullptr, gain));
    }
    const std::string dir = make_temp_dir("mixer-sweep");
    ASSERT_TRUE(write_file_bytes(dir + "/rows.raw", rows.data(), rows.size() * 4));
    std::string output;
    ASSERT_TRUE(python_run_code(kNumpySweep, {dir + "/rows.raw"}, output)) << output;
    std::istringstream lines(output);
    int compared = 0, mismatches = 0;
    for (int i = 0; i < kRows; ++i) {
        double left = 0, right = 0, pitch = 0;
        int near = 0;
        ASSERT_TRUE(lines >> left >> right >> pitch >> near) << "row " << i;
        // On a step, such as between two panning directions or at a cone's edge, the last bit of
        // rounding decides the side. The mixer and numpy may then both be right and still differ,
        // so these rows are left out.
        if (near) continue;
        ++compared;
        const auto& out = results[i];
        const double expected[3] = {left, right, pitch};
        const float actual[3] = {out[0], out[1], out[9]};
        // The tolerance is absolute up to 1 and relative above it, because a pitch near the
        // doppler limit can be large. All mismatches are counted, but only the first eight are
        // printed.
        for (int j = 0; j < 3; ++j)
            if (std::fabs(actual[j] - expected[j]) > 1e-4 * std::max(1.0, std::fabs(expected[j])) &&
                mismatches++ < 8)
                ADD_FAILURE() << "row " << i << " model " << std::hex
                              << int(rows[i * kSweepFields]) << std::dec << " output "
                              << (j == 2 ? 9 : j) << ": " << actual[j] << " vs numpy "
                              << expected[j];
        for (int j = 2; j < 9; ++j) EXPECT_EQ(out[j], 0.0f) << "row " << i;
    }
    EXPECT_EQ(mismatches, 0);
    // At least nine rows in ten must really be compared, or the skipping above could empty the
    // test without a failure.
    EXPECT_GT(compared, kRows * 9 / 10);
}

TEST_F(MixerSpatialize, MultichannelSpeakersAndLowFrequency) {
    auto device = device_for(MIXER_FORMAT_51CHN32);
    MixerSource source;
    // At the reference distance the attenuation is 1, so the expected gains are just the 0.8 that
    // is passed in.
    source.position[2] = -1;  // straight ahead: front centre, and LFE at full gain
    const auto out = run(source, device.get(), 0.8f);
    EXPECT_NEAR(out[2], 0.8f, 1e-5f);
    EXPECT_NEAR(out[3], 0.8f, 1e-6f);
    // Panning gains are not negative, so a sum near 0 means each of the four is near 0.
    EXPECT_NEAR(out[0] + out[1] + out[4] + out[5], 0.0f, 1e-5f);
    EXPECT_EQ(out[6], 0.0f);

    // A layout text re-sorts only the panned speakers: the low-frequency channel (angle 0)
    // never takes a panned speaker's place, so back right still sounds from 110 degrees.
    mixer_set_speaker_layout("fl=-40");
    // The device is built while the text is in force and the text is replaced right after, so
    // later tests get the usual speakers.
    auto moved = device_for(MIXER_FORMAT_51CHN32);
    mixer_set_speaker_layout("");
    const float back_right = 110.0f * PI_FLOAT / 180.0f;
    // Angles run from ahead (-z) towards the right (+x), so the position is (sin, -cos), about
    // (0.94, 0.34): to the right and a little behind, still at distance 1.
    source.position[0] = std::sin(back_right);
    source.position[2] = -std::cos(back_right);
    const auto behind = run(source, moved.get(), 0.8f);
    // The direction is rounded to one of 512 entries, here p = 162 at about 109.9 degrees. A trace
    // of the sound therefore leaks to the next speaker, which the 1 and 2 percent margins allow
    // for.
    EXPECT_GT(behind[5], 0.8f * 0.99f);
    EXPECT_NEAR(behind[3], 0.8f, 1e-6f);
    EXPECT_LT(behind[0] + behind[1] + behind[2] + behind[4], 0.8f * 0.02f);
}

}  // namespace
