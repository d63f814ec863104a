// tests/draw/model_test.cpp: recorded models and their primitive lists: the replay cache as a table
// of cases, the text form against python3 (float32 bits of every real, files written by python with
// blank lines, CR LF, missing numbers and a false count), the buffer form, the load built-in's
// answer, and the same pixels after the context is lost.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "draw/model.h"
#include "draw/model_text.h"
#include "draw/primitive_builder_3d.h"
#include "gfx/draw_state.h"
#include "gfx/primitive_list.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/sandbox.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/support/python_run.h"

namespace fs = std::filesystem;

namespace {

using namespace call3d;

// Fields not passed in are zero, the colour included. The list tests tell vertices apart by x
// alone.
Vertex3d at(float x, float y = 0, float z = 0) { return {x, y, z, 0, 0, 0, 0, 0, 0}; }

// Goes up to count and not capacity, since a list can have room allocated beyond its last vertex.
std::vector<float> xs(const PrimList& l)
{
    std::vector<float> out;
    for (int i = 0; i < l.count; ++i) out.push_back(l.vertices[i].x);
    return out;
}

class Models : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // An ASSERT that fails inside the base SetUp only returns from that function, so this has
        // to stop the GPU calls below from running without a device.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gpu_begin_frame());
        // Opaque black is the background that the pixel checks later compare against.
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        draw_reset_defaults();
        register_family(false);
    }
    // Models go before textures because their cached batches keep pointers to them. The frame
    // begun in SetUp is presented before the base class takes the device down.
    void TearDown() override
    {
        model3d_destroy_all();
        builtins_free();
        draw_reset_defaults();
        gpu_present(true);
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    /// A model of one triangle list: a vertex taking the draw colour and one with a fixed colour.
    static int32_t two_coloured_model()
    {
        const int32_t m = model3d_create();
        // Commands are handed over as ten doubles, and the ones not listed are zero. For a
        // coloured vertex the first three are the position, the fourth the colour and the fifth
        // its alpha.
        const double begin[10] = {PRIM_TRIANGLE_LIST};
        const double plain[10] = {1, 1, 0};
        const double fixed[10] = {5, 1, 0, 0x302010, 1};
        const double zero[10] = {};
        model3d_add_command(m, MODEL_BEGIN, begin);
        model3d_add_command(m, MODEL_VERTEX, plain);
        model3d_add_command(m, MODEL_VERTEX_COLOUR, fixed);
        model3d_add_command(m, MODEL_VERTEX, plain);
        model3d_add_command(m, MODEL_END, zero);
        return m;
    }
};

TEST_F(Models, ListsAndReplayCache)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    // Both textures have the same white pixels, so separate batches for them can only come from
    // which texture it is and not from its contents.
    const int32_t tex_a = texture_create(16, 16, pixels.data(), pixels.size());
    const int32_t tex_b = texture_create(16, 16, pixels.data(), pixels.size());
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a strip a, b, c, d becomes (a, b, c) and (d, c, b); a line strip a, b, c the lines (a, b), (b, c)",
         [] {
             PrimBatch b;
             const Vertex3d v[4] = {at(1), at(2), at(3), at(4)};
             prim_batch_add(b, PRIM_TRIANGLE_STRIP, 4, v);
             prim_batch_add(b, PRIM_LINE_STRIP, 3, v);
             // The second triangle of a strip is written backwards, 4, 3, 2 instead of 2, 3, 4, so
             // that it winds the same way as the first. Four vertices give two triangles and so
             // six list entries.
             EXPECT_EQ(xs(b.lists[PRIM_LIST_TRIANGLES]), (std::vector<float>{1, 2, 3, 4, 3, 2}));
             EXPECT_EQ(xs(b.lists[PRIM_LIST_LINES]), (std::vector<float>{1, 2, 2, 3}));
         }},
        {"strips and fans of fewer than three vertices, line strips of fewer than two, add nothing",
         [] {
             PrimBatch b;
             const Vertex3d v[2] = {at(1), at(2)};
             for (int n : {0, 1, 2}) {
                 prim_batch_add(b, PRIM_TRIANGLE_STRIP, n, v);
                 prim_batch_add(b, PRIM_TRIANGLE_FAN, n, v);
                 // Two points already make a valid line strip, so that round passes 0 instead.
                 prim_batch_add(b, PRIM_LINE_STRIP, n < 2 ? n : 0, v);
                 prim_batch_add(b, PRIM_TRIANGLE_LIST, -n, v);
             }
             for (const PrimList& l : b.lists) EXPECT_EQ(l.count, 0);
             // The call returns the place for the new vertices, which in an empty list is its
             // start, and counts them as added.
             EXPECT_EQ(prim_list_grow(b.lists[0], 5), b.lists[0].vertices);  // still usable
             EXPECT_EQ(b.lists[0].capacity, 5);
             prim_list_grow(b.lists[0], 6);
             EXPECT_EQ(b.lists[0].capacity, 20);  // doubled from 5 until 11 fit
             // A negative amount trims the storage to the vertices in use: 5 + 6 = 11.
             prim_list_grow(b.lists[0], -1);
             EXPECT_EQ(b.lists[0].capacity, 11);
         }},
        {"recolouring with the key it holds changes no vertex but releases the buffers",
         [] {
             PrimBatch b;
             // The lowest bit of a stored colour marks its source: clear for vertices that follow
             // the draw colour, set for those with a colour of their own. The key is the draw
             // colour the batch was last built with, its low bit cleared.
             b.colour_key = 0xFF0000FEu;
             Vertex3d v[3] = {at(0), at(1), at(2)};
             for (Vertex3d& x : v) x.colour = 0xFF0000FEu;
             v[1].colour = 0xFF000001u;
             prim_batch_add(b, PRIM_TRIANGLE_LIST, 3, v);
             // The vertex buffer comes into being on the first draw, so without this there would
             // be nothing for the recolouring to release.
             prim_batch_draw_at(b, 0, 0, 0);
             ASSERT_NE(b.lists[0].node, nullptr);
             // 0xFF0000FF with its lowest bit cleared is 0xFF0000FE, the key already held, so the
             // vertices stay as they are while the buffer is still dropped.
             prim_batch_recolour(b, 0xFF0000FFu);
             EXPECT_EQ(b.lists[0].node, nullptr);
             EXPECT_EQ(b.lists[0].vertices[0].colour, 0xFF0000FEu);
             prim_batch_recolour(b, 0xFF00FF00u);
             EXPECT_EQ(b.lists[0].vertices[0].colour, 0xFF00FF00u);
             EXPECT_EQ(b.lists[0].vertices[1].colour, 0xFF000001u);  // fixed colours stay
             EXPECT_EQ(b.colour_key, 0xFF00FF00u);
         }},
        {"one batch per texture; a second draw with the same texture reuses it",
         [&] {
             const int32_t m = two_coloured_model();
             gpu_set_tex_repeat(false);
             model3d_draw(m, 0, 0, 0, tex_a);
             EXPECT_FALSE(gpu_get_tex_repeat());  // on only while the lists draw
             // The position is not part of what a batch is looked up by, so drawing elsewhere with
             // the same texture adds no batch.
             model3d_draw(m, 5, 5, 0, tex_a);
             EXPECT_EQ(model3d_get(m)->cache_count, 1);
             model3d_draw(m, 0, 0, 0, tex_b);
             model3d_draw(m, 0, 0, 0, -1);
             EXPECT_EQ(model3d_get(m)->cache_count, 3);
             // New batches are added at the tail, so the head is still the one made for the first
             // texture.
             EXPECT_EQ(model3d_get(m)->cache_head->texture, texture_get(tex_a));
             // A handle naming nothing draws untextured, and never reads a missing slot.
             model3d_draw(m, 0, 0, 0, 9999);
             EXPECT_EQ(model3d_get(m)->cache_tail->texture, nullptr);
         }},
        {"another draw colour recolours only the vertices without a colour of their own",
         [] {
             const int32_t m = two_coloured_model();
             draw_set_colour(0x0000FF);
             model3d_draw(m, 0, 0, 0, -1);
             // The reference is kept across the second draw. That works because the same batch is
             // recoloured in place, which the count of 1 below confirms.
             const PrimList& l = model3d_get(m)->cache_head->lists[PRIM_LIST_TRIANGLES];
             EXPECT_EQ(l.vertices[0].colour, 0xFF0000FEu);
             draw_set_colour(0x00FF00);
             model3d_draw(m, 0, 0, 0, -1);
             EXPECT_EQ(model3d_get(m)->cache_count, 1);
             EXPECT_EQ(l.vertices[0].colour, 0xFF00FF00u);
             // The vertex's own 0x302010 is stored opaque with the marker bit set, giving
             // 0xFF302011, and the recolouring passes it by.
             EXPECT_EQ(l.vertices[1].colour, 0xFF302011u);
             EXPECT_EQ(l.vertices[2].colour, 0xFF00FF00u);
         }},
        {"a model of fixed colours only is never recoloured",
         [] {
             const int32_t m = model3d_create();
             const double begin[10] = {PRIM_POINT_LIST}, fixed[10] = {1, 2, 3, 0x102030, 1}, zero[10] = {};
             model3d_add_command(m, MODEL_BEGIN, begin);
             model3d_add_command(m, MODEL_VERTEX_COLOUR, fixed);
             model3d_add_command(m, MODEL_END, zero);
             model3d_draw(m, 0, 0, 0, -1);
             // A key of 1 is odd, and draw colours have their lowest bit cleared before they are
             // compared, so it stands for a batch in which no vertex follows the draw colour.
             EXPECT_EQ(model3d_get(m)->cache_head->colour_key, 1u);
             draw_set_colour(0x123456);
             model3d_draw(m, 0, 0, 0, -1);
             EXPECT_EQ(model3d_get(m)->cache_head->lists[PRIM_LIST_POINTS].vertices[0].colour, 0xFF102031u);
         }},
        {"commands added after a draw stay hidden with that texture until the model is cleared",
         [] {
             const int32_t m = two_coloured_model();
             model3d_draw(m, 0, 0, 0, -1);
             const double block[10] = {0, 0, 0, 1, 1, 1, 1, 1};
             model3d_add_command(m, MODEL_BLOCK, block);
             model3d_draw(m, 0, 0, 0, -1);
             // The cached batch is replayed without looking at the commands again, so the 3
             // vertices from the first draw are all there is. Clearing the model also drops its
             // batches, which lets the block appear below.
             EXPECT_EQ(model3d_get(m)->cache_head->lists[PRIM_LIST_TRIANGLES].count, 3);
             model3d_clear(m);
             model3d_add_command(m, MODEL_BLOCK, block);
             model3d_draw(m, 0, 0, 0, -1);
             // A block is 6 faces of 2 triangles with 3 vertices each.
             EXPECT_EQ(model3d_get(m)->cache_head->lists[PRIM_LIST_TRIANGLES].count, 36);
         }},
        {"a destroyed index is reused; bad indices do nothing and answer false",
         [] {
             // Models from the earlier cases are still alive here; with them gone, the indices
             // start from 0 again.
             model3d_destroy_all();
             const int32_t a = model3d_create(), b = model3d_create();
             EXPECT_EQ(a, 0);
             EXPECT_EQ(b, 1);
             model3d_destroy(0);
             EXPECT_EQ(model3d_create(), 0);
             // With two models alive, 2 is the first index past the end. The calls after the loop
             // cover the other kind of bad index, one inside the table whose model has been
             // destroyed.
             for (int32_t bad : {-1, 2, 1000}) {
                 model3d_draw(bad, 0, 0, 0, -1);
                 model3d_clear(bad);
                 EXPECT_FALSE(model3d_save_file(bad, "/tmp/never-written"));
                 EXPECT_FALSE(model3d_load_buffer(bad, 0));
             }
             model3d_destroy(1);
             EXPECT_EQ(model3d_get(1), nullptr);
             model3d_draw(1, 0, 0, 0, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases change the draw colour and the repeat setting, so the defaults are restored before
        // the next one; the flush afterwards sends out what the case has queued.
        draw_reset_defaults();
        c.run();
        gfx_batch_flush();
    }
}

/// A model using every command type, with values float32 cannot hold exactly as reals.
int32_t every_command_model()
{
    const int32_t m = model3d_create();
    // A fixed seed makes rand give the same sequence on each run, so a failure can be repeated.
    srand(46);
    // Commands are added in order of type, so the command at index n has type n. The round-trip
    // test relies on this when it looks up MODEL_CYLINDER directly.
    for (uint32_t type = 0; type < 16; ++type) {
        double v[10];
        for (double& d : v) d = (rand() % 2000000 - 1000000) / 7777.0;
        // Slots that are stored as integers, such as colours, steps and closed flags, get whole
        // numbers here; the random fractions would not survive in them.
        if (type == MODEL_BEGIN) v[0] = 5;
        if (type == MODEL_VERTEX_COLOUR) v[3] = 0xABCDEF;
        if (type == MODEL_CYLINDER || type == MODEL_CONE) v[8] = 1, v[9] = 17;
        if (type == MODEL_ELLIPSOID) v[8] = 33;
        model3d_add_command(m, type, v);
    }
    return m;
}

std::string read_text(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

// Saving, loading and saving again must give the same text, which shows that reading and writing
// agree with each other. Python then reads the file independently, which would catch a mistake
// made the same way in both directions.
TEST_F(Models, TextFormRoundTripsAndPythonAgreesOnEveryFloat)
{
    const std::string dir = make_temp_dir("model_text");
    const int32_t m = every_command_model();
    ASSERT_TRUE(model3d_save_file(m, (dir + "/a.txt").c_str()));
    const int32_t n = model3d_create();
    ASSERT_TRUE(model3d_load_file(n, (dir + "/a.txt").c_str()));
    ASSERT_TRUE(model3d_save_file(n, (dir + "/b.txt").c_str()));
    EXPECT_EQ(read_text(dir + "/a.txt"), read_text(dir + "/b.txt"));
    // Cylinder steps and closed flag survive.
    EXPECT_EQ(model3d_get(n)->commands[MODEL_CYLINDER].value[8].i, 1);
    EXPECT_EQ(model3d_get(n)->commands[MODEL_CYLINDER].value[9].i, 17);

    // python3 reads every real and packs it as float32: the stored bits.
    std::string out;
    // The script checks the version line, skips the count, leaves out the type at the start of
    // each row and prints the remaining numbers as the integer value of their float32 bits.
    ASSERT_TRUE(python_run_code(R"PY(
import struct, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[0] == "100", lines[0]
for line in lines[2:]:
    if line: print(" ".join(str(struct.unpack("<I", struct.pack("<f", float(x)))[0]) for x in line.split()[1:]))
)PY",
                                {dir + "/a.txt"}, out))
        << out;
    std::istringstream rows(out);
    std::string row;
    size_t i = 0;
    while (std::getline(rows, row)) {
        // Stops the test before an extra row from python could index past the last command.
        ASSERT_LT(i, model3d_get(m)->commands.size());
        const Model3dCommand& c = model3d_get(m)->commands[i];
        std::istringstream words(row);
        for (int k = 0; k < MODEL_COMMAND_VALUES; ++k) {
            uint32_t bits = 0;
            words >> bits;
            // The skip comes after the word has been read; skipping earlier would leave it in the
            // stream and shift the remaining values by one place.
            if (model3d_value_is_integer(c.type, k)) continue;
            uint32_t stored;
            // Copies the bits out so that they are compared exactly, with no tolerance and with 0
            // and -0 kept apart.
            std::memcpy(&stored, &c.value[k].f, 4);
            EXPECT_EQ(bits, stored) << "command " << i << " value " << k;
        }
        ++i;
    }
    // The loop only compares the rows it receives, so a shorter output would pass without this
    // count.
    EXPECT_EQ(i, 16u);

    // The buffer form: NUL-separated lines read back the same commands, from position 0.
    const int32_t buffer = buffer_create(64, 1 /*grow*/, 1);
    ASSERT_GE(buffer, 0);
    ASSERT_TRUE(model3d_save_buffer(m, buffer));
    const int32_t k = model3d_create();
    ASSERT_TRUE(model3d_load_buffer(k, buffer));
    ASSERT_TRUE(model3d_save_file(k, (dir + "/c.txt").c_str()));
    EXPECT_EQ(read_text(dir + "/a.txt"), read_text(dir + "/c.txt"));
    EXPECT_FALSE(model3d_save_buffer(m, buffer + 100));
    EXPECT_FALSE(model3d_load_buffer(k, buffer + 100));
    // The model held 16 commands before this, so a failed load leaves it empty and does not keep
    // the old contents.
    EXPECT_TRUE(model3d_get(k)->commands.empty());
    buffer_destroy(buffer);
}

TEST_F(Models, FilesWrittenByPythonLoadAsTheirLinesSay)
{
    const std::string dir = make_temp_dir("model_files");
    std::string out;
    ASSERT_TRUE(python_run_code(R"PY(
import sys
d = sys.argv[1]
files = {
    "blank": "\n100\n\n2\n\n2 1 2 3 0 0 0 0 0 0 0\n\n\n2 4 5 6 0 0 0 0 0 0 0\n",
    "crlf": "100\r\n2\r\n2 1 2 3 0 0 0 0 0 0 0\r\n2 4 5 6 0 0 0 0 0 0 0",
    "version": "99\n1\n2 1 2 3 0 0 0 0 0 0 0\n",
    "huge": "100\n1000000000\n2 1 2 3 0 0 0 0 0 0 0\n2 4 5 6 0 0 0 0 0 0 0\n11 0 0 0 1 1 1 1 1 1 40\n",
    "short": "100\n3\n2 7\n3 1 2 3 16711680\n12\n",
    "nocount": "100\n",
    "negative": "100\n-5\n2 1 2 3 0 0 0 0 0 0 0\n",
    "empty": "",
}
for name, text in files.items():
    open(d + "/" + name, "wb").write(text.encode())
)PY",
                                {dir}, out))
        << out;
    struct Case {
        const char* file;
        bool loads;
        size_t commands;
    };
    // The count line is only a claim: a billion with three lines in the file gives three commands,
    // and a missing or negative count gives an empty model that still counts as loaded. A wrong
    // version, an empty file or no file at all is a failure.
    const Case cases[] = {{"blank", true, 2}, {"crlf", true, 2},    {"version", false, 0},  {"huge", true, 3},
                          {"short", true, 3}, {"nocount", true, 0}, {"negative", true, 0}, {"empty", false, 0},
                          {"missing", false, 0}};
    // One model is used for all the files and starts with 16 commands, so each load must replace
    // what was there, and a failed one must leave nothing behind.
    const int32_t m = every_command_model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(model3d_load_file(m, (dir + "/" + c.file).c_str()), c.loads);
        ASSERT_EQ(model3d_get(m)->commands.size(), c.commands);
        if (std::string(c.file) == "crlf") { EXPECT_EQ(model3d_get(m)->commands[1].value[2].f, 6.0f); }  // last line whole
        if (std::string(c.file) == "huge") { EXPECT_EQ(model3d_get(m)->commands[2].value[9].i, 40); }
        if (std::string(c.file) == "short") {
            const Model3d& md = *model3d_get(m);
            EXPECT_EQ(md.commands[0].value[0].f, 7.0f);
            EXPECT_EQ(md.commands[0].value[1].f, 0.0f);  // missing numbers read as 0
            // 16711680 in the file is 0xFF0000, read as an integer because this slot holds a
            // colour.
            EXPECT_EQ(md.commands[1].value[3].i, 0xFF0000);
            EXPECT_EQ(md.commands[1].value[4].f, 0.0f);
            // A line with nothing but its type is still a command.
            EXPECT_EQ(md.commands[2].type, 12u);
        }
    }
}

TEST_F(Models, LoadBuiltInAnswersWhetherTheModelWasRead)
{
    // realpath resolves symbolic links and returns memory from malloc, which is why it is released
    // with free. The process id in the folder name keeps test processes running side by side
    // apart.
    char* real_dir = realpath(testing::TempDir().c_str(), nullptr);
    const std::string root = std::string(real_dir) + "/model_" + std::to_string(getpid());
    std::free(real_dir);
    fs::create_directories(root + "/game");
    fs::create_directories(root + "/data");
    // XDG_DATA_HOME is the base folder for a user's data, and it is pointed into the test's own
    // folder before the sandbox is set up.
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((root + "/game/game.dat").c_str(), (root + "/game/").c_str());
    sandbox_set_game("Model Game", false, false);
    const std::string good = "100\n1\n2 1 2 3 0 0 0 0 0 0 0\n", bad = "101\n0\n";
    ASSERT_TRUE(write_file_bytes(root + "/game/good.txt", good.data(), good.size()));
    ASSERT_TRUE(write_file_bytes(root + "/game/bad.txt", bad.data(), bad.size()));
    const double m = call_real("model_create", {});
    EXPECT_EQ(call_real("model_load", {real(m), script_values::text("good.txt")}), 1);
    EXPECT_EQ(model3d_get(int32_t(m))->commands.size(), 1u);
    EXPECT_EQ(call_real("model_load", {real(m), script_values::text("bad.txt")}), 0);  // found, not read
    EXPECT_EQ(call_real("model_load", {real(m), script_values::text("nowhere.txt")}), 0);
    // Saved into the save area, folders made on the way, and read from there first.
    call("model_block", reals({m, 0, 0, 0, 1, 1, 1, 1, 1}));
    call("model_save", {real(m), script_values::text("sub/dir/saved.txt")});
    EXPECT_TRUE(fs::exists(save_directory_get() + "/sub/dir/saved.txt"));
    EXPECT_EQ(call_real("model_load", {real(m), script_values::text("sub/dir/saved.txt")}), 1);
    EXPECT_EQ(model3d_get(int32_t(m))->commands.size(), 1u);
    // The sandbox lets go of the folders before they are deleted.
    sandbox_reset();
    fs::remove_all(root);
}

TEST_F(Models, ContextLossKeepsThePicture)
{
    const int32_t m = model3d_create();
    const double begin[10] = {PRIM_TRIANGLE_FAN}, zero[10] = {};
    model3d_add_command(m, MODEL_BEGIN, begin);
    // A rectangle 40 wide and 20 high, green along the top and red along the bottom, which the fan
    // splits into two triangles. Drawn at (2, 3), it covers x from 12 to 52 and y from 13 to 33.
    const double corners[4][10] = {{10, 10, 0, 0x00FF00, 1}, {50, 10, 0, 0x00FF00, 1}, {50, 30, 0, 0x0000FF, 1},
                                   {10, 30, 0, 0x0000FF, 1}};
    for (const auto& c : corners) model3d_add_command(m, MODEL_VERTEX_COLOUR, c);
    model3d_add_command(m, MODEL_END, zero);
    model3d_draw(m, 2, 3, 0, -1);
    const std::vector<Rgba> before = read(0, 0, W, H);
    EXPECT_EQ(before[size_t(14 * W + 30)].b, 0);
    // Row 14 has its centre 1.5 pixels below the top edge at 13, so about 1.5 / 20 of the green
    // has faded, leaving roughly 236.
    EXPECT_GT(before[size_t(14 * W + 30)].g, 200);  // near the green edge
    // Row 5 lies above the rectangle and still shows the cleared background.
    EXPECT_EQ(before[size_t(5 * W + 30)], (Rgba{0, 0, 0, 255}));
    PrimBatch* batch = model3d_get(m)->cache_head;
    ASSERT_NE(batch->lists[PRIM_LIST_TRIANGLES].node, nullptr);

    g_gfx_test_lose_context = true;
    // The flag takes effect during the present, which has to leave a working device again by the
    // time it returns.
    gpu_present(true);
    ASSERT_TRUE(gfx_device_ready());
    // Only the GPU buffer is gone. The batch and its vertices are in ordinary memory, so the
    // pointer taken earlier still holds and the next draw can upload them again.
    EXPECT_EQ(batch->lists[PRIM_LIST_TRIANGLES].node, nullptr) << "the static buffer went with the context";
    ASSERT_TRUE(gpu_begin_frame());
    // The frame is begun and cleared just as in SetUp, since the comparison covers the whole
    // picture, background included.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    model3d_draw(m, 2, 3, 0, -1);
    EXPECT_EQ(read(0, 0, W, H), before);
}

}  // namespace
