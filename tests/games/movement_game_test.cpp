// tests/games/movement_game_test.cpp: the movement built-ins as a game author uses them, played by
// the player: a 16 x 16 box mover among solid 16 x 16 walls moves to contact, bounces off a wall,
// into a corner and off a corner met only diagonally, sets and adds motions, heads for a point,
// wraps, snaps, measures distances, steps towards a goal with the linear planner and asks a motion
// grid for routes with and without diagonal moves. A python model of the movement rules and of
// the grid's breadth-first search gives the expected lines; with the collision tree off and on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Draws one opaque 16 x 16 square into the folder given as its argument. The size is tied to the
// rest of the test: every wall and the mover use this sprite, and the model counts a box as its
// corner plus 15, so a picture of another size would need new numbers there too.
const char* const PICTURE = R"(
import sys
from PIL import Image
Image.new('RGBA', (16, 16), (0, 128, 0, 255)).save(sys.argv[1] + '/box.png')
)";

// Walls (top-left corners; every box is 16 x 16, its right and bottom edges x + 15 and y + 15).
const char* const WALLS[][2] = {{"96", "32"}, {"32", "96"}, {"216", "100"}, {"200", "116"}, {"216", "196"}};

// Builds the whole game as text: helper scripts, one step event that runs every case in turn, the
// sprite, two objects and the room. The cases print in the order in which the model appends its
// lines, so a case added, moved or dropped here needs the same change in MODEL. The text only
// names the picture, which has to be in `folder` by the time the game is played.
std::string movement_game(const std::string& folder, bool tree)
{
    GameText game("name=movement systems=1");
    game.builtins("x y horizontal_speed vertical_speed speed direction");
    // Turns a number into a whole count of thousandths, so that lines can be compared as exact
    // texts without float noise: a speed of 5.65685 prints as 5657. The model's fmt does the same
    // scaling, and any other precision has to be set in both.
    game.script("n3", 1, "return string(round(argument0 * 1000));");
    // Prints the label and then the position of the instance that calls it. After the wrap case,
    // where x goes from -1 to 319 in the 320 wide room, the model's line is "M wrap 319000 20000".
    game.script("at", 1, "debug_message('M ' + argument0 + ' ' + n3(x) + ' ' + n3(y));");
    // Prints the motion both as components and as speed and direction, so a built-in that updates
    // one form but not the other shows up. For motion_add, 4 to the right plus 3 upwards gives "M
    // motion_add 4000 -3000 5000 36870": up is negative, and the angle is 36.87 degrees.
    game.script("moving", 1, R"(
        debug_message('M ' + argument0 + ' ' + n3(horizontal_speed) + ' ' + n3(vertical_speed) + ' ' + n3(speed) + ' '
                      + n3(direction));
    )");
    // Each case sets the position or motion it depends on, so one result does not leak into the
    // next. By the model, contact_right stops at x 80, where the box's right edge 95 touches the
    // wall at 96. The blocked planner run goes 60, 68, 76 and then stays, because 84 would reach
    // 99. Both grid searches write into one path: the straight route has 16 points and the
    // diagonal one 11, so the second must replace the first, and the blocked goal must still
    // report 11.
    game.code("mover_step", R"(
        // Contact: from free places to the right, to the right by at most 10, downwards; from a
        // place inside a wall nothing moves.
        x = 40; y = 32; move_contact_solid(0, 0); at('contact_right');
        x = 40; y = 32; move_contact_solid(0, 10); at('contact_ten');
        x = 32; y = 40; move_contact_solid(270, 0); at('contact_down');
        x = 90; y = 32; move_contact_solid(0, 0); at('contact_stuck');
        // Plain bounces: a wall to the right, a corner, a corner met only diagonally.
        x = 70; y = 32; motion_set(0, 0); horizontal_speed = 20; vertical_speed = 0;
        move_bounce_solid(false); moving('bounce_wall');
        x = 200; y = 100; horizontal_speed = 4; vertical_speed = 4; move_bounce_solid(false); moving('bounce_corner');
        x = 200; y = 180; horizontal_speed = 4; vertical_speed = 4; move_bounce_solid(false); moving('bounce_diagonal');
        x = 10; y = 10; horizontal_speed = 4; vertical_speed = 4; move_bounce_solid(false); moving('bounce_free');
        // Motions.
        motion_set(0, 4); motion_add(90, 3); moving('motion_add');
        x = 100; y = 150; move_towards_point(130, 190, 10); moving('towards');
        motion_set(0, 0);
        // Wrapping and snapping.
        x = -1; y = 20; move_wrap(true, false, 0); at('wrap');
        x = 41; y = 57; move_snap(16, 16); at('snap');
        // Distances from the box (32 to 47, 48 to 63).
        x = 32; y = 48;
        debug_message('M distances ' + n3(distance_to_point(60, 50)) + ' ' + n3(distance_to_point(10, 10)) + ' '
                      + n3(distance_to_point(40, 50)) + ' ' + n3(distance_to_object(obj_wall)));
        // The linear planner: a free run to its goal, then a run that a wall stops.
        x = 10; y = 150;
        repeat (5) { var done = planner_linear_step(30, 150, 5, false); at('linear ' + string(done)); }
        x = 60; y = 32;
        repeat (4) { var got = planner_linear_step(100, 32, 8, false); at('blocked ' + string(got)); }
        // A motion grid of 8 x 6 cells of 20 pixels with column 3 blocked from row 0 to row 3.
        var grid = motion_grid_create(0, 0, 8, 6, 20, 20);
        motion_grid_add_rectangle(grid, 60, 0, 79, 79);
        var route = path_add();
        for (var d = 0; d < 2; d++) {
            var found = motion_grid_path(grid, route, 10, 10, 150, 10, d == 1);
            var text = 'M grid ' + string(d) + ' ' + string(found) + ' ' + string(path_get_number(route));
            for (var i = 0; i < path_get_number(route); i++)
                text += ' ' + string(path_get_point_x(route, i)) + ',' + string(path_get_point_y(route, i));
            debug_message(text);
        }
        // A goal inside a blocked cell: no route, and the path keeps its points.
        var none = motion_grid_path(grid, route, 10, 10, 70, 30, true);
        debug_message('M grid_blocked ' + string(none) + ' ' + string(path_get_number(route)) + ' '
                      + string(motion_grid_get_cell(grid, 3, 1)) + ' ' + string(motion_grid_get_cell(grid, 3, 4)));
        motion_grid_destroy(grid);
        game_end();
    )");
    // Every object in the room shares this one sprite, so the mover and the walls have boxes of
    // the same size.
    game.lines("sprite spr_box " + folder + "/box.png");
    // The walls are the first object: the stand-ins that run room and camera scripts take the
    // first object's sprite and flags, and must not be met by the place tests with the tree on.
    std::string room = R"(
object obj_wall sprite=spr_box solid=1
object obj_mover sprite=spr_box
event step 0 mover_step
room move_room speed=60 width=320 height=240
instance 10 10 obj_mover
)";
    // Adds one solid instance for each wall corner. The model keeps its own copy of these five
    // positions, so a wall changed in one list has to be changed in the other.
    for (const auto& w : WALLS) room += std::string("instance ") + w[0] + " " + w[1] + " obj_wall\n";
    // Only this line differs between the two games; the cases and the room stay the same. The
    // model gets the same choice as its argument and then truncates the mover's position instead
    // of rounding it.
    if (tree) room += "options flags=0x4000000\n";  // the collision tree option
    game.lines(room);
    return game.text();
}

// The model: boxes are inclusive pixel rectangles; a place is free when the mover's box there
// meets no wall's box. Directions: 0 to the right, 90 up (room y grows downwards).
const char* const MODEL = R"(
import math, sys
tree = sys.argv[1] == '1'
walls = [(96, 32), (32, 96), (216, 100), (200, 116), (216, 196)]
W, H = 320, 240
def meets(ax, ay, bx, by):
    # The box of the mover, 16 pixels wide and high, at its position made whole: truncated with
    # the collision tree on, rounded with it off.
    if tree:
        al, at_ = math.trunc(ax), math.trunc(ay)
    else:
        al, at_ = math.floor(ax + 0.5), math.floor(ay + 0.5)
    return al <= bx + 15 and bx <= al + 15 and at_ <= by + 15 and by <= at_ + 15
def free(x, y):
    return not any(meets(x, y, bx, by) for bx, by in walls)
def fmt(v):
    # No value here falls on a half.
    return str(int(math.floor(v * 1000 + 0.5)))
out = []
def at(label, x, y):
    out.append('M %s %s %s' % (label, fmt(x), fmt(y)))
def moving(label, hs, vs):
    sp = math.hypot(hs, vs)
    d = math.degrees(math.atan2(-vs, hs)) % 360 if sp > 0 else 0
    out.append('M %s %s %s %s %s' % (label, fmt(hs), fmt(vs), fmt(sp), fmt(d)))
def contact(x, y, d, most):
    steps = 1000 if most <= 0 else round(most)
    ux, uy = math.cos(math.radians(d)), -math.sin(math.radians(d))
    if not free(x, y):
        return x, y
    for _ in range(steps):
        if not free(x + ux, y + uy):
            break
        x, y = x + ux, y + uy
    return x, y
at('contact_right', *contact(40, 32, 0, 0))
at('contact_ten', *contact(40, 32, 0, 10))
at('contact_down', *contact(32, 40, 270, 0))
at('contact_stuck', *contact(90, 32, 0, 0))
def bounce(x, y, hs, vs):
    h_free, v_free, both_free = free(x + hs, y), free(x, y + vs), free(x + hs, y + vs)
    if not h_free and v_free:
        return -hs, vs
    if h_free and not v_free:
        return hs, -vs
    if (not h_free and not v_free) or not both_free:
        return -hs, -vs
    return hs, vs
moving('bounce_wall', *bounce(70, 32, 20, 0))
moving('bounce_corner', *bounce(200, 100, 4, 4))
moving('bounce_diagonal', *bounce(200, 180, 4, 4))
moving('bounce_free', *bounce(10, 10, 4, 4))
hs, vs = 4.0, 0.0
hs += math.cos(math.radians(90)) * 3
vs -= math.sin(math.radians(90)) * 3
moving('motion_add', hs, vs)
dx, dy = 30, 40
moving('towards', dx / math.hypot(dx, dy) * 10, dy / math.hypot(dx, dy) * 10)
at('wrap', W - 1, 20)
at('snap', round(41 / 16) * 16, round(57 / 16) * 16)
def gap(px, py, l, t, r, b):
    gx = px - r if px > r else (px - l if px < l else 0)
    gy = py - b if py > b else (py - t if py < t else 0)
    return math.sqrt(gx * gx + gy * gy)
l, t, r, b = 32, 48, 47, 63
def box_gap(bx, by):
    ol, ot, orr, ob = bx, by, bx + 15, by + 15
    dx = ol - r if r < ol else (orr - l if l > orr else 0)
    dy = ot - b if b < ot else (ob - t if t > ob else 0)
    return math.sqrt(dx * dx + dy * dy)
out.append('M distances %s %s %s %s' % (fmt(gap(60, 50, l, t, r, b)), fmt(gap(10, 10, l, t, r, b)),
                                         fmt(gap(40, 50, l, t, r, b)), fmt(min(box_gap(*w) for w in walls))))
def linear(x, y, gx, gy, step):
    if x == gx and y == gy:
        return x, y, 1
    d = math.hypot(gx - x, gy - y)
    if step >= d:
        cx, cy, res = gx, gy, 1
    else:
        cx, cy, res = x + (gx - x) * step / d, y + (gy - y) * step / d, 0
    if free(cx, cy):
        x, y = cx, cy
    return x, y, res
x, y = 10, 150
for _ in range(5):
    x, y, res = linear(x, y, 30, 150, 5)
    at('linear %d' % res, x, y)
x, y = 60, 32
for _ in range(4):
    x, y, res = linear(x, y, 100, 32, 8)
    at('blocked %d' % res, x, y)
# The motion grid search.
cols, rows, cw, ch = 8, 6, 20, 20
def search(cells, sx, sy, gx, gy, diagonal):
    cells = list(cells)
    def inside(px, py):
        return 0 <= px < cols * cw and 0 <= py < rows * ch
    if not inside(sx, sy) or not inside(gx, gy):
        return None
    s = (sx // cw) * rows + sy // ch
    g = (gx // cw) * rows + gy // ch
    if cells[s] != 0 or cells[g] != 0:
        return None
    cells[s] = 1
    queue = [s]
    found = False
    while queue:
        c = queue.pop(0)
        if c == g:
            found = True
            break
        col, row = c // rows, c % rows
        L = cells[c] + 1
        def is_open(cc, rr):
            return 0 <= cc < cols and 0 <= rr < rows and cells[cc * rows + rr] == 0
        left, right, up, down = is_open(col - 1, row), is_open(col + 1, row), is_open(col, row - 1), is_open(col, row + 1)
        diag = {(dc, dr): is_open(col + dc, row + dr) for dc in (-1, 1) for dr in (-1, 1)}
        for ok, cc, rr in ((left, col - 1, row), (right, col + 1, row), (up, col, row - 1), (down, col, row + 1)):
            if ok:
                cells[cc * rows + rr] = L
                queue.append(cc * rows + rr)
        if diagonal:
            for (dc, dr), need in (((-1, 1), left and down), ((-1, -1), left and up), ((1, 1), right and down),
                                   ((1, -1), right and up)):
                if diag[(dc, dr)] and need:
                    cells[(col + dc) * rows + row + dr] = L
                    queue.append((col + dc) * rows + row + dr)
    if not found:
        return None
    pts = [(gx, gy)]
    c = g
    order = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if diagonal:
        order += [(-1, 1), (1, 1), (-1, -1), (1, -1)]
    while c != s:
        col, row = c // rows, c % rows
        for dc, dr in order:
            cc, rr = col + dc, row + dr
            if 0 <= cc < cols and 0 <= rr < rows and cells[cc * rows + rr] == cells[c] - 1:
                c = cc * rows + rr
                break
        if c != s:
            pts.append(((c // rows) * cw + cw // 2, (c % rows) * ch + ch // 2))
    pts.append((sx, sy))
    pts.reverse()
    return pts
cells = [0] * (cols * rows)
for cc in range(60 // cw, 79 // cw + 1):
    for rr in range(0, 79 // ch + 1):
        cells[cc * rows + rr] = -1
last = None
for d in range(2):
    pts = search(cells, 10, 10, 150, 10, d == 1)
    last = pts
    out.append('M grid %d %d %d' % (d, 1 if pts else 0, len(pts or [])) + ''.join(' %d,%d' % p for p in pts or []))
none = search(cells, 10, 10, 70, 30, True)
out.append('M grid_blocked %d %d %d %d' % (1 if none else 0, len(last), cells[3 * rows + 1], cells[3 * rows + 4]))
print('\n'.join(out))
)";

// The parameter tells whether the collision tree is on. The fixture holds no state, so each run
// builds its own picture, game and model output.
class MovementGame : public ::testing::TestWithParam<bool> {};

TEST_P(MovementGame, ContactBounceMotionsPlannersAndGridRoutesMatchTheModel)
{
    // Checked before anything else, so that without the player the test is skipped before it makes
    // a folder or runs python.
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("movement-picture");
    std::string out;
    // An assertion rather than an expectation, because the game's sprite line names this file and
    // nothing after it makes sense without it. On failure, `out` is shown as the message.
    ASSERT_TRUE(python_run_code(PICTURE, {folder}, out)) << out;
    // The same parameter picks the game's name and its options, so the two runs can be told apart
    // by name.
    const GameResult r = game_play(GetParam() ? "movement_tree" : "movement", movement_game(folder, GetParam()));
    // Stops here when the player fails, so that a broken run is reported with its own description
    // and not as a long list of differing lines.
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    // The argument has to follow the same parameter as the game text above, or the model would
    // apply the position rule of the other mode.
    ASSERT_TRUE(python_run_code(MODEL, {GetParam() ? "1" : "0"}, model)) << model;
    std::vector<std::string> want;
    std::istringstream in(model);
    // Splitting at line ends leaves no empty last entry for the newline that python's print adds,
    // so `want` holds just the model's lines.
    for (std::string line; std::getline(in, line);) want.push_back(line);
    std::vector<std::string> got;
    // Keeps only lines that start with "M "; searching backwards from position 0 makes rfind a
    // plain prefix test. Anything else the player prints is ignored. The model prints nothing but
    // such lines, so its side needs no filter.
    for (const std::string& l : r.lines())
        if (l.rfind("M ", 0) == 0) got.push_back(l);
    // Compares the lists whole, so a missing, extra or reordered line fails as well as a wrong
    // number. The model's text is added to the message so that both sides can be read together.
    EXPECT_EQ(got, want) << r.describe() << "\nmodel:\n" << model;
}

// Runs the test once with the tree off and once with it on, against the same list of cases.
INSTANTIATE_TEST_SUITE_P(TreeOffAndOn, MovementGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the runs readable names ending in /Pairs for false and /Tree
                             // for true, in place of googletest's default suffixes. Names must be
                             // unique within the suite and use only letters, digits and
                             // underscores.
                             return info.param ? std::string("Tree") : std::string("Pairs");
                         });

}  // namespace
