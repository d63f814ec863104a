// tests/assets/quad_kernel_pixels_test.cpp: quad kernels drawn on the headless device against PIL's
// nearest-neighbour pastes and tilings of the same PNG pictures.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "assets/quad_kernels.h"
#include "assets/texture_page.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "tests/support/python_run.h"

namespace {

// Pictures and expected canvases (64 x 48, black, opaque) made by PIL. The source is 13 x 7; the page is
// 32 x 16 and holds a 9 x 6 cropped image at (5, 3) of a 14 x 10 frame, placed at (2, 1) in the frame.
const char* const kPictures = R"(
import random, sys
from PIL import Image
out = sys.argv[1]
rnd = random.Random(26)
def picture(w, h):
    im = Image.new('RGBA', (w, h))
    im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 255) for _ in range(w * h)])
    return im
src, page = picture(13, 7), picture(32, 16)
src.save(out + '/src.png')
page.save(out + '/page.png')
crop = page.crop((5, 3, 14, 9))
def canvas():
    return Image.new('RGBA', (64, 48), (0, 0, 0, 255))
def paste(c, im, x, y, sx, sy):
    im = im.resize((im.width * abs(sx), im.height * abs(sy)), Image.NEAREST)
    if sx < 0: im = im.transpose(Image.FLIP_LEFT_RIGHT)
    if sy < 0: im = im.transpose(Image.FLIP_TOP_BOTTOM)
    c.paste(im, (x, y))
def save(c, name):
    open(out + '/' + name + '.raw', 'wb').write(c.tobytes())
# draw_texture_ext(origin (3, 2), at (20, 15), scales): the left edge is x - 3 sx, or x - (13 - 3) |sx| flipped.
for name, sx, sy in (('ext_1_1', 1, 1), ('ext_2_3', 2, 3), ('ext_4_1', 4, 1), ('ext_m2_2', -2, 2)):
    c = canvas()
    x = 20 - 3 * sx if sx > 0 else 20 + 3 * -sx - 13 * -sx
    y = 15 - 2 * sy if sy > 0 else 15 + 2 * -sy - 7 * -sy
    paste(c, src, x, y, sx, sy)
    save(c, name)
# draw_tpage_ext(origin (3, 2), at (20, 15), scale (2, 3)): the crop at (20 + (2 - 3) 2, 15 + (1 - 2) 3).
c = canvas()
paste(c, crop, 18, 12, 2, 3)
save(c, 'tpage_ext')
# draw_texture_tiled from (5, 3) at scale 2 over the whole canvas.
c = canvas()
t = src.resize((26, 14), Image.NEAREST)
for ty in range(3 - 14 * 4, 48, 14):
    for tx in range(5 - 26 * 4, 64, 26):
        c.paste(t, (tx, ty))
save(c, 'texture_tiled')
# draw_tpage_tiled from (5, 3) at scale 1: the crop at (2, 1) of every 14 x 10 frame.
c = canvas()
for ty in range(3 - 10 * 6, 48, 10):
    for tx in range(5 - 14 * 6, 64, 14):
        c.paste(crop, (tx + 2, ty + 1))
save(c, 'tpage_tiled')
)";

// The same opaque black that canvas() fills in the script, so pixels no quad covers compare equal
// too.
constexpr Rgba BACK{0, 0, 0, 255};

// PIL's pictures are made once for the suite, while the two textures and the open frame belong to
// each test: SetUp loads and begins, the test draws and reads back, TearDown presents and frees.
class QuadKernelPixels : public GfxFixture {
protected:
    static inline std::string dir;
    static void SetUpTestSuite()
    {
        dir = make_temp_dir("quad_pixels");
        std::string out;
        // The script takes dir as sys.argv[1] and writes there both the PNG sources and the raw
        // canvases that expect_canvas reads by name.
        ASSERT_TRUE(python_run_code(kPictures, {dir}, out)) << out;
    }
    // Texture slots, with -1 meaning not loaded.
    int32_t src = -1, page = -1;
    void SetUp() override
    {
        GfxFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked for here before a device is used.
        if (HasFatalFailure()) return;
        src = load("src.png");
        page = load("page.png");
        ASSERT_GE(src, 0);
        ASSERT_GE(page, 0);
        ASSERT_TRUE(gpu_begin_frame());
        // PIL resizes with NEAREST, so filtered sampling would blend neighbouring texels at scales
        // above 1. Corner marks would change the low bits of the vertex colours, and the
        // comparison is exact.
        gpu_set_tex_filter(false);
        g_quad_corner_marks = false;
    }
    void TearDown() override
    {
        // Closes the frame SetUp began, before the textures its draws used are freed.
        gpu_present(true);
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    static int32_t load(const char* name)
    {
        const std::vector<unsigned char> bytes = read_file_bytes(dir + "/" + name);
        if (bytes.empty()) return -1;
        // The texture keeps a blob from outside the data file as its own malloc block.
        auto* blob = static_cast<uint8_t*>(std::malloc(bytes.size()));
        // The vector frees its bytes on return, so the texture needs this separate copy.
        std::memcpy(blob, bytes.data(), bytes.size());
        return texture_create_from_image(blob, bytes.size());
    }
    /// Clears, draws, and compares the canvas with PIL's, naming the first pixel that differs.
    static void expect_canvas(const char* name, const std::function<bool()>& draw)
    {
        SCOPED_TRACE(name);
        // Several cases share one frame, so each starts from a cleared canvas and sees nothing of
        // the draw before it.
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        ASSERT_TRUE(draw());
        const std::vector<Rgba> px = read(0, 0, W, H);
        const std::vector<unsigned char> want = read_file_bytes(dir + "/" + name + ".raw");
        // Four bytes a pixel, R, G, B, A: 64 x 48 x 4 = 12,288. A missing or short file stops
        // here, before the loop indexes past its end.
        ASSERT_EQ(want.size(), px.size() * 4);
        int wrong = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const Rgba w{want[i * 4], want[i * 4 + 1], want[i * 4 + 2], want[i * 4 + 3]};
            // The count rises only on a mismatch, so wrong totals every differing pixel while just
            // the first three are printed.
            if (px[i] != w && wrong++ < 3)
                ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): " << px[i] << ", PIL " << w;
        }
        EXPECT_EQ(wrong, 0);
    }
    // The script's crop box (5, 3, 14, 9) as an entry: 9 x 6 texels, with source and target sizes
    // equal so that the page adds no scale of its own.
    TexturePageEntry entry() const
    {
        TexturePageEntry e;
        e.source_x = 5;
        e.source_y = 3;
        e.source_width = e.target_width = 9;
        e.source_height = e.target_height = 6;
        e.target_x = 2;
        e.target_y = 1;
        e.bounding_width = 14;
        e.bounding_height = 10;
        e.texture = int16_t(page);
        return e;
    }
};

TEST_F(QuadKernelPixels, WholeSlotAndTrimmedEntryEqualNearestNeighbourPastes)
{
    struct Case {
        const char* name;
        double xscale, yscale;
    };
    // With xscale -2 the flipped picture spans 26 pixels from 20 - (13 - 3) x 2 = 0, where the
    // script pastes it.
    for (const Case& c : {Case{"ext_1_1", 1, 1}, Case{"ext_2_3", 2, 3}, Case{"ext_4_1", 4, 1}, Case{"ext_m2_2", -2, 2}})
        expect_canvas(c.name, [&] { return draw_texture_ext(src, 3, 2, 20, 15, c.xscale, c.yscale, 0, 0xFFFFFF, 1); });
    TexturePageEntry e = entry();
    expect_canvas("tpage_ext", [&] { return draw_tpage_ext(&e, 3, 2, 20, 15, 2, 3, 0, 0xFFFFFF, 1); });
}

TEST_F(QuadKernelPixels, TiledKernelsCoverTheRegionAsPilTiles)
{
    expect_canvas("texture_tiled", [&] {
        // Tiles are 26 x 14, so from (5, 3) the visible columns start at -21, 5, 31 and 57, the
        // first one cut by the left edge.
        return draw_texture_tiled(src, 0, 0, 5, 3, 2, 2, true, true, 0, 0, W, H, 0xFFFFFF, 1);
    });
    TexturePageEntry e = entry();
    // The entry kernel tiles over this global rectangle, so it is set to the whole canvas and put
    // back for later tests. A failed assertion inside expect_canvas returns only from there, so
    // the restore still runs.
    const int saved[4] = {g_visible_rect[0], g_visible_rect[1], g_visible_rect[2], g_visible_rect[3]};
    g_visible_rect[0] = 0;
    g_visible_rect[1] = 0;
    g_visible_rect[2] = W;
    g_visible_rect[3] = H;
    expect_canvas("tpage_tiled", [&] {
        return draw_tpage_tiled(&e, 0, 0, 5, 3, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1);
    });
    for (int i = 0; i < 4; ++i) g_visible_rect[i] = saved[i];
}

}  // namespace
