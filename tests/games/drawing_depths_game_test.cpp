// tests/games/drawing_depths_game_test.cpp: things drawn at every depth a game can give, in both
// generations of the data file, played by the player: rows of overlapping squares at depths from
// -96000 to 96000 (instances, tiles, layer sprites, particle systems), over a background; PIL
// draws what the frame should show (each row from its highest depth down, the lower depth on
// top). The ready-made effects appear in front of the room's instances, or behind them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using views_games::frame_differs;
using views_games::solid_png;

const int DEPTHS[] = {-96000, -32000, -16000, -15999, -8000, 0, 8000, 15999, 16000, 32000, 96000};
constexpr int COUNT = sizeof DEPTHS / sizeof DEPTHS[0];

int colour_part(int i, int k) { return (37 * i + 97 * k + 40) % 200 + 40; }
std::string rgb_of(int i)
{
    return "(" + std::to_string(colour_part(i, 0)) + ", " + std::to_string(colour_part(i, 1)) + ", " +
           std::to_string(colour_part(i, 2)) + ")";
}
int x_of(int i) { return 10 + 12 * i; }

// Rows: instances at y 20, layer sprites at 60 (newer only), tiles at 100, particles at 140.
std::string depths_game(int systems)
{
    const bool newer = systems >= 2;
    // The create event makes one particle type per colour (its sprite, still, long-lived) and one
    // system per depth holding one particle.
    std::string create = "global.steps = 0;\n";
    for (int i = 0; i < COUNT; ++i) {
        const std::string t = "global.t" + std::to_string(i), s = "global.s" + std::to_string(i);
        create += t + " = particle_type_create();\n" +
                  "particle_type_sprite(" + t + ", " + std::to_string(i) + ", 0, 0, 0);\n" +
                  "particle_type_life(" + t + ", 1000, 1000);\n" +
                  s + " = particle_system_create();\n" +
                  "particle_system_depth(" + s + ", " + std::to_string(DEPTHS[i]) + ");\n" +
                  "particles_create(" + s + ", " + std::to_string(x_of(i)) + ", 140, " + t + ", 1);\n";
    }
    GameText game("name=depths width=320 height=240 systems=" + std::to_string(systems));
    game.code("create", create).code("step", "global.steps += 1; if (global.steps >= 3) game_end();");
    std::ostringstream d;
    for (int i = 0; i < COUNT; ++i) d << "sprite s" << i << " s" << i << ".png\n";
    d << "sprite back back.png\n";
    for (int i = 0; i < COUNT; ++i) d << "tileset b" << i << " s" << i << ".png\n";
    d << "tileset bb back.png\n";
    d << "object ctl visible=0\nevent create 0 create\nevent step 0 step\n";
    for (int i = 0; i < COUNT; ++i) d << "object o" << i << " sprite=s" << i << " depth=" << DEPTHS[i] << "\n";
    d << "room only width=320 height=240 colour=0\n";
    if (newer) {
        d << "layer backdrop kind=background depth=200000 sprite=back\n";
        for (int i = 0; i < COUNT; ++i) {
            d << "layer I" << i << " depth=" << DEPTHS[i] << "\n";
            d << "layer A" << i << " kind=assets depth=" << DEPTHS[i] << "\n";
            d << "layer_sprite A" << i << " " << x_of(i) << " 60 s" << i << "\n";
            d << "layer_tile A" << i << " " << x_of(i) << " 100 s" << i << " 0 0 16 16\n";
        }
        d << "layer C depth=0\ninstance 0 0 ctl layer=C\n";
        for (int i = 0; i < COUNT; ++i) d << "instance " << x_of(i) << " 20 o" << i << " layer=I" << i << "\n";
    } else {
        d << "background 0 index=bb\ninstance 0 0 ctl\n";
        for (int i = 0; i < COUNT; ++i) {
            d << "instance " << x_of(i) << " 20 o" << i << "\n";
            d << "tile " << x_of(i) << " 100 b" << i << " 0 0 16 16 " << DEPTHS[i] << "\n";
        }
    }
    return game.lines(d.str()).text();
}

TEST(DrawingDepthsGame, EveryDepthDrawsInDepthOrderInBothGenerations)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    for (int i = 0; i < COUNT; ++i)
        options.files["s" + std::to_string(i) + ".png"] =
            solid_png(16, 16, colour_part(i, 0), colour_part(i, 1), colour_part(i, 2));
    options.files["back.png"] = solid_png(320, 240, 20, 24, 28);
    std::string colours = "colours = [";
    for (int i = 0; i < COUNT; ++i) colours += rgb_of(i) + ", ";
    colours += "]\n";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const GameResult r = game_play("drawing_depths_" + std::to_string(systems), depths_game(systems), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::string rows = systems >= 2 ? "[20, 60, 100, 140]" : "[20, 100, 140]";
        // Each row from its highest depth down: the square of the lower depth lands on top.
        const std::string model = colours +
                                  "img = Image.new('RGB', (320, 240), (20, 24, 28))\n"
                                  "d = ImageDraw.Draw(img)\n"
                                  "for y in " + rows + ":\n"
                                  "    for i in reversed(range(len(colours))):\n"
                                  "        d.rectangle([10 + 12 * i, y, 10 + 12 * i + 15, y + 15], fill=colours[i])\n"
                                  "want = np.asarray(img)\n";
        EXPECT_EQ(frame_differs(r.frame_path(2), model), "");
    }
}

// The ready-made effects: in front of the room's contents, or behind them, in both generations
// (the older front system lies at depth -100000, far beyond the views' depth range).
TEST(DrawingDepthsGame, EffectsDrawInFrontOfAndBehindTheInstances)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // A white 60 x 60 square at (40, 60) and one at (200, 60); a large flash in red in front of
    // the first (at its centre), in green behind the second (on its left edge).
    const std::string create = "global.steps = 0;\n"
                               "effect_create_in_front(6, 70, 90, 2, 0x0000FF);\n"
                               "effect_create_behind(6, 200, 90, 2, 0x00FF00);\n";
    GameOptions options;
    options.frames = {2};
    options.files["white.png"] = solid_png(60, 60, 255, 255, 255);
    // Inside each square: pixels that are not white. Around the second one: green pixels.
    const std::string count =
        "import sys\nimport numpy as np\nfrom PIL import Image\n"
        "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
        "front = a[60:120, 40:100]\nbehind = a[60:120, 200:260]\n"
        "red = ((front[:, :, 0] > 60) & (front[:, :, 1] < 200)).sum()\n"
        "hidden = (behind.min(axis=2) < 255).sum()\n"
        "ring = a[20:160, 160:300].copy(); ring[40:100, 40:100] = 0\n"
        "green = ((ring[:, :, 1] > 40) & (ring[:, :, 0] < 40)).sum()\n"
        "print(red, hidden, green)\n";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const std::string game = GameText("name=effects width=320 height=240 systems=" + std::to_string(systems))
                                     .code("create", create)
                                     .code("step", "global.steps += 1; if (global.steps >= 3) game_end();")
                                     .lines("sprite white white.png\nobject ctl visible=0\nevent create 0 create\n"
                                            "event step 0 step\nobject square sprite=white\n"
                                            "room only width=320 height=240 colour=0\n"
                                            "instance 0 0 ctl\ninstance 40 60 square\ninstance 200 60 square\n")
                                     .text();
        const GameResult r = game_play("drawing_effects_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        std::string out;
        ASSERT_TRUE(python_run_code(count, {r.frame_path(2)}, out)) << out;
        int red = 0, hidden = 0, green = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d", &red, &hidden, &green), 3) << out;
        EXPECT_GT(red, 200) << "the front effect shows over the first square";
        EXPECT_EQ(hidden, 0) << "the behind effect stays behind the second square";
        EXPECT_GT(green, 200) << "the behind effect shows around the second square";
    }
}

}  // namespace
