// tests/games/sample_game_test.cpp: the bundled sample game (tools/sample/game.txt) played for its
// whole minute from a recording of the arrow keys, as `-playback` replays a person's play. The
// recording steers the walker from coin to coin; the ghost catches it now and then on the way. The
// game rings the coins' chime, prints its final score and ends itself when the minute is over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

// One frame of an input recording (docs/format.md, "Input recording file"): the keyboard part.
constexpr size_t FRAME_BYTES = 5086;
constexpr size_t LAST_KEY = 4104, CURRENT_KEY = 4108, KEY_DOWN = 4112, KEY_RELEASED = 4368, KEY_PRESSED = 4624;
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;

void put_i32(std::string& frame, size_t at, int32_t v) { std::memcpy(&frame[at], &v, 4); }

// A recording in which each leg holds one arrow key for its steps (0: no key), with the press in
// a leg's first frame and the release in the next leg's first frame, as the latch records them.
std::string recording(const std::vector<std::pair<int, int>>& legs)
{
    std::string out;
    int held = 0;
    for (const auto& [key, steps] : legs) {
        for (int s = 0; s < steps; ++s) {
            std::string frame(FRAME_BYTES, '\0');
            if (s == 0 && held != 0 && held != key) frame[KEY_RELEASED + size_t(held)] = 1;
            if (key != 0) {
                frame[KEY_DOWN + size_t(key)] = 1;
                if (s == 0 && key != held) frame[KEY_PRESSED + size_t(key)] = 1;
                put_i32(frame, LAST_KEY, key);
                put_i32(frame, CURRENT_KEY, key);
            }
            out += frame;
        }
        held = key;
    }
    return out;
}

std::string source_file(const std::string& name)
{
    const char* root = std::getenv("PLAYER_SOURCE_DIR");
    const std::vector<unsigned char> bytes = read_file_bytes(std::string(root ? root : ".") + "/tools/sample/" + name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(SampleGame, AMinuteOfRecordedPlayScoresAndEndsWithTheFinalScore)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string description = source_file("game.txt");
    ASSERT_NE(description.find("room "), std::string::npos) << "tools/sample/game.txt is missing";

    // The player goes for each coin in turn, up or down first, then across, three pixels a step,
    // and never dodges the ghost. The coins land where the game's fixed seed puts them: the first
    // where the room has it, the others one after another as each is taken.
    const int coins[][2] = {{240, 80},  {104, 216}, {234, 151}, {94, 173},  {254, 220}, {273, 80},  {151, 187},
                            {27, 211},  {147, 170}, {259, 96},  {224, 102}, {50, 208},  {278, 76},  {264, 65},
                            {134, 187}, {300, 210}, {261, 213}, {243, 102}, {138, 186}, {44, 182},  {160, 224},
                            {116, 217}, {136, 193}, {261, 65},  {206, 224}, {297, 57},  {110, 83},  {29, 105},
                            {102, 170}, {87, 216},  {263, 198}, {207, 216}, {203, 130}, {32, 114},  {217, 221}};
    std::vector<std::pair<int, int>> legs;
    int x = 160, y = 128, steps = 0;
    for (const auto& coin : coins) {
        const int down = (coin[1] - y) / 3, across = (coin[0] - x) / 3;
        if (down) legs.push_back({down > 0 ? VK_DOWN : VK_UP, std::abs(down)});
        if (across) legs.push_back({across > 0 ? VK_RIGHT : VK_LEFT, std::abs(across)});
        x += 3 * across;
        y += 3 * down;
        steps += std::abs(down) + std::abs(across);
    }
    ASSERT_GT(steps, 1800) << "the route ends before the minute";
    legs.push_back({0, 30});

    GameOptions options;
    for (const char* file : {"walker.png", "coin.png", "ghost.png", "chime.wav"}) options.files[file] = source_file(file);
    options.files["minute.rec"] = recording(legs);
    options.args = {"-playback", "minute.rec"};
    options.disk_audio = true;
    options.timeout_s = 300;
    const GameResult r = game_play("sample", description, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> final_score = r.lines_after("Final score: ");
    ASSERT_EQ(final_score.size(), 1u) << r.describe();
    // 34 coins taken, 17 points lost to the ghost.
    EXPECT_EQ(final_score[0], "17") << r.describe();
    EXPECT_NE(r.output.find("Game ended at step 1799,"), std::string::npos) << r.describe();
    // Every coin rang: the sound output is not silence.
    const std::vector<unsigned char> sound = read_file_bytes(r.folder + "/audio.raw");
    size_t loud = 0;
    for (unsigned char b : sound) loud += b != 0;
    EXPECT_GT(loud, 1000u) << sound.size() << " bytes of sound";
}

}  // namespace
