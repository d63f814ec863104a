// tests/games/particles_game_test.cpp: particles as a game author uses them, played by the player. A
// system with three types: sparks (a sprite tinted yellow, one made blue by its creation colour)
// placed by hand, embers streamed every step from an emitter's rectangle, and a green square from
// the built-in shapes. The counts printed each step follow a small model of the ageing and the
// stream; the frame shows the sparks exactly, only embers inside the emitter's rectangle, and a
// green square where the shape particle stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;
using game_pictures::keep_for_inspection;

const char* const PICTURES = R"(
import sys
from PIL import Image
Image.new('RGBA', (4, 4), (255, 255, 255, 255)).save(sys.argv[1] + '/dot.png')
)";

constexpr int STEPS = 8;
constexpr int SPARKS = 3, SPARK_LIFE = 6, EMBERS_A_STEP = 2, EMBER_LIFE = 3;

// The create event makes the system and types, places two sparks and the square, and starts the
// emitter's stream; each step prints the particle count; step 8 ends the game. The layered form
// puts the maker on an instance layer (the system then draws as a layer element).
std::string particles_game(bool layered)
{
    const std::string spark_life = std::to_string(SPARK_LIFE), ember_life = std::to_string(EMBER_LIFE);
    const std::string start =
        "global.steps = 0;\n"
        "global.sys = particle_system_create();\n"
        "global.spark = particle_type_create();\n"
        "particle_type_sprite(global.spark, 0, 0, 0, 0);\n"
        "particle_type_colour1(global.spark, 0x00FFFF);\n"
        "particle_type_life(global.spark, " + spark_life + ", " + spark_life + ");\n"
        "global.ember = particle_type_create();\n"
        "particle_type_sprite(global.ember, 0, 0, 0, 0);\n"
        "particle_type_colour1(global.ember, 0x0000FF);\n"
        "particle_type_life(global.ember, " + ember_life + ", " + ember_life + ");\n"
        "global.flash = particle_type_create();\n"
        "particle_type_shape(global.flash, 2);\n"
        "particle_type_size(global.flash, 0.125, 0.125, 0, 0);\n"
        "particle_type_colour1(global.flash, 0x00FF00);\n"
        "particle_type_life(global.flash, " + spark_life + ", " + spark_life + ");\n"
        "particles_create(global.sys, 10, 10, global.spark, 1);\n"
        "particles_create_colour(global.sys, 24, 10, global.spark, 0xFF0000, 1);\n"
        "particles_create(global.sys, 12, 36, global.flash, 1);\n"
        "global.em = emitter_create(global.sys);\n"
        "emitter_region(global.sys, global.em, 36, 56, 24, 40, 0, 0);\n"
        "emitter_stream(global.sys, global.em, global.ember, " + std::to_string(EMBERS_A_STEP) + ");\n";
    const std::string tick = "debug_message('count ' + string(particles_count(global.sys)));\n"
                             "global.steps += 1;\n"
                             "if (global.steps == " + std::to_string(STEPS) + ") game_end();\n";
    return game_listing::GameText(layered ? "name=particles systems=2 frame_rate=30 width=64 height=48"
                                          : "name=particles systems=1 width=64 height=48")
        .code("start", start)
        .code("tick", tick)
        .lines(std::string(R"(sprite dot dot.png origin_x=2 origin_y=2
object maker
event create 0 start
event step 0 tick
room field width=64 height=48 speed=30 colour=0x101010
)") + (layered ? "layer things kind=instances depth=0\ninstance 0 0 maker layer=things\n" : "instance 0 0 maker\n"))
        .text();
}

// What the step event of step k sees: k - 1 updates have run; each ages every particle (a particle
// dies when its age reaches its life), then the stream adds its particles of age 0.
int modelled_count(int k)
{
    const int updates = k - 1;
    const int sparks = updates < SPARK_LIFE ? SPARKS : 0;
    return sparks + std::min(updates, EMBER_LIFE) * EMBERS_A_STEP;
}

// The frame: background outside the particles; the yellow and the blue spark exactly; inside the
// emitter's rectangle (widened by the sprite's half size) only background or red embers, at least
// one; the square's centre green.
const char* const JUDGE = R"(
import sys
import numpy as np
from PIL import Image
f = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
bg = np.array([0x10, 0x10, 0x10])
want = np.zeros(f.shape, int); want[:] = bg
known = np.zeros(f.shape[:2], bool)
want[8:12, 8:12] = (255, 255, 0)
want[8:12, 22:26] = (0, 0, 255)
known[:] = True
known[22:43, 34:59] = False          # the embers' area
known[28:45, 4:21] = False           # around the square
bad = np.argwhere(np.any(f != want, axis=2) & known)
print('outside', len(bad), bad[:1].tolist())
area = f[22:43, 34:59]
is_bg = np.all(area == bg, axis=2)
is_red = np.all(area == (255, 0, 0), axis=2)
print('embers', int(is_red.sum()), 'other', int((~is_bg & ~is_red).sum()))
c = f[36, 12]
print('square', int(c[0]), int(c[1]), int(c[2]))
)";

class ParticlesGame : public ::testing::TestWithParam<bool> {};

TEST_P(ParticlesGame, CountsFollowTheModelAndTheFrameShowsEachType)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"dot.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {3};
    const GameResult r = game_play("particles", particles_game(GetParam()), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (int k = 1; k <= STEPS; ++k) want.push_back(std::to_string(modelled_count(k)));
    EXPECT_EQ(r.lines_after("count "), want) << r.describe();

    keep_for_inspection(r.folder);
    std::string out;
    ASSERT_TRUE(python_run_code(JUDGE, {r.frame_path(3)}, out)) << out;
    int outside = -1, embers = -1, other = -1, red = -1, green = -1, blue = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "outside %d %*[^\n]\nembers %d other %d\nsquare %d %d %d", &outside, &embers,
                          &other, &red, &green, &blue),
              6)
        << out;
    EXPECT_EQ(outside, 0) << out;
    EXPECT_GE(embers, 16) << out;
    EXPECT_EQ(other, 0) << out;
    EXPECT_GT(green, 200) << out;
    EXPECT_LT(red, 40) << out;
    EXPECT_LT(blue, 40) << out;
}

INSTANTIATE_TEST_SUITE_P(BothRoomModels, ParticlesGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Layered" : "Older"; });

// Particle systems across a room change of a layered game: a kept system on the "fx" layer and a
// system made for its room only, each holding one long-lived yellow spark. The persistent maker
// goes to the second room at its third step; there it reports which systems exist, the kept one's
// count and whether its layer is the second room's "fx" layer (made there, since the room has
// none), and the frame shows its spark.
std::string room_change_game()
{
    return game_listing::GameText("name=particle_rooms systems=2 frame_rate=30 width=64 height=48")
        .code("start", "global.steps = 0;\n"
                       "global.spark = particle_type_create();\n"
                       "particle_type_sprite(global.spark, 0, 0, 0, 0);\n"
                       "particle_type_colour1(global.spark, 0x00FFFF);\n"
                       "particle_type_life(global.spark, 1000, 1000);\n"
                       "global.kept = particle_system_create_on_layer('fx', 1);\n"
                       "global.passing = particle_system_create_on_layer('fx', 0);\n"
                       "particles_create(global.kept, 10, 10, global.spark, 1);\n"
                       "particles_create(global.passing, 40, 10, global.spark, 1);\n")
        .code("tick", "global.steps += 1;\n"
                      "if (global.steps == 3) room_goto(1);\n"
                      "if (global.steps == 5)\n"
                      "    debug_message('after ' + string(particle_system_exists(global.kept)) + ' ' +\n"
                      "                  string(particle_system_exists(global.passing)) + ' ' +\n"
                      "                  string(particles_count(global.kept)) + ' ' +\n"
                      "                  string(particle_system_get_layer(global.kept)) + ' ' +\n"
                      "                  string(layer_get_id('fx')));\n"
                      "if (global.steps == 7) game_end();\n")
        .lines(R"(sprite dot dot.png origin_x=2 origin_y=2
object maker persistent=1
event create 0 start
event step 0 tick
room first width=64 height=48 speed=30 colour=0x101010
layer things kind=instances depth=0
layer fx kind=instances depth=-10
instance 0 0 maker layer=things
room second width=64 height=48 speed=30 colour=0x101010
layer things kind=instances depth=0
)")
        .text();
}

TEST(ParticlesGame, AKeptSystemFollowsTheGameIntoTheNextRoom)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"dot.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {5};  // the step that changes rooms draws nothing: the fifth frame is in the second room
    const GameResult r = game_play("particle_rooms", room_change_game(), options);
    keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> after = r.lines_after("after ");
    ASSERT_EQ(after.size(), 1u) << r.describe();
    int kept = -1, passing = -1, count = -1, layer = -2, fx = -3;
    ASSERT_EQ(std::sscanf(after[0].c_str(), "%d %d %d %d %d", &kept, &passing, &count, &layer, &fx), 5) << after[0];
    EXPECT_EQ(kept, 1) << after[0];
    EXPECT_EQ(passing, 0) << after[0];
    EXPECT_EQ(count, 1) << after[0];
    EXPECT_GE(fx, 0) << after[0];
    EXPECT_EQ(layer, fx) << after[0];
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys
import numpy as np
from PIL import Image
f = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
want = np.zeros(f.shape, int); want[:] = 0x10
want[8:12, 8:12] = (255, 255, 0)
print(int(np.any(f != want, axis=2).sum()))
)",
                                {r.frame_path(5)}, out))
        << out;
    EXPECT_EQ(out, "0\n") << r.folder;
}

}  // namespace
