// tests/games/world_objects_maze_game_test.cpp: a maze game that plans its routes, as a game author
// uses the motion-planning grids, the step planners and the contact moves: walls, a round pillar
// (a precise sprite) and a turned rock (separating axes) are marked in grids, copied into a
// data-structure grid and drawn; routes through the grid are searched with and without diagonal
// steps; the linear and potential planners make paths around the obstacles (the mover put back
// afterwards) and walk two instances one planner step a frame; movers step out of walls and into
// contact with them. A python model of the collision shapes, the grid search and the planners
// gives the lines and the drawn frame; the wrong calls (a grid of another size, grids and paths
// that do not exist) are reported and change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// 16 x 12 cells of 20 pixels; '#' a wall instance filling the cell.
const char* const MAZE_LAYOUT =
    "................/..#####........./......#........./..###.#.####..../..#...#....#..../..#.###....#..../"
    "..#........#..../..#####..###..../................/................/................/................";

const char* const MAZE_PICTURES = R"(
import sys
from PIL import Image, ImageDraw
folder = sys.argv[1]
disc = Image.new('RGBA', (40, 40), (0, 0, 0, 0))
ImageDraw.Draw(disc).ellipse((0, 0, 39, 39), fill=(90, 90, 90, 255))
disc.save(folder + '/pillar.png')
Image.new('RGBA', (20, 20), (120, 60, 20, 255)).save(folder + '/wall.png')
Image.new('RGBA', (10, 10), (250, 250, 250, 255)).save(folder + '/mover.png')
)";

// Puts together the whole game listing: scripts, event code, sprites, objects and one room. The
// game answers through debug messages whose first letter tells the test how to judge them: G, R,
// P, M and W lines are held against the model, while K, B, F and V lines are held against values
// written in the test. The G, R, P and M messages have to come in the order in which the model
// prints its own.
std::string maze_game(const std::string& folder)
{
    GameText game("name=maze systems=1 width=320 height=240");
    game.builtins("x y direction");
    // Positions are written as whole thousandths of a pixel, so 305.19615 becomes 305196 and the
    // test can read every coordinate as an integer. The model rounds halves upward; should the
    // player round a half the other way, the two differ by one, which the allowed slack of two
    // takes in.
    game.script("n3", 1, "return string(round(argument0 * 1000));");
    // Reads a grid row by row, a negative cell as '#' and any other as '.', with '/' between rows.
    // This is the notation of MAZE_LAYOUT and of the model, so the three can be compared as plain
    // text; a 16 x 12 grid gives 203 characters.
    game.script("cells_text", 1, R"(
        var text = '';
        for (var r = 0; r < ds_grid_height(argument0); r++) {
            if (r > 0) text += '/';
            for (var c = 0; c < ds_grid_width(argument0); c++) text += ds_grid_get(argument0, c, r) < 0 ? '#' : '.';
        }
        return text;
    )");
    // Takes the path and the result of the search. The search is called in the argument list, so
    // the path is already filled when this body reads it. Route points are cell centres plus the
    // given start and goal, all whole numbers, so they are written without scaling. The corner
    // search gives "1 30,10 50,10 50,30 50,50 30,70": down the right column, then one diagonal
    // step to the goal.
    game.script("route_text", 2, R"(
        if (!argument1) return '0';
        var text = '1';
        for (var i = 0; i < path_get_number(argument0); i++)
            text += ' ' + string(path_get_point_x(argument0, i)) + ',' + string(path_get_point_y(argument0, i));
        return text;
    )");
    // Writes the label, the planner's result, the number of points and the points themselves, also
    // when the planner failed, because a blocked path still holds the steps made so far. For
    // linear_blocked the mover goes down from (230, 30) by 8 and stops at y 54: at 62 its box
    // would reach into the wall that starts at y 60. The line is "P linear_blocked 0 4" followed
    // by the points at y 30, 38, 46 and 54.
    game.script("path_line", 3, R"(
        var text = 'P ' + argument0 + ' ' + string(argument2) + ' ' + string(path_get_number(argument1));
        for (var i = 0; i < path_get_number(argument1); i++)
            text += ' ' + n3(path_get_point_x(argument1, i)) + ',' + n3(path_get_point_y(argument1, i));
        debug_message(text);
    )");
    // The order of the calls carries state that later checks rely on. The grid `cells` is filled
    // from grid a and then from grid b, so the last V line must still show grid b after the
    // refused copy from 77. The path `route` holds the corner route when the two refused searches
    // run, so K reports its five points. The path `plan` holds the potential_walls path when the
    // refused length factor is tried. Only the grid in global.grid is used after this event, by
    // the draw code.
    game.code("keeper_create", R"(
        global.t = 0;
        // Grid a: the walls by their boxes, the pillar precisely, the rock by its turned box.
        global.grid = motion_grid_create(0, 0, 16, 12, 20, 20);
        motion_grid_add_instances(global.grid, obj_wall, false);
        motion_grid_add_instances(global.grid, obj_pillar, true);
        motion_grid_add_instances(global.grid, obj_rock, false);
        // Grid b: the pillar by its box.
        var grid_b = motion_grid_create(0, 0, 16, 12, 20, 20);
        motion_grid_add_instances(grid_b, obj_pillar, false);
        var cells = ds_grid_create(16, 12);
        motion_grid_to_ds_grid(global.grid, cells);
        debug_message('G a ' + cells_text(cells));
        motion_grid_to_ds_grid(grid_b, cells);
        debug_message('G b ' + cells_text(cells));

        // Routes through grid a, and through a small grid of 3 x 5 cells with (1, 1) and (0, 3)
        // blocked: from (1, 0) to (1, 3) the search comes round the right side, and the cell
        // (0, 2) beside the goal, though the search reached it a step earlier, lies across the blocked
        // corner (0, 3); the route goes back by (2, 2).
        var route = path_add();
        debug_message('R maze_straight ' + route_text(route, motion_grid_path(global.grid, route, 90, 90, 10, 230, false)));
        debug_message('R maze_diagonal ' + route_text(route, motion_grid_path(global.grid, route, 90, 90, 10, 230, true)));
        debug_message('R maze_rock ' + route_text(route, motion_grid_path(global.grid, route, 10, 170, 110, 230, true)));
        var small = motion_grid_create(0, 0, 3, 5, 20, 20);
        motion_grid_add_cell(small, 1, 1);
        motion_grid_add_cell(small, 0, 3);
        debug_message('R corner ' + route_text(route, motion_grid_path(small, route, 30, 10, 30, 70, true)));
        // No route from a blocked cell or from the grid's right edge: the path keeps its points.
        debug_message('K ' + string(motion_grid_path(global.grid, route, 50, 30, 10, 10, true)) + ' '
                      + string(motion_grid_path(small, route, 60, 10, 10, 10, true)) + ' '
                      + string(path_get_number(route)));

        // The planners' paths from the mover's place; it is put back after each.
        var plan = path_add();
        with (obj_mover) {
            x = 150; y = 10;
            path_line('linear_free', plan, planner_linear_path_object(plan, 150, 230, 25, obj_wall));
            x = 230; y = 30;
            path_line('linear_blocked', plan, planner_linear_path_object(plan, 230, 200, 8, obj_wall));
            debug_message('B ' + string(x) + ' ' + string(y) + ' ' + string(direction));
            x = 150; y = 200;
            planner_potential_settings(30, 10, 3, true);
            path_line('potential_solid', plan, planner_potential_path(plan, 290, 200, 6, 4, false));
            path_line('potential_walls', plan, planner_potential_path_object(plan, 290, 200, 6, 4, obj_wall));
            debug_message('B ' + string(x) + ' ' + string(y) + ' ' + string(direction));
            // A length factor below 1 finds nothing and leaves the path as it was.
            debug_message('F ' + string(planner_potential_path(plan, 290, 200, 6, 0.5, false)) + ' '
                          + string(path_get_number(plan)));

            // Out of a wall to the right, at most three pixels up; out of the rock (not solid)
            // only against all instances; into contact from a free place and from inside a wall.
            var moved = 'M';
            x = 95; y = 70; move_outside_solid(0, 40); moved += ' ' + n3(x) + ',' + n3(y);
            x = 95; y = 70; move_outside_solid(90, 3); moved += ' ' + n3(x) + ',' + n3(y);
            x = 50; y = 190; move_outside_solid(270, 40); moved += ' ' + n3(x) + ',' + n3(y);
            x = 50; y = 190; move_outside_all(270, 40); moved += ' ' + n3(x) + ',' + n3(y);
            x = 105; y = 70; move_contact(0); moved += ' ' + n3(x) + ',' + n3(y);
            x = 95; y = 70; move_contact(0); moved += ' ' + n3(x) + ',' + n3(y);
            debug_message(moved);
        }

        // Wrong calls: a data-structure grid of another size, grids and paths that do not exist.
        var other = ds_grid_create(5, 5);
        ds_grid_set(other, 1, 1, 7);
        motion_grid_to_ds_grid(global.grid, other);
        motion_grid_to_ds_grid(global.grid, 999);
        motion_grid_to_ds_grid(77, cells);
        motion_grid_draw(77);
        with (obj_mover) debug_message('V ' + string(planner_linear_path_object(99, 150, 230, 25, obj_wall)) + ' '
                                       + string(planner_potential_path(99, 290, 200, 6, 4, false)) + ' '
                                       + string(planner_potential_path_object(99, 290, 200, 6, 4, obj_wall)));
        debug_message('V ' + string(ds_grid_get(other, 1, 1)) + ' ' + cells_text(cells));
    )");
    // This runs in the begin step, before the walkers' own step event, so they see t as 1 in the
    // first frame. The end at 62 leaves room for the 16 reports of the walker and for the 60 steps
    // the model allows the runner at most; a lower limit could cut a walk short and make the line
    // lengths differ.
    game.code("keeper_step", "global.t += 1; if (global.t >= 62) game_end();");
    // The grid is not marked again after the keeper's create event, so each drawn frame shows the
    // same cells. The objects that have sprites are set invisible, which keeps walls and movers
    // from covering the colours that the frame check samples.
    game.code("keeper_draw", "motion_grid_draw(global.grid);");
    // The walker goes straight up from (170, 230) by 12 pixels a step. After 12 steps it stands at
    // y 86; the next place, y 74, would overlap the wall cell whose rows are 60 to 79, so it stays
    // there and the remaining reports repeat 170000,86000,0. The planner is still called after t
    // 16, but the reports stop, since the model prints exactly 16 steps.
    game.code("walker_step", R"(
        var done = planner_linear_step_object(170, 10, 12, obj_wall);
        if (global.t <= 16) debug_message('W linear ' + n3(x) + ',' + n3(y) + ',' + string(done));
    )");
    // The flag has to be set before the first step event reads it.
    game.code("runner_create", "global.running = true;");
    // One report is written a step until the planner says it has arrived; the flag then ends the
    // reports, as the model leaves its loop at the same point. The turning settings made in
    // keeper_create apply here too. The runner faces 0 degrees while its goal lies at 180, and a
    // step may turn it by 30 at most. By the model, the first direction near enough is 180 - 150 =
    // 30, so it begins by moving away from the goal, to 305196,195000, and curves back from there.
    game.code("runner_step", R"(
        if (!global.running) exit;
        var arrived = planner_potential_step_object(140, 198, 6, obj_pillar);
        debug_message('W potential ' + n3(x) + ',' + n3(y) + ',' + string(arrived));
        if (arrived) global.running = false;
    )");
    // The sprite sizes, origins and shapes given here are repeated by hand in the model's Body and
    // Mover calls, so a change on one side needs the same change on the other. The wall has no
    // origin given, and the model takes its top left corner, so that an instance placed at a
    // cell's corner fills that cell.
    std::string text = "sprite spr_wall " + folder + "/wall.png collision=0\n";
    // With its origin in the middle, the pillar at (218, 198) covers x 198 to 237 and y 178 to
    // 217, which is columns 9 to 11 and rows 8 to 10. Marked by its box, it blocks all nine cells.
    // Marked precisely, it leaves cell (9, 8) free, because only the transparent corner pixels of
    // the picture reach into it. This is the difference between grids a and b at the pillar.
    text += "sprite spr_pillar " + folder + "/pillar.png origin_x=20 origin_y=20 collision=1 masks=1\n";
    // The rock uses the wall picture about its middle and is turned by its instance line. At 45
    // degrees its bounding box spans columns 1 to 3 and rows 8 to 10, but the turned square itself
    // misses the four corner cells, so a cross of five cells is blocked.
    text += "sprite spr_rock " + folder + "/wall.png origin_x=10 origin_y=10 collision=2\n";
    // The mover covers x - 5 to x + 4, and the same in y. Inside the wall cell with pixels 80 to
    // 99, it is pushed right from x 95 until its left edge is at 100, which is x 105. Moving into
    // contact from 105 ends at 115, where its right edge is at 119 and the next wall begins at
    // 120. With a limit of three pixels upward it only gets from y 70 to 67.
    text += "sprite spr_mover " + folder + "/mover.png origin_x=5 origin_y=5 collision=0\n";
    // The rock alone among the obstacles has no solid flag. That is what separates
    // move_outside_solid, which leaves the mover at (50, 190) inside the rock, from
    // move_outside_all, which takes it out downward. The room's 320 x 240 pixels match the grid of
    // 16 x 12 cells of 20.
    text += R"(
object obj_wall sprite=spr_wall solid=1 visible=0
object obj_pillar sprite=spr_pillar solid=1 visible=0
object obj_rock sprite=spr_rock visible=0
object obj_mover sprite=spr_mover visible=0
object obj_walker sprite=spr_mover visible=0
event step 0 walker_step
object obj_runner sprite=spr_mover visible=0
event create 0 runner_create
event step 0 runner_step
object obj_keeper
event create 0 keeper_create
event step 1 keeper_step
event draw 0 keeper_draw
room maze speed=240 width=320 height=240
)";
    // Each row takes 17 characters, 16 cells and a '/', so cell (c, r) is at r * 17 + c. Index 19
    // is column 2 of row 1, a '#', and gives a wall at (40, 20). The last row has no '/' after it,
    // but the highest index read is 11 * 17 + 15 = 202, the last character.
    const std::string layout = MAZE_LAYOUT;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 16; ++c)
            if (layout[size_t(r * 17 + c)] == '#')
                text += "instance " + std::to_string(c * 20) + " " + std::to_string(r * 20) + " obj_wall\n";
    // The start places of the walker and the runner are repeated in the model. There is one mover,
    // and there has to be: the keeper's code runs inside `with (obj_mover)`, so a second one would
    // write each of those lines twice. The keeper is listed after the instances that its create
    // code marks in the grids and moves about.
    text += "instance 218 198 obj_pillar\ninstance 50 190 obj_rock angle=45\ninstance 150 10 obj_mover\n"
            "instance 170 230 obj_walker\ninstance 300 198 obj_runner\ninstance 0 0 obj_keeper\n";
    game.lines(text);
    return game.text();
}

// The model: the collision shapes (boxes, the pillar's mask read back with PIL, the rock's turned
// box by separating axes), the grids, the breadth-first search (a diagonal step only past cells
// that are not blocked, on the way out and on the way back), the linear and potential planners
// with the positions kept in single precision, and the one-pixel moves.
const char* const MAZE_MODEL = R"(
import math, sys
import numpy as np
from PIL import Image
f32 = np.float32
folder = sys.argv[1]
LAYOUT = sys.argv[2].split('/')
COLS, ROWS, CELL = 16, 12, 20
alpha = Image.open(folder + '/pillar.png').getchannel('A')
PMASK = [[alpha.getpixel((u, v)) != 0 for u in range(40)] for v in range(40)]

def R(v):
    return int(math.floor(float(v) + 0.5))

class Body:
    # A collision shape: box sprite (w x h, origin ox, oy), optionally precise (the pillar's mask)
    # or turned (separating axes).
    def __init__(self, x, y, w, h, ox, oy, mask=None, angle=0.0, solid=True):
        self.x, self.y, self.w, self.h, self.ox, self.oy = x, y, w, h, ox, oy
        self.mask, self.angle, self.solid = mask, angle, solid
    def box(self):
        if self.angle == 0:
            l, t = R(-self.ox + self.x), R(-self.oy + self.y)
            return l, t, R(self.w + l) - 1, R(self.h + t) - 1
        c, s = math.cos(math.radians(self.angle)), math.sin(math.radians(self.angle))
        X0, X1, Y0, Y1 = -self.ox, self.w - self.ox, -self.oy, self.h - self.oy
        return (R(self.x + min(c * X0, c * X1) + min(s * Y0, s * Y1)), R(self.y + min(c * Y0, c * Y1) - max(s * X0, s * X1)),
                R(self.x + max(c * X0, c * X1) + max(s * Y0, s * Y1)) - 1, R(self.y + max(c * Y0, c * Y1) - min(s * X0, s * X1)) - 1)
    def corners(self):
        c, s = math.cos(math.radians(self.angle)), math.sin(math.radians(self.angle))
        X0, X1, Y0, Y1 = -self.ox, self.w - self.ox, -self.oy, self.h - self.oy
        return [(self.x - 0.5 + X * c + Y * s, self.y - 0.5 - X * s + Y * c) for X, Y in ((X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1))]
    def solid_at(self, u, v):
        return 0 <= u < self.w and 0 <= v < self.h and (self.mask is None or self.mask[v][u])

def axes(cs):
    out = []
    for (ax, ay), (bx, by) in ((cs[0], cs[1]), (cs[1], cs[2])):
        dx, dy = bx - ax, by - ay
        n = math.hypot(dx, dy)
        out.append((-dy / n, dx / n))
    return out

def separated(c1, c2):
    for a in axes(c1) + axes(c2):
        p1 = [a[0] * x + a[1] * y for x, y in c1]
        p2 = [a[0] * x + a[1] * y for x, y in c2]
        if max(p1) <= min(p2) or min(p1) >= max(p2): return True
    return False

def meets_rect(b, x1, y1, x2, y2):
    l, t, r, bt = b.box()
    if x2 < l or x1 >= r + 1 or y2 < t or y1 >= bt + 1: return False
    if b.angle:
        return not separated(b.corners(), [(x1, y1), (x2, y1), (x2, y2), (x1, y2)])
    if b.mask is None: return True
    for x in range(max(x1, l), min(x2, r) + 1):
        for y in range(max(y1, t), min(y2, bt) + 1):
            if b.solid_at(int(x - (b.x - 0.5) + b.ox), int(y - (b.y - 0.5) + b.oy)): return True
    return False

def meets(a, b):
    # a: an unturned box sprite without mask (the mover); b any body.
    al, at, ar, ab = a.box()
    bl, bt, br, bb = b.box()
    if bl >= ar + 1 or br < al or bt >= ab + 1 or bb < at: return False
    if b.angle:
        return not separated(a.corners(), b.corners())
    if b.mask is None: return True
    ax, ay, bx, by = R(a.x), R(a.y), R(b.x), R(b.y)
    for x in range(max(al, bl), min(ar, br) + 1):
        for y in range(max(at, bt), min(ab, bb) + 1):
            if a.solid_at(x - ax + a.ox, y - ay + a.oy) and b.solid_at(x - bx + b.ox, y - by + b.oy): return True
    return False

WALLS = [Body(c * CELL, r * CELL, 20, 20, 0, 0) for r in range(ROWS) for c in range(COLS) if LAYOUT[r][c] == '#']
PILLAR = Body(218, 198, 40, 40, 20, 20, PMASK)
ROCK = Body(50, 190, 20, 20, 10, 10, None, 45.0, solid=False)
out = []

# ---- grids ----
def grid_of(bodies_precise):
    cells = [[0] * ROWS for _ in range(COLS)]
    for b, precise in bodies_precise:
        l, t, r, bt = b.box()
        for c in range(max(l // CELL, 0), min(r // CELL, COLS - 1) + 1):
            for rr in range(max(t // CELL, 0), min(bt // CELL, ROWS - 1) + 1):
                if precise or b.angle:
                    if cells[c][rr] < 0: continue
                    if meets_rect(b, c * CELL, rr * CELL, c * CELL + CELL - 1, rr * CELL + CELL - 1): cells[c][rr] = -1
                else:
                    cells[c][rr] = -1
    return cells
GA = grid_of([(w, False) for w in WALLS] + [(PILLAR, True), (ROCK, False)])
GB = grid_of([(PILLAR, False)])
text = lambda g: '/'.join(''.join('#' if g[c][r] < 0 else '.' for c in range(len(g))) for r in range(len(g[0])))
out.append('G a ' + text(GA))
out.append('G b ' + text(GB))

def search(cells, cols, rows, left, top, cw, ch, xs, ys, xg, yg, diagonal):
    inside = lambda x, y: left <= x < left + cols * cw and top <= y < top + rows * ch
    if not (inside(xs, ys) and inside(xg, yg)): return None
    s = ((xs - left) // cw, (ys - top) // ch); g = ((xg - left) // cw, (yg - top) // ch)
    if cells[s[0]][s[1]] < 0 or cells[g[0]][g[1]] < 0: return None
    lab = [list(col) for col in cells]
    ins = lambda c, r: 0 <= c < cols and 0 <= r < rows
    lab[s[0]][s[1]] = 1; q = [s]; qi = 0; found = False
    while qi < len(q):
        c, r = q[qi]; qi += 1
        if (c, r) == g: found = True; break
        L = lab[c][r] + 1
        op = lambda dc, dr: ins(c + dc, r + dr) and lab[c + dc][r + dr] == 0
        fr = lambda dc, dr: ins(c + dc, r + dr) and lab[c + dc][r + dr] >= 0
        o = {d: op(*d) for d in ((-1, 0), (1, 0), (0, -1), (0, 1), (-1, 1), (-1, -1), (1, 1), (1, -1))}
        for d in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            if o[d]: lab[c + d[0]][r + d[1]] = L; q.append((c + d[0], r + d[1]))
        if diagonal:
            for d in ((-1, 1), (-1, -1), (1, 1), (1, -1)):
                if o[d] and fr(d[0], 0) and fr(0, d[1]): lab[c + d[0]][r + d[1]] = L; q.append((c + d[0], r + d[1]))
    if not found: return None
    pts = [(xg, yg)]; c, r = g
    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)] + ([(-1, 1), (1, 1), (-1, -1), (1, -1)] if diagonal else [])
    while (c, r) != s:
        want = lab[c][r] - 1
        for dc, dr in steps:
            nc, nr = c + dc, r + dr
            if not ins(nc, nr) or lab[nc][nr] != want: continue
            # A diagonal step back passes no blocked cell beside it.
            if dc and dr and (cells[nc][r] < 0 or cells[c][nr] < 0): continue
            c, r = nc, nr; break
        if (c, r) != s: pts.append((left + c * cw + cw // 2, top + r * ch + ch // 2))
    pts.append((xs, ys))
    return pts[::-1]
def route_text(pts):
    return '0' if pts is None else '1 ' + ' '.join('%d,%d' % p for p in pts)
for label, args in [('maze_straight', (90, 90, 10, 230, False)), ('maze_diagonal', (90, 90, 10, 230, True)),
                    ('maze_rock', (10, 170, 110, 230, True))]:
    out.append('R %s %s' % (label, route_text(search(GA, COLS, ROWS, 0, 0, CELL, CELL, *args))))
GC = [[0] * 5 for _ in range(3)]; GC[1][1] = -1; GC[0][3] = -1
out.append('R corner %s' % route_text(search(GC, 3, 5, 0, 0, 20, 20, 30, 10, 30, 70, True)))

# ---- planners and moves (the mover: a 10 x 10 box sprite, origin (5, 5)) ----
SOLIDS = WALLS + [PILLAR]
MAXROT, ROTSTEP, AHEAD, ONSPOT = 30.0, 10.0, 3.0, True

class Mover:
    def __init__(self, x, y):
        self.x, self.y, self.dir = f32(x), f32(y), f32(0)
def free_of(bodies):
    return lambda x, y: not any(meets(Body(float(x), float(y), 10, 10, 5, 5), b) for b in bodies)

def direction_to(x1, y1, x2, y2):
    dx, dy = float(x2) - float(x1), float(y2) - float(y1)
    if dx == 0: return f32(270 if dy > 0 else 90 if dy < 0 else 0)
    a = math.degrees(math.atan2(dy, dx))
    return f32(-a if a <= 0 else 360 - a)
def set_dir(m, d):
    m.dir = f32(math.fmod(float(d), 360.0))

def linear_step(m, xg, yg, step, free):
    xg, yg = f32(xg), f32(yg)
    if m.x == xg and m.y == yg: return True
    d = math.hypot(float(xg) - float(m.x), float(yg) - float(m.y))
    if step >= d: cx, cy, reached = xg, yg, True
    else:
        cx = f32(float(m.x) + (float(xg) - float(m.x)) * step / d)
        cy = f32(float(m.y) + (float(yg) - float(m.y)) * step / d)
        reached = False
    if free(cx, cy):
        set_dir(m, direction_to(m.x, m.y, cx, cy)); m.x, m.y = cx, cy
    return reached

def path_length(pts):
    total = f32(0)
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        total = f32(total + f32(math.sqrt(float(f32(bx) - f32(ax)) ** 2 + float(f32(by) - f32(ay)) ** 2)))
    return total

def linear_path(m, xg, yg, step, free):
    x0, y0, d0 = m.x, m.y, m.dir
    pts = [(m.x, m.y)]; result = False
    while True:
        px, py = m.x, m.y
        if linear_step(m, xg, yg, step, free):
            pts.append((f32(xg), f32(yg))); result = True; break
        if m.x == px and m.y == py: break
        pts.append((m.x, m.y))
    m.x, m.y = x0, y0; set_dir(m, d0)
    return result, pts

def try_direction(direction, m, step, free):
    d, own = math.fmod(float(direction), 360.0), math.fmod(float(m.dir), 360.0)
    while d <= 0: d += 360.0
    while d >= 360.0: d -= 360.0
    while own < 0: own += 360.0
    while own >= 360.0: own -= 360.0
    turn = abs(d - own)
    if turn > 180.0: turn = 360.0 - turn
    if turn > MAXROT: return False
    r = float(direction) * math.pi / 180.0
    ahead = AHEAD * step
    if not free(f32(float(m.x) + math.cos(r) * ahead), f32(float(m.y) - math.sin(r) * ahead)): return False
    sx, sy = f32(float(m.x) + math.cos(r) * step), f32(float(m.y) - math.sin(r) * step)
    if not free(sx, sy): return False
    set_dir(m, direction); m.x, m.y = sx, sy
    return True

def potential_step(m, xg, yg, step, free):
    xg, yg = f32(xg), f32(yg)
    if m.x == xg and m.y == yg: return True
    d = math.hypot(float(xg) - float(m.x), float(yg) - float(m.y))
    if step >= d:
        if free(xg, yg):
            set_dir(m, direction_to(m.x, m.y, xg, yg)); m.x, m.y = xg, yg
        return True
    g = direction_to(m.x, m.y, xg, yg)
    offset = f32(0)
    while offset < 180:
        if try_direction(f32(g - offset), m, step, free): return False
        if try_direction(f32(g + offset), m, step, free): return False
        offset = f32(offset + f32(ROTSTEP))
    if ONSPOT: set_dir(m, f32(m.dir + f32(MAXROT)))
    return False

def potential_path(m, xg, yg, step, factor, free):
    if factor < 1 or step <= 0: return None
    x0, y0, d0 = m.x, m.y, m.dir
    limit = math.hypot(float(f32(xg)) - float(x0), float(f32(yg)) - float(y0)) * factor
    pts = [(x0, y0)]; stalls = 0; previous = f32(0); result = False
    reached = potential_step(m, xg, yg, step, free)
    while not reached:
        pts.append((m.x, m.y))
        length = path_length(pts)
        if length > limit: break
        if length == previous:
            stalls += 1
            if stalls > 100: break
        else: stalls = 0
        previous = length
        reached = potential_step(m, xg, yg, step, free)
    if reached: pts.append((f32(xg), f32(yg))); result = True
    m.x, m.y = x0, y0; set_dir(m, d0)
    return result, pts

n3 = lambda v: str(int(math.floor(float(v) * 1000 + 0.5)))
def path_line(label, res, pts):
    return 'P %s %d %d %s' % (label, int(res), len(pts), ' '.join(n3(x) + ',' + n3(y) for x, y in pts))

m = Mover(150, 10)
out.append(path_line('linear_free', *linear_path(m, 150, 230, 25, free_of(WALLS))))
m = Mover(230, 30)
out.append(path_line('linear_blocked', *linear_path(m, 230, 200, 8, free_of(WALLS))))
m = Mover(150, 200)
out.append(path_line('potential_solid', *potential_path(m, 290, 200, 6, 4, free_of(SOLIDS))))
m = Mover(150, 200)
out.append(path_line('potential_walls', *potential_path(m, 290, 200, 6, 4, free_of(WALLS))))

# Moves out of and into contact, one pixel a step.
def outside(m, dx, dy, most, free):
    for _ in range(most):
        if free(m.x, m.y): break
        m.x, m.y = f32(m.x + dx), f32(m.y + dy)
def contact(m, dx, dy, most, free):
    if not free(m.x, m.y): return
    for _ in range(most):
        if not free(m.x + dx, m.y + dy): break
        m.x, m.y = f32(m.x + dx), f32(m.y + dy)
solid_free, all_free = free_of(SOLIDS), free_of(SOLIDS + [ROCK])
moves = []
m = Mover(95, 70); outside(m, 1, 0, 40, solid_free); moves.append(m)
m = Mover(95, 70); outside(m, 0, -1, 3, solid_free); moves.append(m)
m = Mover(50, 190); outside(m, 0, 1, 40, solid_free); moves.append(m)
m = Mover(50, 190); outside(m, 0, 1, 40, all_free); moves.append(m)
m = Mover(105, 70); contact(m, 1, 0, 1000, solid_free); moves.append(m)
m = Mover(95, 70)
if solid_free(m.x, m.y): contact(m, 1, 0, 1000, solid_free)
else: outside(m, 1, 0, 1000, solid_free)
moves.append(m)
out.append('M ' + ' '.join(n3(m.x) + ',' + n3(m.y) for m in moves))

# Walkers, one planner step a frame.
w = Mover(170, 230)
walk = []
for _ in range(16):
    r = linear_step(w, 170, 10, 12, free_of(WALLS))
    walk.append('%s,%s,%d' % (n3(w.x), n3(w.y), r))
out.append('W linear ' + ' '.join(walk))
w = Mover(300, 198)
walk = []
for _ in range(60):
    r = potential_step(w, 140, 198, 6, free_of([PILLAR]))
    walk.append('%s,%s,%d' % (n3(w.x), n3(w.y), r))
    if r: break
out.append('W potential ' + ' '.join(walk))
print('\n'.join(out))
)";

// The drawn grid: every cell's inside (its edge pixels left out) red when blocked, else green.
const char* const MAZE_FRAME_CHECK = R"(
import sys
import numpy as np
from PIL import Image
got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
rows = sys.argv[2].split('/')
bad = []
for r, line in enumerate(rows):
    for c, cell in enumerate(line):
        want = (255, 0, 0) if cell == '#' else (0, 128, 0)
        block = got[r * 20 + 1:r * 20 + 19, c * 20 + 1:c * 20 + 19]
        if np.abs(block - np.array(want)).max() > 1: bad.append('%d,%d' % (c, r))
print(' '.join(bad) if bad else 'ok')
)";

// "label a,b,c a,b,c ..." compared number by number, within `slack` (thousandths of a pixel).
void maze_expect_near(const std::string& got, const std::string& want, long slack)
{
    // Splits at spaces and commas alike, so a point "150000,10000" gives two words. Empty words
    // are dropped, which means that a word reaching strtol below has at least one character.
    auto numbers = [](const std::string& s) {
        std::vector<std::string> words;
        std::string w;
        for (char ch : s) {
            if (ch == ' ' || ch == ',') {
                if (!w.empty()) words.push_back(w);
                w.clear();
            } else {
                w += ch;
            }
        }
        // No separator follows the last word, so it has to be added here.
        if (!w.empty()) words.push_back(w);
        return words;
    };
    // The word counts are compared before the loop because the loop uses one index for both lists.
    // The assertion leaves only this helper; the test that called it goes on to its next line.
    const std::vector<std::string> a = numbers(got), b = numbers(want);
    ASSERT_EQ(a.size(), b.size()) << "got " << got << "\nwant " << want;
    for (size_t i = 0; i < a.size(); ++i) {
        char* end = nullptr;
        const long x = std::strtol(a[i].c_str(), &end, 10);
        // Text is left over after the number when the word is a label such as "P" or
        // "linear_free"; labels have to be equal as text.
        if (*end != 0) {
            EXPECT_EQ(a[i], b[i]) << "got " << got << "\nwant " << want;
            continue;
        }
        EXPECT_LE(std::labs(x - std::strtol(b[i].c_str(), nullptr, 10)), slack)
            << "word " << i << "\ngot " << got << "\nwant " << want;
    }
}

// Runs the same scenario twice, once in the player and once in the python model, and compares the
// two line by line. The pictures come first since both need them. After the model's lines come the
// answers that the model does not give, and last the captured frame, which is checked against the
// model's grid and not against the text the game wrote.
TEST(WorldObjectsMazeGame, GridsRoutesPlannersAndMovesFollowTheModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("maze-pictures");
    std::string log;
    ASSERT_TRUE(python_run_code(MAZE_PICTURES, {folder}, log)) << log;
    GameOptions options;
    // The grid is complete after the keeper's create event, and frame 2 comes well before the game
    // ends.
    options.frames = {2};
    const GameResult r = game_play("maze", maze_game(folder), options);
    // The wrong calls were reported, and the game went on to its end.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    // The second message covers two of the wrong calls: the copy into data-structure grid 999 and
    // the copy out of motion grid 77.
    for (const char* says : {"motion_grid_to_ds_grid: the two grids differ in size",
                             "motion_grid_to_ds_grid: the motion grid or the data-structure grid does not exist",
                             "The path does not exist"})
        EXPECT_NE(r.output.find(says), std::string::npos) << says << "\n" << r.describe();
    // The model gets the same layout constant and picture folder as the game, so a changed maze
    // reaches both. The traced routes and the fixed values for K, B, F and V have to be checked
    // again by hand after such a change.
    std::string model;
    ASSERT_TRUE(python_run_code(MAZE_MODEL, {folder, MAZE_LAYOUT}, model)) << model;
    // The model prints 13 lines in a fixed order: two grids, four routes, four planner paths, the
    // moves and the two walks.
    std::vector<std::string> want;
    std::istringstream in(model);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    std::vector<std::string> got;
    // The game writes one W line a frame, with the two walkers mixed, while the model prints each
    // walk as one line. The pieces are therefore gathered by walker; cutting at 8 and at 11 keeps
    // the space in front of the values as the separator.
    std::string walk_linear = "W linear", walk_potential = "W potential";
    for (const std::string& line : r.lines()) {
        if (line.rfind("W linear ", 0) == 0) walk_linear += line.substr(8);
        else if (line.rfind("W potential ", 0) == 0) walk_potential += line.substr(11);
        else if (line.size() > 2 && std::string("GRPM").find(line[0]) != std::string::npos && line[1] == ' ')
            got.push_back(line);
    }
    // The walks go last, whenever they were written, because the model prints them last.
    got.push_back(walk_linear);
    got.push_back(walk_potential);
    // This has to stop the test on a difference, as the loop below reads both lists by one index
    // and later lines read want[0] and want[1].
    ASSERT_EQ(got.size(), want.size()) << r.describe();
    for (size_t i = 0; i < got.size(); ++i) {
        // Grids and routes are made of whole numbers and have to match exactly. Planner paths,
        // moves and walks go through sines, roots and single precision, so they may differ by two
        // thousandths of a pixel.
        if (got[i][0] == 'G' || got[i][0] == 'R') {
            EXPECT_EQ(got[i], want[i]);
        } else {
            maze_expect_near(got[i], want[i], 2);
        }
    }
    // The mover is back where it stood before each path, facing as it did.
    EXPECT_EQ(r.lines_after("B "), (std::vector<std::string>{"230 30 0", "150 200 0"})) << r.describe();
    // No route from a blocked cell or from the grid's right edge; the path keeps its five points.
    EXPECT_EQ(r.lines_after("K "), (std::vector<std::string>{"0 0 5"})) << r.describe();
    // The refused call must leave the potential_walls path in place. That path runs straight for
    // 140 pixels in steps of 6: the start, 23 steps that cover 138 pixels, and the goal make 25
    // points.
    EXPECT_EQ(r.lines_after("F "), (std::vector<std::string>{"0 25"})) << r.describe();
    // Missing paths answer false; the grids the failed copies named kept their cells.
    const std::string grid_b = want[1].substr(4);
    // The first line holds the three planners' results for path 99. In the second, 7 is the value
    // put into the 5 x 5 grid before the copy of the wrong size, and the text is grid b, the last
    // one copied into `cells`.
    EXPECT_EQ(r.lines_after("V "), (std::vector<std::string>{"0 0 0", "7 " + grid_b})) << r.describe();

    std::string frame;
    // substr(4) takes off "G a ", which leaves the rows of grid a as the model computed them.
    ASSERT_TRUE(python_run_code(MAZE_FRAME_CHECK, {r.frame_path(2), want[0].substr(4)}, frame)) << frame;
    // The script prints the column and row of each cell with a wrong colour, or "ok"; python's
    // print adds the line break.
    EXPECT_EQ(frame, "ok\n") << r.frame_path(2);
}

}  // namespace
