// tests/games/game_pictures.h: files and pictures around a played game: pictures and sounds made
// by a python program for a game's folder, a small picture of distinct colours, a frame compared
// with a model picture, and a played game's folder kept for inspection.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_run.h"

namespace game_pictures {

/// Files made by a python program (PIL pictures, sox sounds): `code` runs with a new folder as
/// its first argument and writes `names` there; answers name -> bytes for GameOptions.files, or
/// an empty map with `log` set when the program failed or a file is missing.
inline std::map<std::string, std::string> files_made_by_python(const std::string& code,
                                                               const std::vector<std::string>& names, std::string& log)
{
    const std::string dir = make_temp_dir("game-files");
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

/// Writes a 6 x 4 PNG of distinct opaque colours to `path` with PIL, pixel (x, y) being
/// (40x + 20, 60y + 10, 200 - 30x), and answers its bytes for GameOptions.files; empty, with
/// `log` set, when PIL failed.
inline std::string distinct_colours_png(const std::string& path, std::string& log)
{
    static const char* const PICTURE = R"(
import sys
from PIL import Image
img = Image.new('RGBA', (6, 4))
for y in range(4):
    for x in range(6):
        img.putpixel((x, y), (40 * x + 20, 60 * y + 10, 200 - 30 * x, 255))
img.save(sys.argv[1])
)";
    if (!python_run_code(PICTURE, {path}, log)) return {};
    const std::vector<unsigned char> b = read_file_bytes(path);
    if (b.empty()) log += "\nmissing " + path;
    return std::string(b.begin(), b.end());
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

}  // namespace game_pictures
