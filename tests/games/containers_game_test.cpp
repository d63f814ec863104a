// tests/games/containers_game_test.cpp: the data-structure containers and JSON as a game author uses
// them, played by the player: an inventory map with a nested list and map encoded as JSON, a JSON
// text decoded into maps and lists and encoded again, and a list, stack, queue, priority queue,
// grid and map written to their text form and read back. Python judges: its json module reads the
// encoded texts, and a decoder of the container text form (hexadecimal little-endian records)
// reads the written texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Prints three kinds of line: J with a JSON text and T with a container's text form, both for
// JUDGE, and V with plain values that the test compares itself. JUDGE splits at the first two
// spaces, so a J or T name must be one word. The moment of writing matters: the stack is written
// before its pop and holds 1, 2, 3, while the queue and the priority queue are written after a
// removal and have lost 'a' and 'low'.
const char* const CREATE = R"(
    // An inventory: a map holding texts and numbers, a nested list and a nested map.
    var m = ds_map_create();
    ds_map_add(m, 'name', 'hero');
    ds_map_add(m, 'hp', 42);
    ds_map_add(m, 'speed', 2.5);
    var items = ds_list_create();
    ds_list_add(items, 'sword', 3);
    ds_map_add_list(m, 'items', items);
    var pos = ds_map_create();
    ds_map_add(pos, 'x', 10);
    ds_map_add(pos, 'y', -4);
    ds_map_add_map(m, 'pos', pos);
    debug_message('J inventory ' + json_encode(m));

    // A level description read from JSON: true and false become 1 and 0, a null member is left
    // out, objects and arrays become nested maps and lists.
    var d = json_decode('{"level": 3, "title": "Caf\u00e9 \\\"Q\\\"", "flags": [true, false, null, 1.5e3], '
                        + '"nested": {"deep": [[1, 2], {"k": "v"}]}, "gone": null}');
    debug_message('V level ' + string(ds_map_find_value(d, 'level')));
    debug_message('V title ' + ds_map_find_value(d, 'title'));
    debug_message('V gone ' + string(ds_map_exists(d, 'gone')));
    var flags = ds_map_find_value(d, 'flags');
    debug_message('V flags ' + string(ds_list_size(flags)) + ' ' + string(ds_list_find_value(flags, 0)) + ' '
                  + string(ds_list_find_value(flags, 3)));
    var deep = ds_map_find_value(ds_map_find_value(d, 'nested'), 'deep');
    debug_message('V deep ' + ds_map_find_value(ds_list_find_value(deep, 1), 'k') + ' '
                  + string(ds_list_find_value(ds_list_find_value(deep, 0), 1)));
    debug_message('J level ' + json_encode(d));
    // A top-level array arrives under the key "default"; malformed text gives -1.
    debug_message('V array ' + string(ds_list_size(ds_map_find_value(json_decode('[1, 2]'), 'default'))));
    debug_message('V malformed ' + string(json_decode('{bad')));

    // Text forms, read back into new containers.
    var l = ds_list_create();
    ds_list_add(l, 1, 'ab', 2.5);
    var lt = ds_list_write(l);
    debug_message('T list ' + lt);
    var l2 = ds_list_create();
    ds_list_read(l2, lt);
    debug_message('V list_back ' + string(ds_list_size(l2)) + ' ' + string(ds_list_find_value(l2, 0)) + ' '
                  + ds_list_find_value(l2, 1) + ' ' + string(ds_list_find_value(l2, 2)));

    var s = ds_stack_create();
    ds_stack_push(s, 1, 2, 3);
    debug_message('T stack ' + ds_stack_write(s));
    debug_message('V stack ' + string(ds_stack_pop(s)) + ' ' + string(ds_stack_top(s)) + ' ' + string(ds_stack_size(s)));

    var q = ds_queue_create();
    ds_queue_enqueue(q, 'a', 'b', 'c');
    debug_message('V queue ' + ds_queue_dequeue(q) + ' ' + ds_queue_head(q) + ' ' + ds_queue_tail(q));
    var qt = ds_queue_write(q);
    debug_message('T queue ' + qt);
    var q2 = ds_queue_create();
    ds_queue_read(q2, qt);
    debug_message('V queue_back ' + string(ds_queue_size(q2)) + ' ' + ds_queue_dequeue(q2) + ' ' + ds_queue_dequeue(q2));

    var p = ds_priority_create();
    ds_priority_add(p, 'low', 1);
    ds_priority_add(p, 'high', 9);
    ds_priority_add(p, 'mid', 5);
    debug_message('V priority ' + ds_priority_find_max(p) + ' ' + ds_priority_delete_min(p) + ' '
                  + string(ds_priority_size(p)));
    debug_message('T priority ' + ds_priority_write(p));

    var g = ds_grid_create(3, 2);
    ds_grid_set(g, 0, 0, 1);
    ds_grid_set(g, 2, 1, 7);
    ds_grid_set(g, 1, 0, 'x');
    var gt = ds_grid_write(g);
    debug_message('T grid ' + gt);
    var g2 = ds_grid_create(1, 1);
    ds_grid_read(g2, gt);
    debug_message('V grid_back ' + string(ds_grid_width(g2)) + ' ' + string(ds_grid_height(g2)) + ' '
                  + string(ds_grid_get(g2, 2, 1)) + ' ' + ds_grid_get(g2, 1, 0));

    var mt = ds_map_write(pos);
    debug_message('T map ' + mt);
    var m2 = ds_map_create();
    ds_map_read(m2, mt);
    debug_message('V map_back ' + string(ds_map_size(m2)) + ' ' + string(ds_map_find_value(m2, 'y')));
    game_end();
)";

// Reads the J and T lines: JSON texts through json.loads, container texts through a decoder of
// the hexadecimal record layout; prints what each holds in one canonical line.
const char* const JUDGE = R"(
import json, struct, sys
class Reader:
    def __init__(self, text):
        self.b, self.at = bytes.fromhex(text), 0
    def i32(self):
        v = struct.unpack_from('<i', self.b, self.at)[0]; self.at += 4; return v
    def f64(self):
        v = struct.unpack_from('<d', self.b, self.at)[0]; self.at += 8; return v
    def value(self):
        kind = self.i32()
        if kind in (0, 13):
            return self.f64()
        if kind == 1:
            n = self.i32(); s = self.b[self.at:self.at + n].decode(); self.at += n; return s
        if kind == 5:
            return None
        raise ValueError('kind %d' % kind)
def canon(v):
    return json.dumps(v, sort_keys=True, ensure_ascii=False)
for line in open(sys.argv[1], encoding='utf-8').read().split('\n'):
    if line.startswith('J '):
        _, name, text = line.split(' ', 2)
        print('J', name, canon(json.loads(text)))
    elif line.startswith('T '):
        _, name, text = line.split(' ', 2)
        r = Reader(text)
        header = r.i32()
        if name in ('list', 'stack'):
            out = [header] + [r.value() for _ in range(r.i32())]
        elif name == 'queue':
            tail, head, capacity = r.i32(), r.i32(), r.i32()
            slots = [r.value() for _ in range(capacity)]
            out = [header, head, tail, slots[head:tail]]
        elif name == 'priority':
            n = r.i32()
            priorities = [r.value() for _ in range(n)]
            values = [r.value() for _ in range(n)]
            out = [header, sorted(zip(priorities, values))]
        elif name == 'grid':
            w, h = r.i32(), r.i32()
            columns = [[r.value() for _ in range(h)] for _ in range(w)]
            out = [header, w, h, columns]
        elif name == 'map':
            n = r.i32()
            out = [header, dict(sorted((r.value(), r.value()) for _ in range(n)))]
        print('T', name, canon(out))
)";

// Checks each container from two sides: the V lines show that the player reads back what it wrote,
// and the judged lines show that the text itself has the expected layout. A writer and a reader
// that shared the same mistake would pass the first check and fail the second.
TEST(ContainersGame, JsonAndTheContainerTextFormsHoldWhatTheGamePutInThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=containers systems=1");
    game.code("create", CREATE);
    // The whole script runs in the create event of the single instance and ends the game itself,
    // so no step has to be counted.
    game.lines("object obj_store\nevent create 0 create\nroom store_room speed=60\ninstance 0 0 obj_store");
    const GameResult r = game_play("containers", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string lines;
    std::vector<std::string> values;
    // Sorts the output by its first letter and drops whatever else the player printed. The order
    // within each group is kept, and both comparisons below depend on it.
    for (const std::string& l : r.lines()) {
        if (l.rfind("J ", 0) == 0 || l.rfind("T ", 0) == 0) lines += l + "\n";
        if (l.rfind("V ", 0) == 0) values.push_back(l);
    }
    // The judge takes a path, so the lines go through a file. They are written as bytes and read
    // as UTF-8, which carries the accented letter of the title through unchanged.
    const std::string path = make_temp_dir("containers-judge") + "/lines.txt";
    write_file_bytes(path, lines.data(), lines.size());
    std::string judged;
    ASSERT_TRUE(python_run_code(JUDGE, {path}, judged)) << judged << "\n" << r.describe();
    std::vector<std::string> got;
    std::istringstream in(judged);
    for (std::string l; std::getline(in, l);) got.push_back(l);

    // JUDGE prints the keys sorted, so the order in which a map gives out its entries does not
    // matter. The decimals do matter: json.loads keeps 42 and 42.0 apart, so 42.0 here requires
    // the encoder to write a fraction. The null inside the flags list stays as an element, while
    // the null member "gone" has left no key. Each T line starts with the first integer of its
    // text. The queue shows head 1 and tail 3, and its values are the slots from 1 up to, but
    // without, 3.
    const std::vector<std::string> want_judged = {
        R"(J inventory {"hp": 42.0, "items": ["sword", 3.0], "name": "hero", "pos": {"x": 10.0, "y": -4.0}, "speed": 2.5})",
        R"(J level {"flags": [1.0, 0.0, null, 1500.0], "level": 3.0, "nested": {"deep": [[1.0, 2.0], {"k": "v"}]}, "title": "Café \"Q\""})",
        R"(T list [302, 1.0, "ab", 2.5])",
        R"(T stack [102, 1.0, 2.0, 3.0])",
        R"(T queue [202, 1, 3, ["b", "c"]])",
        R"(T priority [502, [[5.0, "mid"], [9.0, "high"]]])",
        // Column by column; cells never set hold 0.
        R"(T grid [602, 3, 2, [[1.0, 0.0], ["x", 0.0], [0.0, 7.0]]])",
        R"(T map [402, {"x": 10.0, "y": -4.0}])",
    };
    EXPECT_EQ(got, want_judged) << r.describe();
    // In the order the script prints them. The flags list has 4 elements because its null counts.
    // "stack 3 2 2" is the popped value, the new top and the size left; "queue a b c" is the
    // removed value, then the head and the tail. The grid read back was created as 1 x 1, so "3 2"
    // shows that reading gives it the size held in the text.
    const std::vector<std::string> want_values = {
        "V level 3",        "V title Café \"Q\"",  "V gone 0",         "V flags 4 1 1500", "V deep v 2",
        "V array 2",        "V malformed -1",      "V list_back 3 1 ab 2.5",           "V stack 3 2 2",
        "V queue a b c",    "V queue_back 2 b c",  "V priority high low 2",            "V grid_back 3 2 7 x",
        "V map_back 2 -4",
    };
    EXPECT_EQ(values, want_values) << r.describe();
}

// Lists edited in place (inserts at and past the end, deletes, a set past the end, searches, sorts
// both ways) and a grid changed by rectangles, disks and a copy of its own region, measured and
// sorted by a column; a python model of the same edits gives the expected lines.
const char* const EDITS = R"(
    var l = ds_list_create();
    ds_list_add(l, 5, 3, 8);
    ds_list_insert(l, 3, 9);
    ds_list_insert(l, 5, 99);
    ds_list_insert(l, 0, 1);
    ds_list_delete(l, 2);
    ds_list_replace(l, 1, 4);
    ds_list_set(l, 7, 2);
    debug_message('C list ' + listed(l) + ' find ' + string(ds_list_find_index(l, 9)) + ' '
                  + string(ds_list_find_index(l, 77)));
    ds_list_sort(l, true);
    debug_message('C ascending ' + listed(l));
    ds_list_sort(l, false);
    debug_message('C descending ' + listed(l));
    var w = ds_list_create();
    ds_list_add(w, 'pear', 'apple', 'fig');
    ds_list_sort(w, true);
    debug_message('C words ' + listed(w));

    // A 5 x 4 grid.
    var g = ds_grid_create(5, 4);
    ds_grid_clear(g, 1);
    ds_grid_set_region(g, 3, 2, 1, 0, 4);
    ds_grid_add_region(g, 0, 3, 4, 3, 10);
    ds_grid_multiply_region(g, 2, 0, 2, 3, 3);
    ds_grid_set_disk(g, 1.5, 1.5, 1, 7);
    ds_grid_add_disk(g, 4, 3, 1, 100);
    debug_message('C grid ' + gridded(g));
    debug_message('C measures ' + string(ds_grid_get_sum(g, 0, 0, 4, 3)) + ' ' + string(ds_grid_get_max(g, 0, 0, 4, 3)) + ' '
                  + string(ds_grid_get_min(g, 0, 0, 4, 3)) + ' ' + string(ds_grid_get_mean(g, 0, 0, 4, 1)) + ' '
                  + string(ds_grid_get_disk_sum(g, 0, 0, 1)) + ' ' + string(ds_grid_get_disk_max(g, 3, 2, 1)));
    debug_message('C search ' + string(ds_grid_value_exists(g, 0, 0, 4, 3, 12)) + ' ' + string(ds_grid_value_x(g, 0, 0, 4, 3, 12))
                  + ' ' + string(ds_grid_value_y(g, 0, 0, 4, 3, 12)) + ' ' + string(ds_grid_value_exists(g, 0, 0, 4, 3, 55)));
    // The top row shifted right by one within the grid, then the rows sorted by column 4 (no two
    // alike: rows that tie may end in any order).
    ds_grid_set_grid_region(g, g, 0, 0, 3, 0, 1, 0);
    debug_message('C shifted ' + gridded(g));
    ds_grid_sort(g, 4, false);
    debug_message('C sorted ' + gridded(g));
    // Areas outside the grid change and find nothing.
    ds_grid_set_region(g, 10, 10, 12, 12, 0);
    debug_message('C outside ' + string(ds_grid_get_sum(g, 10, 10, 12, 12)) + ' ' + string(ds_grid_get_mean(g, 10, 10, 12, 12)));
    game_end();
)";

// Carries out the edits of EDITS on Python lists. The list goes from 5,3,8 to 5,3,8,9 by the
// insert at its end; the insert at 5 is past the end of four values and does nothing; the insert
// at 0, the delete at 2 and the replace at 1 give 1,4,8,9. The set at 7 fills the gap with zeros:
// 1,4,8,9,0,0,0,2. So 9 is found at 3, and 77 gives -1. An edit added to one side needs its twin
// on the other.
const char* const EDITS_MODEL = R"(
out = []
def show(v):
    if isinstance(v, str):
        return v
    return str(int(v)) if v == int(v) else ('%.2f' % v).rstrip('0').rstrip('.')
def listed(l):
    return ','.join(show(v) for v in l)
l = [5, 3, 8]
l.insert(3, 9)          # at the end: appends
# insert at 5 (count + 1): nothing
l.insert(0, 1)
del l[2]
l[1] = 4
l += [0] * (7 - len(l)); l.append(2)
out.append('C list %s find %d %d' % (listed(l), l.index(9), -1))
l = sorted(l)
out.append('C ascending ' + listed(l))
l = sorted(l, reverse=True)
out.append('C descending ' + listed(l))
out.append('C words ' + listed(sorted(['pear', 'apple', 'fig'])))
W, H = 5, 4
g = [[1.0] * W for _ in range(H)]   # g[y][x]
def region(x1, y1, x2, y2, f):
    for x in range(max(0, min(x1, x2)), min(W - 1, max(x1, x2)) + 1):
        for y in range(max(0, min(y1, y2)), min(H - 1, max(y1, y2)) + 1):
            g[y][x] = f(g[y][x])
def disk_cells(cx, cy, r):
    import math
    cells = []
    for x in range(max(0, math.floor(cx - r)), min(W - 1, math.ceil(cx + r)) + 1):
        for y in range(max(0, math.floor(cy - r)), min(H - 1, math.ceil(cy + r)) + 1):
            if r * r >= (x - cx) ** 2 + (y - cy) ** 2:
                cells.append((x, y))
    return cells
region(3, 2, 1, 0, lambda v: 4)
region(0, 3, 4, 3, lambda v: v + 10)
region(2, 0, 2, 3, lambda v: v * 3)
for x, y in disk_cells(1.5, 1.5, 1): g[y][x] = 7
for x, y in disk_cells(4, 3, 1): g[y][x] += 100
def gridded():
    return '/'.join(','.join(show(v) for v in row) for row in g)
out.append('C grid ' + gridded())
every = [g[y][x] for x in range(W) for y in range(H)]   # columns outer
top = [g[y][x] for x in range(W) for y in range(2)]
out.append('C measures %s %s %s %s %s %s' % (show(sum(every)), show(max(every)), show(min(every)), show(sum(top) / len(top)),
           show(sum(g[y][x] for x, y in disk_cells(0, 0, 1))), show(max(g[y][x] for x, y in disk_cells(3, 2, 1)))))
found = [(x, y) for x in range(W) for y in range(H) if g[y][x] == 12]
out.append('C search 1 %d %d 0' % found[0])
row = g[0][:]
for x in range(1, 5): g[0][x] = row[x - 1]
out.append('C shifted ' + gridded())
g = sorted(g, key=lambda r: -r[4])
out.append('C sorted ' + gridded())
out.append('C outside 0 0')
print('\n'.join(out))
)";

// Plays the edits and runs the model separately, then compares their C lines. The two sides meet
// in nothing but the printed text, so the model's show function has to format numbers as the
// game's string() does: 4 without decimals, 4.2 without a trailing zero.
TEST(ContainersGame, ListAndGridEditsMatchTheModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=container_edits systems=1");
    // Joins the values with commas, putting one before each value but the first, so an empty list
    // gives an empty text. The model's listed function must produce the same form.
    game.script("listed", 1, R"(
        var t = '';
        for (var i = 0; i < ds_list_size(argument0); i++) t += (i > 0 ? ',' : '') + string(ds_list_find_value(argument0, i));
        return t;
    )");
    // Prints row by row, with a slash between rows and commas within them, while ds_grid_get takes
    // the column first. The model stores its cells as g[y][x] so that its own join gives this
    // layout.
    game.script("gridded", 1, R"(
        var t = '';
        for (var y = 0; y < ds_grid_height(argument0); y++) {
            if (y > 0) t += '/';
            for (var x = 0; x < ds_grid_width(argument0); x++) t += (x > 0 ? ',' : '') + string(ds_grid_get(argument0, x, y));
        }
        return t;
    )");
    // Before the shift the rows are 1,4,12,4,1 then 1,7,7,4,1 then 1,7,7,4,101 then
    // 11,11,33,111,111. The disk at (1.5, 1.5) with radius 1 covers the four cells around that
    // point, and the one at (4, 3) covers three, as the rest lies outside the grid. The sum is 439
    // and the mean of the top two rows 4.2. The shift makes the top row 1,1,4,12,4: copied in
    // place from left to right, it would repeat the first 1 instead.
    game.code("create", EDITS);
    game.lines("object obj_edits\nevent create 0 create\nroom edits_room speed=60\ninstance 0 0 obj_edits");
    const GameResult r = game_play("container_edits", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model;
    // The model needs no arguments, since it holds the starting values and the edits itself. Its
    // output is shown if the script fails.
    ASSERT_TRUE(python_run_code(EDITS_MODEL, {}, model)) << model;
    std::vector<std::string> want;
    std::istringstream in(model);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        if (l.rfind("C ", 0) == 0) got.push_back(l);
    // Whole lists are compared, so a missing, extra or misplaced line fails as a wrong value does.
    // The model's text is added to the message because the two sides are easiest to tell apart in
    // full.
    EXPECT_EQ(got, want) << r.describe() << "\nmodel:\n" << model;
}

// A game that destroys containers and buffers and makes new ones gets the lowest free id of
// that kind back every time: after ids 0 to 4, destroying 3 and then 1 and making three more
// gives 1, 3 and 5, for each of the six container kinds and for buffers (ids counted from the
// first one the game got). A list nested in a destroyed map frees its id too, and the maps and
// lists a JSON text makes take the lowest free ids, in the order the text names them.
TEST(ContainersGame, FreedIdsAreTakenAgainLowestFirst)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=container_ids systems=1");
    // Makes one container of the given kind and returns its id. The kinds are numbered 0 to 6,
    // with buffers as the last return; drop and the loop in the create code use the same numbers,
    // so a new kind has to be added in all three places.
    game.script("make", 1, R"(
        if (argument0 == 0) return ds_list_create();
        if (argument0 == 1) return ds_map_create();
        if (argument0 == 2) return ds_stack_create();
        if (argument0 == 3) return ds_queue_create();
        if (argument0 == 4) return ds_grid_create(2, 2);
        if (argument0 == 5) return ds_priority_create();
        return buffer_create(8, 1, 1);
    )");
    // Frees an id of the given kind. The kind must be the one the id was made with: the test
    // counts ids separately for each kind, so the same number can name a list and a map at once.
    game.script("drop", 2, R"(
        if (argument0 == 0) ds_list_destroy(argument1);
        if (argument0 == 1) ds_map_destroy(argument1);
        if (argument0 == 2) ds_stack_destroy(argument1);
        if (argument0 == 3) ds_queue_destroy(argument1);
        if (argument0 == 4) ds_grid_destroy(argument1);
        if (argument0 == 5) ds_priority_destroy(argument1);
        if (argument0 == 6) buffer_delete(argument1);
    )");
    // For each kind five ids are made, 0 to 4 counted from base; 3 and 1 are freed, and the next
    // three makes give 1, 3 and 5. Lists and maps are then full from 0 to 5. The map m and its
    // list both take 6, and destroying m frees both, so the next list and map get 6 again. With
    // lists 2 and 4 freed, the JSON text takes map 7 for the whole, lists 2 and 4 for "a" and its
    // inner array, map 8 for "b" and list 7 for "c".
    game.code("create", R"(
        var list_base = 0, map_base = 0;
        for (var k = 0; k < 7; k++) {
            var base = make(k);
            for (var i = 1; i < 5; i++) make(k);
            drop(k, base + 3);
            drop(k, base + 1);
            var a = make(k) - base, b = make(k) - base, c = make(k) - base;
            debug_message('I ' + string(k) + ' ' + string(a) + ' ' + string(b) + ' ' + string(c));
            if (k == 0) list_base = base;
            if (k == 1) map_base = base;
        }
        var m = ds_map_create();
        ds_map_add_list(m, 'held', ds_list_create());
        ds_map_destroy(m);
        debug_message('I nested ' + string(ds_list_create() - list_base) + ' ' + string(ds_map_create() - map_base));
        ds_list_destroy(list_base + 2);
        ds_list_destroy(list_base + 4);
        var j = json_decode('{"a": [1, [2]], "b": {"c": [3]}}');
        var inner = ds_map_find_value(j, 'b');
        debug_message('I json ' + string(j - map_base) + ' ' + string(ds_map_find_value(j, 'a') - list_base) + ' '
                      + string(ds_list_find_value(ds_map_find_value(j, 'a'), 1) - list_base) + ' '
                      + string(inner - map_base) + ' ' + string(ds_map_find_value(inner, 'c') - list_base));
        game_end();
    )");
    game.lines("object obj_ids\nevent create 0 create\nroom ids_room speed=60\ninstance 0 0 obj_ids");
    const GameResult r = game_play("container_ids", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The numbers are offsets from the first id of their kind, so containers the player may hold
    // before the game starts do not change them. The first number of the seven plain rows is the
    // kind. In the json row the order is whole map, "a", the array inside "a", "b", "c", so 7
    // stands once for a map and once for a list.
    const std::vector<std::string> want = {
        "0 1 3 5", "1 1 3 5", "2 1 3 5", "3 1 3 5", "4 1 3 5", "5 1 3 5", "6 1 3 5", "nested 6 6", "json 7 2 4 8 7",
    };
    EXPECT_EQ(r.lines_after("I "), want) << r.describe();
}

}  // namespace
