// tests/games/described_game.h: listing pieces for described games. A game author's code is mostly
// calls of built-ins with constant or variable arguments, printed results and a step count that
// ends the game; these helpers write those pieces of an `asm` block, and `described_game` puts a
// header, the declared functions (every name the listing calls), the listing and the world
// statements together.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_run.h"

namespace described {

/// Listing text that leaves one value on the stack.
struct Value {
    std::string code;
};

/// A real constant.
inline Value num(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return {std::string("push.d ") + text + "\nconv.d.v\n"};
}

/// A text constant (no double quotes inside).
inline Value str(const std::string& s) { return {"push.s \"" + s + "\"\nconv.s.v\n"}; }

/// A variable: `self.x`, `global.score`, `local.n`.
inline Value ref(const std::string& r) { return {"push.v " + r + "\n"}; }

/// The result of calling `name` with `args` (the first argument pushed last).
inline Value call_value(const std::string& name, const std::vector<Value>& args = {})
{
    std::string s;
    for (auto it = args.rbegin(); it != args.rend(); ++it) s += it->code;
    return {s + "call.i " + name + " " + std::to_string(args.size()) + "\n"};
}

/// A call whose result is dropped.
inline std::string call(const std::string& name, const std::vector<Value>& args = {})
{
    return call_value(name, args).code + "discard.v\n";
}

/// Stores a value in a variable.
inline std::string assign(const std::string& r, const Value& v) { return v.code + "pop.v.v " + r + "\n"; }

/// Adds `by` to a variable.
inline std::string add_to(const std::string& r, double by)
{
    return "push.v " + r + "\n" + num(by).code + "add.v.v\npop.v.v " + r + "\n";
}

/// Prints "<prefix><value as text>" on the debug channel (one output line).
inline std::string print(const std::string& prefix, const Value& v)
{
    return str(prefix).code + call_value("string", {v}).code + "add.v.v\ncall.i debug_message 1\ndiscard.v\n";
}

/// Prints the values separated by spaces after the prefix.
inline std::string print_all(const std::string& prefix, const std::vector<Value>& values)
{
    std::string s = str(prefix).code;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += str(" ").code + "add.v.v\n";
        s += call_value("string", {values[i]}).code + "add.v.v\n";
    }
    return s + "call.i debug_message 1\ndiscard.v\n";
}

/// Runs `then` when the variable equals `n` (labels are made unique by `label`).
inline std::string when_equal(const std::string& r, double n, const std::string& then, const std::string& label)
{
    return "push.v " + r + "\n" + num(n).code + "cmp.v.v ne\nbt " + label + "\n" + then + label + ":\n";
}

/// Counts the calls in `r` (starting from an unset variable is not allowed: set it to 0 first)
/// and ends the game on the `n`th.
inline std::string count_and_end(const std::string& r, int n, const std::string& label = "counted_end")
{
    return add_to(r, 1) + when_equal(r, n, call("game_end"), label);
}

/// `function` lines for every name the listing calls with call.i, in first-use order.
inline std::string functions_of(const std::string& listing)
{
    std::istringstream in(listing);
    std::string line, out;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, name;
        words >> op >> name;
        if (op != "call.i" || name.empty() || (name[0] >= '0' && name[0] <= '9')) continue;
        if (seen.insert(name).second) out += "function " + name + "\n";
    }
    return out;
}

/// A whole description: the header line(s), the functions the listing calls, a `builtin` line
/// when `builtins` is not empty, the listing, then the world statements.
inline std::string described_game(const std::string& header, const std::string& builtins, const std::string& listing,
                                  const std::string& world)
{
    std::string d = header + "\n" + functions_of(listing);
    if (!builtins.empty()) d += "builtin " + builtins + "\n";
    return d + "asm\n" + listing + "end\n" + world;
}

/// Files made by a python program (PIL pictures, sox sounds): `code` runs with a new folder as
/// its first argument and writes `names` there; answers name -> bytes for GameOptions.files, or
/// an empty map with `log` set when the program failed or a file is missing.
inline std::map<std::string, std::string> files_made_by_python(const std::string& code,
                                                               const std::vector<std::string>& names, std::string& log)
{
    const std::string dir = make_temp_dir("described-files");
    if (!python_run_code(code, {dir}, log)) return {};
    std::map<std::string, std::string> files;
    for (const std::string& n : names) {
        const std::vector<unsigned char> b = read_file_bytes(dir + "/" + n);
        if (b.empty()) {
            log += "\nmissing " + n;
            return {};
        }
        files[n] = std::string(b.begin(), b.end());
    }
    return files;
}

/// Copies a played game's folder into the folder DESCRIBED_GAME_KEEP names, when it is set, to
/// look at its frames and sound after the test (the game's own folder is removed at exit).
inline void keep_for_inspection(const std::string& folder)
{
    const char* keep = std::getenv("DESCRIBED_GAME_KEEP");
    if (!keep || !*keep) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path to = fs::path(keep) / fs::path(folder).filename();
    fs::create_directories(to, ec);
    fs::copy(folder, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
}

/// How a frame differs from a model picture: the largest difference of a colour channel (alpha
/// left out: it follows the blend's alpha factors), the pixels that differ by more than `allowed`
/// and the first of them; `error` is set when a picture is missing or the sizes differ.
struct PictureDifference {
    int worst = 0, count = 0, first_x = -1, first_y = -1;
    std::string error;
};

inline PictureDifference picture_difference(const std::string& frame, const std::string& model, int allowed)
{
    static const char* const COMPARE = R"(
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGB')
b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size:
    print('error sizes %s %s' % (a.size, b.size)); sys.exit(0)
allowed = int(sys.argv[3])
worst, count, first = 0, 0, (-1, -1)
w = a.size[0]
for i, (p, q) in enumerate(zip(a.getdata(), b.getdata())):
    d = max(abs(x - y) for x, y in zip(p, q))
    worst = max(worst, d)
    if d > allowed:
        if count == 0: first = (i % w, i // w)
        count += 1
print(worst, count, first[0], first[1])
)";
    PictureDifference d;
    keep_for_inspection(std::filesystem::path(frame).parent_path().string());
    std::string out;
    if (!python_run_code(COMPARE, {frame, model, std::to_string(allowed)}, out)) {
        d.error = out.empty() ? "the comparison failed" : out;
        return d;
    }
    std::istringstream in(out);
    if (out.rfind("error", 0) == 0 || !(in >> d.worst >> d.count >> d.first_x >> d.first_y)) d.error = out;
    return d;
}

}  // namespace described
