// tests/games/diagnostics_header_panel_game_test.cpp: the debug overlay's header panel, opened by
// its press sequence from an input playback file, shows the info line: the header's overlay text
// and the options' build number and revision. PIL reads the frame picture and draws the expected
// line with FreeType in the overlay's font.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Playback frames: a press of mouse button 1 (device 0) at each window position, with a frame
// without a press after each; the pointer stays at the last position.
std::string playback_file(const std::vector<std::pair<int, int>>& presses, int frames)
{
    constexpr size_t SIZE = 5086, PRESSED = 5020, DOWN = 4960, MOUSE = 5078;
    auto put = [](std::string& f, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
    };
    std::string out;
    int x = 0, y = 0;
    for (int n = 0; n < frames; ++n) {
        std::string frame(SIZE, '\0');
        const size_t press = size_t(n / 2);
        if (n % 2 == 1 && press < presses.size()) {
            x = presses[press].first, y = presses[press].second;
            frame[PRESSED] = 1;
            frame[DOWN] = 1;
        }
        put(frame, MOUSE, x);
        put(frame, MOUSE + 4, y);
        out += frame;
    }
    return out;
}

std::string game()
{
    return game_listing::GameText("name=headerpanel overlay=Puzzle")
        .code("create", "steps = 0;")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 24) game_end();")
        .lines("options layout=newer\nconstant __build_number 42\nconstant __build_revision 7\n"
               "object o\nevent create 0 create\nevent step 0 step\nroom only speed=30\ninstance 0 0 o\n")
        .text();
}

// The best intersection over union of the pixels more than half covered between the picture's
// band of the info line (y 55 to 69, white on the panel's dark) and the expected text drawn a
// glyph every 7 pixels, over horizontal offsets of the whole window and vertical ones of 4 pixels.
const char* const INFO_LINE = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
img = Image.open(sys.argv[1]).convert('RGB')
text = sys.argv[2]
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 11)
ref = Image.new('L', (7 * len(text) + 8, 20), 0)
for i, c in enumerate(text):
    ImageDraw.Draw(ref).text((7 * i, 0), c, font=font, fill=255)
want = {(x, y) for x in range(ref.width) for y in range(20) if ref.getpixel((x, y)) > 128}
got = {(x, y) for x in range(img.width) for y in range(55, 70) if min(img.getpixel((x, y))) > 128}
left = min(x for x, y in got) if got else 0
best = 0
for dx in range(-4, 5):
    for dy in range(48, 58):
        moved = {(x - left - dx, y - dy) for x, y in got}
        best = max(best, len(want & moved) / len(want | moved))
print('%.2f' % best)
)";

double info_line_match(const GameResult& r, const std::string& text)
{
    std::string out;
    EXPECT_TRUE(python_run_code(INFO_LINE, {r.frame_path(22), text}, out)) << out;
    double match = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "%lf", &match), 1) << out;
    return match;
}

TEST(DiagnosticsHeaderPanelGame, ThePanelShowsTheOverlayTextAndTheBuild)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The header's press sequence over a 10 x 10 grid of the 640 x 480 window, each press in
    // the middle of its cell.
    std::vector<std::pair<int, int>> presses;
    for (auto [column, row] : std::vector<std::pair<int, int>>{{0, 0}, {9, 0}, {9, 9}, {0, 9}, {5, 5}, {5, 5}, {9, 0}})
        presses.push_back({column * 64 + 32, row * 48 + 24});
    GameOptions options;
    options.files["panel.rec"] = playback_file(presses, 24);
    options.args = {"-playback", "panel.rec"};
    options.frames = {22};
    const GameResult r = game_play("header_panel", game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_GT(info_line_match(r, "Puzzle  build 42 revision 7"), 0.8) << r.describe();
    EXPECT_LT(info_line_match(r, "Puzzle  build 0 revision 0"), 0.8) << "the build comes from the options";
}

}  // namespace
