// tests/world/instance_motion_test.cpp: the motion vector conversions, friction, gravity, added motions and path following, step by step against a numpy float32 model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "data/chunk_container.h"
#include "data/general_info.h"
#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "tests/support/python_run.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "runtime/run_state.h"

namespace {

// The model: the same single-precision arithmetic in numpy float32. It reads its cases as
// Python literals on standard input and prints one line per case, "ok" or what differs.
const char* const MODEL = R"PY(
import sys, ast, numpy as np
f32 = np.float32
D2R = np.pi / 180.0
EPS = f32(0.0001)

def snap(v):
    v = f32(v); n = f32(np.rint(v))
    return n if abs(f32(v - n)) < EPS else v

class I:
    def __init__(s, **k):
        s.x = f32(k.get('x', 0)); s.y = f32(k.get('y', 0))
        s.dir = f32(k.get('dir', 0)); s.speed = f32(k.get('speed', 0))
        s.h = f32(k.get('h', 0)); s.v = f32(k.get('v', 0))
        s.friction = f32(k.get('friction', 0)); s.gravity = f32(k.get('gravity', 0))
        s.gdir = f32(k.get('gdir', 270))

def hv_from_speed(i):
    a = np.float64(i.dir) * D2R
    i.h = snap(f32(np.cos(a) * np.float64(i.speed)))
    i.v = snap(f32(-np.sin(a) * np.float64(i.speed)))

def speed_from_hv(i):
    h, v = i.h, i.v
    if h == 0:
        d = f32(270 if v > 0 else 90 if v < 0 else 0)
    else:
        a = np.arctan2(np.float64(v), np.float64(h)) / D2R
        d = f32(-a if a <= 0 else 360.0 - a)
    i.dir = f32(np.fmod(snap(d), f32(360)))
    i.speed = snap(f32(np.sqrt(np.float64(h) * np.float64(h) + np.float64(v) * np.float64(v))))

def rad(deg): return f32(f32(deg) * f32(D2R))
def cos_(r): return f32(np.cos(np.float64(r)))
def sin_(r): return f32(np.sin(np.float64(r)))

def friction_gravity(i):
    if i.friction != 0:
        s = i.speed
        n = f32(s - i.friction) if s > 0 else f32(s + i.friction)
        if (s > 0 and n < 0) or (s < 0 and n > 0):
            i.speed = f32(0); hv_from_speed(i)
        elif s != 0 and n != s:
            i.speed = n; hv_from_speed(i)
    if i.gravity != 0:
        t = rad(i.gdir)
        i.h = f32(i.h + f32(cos_(t) * i.gravity))
        i.v = f32(i.v - f32(sin_(t) * i.gravity))
        speed_from_hv(i)

def motion_add(i, d, sp):
    t = rad(d)
    i.h = f32(i.h + f32(cos_(t) * f32(sp)))
    i.v = f32(i.v - f32(sin_(t) * f32(sp)))
    speed_from_hv(i)

def position_at(G, L, t):
    t = f32(t); n = len(G)
    if n == 0: return (f32(0), f32(0), f32(100))
    if n == 1 or L == 0 or t <= 0: return G[0][:3]
    if t >= 1: return G[-1][:3]
    d = f32(L * t); k = 0
    while k < n - 2 and not (d < G[k + 1][3]): k += 1
    s = f32(G[k + 1][3] - G[k][3])
    if s == 0: return G[k][:3]
    f = f32(f32(d - G[k][3]) / s)
    return tuple(f32(G[k][c] + f32(f32(G[k + 1][c] - G[k][c]) * f)) for c in range(3))

def clamp(p): return f32(0) if p < 0 else f32(1) if p > 1 else f32(p)

def path_step(i, G, L):
    if i.path < 0 or not (L > 0): return False
    th = rad(i.orient); c, s = cos_(th), sin_(th)
    ended = False
    if i.scale != 0:
        f = f32(position_at(G, L, i.pos)[2] / f32(i.scale * f32(100)))
        i.pos = clamp(f32(i.pos + f32(f32(i.pspeed * f) / L)))
        p = i.pos
        if not (0 < p < 1):
            ended = i.pspeed != 0
            start = p < 0 or (p == 0 and i.pspeed < 0)
            end = p > 1 or (p == 1 and i.pspeed > 0)
            if start or end:
                a = i.action
                if a == 1: i.pos = f32(p + 1) if start else f32(p - 1)
                elif a == 2:
                    dx = f32(position_at(G, L, 1)[0] - position_at(G, L, 0)[0])
                    dy = f32(position_at(G, L, 1)[1] - position_at(G, L, 0)[1])
                    rx = f32(f32(f32(dx * c) + f32(dy * s)) * i.scale)
                    ry = f32(f32(f32(dy * c) - f32(dx * s)) * i.scale)
                    if start: i.pos = f32(p + 1); i.ox = f32(i.ox - rx); i.oy = f32(i.oy - ry)
                    else: i.pos = f32(p - 1); i.ox = f32(i.ox + rx); i.oy = f32(i.oy + ry)
                elif a == 3:
                    if start: i.pos = f32(-p); i.pspeed = abs(i.pspeed)
                    else: i.pos = f32(2 - p); i.pspeed = -abs(i.pspeed)
                elif a == 0: i.pos = f32(0 if start else 1); i.path = -1
                else: i.pos = f32(1); i.path = -1
    at = position_at(G, L, i.pos); first = position_at(G, L, 0)
    dx = f32(at[0] - first[0]); dy = f32(at[1] - first[1])
    qx = f32(f32(f32(f32(dx * c) + f32(dy * s)) * i.scale) + i.ox)
    qy = f32(f32(f32(f32(dy * c) - f32(dx * s)) * i.scale) + i.oy)
    if i.h != f32(qx - i.x): i.h = f32(qx - i.x); speed_from_hv(i)
    if i.v != f32(qy - i.y): i.v = f32(qy - i.y); speed_from_hv(i)
    if i.speed != 0: i.speed = f32(0); hv_from_speed(i)
    i.x, i.y = qx, qy
    return ended

def close(a, b):
    return abs(float(a) - float(b)) <= 1e-4 + 1e-5 * abs(float(b))

def check(name, i, got, fields):
    for f, g in zip(fields, got):
        w = getattr(i, f)
        if not close(w, g): return '%s: %s model %r player %r' % (name, f, float(w), g)
    return None

for line in sys.stdin:
    case = ast.literal_eval(line)
    kind, name = case['kind'], case['name']
    err = None
    if kind == 'to_polar':
        i = I(h=case['h'], v=case['v']); speed_from_hv(i)
        err = check(name, i, case['got'], ['dir', 'speed'])
    elif kind == 'to_cartesian':
        i = I(dir=case['dir'], speed=case['speed']); hv_from_speed(i)
        err = check(name, i, case['got'], ['h', 'v'])
    elif kind == 'friction_gravity':
        i = I(**case['start']); hv_from_speed(i)
        for k, got in enumerate(case['steps']):
            friction_gravity(i)
            err = err or check('%s step %d' % (name, k), i, got, ['dir', 'speed', 'h', 'v'])
    elif kind == 'motion_add':
        i = I(**case['start']); hv_from_speed(i)
        for k, (d, sp, got) in enumerate(case['adds']):
            motion_add(i, d, sp)
            err = err or check('%s add %d' % (name, k), i, got, ['dir', 'speed', 'h', 'v'])
    elif kind == 'path':
        G = [tuple(f32(c) for c in g) for g in case['points']]; L = f32(case['length'])
        i = I(x=case['x'], y=case['y'])
        i.path = case['path']; i.pspeed = f32(case['speed']); i.scale = f32(case['scale'])
        i.orient = f32(case['orient']); i.action = case['action']
        i.pos = f32(0 if i.pspeed >= 0 else 1)
        if case['relative']: i.ox, i.oy = i.x, i.y
        else:
            at = position_at(G, L, i.pos); i.x, i.y = at[0], at[1]
            i.ox, i.oy = G[0][0], G[0][1]
        events = []
        for k, got in enumerate(case['steps']):
            friction_gravity(i)
            if path_step(i, G, L): events.append(k)
            i.x = f32(i.x + i.h); i.y = f32(i.y + i.v)
            err = err or check('%s step %d' % (name, k), i, got, ['x', 'y', 'pos', 'pspeed', 'ox', 'oy', 'path'])
        if not err and events != case['events']:
            err = '%s: path-end events model %r player %r' % (name, events, case['events'])
    print(err or 'ok')
)PY";

// Seventeen digits carry a float or double to Python without loss. A whole value prints without a
// decimal point, which the model turns back into float32. NaN and infinity have no Python literal,
// so the model would stop on such a case instead of comparing it.
std::string num(double d)
{
    std::ostringstream s;
    s.precision(17);
    s << d;
    return s.str();
}

// Writes the cases one per line and feeds them to the model on standard input, so a case must not
// contain a line break. The script needs a file of its own because standard input is taken by the
// cases. The check on the command is an EXPECT, since an ASSERT cannot be used in a function that
// returns a value.
std::string run_model(const std::vector<std::string>& cases)
{
    std::string input;
    for (const std::string& c : cases) input += c + "\n";
    const std::string dir = make_temp_dir("motion_model");
    write_file_bytes(dir + "/cases.txt", input.data(), input.size());
    write_file_bytes(dir + "/model.py", MODEL, std::strlen(MODEL));
    std::string out;
    EXPECT_TRUE(run_command(std::string(python_path()) + " " + dir + "/model.py < " + dir + "/cases.txt", out));
    return out;
}

// Expects one "ok" for each of the n cases. The count matters as much as the text: a model that
// stopped early or printed nothing would otherwise pass with no line to object to.
void expect_all_ok(const std::string& out, size_t n)
{
    std::istringstream in(out);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_EQ(line, "ok");
    }
    EXPECT_EQ(count, n) << out;
}

// An instance that belongs to no room, so the caller must free it with instance_delete.
Instance* bare()
{
    Instance* i = instance_init(0, 0, 100001, 0, false);
    return i;
}

// Runs each conversion in the player first, checks the values that must be exact here, then hands
// input and result to the model in one batch, so Python starts once for the whole test.
TEST(MotionVector, ConversionsMatchTheModel)
{
    struct Polar {
        float h, v, dir, speed;  // dir < 0: only the model judges
    };
    // Vertical speed grows downwards, so (0, -3) is direction 90 and (0, 3) is 270. A speed of -1
    // likewise means there is no exact value to compare; the marker cannot clash with a result,
    // because a speed derived from the components is a square root and not negative. For (3, 4)
    // the speed is exactly 5 while the direction, about 306.87, is left to the model.
    const Polar to_polar[] = {
        {0, -3, 90, 3}, {0, 3, 270, 3}, {0, 0, 0, 0}, {1, -1, 45, -1}, {-2, 0, 180, 2}, {3, 0, 0, 3},
        {-1, 1, 225, -1}, {0.1f, -0.00001f, -1, -1}, {3, 4, -1, 5}, {-0.5f, -7.25f, -1, -1},
    };
    std::vector<std::string> cases;
    for (const Polar& p : to_polar) {
        Instance* i = bare();
        i->horizontal_speed = p.h;
        i->vertical_speed = p.v;
        // Cleared so that the check after the call shows the conversion itself marked the box
        // stale.
        i->flags = 0;
        instance_speed_from_hv(i);
        EXPECT_TRUE(i->flags & INSTANCE_BBOX_STALE);
        if (p.dir >= 0) {
            EXPECT_EQ(i->direction, p.dir) << p.h << "," << p.v;
        }
        if (p.speed >= 0) {
            EXPECT_EQ(i->speed, p.speed) << p.h << "," << p.v;
        }
        // The two results go in the order direction, speed, because the model pairs them with its
        // fields by position.
        cases.push_back("{'kind':'to_polar','name':'" + num(p.h) + "," + num(p.v) + "','h':" + num(p.h) + ",'v':" +
                        num(p.v) + ",'got':[" + num(i->direction) + "," + num(i->speed) + "]}");
        instance_delete(i);
    }
    // The list includes -45 and 720.25: directions outside 0 to 360 are valid input for this
    // conversion.
    const float to_cartesian[][2] = {{0, 3}, {90, 3}, {180, 2}, {270, 1}, {45, 10}, {30, 7}, {359.5f, 2}, {-45, 4}, {720.25f, 1.5f}};
    for (const auto& c : to_cartesian) {
        Instance* i = bare();
        i->direction = c[0];
        i->speed = c[1];
        instance_hv_from_speed(i);
        // Whole results are exact: cos 90 times 3 is not a tiny residue.
        if (c[0] == 90) {
            // In double precision 3 times cos 90 is about 2e-16. The model takes any value within
            // 0.0001 of a whole number to that number, and the exact comparison here asks the same
            // of the player.
            EXPECT_EQ(i->horizontal_speed, 0.0f);
            EXPECT_EQ(i->vertical_speed, -3.0f);
        }
        cases.push_back("{'kind':'to_cartesian','name':'" + num(c[0]) + "','dir':" + num(c[0]) + ",'speed':" + num(c[1]) +
                        ",'got':[" + num(i->horizontal_speed) + "," + num(i->vertical_speed) + "]}");
        instance_delete(i);
    }
    expect_all_ok(run_model(cases), cases.size());
}

// Writes the motion as a Python list in the order direction, speed, horizontal, vertical. The
// model checks the friction and added-motion cases against that order, so a change here needs the
// same change there.
std::string state(const Instance* i)
{
    return "[" + num(i->direction) + "," + num(i->speed) + "," + num(i->horizontal_speed) + "," + num(i->vertical_speed) + "]";
}

// Applies the motion functions repeatedly to one instance and records the state after each call,
// so the model compares whole sequences in which an early difference would carry on, not just
// single results.
TEST(MotionVector, FrictionGravityAndAddedMotionMatchTheModel)
{
    struct Case {
        const char* name;
        float dir, speed, friction, gravity, gdir;
    };
    // In the first row 0.3 - 0.5 would fall below zero, so the motion stops at 0 instead of
    // turning round; the second does the same from below, -0.3 + 0.5. The third loses 0.75 a step
    // from 5, has 0.5 left after six steps and stops on the seventh, so it covers both slowing and
    // stopping.
    const Case cases[] = {
        {"friction stops a slow motion", 0, 0.3f, 0.5f, 0, 270},
        {"friction stops a negative speed", 30, -0.3f, 0.5f, 0, 270},
        {"friction slows", 45, 5, 0.75f, 0, 270},
        {"negative friction speeds up", 120, 1, -0.5f, 0, 270},
        {"gravity down", 0, 0, 0, 1, 270},
        {"gravity and friction", 10, 4, 0.2f, 0.5f, 200},
        {"gravity against motion", 90, 3, 0, 0.4f, 270},
    };
    std::vector<std::string> model;
    for (const Case& c : cases) {
        Instance* i = bare();
        i->direction = c.dir;
        i->speed = c.speed;
        i->friction = c.friction;
        i->gravity = c.gravity;
        i->gravity_direction = c.gdir;
        // Gravity adds to the horizontal and vertical parts and derives the speed from them, so
        // they must agree with direction and speed before the first step. Without this the
        // starting speed would be lost. The model prepares its instance the same way.
        instance_hv_from_speed(i);
        std::string steps;
        for (int k = 0; k < 12; ++k) {
            // Taken before the call, as the comparison needs the speed of the previous step.
            const float before = i->speed;
            instance_apply_friction_gravity(i);
            // Friction alone never reverses a motion.
            if (c.gravity == 0 && c.friction > 0) {
                // Compares sizes without sign, so the rule also covers the row that starts with a
                // negative speed. Negative friction is left out by the condition, as it is meant
                // to speed the motion up.
                EXPECT_LE(std::fabs(i->speed), std::fabs(before)) << c.name;
            }
            steps += state(i) + ",";
        }
        if (std::string(c.name) == "gravity down") {
            // Twelve steps of gravity 1 add up to 12, downwards. The cosine of 270 degrees is not
            // quite 0 in the model's single precision, about 1e-8, so a tiny horizontal part
            // remains; taking near-whole values to the whole number is what gives exactly 270.
            EXPECT_EQ(i->vertical_speed, 12.0f);
            EXPECT_EQ(i->direction, 270.0f);
            EXPECT_EQ(i->speed, 12.0f);
        }
        // rfind with position 0 tests for a prefix, which picks the two rows whose speed must end
        // at exactly 0.
        if (std::string(c.name).rfind("friction stops", 0) == 0) {
            EXPECT_EQ(i->speed, 0.0f) << c.name;
        }
        // The steps text ends in a comma, which Python accepts inside a list. The keys under start
        // are the names the model's constructor looks up; a misspelt one would silently become the
        // default there.
        model.push_back(std::string("{'kind':'friction_gravity','name':'") + c.name + "','start':{'dir':" + num(c.dir) +
                        ",'speed':" + num(c.speed) + ",'friction':" + num(c.friction) + ",'gravity':" + num(c.gravity) +
                        ",'gdir':" + num(c.gdir) + "},'steps':[" + steps + "]}");
        instance_delete(i);
    }
    // Added motions.
    const float adds[][2] = {{0, 3}, {90, 3}, {225, 1.5f}, {180, 6}, {33, 0.25f}, {300, 10}};
    // One instance receives all the motions in turn, so each starts from the result of the one
    // before: 3 towards 0, then 3 towards 90, gives direction 45 and a speed of about 4.24.
    Instance* i = bare();
    std::string list;
    for (const auto& a : adds) {
        instance_motion_add(i, a[0], a[1]);
        list += "(" + num(a[0]) + "," + num(a[1]) + "," + state(i) + "),";
    }
    // The start is empty because the model's defaults are zero motion, which is how the new
    // instance is expected to begin.
    model.push_back("{'kind':'motion_add','name':'adds','start':{},'adds':[" + list + "]}");
    instance_delete(i);
    expect_all_ok(run_model(model), model.size());
}

std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;
std::vector<int32_t> g_path_ends;  // ids of the instances whose path-end event ran

// Gives the path tests a current room, an empty path store and one object, index 0, whose path-end
// event is recorded in g_path_ends. The state it prepares is global, so TearDown has to undo what
// SetUp installs.
class PathMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_install();
        // Mechanism test: one object with a path end event, set up by hand
        // (tests/world/handler_table.h); alarms_paths_game_test plays a game loaded from its data file.
        handler_table::install(1);
        handler_table::set_handlers({{0, EVENT_OTHER, OTHER_PATH_END}});
        // Stands in for running an event's script: it notes which instance received a path end and
        // ignores other events.
        handler_table::g_run = [](Instance* self, ScriptObject*, int32_t t, int32_t n) {
            if (t == EVENT_OTHER && n == OTHER_PATH_END) g_path_ends.push_back(self->id);
        };
        g_path_ends.clear();
        // Saved before it is overwritten, so that TearDown can put back the value found here.
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = false;
        // Replaces one of the instance hooks with an empty function. It must come after
        // hooks_install, which would otherwise be free to put the regular hook back.
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        room_init(&room);
        room_set_current(&room);
        // A fixed start keeps the ids from depending on the tests that ran earlier.
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
        path_store_clear();
    }
    void TearDown() override
    {
        // The room stops being the current one before it is destroyed, so the global pointer does
        // not refer to a destroyed room.
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        handler_table::free();
        g_format.new_systems = saved_new_systems;
        path_store_clear();
        hooks_install();  // back to the hooks the program installs at start-up
    }
    bool saved_new_systems = false;
    Room room;
};

// Lists the generated points, not the ones added by hand, as tuples of x, y, speed and distance.
// The model reads them by index, with the distance last to find the segment and the speed as a
// percentage. On a smooth path the two sets differ, and the generated points are what an instance
// follows.
std::string path_points(const Path* p)
{
    std::string s = "[";
    for (int k = 0; k < p->generated_count; ++k) {
        const PathPoint& g = p->generated[k];
        s += "(" + num(g.x) + "," + num(g.y) + "," + num(g.speed) + "," + num(g.distance) + "),";
    }
    return s + "]";
}

// An instance on a path for 40 steps of the motion phase, under each end action and start,
// matches the model step by step, with the path-end event where the model puts it.
TEST_F(PathMotion, FortyStepsMatchTheModel)
{
    const int32_t straight = path_add();
    Path* p = path_get(straight);
    // Left open, so the length is that of the three segments, 60 + 40 + 40 = 140, with no segment
    // back to the start.
    path_set_closed(p, false);
    path_add_point(p, 0, 0, 100);
    // The speed factor is interpolated between points: halfway along the first segment it is 75,
    // so a path speed of 8 advances 6 there at scale 1.
    path_add_point(p, 60, 0, 50);
    path_add_point(p, 60, 40, 200);
    path_add_point(p, 100, 40, 100);
    // A curved path, for the rows where the points generated from the curve matter.
    const int32_t smooth = path_add();
    Path* q = path_get(smooth);
    path_set_kind(q, PATH_SMOOTH);
    path_set_closed(q, false);
    path_add_point(q, 10, 10, 100);
    path_add_point(q, 90, 20, 80);
    path_add_point(q, 70, 120, 150);

    struct Case {
        const char* name;
        int32_t path;
        float speed, scale, orientation;
        bool relative;
        int32_t action;
    };
    // The rows combine the end actions with both directions of travel, scale, rotation and
    // absolute or relative placement. Action 7 is none of the named ones; the model then stops the
    // instance at position 1, whichever end was reached.
    const Case cases[] = {
        {"stop", straight, 7, 1, 0, false, PATH_END_STOP},
        {"restart", straight, 9, 1, 0, false, PATH_END_RESTART},
        {"continue", straight, 11, 1.5f, 30, true, PATH_END_CONTINUE},
        {"reverse", straight, 13, 1, 0, false, PATH_END_REVERSE},
        {"other action stops", straight, 10, 1, 0, false, 7},
        {"speed 0", straight, 0, 1, 0, false, PATH_END_RESTART},
        {"negative start", straight, -6, 1, 0, false, PATH_END_REVERSE},
        {"negative start restarts", smooth, -8, 2, 90, true, PATH_END_RESTART},
        {"smooth relative continue", smooth, 12, 0.5f, -45, true, PATH_END_CONTINUE},
        {"smooth absolute stop", smooth, 25, 1, 0, false, PATH_END_STOP},
    };
    std::vector<std::string> model;
    for (const Case& c : cases) {
        // Events of the row before would otherwise remain in the list.
        g_path_ends.clear();
        Instance* i = room_instance_create(&room, 200, 300, 0);
        // Taken before the path starts, because an absolute start moves the instance onto the
        // path. The model gets the original place and carries out the start itself, so the start
        // is tested too.
        const float x0 = i->x, y0 = i->y;
        instance_path_start(i, c.path, c.speed, c.scale, c.orientation, c.relative, c.action);
        std::string steps, events;
        for (int k = 0; k < 40; ++k) {
            const size_t before = g_path_ends.size();
            // One motion phase. The model repeats its order for a step: friction and gravity, then
            // the path, then adding the speeds to the position.
            room_instances_move(&room);
            // The list growing during the call means the event ran in this step. The step number
            // is recorded, and the model must arrive at the same numbers.
            if (g_path_ends.size() != before) events += std::to_string(k) + ",";
            const InstanceExtraState* e = i->extra_state;
            // The path places the instance directly: its own speed is always zero.
            EXPECT_EQ(i->speed, 0.0f) << c.name << " step " << k;
            // The order is that of the field names in the model's path check: place, position and
            // speed on the path, path origin, path index. Origin and speed are included because
            // continuing and reversing change them.
            steps += "[" + num(i->x) + "," + num(i->y) + "," + num(e->path_position) + "," + num(e->path_speed) + "," +
                     num(e->path_origin_x) + "," + num(e->path_origin_y) + "," + std::to_string(e->path_index) + "],";
        }
        // Each event left one comma, so counting commas counts events. The stopping rows must
        // reach the end within the 40 steps and report it once, although the phase goes on running
        // afterwards.
        if (c.action == PATH_END_STOP) {
            EXPECT_EQ(std::count(events.begin(), events.end(), ','), 1) << c.name;
        }
        // This row stays at position 0, which is an end of the path, but standing there without
        // moving is not an arrival.
        if (c.speed == 0) {
            EXPECT_TRUE(events.empty()) << c.name;
        }
        // Points and length come from the player's own path, so the model judges how the path is
        // followed and not how its points were generated.
        const Path* path = path_get(c.path);
        model.push_back(std::string("{'kind':'path','name':'") + c.name + "','points':" + path_points(path) +
                        ",'length':" + num(path->length) + ",'path':" + std::to_string(c.path) + ",'x':" + num(x0) + ",'y':" + num(y0) + ",'speed':" +
                        num(c.speed) + ",'scale':" + num(c.scale) + ",'orient':" + num(c.orientation) +
                        ",'relative':" + (c.relative ? "True" : "False") + ",'action':" + std::to_string(c.action) +
                        ",'steps':[" + steps + "],'events':[" + events + "]}");
        room_instance_remove(&room, i);
    }
    expect_all_ok(run_model(model), model.size());
}

// Worked cases with whole numbers, on a straight path of length 100 with speed factor 100
// throughout, so at scale 1 a path speed of 25 moves 25 units a step.
TEST_F(PathMotion, EndsAndStarts)
{
    const int32_t line = path_add();
    Path* p = path_get(line);
    path_set_closed(p, false);
    path_add_point(p, 0, 0, 100);
    path_add_point(p, 100, 0, 100);

    // Stop at the end: on the last point, no path, the end reported once.
    Instance* a = room_instance_create(&room, 5, 5, 0);
    // Steps of 60 reach 60 and then 120, which is held at the end, 100. The two further steps of
    // the loop must neither move the instance nor report the end again.
    instance_path_start(a, line, 60, 1, 0, false, PATH_END_STOP);
    // An absolute start has already moved the instance from (5, 5) to the first point, before a
    // step is made.
    EXPECT_EQ(a->x, 0.0f);
    for (int k = 0; k < 4; ++k) room_instances_move(&room);
    EXPECT_EQ(a->x, 100.0f);
    EXPECT_EQ(a->extra_state->path_index, -1);
    EXPECT_EQ(g_path_ends.size(), 1u);
    room_instance_remove(&room, a);

    // Reverse at the end: position 1, negative speed, then back.
    Instance* b = room_instance_create(&room, 0, 0, 0);
    // Two steps of 50 land exactly on position 1, which counts as the end: the position becomes 2
    // - 1 = 1 and the speed -50. The third step then goes back to x = 50.
    instance_path_start(b, line, 50, 1, 0, false, PATH_END_REVERSE);
    room_instances_move(&room);
    room_instances_move(&room);
    EXPECT_EQ(b->extra_state->path_position, 1.0f);
    EXPECT_EQ(b->extra_state->path_speed, -50.0f);
    room_instances_move(&room);
    EXPECT_EQ(b->x, 50.0f);
    room_instance_remove(&room, b);

    // Continue: each pass of the end moves the origin 100 x scale along the rotated path.
    Instance* c = room_instance_create(&room, 10, 10, 0);
    // At scale 2 the path is 200 long on screen, so a speed of 100 advances the position by 0.5.
    // Turned by 90 degrees it runs straight up, which is why the origin moves from y = 10 to -190
    // and keeps its x.
    instance_path_start(c, line, 100, 2, 90, true, PATH_END_CONTINUE);
    room_instances_move(&room);  // 0.5
    room_instances_move(&room);  // the end
    EXPECT_NEAR(c->extra_state->path_origin_x, 10.0f, 1e-4);
    EXPECT_NEAR(c->extra_state->path_origin_y, 10.0f - 200.0f, 1e-4);
    room_instance_remove(&room, c);

    // A negative speed starts at the end of the path (absolute) and moves backwards.
    Instance* d = room_instance_create(&room, 0, 0, 0);
    // The position starts at 1, so x is 100 and the first step leads to 75.
    instance_path_start(d, line, -25, 1, 0, false, PATH_END_STOP);
    EXPECT_EQ(d->x, 100.0f);
    room_instances_move(&room);
    EXPECT_EQ(d->x, 75.0f);
    room_instance_remove(&room, d);

    // Starts that follow no path: a missing path, a negative scale, a negative index.
    Instance* e = room_instance_create(&room, 3, 4, 0);
    instance_path_start(e, 99, 5, 1, 0, false, 0);
    EXPECT_EQ(e->extra_state->path_index, -1);
    // The scale is stored even though the start is refused, which the check on path_scale below
    // confirms.
    instance_path_start(e, line, 5, -1, 0, false, 0);
    EXPECT_EQ(e->extra_state->path_index, -1);
    EXPECT_EQ(e->extra_state->path_scale, -1.0f);
    instance_path_start(e, -4, 5, 1, 0, false, 0);
    // A negative index is kept as given, not turned into -1. Code that asks whether an instance
    // follows a path must therefore test for below 0.
    EXPECT_EQ(e->extra_state->path_index, -4);
    EXPECT_FALSE(instance_path_step(e));
    EXPECT_EQ(e->x, 3.0f);

    // A scale of exactly 0: the path shrinks to its origin, nothing advances, no end.
    instance_path_start(e, line, 5, 1, 0, true, PATH_END_RESTART);
    // Set after a normal start. The advance divides by the scale, so at 0 it has to be skipped, or
    // the position would become infinite or NaN. What remains is the path origin, which a relative
    // start put at (3, 4).
    instance_path_set_scale(e, 0.0f);
    // Calls the step directly, without the rest of the motion phase; its result tells whether an
    // end was reached.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(instance_path_step(e));
    EXPECT_EQ(e->x, 3.0f);
    EXPECT_EQ(e->y, 4.0f);
    EXPECT_EQ(e->extra_state->path_position, 0.0f);
    EXPECT_FALSE(std::isnan(e->x));
    room_instance_remove(&room, e);
}

// Both instances pass the end in the same phase, and the one difference that matters is the
// creation stamp: it withholds the event but not the movement or the end action.
TEST_F(PathMotion, InstancesMadeDuringThePhaseGetNoPathEnd)
{
    const int32_t line = path_add();
    path_set_closed(path_get(line), false);
    path_add_point(path_get(line), 0, 0, 100);
    path_add_point(path_get(line), 10, 0, 100);
    Instance* a = room_instance_create(&room, 0, 0, 0);
    // A speed of 20 on a path of length 10 passes the end in a single step, so one phase is enough
    // for both instances.
    instance_path_start(a, line, 20, 1, 0, false, PATH_END_RESTART);
    // Made after the phase's pass began: it is moved but its event is not performed.
    Instance* b = room_instance_create(&room, 0, 0, 0);
    // The largest possible stamp stands for an instance created later than the start of the pass,
    // without having to create one from inside an event.
    b->creation_stamp = ~uint64_t(0);
    instance_path_start(b, line, 20, 1, 0, false, PATH_END_RESTART);
    room_instances_move(&room);
    // Compares the whole list, so it fails both if b is reported and if a is reported twice.
    EXPECT_EQ(g_path_ends, std::vector<int32_t>{a->id});
    EXPECT_EQ(b->extra_state->path_position, 0.0f);  // restarted all the same
}

}  // namespace
