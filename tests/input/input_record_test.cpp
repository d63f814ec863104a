// tests/input/input_record_test.cpp: the input recording file: frame size and field order, replay,
// cut-short and random files, and a recording that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/input_record.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "tests/support/hook_table_scope.h"

namespace {

std::string temp_path(const char* name)
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int32_t word_at(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class InputRecord : public ::testing::Test {
protected:
    HookTableScope<decltype(g_input_shift_poll_test_seam)> shift_poll_scope{g_input_shift_poll_test_seam};
    void SetUp() override
    {
        g_input_shift_poll_test_seam = [](bool) { return false; };
        g_input = InputFrameState{};
        g_input_pending = InputPendingState{};
    }
    void TearDown() override
    {
        input_shutdown();
        g_input_record_on = g_input_playback_on = false;
        g_input_record_path.clear();
    }
    void start(const std::string& path, bool record, bool playback)
    {
        g_input_record_path = path;
        g_input_record_on = record;
        g_input_playback_on = playback;
        input_init();
    }
    // A few steps of live input; what each frame held, for comparison with a replay.
    std::vector<InputFrameState> play_live()
    {
        std::vector<InputFrameState> frames;
        auto tick = [&] {
            input_frame_tick();
            frames.push_back(g_input);
        };
        input_key_down_msg(0x41, false);
        input_char_msg(0xE9);
        input_mouse_down_msg(1, 10, 20);
        g_input_pending.mouse_x = 10;
        g_input_pending.mouse_y = 20;
        tick();
        input_key_up_msg(0x41);
        input_wheel_up_msg();
        input_mouse_up_msg(1, 11, 21);
        tick();
        input_char_msg(0x65E5);
        input_mouse_down_msg(3, 5, 6);
        g_input_pending.mouse_x = -7;
        tick();
        return frames;
    }
};

TEST_F(InputRecord, RecordedFramesHaveTheFixedLayoutAndReplayTheSameState)
{
    const std::string path = temp_path("input_record_replay.bin");
    start(path, true, false);
    const std::vector<InputFrameState> live = play_live();
    input_shutdown();

    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_EQ(bytes.size(), live.size() * INPUT_RECORD_FRAME_SIZE);
    // Spot checks of the field offsets in the second frame.
    const size_t f1 = INPUT_RECORD_FRAME_SIZE;
    EXPECT_EQ(word_at(bytes, f1 + 0), 0xE9);          // last character
    EXPECT_EQ(word_at(bytes, f1 + 4), 0xE9);          // typed text
    EXPECT_EQ(word_at(bytes, f1 + 4104), 0x41);       // last key
    EXPECT_EQ(bytes[f1 + 4368 + 0x41], 1);            // key released
    EXPECT_EQ(word_at(bytes, f1 + 4880), 1);          // last button of device 0
    EXPECT_EQ(bytes[f1 + 4990], 1);                   // left released
    EXPECT_EQ(bytes[f1 + 5050], 1);                   // wheel up of device 0
    EXPECT_EQ(word_at(bytes, 2 * f1 + 5078), -7);     // mouse x of the third frame
    EXPECT_EQ(word_at(bytes, 2 * f1 + 4920), 3);      // current button

    // Replay with live input arriving meanwhile: the file wins, frame for frame. With both
    // options the file is only read.
    g_input = InputFrameState{};
    g_input_pending = InputPendingState{};
    pointer_device_set_window_position(0, 99, 98);
    start(path, true, true);
    EXPECT_FALSE(g_input_record_on);
    for (size_t n = 0; n < live.size(); ++n) {
        SCOPED_TRACE(n);
        input_key_down_msg(0x5A, false);
        input_frame_tick();
        EXPECT_EQ(std::memcmp(&g_input, &live[n], sizeof g_input), 0);
    }
    // Device 0's position follows the played frames, as the live latch sets it.
    int x = 0, y = 0;
    pointer_device_window_position(0, x, y);
    EXPECT_EQ(x, live.back().mouse_x);
    EXPECT_EQ(y, live.back().mouse_y);
    // After the end: held keys and buttons stay, nothing is pressed, live input stays out.
    input_frame_tick();
    EXPECT_EQ(mouse_button_down(3, 0), 1);
    EXPECT_EQ(mouse_button_pressed(3, 0), 0);
    EXPECT_EQ(key_down(0x5A), 0);
    EXPECT_EQ(read_file(path).size(), live.size() * INPUT_RECORD_FRAME_SIZE);
}

TEST_F(InputRecord, ACutShortFrameFillsItsCompleteFieldsAndTheBytesItHoldsOfTheNext)
{
    const std::string path = temp_path("input_record_cut.bin");
    std::vector<uint8_t> frame(4112 + 100, 0);  // up to the key-down flags, partly
    frame[0] = 'q';
    frame[4] = 'q';
    frame[4104] = 0x51;
    frame[4108] = 0x51;
    std::memset(frame.data() + 4112, 1, 100);
    write_file(path, frame);
    start(path, false, true);
    g_input.key_down[0] = 7;
    g_input.key_down[150] = 7;
    g_input.last_button[0] = 2;
    input_frame_tick();
    EXPECT_EQ(key_last_char(), 'q');
    EXPECT_EQ(key_current(), 0x51);
    // The key-down field was cut short after 100 flags: those are read, the rest stays.
    EXPECT_EQ(g_input.key_down[0], 1);
    EXPECT_EQ(g_input.key_down[99], 1);
    EXPECT_EQ(g_input.key_down[150], 7);
    EXPECT_EQ(g_input.last_button[0], 2);
}

TEST_F(InputRecord, TypedTextFromAFileIsEndedAndKeepsOnlyScalarValues)
{
    const std::string path = temp_path("input_record_text.bin");
    std::vector<uint8_t> frame(INPUT_RECORD_FRAME_SIZE, 0);
    auto put = [&](int index, uint32_t v) { std::memcpy(frame.data() + 4 + 4 * index, &v, 4); };
    for (int i = 0; i <= TYPED_TEXT_MAX; ++i) put(i, 'x');  // no terminator at all
    put(0, 0xD800);
    put(1, 0x110000);
    put(2, 'a');
    write_file(path, frame);
    start(path, false, true);
    input_frame_tick();
    static char out[TYPED_TEXT_UTF8_SIZE];
    input_typed_text_get(out);
    EXPECT_EQ(std::string(out), "a" + std::string(TYPED_TEXT_MAX - 3, 'x'));
}

TEST_F(InputRecord, RandomFilesReplayClean)
{
    const std::string path = temp_path("input_record_random.bin");
    std::mt19937 rng(28);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> bytes(rng() % (3 * INPUT_RECORD_FRAME_SIZE));
        for (uint8_t& b : bytes) b = uint8_t(rng());
        write_file(path, bytes);
        start(path, false, true);
        static char out[TYPED_TEXT_UTF8_SIZE];
        for (int n = 0; n < 4; ++n) {
            input_frame_tick();
            input_typed_text_get(out);
            ASSERT_LE(std::strlen(out), size_t(TYPED_TEXT_MAX * 4));
            for (int k = -1; k <= 256; ++k) key_down(k);
        }
        input_shutdown();
    }
}

TEST_F(InputRecord, AFailedWriteStopsRecordingAndTheRunGoesOn)
{
    // The full device: every write fails.
    start("/dev/full", true, false);
    ASSERT_NE(g_input_record_file, nullptr);
    input_key_down_msg(0x41, false);
    input_frame_tick();
    EXPECT_FALSE(g_input_record_on);
    EXPECT_EQ(g_input_record_file, nullptr);
    input_frame_tick();
    EXPECT_EQ(key_down(0x41), 1);  // live input still latched
}

}  // namespace
