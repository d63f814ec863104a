// tests/games/skeleton_dancer_game_test.cpp: a troupe of skeleton dancers as a game author stages
// them, played by the player. The skeleton's listings read back its JSON; one dancer wears a patch
// made from a sprite frame and is drawn as usual, posed from its own state, and copied by
// skeleton_draw_like_instance, beside copies posed and drawn at a time from the sprite alone: each
// frame equals a numpy composition of the page's regions at the bones the pose gives.
// Another dancer cross-fades between two keyed arm angles as its mix says, has its track frames
// set and a track cleared, has bone values written and read back (world values from the bones'
// matrices), and shows its hit bounds; its hit box and polygons are the bounding polygons placed by
// those matrices, and the bounds it and skeleton_draw_hit_bounds draw lie on them. Wrong calls
// (a sprite that is not a skeleton, a missing list or map, an unknown bone, slot or polygon)
// answer plainly and change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/frame_outlines.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace skeleton_dancer {

using game_pictures::files_made_by_python;
using game_pictures::keep_for_inspection;
using game_pictures::picture_difference;
using game_pictures::PictureDifference;

// The page (opaque, every pixel distinct, no green: the bounds are drawn in green), a 6 x 4 patch
// of distinct colours, the atlas and the skeleton: root, body (moved right 30 px a second by
// "slide") and arm 12 px ahead of the body (turned to 0° by "left", 90° by "right"); slots body
// (a 16 x 12 box), mark (an 8 x 8 dot on the root), hand and badge (empty), hitbox (a 16 x 12
// polygon on the body) and claw (a triangle on the arm). The expected listings come from the JSON
// as written.
const char* const FILES = R"(
import json, sys
from PIL import Image
d = sys.argv[1]
page = Image.new('RGBA', (32, 16))
for y in range(16):
    for x in range(32):
        page.putpixel((x, y), (x * 8 + 4, 0, y * 16 + 8, 255))
page.save(d + '/page.png')
patch = Image.new('RGBA', (6, 4))
for y in range(4):
    for x in range(6):
        patch.putpixel((x, y), (40 * x + 20, 60 * y + 10, 200 - 30 * x, 255))
patch.save(d + '/patch.png')
open(d + '/dancer.atlas', 'w').write('\npage.png\nsize: 32, 16\nformat: RGBA8888\nfilter: Nearest, Nearest\n'
    'repeat: none\nbox\n  rotate: false\n  xy: 2, 1\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n'
    'dot\n  rotate: false\n  xy: 22, 2\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n')
skeleton = {
    'skeleton': {'width': 40, 'height': 20},
    'bones': [{'name': 'root'}, {'name': 'body', 'parent': 'root'},
              {'name': 'arm', 'parent': 'body', 'x': 12, 'length': 10}],
    'slots': [{'name': 'body', 'bone': 'body', 'attachment': 'box'}, {'name': 'mark', 'bone': 'root', 'attachment': 'dot'},
              {'name': 'hand', 'bone': 'arm'}, {'name': 'badge', 'bone': 'root'},
              {'name': 'hitbox', 'bone': 'body', 'attachment': 'hitbox'},
              {'name': 'claw', 'bone': 'arm', 'attachment': 'claw'}],
    'skins': {'default': {'body': {'box': {'type': 'region', 'width': 16, 'height': 12}},
                          'mark': {'dot': {'type': 'region', 'width': 8, 'height': 8}},
                          'hitbox': {'hitbox': {'type': 'bounding_polygon', 'vertex_count': 4,
                                                'vertices': [-8, -6, 8, -6, 8, 6, -8, 6]}},
                          'claw': {'claw': {'type': 'bounding_polygon', 'vertex_count': 3,
                                            'vertices': [0, -2, 6, 0, 0, 2]}}},
              'alt': {'mark': {'dot': {'type': 'region', 'width': 8, 'height': 8, 'y': 2}}}},
    'animations': {'slide': {'bones': {'body': {'translate': [{'time': 0, 'x': 0, 'y': 0}, {'time': 1, 'x': 30, 'y': 0}]}}},
                   'left': {'bones': {'arm': {'rotate': [{'time': 0, 'angle': 0}, {'time': 1, 'angle': 0}]}}},
                   'right': {'bones': {'arm': {'rotate': [{'time': 0, 'angle': 90}, {'time': 1, 'angle': 90}]}}}},
}
json.dump(skeleton, open(d + '/dancer.json', 'w'))
s = json.load(open(d + '/dancer.json'))
out = ['animations ' + ' '.join(s['animations']), 'bones ' + ' '.join(b['name'] for b in s['bones']),
       'skins ' + ' '.join(s['skins']), 'slots ' + ' '.join(x['name'] for x in s['slots'])]
out += ['slot %s %s %s' % (x['name'], x['bone'], x.get('attachment', '(none)')) for x in s['slots']]
open(d + '/expected.txt', 'w').write('\n'.join(out) + '\n')
)";

// Where the copies stand (instance places) and the frame each shows.
constexpr int ROW1 = 25, ROW2 = 60, ROW3 = 95;
constexpr int PICTURE_FRAME = 3, BOUNDS_FRAME = 42;

const char* const DIRECTOR_CREATE = R"(
global.t = 0;
var list = ds_list_create();
// The listings add to the list: it is emptied before each.
skeleton_list_animations(puppet, list); debug_message('animations ' + joined(list));
ds_list_clear(list); skeleton_list_bones(puppet, list); debug_message('bones ' + joined(list));
ds_list_clear(list); skeleton_list_skins(puppet, list); debug_message('skins ' + joined(list));
ds_list_clear(list); skeleton_list_slots(puppet, list); debug_message('slots ' + joined(list));
ds_list_clear(list); skeleton_list_slot_data(puppet, list);
for (var k = 0; k < ds_list_size(list); k++) {
    var m = ds_list_find_value(list, k);
    debug_message('slot ' + ds_map_find_value(m, 'name') + ' ' + ds_map_find_value(m, 'bone') + ' ' +
                  ds_map_find_value(m, 'attachment'));
}
// Wrong calls: a sprite that is not a skeleton, a list that does not exist.
ds_list_clear(list);
ds_list_add(list, 'kept');
debug_message('not a skeleton ' + string(skeleton_list_bones(patch, list)) + ' ' + joined(list));
debug_message('no list ' + string(skeleton_list_animations(puppet, list + 1000)));
ds_list_destroy(list);
// The director has no skeleton: the instance built-ins answer as without a state.
var box = skeleton_hit_box(), poly = skeleton_hit_polygon(0);
debug_message('stateless ' + string(skeleton_show_bounds(true)) + ' ' + string(skeleton_get_slot_alpha('mark')) + ' ' +
              string(skeleton_set_mix('left', 'right', 1)) + ' ' + string(box[0]) + ' ' + string(box[3]) + ' ' +
              string(poly[0]) + '[' + poly[1] + '] ' + string(skeleton_write_bone_state('arm', 0)));
)";

const char* const DIRECTOR_BEGIN = "global.t += 1;\nif (global.t == 44) game_end();\n";

const char* const DIRECTOR_DRAW = R"(
skeleton_draw_posed(puppet, 'slide', 'default', 20, 25, ROW3, 1, 1, 90, 0xFFFFFF, 1);
skeleton_draw_at_time(puppet, 'slide', 'default', 0.5, 95, ROW1, -1, 1, 0, 0x00FFFF, 1);
skeleton_draw_like_instance(global.dancer, 'slide', 'default', 12, 95, ROW2, 1, 1, 0, 0xFFFFFF, 1);
// An animation the skeleton lacks leaves the copy in the dancer's own.
skeleton_draw_like_instance(global.dancer, 'nosuch', 'default', 12, 60, ROW3, 1, 1, 0, 0xFFFFFF, 1);
// Nothing for an instance that does not exist or a sprite that is not a skeleton.
skeleton_draw_like_instance(123456, 'slide', 'default', 12, 60, ROW2, 1, 1, 0, 0xFFFFFF, 1);
skeleton_draw_posed(patch, 'slide', 'default', 12, 60, ROW1, 1, 1, 0, 0xFFFFFF, 1);
skeleton_draw_at_time(patch, 'slide', 'default', 0.5, 60, ROW3, 1, 1, 0, 0xFFFFFF, 1);
if (global.t >= 40) {
    draw_set_colour(0x00FF00);
    skeleton_draw_hit_bounds(puppet, 'right', 0, 140, ROW3, 1, 1, 0, 0x0000FF);
    skeleton_draw_hit_bounds(puppet, 'right', 0, 135, ROW2, 1.5, 0.75, 30, 0x0000FF);
}
)";

// The dancer wears a patch made from the sprite's frame on its empty hand slot, and the same frame
// (asked for as frame 3 of the one-frame sprite) turned by 90° as a badge 8 px ahead of and 2 px
// above its root; it draws itself and then poses its own state at frame 10 elsewhere, naming no
// animation (the first, started afresh).
const char* const DANCER_CREATE = R"(
global.dancer = id;
debug_message('patch ' + string(skeleton_attachment_from_sprite('patch', patch, 0, 0, 0, 1, 1, 0)) + ' ' +
              string(skeleton_attachment_from_sprite('nothing', patch + 100, 0, 0, 0, 1, 1, 0)) + ' ' +
              string(skeleton_attachment_from_sprite('nothing', patch, -1, 0, 0, 1, 1, 0)));
skeleton_set_slot_attachment('hand', 'patch');
skeleton_attachment_from_sprite('badge', patch, 3, 8, 2, 1, 1, 90);
skeleton_set_slot_attachment('badge', 'badge');
skeleton_set_slot_colour('mark', 0xFFFFFF, 0.5);
debug_message('alpha ' + string(skeleton_get_slot_alpha('mark')) + ' ' + string(skeleton_get_slot_alpha('nowhere')));
skeleton_set_slot_colour('mark', 0xFFFFFF, 1);
)";

const char* const DANCER_STEP = R"(
if (global.t == 38) {
    var m = ds_map_create();
    skeleton_read_bone_data('arm', m);
    debug_message('shared ' + string(ds_map_find_value(m, 'length')) + ' ' + string(ds_map_find_value(m, 'x')) + ' ' +
                  ds_map_find_value(m, 'parent'));
    ds_map_destroy(m);
}
)";

const char* const DANCER_DRAW = R"(
draw_self();
skeleton_draw_posed(sprite_index, undefined, 'default', 10, 25, ROW2, 1, 1, 0, 0xFFFFFF, 1);
)";

// The second dancer: "left" with a cross-fade of 0.5 s to "right", set at step 10.
const char* const SECOND_CREATE = R"(
skeleton_set_mix('left', 'right', 0.5);
skeleton_set_animation('left');
global.bones = ds_map_create();
)";

const char* const SECOND_STEP = R"(
var t = global.t, m = global.bones;
if (t == 10) skeleton_set_animation('right');
if (t > 10 && t <= 30) {
    skeleton_read_bone_state('arm', m);
    debug_message('mix ' + string(t) + ' ' + num(skeleton_get_track_frame(0)) + ' ' + num(ds_map_find_value(m, 'angle')));
}
if (t == 31) {
    skeleton_set_track_frame(0, 5);
    debug_message('track frame ' + num(skeleton_get_track_frame(0)));
}
if (t == 32) debug_message('track frame ' + num(skeleton_get_track_frame(0)));
if (t == 33) {
    skeleton_set_track_animation('slide', 1);
    debug_message('track 1 ' + skeleton_get_track_animation(1));
}
if (t == 34) {
    skeleton_clear_track(1);
    skeleton_clear_track(7);
    skeleton_clear_track(-1);
    debug_message('track 1 ' + skeleton_get_track_animation(1) + '|' + num(skeleton_get_track_frame(1)) + '|' +
                  skeleton_get_animation());
}
if (t == 35) {
    ds_map_clear(m);
    ds_map_add(m, 'x', 14);
    ds_map_add(m, 'angle', 45);
    debug_message('written ' + string(skeleton_write_bone_state('arm', m)) + ' ' +
                  string(skeleton_write_bone_state('nobody', m)) + ' ' + string(skeleton_read_bone_state('nobody', m)));
    skeleton_read_bone_state('arm', m);
    debug_message('state now ' + num(ds_map_find_value(m, 'x')) + ' ' + num(ds_map_find_value(m, 'angle')));
    debug_message('no map ' + string(skeleton_write_bone_state('arm', m + 1000)));
}
if (t == 37) {
    ds_map_clear(m);
    ds_map_add(m, 'length', 15);
    ds_map_add(m, 'parent', 'root');
    skeleton_write_bone_data('arm', m);
}
if (t == 40) skeleton_show_bounds(true);
)";

// At the end of a step the bones stand as the last pose left them: the body's and arm's states, the
// hit box and the polygons.
const char* const SECOND_END = R"(
var t = global.t;
if (t != 36 && t != BOUNDS_FRAME) exit;
var m = global.bones;
var keys = @['x', 'y', 'angle', 'xscale', 'yscale', 'worldx', 'worldy', 'worldanglex', 'worldangley', 'worldxscale',
             'worldyscale', 'appliedangle'];
for (var b = 0; b < 2; b++) {
    var bone = b == 0 ? 'body' : 'arm';
    skeleton_read_bone_state(bone, m);
    var values = 'bone ' + string(t) + ' ' + bone;
    for (var k = 0; k < 12; k++) values += ' ' + num(ds_map_find_value(m, keys[k]));
    debug_message(values + ' ' + ds_map_find_value(m, 'parent'));
}
var box = skeleton_hit_box();
debug_message('box ' + string(t) + ' ' + num(box[0]) + ' ' + num(box[1]) + ' ' + num(box[2]) + ' ' + num(box[3]));
for (var p = 0; p < 3; p++) {
    var poly = skeleton_hit_polygon(p);
    var points = 'polygon ' + string(t) + ' ' + string(p) + ' ' + string(poly[0]) + ' ' + poly[1];
    for (var j = 0; j < 2 * poly[0]; j++) points += ' ' + num(poly[2 + j]);
    debug_message(points);
}
)";

std::string dancer_game()
{
    return game_listing::GameText("name=dancers systems=1 width=160 height=120")
        .builtins("id sprite_index")
        .constant("puppet", 1)  // the second sprite statement (the listing names skeleton sprites by index)
        .constant("ROW1", ROW1)
        .constant("ROW2", ROW2)
        .constant("ROW3", ROW3)
        .constant("BOUNDS_FRAME", BOUNDS_FRAME)
        .script("num", 1, "return string_format_number(argument0, 1, 4);")
        .script("joined", 1, "var s = '';\nfor (var k = 0; k < ds_list_size(argument0); k++) {\n"
                             "    if (k > 0) s += ' ';\n    s += string(ds_list_find_value(argument0, k));\n}\nreturn s;\n")
        .code("director_create", DIRECTOR_CREATE)
        .code("director_begin", DIRECTOR_BEGIN)
        .code("director_draw", DIRECTOR_DRAW)
        .code("dancer_create", DANCER_CREATE)
        .code("dancer_step", DANCER_STEP)
        .code("dancer_draw", DANCER_DRAW)
        .code("second_create", SECOND_CREATE)
        .code("second_step", SECOND_STEP)
        .code("second_end", SECOND_END)
        .code("second_draw", "draw_set_colour(0x00FF00);\ndraw_self();\n")
        .lines("sprite patch patch.png\n"
               "skeleton_sprite puppet dancer.json dancer.atlas width=40 height=20\n"
               "object director depth=-10\nevent create 0 director_create\nevent step 1 director_begin\n"
               "event draw 0 director_draw\n"
               "object dancer sprite=puppet\nevent create 0 dancer_create\nevent step 0 dancer_step\nevent draw 0 dancer_draw\n"
               "object second sprite=puppet\nevent create 0 second_create\nevent step 0 second_step\n"
               "event step 2 second_end\nevent draw 0 second_draw\n"
               "room stage width=160 height=120 speed=30 colour=0x302010\n"
               "instance 0 0 director\ninstance 25 " + std::to_string(ROW1) + " dancer\ninstance 95 " +
               std::to_string(ROW3) + " second\n")
        .text();
}

// The frame of the troupe: each copy's box centred on its body (the root plus one pixel a frame of
// "slide"), its dot on the root over it, and for the copies of the dancer's own state the patch
// centred on the arm, 12 px ahead of the body, and the badge (the patch turned a quarter turn
// counter-clockwise on the screen) 8 px ahead of and 2 px above the root; the second dancer stands
// in its setup pose. A copy with x scale -1 is mirrored about its place, one at angle 90 turned a
// quarter turn counter-clockwise about it; a blend colour scales the channels.
const char* const MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, out = sys.argv[1], sys.argv[2]
copies = [tuple(int(v) for v in c.split(',')) for c in sys.argv[3:]]
page = np.asarray(Image.open(folder + '/page.png').convert('RGB'))
patch = np.asarray(Image.open(folder + '/patch.png').convert('RGB'))
f = np.zeros((120, 160, 3), np.uint8)
f[:] = (0x10, 0x20, 0x30)
def paste(img, cx, cy):
    h, w = img.shape[:2]
    f[cy - h // 2:cy + h - h // 2, cx - w // 2:cx + w - w // 2] = img
for x, y, frame, patched, xscale, angle, colour in copies:
    parts = [(page[1:13, 2:18], frame, 0), (page[2:10, 22:30], 0, 0)]
    if patched:
        parts += [(patch, frame + 12, 0), (np.rot90(patch, 1), 8, -2)]
    for img, dx, dy in parts:
        if xscale < 0:
            img, dx = img[:, ::-1], -dx
        if angle == 90:
            img, dx, dy = np.rot90(img, 1), dy, -dx
        # The blend colour (0xBBGGRR) scales each channel.
        scale = np.array([colour & 255, colour >> 8 & 255, colour >> 16 & 255]) / 255
        paste((img * scale).astype(np.uint8), x + dx, y + dy)
Image.fromarray(f, 'RGB').save(out)
)";

std::vector<double> numbers(const std::string& text)
{
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// A bone's state as the game reports it: local x, y, angle, scales, world place, world angles and
// scales, applied angle, parent.
struct BoneState {
    double x, y, angle, xscale, yscale, worldx, worldy, worldanglex, worldangley, worldxscale, worldyscale, applied;
    std::string parent;
};

std::map<std::string, BoneState> bones_at(const GameResult& r, int t)
{
    std::map<std::string, BoneState> out;
    for (const std::string& line : r.lines_after("bone " + std::to_string(t) + " ")) {
        std::istringstream in(line);
        std::string name;
        BoneState b{};
        in >> name >> b.x >> b.y >> b.angle >> b.xscale >> b.yscale >> b.worldx >> b.worldy >> b.worldanglex >>
            b.worldangley >> b.worldxscale >> b.worldyscale >> b.applied >> b.parent;
        if (in) out[name] = b;
    }
    return out;
}

// A bone's world matrix as the pose gives it (a, b, c, d: a point (px, py) of the bone's space is at
// (a px + b py + world x, c px + d py + world y)). With the y axis down the screen the root's matrix
// is (1, 0, 0, -1); the body (unturned) keeps it; the arm turned by 90° in the body's frame has
// (cos 90, -sin 90, -sin 90, -cos 90) = (0, -1, -1, 0).
struct Matrix {
    double a, b, c, d, x, y;
    std::pair<double, double> place(double px, double py) const { return {a * px + b * py + x, c * px + d * py + y}; }
};

// Polygon points placed by matrices, and the box around all of them.
struct PlacedPoints {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    void add(std::vector<double>& to, const Matrix& m, const double* p)
    {
        const auto [x, y] = m.place(p[0], p[1]);
        to.push_back(x);
        to.push_back(y);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    std::vector<double> box() const { return {left, top, left, bottom, right, bottom, right, top}; }
};

// The calls of skeleton_draw_hit_bounds in the director's draw event: place, x and y scale, angle.
struct HitBoundsCall {
    double x, y, xscale, yscale, angle;
};
const HitBoundsCall HIT_BOUNDS_CALLS[] = {{140, ROW3, 1, 1, 0}, {135, ROW2, 1.5, 0.75, 30}};

TEST(SkeletonDancerGame, ListingsPosesCopiesMixesBonesAndBoundsAsTheSkeletonSays)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(FILES, {"page.png", "patch.png", "dancer.atlas", "dancer.json", "expected.txt"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {PICTURE_FRAME, BOUNDS_FRAME};
    const GameResult r = game_play("skeleton_dancer", dancer_game(), options);
    keep_for_inspection(r.folder);
    // The wrong calls report runtime errors that do not end the game: it plays to its end, status 1.
    ASSERT_EQ(r.exit_code, 1) << r.describe();

    // Listings in definition order, as the JSON names them; a slot without a setup attachment
    // reads "(none)".
    std::vector<std::string> listed;
    for (const char* what : {"animations ", "bones ", "skins ", "slots ", "slot "})
        for (const std::string& line : r.lines_after(what)) listed.push_back(what + line);
    std::vector<std::string> expected;
    std::istringstream json_lists(options.files.at("expected.txt"));
    for (std::string line; std::getline(json_lists, line);) expected.push_back(line);
    EXPECT_EQ(listed, expected) << r.describe();
    // A sprite that is not a skeleton is refused by name and leaves the list as it was; a list that
    // does not exist is the containers' error; both answer -1.
    EXPECT_EQ(r.lines_after("not a skeleton "), std::vector<std::string>{"-1 kept"}) << r.describe();
    EXPECT_EQ(r.lines_after("no list "), std::vector<std::string>{"-1"}) << r.describe();
    EXPECT_NE(r.output.find("skeleton_list_bones: sprite 0 is not a skeleton sprite"), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("The container does not exist"), std::string::npos) << r.describe();

    // The patch is made from the sprite's frame (1); a missing sprite or a negative frame makes
    // nothing (-1). Slot alpha reads back; an unknown slot's is 1.
    EXPECT_EQ(r.lines_after("patch "), std::vector<std::string>{"1 -1 -1"}) << r.describe();
    EXPECT_EQ(r.lines_after("alpha "), std::vector<std::string>{"0.5 1"}) << r.describe();
    // Without a skeleton state: -1, an empty box and polygon.
    EXPECT_EQ(r.lines_after("stateless "), std::vector<std::string>{"-1 -1 -1 0 0 0[] -1"}) << r.describe();
    EXPECT_NE(r.output.find("skeleton_draw_like_instance: instance 123456 does not exist"), std::string::npos)
        << r.describe();

    // The frame of the troupe: the dancer at its own frame 3, its own state posed at frame 10, the
    // sprite posed at frame 20 turned by 90° and at 0.5 s (frame 15 of the 30-frame second) mirrored
    // in yellow,
    // the dancer's copy at
    // frame 12 (wearing its patch; the dancer's own state last stood at frame 10), again in an
    // animation the skeleton lacks (so in the dancer's own), the second dancer in its setup pose.
    {
        auto copy = [](int x, int y, int frame, bool patched, int xscale = 1, int angle = 0, int colour = 0xFFFFFF) {
            return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(frame) + "," + (patched ? "1" : "0") +
                   "," + std::to_string(xscale) + "," + std::to_string(angle) + "," + std::to_string(colour);
        };
        const std::string model = r.folder + "/model.png";
        std::string out;
        ASSERT_TRUE(python_run_code(MODEL, {r.folder, model, copy(25, ROW1, PICTURE_FRAME, true), copy(25, ROW2, 10, true),
                                            copy(25, ROW3, 20, false, 1, 90), copy(95, ROW1, 15, false, -1, 0, 0x00FFFF), copy(95, ROW2, 12, true),
                                            copy(95, ROW3, 0, false), copy(60, ROW3, 12, true)},
                                    out))
            << out;
        const PictureDifference d = picture_difference(r.frame_path(PICTURE_FRAME), model, 0);
        ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
        EXPECT_EQ(d.count, 0) << "worst " << d.worst << ", first at " << d.first_x << "," << d.first_y << " in " << r.folder;
    }

    // The cross-fade: "right" keys the arm at 90°, "left" at 0°; over the mix of 0.5 s (15 frames)
    // the arm turns by 90° × the mix time, which runs with the track's time.
    {
        const std::vector<std::string> mixes = r.lines_after("mix ");
        ASSERT_EQ(mixes.size(), 20u) << r.describe();
        bool mid = false;
        for (const std::string& line : mixes) {
            const std::vector<double> v = numbers(line);
            ASSERT_EQ(v.size(), 3u) << line;
            const double frames = v[1];
            if (frames > 2 && frames < 13) mid = true;
            EXPECT_NEAR(v[2], 90 * std::min(1.0, frames / 15), 0.05) << line;
        }
        EXPECT_TRUE(mid) << "the fade was never seen half-way";
    }
    // A track frame set reads back, and the next pose moves on one frame from it; track 1 plays
    // "slide" until cleared (clearing a track that was never used does nothing), track 0 plays on.
    EXPECT_EQ(r.lines_after("track frame "), (std::vector<std::string>{"5.0000", "6.0000"})) << r.describe();
    EXPECT_EQ(r.lines_after("track 1 "), (std::vector<std::string>{"slide", "|0.0000|right"})) << r.describe();

    // Bone values written to the instance's arm read back at once; an unknown bone answers 0; a map
    // that does not exist is the containers' error.
    EXPECT_EQ(r.lines_after("written "), std::vector<std::string>{"1 0 0"}) << r.describe();
    EXPECT_EQ(r.lines_after("state now "), std::vector<std::string>{"14.0000 45.0000"}) << r.describe();
    EXPECT_EQ(r.lines_after("no map "), std::vector<std::string>{"0"}) << r.describe();
    // Bone data is the sprite's: the length the second dancer wrote is the first dancer's too; the
    // parent key of the map changes nothing.
    EXPECT_EQ(r.lines_after("shared "), std::vector<std::string>{"15 12 body"}) << r.describe();

    for (int t : {36, BOUNDS_FRAME}) {
        SCOPED_TRACE("step " + std::to_string(t));
        std::map<std::string, BoneState> bones = bones_at(r, t);
        ASSERT_EQ(bones.size(), 2u) << r.describe();
        const BoneState& body = bones["body"];
        const BoneState& arm = bones["arm"];
        // The body hangs off the root at the instance's place, the skeleton's y axis up the screen.
        EXPECT_EQ(body.parent, "root");
        EXPECT_NEAR(body.worldx, 95 + body.x, 1e-3);
        EXPECT_NEAR(body.worldy, ROW3 - body.y, 1e-3);
        EXPECT_NEAR(body.worldanglex, 0, 1e-3);
        EXPECT_NEAR(body.worldangley, -90, 1e-3);
        // The arm keeps the x of 14 written to it (no animation keys it) while "right" sets its angle
        // to 90 again: its x axis points up the screen, its y axis left.
        EXPECT_EQ(arm.parent, "body");
        EXPECT_NEAR(arm.x, 14, 1e-3);
        EXPECT_NEAR(arm.angle, 90, 1e-3);
        EXPECT_NEAR(arm.applied, 90, 1e-3);
        EXPECT_NEAR(arm.xscale, 1, 1e-6);
        EXPECT_NEAR(arm.worldx, body.worldx + 14, 1e-3);
        EXPECT_NEAR(arm.worldy, body.worldy, 1e-3);
        EXPECT_NEAR(arm.worldanglex, -90, 1e-3);
        EXPECT_NEAR(std::fabs(arm.worldangley), 180, 1e-3);
        EXPECT_NEAR(arm.worldxscale, 1, 1e-5);
        EXPECT_NEAR(arm.worldyscale, 1, 1e-5);

        // The hit polygons are the bounding polygons placed by their bones' matrices, in slot order,
        // and the hit box holds both; a third polygon does not exist.
        const double hitbox[4][2] = {{-8, -6}, {8, -6}, {8, 6}, {-8, 6}};
        const double claw[3][2] = {{0, -2}, {6, 0}, {0, 2}};
        std::vector<double> want_hitbox, want_claw;
        PlacedPoints placed;
        const Matrix body_matrix{1, 0, 0, -1, body.worldx, body.worldy};
        const Matrix arm_matrix{0, -1, -1, 0, arm.worldx, arm.worldy};
        for (const auto& p : hitbox) placed.add(want_hitbox, body_matrix, p);
        for (const auto& p : claw) placed.add(want_claw, arm_matrix, p);
        const std::vector<std::string> polygons = r.lines_after("polygon " + std::to_string(t) + " ");
        ASSERT_EQ(polygons.size(), 3u) << r.describe();
        auto check_polygon = [&](const std::string& line, const std::string& head, const std::vector<double>& want) {
            ASSERT_EQ(line.rfind(head, 0), 0u) << line;
            const std::vector<double> got = numbers(line.substr(head.size()));
            ASSERT_EQ(got.size(), want.size()) << line;
            for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 2e-3) << line;
        };
        check_polygon(polygons[0], "0 4 hitbox", want_hitbox);
        check_polygon(polygons[1], "1 3 claw", want_claw);
        EXPECT_EQ(polygons[2], "2 0 ");
        const std::vector<std::string> box = r.lines_after("box " + std::to_string(t) + " ");
        ASSERT_EQ(box.size(), 1u) << r.describe();
        const std::vector<double> b = numbers(box[0]);
        ASSERT_EQ(b.size(), 4u);
        EXPECT_NEAR(b[0], placed.left, 2e-3);
        EXPECT_NEAR(b[1], placed.top, 2e-3);
        EXPECT_NEAR(b[2], placed.right, 2e-3);
        EXPECT_NEAR(b[3], placed.bottom, 2e-3);

        if (t != BOUNDS_FRAME) continue;
        // The green lines of the bounds frame: the second dancer's (shown bounds, after its pose)
        // and those skeleton_draw_hit_bounds draws of the sprite posed in "right" at frame 0 (the arm
        // at its setup 12 px, turned to 90°) at each call's place, scales and angle: each the box
        // around both polygons, then the polygons.
        std::vector<frame_outlines::Stroke> strokes;
        auto outline = [&](const std::vector<double>& points) {
            const size_t n = points.size() / 2;
            for (size_t k = 0; k < n; ++k)
                frame_outlines::add_line(strokes, points[2 * k], points[2 * k + 1], points[2 * ((k + 1) % n)],
                                         points[2 * ((k + 1) % n) + 1]);
        };
        outline(placed.box());
        outline(want_hitbox);
        outline(want_claw);
        for (const HitBoundsCall& call : HIT_BOUNDS_CALLS) {
            // The root at the call's place, its x axis turned counter-clockwise on the screen by the
            // angle and scaled by the x scale, its y axis up the screen scaled by the y scale; the body
            // keeps the root's matrix, the arm 12 px along it turns its axes by 90°.
            const double a = call.angle * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
            const Matrix root{call.xscale * cs, -call.yscale * sn, -call.xscale * sn, -call.yscale * cs,
                              call.x,           call.y};
            const auto [arm_x, arm_y] = root.place(12, 0);
            const Matrix arm_at{root.b, -root.a, root.d, -root.c, arm_x, arm_y};
            std::vector<double> body_points, claw_points;
            PlacedPoints call_placed;
            for (const auto& p : hitbox) call_placed.add(body_points, root, p);
            for (const auto& p : claw) call_placed.add(claw_points, arm_at, p);
            outline(call_placed.box());
            outline(body_points);
            outline(claw_points);
        }
        const frame_outlines::OutlineDifference d =
            frame_outlines::outline_difference(r.frame_path(BOUNDS_FRAME), strokes, 2.0, "green");
        ASSERT_TRUE(d.error.empty()) << d.error;
        EXPECT_GT(d.lit, 100);
        EXPECT_EQ(d.stray, 0) << "first green pixel away from the bounds at " << d.first_stray << " in " << r.folder;
        EXPECT_EQ(d.missing, 0) << "first bounds point without a green pixel at " << d.first_missing << " in " << r.folder;
    }
}

}  // namespace skeleton_dancer
