// tests/games/collision_game_test.cpp: collisions as a game author uses them, played by the player
// with the collision tree off and on: a precise disc sprite (mask from its alpha) and a box sprite
// (bounding box only); point, rectangle and line queries and place tests printed at the first
// step; movers that run into the disc and into a solid wall, printing their collision events and
// positions (the older systems, with the tree option off and on). A python model that reads the sprites' pixels back with PIL gives the expected lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The number of steps played, given to both sides: collision_game makes it a constant of the game
// and the test passes it to MODEL as an argument. Eighteen steps are enough for contact with both
// targets. The mover at y 100 goes 4 a step from x 40, so its right edge (x + 7) is 83 after step
// 9 and passes the disc's left edge at 84 in step 10; the falling mover meets the wall in step 13.
constexpr int STEPS = 18;

// The two pictures: a 16 x 16 opaque box and a 32 x 32 disc (transparent corners).
const char* const PICTURES = R"(
import sys
from PIL import Image, ImageDraw
folder = sys.argv[1]
Image.new('RGBA', (16, 16), (40, 90, 200, 255)).save(folder + '/box.png')
disc = Image.new('RGBA', (32, 32), (0, 0, 0, 0))
ImageDraw.Draw(disc).ellipse((0, 0, 31, 31), fill=(200, 60, 40, 255))
disc.save(folder + '/disc.png')
)";

// Queries at the first step: a line "Q label answer" each (-4: none found).
struct Query {
    // The second word of the printed line. It must equal a key of MODEL's answers table and hold
    // the same place there, because relevant keeps the Q lines in printed order and the test
    // compares the two lists line by line.
    const char* label;
    // An expression in the game's language, pasted between the brackets of a string() call, so it
    // must yield one value and carry no semicolon. It runs in obj_checker's step event, so the
    // place functions test that instance's 16 x 16 box, moved to the given position.
    const char* game;
};
// The disc stands at (100, 100) with origin (16, 16), so its box covers 84 to 115 both ways: x 115
// is inside, 116 is past it. Rows that differ just in the precise argument show the mask at work:
// (86, 86) is pixel (2, 2) of the picture, a transparent corner, so the box finds the disc there
// and the mask does not. The checker's box runs from x - 8 to x + 7, so at 77 it touches column 84
// and at 76 it ends at 83.
const Query QUERIES[] = {
    {"point_centre", "collision_point(100, 100, obj_disc, 1, 0)"},
    {"point_corner_precise", "collision_point(86, 86, obj_disc, 1, 0)"},
    {"point_corner_box", "collision_point(86, 86, obj_disc, 0, 0)"},
    {"point_edge", "collision_point(115, 100, obj_disc, 1, 0)"},
    {"point_past_edge", "collision_point(116, 100, obj_disc, 1, 0)"},
    {"rect_corner_precise", "collision_rectangle(80, 80, 88, 88, obj_disc, 1, 0)"},
    {"rect_corner_box", "collision_rectangle(80, 80, 88, 88, obj_disc, 0, 0)"},
    {"rect_side", "collision_rectangle(110, 96, 130, 104, obj_disc, 1, 0)"},
    {"rect_apart", "collision_rectangle(120, 96, 130, 104, obj_disc, 1, 0)"},
    {"line_through", "collision_line(60, 100, 140, 100, obj_disc, 1, 0)"},
    {"line_corner_precise", "collision_line(84, 90, 90, 84, obj_disc, 1, 0)"},
    {"line_corner_box", "collision_line(84, 90, 90, 84, obj_disc, 0, 0)"},
    {"line_diagonal", "collision_line(70, 70, 130, 130, obj_disc, 1, 0)"},
    {"meeting_near", "place_meeting(77, 100, obj_disc)"},
    {"meeting_apart", "place_meeting(76, 100, obj_disc)"},
    {"meeting_corner", "place_meeting(81, 81, obj_disc)"},
    {"meeting_corner_deep", "place_meeting(85, 85, obj_disc)"},
    {"place_id", "instance_place(100, 80, obj_disc) - obj_disc_id"},
    {"place_none", "instance_place(40, 40, obj_disc)"},
    {"free_wall", "place_free(200, 95)"},
    {"free_open", "place_free(200, 60)"},
    {"empty_disc", "place_empty(90, 100)"},
};

// Returns the listing of the whole game. The sprite lines name the pictures by path, so both must
// be in the folder by the time the text is played. The flag adds one options line and changes
// nothing else, so both runs are held to the same expected lines.
std::string collision_game(const std::string& folder, bool tree)
{
    // The older systems (systems=1): the tree is then only on by the option.
    GameText game("name=collisions systems=1");
    game.builtins("x y horizontal_speed vertical_speed id");
    game.constant("STEPS", STEPS);
    // The disc is the room's first instance.
    game.constant("obj_disc_id", 100001);
    // Each query becomes one statement, such as debug_message('Q place_none ' +
    // string(instance_place(40, 40, obj_disc))). The label is pasted unescaped into a quoted text,
    // so it must not hold a single quote.
    std::string queries;
    for (const Query& q : QUERIES)
        queries += std::string("debug_message('Q ") + q.label + " ' + string(" + q.game + "));\n";
    // The queries run once, in step 1. The movers' positions do not affect the answers: the
    // queries ask about the disc or about solid objects, and place_empty at (90, 100) already
    // meets the disc.
    game.code("checker_step", "if (global.steps == 1) {" + queries + "}");
    // Bound to the checker's begin step event, which comes before the step, collision and end step
    // events, so the lines of one frame carry the same number, starting at 1. One instance must do
    // the counting: raised by the three movers, it would grow by 3 a frame.
    game.code("begin_step", "global.steps += 1;");
    game.code("room_start", "global.steps = 0;");
    game.code("hit_disc", "debug_message('C ' + string(global.steps) + ' ' + string(id) + ' disc');");
    game.code("hit_wall", "debug_message('C ' + string(global.steps) + ' ' + string(id) + ' wall');");
    // Runs for each mover after the frame's collisions, so it prints the position the solid rule
    // left. Instance 100003 is the first mover, and the model expects its game_end in the last
    // step to keep the other two from printing that step.
    game.code("mover_end", R"(
        debug_message('P ' + string(global.steps) + ' ' + string(id) + ' ' + string(x) + ' ' + string(y));
        if (global.steps >= STEPS && id == 100003) game_end();
    )");
    std::string text;
    if (tree) text += "options flags=0x4000000\n";  // the collision tree option
    // The disc is tested by its mask and the box by its bounding box. MODEL repeats these facts as
    // numbers in DISC and BOX, so a changed size, origin or collision kind has to be changed there
    // too.
    text += "sprite spr_disc " + folder + "/disc.png origin_x=16 origin_y=16 collision=1 masks=1\n";
    text += "sprite spr_box " + folder + "/box.png origin_x=8 origin_y=8 collision=0\n";
    // An event line belongs to the object line above it. The instance lines get ids in their order
    // from 100001: disc, checker, three movers, and the wall at 100006. MODEL and mover_end hold
    // those ids as literals, so adding or moving an instance line shifts them. The mover at y 77
    // covers rows 69 to 84, so it can touch the disc by its top row alone.
    text += R"(
object obj_disc sprite=spr_disc
object obj_checker sprite=spr_box
event step 0 checker_step
event step 1 begin_step
object obj_mover sprite=spr_box
event collision obj_disc hit_disc
event collision obj_wall hit_wall
event step 2 mover_end
object obj_wall sprite=spr_box solid=1
room collision_room speed=60 width=320 height=240 code=room_start
instance 100 100 obj_disc
instance 30 30 obj_checker
instance 40 100 obj_mover code=go_right
instance 30 77 obj_mover code=go_right
instance 200 20 obj_mover code=go_down
instance 200 100 obj_wall
)";
    game.code("go_right", "horizontal_speed = 4;");
    // From y 20 the mover is at 80 after step 12. Step 13 would take it to 85, where its lower
    // edge, 92, is the wall's top row, so the solid rule puts it back to 80, in that step and in
    // each one after it. MODEL repeats both speeds as hs and vs.
    game.code("go_down", "vertical_speed = 5;");
    game.lines(text);
    return game.text();
}

// The model. Sprites: box 16 x 16 origin (8, 8), bounding box only; disc 32 x 32 origin (16, 16),
// precise with the mask read from disc.png's alpha. Positions stay whole numbers.
const char* const MODEL = R"(
import math, sys
from PIL import Image
folder, STEPS = sys.argv[1], int(sys.argv[2])
alpha = Image.open(folder + '/disc.png').getchannel('A')
MASK = [[alpha.getpixel((u, v)) != 0 for u in range(32)] for v in range(32)]

class Sprite:
    def __init__(self, w, h, ox, oy, precise):
        self.w, self.h, self.ox, self.oy, self.precise = w, h, ox, oy, precise
    def solid(self, u, v):
        if not (0 <= u < self.w and 0 <= v < self.h):
            return False
        return MASK[v][u] if self.precise else True
BOX, DISC = Sprite(16, 16, 8, 8, False), Sprite(32, 32, 16, 16, True)

class Inst:
    def __init__(self, iid, name, x, y, spr, hs=0, vs=0, solid=False):
        self.id, self.name, self.x, self.y, self.spr = iid, name, x, y, spr
        self.hs, self.vs, self.solid = hs, vs, solid
    def box(self, x=None, y=None):
        x = self.x if x is None else x
        y = self.y if y is None else y
        l, t = x - self.spr.ox, y - self.spr.oy
        return l, t, l + self.spr.w - 1, t + self.spr.h - 1

def collide(a, b):
    al, at, ar, ab = a.box()
    bl, bt, br, bb = b.box()
    if bl >= ar + 1 or br < al or bt >= ab + 1 or bb < at:
        return False
    if not (a.spr.precise or b.spr.precise):
        return True
    for x in range(max(al, bl), min(ar, br) + 1):
        for y in range(max(at, bt), min(ab, bb) + 1):
            if a.spr.solid(x - a.x + a.spr.ox, y - a.y + a.spr.oy) and \
               b.spr.solid(x - b.x + b.spr.ox, y - b.y + b.spr.oy):
                return True
    return False

disc = Inst(100001, 'disc', 100, 100, DISC)
checker = Inst(100002, 'checker', 30, 30, BOX)
movers = [Inst(100003, 'm', 40, 100, BOX, hs=4), Inst(100004, 'm', 30, 77, BOX, hs=4),
          Inst(100005, 'm', 200, 20, BOX, vs=5)]
wall = Inst(100006, 'wall', 200, 100, BOX, solid=True)

def point(inst, px, py, precise):
    l, t, r, b = inst.box()
    if px >= r + 1 or px < l or py >= b + 1 or py < t:
        return False
    if not precise or not inst.spr.precise:
        return True
    return inst.spr.solid(math.floor(px - (inst.x - 0.5) + inst.spr.ox), math.floor(py - (inst.y - 0.5) + inst.spr.oy))

def rect(inst, x1, y1, x2, y2, precise):
    x1, x2, y1, y2 = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
    l, t, r, b = inst.box()
    if x2 < l or x1 >= r + 1 or y2 < t or y1 >= b + 1:
        return False
    if not precise or not inst.spr.precise:
        return True
    for x in range(max(l, x1), min(r, x2) + 1):
        for y in range(max(t, y1), min(b, y2) + 1):
            if inst.spr.solid(int(x - (inst.x - 0.5) + inst.spr.ox), int(y - (inst.y - 0.5) + inst.spr.oy)):
                return True
    return False

def line(inst, x1, y1, x2, y2, precise):
    l, t, r, b = inst.box()
    if max(x1, x2) < l or min(x1, x2) >= r + 1 or max(y1, y2) < t or min(y1, y2) >= b + 1:
        return False
    if x1 > x2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    if x1 < l:
        y1 += (y2 - y1 + 1) / (x2 - x1 + 1) * (l - x1)
        x1 = l
    if x2 > r + 1:
        y2 += (y2 - y1 + 1) / (x2 - x1 + 1) * (r + 1 - x2)
        x2 = r + 1
    if (y1 < t and y2 < t) or (y1 >= b + 1 and y2 >= b + 1):
        return False
    if not precise or not inst.spr.precise:
        return True
    x1, y1, x2, y2 = round(x1), round(y1), round(x2), round(y2)
    if x1 == x2 or y1 == y2:
        return rect(inst, x1, min(y1, y2), x2, max(y1, y2), True)
    samples = []
    if abs(x2 - x1) < abs(y2 - y1):
        (lx, ly), (hx, hy) = sorted([(x1, y1), (x2, y2)], key=lambda p: p[1])
        for y in range(max(t, ly), min(b, hy) + 1):
            samples.append((lx + (y - ly) * ((hx - lx) / (hy - ly)), y))
    else:
        for x in range(max(l, x1), min(r, x2) + 1):
            samples.append((x, y1 + (x - x1) * (y2 - y1) / (x2 - x1)))
    for sx, sy in samples:
        if inst.spr.solid(math.floor(sx - (inst.x - 0.5) + inst.spr.ox), math.floor(sy - (inst.y - 0.5) + inst.spr.oy)):
            return True
    return False

def found(test):
    return disc.id if test(disc) else -4

def meeting(x, y):
    ox, oy = checker.x, checker.y
    checker.x, checker.y = x, y
    hit = collide(checker, disc)
    checker.x, checker.y = ox, oy
    return hit

def free(x, y, solid_only):
    ox, oy = checker.x, checker.y
    checker.x, checker.y = x, y
    hit = any(collide(checker, o) for o in [disc, wall] + movers if (o.solid or not solid_only))
    checker.x, checker.y = ox, oy
    return 0 if hit else 1

answers = {
    'point_centre': found(lambda i: point(i, 100, 100, True)),
    'point_corner_precise': found(lambda i: point(i, 86, 86, True)),
    'point_corner_box': found(lambda i: point(i, 86, 86, False)),
    'point_edge': found(lambda i: point(i, 115, 100, True)),
    'point_past_edge': found(lambda i: point(i, 116, 100, True)),
    'rect_corner_precise': found(lambda i: rect(i, 80, 80, 88, 88, True)),
    'rect_corner_box': found(lambda i: rect(i, 80, 80, 88, 88, False)),
    'rect_side': found(lambda i: rect(i, 110, 96, 130, 104, True)),
    'rect_apart': found(lambda i: rect(i, 120, 96, 130, 104, True)),
    'line_through': found(lambda i: line(i, 60, 100, 140, 100, True)),
    'line_corner_precise': found(lambda i: line(i, 84, 90, 90, 84, True)),
    'line_corner_box': found(lambda i: line(i, 84, 90, 90, 84, False)),
    'line_diagonal': found(lambda i: line(i, 70, 70, 130, 130, True)),
    'meeting_near': int(meeting(77, 100)),
    'meeting_apart': int(meeting(76, 100)),
    'meeting_corner': int(meeting(81, 81)),
    'meeting_corner_deep': int(meeting(85, 85)),
    'place_id': 0 if meeting(100, 80) else -4 - disc.id,
    'place_none': -4,
    'free_wall': free(200, 95, True),
    'free_open': free(200, 60, True),
    'empty_disc': free(90, 100, False),
}
out = ['Q %s %d' % (k, v) for k, v in answers.items()]
for step in range(1, STEPS + 1):
    for m in movers:
        m.px, m.py = m.x, m.y
        m.x, m.y = m.x + m.hs, m.y + m.vs
    for m in movers:
        if collide(m, disc):
            out.append('C %d %d disc' % (step, m.id))
        if collide(m, wall):
            # the solid rule: back, the event, forward again, and back when still colliding
            m.x, m.y = m.px, m.py
            out.append('C %d %d wall' % (step, m.id))
            m.x, m.y = m.x + m.hs, m.y + m.vs
            if collide(m, wall):
                m.x, m.y = m.px, m.py
    for m in movers:
        if step < STEPS or m.id == 100003:
            out.append('P %d %d %d %d' % (step, m.id, m.x, m.y))
print('\n'.join(out))
)";

// The lines that start with Q, C or P; the event lines of one step in name order (the tree finds
// pairs in another order than the pair table does).
std::vector<std::string> relevant(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("Q ", 0) == 0 || l.rfind("C ", 0) == 0 || l.rfind("P ", 0) == 0) out.push_back(l);
    // The sort has to be stable: the queries share one key, as do the positions of one step, and
    // those lines must keep the order in which they were printed.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // The key is 0 for a query, twice the step for a collision and one more than that for a
        // position: step 3 gives 6 and 7, step 4 gives 8 and 9. The step starts at the third
        // character, and atoi stops at the space after it.
        auto key = [](const std::string& l) { return l[0] == 'Q' ? 0 : std::atoi(l.c_str() + 2) * 2 + (l[0] == 'P'); };
        return key(a) < key(b);
    });
    // Finds each run of C lines with the same step and sorts it as text. The ids have six digits
    // each, so text order is also id order.
    for (size_t i = 0; i < out.size();) {
        size_t j = i;
        while (j < out.size() && out[j][0] == 'C' && out[i][0] == 'C' && std::atoi(out[j].c_str() + 2) == std::atoi(out[i].c_str() + 2)) ++j;
        if (j > i) std::sort(out.begin() + long(i), out.begin() + long(j));
        // On a Q or P line the inner loop stops at once with j equal to i, so the step of one is
        // what keeps this loop from running forever.
        i = j > i ? j : i + 1;
    }
    return out;
}

class CollisionGame : public ::testing::TestWithParam<bool> {};

TEST_P(CollisionGame, QueriesEventsAndTheSolidRuleMatchThePixelModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // One folder serves three readers and writers: PICTURES draws into it, the game loads its
    // sprites from it, and MODEL reads the disc's alpha from it. Game and model thus work from the
    // same pixels, however the drawing library rounds the circle's edge.
    const std::string folder = make_temp_dir("collision-pictures");
    std::string out;
    ASSERT_TRUE(python_run_code(PICTURES, {folder}, out)) << out;
    const GameResult r = game_play(GetParam() ? "collision_tree" : "collision_pairs", collision_game(folder, GetParam()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    ASSERT_TRUE(python_run_code(MODEL, {folder, std::to_string(STEPS)}, model)) << model;
    std::vector<std::string> want;
    std::istringstream in(model);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    const std::vector<std::string> got = relevant(r.lines());
    // The model's lines go through the same ordering as the game's, so a difference that remains
    // is one of content and not of the order in which pairs were found.
    want = relevant(want);
    EXPECT_EQ(got, want) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(TreeOffAndOn, CollisionGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tree" : "Pairs"; });

}  // namespace
