// tests/games/native_entry_points_game_test.cpp: the player's entry points for native code. The
// built player exports every one of them (nm lists each in its dynamic symbol table, whether or not
// anything in the player calls it), and a game whose extension library names them as undefined
// symbols loads that library and, through them, draws a sprite (the frame equals PIL's picture) and
// calls one of its own scripts (the script's and the library's printed results).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace fs = std::filesystem;

namespace {

using game_listing::GameText;

// The functions a native library may call in the player: the drawing family's fixed-parameter
// functions; the calls of built-ins, scripts and extension functions, variable reads and
// with-blocks; the plain-argument maths and random draws.
const char* const ENTRY_POINTS[] = {
    "native_colour_get_red", "native_colour_get_green", "native_colour_get_blue", "native_colour_make_rgb",
    "native_gpu_set_blend_mode", "native_draw_set_font", "native_draw_set_halign", "native_draw_set_valign",
    "native_draw_sprite", "native_draw_sprite_ext", "native_draw_sprite_part", "native_draw_text",
    "native_draw_text_colour", "native_draw_text_ext_colour", "native_draw_text_transformed",
    "native_draw_text_transformed_colour", "native_draw_text_ext_transformed_colour", "native_surface_set_target",
    "native_window_set_caption",
    "native_call_extension", "native_call_builtin", "native_call_script", "native_variable_get",
    "native_with_begin", "native_with_next", "native_with_end",
    "math_abs_plain", "math_sign_plain", "math_angle_scale", "math_direction_2d", "math_polar_x_plain",
    "math_polar_y_plain", "math_max_values", "math_min_values",
    "random_int64_below", "random_real_plain", "random_real_range_plain", "random_int_plain",
    "random_int_range_plain",
};

// The functions the player's dynamic symbol table defines.
std::set<std::string> exported_functions(const std::string& binary)
{
    std::string out;
    EXPECT_TRUE(run_command("nm -D --defined-only '" + binary + "'", out)) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        if (type == "T") names.insert(name);
    return names;
}

// Every function a header of the product marks NATIVE_EXPORT (the name before the first '(' of the
// marked line).
std::set<std::string> marked_functions()
{
    static const std::regex marked(R"(^NATIVE_EXPORT\s[^(]*?\b(\w+)\s*\()");
    std::set<std::string> names;
    const fs::path root = source_path("");
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || folder == "tests" || folder.rfind("build", 0) == 0 || folder[0] == '.') continue;
        for (const fs::directory_entry& f : fs::recursive_directory_iterator(top.path())) {
            if (f.path().extension() != ".h") continue;
            std::ifstream in(f.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, marked)) names.insert(m[1]);
        }
    }
    return names;
}

TEST(NativeEntryPointsGame, ThePlayerExportsEveryEntryPoint)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::set<std::string> exported = exported_functions(game_player_binary());
    for (const char* name : ENTRY_POINTS) EXPECT_TRUE(exported.count(name)) << name << " is not exported";
    const std::set<std::string> marked = marked_functions();
    EXPECT_GE(marked.size(), std::size(ENTRY_POINTS)) << "the headers' marks were not found";
    for (const std::string& name : marked) EXPECT_TRUE(exported.count(name)) << name << " is marked, not exported";
    // Only the entry points: the rest of the player stays out of the dynamic symbol table.
    for (const std::string& name : exported)
        EXPECT_EQ(name.find("script_call"), std::string::npos) << name << " is exported";
}

// The frame: the picture at (10, 10) and its red channel alone at (26, 10) on the room's colour.
const char* const CHECK = R"(
import sys
import numpy as np
from PIL import Image
got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
pic = Image.open(sys.argv[2]).convert('RGB')
red = Image.merge('RGB', (pic.getchannel('R'), Image.new('L', pic.size), Image.new('L', pic.size)))
img = Image.new('RGB', (64, 32), (0x10, 0x20, 0x30))
img.paste(pic, (10, 10))
img.paste(red, (26, 10))
want = np.asarray(img).astype(int)
bad = np.argwhere(np.abs(got - want).max(axis=2) > 1)
print(len(bad), bad[:3].tolist())
)";

TEST(NativeEntryPointsGame, ALibraryDrawsASpriteAndCallsAScriptThroughThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const fs::path library = fs::path(game_player_binary()).parent_path() / "tests" / "native_entry_library.so";
    ASSERT_TRUE(fs::exists(library)) << "build the native_entry_library target first: " << library;
    const std::string dir = make_temp_dir("native_entry_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files["pic.png"] = picture;
    options.frames = {2};

    GameText game("name=native_entry width=64 height=32 systems=1");
    game.script("twice", 1, "debug_message('script got ' + string(argument0)); return argument0 * 2;");
    game.constant("twice_index", 0);
    game.code("create", "global.steps = 0; debug_message('library got ' + string(entry_call_script(twice_index, 21)));");
    game.code("step", "global.steps += 1; if (global.steps == 3) game_end();");
    game.code("draw", "entry_draw(pic, 10, 10);");
    game.lines("sprite pic pic.png\n"
               "extension entry " + library.string() + "\n"
               "extension_function entry_draw args=real,real,real\n"
               "extension_function entry_call_script args=real,real\n"
               "object ctl\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
               "room only width=64 height=32 colour=0x302010\ninstance 0 0 ctl");
    const GameResult r = game_play("native_entry", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("script got "), std::vector<std::string>{"21"}) << r.describe();
    EXPECT_EQ(r.lines_after("library got "), std::vector<std::string>{"42"}) << r.describe();
    ASSERT_TRUE(python_run_code(CHECK, {r.frame_path(2), dir + "/pic.png"}, out)) << out;
    EXPECT_EQ(out, "0 []\n");
}

}  // namespace
