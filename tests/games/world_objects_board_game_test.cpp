// tests/games/world_objects_board_game_test.cpp: a board game that finds, changes and removes its
// pieces by position, as a game author uses the position, instance-position and shape built-ins:
// round stones (a precise disc sprite, the king a kind of stone), square blocks (bounding box only)
// and a tile turned by 30 degrees (tested by separating axes). A judge asks which pieces lie under
// points, circles and ellipses, lists them (ordered and in list order), walks the room's instance
// list by index, then turns the pieces under a point into crowns (with and without their events)
// and takes those under another off the board. A python model of the collision shapes (the disc's
// mask read back from its picture with PIL) gives the answers; played with the collision tree off
// and on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The pictures: a 32 x 32 disc (transparent corners), 16 x 16 squares and a 12 x 12 crown.
const char* const BOARD_PICTURES = R"(
import sys
from PIL import Image, ImageDraw
folder = sys.argv[1]
disc = Image.new('RGBA', (32, 32), (0, 0, 0, 0))
ImageDraw.Draw(disc).ellipse((0, 0, 31, 31), fill=(200, 60, 40, 255))
disc.save(folder + '/disc.png')
Image.new('RGBA', (16, 16), (40, 90, 200, 255)).save(folder + '/box.png')
Image.new('RGBA', (12, 12), (230, 200, 30, 255)).save(folder + '/crown.png')
)";

// Each query: a label and the call the judge prints ("Q label answer"). Ids: 100001 stone A at
// (100, 100), 100002 stone B at (140, 100), 100003 block D at (120, 100) between them, 100004
// block C at (100, 160), 100005 king K at (200, 100), 100006 tile T at (200, 180) turned 30
// degrees, 100007 the judge (depth -10, first in the room's list; no sprite).
struct BoardQuery {
    // Printed between "Q " and the answer, so the same word has to be a key of Q in BOARD_MODEL.
    // It is pasted inside a single-quoted script string, which means a label cannot contain a
    // quote.
    const char* label;
    // Pasted inside string(...), so it must be one expression that yields a value, with no
    // semicolon. The judge evaluates it in its own step event, so -1 (self) means the judge, and a
    // query that needs another asker has to be written in judge_step inside a `with`, as circle_me
    // is.
    const char* call;
};
// Order matters: the printed answers are compared with the model's line by line, so a new query
// needs its Q entry at the same place in BOARD_MODEL. Many queries come in pairs on either side of
// a limit. A circle of radius 6 at (80, 80) holds stone A's box corner (84, 84), as 2 * (4/6)^2 =
// 0.89 is at most 1, and finds 100001; with radius 5 the sum is 2 * (4/5)^2 = 1.28 and the answer
// is -4, although the circle's own box still overlaps the stone's.
const BoardQuery BOARD_QUERIES[] = {
    {"empty_centre", "position_empty(100, 100)"},
    {"empty_disc_corner", "position_empty(86, 86)"},
    {"empty_disc_edge", "position_empty(84, 100)"},
    {"empty_open", "position_empty(60, 200)"},
    {"empty_block_corner", "position_empty(107, 167)"},
    {"empty_past_block", "position_empty(108, 160)"},
    {"empty_tile_box_corner", "position_empty(191, 171)"},
    {"empty_tile_centre", "position_empty(200, 180)"},
    {"meeting_king_as_stone", "position_meeting(200, 100, obj_stone)"},
    {"meeting_stone_as_king", "position_meeting(100, 100, obj_king)"},
    {"meeting_id", "position_meeting(140, 100, 100002)"},
    {"meeting_other_id", "position_meeting(100, 100, 100002)"},
    {"meeting_self", "position_meeting(100, 100, -1)"},
    {"meeting_all", "position_meeting(113, 100, -3)"},
    {"meeting_none", "position_meeting(100, 100, -4)"},
    {"meeting_disc_corner", "position_meeting(86, 86, obj_stone)"},
    {"meeting_fraction", "position_meeting(115.6, 100, obj_stone)"},
    {"position_king", "instance_position(200, 100, obj_stone)"},
    {"position_overlap", "instance_position(113, 100, -3)"},
    {"position_block", "instance_position(113, 100, obj_block)"},
    {"position_open", "instance_position(60, 200, -3)"},
    {"position_disc_corner", "instance_position(86, 86, obj_stone)"},
    {"circle_corner_precise", "collision_circle(86, 86, 2, obj_stone, 1, 0)"},
    {"circle_corner_box", "collision_circle(86, 86, 2, obj_stone, 0, 0)"},
    {"circle_outside_r6", "collision_circle(80, 80, 6, obj_stone, 0, 0)"},
    {"circle_outside_r5", "collision_circle(80, 80, 5, obj_stone, 0, 0)"},
    {"circle_side_touch", "collision_circle(83, 100, 2, obj_stone, 1, 0)"},
    {"circle_side_precise", "collision_circle(83, 90, 2, obj_stone, 1, 0)"},
    {"circle_side_box", "collision_circle(83, 90, 2, obj_stone, 0, 0)"},
    {"circle_tile_box_corner", "collision_circle(190, 170, 2, obj_tilt, 0, 0)"},
    {"circle_tile_side", "collision_circle(211, 182, 3, obj_tilt, 0, 0)"},
    {"circle_king_by_stone", "collision_circle(200, 118, 3, obj_stone, 1, 0)"},
    {"ellipse_thin", "collision_ellipse(100, 60, 100.3, 140, obj_stone, 1, 0)"},
    {"ellipse_wide", "collision_ellipse(60, 95, 200, 105, obj_block, 1, 0)"},
    {"ellipse_corner_box", "collision_ellipse(70, 70, 90, 90, obj_stone, 0, 0)"},
    {"ellipse_corner_precise", "collision_ellipse(70, 70, 90, 90, obj_stone, 1, 0)"},
    {"ellipse_flat_corner", "collision_ellipse(76, 84, 92, 87, obj_stone, 1, 0)"},
    {"ellipse_tile", "collision_ellipse(196, 150, 204, 172, obj_tilt, 0, 0)"},
};

// Builds the whole game as listing text: first the scripts that ask the questions, then the
// sprites, objects and room they ask about. `folder` must hold the pictures of BOARD_PICTURES by
// the time the game is played, because the sprite statements name the files there. `tree` adds one
// options line and changes nothing else, so both runs put the same questions to the same board.
std::string board_game(const std::string& folder, bool tree)
{
    GameText game("name=board systems=1");
    game.builtins("id x y object_index sprite_index");
    std::string queries;
    // Each query becomes one script line; the first gives debug_message('Q empty_centre ' +
    // string(position_empty(100, 100))); and the player then prints "Q empty_centre 0", since
    // stone A lies there.
    for (const BoardQuery& q : BOARD_QUERIES)
        queries += std::string("debug_message('Q ") + q.label + " ' + string(" + q.call + "));\n";
    // Writes a list as its size followed by its values. In an "L" line the number before the colon
    // is what the call returned and the number after it is the list's size, which shows whether a
    // call appended or replaced. The second search at (113, 100) prints "2: 4 100001 100003 100003
    // 100001": two found, four held, and the new pair sorted by distance (block D is 7 away, stone
    // A 13) while the older pair keeps its place.
    game.script("list_text", 1, R"(
        var text = string(ds_list_size(argument0));
        for (var i = 0; i < ds_list_size(argument0); i++) text += ' ' + string(ds_list_find_value(argument0, i));
        return text;
    )");
    game.code("judge_create", "global.t = 0;");
    // Bound to the begin step event, so the count has already gone up when judge_step reads it:
    // the first step is global.t == 1, the second 2.
    game.code("judge_begin", "global.t += 1;");
    // The generated queries are spliced in between two raw strings, at the head of the first step.
    // They have to come before position_change and position_destroy, because the model describes
    // the untouched board. The second step then looks at what those calls left behind and ends the
    // game. In the "L" lines the search stands to the left of list_text, so the list is filled
    // before it is written out. The ordered search at (125, 100) gives 100003 (5 away) before
    // 100002 (15 away), the reverse of the room's order, so a lost sort would show.
    game.code("judge_step", R"(
        if (global.t == 1) {
)" + queries + R"(
            // A stone asks without itself and with itself.
            with (100001) {
                debug_message('Q circle_not_me ' + string(collision_circle(100, 100, 3, obj_stone, 1, 1)));
                debug_message('Q circle_me ' + string(collision_circle(100, 100, 3, obj_stone, 1, 0)));
            }
            // Lists: by distance from the point, in the room's order, appended to, and nothing
            // found; a list index that is no list is passed over.
            var near = ds_list_create();
            debug_message('L ordered ' + string(collision_point_list(125, 100, -3, 1, 0, near, true)) + ': ' + list_text(near));
            var found = ds_list_create();
            debug_message('L unordered ' + string(collision_point_list(113, 100, -3, 1, 0, found, false)) + ': ' + list_text(found));
            debug_message('L again ' + string(collision_point_list(113, 100, -3, 1, 0, found, true)) + ': ' + list_text(found));
            debug_message('L nothing ' + string(collision_point_list(60, 200, -3, 1, 0, found, true)) + ': ' + list_text(found));
            collision_point_list(113, 100, -3, 1, 0, 999, true);
            debug_message('L kings ' + string(collision_point_list(200, 100, obj_king, 1, 0, near, false)) + ': ' + list_text(near));
            // The room's instances by index; past either end, none.
            var ids = '';
            for (var i = -1; i <= 7; i++) ids += ' ' + string(instance_id_get(i));
            debug_message('I' + ids);
            // Stone A and block D lie under (113, 100): both become crowns, with their events;
            // block C becomes one without.
            position_change(113, 100, obj_crown, true);
            position_change(100, 160, obj_crown, false);
            debug_message('C ' + string((100001)::object_index) + ' ' + string((100001)::sprite_index) + ' '
                          + string((100003)::object_index) + ' ' + string((100004)::object_index) + ' '
                          + string((100004)::sprite_index));
            // Stone B alone lies under (140, 100); nothing lies under (60, 200).
            position_destroy(140, 100);
            position_destroy(60, 200);
            debug_message('X ' + string(instance_exists(100002)) + ' ' + string(instance_exists(100005)));
        }
        if (global.t == 2) {
            debug_message('N ' + string(instance_number(obj_stone)) + ' ' + string(instance_number(obj_king)) + ' '
                          + string(instance_number(obj_block)) + ' ' + string(instance_number(obj_crown)) + ' '
                          + string(position_empty(140, 100)) + ' ' + string(instance_position(104, 100, obj_crown)));
            var after = '';
            for (var j = 0; j <= 6; j++) after += ' ' + string(instance_id_get(j));
            debug_message('J' + after);
            game_end();
        }
    )");
    // Belongs to obj_stone, so a block that is changed prints no destroy line. That is why the
    // expected "E" lines hold a destroy for A and B but none for D.
    game.code("stone_destroy", "debug_message('E destroy ' + string(id));");
    // Shows whether a change ran the new object's create event: A and D print a line here, while
    // C, changed with false, prints none and still becomes a crown.
    game.code("crown_create", "debug_message('E crown ' + string(id));");
    std::string text;
    if (tree) text += "options flags=0x4000000\n";  // the collision tree option
    // With the origin at its middle, a disc at (100, 100) covers 84 to 115 both ways. The point
    // (86, 86) is inside that box but falls on pixel (2, 2) of the picture, which is transparent,
    // so precise queries miss there and box queries hit.
    text += "sprite spr_disc " + folder + "/disc.png origin_x=16 origin_y=16 collision=1 masks=1\n";
    // Block C at (100, 160) covers 92 to 107 across and 152 to 167 down. So (107, 167) is its last
    // pixel and not empty, and (108, 160) is one column past it.
    text += "sprite spr_box " + folder + "/box.png origin_x=8 origin_y=8 collision=0\n";
    // The same square picture as the blocks, under another collision kind that takes the turn into
    // account. At 30 degrees the tile's box grows to 189 to 210 across and 169 to 190 down. The
    // point (191, 171) is inside that box, but along one of the tile's own axes it is about 11.6
    // from the centre where the tile reaches 8, so position_empty answers 1.
    text += "sprite spr_tile " + folder + "/box.png origin_x=8 origin_y=8 collision=2\n";
    // Smaller than the pieces it replaces: a crown at (100, 100) covers 94 to 105, so the second
    // step looks for A at (104, 100). The crown that was D starts at 114 and does not reach that
    // point.
    text += "sprite spr_crown " + folder + "/crown.png origin_x=6 origin_y=6 collision=0\n";
    // The order of these statements is part of the test. Objects and sprites are numbered from 0
    // as they are declared, which makes obj_crown 4 and, after disc, box and tile, spr_crown 3,
    // the numbers the "C" line expects. Instances get their ids in the order of the instance
    // lines, and both the queries and the model use those ids as constants. New objects, sprites
    // or instances therefore belong at the end, or the expected numbers must change with them.
    text += R"(
object obj_stone sprite=spr_disc
event destroy 0 stone_destroy
object obj_king sprite=spr_disc parent=obj_stone
object obj_block sprite=spr_box
object obj_tilt sprite=spr_tile
object obj_crown sprite=spr_crown
event create 0 crown_create
object obj_judge depth=-10
event create 0 judge_create
event step 1 judge_begin
event step 0 judge_step
room board speed=60 width=320 height=240
instance 100 100 obj_stone
instance 140 100 obj_stone
instance 120 100 obj_block
instance 100 160 obj_block
instance 200 100 obj_king
instance 200 180 obj_tilt angle=30
instance 0 0 obj_judge
)";
    game.lines(text);
    return game.text();
}

// The model of the collision shapes: boxes, the disc's mask, the turned tile's oriented box, the
// point and ellipse tests (with the rectangle test for a flat ellipse) and the list orders.
const char* const BOARD_MODEL = R"(
import math, sys
from PIL import Image
folder, TREE = sys.argv[1], sys.argv[2] == '1'
alpha = Image.open(folder + '/disc.png').getchannel('A')
MASK = [[alpha.getpixel((u, v)) != 0 for u in range(32)] for v in range(32)]

class Piece:
    def __init__(self, iid, obj, x, y, w, h, ox, oy, precise=False, angle=0.0):
        self.id, self.obj, self.x, self.y = iid, obj, x, y
        self.w, self.h, self.ox, self.oy, self.precise, self.angle = w, h, ox, oy, precise, angle
        if angle == 0:
            self.box = (x - ox, y - oy, x - ox + w - 1, y - oy + h - 1)
        else:
            c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
            X0, X1, Y0, Y1 = -ox, w - ox, -oy, h - oy
            self.box = (round(x + min(c * X0, c * X1) + min(s * Y0, s * Y1)),
                        round(x + max(c * X0, c * X1) + max(s * Y0, s * Y1)) - 1,
                        round(y + min(c * Y0, c * Y1) - max(s * X0, s * X1)),
                        round(y + max(c * Y0, c * Y1) - min(s * X0, s * X1)) - 1)
            self.box = (self.box[0], self.box[2], self.box[1], self.box[3])
            self.corners = [(x - 0.5 + X * c + Y * s, y - 0.5 - X * s + Y * c)
                            for X, Y in ((X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1))]
    def solid(self, u, v):
        return 0 <= u < self.w and 0 <= v < self.h and (MASK[v][u] if self.precise else True)

STONE, KING, BLOCK, TILT = 0, 1, 2, 3
PARENT = {KING: STONE}
A = Piece(100001, STONE, 100, 100, 32, 32, 16, 16, True)
B = Piece(100002, STONE, 140, 100, 32, 32, 16, 16, True)
D = Piece(100003, BLOCK, 120, 100, 16, 16, 8, 8)
C = Piece(100004, BLOCK, 100, 160, 16, 16, 8, 8)
K = Piece(100005, KING, 200, 100, 32, 32, 16, 16, True)
T = Piece(100006, TILT, 200, 180, 16, 16, 8, 8, False, 30.0)
ROOM = [A, B, D, C, K, T]

def matches(p, target):
    if target == -3: return True
    if target >= 100000: return p.id == target
    o = p.obj
    while o is not None:
        if o == target: return True
        o = PARENT.get(o)
    return False

def axes(corners):
    out = []
    for (ax, ay), (bx, by) in ((corners[0], corners[1]), (corners[1], corners[2])):
        dx, dy = bx - ax, by - ay
        n = math.hypot(dx, dy)
        out.append((-dy / n, dx / n))
    return out

def project(axis, points):
    vals = [axis[0] * px + axis[1] * py for px, py in points]
    return min(vals), max(vals)

def outside_box(p, x, y):
    l, t, r, b = p.box
    return x >= r + 1 or x < l or y >= b + 1 or y < t

def point(p, x, y, precise):
    if outside_box(p, x, y): return False
    if p.angle:
        for a in axes(p.corners):
            lo, hi = project(a, p.corners)
            v = a[0] * x + a[1] * y
            if not (lo < v < hi): return False
    if not (precise and p.precise): return True
    u = math.floor(round(x) - (p.x - 0.5) + p.ox)
    v = math.floor(round(y) - (p.y - 0.5) + p.oy)
    return p.solid(u, v)

def rect_misses(p, l, t, r, b):
    bl, bt, br, bb = p.box
    return r < bl or l >= br + 1 or b < bt or t >= bb + 1

def rect(p, x1, y1, x2, y2, precise):
    l, r, t, b = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
    if rect_misses(p, l, t, r, b): return False
    if not (precise and p.precise): return True
    l, t, r, b = round(l), round(t), round(r), round(b)
    bl, bt, br, bb = p.box
    for x in range(max(l, bl), min(r, br) + 1):
        for y in range(max(t, bt), min(b, bb) + 1):
            if p.solid(int(x - (p.x - 0.5) + p.ox), int(y - (p.y - 0.5) + p.oy)): return True
    return False

def ellipse_contains(box, x, y):
    l, t, r, b = box
    w, h = int((r - l) / 2), int((b - t) / 2)
    cx, cy = int((l + r) / 2), int((t + b) / 2)
    return ((x - cx) / w) ** 2 + ((y - cy) / h) ** 2 <= 1.0

def ellipse(p, x1, y1, x2, y2, precise):
    l, r, t, b = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
    if rect_misses(p, l, t, r, b): return False
    if round(x1) == round(x2) or round(y1) == round(y2): return rect(p, x1, y1, x2, y2, precise)
    cx, cy = (x1 + x2) * 0.5, (y1 + y2) * 0.5
    bl, bt, br, bb = p.box
    if (cx < bl or cx > br) and (cy < bt or cy > bb):
        ebox = (round(l), round(t), round(r), round(b))
        if not any(ellipse_contains(ebox, qx, qy) for qx, qy in ((bl, bt), (br, bt), (br, bb), (bl, bb))):
            return False
    if p.angle:
        rx, ry = abs(x1 - x2) * 0.5, abs(y2 - y1) * 0.5
        k = abs(ry / rx)
        corners = [(qx * k, qy) for qx, qy in p.corners]
        centre = (cx * k, cy)
        for a in axes(corners):
            lo, hi = project(a, corners)
            v = a[0] * centre[0] + a[1] * centre[1]
            if v - ry >= hi or v + ry <= lo: return False
    if not (precise and p.precise): return True
    el, et, er, eb = round(l), round(t), round(r), round(b)
    ecx, ehx = int((el + er) / 2), int((er - el) / 2)
    ecy, ehy = int((et + eb) / 2), int((eb - et) / 2)
    for x in range(max(el, bl), min(er, br) + 1):
        for y in range(max(et, bt), min(eb, bb) + 1):
            if ((x - ecx) / ehx) ** 2 + ((y - ecy) / ehy) ** 2 > 1: continue
            if p.solid(x - p.x + p.ox, y - p.y + p.oy): return True
    return False

def first(test, target, exclude=None):
    for p in ROOM:
        if p is not exclude and matches(p, target) and test(p): return p.id
    return -4

def all_at(x, y, target):
    return [p for p in ROOM if matches(p, target) and point(p, x, y, True)]

STONE_T, KING_T, BLOCK_T, TILT_T = STONE, KING, BLOCK, TILT
Q = {}
Q['empty_centre'] = int(not all_at(100, 100, -3))
Q['empty_disc_corner'] = int(not all_at(86, 86, -3))
Q['empty_disc_edge'] = int(not all_at(84, 100, -3))
Q['empty_open'] = int(not all_at(60, 200, -3))
Q['empty_block_corner'] = int(not all_at(107, 167, -3))
Q['empty_past_block'] = int(not all_at(108, 160, -3))
Q['empty_tile_box_corner'] = int(not all_at(191, 171, -3))
Q['empty_tile_centre'] = int(not all_at(200, 180, -3))
Q['meeting_king_as_stone'] = int(bool(all_at(200, 100, STONE)))
Q['meeting_stone_as_king'] = int(bool(all_at(100, 100, KING)))
Q['meeting_id'] = int(bool(all_at(140, 100, 100002)))
Q['meeting_other_id'] = int(bool(all_at(100, 100, 100002)))
Q['meeting_self'] = 0  # the judge has no sprite
Q['meeting_all'] = int(bool(all_at(113, 100, -3)))
Q['meeting_none'] = 0
Q['meeting_disc_corner'] = int(bool(all_at(86, 86, STONE)))
# With the tree the point is read as whole numbers (truncated); without it, as reals (rounded
# for the mask): 115 lies on the disc's last column, 116 past it.
Q['meeting_fraction'] = int(bool(all_at(int(115.6) if TREE else 115.6, 100, STONE)))
pos = lambda x, y, t: (all_at(x, y, t) or [None])[0]
Q['position_king'] = getattr(pos(200, 100, STONE), 'id', -4)
Q['position_overlap'] = getattr(pos(113, 100, -3), 'id', -4)
Q['position_block'] = getattr(pos(113, 100, BLOCK), 'id', -4)
Q['position_open'] = getattr(pos(60, 200, -3), 'id', -4)
Q['position_disc_corner'] = getattr(pos(86, 86, STONE), 'id', -4)
circle = lambda x, y, r, t, pr, ex=None: first(lambda p: ellipse(p, x - r, y - r, x + r, y + r, pr), t, ex)
Q['circle_corner_precise'] = circle(86, 86, 2, STONE, True)
Q['circle_corner_box'] = circle(86, 86, 2, STONE, False)
Q['circle_outside_r6'] = circle(80, 80, 6, STONE, False)
Q['circle_outside_r5'] = circle(80, 80, 5, STONE, False)
Q['circle_side_touch'] = circle(83, 100, 2, STONE, True)
Q['circle_side_precise'] = circle(83, 90, 2, STONE, True)
Q['circle_side_box'] = circle(83, 90, 2, STONE, False)
Q['circle_tile_box_corner'] = circle(190, 170, 2, TILT, False)
Q['circle_tile_side'] = circle(211, 182, 3, TILT, False)
Q['circle_king_by_stone'] = circle(200, 118, 3, STONE, True)
ell = lambda x1, y1, x2, y2, t, pr: first(lambda p: ellipse(p, x1, y1, x2, y2, pr), t)
Q['ellipse_thin'] = ell(100, 60, 100.3, 140, STONE, True)
Q['ellipse_wide'] = ell(60, 95, 200, 105, BLOCK, True)
Q['ellipse_corner_box'] = ell(70, 70, 90, 90, STONE, False)
Q['ellipse_corner_precise'] = ell(70, 70, 90, 90, STONE, True)
Q['ellipse_flat_corner'] = ell(76, 84, 92, 87, STONE, True)
Q['ellipse_tile'] = ell(196, 150, 204, 172, TILT, False)
Q['circle_not_me'] = circle(100, 100, 3, STONE, True, A)
Q['circle_me'] = circle(100, 100, 3, STONE, True)
for k, v in Q.items(): print('Q %s %d' % (k, v))

def listed(found, x, y, ordered):
    if ordered: found = sorted(found, key=lambda p: (p.x - x) ** 2 + (p.y - y) ** 2)
    return [p.id for p in found]
near = listed(all_at(125, 100, -3), 125, 100, True)
print('L ordered %d: %s' % (len(near), ' '.join(map(str, [len(near)] + near))))
found = listed(all_at(113, 100, -3), 113, 100, False)
print('L unordered %d: %s' % (len(found), ' '.join(map(str, [len(found)] + found))))
again = listed(all_at(113, 100, -3), 113, 100, True)
found += again
print('L again %d: %s' % (len(again), ' '.join(map(str, [len(found)] + found))))
print('L nothing 0: %s' % ' '.join(map(str, [len(found)] + found)))
kings = listed(all_at(200, 100, KING), 200, 100, False)
near += kings
print('L kings %d: %s' % (len(kings), ' '.join(map(str, [len(near)] + near))))
)";

// The parameter says whether the collision tree is on.
class WorldObjectsBoardGame : public ::testing::TestWithParam<bool> {};

// Draws the pictures, plays the game on them, then runs the model on the same folder. The pictures
// must come first, as the model takes the disc's mask from the disc.png that the player loads; the
// two therefore agree on which edge pixels are solid. Questions about shapes and lists are checked
// against the model, while the changes, removals and instance order are checked against fixed text
// below.
TEST_P(WorldObjectsBoardGame, PiecesFoundChangedAndRemovedByPositionFollowTheShapeModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("board-pictures");
    std::string log;
    ASSERT_TRUE(python_run_code(BOARD_PICTURES, {folder}, log)) << log;
    const bool tree = GetParam();
    // The two runs go by different names, "board_tree" and "board".
    const GameResult r = game_play(tree ? "board_tree" : "board", board_game(folder, tree));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    // The second argument becomes TREE, which the model uses for meeting_fraction alone: at x =
    // 115.6 the answer is 1 with the tree (115 is mask column 31) and 0 without it (116 would be
    // column 32, past the mask).
    ASSERT_TRUE(python_run_code(BOARD_MODEL, {folder, tree ? "1" : "0"}, model)) << model;
    std::vector<std::string> want;
    std::istringstream in(model);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    std::vector<std::string> got;
    // Takes the lines that start with "Q " or "L ", in the order printed; rfind with position 0 is
    // a starts-with test. The letters I, E, C, X, N and J are left out here because the model
    // prints nothing for them, and an extra line would shift the whole comparison.
    for (const std::string& line : r.lines())
        if (line.rfind("Q ", 0) == 0 || line.rfind("L ", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, want) << r.describe();

    // The room's list by index: the judge first (the lowest depth), then the pieces in the order the
    // room made them; -4 past either end.
    EXPECT_EQ(r.lines_after("I "),
              (std::vector<std::string>{"-4 100007 100001 100002 100003 100004 100005 100006 -4"}))
        << r.describe();
    // A and D changed with their events (A's destroy event, then each crown's create event), C
    // without; B alone destroyed at (140, 100).
    EXPECT_EQ(r.lines_after("E "),
              (std::vector<std::string>{"destroy 100001", "crown 100001", "crown 100003", "destroy 100002"}))
        << r.describe();
    // In order: A's object and sprite, D's object, then C's object and sprite. C shows that a
    // change without events still swaps both.
    EXPECT_EQ(r.lines_after("C "), (std::vector<std::string>{"4 3 4 4 3"})) << r.describe();
    // Read in the same step as position_destroy: B no longer exists straight after the call, and
    // the king does. The call at (60, 200) found nothing and removed nothing.
    EXPECT_EQ(r.lines_after("X "), (std::vector<std::string>{"0 1"})) << r.describe();
    // The next step: one stone left (the king), no block, three crowns; (140, 100) is empty and
    // the crown A is the first under (113, 100). The changed pieces rejoined the room's list after
    // the others of their depth, in the order they changed; B is gone.
    EXPECT_EQ(r.lines_after("N "), (std::vector<std::string>{"1 1 0 3 1 100001"})) << r.describe();
    // Six instances remain once B is gone, at indexes 0 to 5, so index 6 gives the closing -4.
    EXPECT_EQ(r.lines_after("J "), (std::vector<std::string>{"100007 100005 100006 100001 100003 100004 -4"}))
        << r.describe();
}

// Runs the test once for each value and names the runs by their suffix, "Pairs" with the tree off
// and "Tree" with it on, so a failure tells which setting it came from.
INSTANTIATE_TEST_SUITE_P(TreeOffAndOn, WorldObjectsBoardGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tree" : "Pairs"; });

}  // namespace
