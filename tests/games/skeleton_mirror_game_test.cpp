// tests/games/skeleton_mirror_game_test.cpp: skeleton dancers placed facing the other way, as a game
// author flips a character in the room: the slots under a point and a precise point collision find
// the same parts of a mirrored (x scale -1), a flipped (y scale -1) and a turned-over (both -1)
// dancer as of one drawn as made, each at its own mirrored places; a hand-drawn L-shaped hit box is
// found in both of its legs and its corner, and not in the notch between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;

// The dancer: one root bone; a torso region (16 x 24, its centre 10 px ahead of the root), an arm
// mesh of two triangles ahead of it and above the root's line (x 20..36, y 4..12 in the skeleton's
// own y-up frame), and a bounding polygon around the torso (x 0..22, y -14..14), drawn in that
// order.
const char* const DANCER_FILES = R"(
import json, sys
from PIL import Image
d = sys.argv[1]
Image.new('RGBA', (32, 32), (200, 120, 40, 255)).save(d + '/dancer.png')
open(d + '/dancer.atlas', 'w').write('\ndancer.png\nsize: 32, 32\nformat: RGBA8888\nfilter: Nearest, Nearest\n'
    'repeat: none\ntorso\n  rotate: false\n  xy: 0, 0\n  size: 16, 24\n  orig: 16, 24\n  offset: 0, 0\n  index: -1\n'
    'arm\n  rotate: false\n  xy: 16, 0\n  size: 16, 8\n  orig: 16, 8\n  offset: 0, 0\n  index: -1\n')
json.dump({
    'skeleton': {'width': 80, 'height': 40},
    'bones': [{'name': 'root'}],
    'slots': [{'name': 'torso', 'bone': 'root', 'attachment': 'torso'},
              {'name': 'arm', 'bone': 'root', 'attachment': 'arm'},
              {'name': 'hitbox', 'bone': 'root', 'attachment': 'hitbox'}],
    'skins': {'default': {
        'torso': {'torso': {'type': 'region', 'x': 10, 'y': 0, 'width': 16, 'height': 24}},
        'arm': {'arm': {'type': 'mesh', 'width': 16, 'height': 8, 'hull': 4, 'uvs': [0, 1, 1, 1, 1, 0, 0, 0],
                        'triangles': [0, 1, 2, 2, 3, 0], 'vertices': [20, 4, 36, 4, 36, 12, 20, 12]}},
        'hitbox': {'hitbox': {'type': 'bounding_polygon', 'vertex_count': 4,
                              'vertices': [0, -14, 22, -14, 22, 14, 0, 14]}}}},
    'animations': {'stand': {}},
}, open(d + '/dancer.json', 'w'))
# The same torso with an L-shaped hit box: a leg up the back (x 0..10) and a foot ahead along the
# bottom (y -14..-4), the notch between them at x 10..22, y -4..14.
json.dump({
    'skeleton': {'width': 80, 'height': 40},
    'bones': [{'name': 'root'}],
    'slots': [{'name': 'torso', 'bone': 'root', 'attachment': 'torso'},
              {'name': 'hitbox', 'bone': 'root', 'attachment': 'hitbox'}],
    'skins': {'default': {
        'torso': {'torso': {'type': 'region', 'x': 10, 'y': 0, 'width': 16, 'height': 24}},
        'hitbox': {'hitbox': {'type': 'bounding_polygon', 'vertex_count': 6,
                              'vertices': [0, -14, 22, -14, 22, -4, 10, -4, 10, 14, 0, 14]}}}},
    'animations': {'stand': {}},
}, open(d + '/boot.json', 'w'))
)";

// Each dancer, once it has been drawn, probes four places of its own skeleton, given in the
// skeleton's frame (x ahead, y up) and placed through its scales: what `skeleton_slots_under_point`
// lists there (topmost first) and whether a precise `collision_point` meets the dancer there. The
// arm's places keep off the diagonal its two triangles share.
std::string dancer_game(const char* skeleton, const char* probes)
{
    return game_listing::GameText("name=dancers width=240 height=220")
        .builtins("x y id scale_x scale_y")
        .script("probe", 3,
                "var px = x + scale_x * argument1, py = y - scale_y * argument2;\n"
                "skeleton_slots_under_point(px, py, global.slots);\n"
                "var found = '';\n"
                "for (var k = 0; k < ds_list_size(global.slots); k++) found += ds_list_find_value(global.slots, k) + ' ';\n"
                "var hit = collision_point(px, py, dancer, true, false);\n"
                "debug_message('probe ' + string(scale_x) + ' ' + string(scale_y) + ' ' + argument0 + ' [' +\n"
                "              found + '] ' + string(hit == id));\n")
        .code("director_create", "global.t = 0; global.slots = ds_list_create();")
        .code("director_step", "global.t += 1; if (global.t == 3) game_end();")
        .code("dancer_create", "probed = false;")
        .code("dancer_step", "if (probed || global.t < 2) exit;\n"
                             "probed = true;\n"
                             + std::string(probes))
        .lines("skeleton_sprite puppet " + std::string(skeleton) + " dancer.atlas width=80 height=40 precise=1\n"
               "object director\nevent create 0 director_create\nevent step 0 director_step\n"
               "object dancer sprite=puppet\nevent create 0 dancer_create\nevent step 0 dancer_step\n"
               "room stage width=240 height=220 speed=30\n"
               "instance 0 0 director\n"
               "instance 60 60 dancer\n"
               "instance 180 60 dancer xscale=-1\n"
               "instance 60 160 dancer yscale=-1\n"
               "instance 180 160 dancer xscale=-1 yscale=-1\n")
        .text();
}

// Plays the four dancers of `skeleton` with the probes given and checks that each dancer, as made,
// mirrored, flipped and both, answers `answers` (one per probe, in order).
void expect_probes(const char* skeleton, const char* probes, const std::vector<const char*>& answers)
{
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(DANCER_FILES, {"dancer.png", "dancer.atlas", skeleton}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    const GameResult r = game_play("skeleton_mirror", dancer_game(skeleton, probes), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> expected;
    for (const char* scales : {"1 1", "-1 1", "1 -1", "-1 -1"})
        for (const char* answer : answers) expected.push_back(std::string(scales) + " " + answer);
    EXPECT_EQ(r.lines_after("probe "), expected) << r.describe();
}

TEST(SkeletonMirrorGame, MirroredAndFlippedDancersArePickedAtTheirMirroredPlaces)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    expect_probes("dancer.json", "probe('torso', 10, 6); probe('arm', 30, 7); probe('behind', -10, 6); probe('below', 30, -7);\n",
                  {"torso [hitbox torso ] 1", "arm [arm ] 0", "behind [] 0", "below [] 0"});
}

// The hit box is concave: the slots under a point find it wherever the precise point collision of
// the same dancer does, in the leg, the corner and the foot, as made, mirrored and flipped; the
// notch is outside both (the torso region covers it).
TEST(SkeletonMirrorGame, AnLShapedHitBoxIsFoundInBothLegsAndNotInItsNotch)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    expect_probes("boot.json", "probe('leg', 5, 13); probe('corner', 5, -9); probe('foot', 20, -9); probe('notch', 16, 6);\n",
                  {"leg [hitbox ] 1", "corner [hitbox torso ] 1", "foot [hitbox ] 1", "notch [torso ] 0"});
}

}  // namespace
