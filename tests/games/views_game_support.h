// tests/games/views_game_support.h: small writers of byte-code listings for the view and drawing
// games (values pushed, built-ins called, lines printed), the "function" lines a listing needs, and
// the comparison of a frame the player wrote with a picture a python model draws.
#pragma once

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_run.h"

namespace views_games {

/// A real pushed as a value.
inline std::string num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", v);
    return text;
}

/// A text pushed as a value.
inline std::string text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

/// A variable pushed as a value (self.x, global.n, ...).
inline std::string get(const std::string& ref) { return "push.v " + ref + "\n"; }

/// The value of a call (arguments pushed last first).
inline std::string call(const std::string& function, const std::vector<std::string>& args = {})
{
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out + "call.i " + function + " " + std::to_string(args.size()) + "\n";
}

/// A call whose value is dropped.
inline std::string run(const std::string& function, const std::vector<std::string>& args = {})
{
    return call(function, args) + "discard.v\n";
}

inline std::string set(const std::string& ref, const std::string& value) { return value + "pop.v.v " + ref + "\n"; }

/// debug_message of the label followed by each value's text, space separated.
inline std::string print(const std::string& label, const std::vector<std::string>& values)
{
    std::string out = text(label);
    for (const std::string& v : values) out += text(" ") + "add.v.v\n" + call("string", {v}) + "add.v.v\n";
    return out + "call.i debug_message 1\ndiscard.v\n";
}

/// Adds 1 to the counter; at `n` the game ends. `label` must be unique in the code.
inline std::string end_at(const std::string& counter, int n, const std::string& label)
{
    return set(counter, get(counter) + num(1) + "add.v.v\n") + get(counter) + num(n) + "cmp.v.v lt\nbt " + label +
           "\n" + run("game_end") + label + ":\n";
}

/// "function NAME" for every built-in the listing calls, and for string and debug_message.
inline std::string functions_of(const std::string& listing)
{
    std::set<std::string> names = {"string", "debug_message", "game_end"};
    std::istringstream in(listing);
    std::string word;
    while (in >> word)
        if (word == "call.i" && in >> word) names.insert(word);
    std::string out;
    for (const std::string& n : names) out += "function " + n + "\n";
    return out;
}

/// The bytes of a PNG of one colour, made by PIL.
inline std::string solid_png(int width, int height, int r, int g, int b, int a = 255)
{
    const std::string dir = make_temp_dir("views_png_");
    std::ostringstream code;
    code << "from PIL import Image\nImage.new('RGBA', (" << width << ", " << height << "), (" << r << ", " << g << ", "
         << b << ", " << a << ")).save('" << dir << "/p.png')\n";
    std::string out;
    if (!python_run_code(code.str(), {}, out)) return "";
    const std::vector<unsigned char> bytes = read_file_bytes(dir + "/p.png");
    return std::string(bytes.begin(), bytes.end());
}

/// Runs python `model` (which defines `want`, an H x W x 3 uint8 numpy array, from the names
/// `np`, `Image` and `ImageDraw`) and compares it with the RGB of the frame at `frame`. Answers
/// "" when they agree, else a description of where they differ; `tolerance` allows that much
/// difference per channel.
inline std::string frame_differs(const std::string& frame, const std::string& model, int tolerance = 0)
{
    const std::string code = "import sys\nimport numpy as np\nfrom PIL import Image, ImageDraw\n" + model +
                             "\ngot = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                             "want = np.asarray(want).astype(int)\n"
                             "if got.shape != want.shape:\n"
                             "    print('shape', got.shape, want.shape); sys.exit(0)\n"
                             "bad = np.argwhere(np.abs(got - want).max(axis=2) > " +
                             std::to_string(tolerance) +
                             ")\n"
                             "if len(bad):\n"
                             "    y, x = bad[0]\n"
                             "    print('%d pixels differ, first at (%d, %d): got %s want %s' % (len(bad), x, y, "
                             "list(got[y, x]), list(want[y, x])))\n";
    std::string out;
    if (!python_run_code(code, {frame}, out)) return "python failed: " + out;
    return out;
}

}  // namespace views_games
