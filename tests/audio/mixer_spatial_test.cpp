// tests/audio/mixer_spatial_test.cpp: panning tables against a numpy build, equal-power stereo,
// the speaker layout text, and source gains for the distance, cone, doppler and pan rules.
#include <gtest/gtest.h>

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

constexpr float kPi = 3.14159265358979f;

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

struct Arrangement {
    int32_t format;
    int32_t channels;
    std::vector<int32_t> output;  // SDL's interleaved channel order
};

const Arrangement kArrangements[] = {
    {AL_FORMAT_MONO16, 1, {2}},
    {MIXER_FORMAT_STEREO_FLOAT32, 2, {0, 1}},
    {MIXER_FORMAT_QUAD32, 4, {0, 1, 4, 5}},
    {MIXER_FORMAT_51CHN32, 6, {0, 1, 2, 3, 4, 5}},
    {MIXER_FORMAT_61CHN32, 7, {0, 1, 2, 3, 6, 7, 8}},
    {MIXER_FORMAT_71CHN32, 8, {0, 1, 2, 3, 4, 5, 7, 8}},
};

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
        ASSERT_EQ(device->output_channels, arrangement.channels);
        for (int j = 0; j < arrangement.channels; ++j)
            EXPECT_EQ(device->speaker_channels[j], arrangement.output[j]) << arrangement.format;
        int mismatches = 0;
        for (int p = 0; p < kPanningDirections; ++p)
            for (int c = 0; c < kSpeakerIds; ++c) {
                double expected = 0;
                values >> expected;
                if (std::fabs(device->panning[p][c] - expected) > 2e-5 && mismatches++ < 5)
                    ADD_FAILURE() << "format " << arrangement.format << " p " << p << " c " << c
                                  << ": " << device->panning[p][c] << " vs " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }
    auto unknown = device_for(0x1234);
    EXPECT_EQ(unknown->output_channels, 0);
}

TEST(MixerPanning, StereoIsEqualPower) {
    auto device = device_for(AL_FORMAT_STEREO16);
    for (int p = 0; p < kPanningDirections; ++p) {
        const float l = device->panning[p][0], r = device->panning[p][1];
        ASSERT_NEAR(l * l + r * r, 1.0f, 1e-5f) << p;
    }
    EXPECT_NEAR(device->panning[128][1], 1.0f, 1e-6f);  // right
    EXPECT_NEAR(device->panning[384][0], 1.0f, 1e-6f);  // left
}

TEST(MixerPanning, LayoutTextTable) {
    struct Row {
        const char* text;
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
        float angles[3] = {-kPi / 2, kPi / 2, kPi};
        int32_t channels[3] = {0, 1, 6};
        mixer_speaker_layout_parse("speaker_layout", row.text, angles, channels, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(angles[i], row.degrees[i] * kPi / 180.0f, 1e-5f) << row.text;
            EXPECT_EQ(channels[i], row.channels[i]) << row.text;
        }
    }
}

TEST(MixerPanning, LayoutTextMovesTheTable) {
    mixer_set_speaker_layout("fl=-30,fr=30");
    auto device = device_for(AL_FORMAT_STEREO16);
    mixer_set_speaker_layout("");
    // The left speaker sits at -30 degrees now: direction -30 degrees (p ~ 512-47) is all left.
    const int p = 512 - int(128.0f * std::tan(kPi / 6) / (1 + std::tan(kPi / 6)) + 0.5f);
    EXPECT_GT(device->panning[p][0], 0.999f);
}

class MixerSpatialize : public ::testing::Test {
protected:
    void SetUp() override {
        context = mixer_context_create(nullptr);
        stereo = device_for(AL_FORMAT_STEREO16);
    }
    void TearDown() override { mixer_context_destroy(context); }
    std::vector<float> run(const MixerSource& source, const AudioOutputDevice* device = nullptr,
                           float gain = 1.0f) {
        std::vector<float> out(kSpatialOutputs);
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
    const float h = std::sqrt(0.5f);
    const Row rows[] = {
        {"ahead at 5: equal power, inverse clamped 1/5", 0, 0, -5, false, h / 5, h / 5},
        {"at the listener: G / sqrt(2) each", 0, 0, 0, false, h, h},
        {"relative at (1,0,0): fully right", 1, 0, 0, true, 0, 1},
        {"left at distance 1", -1, 0, 0, false, 1, 0},
        {"half inside the reference distance", 0.5f, 0, 0, false, 0.5f * h, 0.5f + 0.5f * h},
        {"straight above: all ambient", 0, 3, 0, false, h / 3, h / 3},
    };
    for (const Row& row : rows) {
        MixerSource source;
        source.position[0] = row.x;
        source.position[1] = row.y;
        source.position[2] = row.z;
        source.relative = row.relative;
        const auto out = run(source);
        EXPECT_NEAR(out[0], row.left, 1e-5f) << row.what;
        EXPECT_NEAR(out[1], row.right, 1e-5f) << row.what;
        EXPECT_EQ(out[2], 0.0f) << row.what;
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

TEST_F(MixerSpatialize, GainRules) {
    struct Row {
        const char* what;
        int32_t model;
        float distance, ref, max, roll;
        float expected;  // total gain before panning
    };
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
    source.direct = true;
    source.max_gain = 0.5f;
    EXPECT_NEAR(run(source, nullptr, 0.9f)[0], 0.5f, 1e-6f);
    source.max_gain = 1.0f;
    source.min_gain = 0.3f;
    EXPECT_NEAR(run(source, nullptr, 0.1f)[0], 0.3f, 1e-6f);
    context->listener_gain = 0.5f;
    EXPECT_NEAR(run(source, nullptr, 1.0f)[0], 0.5f, 1e-6f);
    context->listener_gain = 1.0f;
    source.min_gain = 0;
    source.position[2] = -2;  // ahead of the listener, pointing away from it
    source.direction[2] = -1;
    source.reference_distance = 2;
    source.cone_inner_angle = 90;
    source.cone_outer_angle = 270;
    source.cone_outer_gain = 0.2f;
    EXPECT_NEAR(run(source)[0], 1.0f + (0.2f - 1.0f) * 90.0f / 180.0f, 1e-5f);
    source.cone_outer_angle = 90;  // equal angles, past the outer one
    EXPECT_NEAR(run(source)[0], 0.2f, 1e-6f);
    source.cone_inner_angle = source.cone_outer_angle = 180;  // exactly on both: no 0/0
    EXPECT_NEAR(run(source)[0], 1.0f, 1e-6f);
}

TEST_F(MixerSpatialize, Doppler) {
    MixerSource source;
    source.position[2] = -10;
    source.velocity[2] = 34.33f;  // towards the listener at a tenth of the speed of sound
    EXPECT_NEAR(run(source)[9], 343.3f / (343.3f - 34.33f), 1e-5f);
    context->listener_velocity[2] = -34.33f;  // listener towards the source too
    EXPECT_NEAR(run(source)[9], (343.3f + 34.33f) / (343.3f - 34.33f), 1e-5f);
    source.velocity[2] = 1e9f;  // faster than sound: limited, finite
    EXPECT_TRUE(std::isfinite(run(source)[9]));
    source.doppler_factor = 0;
    EXPECT_EQ(run(source)[9], 1.0f);
}

TEST_F(MixerSpatialize, MultichannelSpeakersAndLowFrequency) {
    auto device = device_for(MIXER_FORMAT_51CHN32);
    MixerSource source;
    source.position[2] = -1;  // straight ahead: front centre, and LFE at full gain
    const auto out = run(source, device.get(), 0.8f);
    EXPECT_NEAR(out[2], 0.8f, 1e-5f);
    EXPECT_NEAR(out[3], 0.8f, 1e-6f);
    EXPECT_NEAR(out[0] + out[1] + out[4] + out[5], 0.0f, 1e-5f);
    EXPECT_EQ(out[6], 0.0f);
}

}  // namespace
