// tests/gfx/gif_recording_test.cpp: GIF recording through its built-ins over test surfaces: the
// recording table, the fixed cube against python3's formulas, the quantiser's sampling, the
// written files as PIL and giftext read them, quantised pictures against PIL's quantize(256), and
// the failure handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/colour_cube.h"
#include "gfx/gif_recording.h"
#include "gfx/neuquant.h"
#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "io/buffer_table.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "tests/io/buffer_folders.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace {

// Test surfaces: id -> pixels (red in the low byte).
struct TestSurface {
    int32_t w = 0, h = 0;
    // Must hold w * h entries, row after row: the size hook reports w and h while the read hook
    // copies pixels.size() words, and nothing checks that the two agree.
    std::vector<uint32_t> pixels;
};
// One map for the whole process, built at the first call. The two hooks and the test bodies share
// it, so the fixture clears it before and after each case.
std::map<int32_t, TestSurface>& surfaces()
{
    static std::map<int32_t, TestSurface> list;
    return list;
}
// Makes the read hook return null while the size hook still answers, so that a read-back can fail
// on a surface that exists.
bool fail_read = false;

bool test_surface_size(int32_t id, int32_t& w, int32_t& h)
{
    auto it = surfaces().find(id);
    // An unknown id leaves w and h untouched; the caller has just the false to go by.
    if (it == surfaces().end()) return false;
    w = it->second.w;
    h = it->second.h;
    return true;
}
uint32_t* test_surface_read(int32_t id)
{
    auto it = surfaces().find(id);
    if (it == surfaces().end() || fail_read) return nullptr;
    // A new malloc block per call, so the recorder never holds a pointer into the map. The test
    // keeps no record of the block, which leaves freeing it to the caller.
    auto* copy = static_cast<uint32_t*>(std::malloc(it->second.pixels.size() * 4));
    std::memcpy(copy, it->second.pixels.data(), it->second.pixels.size() * 4);
    return copy;
}

class GifRecorder : public BufferFolders {
protected:
    // The hook table is global and outlives the case; TearDown puts this copy back so that later
    // tests do not call into these fakes.
    BufferHooks saved_hooks;
    void SetUp() override
    {
        BufferFolders::SetUp();
        saved_hooks = g_buffer_hooks;
        // Mechanism test: the surfaces are fakes held in memory, standing in for the installed surface reads
        // and writes.
        g_buffer_hooks.surface_size = test_surface_size;
        g_buffer_hooks.surface_read = test_surface_read;
        surfaces().clear();
        fail_read = false;
    }
    void TearDown() override
    {
        // Recordings go first because each one gives back its own buffer; the table is then
        // cleared of whatever else the case left.
        gif_recordings_free_all();
        buffer_table_free_all();
        g_buffer_hooks = saved_hooks;
        surfaces().clear();
        BufferFolders::TearDown();
    }

    // Calls a built-in as a script would, with self and other null, and returns its result as a
    // number. The arguments stay the caller's: they are released here once the built-in has
    // returned, so a text argument lives through the call.
    static double call(void (*fn)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*),
                       std::vector<ScriptValue> args)
    {
        // Starts as real 0, so a built-in that wrote no result would read as 0. Tests that expect
        // 0 therefore also look at the recording or the written file.
        ScriptValue result = script_values::real(0);
        fn(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (auto& a : args) value_release(&a);
        return value_as_real(&result);
    }
    static ScriptValue r(double d) { return script_values::real(d); }
    static double open(int w, int h) { return call(builtin_gif_open, {r(w), r(h)}); }
    // bg has red in the low byte: 0x0000FF is red, not blue.
    static double open(int w, int h, uint32_t bg) { return call(builtin_gif_open, {r(w), r(h), r(bg)}); }
    // With three arguments the frame is taken from the surface's corner and quantised, unless the
    // picture is too small for the quantiser.
    static double frame(int handle, int surface, int delay) { return call(builtin_gif_add_frame, {r(handle), r(surface), r(delay)}); }
    // x and y are where reading starts in the surface, not where the picture lands in the frame.
    // Mode 0 is the fixed cube, mode 1 the quantiser.
    static double frame(int handle, int surface, int delay, int x, int y, int mode)
    {
        return call(builtin_gif_add_frame, {r(handle), r(surface), r(delay), r(x), r(y), r(mode)});
    }
    static double save_file(int handle, const std::string& name)
    {
        return call(builtin_gif_save, {r(handle), script_values::text(name)});
    }
    // Answers the id of the buffer holding the finished file, or -1. On success the recording is
    // gone and the buffer is the caller's to destroy.
    static double save_buffer(int handle) { return call(builtin_gif_save_buffer, {r(handle)}); }
    // Needs a live handle and an existing frame; neither is checked. The reference points into
    // giflib's array, which can move when a frame is added, so take it after the last add.
    static SavedImage& saved_frame(int handle, int i) { return g_gif_handles[size_t(handle)]->gif->SavedImages[i]; }

    static void add_surface(int32_t id, int32_t w, int32_t h, std::vector<uint32_t> pixels)
    {
        surfaces()[id] = TestSurface{w, h, std::move(pixels)};
    }
    static std::vector<uint32_t> random_pixels(size_t n, uint32_t seed)
    {
        // A fixed seed gives the same pixels on every run, so a failure can be repeated. The alpha
        // byte is then forced to 255.
        std::mt19937 rng(seed);
        std::vector<uint32_t> p(n);
        for (auto& v : p) v = rng() | 0xFF000000u;
        return p;
    }
    // Loads an RGB picture file (written by python3) into a surface.
    static void surface_from_rgb_file(int32_t id, const std::string& path, int32_t w, int32_t h)
    {
        const std::vector<unsigned char> rgb = read_file_bytes(path);
        // A failed assertion leaves this helper but not the test that called it; the surface is
        // then not added.
        ASSERT_EQ(rgb.size(), size_t(w) * h * 3) << path;
        std::vector<uint32_t> px(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(rgb[i * 3]) | uint32_t(rgb[i * 3 + 1]) << 8 | uint32_t(rgb[i * 3 + 2]) << 16 | 0xFF000000u;
        add_surface(id, w, h, std::move(px));
    }
};

TEST_F(GifRecorder, EdgeCases)
{
    // Background colours map to the cube: red -> 224; white -> 255, whose colour is (239, 239, 223).
    const int red = int(open(100, 50, 0x0000FF));
    // The table starts empty, so the first handle is 0 and the next 1. These are assertions
    // because the lines below index the table with those numbers.
    ASSERT_EQ(red, 0);
    // Red 255 is level 255 * 8 / 256 = 7, green and blue are level 0, and red's level counts 32: 7
    // * 32 = 224.
    EXPECT_EQ(g_gif_handles[0]->gif->SBackGroundColor, 224);
    const int white = int(open(100, 50, 0xFFFFFF));
    ASSERT_EQ(white, 1);
    EXPECT_EQ(g_gif_handles[1]->gif->SBackGroundColor, 255);
    const GifColorType c = g_gif_handles[1]->gif->SColorMap->Colors[255];
    // A cube colour is the middle of its level: (7 + 0.5) * 255 / 8 = 239 for red and green, (3 +
    // 0.5) * 255 / 4 = 223 for blue, which has four levels.
    EXPECT_EQ(c.Red, 239);
    EXPECT_EQ(c.Green, 239);
    EXPECT_EQ(c.Blue, 223);

    // A fixed-cube frame wider than the surface beyond x keeps the background past its right edge.
    add_surface(0, 8, 8, std::vector<uint32_t>(64, 0xFF000000u));  // black: index 0
    const int wide = int(open(12, 4, 0xFFFFFF));
    // Reading starts at x = 2, so 8 - 2 = 6 columns come from the surface: columns 0 to 5 hold
    // black's index 0 and columns 6 to 11 the white background's 255.
    ASSERT_EQ(frame(wide, 0, 5, 2, 0, 0), 0);
    const SavedImage& f = saved_frame(wide, 0);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 12; ++col) EXPECT_EQ(f.RasterBits[row * 12 + col], col < 6 ? 0 : 255) << row << "," << col;

    // Sampling: 100 x 100 learns from 333 pixels with step 499 and decays every 3 samples;
    // 499 x 7 (3,493 pixels) steps by 491.
    const struct {
        int w, h, samples, step, interval;
    } sampling[] = {{100, 100, 333, 499, 3}, {499, 7, 116, 491, 1}, {640, 480, 10240, 499, 102}};
    // The sample count is the pixel count divided by the 30 given to neuquant_init, rounded down:
    // 10,000 / 30 = 333 and 3,493 / 30 = 116. The step must not divide the pixel count: 3,493 is 7
    // * 499, so 499 would keep returning to the same 7 pixels and 491 is taken.
    for (const auto& s : sampling) {
        NeuQuant q;
        neuquant_init(&q, 30);
        const std::vector<uint32_t> px = random_pixels(size_t(s.w) * s.h, 5);
        ASSERT_TRUE(neuquant_set_pixels(&q, px.data(), s.w, s.h));
        neuquant_learn(&q);
        EXPECT_EQ(q.learned_samples, s.samples) << s.w << "x" << s.h;
        EXPECT_EQ(q.learned_step, s.step) << s.w << "x" << s.h;
        EXPECT_EQ(q.learned_decay_interval, s.interval) << s.w << "x" << s.h;
        // Whole-number division: 333 / 3 = 111 decays, 116 / 1 = 116, and 10,240 / 102 = 100.
        EXPECT_EQ(q.learned_decays, s.samples / s.interval) << s.w << "x" << s.h;
    }
    // A count that is a multiple of both 499 and 491 falls through to 487, and one that is a
    // multiple of all three to 503.
    EXPECT_EQ(neuquant_step(499 * 491), 487);
    EXPECT_EQ(neuquant_step(499 * 491 * 487), 503);

    // 20 x 20 is recorded in both modes (the quantiser is too small for it: the cube serves).
    add_surface(1, 20, 20, random_pixels(400, 9));
    const int small = int(open(20, 20));
    // Three arguments ask for the quantiser, the next call for the cube; both frames must come out
    // the same.
    EXPECT_EQ(frame(small, 1, 1), 0);
    EXPECT_EQ(frame(small, 1, 1, 0, 0, 0), 0);
    ASSERT_EQ(g_gif_handles[size_t(small)]->gif->ImageCount, 2);
    for (int i = 0; i < 2; ++i) {
        const SavedImage& s = saved_frame(small, i);
        for (int p = 0; p < 400; ++p) {
            const uint32_t w = surfaces()[1].pixels[size_t(p)];
            ASSERT_EQ(s.RasterBits[p], colour_cube_index(uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)));
        }
        // Each frame carries the cube as its own colour map, not just the file's global one.
        EXPECT_EQ(s.ImageDesc.ColorMap->Colors[224].Red, 239);
    }

    // After a save the slot is empty and the next open reuses it.
    ASSERT_EQ(save_file(red, "first.gif"), 0);
    // The slot is set to null rather than removed, so the other handles keep their numbers. A
    // reused number then names a different recording.
    EXPECT_EQ(g_gif_handles[size_t(red)], nullptr);
    EXPECT_EQ(open(10, 10), red);

    // Handles never opened, out of range or negative answer -1 and write nothing.
    const int live = buffer_count_live();
    for (int h : {7, -1, 1000}) {
        EXPECT_EQ(save_file(h, "never.gif"), -1);
        EXPECT_EQ(save_buffer(h), -1);
        EXPECT_EQ(frame(h, 0, 1), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(save + "/never.gif"));
    // Would catch a save_buffer that made a buffer before it refused the handle.
    EXPECT_EQ(buffer_count_live(), live);
    // A missing surface answers -1.
    EXPECT_EQ(frame(white, 42, 1), -1);
}

TEST_F(GifRecorder, HandleTableGrowth)
{
    gif_recordings_free_all();
    EXPECT_EQ(handle_table_alloc_slot(), 0);
    EXPECT_EQ(g_gif_handles.size(), 1u);
    int dummies = 0;
    g_gif_handles.assign(4, nullptr);
    // A slot counts as taken when it is not null, so any address will do; these must never be used
    // as recordings.
    for (auto& slot : g_gif_handles) slot = reinterpret_cast<::GifRecording*>(&dummies);
    // A full table doubles from 4 to 8, and the first of the new slots, 4, is handed out.
    EXPECT_EQ(handle_table_alloc_slot(), 4);
    EXPECT_EQ(g_gif_handles.size(), 8u);
    g_gif_handles[2] = nullptr;
    // The lowest empty slot wins, ahead of the new ones at the end.
    EXPECT_EQ(handle_table_alloc_slot(), 2);
    // Must come before TearDown, which would otherwise free the placeholder pointers as if they
    // were recordings.
    g_gif_handles.clear();
}

TEST_F(GifRecorder, Mends)
{
    // Sizes outside 1..65535 answer -1 and take no slot or buffer.
    const int live = buffer_count_live();
    for (auto size : {std::pair{0, 10}, {10, 0}, {-5, 10}, {65536, 1}, {1, 70000}})
        EXPECT_EQ(open(size.first, size.second), -1) << size.first << "x" << size.second;
    EXPECT_EQ(buffer_count_live(), live);
    // The largest width still works, and handle 0 shows that the refused sizes took no slot. This
    // recording stays open and is counted at the end of the test.
    EXPECT_EQ(open(65535, 1), 0);

    // Fewer than two arguments: a runtime error and -1.
    EXPECT_EQ(call(builtin_gif_open, {r(10)}), -1);

    // Delays clamp to 0..65535.
    add_surface(0, 30, 30, random_pixels(900, 3));
    const int h = int(open(30, 30));
    ASSERT_EQ(frame(h, 0, -5, 0, 0, 0), 0);
    ASSERT_EQ(frame(h, 0, 70000, 0, 0, 0), 0);
    for (int i = 0; i < 2; ++i) {
        GraphicsControlBlock gcb;
        // Asserted because gcb is uninitialised until giflib has filled it from frame i's
        // extension block.
        ASSERT_EQ(DGifSavedExtensionToGCB(g_gif_handles[size_t(h)]->gif, i, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, i == 0 ? 0 : 65535);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    }

    // A surface whose read-back fails adds no frame and answers 0.
    fail_read = true;
    EXPECT_EQ(frame(h, 0, 1), 0);
    fail_read = false;
    // The failed read answered 0, just as an added frame does, so the frame count is what shows
    // that nothing was added.
    EXPECT_EQ(g_gif_handles[size_t(h)]->gif->ImageCount, 2);

    // Quantised frame pixels outside the surface take the background colour.
    add_surface(1, 40, 40, std::vector<uint32_t>(1600, 0xFF00FF00u));  // green
    const int outside = int(open(40, 40, 0x0000FF));                   // red background
    // Reading starts at x = 20 of a 40 wide surface: columns 0 to 19 are green and 20 to 39 lie
    // outside it. Columns 5 and 30 below sample the two halves.
    ASSERT_EQ(frame(outside, 1, 1, 20, 0, 1), 0);
    const SavedImage& q = saved_frame(outside, 0);
    uint8_t br, bg, bb;
    colour_cube_colour(224, &br, &bg, &bb);
    for (int row = 0; row < 40; row += 7) {
        const GifColorType in = q.ImageDesc.ColorMap->Colors[q.RasterBits[row * 40 + 5]];
        const GifColorType out = q.ImageDesc.ColorMap->Colors[q.RasterBits[row * 40 + 30]];
        // The quantiser learns its colours, so they come out near rather than exact; 12 is the
        // allowed sum of the differences over the three channels.
        EXPECT_LE(std::abs(in.Green - 255) + in.Red + in.Blue, 12) << row;
        EXPECT_LE(std::abs(out.Red - br) + std::abs(out.Green - bg) + std::abs(out.Blue - bb), 12) << row;
    }

    // A failed file save answers -1 and frees the recording and its buffer.
    const int before = buffer_count_live();
    // A directory already has the file's name, so the file cannot be opened for writing.
    std::filesystem::create_directories(save + "/taken.gif");
    EXPECT_EQ(save_file(h, "taken.gif"), -1);
    EXPECT_EQ(g_gif_handles[size_t(h)], nullptr);
    EXPECT_EQ(buffer_count_live(), before - 1);

    // A failed encode (its buffer gone) answers -1 and frees the recording.
    const int lost = int(open(30, 30));
    ASSERT_EQ(frame(lost, 0, 1, 0, 0, 0), 0);
    // The buffer is destroyed behind the recording's back, so the encoder has nowhere to write;
    // the slot must still be emptied.
    buffer_destroy(g_gif_handles[size_t(lost)]->buffer);
    EXPECT_EQ(save_buffer(lost), -1);
    EXPECT_EQ(g_gif_handles[size_t(lost)], nullptr);

    // Recordings never written are freed at game end (with their buffers).
    ASSERT_GE(open(30, 30), 0);
    EXPECT_EQ(buffer_count_live(), live + 3);  // 65535 x 1, the outside recording and this one
    gif_recordings_free_all();
    EXPECT_TRUE(g_gif_handles.empty());
    EXPECT_EQ(buffer_count_live(), live);
}

TEST_F(GifRecorder, FixedCubeEqualsPythonMapping)
{
    const int w = 64, h = 32;
    std::vector<uint32_t> px = random_pixels(size_t(w) * h, 77);
    // The channel extremes and level boundaries too.
    const uint8_t edges[] = {0, 31, 32, 63, 64, 127, 128, 223, 224, 255};
    // The first ten random pixels are overwritten. The offsets 3 and 6 wrap round, so each channel
    // meets all ten values in different company: pixel 0 is red 0, green 63, blue 128, whose index
    // is 0 * 32 + 1 * 4 + 2 = 6.
    for (size_t i = 0; i < sizeof edges; ++i)
        px[i] = uint32_t(edges[i]) | uint32_t(edges[(i + 3) % sizeof edges]) << 8 | uint32_t(edges[(i + 6) % sizeof edges]) << 16;
    add_surface(0, w, h, px);
    const int handle = int(open(w, h));
    ASSERT_EQ(frame(handle, 0, 4, 0, 0, 0), 0);
    std::ostringstream words;
    for (uint32_t v : px) words << (v & 0xFFFFFF) << " ";
    const char* code = R"PY(
import sys, math
out = []
for v in sys.argv[1].split():
    v = int(v)
    r, g, b = v & 255, (v >> 8) & 255, (v >> 16) & 255
    out.append(str(math.floor(r * 8 / 256) * 32 + math.floor(g * 8 / 256) * 4 + math.floor(b * 4 / 256)))
cube = []
for i in range(256):
    cube.append('%d,%d,%d' % (math.floor(((i >> 5) + 0.5) * 255 / 8), math.floor((((i >> 2) & 7) + 0.5) * 255 / 8),
                              math.floor(((i & 3) + 0.5) * 255 / 4)))
print(' '.join(out))
print(' '.join(cube))
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(code, {words.str()}, text));
    std::istringstream in(text);
    const SavedImage& f = saved_frame(handle, 0);
    for (int i = 0; i < w * h; ++i) {
        // If python3 printed too few numbers the value stays -1, which no raster byte can equal.
        int expected = -1;
        in >> expected;
        ASSERT_EQ(f.RasterBits[i], expected) << i;
    }
    for (int i = 0; i < 256; ++i) {
        std::string colour;
        in >> colour;
        const GifColorType c = f.ImageDesc.ColorMap->Colors[i];
        EXPECT_EQ(std::to_string(c.Red) + "," + std::to_string(c.Green) + "," + std::to_string(c.Blue), colour) << i;
    }
}

// Pictures made by PIL, recorded in both modes, written to a file and to a buffer; PIL reads the
// frames, loop and durations back and giftext lists the extensions.
TEST_F(GifRecorder, FilesReadByPilAndGiftext)
{
    const std::string dir = make_temp_dir("gifrec");
    const char* make = R"PY(
import sys
from PIL import Image, ImageDraw
out = sys.argv[1]
for i in range(3):
    im = Image.new('RGB', (48, 32), (20 * i, 100, 200 - 40 * i))
    d = ImageDraw.Draw(im)
    d.ellipse((4 + 6 * i, 4, 30 + 6 * i, 28), fill=(250, 30 + 50 * i, 10))
    d.line((0, 31, 47, 0), fill=(255, 255, 255), width=3)
    open('%s/pic%d.rgb' % (out, i), 'wb').write(im.tobytes())
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(make, {dir}, text)) << text;
    for (int i = 0; i < 3; ++i) surface_from_rgb_file(i, dir + "/pic" + std::to_string(i) + ".rgb", 48, 32);

    // In hundredths of a second, as GIF stores them; PIL reports milliseconds, hence 40, 100 and
    // 250 below.
    const int delays[3] = {4, 10, 25};
    const int to_file = int(open(48, 32));
    const int to_buffer = int(open(48, 32, 0xFFFFFF));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(frame(to_file, i, delays[i]), 0);             // quantised
        ASSERT_EQ(frame(to_buffer, i, delays[i], 0, 0, 0), 0);  // fixed cube
    }
    ASSERT_EQ(save_file(to_file, "rec.gif"), 0);
    const int buffer = int(save_buffer(to_buffer));
    ASSERT_GE(buffer, 0);
    Buffer* b = buffer_get(buffer);
    ASSERT_NE(b, nullptr);
    // Only used_size bytes belong to the file; it is written out so that PIL and giftext can open
    // it by path.
    ASSERT_TRUE(write_file_bytes(dir + "/buffer.gif", b->data, size_t(b->used_size)));
    buffer_destroy(buffer);

    const char* check = R"PY(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    durations = []
    for i in range(im.n_frames):
        im.seek(i)
        durations.append(im.info.get('duration'))
    print(im.n_frames, im.info.get('loop'), ','.join(str(d) for d in durations), im.size[0], im.size[1])
)PY";
    ASSERT_TRUE(python_run_code(check, {save + "/rec.gif", dir + "/buffer.gif"}, text)) << text;
    // Loop 0 means repeat for ever.
    EXPECT_EQ(text, "3 0 40,100,250 48 32\n3 0 40,100,250 48 32\n");

    for (const std::string& path : {save + "/rec.gif", dir + "/buffer.gif"}) {
        std::string listing;
        ASSERT_TRUE(run_command("giftext '" + path + "'", listing)) << listing;
        auto count = [&](const std::string& what) {
            size_t n = 0;
            // Stepping on by one after a match keeps find from returning the same place again.
            for (size_t at = 0; (at = listing.find(what, at)) != std::string::npos; ++at) ++n;
            return n;
        };
        // One looping block for each frame, not one for the file; the byte search below confirms
        // the same count.
        EXPECT_EQ(count("GIF89 application block"), 3u) << listing;
        EXPECT_EQ(count("GIF89 graphics control"), 3u) << listing;
        EXPECT_EQ(count("Transparency on: no"), 3u) << listing;
        EXPECT_EQ(count("Transparency on: yes"), 0u) << listing;
        const size_t first = listing.find("DelayTime: 4"), second = listing.find("DelayTime: 10"),
                     third = listing.find("DelayTime: 25");
        // A missing text gives npos, the largest value, so a missing first or second fails a
        // comparison. A missing third would pass them both and needs its own check.
        EXPECT_TRUE(first < second && second < third && third != std::string::npos) << listing;
        // The application block is the looping extension: introducer, label, its 11 bytes, then
        // the sub-block 1, 0, 0 (loop for ever) and the block terminator.
        const std::vector<unsigned char> gif = read_file_bytes(path);
        const std::string bytes(gif.begin(), gif.end());
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end: 3 + 11 + 5 = 19.
        const std::string loop = std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
        size_t loops = 0;
        for (size_t at = 0; (at = bytes.find(loop, at)) != std::string::npos; ++at) ++loops;
        EXPECT_EQ(loops, 3u);
    }
}

// Quantised photographs keep a mean colour error within a factor of PIL's quantize(256).
TEST_F(GifRecorder, QuantisedPicturesNearPil)
{
    const std::string dir = make_temp_dir("gifquant");
    const char* make = R"PY(
import sys, subprocess
from PIL import Image
out = sys.argv[1]
subprocess.run(['convert', 'rose:', out + '/rose.png'], check=True)
pictures = [('rose', Image.open(out + '/rose.png').convert('RGB').resize((280, 184), Image.BICUBIC))]
cam = Image.open('/usr/share/icons/Adwaita/512x512/devices/camera-web.png').convert('RGBA')
flat = Image.new('RGBA', cam.size, (255, 255, 255, 255))
flat.alpha_composite(cam)
pictures.append(('camera', flat.convert('RGB').resize((256, 256))))
for name, im in pictures:
    open('%s/%s.rgb' % (out, name), 'wb').write(im.tobytes())
    q = im.quantize(256).convert('RGB')
    a, b = im.tobytes(), q.tobytes()
    err = sum(abs(a[i] - b[i]) for i in range(len(a))) / (im.size[0] * im.size[1])
    print(name, im.size[0], im.size[1], err)
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(make, {dir}, text)) << text;
    std::istringstream in(text);
    std::string name;
    int w, h;
    double pil_error;
    int id = 0;
    while (in >> name >> w >> h >> pil_error) {
        surface_from_rgb_file(id, dir + "/" + name + ".rgb", w, h);
        const int handle = int(open(w, h));
        // No mode is passed, so the frame goes through the quantiser.
        ASSERT_EQ(frame(handle, id, 1), 0);
        const SavedImage& f = saved_frame(handle, 0);
        double error = 0;
        for (int i = 0; i < w * h; ++i) {
            const uint32_t p = surfaces()[id].pixels[size_t(i)];
            const GifColorType c = f.ImageDesc.ColorMap->Colors[f.RasterBits[i]];
            error += std::abs(int(p & 255) - c.Red) + std::abs(int((p >> 8) & 255) - c.Green) +
                     std::abs(int((p >> 16) & 255) - c.Blue);
        }
        // Divided by pixels, not by channels, as the python3 figure is, so the two can be
        // compared.
        error /= double(w) * h;
        std::printf("%s: mean error %.2f, PIL quantize(256) %.2f\n", name.c_str(), error, pil_error);
        // The extra 0.5 keeps the limit workable when PIL's error is close to zero; a PIL error of
        // 10 allows 15.5.
        EXPECT_LE(error, 1.5 * pil_error + 0.5) << name;
        ++id;
    }
    // Without this, empty output from python3 would skip the loop and the test would pass having
    // compared nothing.
    EXPECT_EQ(id, 2);
}

}  // namespace
