// tests/games/alarms_paths_game_test.cpp: alarms, timelines and paths as a game author uses them,
// played by the player: walkers follow a straight closed path with a slow corner (restarting at
// its end), an open line (reversing) and a smooth curve (stopping, with the path-end event); one
// of them counts alarms down and runs a looping timeline. Each step's events print what they see;
// a python model of the step order, the alarm countdown, the timeline moments and the path
// geometry gives the expected lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Shared by both sides: the game gets it as a constant and the model as its first argument, so
// they stop at the same step. 26 steps are just enough for the square walker, slowed by its
// corner, to reach the end of its 160 pixel path (step 24) and show two steps of the next lap.
constexpr int STEPS = 26;

// Builds the listing the player runs. MODEL repeats its numbers by hand (path points, speeds, end
// actions, start positions, alarm values, timeline moments), so a change to one must be made in
// the other.
std::string paths_game()
{
    GameText game("name=paths");
    game.builtins("x y alarm path_position path_speed path_index timeline_index timeline_running timeline_loop id");
    game.constant("STEPS", STEPS);
    // A square with a slow corner (point speed 50), an open line and a smooth open curve.
    game.lines(R"(
path pth_square kind=0 closed=1
point 100 100
point 140 100 50
point 140 140
point 100 140
path pth_line kind=0 closed=0
point 0 0
point 50 0
path pth_curve kind=1 closed=0 precision=3
point 0 0
point 60 0
point 60 60
)");
    // The path_start arguments are path, speed, end action and absolute, in the order the model's
    // Walker takes them. End action 1 restarts the path, and absolute 1 puts the walker at the
    // path's own coordinates, so it begins at 100,100 although the room places it at 0,0.
    game.code("square_create", R"(
        alarm[0] = 3;
        alarm[1] = 1;
        alarm[2] = 5;            // no alarm 2 event: it never counts down
        timeline_index = tl_beat;
        timeline_running = 1;
        timeline_loop = 1;
        path_start(pth_square, 8, 1, 1);
    )");
    // End action 3 turns back at either end. Being relative, the path is shifted to the instance's
    // place at 20,30, so x runs between 20 and 70. At 7 pixels a step over a length of 50, seven
    // steps reach 49 and the eighth hits the end, raises path_end and reverses.
    game.code("line_create", "path_start(pth_line, 7, 3, 0);");
    // End action 0 stops at the end, here at 260,110 after the shift to 200,50. From then on
    // path_index reads -1, which the end step lines show, and no further path_end follows.
    game.code("curve_create", "path_start(pth_curve, 9, 0, 0);");
    // Counted in the begin step so that the timeline, alarm, path and end step events that follow
    // all print the same step number. The square walker alone has this event; a second object
    // running it would count each step twice.
    game.code("begin_step", "global.steps += 1;");
    // Setting the alarm again inside its own event makes it periodic: started at 3, it fires at
    // steps 3, 6, 9 and so on.
    game.code("alarm0", "debug_message('E ' + string(global.steps) + ' alarm0'); alarm[0] = 3;");
    // Not set again, so it fires once, at step 1.
    game.code("alarm1", "debug_message('E ' + string(global.steps) + ' alarm1');");
    // Shared by the line and curve walkers; the id offset tells them apart.
    game.code("path_end", "debug_message('E ' + string(global.steps) + ' path_end ' + string(id - first_id()));");
    game.code("moment0", "debug_message('E ' + string(global.steps) + ' moment0');");
    game.code("moment2", "debug_message('E ' + string(global.steps) + ' moment2');");
    // Also prints alarm[2], which the model expects to be still 5 each time. This is the last
    // moment, so the looping timeline starts over after it: moment 5 runs at step 6 and moment 0
    // again at step 7.
    game.code("moment5", "debug_message('E ' + string(global.steps) + ' moment5 ' + string(alarm[2]));");
    // Every walker runs this, but the first one alone asks for the end, after printing its own
    // line, so the last step has a single P line.
    game.code("end_step", R"(
        debug_message('P ' + string(global.steps) + ' ' + string(id - first_id()) + ' ' + string(x) + ' ' + string(y)
                      + ' ' + string(path_index));
        if (global.steps >= STEPS && id == first_id()) game_end();
    )");
    game.code("room_start", "global.steps = 0;");
    // The id expected for the first instance placed in the room. Subtracting it gives 0, 1 and 2
    // in placement order, the numbers the model gives its walkers.
    game.script("first_id", 0, "return 100001;");
    // Order matters here: instances are placed square, line, curve, the same order as the paths
    // above, so the model can use one number as both walker number and path index.
    game.lines(R"(
timeline tl_beat
moment 0 moment0
moment 2 moment2
moment 5 moment5
object square_walker
event create 0 square_create
event step 1 begin_step
event alarm 0 alarm0
event alarm 1 alarm1
event step 2 end_step
object line_walker
event create 0 line_create
event other 8 path_end
event step 2 end_step
object curve_walker
event create 0 curve_create
event other 8 path_end
event step 2 end_step
room path_room speed=60 width=320 height=240 code=room_start
instance 0 0 square_walker
instance 20 30 line_walker
instance 200 50 curve_walker
)");
    return game.text();
}

// The model: per step the begin step counts, the timeline runs its moments, the alarms count
// down, then motion moves along the paths (the path end event in that phase) and the step end
// prints the positions.
const char* const MODEL = R"(
import math, struct, sys
STEPS = int(sys.argv[1])
def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]

class Path:
    def __init__(self, points, closed, smooth, precision):
        gen = []
        if not smooth:
            gen = list(points) + ([points[0]] if closed and points else [])
        else:
            n = len(points)
            def mid(a, b):
                return tuple((p + q) / 2 for p, q in zip(a, b))
            def sub(p0, p1, p2, d):
                while d != 0:
                    q = tuple((a + 2 * b + c) / 4 for a, b, c in zip(p0, p1, p2))
                    if (p1[0] - p0[0]) ** 2 + (p1[1] - p0[1]) ** 2 > MIN_LEG:
                        sub(p0, mid(p0, p1), q, d - 1)
                    gen.append(q)
                    if (p1[0] - p2[0]) ** 2 + (p1[1] - p2[1]) ** 2 <= MIN_LEG:
                        return
                    p0, p1, d = q, mid(p1, p2), d - 1
            if not closed:
                gen.append(points[0])
            last = n - 2 if not closed else n
            for i in range(1, last + 1):
                a, b, c = points[(i - 1) % n], points[i % n], points[(i + 1) % n]
                sub(mid(a, b), b, mid(b, c), precision)
            gen.append(points[n - 1] if not closed else gen[0])
        self.gen = gen
        self.dist = [0.0]
        for i in range(1, len(gen)):
            self.dist.append(self.dist[-1] + math.hypot(gen[i][0] - gen[i - 1][0], gen[i][1] - gen[i - 1][1]))
        self.length = self.dist[-1]
    def at(self, t):
        g = self.gen
        t = min(1.0, max(0.0, t))
        if t == 0:
            return g[0]
        if t == 1:
            return g[-1]
        d = self.length * t
        i = 0
        while i < len(g) - 2 and not d < self.dist[i + 1]:
            i += 1
        s = self.dist[i + 1] - self.dist[i]
        if s == 0:
            return g[i]
        k = (d - self.dist[i]) / s
        return tuple(a + (b - a) * k for a, b in zip(g[i], g[i + 1]))

MIN_LEG = float(sys.argv[2])
square = Path([(100, 100, 100), (140, 100, 50), (140, 140, 100), (100, 140, 100)], True, False, 4)
line = Path([(0, 0, 100), (50, 0, 100)], False, False, 4)
curve = Path([(0, 0, 100), (60, 0, 100), (60, 60, 100)], False, True, 3)

class Walker:
    def __init__(self, n, x, y, path, speed, end, absolute):
        self.n, self.path, self.speed, self.end = n, path, speed, end
        self.pos = 0.0
        self.index = n
        if absolute:
            p = path.at(0)
            self.x, self.y = p[0], p[1]
            self.ox, self.oy = path.gen[0][0], path.gen[0][1]
        else:
            self.x, self.y = x, y
            self.ox, self.oy = x, y
    def step(self, events, step):
        if self.index < 0:
            return
        p = self.path
        f = p.at(self.pos)[2] / 100.0
        pos = min(1.0, max(0.0, f32(self.pos + f32(f32(self.speed * f) / f32(p.length)))))
        ended = False
        if not (0 < pos < 1):
            ended = self.speed != 0
            at_start = pos < 0 or (pos == 0 and self.speed < 0)
            at_end = pos > 1 or (pos == 1 and self.speed > 0)
            if self.end == 0:
                if at_start or at_end:
                    pos = 0.0 if at_start else 1.0
                    self.index = -1
            elif self.end == 1:
                pos = pos + 1 if at_start else pos - 1 if at_end else pos
            elif self.end == 3:
                if at_start:
                    pos, self.speed = -pos, abs(self.speed)
                elif at_end:
                    pos, self.speed = 2 - pos, -abs(self.speed)
        self.pos = pos
        q = p.at(pos)
        self.x = q[0] - p.gen[0][0] + self.ox
        self.y = q[1] - p.gen[0][1] + self.oy
        if ended and self.n > 0:  # the square walker has no path end event
            events.append('E %d path_end %d' % (step, self.n))

walkers = [Walker(0, 0, 0, square, 8, 1, True), Walker(1, 20, 30, line, 7, 3, False),
           Walker(2, 200, 50, curve, 9, 0, False)]
alarm = [3, 1]
tl_pos, moments = 0.0, [0, 2, 5]
for step in range(1, STEPS + 1):
    out = []
    g = tl_pos + 1
    for m in moments:
        if tl_pos <= m < g:
            out.append('E %d moment%d' % (step, m) + (' 5' if m == 5 else ''))
    tl_pos = g
    if tl_pos > moments[-1]:
        tl_pos = 0.0
    for i in range(2):
        if alarm[i] >= 0:
            alarm[i] -= 1
            if alarm[i] == 0:
                out.append('E %d alarm%d' % (step, i))
                if i == 0:
                    alarm[0] = 3
    for w in walkers:
        w.step(out, step)
    # The first walker ends the game in its last step end event: the end request stops the
    # step end events of the others.
    for w in walkers[:1] if step == STEPS else walkers:
        out.append('P %d %d %.3f %.3f %d' % (step, w.n, w.x, w.y, w.index))
    print('\n'.join(out))
)";

TEST(AlarmsPathsGame, AlarmsTimelineMomentsAndPathFollowingMatchTheModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("alarms_paths", paths_game());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    // The smallest squared leg a smooth path's subdivision refines.
    ASSERT_TRUE(python_run_code(MODEL, {std::to_string(STEPS), "4"}, model)) << model;

    std::vector<std::string> got;
    // Keeps the E and P lines in the order printed, so the comparison below also checks the order
    // of events within a step.
    for (const std::string& line : r.lines())
        if (line.rfind("E ", 0) == 0 || line.rfind("P ", 0) == 0) got.push_back(line);
    std::vector<std::string> want;
    std::istringstream in(model);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(got.size(), want.size()) << r.describe() << "\nmodel:\n" << model;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ": " + want[i]);
        // Event lines hold whole numbers and names, so they must match exactly.
        if (want[i][0] == 'E') {
            EXPECT_EQ(got[i], want[i]);
            continue;
        }
        int gs = 0, gn = 0, gi = 0, ws = 0, wn = 0, wi = 0;
        double gx = 0, gy = 0, wx = 0, wy = 0;
        // A count of 5 means every field was read. An event line where a position is wanted fails
        // on the leading P, before the zero defaults could be compared.
        ASSERT_EQ(std::sscanf(got[i].c_str(), "P %d %d %lf %lf %d", &gs, &gn, &gx, &gy, &gi), 5) << got[i];
        ASSERT_EQ(std::sscanf(want[i].c_str(), "P %d %d %lf %lf %d", &ws, &wn, &wx, &wy, &wi), 5);
        EXPECT_EQ(gs, ws);
        EXPECT_EQ(gn, wn);
        // Positions get a tolerance because the game's string() and the model's three decimals
        // need not round alike.
        EXPECT_NEAR(gx, wx, 0.01) << got[i];
        EXPECT_NEAR(gy, wy, 0.01) << got[i];
        // Tells a walker still on its path from one that has finished: the curve walker's index
        // goes from 2 to -1.
        EXPECT_EQ(gi, wi) << got[i];
    }
}

}  // namespace
