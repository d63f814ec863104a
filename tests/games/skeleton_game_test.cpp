// tests/games/skeleton_game_test.cpp: a skeleton sprite as a game author uses it, played by the
// player. The dancer's sprite is a skeleton (JSON, atlas and page written beside the description)
// with a body region that its "slide" animation moves right by 30 pixels a second over a mark on
// the root, and keys an event early on; the instance starts that animation, draws itself and hears
// the event. Each frame read back equals a numpy composition of the page's regions at the posed
// bones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;
using game_pictures::keep_for_inspection;
using game_pictures::picture_difference;
using game_pictures::PictureDifference;

// The page (opaque, every pixel distinct), the atlas naming two regions of it and the skeleton:
// root and body bones, the body's slot first (drawn first), then the mark on the root.
const char* const FILES = R"(
import json, sys
from PIL import Image
d = sys.argv[1]
page = Image.new('RGBA', (32, 16))
for y in range(16):
    for x in range(32):
        page.putpixel((x, y), (x * 8 + 4, y * 16 + 8, (x * 5 + y * 9) % 256, 255))
page.save(d + '/page.png')
open(d + '/puppet.atlas', 'w').write('\npage.png\nsize: 32, 16\nformat: RGBA8888\nfilter: Nearest, Nearest\n'
    'repeat: none\nbox\n  rotate: false\n  xy: 2, 1\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n'
    'dot\n  rotate: false\n  xy: 22, 2\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n')
json.dump({
    'skeleton': {'width': 40, 'height': 20},
    'bones': [{'name': 'root'}, {'name': 'body', 'parent': 'root'}],
    'slots': [{'name': 'body', 'bone': 'body', 'attachment': 'box'}, {'name': 'mark', 'bone': 'root', 'attachment': 'dot'}],
    'skins': {'default': {'body': {'box': {'type': 'region', 'width': 16, 'height': 12}},
                          'mark': {'dot': {'type': 'region', 'width': 8, 'height': 8}}}},
    'events': {'beat': {'int': 7}},
    'animations': {'rest': {},
                   'slide': {'bones': {'body': {'translate': [{'time': 0, 'x': 0, 'y': 0}, {'time': 1, 'x': 30, 'y': 0}]}},
                             'events': [{'time': 0.05, 'name': 'beat'}]}},
}, open(d + '/puppet.json', 'w'))
)";

constexpr int X = 20, Y = 24;

// The layered form runs with the newer systems at 30 steps a second, the dancer on an instance
// layer (the sprite's own playback speed, 30 frames a second, then drives the skeleton).
std::string skeleton_game(bool layered)
{
    // The animation event keyed at 0.05 s (between the first and second frame of the 30-frame
    // second) reaches the instance with its name and integer.
    const std::string header = layered ? "name=skeleton systems=2 frame_rate=30 width=64 height=48"
                                       : "name=skeleton systems=1 width=64 height=48";
    return game_listing::GameText(header)
        .builtins("image_index event_data_map")
        .code("start", "global.steps = 0;\n"
                       "skeleton_set_animation('slide');\n"
                       "debug_message('animation ' + string(skeleton_get_animation()));\n"
                       "debug_message('frames ' + string(skeleton_animation_frame_count('slide')));\n")
        .code("tick", "debug_message('index ' + string(image_index));\n"
                      "global.steps += 1;\n"
                      "if (global.steps == 4) {\n"
                      "    if (ds_exists(global.own, 1)) debug_message('own map ' + string(ds_map_find_value(global.own, 'kept')));\n"
                      "    else debug_message('own map gone');\n"
                      "    game_end();\n"
                      "}\n")
        // A careless handler destroys the event's map and makes its own, which takes the freed slot:
        // the player's clean-up after the event must leave the game's map alone.
        .code("keyed", "debug_message('event ' + string(ds_map_find_value(event_data_map, 'name')) + ' ' +\n"
                       "              string(ds_map_find_value(event_data_map, 'integer')));\n"
                       "ds_map_destroy(event_data_map);\n"
                       "global.own = ds_map_create();\n"
                       "ds_map_add(global.own, 'kept', 'yes');\n")
        .lines(std::string("skeleton_sprite puppet puppet.json puppet.atlas width=40 height=20\n"
                           "object dancer sprite=puppet\nevent create 0 start\nevent step 0 tick\nevent other 59 keyed\n"
                           "room stage width=64 height=48 speed=30 colour=0x302010\n") +
               (layered ? "layer things kind=instances depth=0\n" : "") + "instance " + std::to_string(X) + " " +
               std::to_string(Y) + " dancer" + (layered ? " layer=things\n" : "\n"))
        .text();
}

// The frame of a pose: the body's region centred on the body bone (moved right one pixel a frame of
// the 30-frame second), the dot centred on the root over it.
const char* const MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, frame, x, y, out = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
page = np.asarray(Image.open(folder + '/page.png').convert('RGB'))
f = np.zeros((48, 64, 3), np.uint8)
f[:] = (0x10, 0x20, 0x30)
bx = int(round(x + 30 * frame / 30))
f[y - 6:y + 6, bx - 8:bx + 8] = page[1:13, 2:18]
f[y - 4:y + 4, x - 4:x + 4] = page[2:10, 22:30]
Image.fromarray(f, 'RGB').save(out)
)";

class SkeletonSpriteGame : public ::testing::TestWithParam<bool> {};

TEST_P(SkeletonSpriteGame, TheAnimatedSkeletonDrawsItsPosedRegions)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(FILES, {"page.png", "puppet.atlas", "puppet.json"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {1, 3};
    const GameResult r = game_play("skeleton", skeleton_game(GetParam()), options);
    keep_for_inspection(r.folder);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("animation "), std::vector<std::string>{"slide"}) << r.describe();
    EXPECT_EQ(r.lines_after("frames "), std::vector<std::string>{"30"}) << r.describe();
    EXPECT_EQ(r.lines_after("event "), std::vector<std::string>{"beat 7"}) << r.describe();
    EXPECT_EQ(r.lines_after("own map "), std::vector<std::string>{"yes"}) << r.describe();
    // The image index counts the steps; the pose of a draw is the step's index.
    const std::vector<std::string> index = r.lines_after("index ");
    ASSERT_GE(index.size(), 3u) << r.describe();
    for (int n : {1, 3}) {
        EXPECT_EQ(index[size_t(n - 1)], std::to_string(n)) << r.describe();
        const std::string model = r.folder + "/model" + std::to_string(n) + ".png";
        std::string out;
        ASSERT_TRUE(python_run_code(MODEL, {r.folder, std::to_string(n), std::to_string(X), std::to_string(Y), model}, out))
            << out;
        const PictureDifference d = picture_difference(r.frame_path(n), model, 0);
        ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
        EXPECT_EQ(d.count, 0) << "frame " << n << ": worst " << d.worst << ", first at " << d.first_x << ","
                              << d.first_y << " in " << r.folder;
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoomModels, SkeletonSpriteGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Layered" : "Older"; });

}  // namespace
