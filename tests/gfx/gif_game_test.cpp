// tests/gfx/gif_game_test.cpp: a written game (newer systems) whose byte code fills surfaces with
// PIL-made pictures through buffer_set_surface, records them in both colour modes and writes one
// recording to a file and one to a buffer that it saves; PIL and giftext read both files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/room_store.h"
#include "gfx/gif_recording.h"
#include "io/buffer_builtins.h"
#include "io/buffer_hooks.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "tests/io/buffer_folders.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/rooms/room_instances.h"

namespace {

constexpr int32_t W = 48, H = 32, FRAMES = 3;

// Three test surfaces of W x H pixels, written by buffer_set_surface and read back by the recorder.
std::map<int32_t, std::vector<uint32_t>>& surfaces()
{
    static std::map<int32_t, std::vector<uint32_t>> list;
    return list;
}
bool surface_size(int32_t id, int32_t& w, int32_t& h)
{
    if (!surfaces().count(id)) return false;
    w = W;
    h = H;
    return true;
}
uint32_t* surface_read(int32_t id)
{
    auto it = surfaces().find(id);
    if (it == surfaces().end()) return nullptr;
    auto* copy = static_cast<uint32_t*>(std::malloc(it->second.size() * 4));
    std::memcpy(copy, it->second.data(), it->second.size() * 4);
    return copy;
}
void surface_write(int32_t id, const uint32_t* pixels)
{
    auto it = surfaces().find(id);
    if (it != surfaces().end()) std::memcpy(it->second.data(), pixels, it->second.size() * 4);
}

// The create event: for each picture i: b = buffer_load("pic<i>.rgba"); buffer_set_surface(b, i,
// 0, 0, 0). Then q = gif_open(W, H) with a quantised frame per surface (delays 4, 10, 25) and
// gif_save(q, "game.gif"); f = gif_open(W, H, white) with fixed-cube frames, g = gif_save_buffer(f),
// buffer_save(g, "game_buffer.gif"). Reports the handles, the add-frame results and the saves.
std::string game_text()
{
    std::string code = R"(
header name=Buffers systems=2 rooms=0
function buffer_load
function buffer_set_surface
function buffer_save
function gif_open
function gif_add_frame
function gif_save
function gif_save_buffer
function test_report
function test_game_end
asm
.global b
.global q
.global f
.global g
.code create
)";
    auto num = [](double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; };
    for (int i = 0; i < FRAMES; ++i) {
        code += "push.s \"pic" + std::to_string(i) + ".rgba\"\nconv.s.v\ncall.i buffer_load 1\npop.v.v global.b\n";
        code += num(0) + num(0) + num(0) + num(i) + "push.v global.b\ncall.i buffer_set_surface 5\ndiscard.v\n";
    }
    code += num(H) + num(W) + "call.i gif_open 2\npop.v.v global.q\npush.v global.q\ncall.i test_report 1\ndiscard.v\n";
    code += num(0xFFFFFF) + num(H) + num(W) + "call.i gif_open 3\npop.v.v global.f\n";
    const int delays[FRAMES] = {4, 10, 25};
    for (int i = 0; i < FRAMES; ++i) {
        code += num(delays[i]) + num(i) + "push.v global.q\ncall.i gif_add_frame 3\ncall.i test_report 1\ndiscard.v\n";
        code += num(0) + num(0) + num(0) + num(delays[i]) + num(i) +
                "push.v global.f\ncall.i gif_add_frame 6\ncall.i test_report 1\ndiscard.v\n";
    }
    code += "push.s \"game.gif\"\nconv.s.v\npush.v global.q\ncall.i gif_save 2\ncall.i test_report 1\ndiscard.v\n";
    code += "push.v global.f\ncall.i gif_save_buffer 1\npop.v.v global.g\n";
    code += "push.s \"game_buffer.gif\"\nconv.s.v\npush.v global.g\ncall.i buffer_save 2\ndiscard.v\n";
    code += "call.i test_game_end 0\ndiscard.v\nexit.i\nend\n";
    code += "object writer\nevent create 0 create\nroom only speed=30\ninstance 0 0 writer\n";
    return code;
}

class GifGame : public BufferFolders {
protected:
    BufferHooks saved_hooks;
    void SetUp() override
    {
        BufferFolders::SetUp();
        // As after the shut-down of an earlier game: this load registers the families of its own
        // systems (the GIF family is the newer systems').
        constants_free();
        builtins_free();
        saved_hooks = g_buffer_hooks;
        // Mechanism test: the surfaces are fakes held in memory, standing in for the installed surface reads
        // and writes.
        g_buffer_hooks.surface_size = surface_size;
        g_buffer_hooks.surface_read = surface_read;
        g_buffer_hooks.surface_write = surface_write;
        for (int i = 0; i < FRAMES; ++i) surfaces()[i].assign(size_t(W) * H, 0);
    }
    void TearDown() override
    {
        written_game::unload();
        gif_recordings_free_all();
        buffer_shutdown();
        g_buffer_hooks = saved_hooks;
        surfaces().clear();
        BufferFolders::TearDown();
    }
};

TEST_F(GifGame, RecordsSurfacesToFileAndBuffer)
{
    // PIL draws the pictures as RGBA bytes into the save folder, where buffer_load finds them.
    const char* make = R"PY(
import sys
from PIL import Image, ImageDraw
for i in range(3):
    im = Image.new('RGBA', (48, 32), (30 * i, 90, 220 - 50 * i, 255))
    d = ImageDraw.Draw(im)
    d.rectangle((5 + 8 * i, 6, 25 + 8 * i, 26), fill=(255, 200 - 60 * i, 0, 255))
    d.line((0, 0, 47, 31), fill=(255, 255, 255, 255), width=2)
    open('%s/pic%d.rgba' % (sys.argv[1], i), 'wb').write(im.tobytes())
)PY";
    std::string out;
    ASSERT_TRUE(python_run_code(make, {save}, out)) << out;

    ASSERT_TRUE(written_game::load(game_text())) << load_error_text();
    ASSERT_GE(builtin_find("gif_open"), 0);
    written_game::run(5);
    // Handle 0; six frames added; the file saved.
    EXPECT_EQ(written_game::reports(), (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "0"}));

    const char* check = R"PY(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    durations = []
    for i in range(im.n_frames):
        im.seek(i)
        durations.append(str(im.info.get('duration')))
    print(im.n_frames, im.info.get('loop'), ','.join(durations))
)PY";
    const std::string file = save + "/game.gif", buffer_file = save + "/game_buffer.gif";
    ASSERT_TRUE(python_run_code(check, {file, buffer_file}, out)) << out;
    EXPECT_EQ(out, "3 0 40,100,250\n3 0 40,100,250\n");
    // The fixed-cube frames show each picture mapped to the cube's colours.
    const char* cube = R"PY(
import sys, math
from PIL import Image
im = Image.open(sys.argv[1] + '/game_buffer.gif')
bad = 0
for i in range(3):
    im.seek(i)
    got = im.convert('RGB').tobytes()
    src = open('%s/pic%d.rgba' % (sys.argv[1], i), 'rb').read()
    for p in range(48 * 32):
        r, g, b = src[p * 4], src[p * 4 + 1], src[p * 4 + 2]
        want = (math.floor((math.floor(r * 8 / 256) + 0.5) * 255 / 8), math.floor((math.floor(g * 8 / 256) + 0.5) * 255 / 8),
                math.floor((math.floor(b * 4 / 256) + 0.5) * 255 / 4))
        if tuple(got[p * 3:p * 3 + 3]) != want:
            bad += 1
print(bad)
)PY";
    ASSERT_TRUE(python_run_code(cube, {save}, out)) << out;
    EXPECT_EQ(out, "0\n");
    for (const std::string& path : {file, buffer_file}) {
        std::string listing;
        ASSERT_TRUE(run_command("giftext '" + path + "'", listing)) << listing;
        size_t controls = 0, opaque = 0;
        for (size_t at = 0; (at = listing.find("GIF89 graphics control", at)) != std::string::npos; ++at) ++controls;
        for (size_t at = 0; (at = listing.find("Transparency on: no", at)) != std::string::npos; ++at) ++opaque;
        EXPECT_EQ(controls, 3u) << listing;
        EXPECT_EQ(opaque, 3u) << listing;
    }
}

}  // namespace
