// tests/games/diagnostics_overlay_game_test.cpp: the debug overlay's time bars show the stretches
// of the frame, not only the whole frame: a game that turns the bars on and draws a lot of text
// shows, in the bar row of its picture, the step's events, the room draw and the text drawing
// over the root marker, and a slow game's frame-slot wait before its step. PIL reads the row of
// the frame picture (taken once the overlay is on it).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// The create event turns the time bars on; the draw event draws a long text 40 times; the game
// ends at step 10.
std::string game()
{
    std::string draw;
    for (int i = 0; i < 40; ++i)
        draw += "draw_text(8, " + std::to_string(20 + i * 10) +
                ", 'The quick brown fox jumps over the lazy dog, again and again and again.');\n";
    return game_listing::GameText("name=overlaybars")
        .code("create", "steps = 0; debug_overlay_show(1);")
        .code("draw", draw)
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 10) game_end();")
        .lines("object writer\nevent create 0 create\nevent draw 0 draw\nevent step 0 step\n"
               "room only speed=30\ninstance 0 0 writer\n")
        .text();
}

// The distinct colours of row 15 of the picture (inside the bars, y 10 to 20), as RRGGBB.
const char* const BAR_ROW = R"(
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert('RGB')
print(' '.join(sorted({'%02x%02x%02x' % img.getpixel((x, 15)) for x in range(img.width)})))
)";

TEST(DiagnosticsOverlayGame, TheTimeBarsShowTheStepTheDrawAndTheText)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {6};
    const GameResult r = game_play("overlay_bars", game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(BAR_ROW, {r.frame_path(6)}, out)) << out;
    std::set<std::string> colours;
    std::istringstream in(out);
    for (std::string c; in >> c;) colours.insert(c);
    // The step's events (green), the room draw (magenta) and the text drawing (yellow) inside it,
    // over the root marker that spans the frame.
    for (const char* want : {"00a000", "c000c0", "ffff00"}) EXPECT_TRUE(colours.count(want)) << want << " in " << out;
}

// A game of 2 frames a second that does next to nothing spends most of each frame waiting for
// its slot: with the time bars on, the wait's grey bar (0x606060) fills the start of the row. A
// frame's time counts from the end of the last one's wait, so a sanitizer build on a busy machine
// (half a second a frame seen, with the frame pictures taken) can use up a shorter slot; two
// frames are read and one showing the wait is enough.
TEST(DiagnosticsOverlayGame, TheTimeBarsShowTheFrameSlotWait)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    game_listing::GameText game("name=overlaywait frame_rate=2");
    game.code("create", "global.steps = 0; debug_overlay_show(1);");
    game.code("step", "global.steps += 1; if (global.steps == 5) game_end();");
    game.lines("object ticker\nevent create 0 create\nevent step 0 step\nroom only\ninstance 0 0 ticker\n");
    GameOptions options;
    options.frames = {3, 4};
    const GameResult r = game_play("overlay_wait", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string rows;
    for (int frame : {3, 4}) {
        std::string out;
        ASSERT_TRUE(python_run_code(BAR_ROW, {r.frame_path(frame)}, out)) << out;
        rows += "frame " + std::to_string(frame) + ": " + out;
    }
    EXPECT_NE(rows.find("606060"), std::string::npos) << rows;
}

}  // namespace
