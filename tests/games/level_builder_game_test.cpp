// tests/games/level_builder_game_test.cpp: a level builder, played by the player, that makes a room
// while it runs and then plays it. In its workshop it cuts a background from a surface and grabs
// two from the screen (one keyed by its bottom-left colour); it adds a room and sets its size,
// colour, caption, persistence, creation-code label, view, viewport and camera, fills it with
// instances and tiles (after clearing a stray instance), and goes there. In the built room the
// walker re-points, cuts, moves, fades and re-layers one room tile and hides the depth of another;
// its frames are compared with a numpy model of the port, the camera's view and the tiles. The
// room is persistent: the walker, back after a visit to the workshop, has kept its count and the
// room its look. Two small games more: a room of the description, with its instances on a layer,
// cleared before it is entered; and the tile and background built-ins asked about a deleted tile
// and background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using game_pictures::files_made_by_python;
using views_games::frame_differs;

// pattern.png: 12 x 6, every pixel distinct but the bottom row, which is one colour (the key of the
// keyed grab); walker.png: 4 x 4.
const char* const BUILDER_PICTURES = R"(
import sys
from PIL import Image
pattern = Image.new('RGBA', (12, 6))
for y in range(6):
    for x in range(12):
        pattern.putpixel((x, y), (9, 200, 77, 255) if y == 5 else (20 + 19 * x, 30 + 40 * y, 200 - 15 * x, 255))
pattern.save(sys.argv[1] + '/pattern.png')
walker = Image.new('RGBA', (4, 4))
for y in range(4):
    for x in range(4):
        walker.putpixel((x, y), (250, 60 * x, 60 * y, 255))
walker.save(sys.argv[1] + '/walker.png')
)";

// The workshop's builder. Create: the cut background and the room. Draw: the pattern at (0, 0).
// Draw GUI of the first frame: the two grabs of the pattern from the screen. Step 2: off to the
// built room; back in the workshop (it is persistent, so the builder stays), straight back again.
const char* const BUILDER_CREATE = R"(
global.phase = 0;
global.steps = 0;
window_set_colour(0x102030);
var s = surface_create(12, 6);
surface_set_target(s);
draw_clear_alpha(0, 0);
draw_sprite(pattern, 0, 0, 0);
surface_reset_target();
global.cut = background_create_from_surface(s, 2, 1, 8, 4, false, false);
surface_free(s);
debug_message('cut ' + background_get_name(global.cut) + ' ' + string(background_get_transparent(global.cut)) + ' ' +
              string(background_get_width(global.cut)) + ' ' + string(background_get_height(global.cut)));
var uvs = background_get_uvs(global.cut, 0);
debug_message('uvs ' + string(uvs[0]) + ' ' + string(uvs[1]) + ' ' + string(uvs[2]) + ' ' + string(uvs[3]) + ' ' +
              string(uvs[4]) + ' ' + string(uvs[5]) + ' ' + string(uvs[6]) + ' ' + string(uvs[7]));

var r = room_add();
global.built = r;
room_set_width(r, 80);
room_set_height(r, 60);
room_set_background_colour(r, 0x204060, true);
room_set_caption(r, 'Level two');
room_set_persistent(r, true);
room_set_code(r, 'a label, not code');
room_set_view_enabled(r, true);
room_set_viewport(r, 0, true, 40, 30, 40, 30);
var cam = camera_create_with_view(10, 5, 20, 15);
room_set_camera(r, 0, cam);
var port = room_get_viewport(r, 0);
debug_message('room ' + room_name(r) + ' ' + string(room_get_camera(r, 0) == cam) + ' ' + string(port[0]) + ' ' +
              string(port[1]) + ' ' + string(port[2]) + ' ' + string(port[3]) + ' ' + string(port[4]));
var bad = room_get_viewport(r, 8);
var gone = room_get_viewport(9999, 0);
debug_message('no view ' + string(bad[0]) + ' ' + string(bad[1]) + ' ' + string(bad[4]) + ' ' + string(gone[0]) + ' ' +
              string(gone[3]) + ' [' + room_name(9999) + ']');
room_set_height(9999, 5);
room_set_camera(9999, 0, cam);

room_add_instance(r, 30, 30, stray);
room_clear_instances(r);
room_add_instance(r, 12, 8, walker);
room_add_tile(r, global.cut, 0, 0, 8, 4, 14, 10, 5);
room_add_tile(r, global.cut, 0, 0, 8, 4, 20, 14, 7);
room_add_tile(r, global.cut, 0, 0, 8, 4, 14, 6, 9);

// A second room, never entered, takes its colour through the other spelling.
var other = room_add();
room_set_background_color(other, 0x0000FF, false);
)";

const char* const BUILDER_GRAB = R"(
if (global.phase == 0 && !global_var_exists('grab')) {
    global.grab = background_create_from_screen(0, 0, 12, 6, false, false);
    global.keyed = background_create_from_screen(0, 0, 12, 6, true, false);
    debug_message('grabs ' + background_get_name(global.grab) + ' ' +
                  string(background_get_transparent(global.grab)) + ' ' + background_get_name(global.keyed) + ' ' +
                  string(background_get_transparent(global.keyed)) + ' ' + string(background_get_width(global.keyed)) +
                  ' ' + string(background_get_height(global.keyed)));
}
)";

const char* const BUILDER_STEP = R"(
global.steps += 1;
if (global.phase == 0 && global.steps == 2) { global.phase = 1; room_goto(global.built); }
else if (global.phase == 2) { global.phase = 3; room_goto(global.built); }
)";

// The walker in the built room. Create (once: the room is persistent): what the room and its tiles
// read, then the first tile re-pointed at the keyed grab, cut, moved, faded and brought in front of
// the walker, and the tiles at depth 9 hidden. Step: counts; the third step goes to the workshop.
// Room start of the second visit: the count it kept; one more frame there, then the game ends.
const char* const WALKER_CREATE = R"(
count = 0;
debug_message('in ' + room_get_name(room) + ' ' + room_caption + ' ' + string(room_width) + ' ' + string(room_height) +
              ' ' + string(camera_get_view_width(view_get_camera(0))) + ' ' +
              string(camera_get_view_height(view_get_camera(0))) + ' ' + string(instance_number(stray)));
var ids = room_tile_get_ids();
var a = ids[0];
global.a = a;
debug_message('tile ' + string(room_tile_get_background(a) == global.cut) + ' ' + string(room_tile_get_top(a)) + ' ' +
              string(room_tile_get_width(a)) + ' ' + string(room_tile_get_height(a)) + ' ' +
              string(room_tile_get_xscale(a)) + ' ' + string(room_tile_get_alpha(a)));
room_tile_set_background(a, global.keyed);
room_tile_set_region(a, 1, 2, 10, 4);
room_tile_set_position(a, 11, 9);
room_tile_set_alpha(a, 0.5);
room_tile_set_depth(a, -5);
room_tile_layer_hide(9);
debug_message('moved tile ' + string(room_tile_get_background(a) == global.keyed) + ' ' + string(room_tile_get_top(a)) +
              ' ' + string(room_tile_get_width(a)) + ' ' + string(room_tile_get_height(a)) + ' ' +
              string(room_tile_get_xscale(a)) + ' ' + string(room_tile_get_alpha(a)) + ' ' +
              string(room_tile_get_visible(ids[2])) + ' ' + string(room_tile_get_visible(ids[1])));
)";

const char* const WALKER_STEP = R"(
count += 1;
if (count == 3 && global.phase == 1) { global.phase = 2; room_goto(0); }
if (global.phase == 4) game_end();
if (global.phase == 3) global.phase = 4;
)";

const char* const WALKER_START = R"(
if (global.phase == 3)
    debug_message('again ' + string(count) + ' ' + string(instance_number(walker)) + ' ' +
                  string(room_tile_count()) + ' ' + string(room_tile_get_alpha(global.a)) + ' ' +
                  string(camera_get_view_width(view_get_camera(0))));
)";

std::string builder_game()
{
    return GameText("name=level_builder systems=2 width=80 height=60")
        .builtins("room room_caption room_width room_height")
        .code("builder_create", BUILDER_CREATE)
        .code("builder_grab", BUILDER_GRAB)
        .code("builder_step", BUILDER_STEP)
        .code("builder_paint", "draw_sprite(pattern, 0, 0, 0);")
        .code("walker_create", WALKER_CREATE)
        .code("walker_step", WALKER_STEP)
        .code("walker_start", WALKER_START)
        .code("stray_create", "debug_message('stray made');")
        .lines(R"(
sprite pattern pattern.png
sprite spr_walker walker.png
object builder
event create 0 builder_create
event step 0 builder_step
event draw 0 builder_paint
event draw 64 builder_grab
object walker sprite=spr_walker
event create 0 walker_create
event step 0 walker_step
event other 4 walker_start
object stray sprite=spr_walker
event create 0 stray_create
room workshop width=80 height=60 speed=60 colour=0x000000 persistent=1
instance 0 0 builder
)")
        .text();
}

// The built room through its port: the window colour around the port (40, 30, 40 x 30), the room
// colour inside it, and the camera's view (10, 5, 20 x 15) doubled. Behind: the walker (depth 0) at
// (12, 8) and the second tile (depth 7) at (20, 14), the surface's cut of the pattern (its rows
// 1-4, columns 2-9). In front: the first tile (depth -5) at (11, 9), rows 2-5 and columns 1-10 of
// the keyed grab, half transparent; its bottom row, the key colour, is not drawn.
std::string builder_model(const std::string& folder)
{
    return "folder = '" + folder + "'\n" + R"(
import math
pattern = np.asarray(Image.open(folder + '/pattern.png').convert('RGB')).astype(float)
walker = np.asarray(Image.open(folder + '/walker.png').convert('RGB')).astype(float)
f = np.zeros((60, 80, 3))
f[:, :] = (0x30, 0x20, 0x10)
f[30:60, 40:80] = (0x60, 0x40, 0x20)
def place(img, rx, ry, alpha=1.0, keep=None):
    a8 = int(alpha * 255) / 255.0
    big = np.repeat(np.repeat(img, 2, axis=0), 2, axis=1)
    x, y = 40 + 2 * (rx - 10), 30 + 2 * (ry - 5)
    h, w = big.shape[:2]
    region = f[y:y + h, x:x + w]
    blended = np.round(big * a8 + region * (1 - a8))
    if keep is not None:
        k = np.repeat(np.repeat(keep, 2, axis=0), 2, axis=1)[:, :, None]
        blended = np.where(k, blended, region)
    f[y:y + h, x:x + w] = blended
place(walker, 12, 8)
place(pattern[1:5, 2:10], 20, 14)
cut = pattern[2:6, 1:11]
place(cut, 11, 9, 0.5, keep=np.arange(4)[:, None].repeat(10, axis=1) < 3)
want = f
)";
}

TEST(LevelBuilderGame, ARoomBuiltWhileTheGameRunsIsPlayedAsItWasBuilt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(BUILDER_PICTURES, {"pattern.png", "walker.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {2, 3, 4};
    const GameResult r = game_play("level_builder", builder_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    game_pictures::keep_for_inspection(r.folder);

    EXPECT_EQ(r.lines_after("cut "), std::vector<std::string>{"__newbackground0 0 8 4"}) << r.output;
    EXPECT_EQ(r.lines_after("uvs "), std::vector<std::string>{"0 0 1 1 0 0 1 1"}) << r.output;
    EXPECT_EQ(r.lines_after("room "), std::vector<std::string>{"__newroom1 1 1 40 30 40 30"}) << r.output;
    EXPECT_EQ(r.lines_after("no view "), std::vector<std::string>{"0 0 0 0 0 []"}) << r.output;
    EXPECT_EQ(r.lines_after("grabs "), std::vector<std::string>{"__newbackground1 0 __newbackground2 1 12 6"})
        << r.output;
    // The stray instance was cleared from the room before it was entered.
    EXPECT_TRUE(r.lines_after("stray made").empty()) << r.output;
    EXPECT_EQ(r.lines_after("in "), std::vector<std::string>{"__newroom1 Level two 80 60 20 15 0"}) << r.output;
    EXPECT_EQ(r.lines_after("tile "), std::vector<std::string>{"1 0 8 4 1 1"}) << r.output;
    EXPECT_EQ(r.lines_after("moved tile "), std::vector<std::string>{"1 2 10 4 1 0.5 0 1"}) << r.output;
    EXPECT_EQ(r.lines_after("again "), std::vector<std::string>{"3 1 3 0.5 20"}) << r.output;

    for (int n : {2, 3, 4}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(frame_differs(r.frame_path(n), builder_model(r.folder), 2), "");
    }
}

// A room of the description with its instances on a layer, cleared before it is entered: neither
// the instances nor their places on the layer are there; the watcher, added afterwards, is.
TEST(LevelBuilderGame, AClearedRoomIsEnteredWithoutItsInstancesOrTheirLayerPlaces)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        GameText("name=cleared_room systems=2 width=32 height=32")
            .code("clear", "room_clear_instances(yard);\n"
                           "room_add_instance(yard, 0, 0, watcher);\n"
                           "room_goto(yard);\n")
            .code("stray_create", "debug_message('stray made');")
            .code("watch", "debug_message('yard ' + string(instance_number(stray)) + ' ' +\n"
                           "              string(array_length(layer_get_all_elements('Things'))) + ' ' +\n"
                           "              string(instance_number(watcher)));\n"
                           "game_end();\n")
            .lines("object clearer\nevent create 0 clear\n"
                   "object stray\nevent create 0 stray_create\n"
                   "object watcher\nevent create 0 watch\n"
                   "room hall width=32 height=32\ninstance 0 0 clearer\n"
                   "room yard width=32 height=32\nlayer Things kind=instances depth=0\n"
                   "instance 4 4 stray layer=Things\ninstance 8 8 stray layer=Things\n")
            .text();
    const GameResult r = game_play("level_builder_cleared", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_TRUE(r.lines_after("stray made").empty()) << r.output;
    EXPECT_EQ(r.lines_after("yard "), std::vector<std::string>{"0 0 1"}) << r.output;
}

// A builder that asks about what it has just deleted: the room tile built-ins report a tile that is
// gone (the getter answers 0) and the texture query reports a background that is gone; the names
// and flags of a missing background answer their empty values. The tile that stays keeps what it
// had, and the game goes on to its end.
TEST(LevelBuilderGame, ATileOrBackgroundThatIsGoneIsReportedAndTheRestKept)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = GameText("name=builder_mistakes systems=2 width=32 height=32")
                                 .code("start", R"(
var b = background_create_colour(8, 8, 0x00FF00);
var gone = background_create_colour(8, 8, 0x0000FF);
var t = room_tile_add(b, 0, 0, 8, 8, 0, 0, 0);
var kept = room_tile_add(b, 0, 0, 4, 4, 8, 8, 0);
room_tile_set_alpha(kept, 0.25);
room_tile_delete(t);
background_delete(gone);
debug_message('alpha of a deleted tile ' + string(room_tile_get_alpha(t)));
debug_message('width of a deleted tile ' + string(room_tile_get_width(t)));
room_tile_set_alpha(t, 0.5);
room_tile_set_region(t, 1, 1, 2, 2);
var uvs = background_get_uvs(gone, 0);
debug_message('a deleted background [' + background_get_name(gone) + '] ' + string(background_get_transparent(gone)));
debug_message('kept ' + string(room_tile_count()) + ' ' + string(room_tile_get_alpha(kept)) + ' ' +
              string(room_tile_get_width(kept)) + ' ' + string(room_tile_get_background(kept) == b));
game_end();
)")
                                 .lines("object builder\nevent create 0 start\nroom only width=32 height=32\n"
                                        "instance 0 0 builder\n")
                                 .text();
    const GameResult r = game_play("level_builder_mistakes", game);
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("alpha of a deleted tile "), std::vector<std::string>{"0"}) << r.output;
    EXPECT_EQ(r.lines_after("width of a deleted tile "), std::vector<std::string>{"0"}) << r.output;
    EXPECT_EQ(r.lines_after("a deleted background "), std::vector<std::string>{"[] -1"}) << r.output;
    EXPECT_EQ(r.lines_after("kept "), std::vector<std::string>{"1 0.25 4 1"}) << r.output;
    EXPECT_NE(r.output.find("The tile does not exist"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Trying to use a background that does not exist."), std::string::npos) << r.output;
}

}  // namespace
