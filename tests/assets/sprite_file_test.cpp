// tests/assets/sprite_file_test.cpp: sprites from Debian's PNG, JPEG and GIF files against PIL and djpeg, frame
// strips saved as PNG and checked by pngcheck, and the store's add, copy, merge, duplicate and delete.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets/asset_web.h"
#include "assets/sprite_builtins.h"
#include "data/data_file.h"
#include "gfx/bitmap.h"
#include "gfx/image.h"
#include "gfx/save_file_write.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"

using picture_fixture::python;

namespace {

// Gives each test its own game folder and save folder, and points the data directory and the
// sandbox at them, so relative file names in the tests resolve inside temporary directories. The
// store and the texture slots are emptied afterwards, so indices do not carry over from one test
// to the next.
class SpriteFiles : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        game_dir = make_temp_dir("sprite_files_game");
        save_root = make_temp_dir("sprite_files_save");
        // The save folder is derived from this variable, so saved files land in the temporary
        // directory and not in the user's own.
        setenv("XDG_DATA_HOME", save_root.c_str(), 1);
        // The trailing slash matters where a file name is appended directly to this string.
        g_data_file_dir = game_dir + "/";
        sandbox_set_game_file((game_dir + "/game.win").c_str(), game_dir.c_str());
        sandbox_set_game("sprite_files", false, false);
    }
    void TearDown() override
    {
        picture_fixture::stores_reset();
        // Sprites and their slots are released before the base fixture is torn down.
        sprite_store_clear();
        texture_slots_free_all();
        g_data_file_dir.clear();
        sandbox_reset();
        unsetenv("XDG_DATA_HOME");
        GfxFixture::TearDown();
    }
    std::string game_dir, save_root;
};

// Frame f of a sprite equals columns [f w, (f + 1) w) of the expected picture (W pixels wide).
::testing::AssertionResult frames_match(const Sprite& s, const std::vector<uint32_t>& expected, int W)
{
    for (int f = 0; f < s.frame_count; ++f) {
        const Bitmap& b = *s.bitmaps[size_t(f)];
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // Rows advance by the full picture width W, not by frames times frame width,
                // because a remainder may be left over: 493 columns in 4 frames give 123 each, and
                // column 492 belongs to no frame. In a 48 wide picture with 4 frames, column 3 of
                // frame 2 is column 2 * 12 + 3 = 27.
                const uint32_t want = expected[size_t(y) * size_t(W) + size_t(f * s.width + x)];
                const uint32_t got = b.pixels()[size_t(y) * size_t(b.width()) + size_t(x)];
                if (got != want)
                    return ::testing::AssertionFailure() << "frame " << f << " pixel (" << x << "," << y << ") is " << std::hex
                                                         << got << ", expected " << want;
            }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(SpriteFiles, PicturesGiveThePixelsOfPilAndDjpeg)
{
    // The expected pixels: PIL's RGBA for PNG and GIF, djpeg's output for JPEG.
    python(R"(
import io, shutil, subprocess, sys
from PIL import Image
d = sys.argv[1]
for src, name in [(sys.argv[2], 'icon.png'), (sys.argv[3], 'logo.gif'), (sys.argv[4], 'photo.jpg')]:
    shutil.copy(src, d + '/' + name)
    if name.endswith('.jpg'):
        im = Image.open(io.BytesIO(subprocess.run(['djpeg', '-pnm', src], check=True, capture_output=True).stdout))
    else:
        im = Image.open(src)
        im.seek(0)
    im = im.convert('RGBA')
    open(d + '/' + name + '.rgba', 'wb').write(im.tobytes())
    print(name, im.width, im.height)
)",
           {game_dir, picture_fixture::ICON, "/usr/share/tcltk/tk8.6/images/pwrdLogo100.gif",
            "/usr/share/doc/nodejs/full-white-stripe.jpg"});
    struct Case {
        const char* file;
        int W, H;
    };
    const Case cases[] = {{"icon.png", 48, 48}, {"logo.gif", 64, 100}, {"photo.jpg", 493, 312}};
    for (const Case& c : cases)
        for (int frames : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.file << ", " << frames << " frames");
            const int32_t i = sprite_add(c.file, frames, false, false, false, false, 3, 4);
            ASSERT_GE(i, 0);
            const Sprite& s = *sprite_get(i);
            EXPECT_EQ(s.frame_count, frames);
            EXPECT_EQ(s.width, c.W / frames);
            EXPECT_EQ(s.height, c.H);
            EXPECT_EQ(s.origin_x, 3);
            EXPECT_FALSE(s.transparent);
            EXPECT_EQ(s.box, (SpriteBox{0, 0, s.width - 1, s.height - 1}));  // not transparent: the full frame
            // A sprite added without a name gets one built from its index, and looking that name
            // up must lead back to the same index.
            char name[64];
            std::snprintf(name, sizeof name, SPRITE_GENERATED_NAME, i);
            EXPECT_STREQ(sprite_name(i), name);
            EXPECT_EQ(sprite_find(name), i);
            const std::vector<uint32_t> expected =
                picture_fixture::rgba_words(read_file_bytes(game_dir + "/" + c.file + ".rgba"));
            EXPECT_TRUE(frames_match(s, expected, c.W));
            // Each frame has its own texture slot and owned page entry.
            const TexturePageEntry* e = sprite_frame_entry(s, frames - 1);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->texture, s.texture_slots[size_t(frames - 1)]);
            EXPECT_EQ(e->bounding_width, s.width);
        }
    // A file in the save folder is found before one of the same name in the game folder.
    const std::string save = gfx_save_folder();
    ASSERT_FALSE(save.empty());
    // Stores the GIF under the PNG's name, so the width tells which file was opened: 64 from the
    // save folder, 48 from the game folder. It also shows that the type is taken from the content,
    // not from the extension.
    ASSERT_EQ(std::system(("mkdir -p '" + save + "' && cp '" + game_dir + "/logo.gif' '" + save + "icon.png'").c_str()), 0);
    const int32_t from_save = sprite_add("icon.png", 1, false, false, false, false, 0, 0);
    ASSERT_GE(from_save, 0);
    EXPECT_EQ(sprite_get(from_save)->width, 64);

    // Without an HTTP client, web addresses are refused.
    const AssetWebHooks web = g_asset_web;
    g_asset_web = AssetWebHooks{};
    // Taken before the failing adds, so that a slot left behind by one of them would show up in
    // the count.
    const int32_t before = sprite_count();
    EXPECT_EQ(sprite_add("missing.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(sprite_add("http://example.invalid/a.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(sprite_add("https://example.invalid/a.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(sprite_add("../outside.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(sprite_add(nullptr, 1, false, false, false, false, 0, 0), -1);
    // 13 is the length of the text without its terminator. This file opens but does not decode, a
    // different failure from the missing file above.
    write_file_bytes(game_dir + "/junk.png", "not a picture", 13);
    EXPECT_EQ(sprite_add("junk.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(sprite_count(), before);  // failed adds give their slot back
    EXPECT_FALSE(sprite_replace(0, "https://example.invalid/a.png", 1, true, false, false, true, 0, 0));
    g_asset_web = web;
    EXPECT_FALSE(sprite_replace(0, "missing.png", 1, true, false, false, true, 0, 0));
    // Index 99 is far beyond the few sprites added here, so there is nothing to replace even
    // though the picture exists.
    EXPECT_FALSE(sprite_replace(99, "icon.png", 1, true, false, false, true, 0, 0));
    ASSERT_TRUE(sprite_replace(0, "photo.jpg", 2, true, false, false, true, 0, 0));
    // Integer division gives 246, and the odd last column is dropped.
    EXPECT_EQ(sprite_get(0)->width, 493 / 2);
    EXPECT_STREQ(sprite_name(0), sprite_get(0)->name);
}

TEST_F(SpriteFiles, SaveStripWritesAPngThatPngcheckAccepts)
{
    // Three 10 x 10 frames: red, green and blue squares with a clear corner pixel.
    std::vector<uint32_t> px(30 * 10);
    // Frames are stored one after another, 100 pixels each, not as rows of a strip. Red is the
    // lowest byte of a word: the shift by 8 * f gives red, green and blue for f = 0, 1 and 2.
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 100; ++i) px[size_t(f) * 100 + size_t(i)] = i == 0 ? 0u : 0xFF000000u | 0xFFu << (8 * f);
    Sprite s;
    // The 3 counts separate 10 x 10 pictures and the 1 the frames cut from each picture, which
    // fits the frame by frame layout of px.
    ASSERT_TRUE(sprite_set_from_pixels(s, px.data(), 10, 10, 3, 1, true, false, false, 0, 0, true));
    ASSERT_EQ(s.frame_count, 3);
    sprite_store_resize(1);
    Sprite* stored = sprite_store_fill(0, "squares");
    // The builtin finds sprites by index, so the frames are copied into store slot 0.
    sprite_assign(*stored, s);
    // Starts from an empty registry that then holds the sprite builtins, and empties it again
    // after the call.
    builtins_free();
    builtins_register_sprites();
    // Looked up by name and called through its entry, as a script call would be, so registration
    // and argument handling are tested along with the saving.
    const int32_t at = builtin_find("sprite_save_strip");
    BuiltinFunction f = nullptr;
    builtin_entry_get(at, nullptr, &f, nullptr);
    ScriptValue args[2], result;
    value_set_released(&args[0]);
    value_set_real(&args[0], 0);
    value_set_released(&args[1]);
    // The path is relative to the save folder. The test does not create "out", so saving has to.
    value_set_string(&args[1], "out/strip.png");
    value_set_released(&result);
    f(&result, nullptr, nullptr, 2, args);
    // The string argument needs a release; the real number holds nothing to free.
    value_release(&args[1]);
    builtins_free();
    std::vector<uint32_t> got;
    // The mode shows that alpha was kept, and 30 x 10 that the frames were laid side by side.
    EXPECT_EQ(picture_fixture::saved_png_read(gfx_save_folder() + "out/strip.png", got), "RGBA 30 10\n");
    ASSERT_EQ(got.size(), 300u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) {
            // Turns a strip position back into the frame layout: x = 25, y = 3 is frame 2, column
            // 5, so px[200 + 30 + 5].
            const uint32_t want = px[size_t(x / 10) * 100 + size_t(y * 10 + x % 10)];
            ASSERT_EQ(got[size_t(y * 30 + x)], want) << x << "," << y;
        }
}

TEST_F(SpriteFiles, CopiesMergesDuplicatesAndDeletes)
{
    // a is an 8 x 4 strip that becomes two 4 x 4 frames, b a single 8 x 2 frame.
    std::vector<uint32_t> a(4 * 4 * 2), b(8 * 2);
    // Every pixel has its own value, so a wrong position is noticed as well as a wrong colour. The
    // alphas, 0xFF here and 0x80 in b, tell the two sources apart.
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0xFF000000u | uint32_t(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0x80000000u | uint32_t(i << 8);
    const int32_t ia = sprite_add_from_pixels(a.data(), 8, 4, 2, true, false, true, 1, 1);
    const int32_t ib = sprite_add_from_pixels(b.data(), 8, 2, 1, true, false, true, 0, 0);
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    Sprite& sa = *sprite_get(ia);
    ASSERT_EQ(sa.frame_count, 2);
    ASSERT_EQ(sa.width, 4);

    // Merging appends the other's frames, resized to this size.
    sprite_merge(sa, *sprite_get(ib));
    EXPECT_EQ(sa.frame_count, 3);
    EXPECT_EQ(sa.bitmaps[2]->width(), 4);
    EXPECT_EQ(sa.bitmaps[2]->height(), 4);
    EXPECT_EQ(sa.bitmaps[2]->pixels()[1], b[2]);  // nearest neighbour: column 1 of 4 is column 2 of 8
    // Slots and masks run parallel to the frames, so a merge has to extend both.
    EXPECT_EQ(sa.texture_slots.size(), 3u);
    EXPECT_EQ(sa.masks.size(), 3u);

    // A copy keeps its own index and name.
    ASSERT_TRUE(sprite_assign_index(ib, ia));
    Sprite& sb = *sprite_get(ib);
    EXPECT_EQ(sb.frame_count, 3);
    EXPECT_EQ(sb.index, ib);
    EXPECT_STREQ(sb.name, sprite_name(ib));
    // The copy has textures of its own, so deleting one sprite does not take the other's away.
    EXPECT_NE(sb.texture_slots[0], sa.texture_slots[0]);
    // 64 bytes are one whole 4 x 4 frame of 32-bit pixels.
    EXPECT_EQ(std::memcmp(sb.bitmaps[1]->pixels(), sa.bitmaps[1]->pixels(), 64), 0);
    EXPECT_FALSE(sprite_assign_index(ib, 77));

    // Alpha from another sprite: min(own alpha, mean RGB of the other frame).
    std::vector<uint32_t> grey(16, 0xFF303030);
    const int32_t ig = sprite_add_from_pixels(grey.data(), 4, 4, 1, true, false, true, 0, 0);
    sprite_alpha_from_sprite(sb, *sprite_get(ig));
    // Frame 2 came from b with alpha 0x80, and the grey's mean is 0x30, so the smaller 0x30 wins.
    // The grey's own alpha of 0xFF plays no part, and its single frame serves frame 2 as well.
    EXPECT_EQ(sb.bitmaps[2]->pixels()[0] >> 24, 0x30u);

    const int32_t copy = sprite_duplicate(ia);
    ASSERT_GT(copy, ig);
    EXPECT_EQ(sprite_get(copy)->frame_count, 3);
    // Compares the pointers, not the text: the copy must not share the name's storage with its
    // source.
    EXPECT_NE(sprite_get(copy)->name, sa.name);

    // Copied into a string because the name is needed after the sprite that holds it is deleted.
    const std::string name = sprite_name(ia);
    EXPECT_TRUE(sprite_delete(ia));
    EXPECT_FALSE(sprite_delete(ia));
    EXPECT_EQ(sprite_find(name.c_str()), -1);
    EXPECT_EQ(sprite_get(ia), nullptr);
    // Slots are never reused: the next add takes a new index.
    EXPECT_EQ(sprite_add_empty(), copy + 1);
}

TEST_F(SpriteFiles, FramesOfFileSpritesAreReadBackWhenDuplicated)
{
    picture_fixture::PictureGame g;
    datafile::PageDesc raw;
    raw.raw = true;
    raw.width = raw.height = 8;
    // The highest value, 63 * 1000, stays below the alpha byte, so the pixels are opaque and all
    // different.
    for (int i = 0; i < 64; ++i) raw.rgba.push_back(0xFF000000u | uint32_t(i * 1000));
    g.pictures.pages = {raw};
    // A 4 x 4 source at (2, 2) is drawn as 8 x 8 at (2, 2) within a 16 x 16 frame.
    g.pictures.entries = {{2, 2, 4, 4, 2, 2, 8, 8, 16, 16, 0}};  // drawn twice as large
    datafile::SpriteDesc s;
    s.name = "file";
    s.width = s.height = 16;
    s.frames = {0};
    g.pictures.sprites = {s};
    ASSERT_TRUE(g.load()) << load_error_text();
    const int32_t copy = sprite_duplicate(0);
    ASSERT_GE(copy, 0);
    const Sprite& c = *sprite_get(copy);
    ASSERT_TRUE(c.owns_entries);
    ASSERT_EQ(c.bitmaps.size(), 1u);
    // The scale is 8 / 4 = 2, so the 16 wide frame is read back as 16 / 2 = 8 pixels, without
    // enlarging the source.
    EXPECT_EQ(c.bitmaps[0]->width(), 8);  // read back at the source's scale
    const TexturePageEntry& e = c.owned_entries[0];
    EXPECT_EQ(e.source_width, 8);
    EXPECT_EQ(e.target_width, 16);  // drawn at the old size again
    EXPECT_EQ(e.bounding_width, 16);
    // The target offset of 2 shrinks to 1 at half scale, so pixel (1, 1) of the copy is page pixel
    // (2, 2), the source's first.
    EXPECT_EQ(c.bitmaps[0]->pixels()[1 * 8 + 1], raw.rgba[2 * 8 + 2]);
    // Frames of data-file sprites cannot take another sprite's alpha.
    picture_fixture::last_error_take();
    sprite_alpha_from_sprite(*sprite_get(0), c);
    EXPECT_NE(picture_fixture::last_error_take().find("texture pages"), std::string::npos);
}

TEST(SpriteRecord, RadiusBoundsAndFrameWrapping)
{
    struct Radius {
        int w, h, ox, oy, radius;
    };
    // The radius is the distance from the origin to the farthest corner, taken up to a whole
    // number. For 4 x 3 with origin -3 the corner is 7 across and 3 down: sqrt(58) = 7.6 gives 8,
    // so an origin outside the picture counts too.
    for (const Radius& r : {Radius{10, 10, 0, 0, 15}, Radius{10, 10, 5, 5, 8}, Radius{1, 1, 0, 0, 2}, Radius{4, 3, -3, 0, 8}}) {
        Sprite s;
        s.width = r.w;
        s.height = r.h;
        s.origin_x = r.ox;
        s.origin_y = r.oy;
        sprite_compute_radius(s);
        EXPECT_EQ(s.bounding_radius, r.radius) << r.w << "x" << r.h << " from " << r.ox << "," << r.oy;
    }
    // A sprite without frames has the box {0, 0, 0, 0} in every mode but manual.
    for (int mode : {BBOX_AUTOMATIC, BBOX_FULL_IMAGE}) {
        Sprite s;
        s.width = s.height = 8;
        // Filled with other values first, so an untouched box would fail the check.
        s.box = {1, 2, 3, 4};
        s.bbox_mode = BBoxMode(mode);
        sprite_compute_bounds(s);
        EXPECT_EQ(s.box, SpriteBox{});
    }
    Sprite manual;
    manual.bbox_mode = BBOX_MANUAL;
    manual.box = {1, 2, 3, 4};
    sprite_compute_bounds(manual);
    EXPECT_EQ(manual.box, (SpriteBox{1, 2, 3, 4}));
    sprite_set_manual_bbox(manual, {5, 6, 7, 8});
    EXPECT_EQ(manual.box, (SpriteBox{5, 6, 7, 8}));
    // Mode 3 leaves the sprite in manual mode.
    sprite_set_bbox_mode(manual, 3);
    EXPECT_EQ(manual.bbox_mode, BBOX_MANUAL);

    // Fully transparent frames leave the automatic box inverted.
    std::vector<uint32_t> clear(5 * 4, 0);
    Sprite s;
    picture_fixture::sprite_from_frames(s, clear, 5, 4, 1);
    // Left 4 and top 3 are the last column and row, right and bottom are 0. Left beyond right
    // marks a box with nothing in it.
    EXPECT_EQ(s.box, (SpriteBox{4, 3, 0, 0}));
    sprite_set_manual_bbox(s, {0, 0, 1, 1});
    EXPECT_EQ(s.box, (SpriteBox{4, 3, 0, 0}));  // only in manual mode

    struct Wrap {
        float x, n, out;
    };
    // Results lie from 0 up to but not including n: -0.5 + 4 = 3.5, 9 - 8 = 1, and 4 into 4 is 0.
    // With n zero or negative there is no range to wrap into and x comes back unchanged.
    for (const Wrap& w : {Wrap{-0.5f, 4, 3.5f}, Wrap{9, 4, 1}, Wrap{7, 0, 7}, Wrap{-3, -2, -3}, Wrap{4, 4, 0}})
        EXPECT_FLOAT_EQ(frame_wrap(w.x, w.n), w.out) << w.x << " into " << w.n;

    std::vector<uint32_t> px(2 * 2 * 4, 0xFF0000FF);
    Sprite four;
    ASSERT_TRUE(sprite_set_from_pixels(four, px.data(), 8, 2, 1, 4, true, false, false, 0, 0, true));  // a strip of 4
    ASSERT_EQ(four.frame_count, 4);
    // Entry lookups wrap like drawing does: -1 is frame 3 and 5 is frame 1 of 4.
    EXPECT_EQ(sprite_frame_entry(four, -1), four.page_entries[3]);
    EXPECT_EQ(sprite_frame_entry(four, 5), four.page_entries[1]);
    EXPECT_EQ(texture_entry_from_value(sprite_frame_texture(four, -1)), four.page_entries[3]);
    Sprite empty;
    EXPECT_EQ(sprite_frame_texture(empty, 0), -1);
    // Unlike the entry lookup, bounds and images do not wrap: frame 4 of 4 gives an empty box and
    // frame 9 a null image.
    EXPECT_EQ(sprite_frame_bounds(four, 4), SpriteBox{});
    EXPECT_EQ(sprite_frame_image32(four, 9), nullptr);
    // The caller owns the returned image, so it is held in a unique_ptr.
    std::unique_ptr<Image> image(sprite_frame_image32(four, 1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 2);
    // This test has no fixture to clean up after it, so the sprite gives up its frames here,
    // before the texture slots are freed.
    sprite_clear(four);
    texture_slots_free_all();
}

}  // namespace
