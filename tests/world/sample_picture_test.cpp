// tests/world/sample_picture_test.cpp: the bundled sample game played headless by the player binary, one
// chosen frame written as PNG and compared with PIL's composition of the game's own pictures at the
// positions its description gives, and its lines of text cut from the default font's atlas.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "assets/default_font.h"
#include "tests/support/python_run.h"

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// Whether the PNG file at `path` is written to its end (its last chunk, IEND, is there).
bool png_whole(const fs::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    static const unsigned char IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    unsigned char tail[12] = {};
    const bool whole = std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, f) == 12 &&
                       std::equal(tail, tail + 12, IEND);
    std::fclose(f);
    return whole;
}

// The field as the description lays it out, each sprite's first frame at its instance's position
// less its origin (the walker shows one of its two frames), the score and the time in black at
// (8, 6) and (240, 6), the 320 x 240 room shown twice as large in the window. The ghost has
// started to move (by fractions of a pixel) and is left out: the square it moves in is not
// compared. Sprite pixels must match exactly, the text's blended edges within 1; the frame's
// alpha follows the blend's alpha factors and is left out.
const char* const COMPOSE = R"(
import sys
from PIL import Image
src, shot, glyph_lists, atlas_path, aw, ah = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
atlas = Image.frombytes('L', (aw, ah), open(atlas_path, 'rb').read())
sprites, objects, instances, room = {}, {}, [], None
for line in open(src + '/game.txt'):
    w = line.split()
    keys = dict(k.split('=', 1) for k in w if '=' in k)
    if w and w[0] == 'sprite':
        sprites[w[1]] = (Image.open(src + '/' + w[2]).convert('RGBA'), int(keys.get('frames', 1)),
                         int(keys.get('origin_x', 0)), int(keys.get('origin_y', 0)))
    elif w and w[0] == 'object':
        objects[w[1]] = keys.get('sprite')
    elif w and w[0] == 'room':
        room = w[1]
    elif w and w[0] == 'instance' and room == 'field':
        instances.append((int(w[1]), int(w[2]), w[3]))
got = Image.open(shot).convert('RGBA')
ghost = (0, 24, 40, 64)
def frame(pose):
    im = Image.new('RGBA', (320, 240), (0x70, 0xC0, 0x70, 255))
    def put(picture, x, y):
        layer = Image.new('RGBA', im.size, (0, 0, 0, 0))
        layer.paste(picture, (x, y))
        im.alpha_composite(layer)
    for x, y, what in instances:
        if what == 'ghost' or not objects.get(what):
            continue
        picture, frames, ox, oy = sprites[objects[what]]
        fw = picture.size[0] // frames
        f = pose % frames
        put(picture.crop((fw * f, 0, fw * f + fw, picture.size[1])), x - ox, y - oy)
    for glyphs, (pen, top) in zip(glyph_lists.split('|'), ((8, 6), (240, 6))):
        for row in glyphs.strip().split(';'):
            gx, gy, gw, gh, shift, offset = map(int, row.split())
            if gw > 0 and gh > 0:
                cell = Image.new('RGBA', (gw, gh), (0, 0, 0, 0))
                cell.putalpha(atlas.crop((gx, gy, gx + gw, gy + gh)))
                put(cell, pen + offset, top)
            pen += shift
    return im.resize((640, 480), Image.NEAREST)
for pose in (0, 1):
    want = frame(pose)
    worst = 0
    for y in range(480):
        for x in range(640):
            if ghost[0] * 2 <= x < ghost[2] * 2 and ghost[1] * 2 <= y < ghost[3] * 2:
                continue
            p, q = got.getpixel((x, y)), want.getpixel((x, y))
            worst = max(worst, max(abs(a - b) for a, b in zip(p[:3], q[:3])))
    print(pose, got.size[0], got.size[1], worst)
)";

std::string player_binary()
{
    fs::path p = fs::path(env_or("PLAYER_BINARY_DIR", ".")) / "player";
    return fs::is_regular_file(p) ? p.string() : "";
}

TEST(SamplePicture, ChosenFrameEqualsPilCompositionOfItsPictures)
{
    const std::string binary = player_binary();
    const fs::path game = fs::path(env_or("PLAYER_BINARY_DIR", ".")) / "sample" / "game.dat";
    if (binary.empty() || !fs::is_regular_file(game)) GTEST_SKIP() << "needs the player and the sample game";
    const std::string dir = make_temp_dir("sample_picture");
    const fs::path shot = fs::path(dir) / "frame3.png";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::FILE* f = std::fopen((dir + "/out.txt").c_str(), "w");
        if (f) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("PLAYER_FRAME_PNG", (dir + ":3").c_str(), 1);
        execl(binary.c_str(), binary.c_str(), "-game", game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A loaded machine gets a minute; the player is asked to end once the frame is written whole.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < give_up && !png_whole(shot)) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    std::string log;
    run_command("cat '" + dir + "/out.txt'", log);
    ASSERT_TRUE(fs::exists(shot)) << log;

    // The glyphs of the two texts of the third step, from the default font's atlas.
    std::ostringstream glyphs;
    const std::string texts[] = {"Score: 0", "Time: 60"};
    for (const std::string& text : texts) {
        glyphs << (&text == texts ? "" : "|");
        for (size_t k = 0; k < text.size(); ++k)
            for (int i = 0; i < g_default_font_glyph_count; ++i)
                if (g_default_font_glyphs[i].ch == unsigned(text[k])) {
                    const DefaultFontGlyph& g = g_default_font_glyphs[i];
                    glyphs << (k ? ";" : "") << g.x << ' ' << g.y << ' ' << g.width << ' ' << g.height << ' '
                           << g.shift << ' ' << g.offset;
                }
    }
    const std::string atlas = dir + "/atlas.bin";
    ASSERT_TRUE(write_file_bytes(atlas, g_default_font_atlas,
                                 size_t(g_default_font_atlas_width) * size_t(g_default_font_atlas_height)));
    std::string out;
    ASSERT_TRUE(python_run_code(COMPOSE,
                                {env_or("PLAYER_SOURCE_DIR", ".") + "/tools/sample", shot.string(), glyphs.str(), atlas,
                                 std::to_string(g_default_font_atlas_width), std::to_string(g_default_font_atlas_height)},
                                out))
        << out;
    // One of the walker's two frames gives the picture (within 1 at the text's edges).
    int pose = 0, w = 0, h = 0, worst = 0, best = 1000;
    std::istringstream in(out);
    while (in >> pose >> w >> h >> worst) {
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        best = std::min(best, worst);
    }
    EXPECT_LE(best, 1) << out << log;
}

}  // namespace
