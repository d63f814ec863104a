// tests/games/legacy_save_game_test.cpp: saving and loading as a game author of the older room model
// uses it, played twice by the player over one save folder. The first run goes to the second room,
// where a moving hero changes its health, a global score and adds a room tile, then saves the game
// to a file and spoils all three; the second run finds the file at start, loads it, and the hero
// reports, in the first step after the load, the state of the moment of the save. The file's
// header is read by python's struct; the first frame after the load equals a numpy composition.
#include <gtest/gtest.h>

#include <filesystem>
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

const char* const PICTURES = R"(
import sys
from PIL import Image
tiles = Image.new('RGBA', (16, 8))
for y in range(8):
    for x in range(16):
        tiles.putpixel((x, y), (x * 15 + 10, y * 30 + 10, 90, 255))
tiles.save(sys.argv[1] + '/tiles.png')
Image.new('RGBA', (6, 6), (250, 240, 20, 255)).save(sys.argv[1] + '/hero.png')
)";

// The hero's state as both runs print it: room, score, health, position, speed, the heroes and
// boots in the room, whether the added tile exists and where. The sprite named "hero" stands
// before the object of that name and the name is the sprite's index, so the game's code writes
// the objects' indices out (boot 0, hero 1, ghost 2).
std::string print_state(const std::string& prefix)
{
    return "debug_message('" + prefix + "' + string(room) + ' ' + string(global.score) + ' ' + string(hp) + ' ' +\n"
           "              string(x) + ' ' + string(y) + ' ' + string(speed) + ' ' + string(instance_number(1)) + ' ' +\n"
           "              string(instance_number(0)) + ' ' + string(room_tile_exists(global.tile)) + ' ' +\n"
           "              string(room_tile_get_x(global.tile)));\n";
}

std::string save_game()
{
    return game_listing::GameText("name=savegame systems=1 width=64 height=48 game_id=4242")
        .builtins("room x y speed direction alarm")
        // The boot (first room) loads the saved game when its file exists, else goes on to the
        // second room at its second step.
        .code("boot_start", R"(global.after_save = 0;
global.score = 0;
global.tile = -1;
bsteps = 0;
if (file_exists('slot1.sav') != 0) {
    game_load('slot1.sav');
    debug_message('loading ' + string('slot1.sav'));
}
)")
        .code("boot_step", "bsteps += 1;\nif (bsteps == 2) room_goto(field);\n")
        .code("hero_start", "hp = 10;\nhsteps = 0;\nspeed = 2;\ndirection = 0;\n")
        // After the save the first run spoils what it saved and ends; the loaded game, which saved
        // after_save = 0, reports its state in its first step.
        .code("hero_step", R"(hsteps += 1;
if (global.after_save == 1) {
    hp = 0;
    global.score = 0;
    room_tile_delete(global.tile);
    game_end();
    exit;
}
if (hsteps == 3) {
    hp = 7;
    global.score = 42;
    global.tile = room_tile_add(0, 8, 0, 8, 8, 40, 30, 5);
}
if (hsteps == 4) instance_deactivate_object(2);
if (hsteps == 5) {
    alarm[0] = 3;
)" + print_state("saved ") + R"(    game_save('slot1.sav');
    global.after_save = 1;
}
if (hsteps == 6) {
)" + print_state("loaded ") + "}\n")
        // The alarm set before the save rings in the loaded game's third step (alarms count down
        // before the step events); the ghost deactivated before the save is still deactivated.
        .code("hero_alarm", R"(debug_message('alarm ' + string(hsteps) + ' ' + string(instance_number(2)));
instance_activate_all();
debug_message('ghosts ' + string(instance_number(2)));
game_end();
)")
        .lines(R"(tileset tiles tiles.png
sprite hero hero.png
object boot
event create 0 boot_start
event step 0 boot_step
object hero sprite=hero
event create 0 hero_start
event step 0 hero_step
event alarm 0 hero_alarm
object ghost
room camp width=64 height=48 speed=30 colour=0x102030
instance 0 0 boot
room field width=64 height=48 speed=30 colour=0x204060
instance 16 20 hero
instance 50 5 ghost
tile 0 0 tiles 0 0 8 8 10
)")
        .text();
}

// The saved file: the version word and the game id lead it, the current room follows.
const char* const HEADER = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
print(*struct.unpack_from('<3i', data, 0))
)";

// The first frame after the load: the second room's colour, its described tile, the added tile
// at (40, 30) and the hero one step of motion on (x 26).
const char* const MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, out = sys.argv[1], sys.argv[2]
tiles = np.asarray(Image.open(folder + '/tiles.png').convert('RGB'))
f = np.zeros((48, 64, 3), np.uint8)
f[:] = (0x60, 0x40, 0x20)
f[0:8, 0:8] = tiles[:, 0:8]
f[30:38, 40:48] = tiles[:, 8:16]
f[20:26, 26:32] = (250, 240, 20)
Image.fromarray(f, 'RGB').save(out)
)";

TEST(LegacySaveGame, ALoadedSavedGameResumesTheStateOfTheSave)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"tiles.png", "hero.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    const GameResult first = game_play("savegame", save_game(), options);
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    // Room 1, score 42, health 7, x 16 + 4 steps of 2, one hero, no boot, the tile at x 40.
    const std::vector<std::string> want = {"1 42 7 24 20 2 1 0 1 40"};
    EXPECT_EQ(first.lines_after("saved "), want) << first.describe();
    EXPECT_TRUE(first.lines_after("loaded ").empty()) << first.describe();

    std::string saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(first.save_folder))
        if (e.path().filename() == "slot1.sav") saved = e.path().string();
    ASSERT_FALSE(saved.empty()) << "no slot1.sav under " << first.save_folder;
    std::string header;
    ASSERT_TRUE(python_run_code(HEADER, {saved}, header)) << header;
    EXPECT_EQ(header, "852 4242 1\n");

    GameOptions again;
    again.frames = {1};
    const GameResult second = game_play_again(first, again);
    keep_for_inspection(second.folder);
    ASSERT_EQ(second.exit_code, 0) << second.describe();
    EXPECT_EQ(second.lines_after("loading "), std::vector<std::string>{"slot1.sav"}) << second.describe();
    EXPECT_EQ(second.lines_after("loaded "), want) << second.describe();
    EXPECT_TRUE(second.lines_after("saved ").empty()) << second.describe();
    EXPECT_EQ(second.lines_after("alarm "), std::vector<std::string>{"7 0"}) << second.describe();
    EXPECT_EQ(second.lines_after("ghosts "), std::vector<std::string>{"1"}) << second.describe();

    std::string out;
    ASSERT_TRUE(python_run_code(MODEL, {second.folder, second.folder + "/model.png"}, out)) << out;
    const PictureDifference d = picture_difference(second.frame_path(1), second.folder + "/model.png", 0);
    ASSERT_TRUE(d.error.empty()) << d.error << second.describe();
    EXPECT_EQ(d.count, 0) << "worst " << d.worst << ", first at " << d.first_x << "," << d.first_y;
}

}  // namespace
