// tests/games/screen_grabs_game_test.cpp: screen grabs taken while the frame is drawn, as a game
// author writes them, played by the player: a pause menu that freezes the screen into a sprite in
// its Draw End event when P is pressed and shows that sprite from then on, and a screenshot key (S)
// whose Draw event saves the screen, a part of it and a snapshot. A square moves three room units a
// frame through a view shown at twice its size, so every frame differs from the one before;
// each grab must hold the frame drawn that frame, as the player shows it. The screen is drawn with
// the application surface as large as the window, without the application surface, with a surface
// of half the window's size that the window shows stretched, and with a surface half as tall kept
// at its shape between bars. Grab rectangles are window pixels in each case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The frame (counted from 1 as the room draws count) whose step sees the key pressed.
constexpr int KEY_FRAME = 6;
constexpr int KEY_P = 80, KEY_S = 83;

// An input recording (docs/format.md, "Input recording file") in which `key` is pressed in step
// `at` and released in the next; the recording runs past the game's end.
std::string key_recording(int key, int at)
{
    constexpr size_t FRAME_BYTES = 5086, LAST_KEY = 4104, CURRENT_KEY = 4108, KEY_DOWN = 4112, KEY_RELEASED = 4368,
                     KEY_PRESSED = 4624;
    std::string out;
    for (int step = 1; step <= at + 6; ++step) {
        std::string frame(FRAME_BYTES, '\0');
        if (step == at) {
            frame[KEY_DOWN + size_t(key)] = frame[KEY_PRESSED + size_t(key)] = 1;
            const int32_t k = key;
            std::memcpy(&frame[LAST_KEY], &k, 4);
            std::memcpy(&frame[CURRENT_KEY], &k, 4);
        }
        if (step == at + 1) frame[KEY_RELEASED + size_t(key)] = 1;
        out += frame;
    }
    return out;
}

// How the window shows the application surface: the game's header and start, the window
// rectangle the surface fills, and the window pixels per surface pixel (a smaller surface is
// stretched without smoothing, each of its pixels a block of the window's).
struct Screen {
    const char* name;
    const char* header;
    const char* setup;
    int x, y, w, h;
    int step;
};
const Screen SCREENS[] = {
    {"surface", "", "", 0, 0, 320, 240, 1},
    {"no_surface", "", "app_surface_enable(false);", 0, 0, 320, 240, 1},
    {"half_surface", "", "surface_resize(application_surface, 160, 120);", 0, 0, 320, 240, 2},
    {"letterboxed", " flags=0x10", "surface_resize(application_surface, 320, 120);", 0, 60, 320, 120, 1},
};

// The part of the window both games grab besides the whole: it holds the square in the frames
// around the key press.
constexpr int PART_X = 40, PART_Y = 60, PART_W = 100, PART_H = 60;

// A 400 x 300 room seen through a 160 x 120 view at (40, 20) in a 320 x 240 port: the runner
// counts the room draws in its Draw event and draws a red square that its step moves three room
// units to the right, over a blue bar. `front` is the object that takes the key (its events in
// `events`), in front of the runner; the game ends once three frames followed the key.
GameText grab_world(const Screen& screen, const std::string& front, const std::string& events)
{
    GameText game(std::string("name=grabs width=320 height=240") + screen.header);
    game.builtins("application_surface")
        .code("start", std::string("global.t = 0; global.drawn = 0; global.key = false; global.shot = -1;\n") +
                           screen.setup)
        .code("run", "global.t += 1;\nif (global.t == " + std::to_string(KEY_FRAME + 3) + ") game_end();\n")
        .code("paint", R"(
global.drawn += 1;
draw_set_colour(0xFF0000);
draw_rectangle(50, 80, 120, 85, false);
draw_set_colour(0x0000FF);
draw_rectangle(60 + 3 * global.t, 60, 69 + 3 * global.t, 69, false);
)")
        .code("key", "global.key = true;");
    game.lines("object runner\nevent create 0 start\nevent step 0 run\nevent draw 0 paint\n"
               "object " + front + " depth=-10\n" + events +
               "room only width=400 height=300 colour=0x302010 views=1\n"
               "view 0 x=40 y=20 w=160 h=120 port_x=0 port_y=0 port_w=320 port_h=240\n"
               "instance 0 0 runner\ninstance 0 0 " + front + "\n");
    return game;
}

// Judges the saved pictures and frames of a played game: argv[1] the game's folder (frameN.png),
// argv[2] the save folder, argv[3] the key frame K, argv[4] window pixels per surface pixel, then
// the checks: "file:x:y:w:h" (a saved picture that must equal the window rectangle of frame
// K, taking every step-th pixel), "frameN" (a whole frame that must equal frame K). First it says
// whether frame K differs from frame K - 1 in the part the games grab.
const char* const GRAB_JUDGE = R"(
import os, sys
import numpy as np
from PIL import Image
folder, saves, k, step = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def load(p):
    return np.asarray(Image.open(p).convert('RGB')).astype(int)
def frame(n):
    return load(os.path.join(folder, 'frame%d.png' % n))
files = {n: os.path.join(r, n) for r, _, ns in os.walk(saves) for n in ns}
now, before = frame(k), frame(k - 1)
out = ['moved' if (now[60:120, 40:140] != before[60:120, 40:140]).any() else 'still']
for spec in sys.argv[5:]:
    if spec.startswith('frame'):
        name, got, want, was = spec, frame(int(spec[5:])), now, before
    else:
        name, x, y, w, h = spec.split(':')
        x, y, w, h = int(x), int(y), int(w), int(h)
        if name not in files:
            out.append(name + ' missing')
            continue
        got = load(files[name])
        want, was = now[y:y + h:step, x:x + w:step], before[y:y + h:step, x:x + w:step]
    if got.shape != want.shape:
        out.append('%s %dx%d' % (name, got.shape[1], got.shape[0]))
    elif (got == want).all():
        out.append(name + ' same')
    else:
        out.append('%s %s %d' % (name, 'earlier' if (got == was).all() else 'differs', int((got != want).any(axis=2).sum())))
print(' '.join(out))
)";

std::string rect_spec(const char* file, int x, int y, int w, int h)
{
    return std::string(file) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(w) + ":" +
           std::to_string(h);
}

GameResult play_with_key(const std::string& name, const std::string& game, int key)
{
    GameOptions options;
    options.files["key.rec"] = key_recording(key, KEY_FRAME);
    options.args = {"-playback", "key.rec"};
    options.frames = {KEY_FRAME - 1, KEY_FRAME, KEY_FRAME + 1};
    return game_play(name, game, options);
}

// The pause menu: P freezes the screen in the pauser's Draw End (the last drawing of the frame)
// into a sprite of the whole window and, as a second frame, the same again; a part of the window
// into a sprite and a background. Each is saved. From the next frame its Draw GUI event shows the
// frozen sprite over the whole window (the GUI takes the application surface's size, so the
// sprite fills it in every case), so that frame equals the frozen one. The grabs used to hold the
// frame before (the application surface was drawn into while the window's frame was read), and
// in a view smaller than its port only the view's size of the window.
TEST(ScreenGrabsGame, APauseMenuFreezesTheFrameDrawnThatFrame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        GameText game = grab_world(screen, "pauser", "event keypress 80 key\nevent draw 73 freeze\nevent draw 64 show\n");
        game.code("freeze", R"(
if (global.key && global.shot < 0) {
    global.frozen = global.drawn;
    global.shot = sprite_create_from_screen(0, 0, 320, 240, false, false, 0, 0);
    sprite_add_from_screen(global.shot, 0, 0, 320, 240, false, false);
    var part = sprite_create_from_screen(40, 60, 100, 60, false, false, 0, 0);
    var back = background_create_from_screen(40, 60, 100, 60, false, false);
    sprite_save(global.shot, 0, 'shot0.png');
    sprite_save(global.shot, 1, 'shot1.png');
    sprite_save(part, 0, 'part.png');
    background_save(back, 'back.png');
    debug_message('frozen ' + string(global.frozen) + ' ' + string(sprite_get_width(global.shot)) + ' ' +
                  string(sprite_get_height(global.shot)) + ' ' + string(sprite_get_number(global.shot)));
}
)")
            .code("show", "if (global.shot >= 0 && global.drawn > global.frozen) draw_sprite(global.shot, 0, 0, 0);");
        const GameResult r = play_with_key(std::string("screen_grabs_pause_") + screen.name, game.text(), KEY_P);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const int s = screen.step;
        EXPECT_EQ(r.lines_after("frozen "), std::vector<std::string>{std::to_string(KEY_FRAME) + " " +
                                                                     std::to_string(screen.w / s) + " " +
                                                                     std::to_string(screen.h / s) + " 2"})
            << r.output;
        std::string out;
        ASSERT_TRUE(python_run_code(GRAB_JUDGE,
                                    {r.folder, r.save_folder, std::to_string(KEY_FRAME), std::to_string(s),
                                     rect_spec("shot0.png", screen.x, screen.y, screen.w, screen.h),
                                     rect_spec("shot1.png", screen.x, screen.y, screen.w, screen.h),
                                     rect_spec("part.png", PART_X, PART_Y, PART_W, PART_H),
                                     rect_spec("back.png", PART_X, PART_Y, PART_W, PART_H),
                                     "frame" + std::to_string(KEY_FRAME + 1)},
                                    out))
            << out;
        EXPECT_EQ(out, "moved shot0.png same shot1.png same part.png same back.png same frame" +
                           std::to_string(KEY_FRAME + 1) + " same\n")
            << r.folder;
    }
}

// The screenshot key: S makes the camera's Draw event (the last Draw event of the frame, and
// nothing is drawn after it) save the screen, a part of the window (while a green surface of its
// own is the target: the screen is not that surface) and a snapshot. Each saved picture holds that
// frame as the window shows it: the screen and the snapshot the whole application surface, the
// part what the window shows there.
TEST(ScreenGrabsGame, AScreenshotKeySavesTheFrameDrawnThatFrame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        GameText game = grab_world(screen, "camera", "event keypress 83 key\nevent draw 0 shoot\n");
        game.code("shoot", R"(
if (global.key) {
    global.key = false;
    screen_save('screen.png');
    var canvas = surface_create(32, 32);
    surface_set_target(canvas);
    draw_clear(0x00FF00);
    screen_save_part('part.png', 40, 60, 100, 60);
    surface_reset_target();
    surface_free(canvas);
    action_snapshot('snapshot.png');
    debug_message('saved ' + string(global.drawn));
}
)");
        const GameResult r = play_with_key(std::string("screen_grabs_key_") + screen.name, game.text(), KEY_S);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("saved "), std::vector<std::string>{std::to_string(KEY_FRAME)}) << r.output;
        std::string out;
        ASSERT_TRUE(python_run_code(GRAB_JUDGE,
                                    {r.folder, r.save_folder, std::to_string(KEY_FRAME), std::to_string(screen.step),
                                     rect_spec("screen.png", screen.x, screen.y, screen.w, screen.h),
                                     rect_spec("part.png", PART_X, PART_Y, PART_W, PART_H),
                                     rect_spec("snapshot.png", screen.x, screen.y, screen.w, screen.h)},
                                    out))
            << out;
        EXPECT_EQ(out, "moved screen.png same part.png same snapshot.png same\n") << r.folder;
    }
}

}  // namespace
