// The example game of README.md, played as its reader would: built by the data-file tool, played
// while recording its input, played again from the recording with a picture of frame 30. The
// example is read from README.md itself so the document cannot drift from what the player does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

// The description between the README's example markers, without the code fence.
std::string readme_example()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/README.md");
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::string begin = "<!-- readme-example-begin -->", end = "<!-- readme-example-end -->";
    const size_t from = text.find(begin), to = text.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return {};
    std::istringstream lines(text.substr(from + begin.size(), to - from - begin.size()));
    std::string line, description;
    while (std::getline(lines, line))
        if (line.rfind("```", 0) != 0) description += line + "\n";
    return description;
}

// The room as the example draws it after 30 steps: the background, and a filled black circle
// of radius 8 at (16 + 4 * 30, 120), the 320 x 240 room scaled twice into the window.
const char* const MODEL = R"(
import sys
from PIL import Image, ImageDraw
room = Image.new('RGB', (320, 240), (0x60, 0xA0, 0xC0))
d = ImageDraw.Draw(room)
x, y, r = 16 + 4 * 30, 120, 8
d.ellipse((x - r, y - r, x + r, y + r), fill=(0, 0, 0))
room.resize((640, 480), Image.NEAREST).save(sys.argv[1])
)";

TEST(ReadmeGame, ExampleBuildsRecordsReplaysAndDrawsTheBall)
{
    const std::string description = readme_example();
    ASSERT_NE(description.find("room "), std::string::npos) << "README.md lost its example markers";

    GameOptions record;
    record.args = {"-record", "hello.rec"};
    record.frames = {30};
    const GameResult first = game_play("readme_example", description, record);
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    // The ball passes x = 300 on the 71st step (steps count from 0) and the game ends itself there.
    ASSERT_EQ(first.lines_after("Game ended at step ").size(), 1u) << first.describe();
    EXPECT_EQ(first.lines_after("Game ended at step ")[0].rfind("70,", 0), 0u) << first.describe();

    std::ifstream recording(first.folder + "/hello.rec", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(recording.good()) << "no recording in " << first.folder;
    EXPECT_GT(recording.tellg(), 0);

    std::string log;
    ASSERT_TRUE(python_run_code(MODEL, {first.folder + "/model.png"}, log)) << log;
    const game_pictures::PictureDifference drawn =
        game_pictures::picture_difference(first.frame_path(30), first.folder + "/model.png", 8);
    ASSERT_TRUE(drawn.error.empty()) << drawn.error;
    // The circle's rim may be rasterised a pixel either way; the rest must match.
    EXPECT_LT(drawn.count, 160) << "first difference at " << drawn.first_x << "," << drawn.first_y;

    // Played again from the recording, frame 30 is the same picture.
    const std::string recorded_frame = first.folder + "/recorded30.png";
    std::error_code copied;
    std::filesystem::copy_file(first.frame_path(30), recorded_frame, copied);
    ASSERT_FALSE(copied) << copied.message();
    GameOptions replay;
    replay.args = {"-playback", "hello.rec"};
    replay.frames = {30};
    const GameResult second = game_play_again(first, replay);
    ASSERT_EQ(second.exit_code, 0) << second.describe();
    const game_pictures::PictureDifference same =
        game_pictures::picture_difference(second.frame_path(30), recorded_frame, 0);
    ASSERT_TRUE(same.error.empty()) << same.error;
    EXPECT_EQ(same.count, 0);
}

}  // namespace
