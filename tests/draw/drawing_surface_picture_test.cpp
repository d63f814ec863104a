// Surfaces driven through the drawing family's built-ins, headless: clears that ignore the draw
// alpha, a translucent copy that replaces its region, pixel reads and PNG files, all checked by
// pngcheck and by PIL and numpy reading the files and the raw surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <cstdlib>
#include <sys/stat.h>

#include "draw/drawing_builtins_register.h"
#include "gfx/device.h"
#include "gfx/image.h"
#include "io/sandbox.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

using call3d::call_real;
using call3d::reals;

// Takes the folder, width and height, and prints one line per check for the test to search. Arrays
// are indexed row first, so raw[2:7, 3:13] is the 10 x 5 part at x 3, y 2, and raw[4:12, 4:14] the
// 10 x 8 copy at 4, 4. One distinct colour in the copy means that it is uniform. The pixel is read
// as a little-endian word, with red lowest and alpha highest.
const char* const CHECK = R"PY(
import sys
import numpy as np
from PIL import Image
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = np.frombuffer(open(d + '/raw.bin', 'rb').read(), np.uint8).reshape(h, w, 4)
png = np.asarray(Image.open(d + '/whole.png').convert('RGBA'))
print('whole', 'same' if png.shape == raw.shape and (png == raw).all() else 'differs')
part = np.asarray(Image.open(d + '/part.png').convert('RGBA'))
print('part', part.shape[1], part.shape[0], 'same' if (part == raw[2:7, 3:13]).all() else 'differs')
# the copied region holds the translucent source exactly; outside it the opaque clear stays
src = raw[4:12, 4:14]
print('copied', ' '.join(str(int(v)) for v in np.unique(src.reshape(-1, 4), axis=0)[0]), 'rows', len(np.unique(src.reshape(-1, 4), axis=0)))
print('outside', ' '.join(str(int(v)) for v in raw[0, 0]))
print('pixel', int.from_bytes(bytes(raw[5, 6]), 'little'))
)PY";

// Adds the drawing table and a private save folder to the graphics fixture, so that the built-ins
// draw on real surfaces and write real files.
class DrawingSurfacePicture : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // Set explicitly because the flag is global and an earlier test may have left the newer
        // systems on.
        g_format.new_systems = false;
        builtins_free();
        drawing_builtins_register(nullptr);
        home = make_temp_dir("drawing_surface_picture");
        // The data home is set before the game is named, so files saved under plain names land in
        // home/surface_game, the folder kept in dir.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        sandbox_set_game("surface_game", false, false);
        dir = home + "/surface_game";
    }
    void TearDown() override
    {
        while (g_target_depth > 0) surface_reset_target();
        // Comes after the targets are popped: an ASSERT can stop a test with a surface still set
        // as target.
        surface_free_all();
        texture_slots_free_all();
        builtins_free();
        sandbox_reset();
        unsetenv("XDG_DATA_HOME");
        GfxFixture::TearDown();
    }
    std::string home, dir;
};

TEST_F(DrawingSurfacePicture, ClearsCopiesReadsAndFilesAgreeWithPil)
{
    constexpr int SW = 40, SH = 24;
    const double dest = call_real("surface_create", reals({SW, SH}));
    const double source = call_real("surface_create", reals({16, 16}));
    ASSERT_GE(dest, 0);
    ASSERT_GE(source, 0);
    EXPECT_EQ(call_real("surface_get_width", reals({dest})), SW);

    // The clear ignores the draw alpha; the alpha form stores its own.
    call_real("draw_set_alpha", reals({0.3}));
    ASSERT_EQ(call_real("surface_set_target", reals({dest})), 1);
    // Must store 32 64 96 255: 0x604020 has red 0x20, green 0x40 and blue 0x60, and the alpha is
    // full despite the 0.3 set above.
    call_real("draw_clear", reals({0x604020}));
    EXPECT_EQ(call_real("surface_reset_target", {}), 1);
    ASSERT_EQ(call_real("surface_set_target", reals({source})), 1);
    // An alpha of 0.5 is 127.5 as a byte and is cut to 127, so the source holds 255 0 0 127
    // throughout.
    call_real("draw_clear_alpha", reals({0x0000FF, 0.5}));
    call_real("surface_reset_target", {});
    call_real("draw_set_alpha", reals({1}));

    // Freeing the current target keeps it.
    call_real("surface_set_target", reals({dest}));
    call_real("surface_free", reals({dest}));
    // The refusal reports an error but isn't fatal, and the surface must still exist for the rest
    // of the test.
    EXPECT_NE(call3d::last_error_take(), "");
    EXPECT_EQ(call_real("surface_exists", reals({dest})), 1);
    call_real("surface_reset_target", {});

    // The copy replaces pixels, alpha included. Blending the half-clear red over the opaque clear
    // would leave a mixed colour, not 255 0 0 127.
    call_real("surface_copy_part", reals({dest, 4, 4, source, 0, 0, 10, 8}));
    const double pixel = call_real("surface_getpixel_ext", reals({dest, 6, 5}));
    // Position 6, 5 lies inside the copied region. The extended read gives the full word, 127 *
    // 2^24 + 255 = 2130706687; the plain read drops the alpha and gives 255.
    EXPECT_EQ(call_real("surface_getpixel", reals({dest, 6, 5})), double(uint32_t(pixel) & 0xFFFFFFu));

    call_real("surface_save", {call3d::real(dest), script_values::text("whole.png")});
    call_real("surface_save_part",
              {call3d::real(dest), script_values::text("part.png"), call3d::real(3), call3d::real(2),
               call3d::real(10), call3d::real(5)});
    // A rectangle beyond the size limit writes nothing rather than allocating it.
    call_real("surface_save_part", {call3d::real(dest), script_values::text("huge.png"),
                                    call3d::real(0), call3d::real(0), call3d::real(70000), call3d::real(70000)});
    struct stat st;
    // A failing stat means that the file was never created.
    EXPECT_NE(stat((dir + "/huge.png").c_str(), &st), 0);

    // This read bypasses the built-ins and the PNG writer, so the script compares the saved files
    // with the surface's own bytes. The caller owns the image.
    std::unique_ptr<Image> img(surface_read_region(int32_t(dest), 0, 0, SW, SH));
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(write_file_bytes(dir + "/raw.bin", img->pixels(), size_t(SW * SH * 4)));
    std::string out;
    // pngcheck tests the files' structure on its own, apart from the pixels that PIL decodes
    // below.
    ASSERT_TRUE(run_command("pngcheck -q " + dir + "/whole.png " + dir + "/part.png", out)) << out;
    ASSERT_TRUE(write_file_bytes(dir + "/check.py", CHECK, std::strlen(CHECK)));
    ASSERT_TRUE(python_run(dir + "/check.py", {dir, std::to_string(SW), std::to_string(SH)}, out)) << out;
    EXPECT_NE(out.find("whole same"), std::string::npos) << out;
    EXPECT_NE(out.find("part 10 5 same"), std::string::npos) << out;
    EXPECT_NE(out.find("copied 255 0 0 127 rows 1"), std::string::npos) << out;
    EXPECT_NE(out.find("outside 32 64 96 255"), std::string::npos) << out;
    // Ties the number the built-in answered to the bytes that numpy reads at the same place.
    EXPECT_NE(out.find("pixel " + std::to_string(uint32_t(pixel))), std::string::npos) << out;
}

TEST_F(DrawingSurfacePicture, ScreenshotsAreCutToTheClientAreaAndOpaque)
{
    // Opens a frame first, because the clear and the screen saves below work on the frame and not
    // on a surface.
    ASSERT_TRUE(gpu_begin_frame());
    call_real("draw_set_alpha", reals({0.25}));
    call_real("draw_clear_alpha", reals({0x123456, 0.25}));  // a translucent frame is saved opaque
    call_real("draw_set_alpha", reals({1}));
    auto save_part = [](const char* name, double x, double y, double w, double h) {
        call_real("screen_save_part", {script_values::text(name), call3d::real(x), call3d::real(y), call3d::real(w),
                                       call3d::real(h)});
    };
    // x -10 with width 50 ends at column 40, so the ten columns left of the edge are lost and the
    // width shrinks to match.
    save_part("left.png", -10, 0, 50, 10);   // 40 columns from column 0
    save_part("edge.png", W - 5, H - 3, 50, 50);  // cut at the client edge: 5 x 3
    save_part("outside.png", W + 10, 0, 5, 5);    // nothing
    call_real("screen_save", {script_values::text("whole.png")});
    struct stat st;
    EXPECT_NE(stat((dir + "/outside.png").c_str(), &st), 0);
    std::string out;
    ASSERT_TRUE(run_command("pngcheck -q " + dir + "/left.png " + dir + "/edge.png " + dir + "/whole.png", out)) << out;
    // Prints for each file its name, width, height, number of distinct colours and first colour.
    ASSERT_TRUE(python_run_code("import sys\nimport numpy as np\nfrom PIL import Image\n"
                                "for n in sys.argv[2:]:\n"
                                "    a = np.asarray(Image.open(sys.argv[1] + '/' + n).convert('RGBA'))\n"
                                "    u = np.unique(a.reshape(-1, 4), axis=0)\n"
                                "    print(n, a.shape[1], a.shape[0], len(u), ' '.join(str(int(v)) for v in u[0]))\n",
                                {dir, "left.png", "edge.png", "whole.png"}, out));
    // One colour in all, 86 52 18 from 0x123456 with red lowest, and alpha 255 although the frame
    // was cleared at 0.25.
    EXPECT_NE(out.find("left.png 40 10 1 86 52 18 255"), std::string::npos) << out;
    EXPECT_NE(out.find("edge.png 5 3 1 86 52 18 255"), std::string::npos) << out;
    // The full screenshot must have the client area's size, W x H, with no rows or columns beyond
    // it.
    EXPECT_NE(out.find("whole.png " + std::to_string(W) + " " + std::to_string(H) + " 1 86 52 18 255"),
              std::string::npos)
        << out;
}

}  // namespace
