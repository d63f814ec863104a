// tests/assets/background_test.cpp: run-time backgrounds through their built-ins: Debian's PNG, JPEG and GIF files
// against PIL and djpeg, colour and gradient pictures and alpha from another background against numpy, PNG output
// checked by pngcheck, the store's edge cases and bad input.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets/asset_web.h"
#include "assets/background.h"
#include "assets/background_builtins.h"
#include "data/data_file.h"
#include "gfx/image.h"
#include "gfx/save_file_write.h"
#include "gfx/texture.h"
#include "io/sandbox.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"

using picture_fixture::builtin_call;
using picture_fixture::python;
using picture_fixture::script_real;
using picture_fixture::script_text;

namespace {

// Gives each test its own game folder with pictures and their expected pixels, its own save
// folder, and a freshly registered set of background built-ins. Tests call the built-ins by name,
// as a script would, and then look at the store directly. Errors and debug lines are collected
// separately, and a test takes them after a step so that they are not mistaken for output of the
// next one.
class Backgrounds : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        game_dir = make_temp_dir("backgrounds_game");
        save_root = make_temp_dir("backgrounds_save");
        // Set before the sandbox learns the game, so that saved files land in the temporary folder
        // instead of the user's own data folder.
        setenv("XDG_DATA_HOME", save_root.c_str(), 1);
        g_data_file_dir = game_dir + "/";
        sandbox_set_game_file((game_dir + "/game.win").c_str(), game_dir.c_str());
        sandbox_set_game("backgrounds", false, false);
        // Empties the table first, so that the background family is registered into a clean one
        // whatever an earlier test left there.
        builtins_free();
        builtins_register_backgrounds();
        // The log is pointed at a member of this fixture, so the old channel is kept and has to be
        // put back before the fixture is destroyed.
        saved_debug = g_log_debug;
        g_log_debug = &debug;
        // Drops an error left by an earlier test, which would otherwise be taken for one of this
        // test's.
        picture_fixture::last_error_take();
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
    open(d + '/' + name + '.rgba', 'wb').write(im.convert('RGBA').tobytes())
open(d + '/junk.png', 'w').write('not a picture')
)",
               {game_dir, picture_fixture::ICON, "/usr/share/tcltk/tk8.6/images/pwrdLogo100.gif",
                "/usr/share/doc/nodejs/full-white-stripe.jpg"});
    }
    void TearDown() override
    {
        // `debug` dies with the fixture, so the global pointer is restored first and the clean-up
        // below no longer writes to it.
        g_log_debug = saved_debug;
        builtins_free();
        // The store and the texture slots are emptied before the base class takes down the
        // graphics they were made with.
        background_store_clear();
        picture_fixture::stores_reset();
        texture_slots_free_all();
        g_data_file_dir.clear();
        sandbox_reset();
        unsetenv("XDG_DATA_HOME");
        GfxFixture::TearDown();
    }
    // Returns what was logged since the last call and empties the channel. Calling it only to
    // discard the text is how tests separate one step's lines from the next.
    std::string debug_take()
    {
        // The buffer may still be null when nothing has been logged, hence the checks here and
        // below. Emptying resets the length and the first byte but keeps the buffer for reuse.
        std::string t = debug.text ? std::string(debug.text, debug.length) : "";
        debug.length = 0;
        if (debug.text) debug.text[0] = 0;
        return t;
    }
    // The reference pixels that `SetUp` wrote for a picture, one 32-bit word per pixel, in the
    // same form as `pixels()` returns.
    std::vector<uint32_t> expected(const char* file) const
    {
        return picture_fixture::rgba_words(read_file_bytes(game_dir + "/" + file + ".rgba"));
    }
    // Runs a built-in and keeps only the numeric part of its result; indices therefore arrive as
    // reals and callers cast them back to integers.
    static double call(const char* name, std::vector<ScriptValue> args) { return builtin_call(name, std::move(args)).real; }
    static double add(const char* file, bool transparent = false)
    {
        return call("background_add", {script_text(file), script_real(transparent), script_real(0)});
    }
    // Copies the pixels, so the result stays valid after the background is replaced or deleted.
    // The background must have a bitmap.
    static std::vector<uint32_t> pixels(const Background& b)
    {
        return std::vector<uint32_t>(b.bitmap->pixels(), b.bitmap->pixels() + size_t(b.width) * size_t(b.height));
    }

    std::string game_dir, save_root;
    TextBufferChannel debug;
    OutputChannel* saved_debug = nullptr;
};

TEST_F(Backgrounds, PicturesGiveThePixelsOfPilAndDjpeg)
{
    struct Case {
        const char* file;
        int W, H;
    };
    const Case cases[] = {{"icon.png", 48, 48}, {"logo.gif", 64, 100}, {"photo.jpg", 493, 312}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A failed add answers -1, so the index is checked before it is used to fetch the
        // background.
        const int32_t i = int32_t(add(c.file));
        ASSERT_GE(i, 0);
        const Background& b = *background_get(i);
        EXPECT_EQ(b.width, c.W);
        EXPECT_EQ(b.height, c.H);
        EXPECT_EQ(pixels(b), expected(c.file));
        char name[64];
        // The generated name is built from the index, so the expected one can be computed here and
        // must also lead back to the same index through `background_find`.
        std::snprintf(name, sizeof name, BACKGROUND_GENERATED_NAME, i);
        EXPECT_STREQ(background_name(i), name);
        EXPECT_EQ(background_find(name), i);
        // Its own texture and an own page entry covering the picture.
        EXPECT_GE(b.texture_slot, 0);
        ASSERT_TRUE(b.owns_page_entry);
        EXPECT_EQ(b.page_entry->texture, b.texture_slot);
        EXPECT_EQ(b.page_entry->bounding_width, c.W);
        // The texture value given to scripts must decode to the slot the background owns, although
        // it also has a page entry.
        EXPECT_EQ(texture_value_slot(background_texture(b)), b.texture_slot);
        EXPECT_EQ(call("background_get_width", {script_real(i)}), c.W);
        EXPECT_EQ(call("background_get_preload", {script_real(i)}), 1);  // preload defaults to on
    }
    // Replacing keeps the index and takes the new picture.
    EXPECT_EQ(call("background_replace", {script_real(0), script_text("logo.gif"), script_real(0), script_real(0)}), 1);
    // Index 0 is the icon, the first picture added. Its 48 x 48 pixels become 64 x 100, so the
    // vector comparison covers the changed size as well as the content.
    EXPECT_EQ(pixels(*background_get(0)), expected("logo.gif"));
    // Nothing has been taken from the log so far, so this covers all the adds and the replacement.
    EXPECT_EQ(debug_take(), "");
}

TEST_F(Backgrounds, ColourAndGradientPicturesEqualNumpy)
{
    // The lowest byte is red: `c1` is red 48, green 32, blue 16 and `c2` is red 208, green 224,
    // blue 240. All channels differ, so swapped channels would show up.
    const uint32_t c1 = 0x102030, c2 = 0xF0E0D0;
    const int32_t colour = int32_t(call("background_create_colour", {script_real(7), script_real(5), script_real(c1)}));
    // A last argument of 0 blends from left to right, 1 from top to bottom. Column x has the
    // weight x / 7 and is rounded to nearest: red in column 1 is 48 * 6/7 + 208 * 1/7 = 70.86, so
    // 71. The last column has 6/7 and gives 185, so the second colour is approached but not
    // reached.
    const int32_t across = int32_t(call("background_create_gradient", {script_real(7), script_real(5), script_real(c1),
                                                                       script_real(c2), script_real(0)}));
    const int32_t down = int32_t(call("background_create_gradient", {script_real(7), script_real(5), script_real(c1),
                                                                     script_real(c2), script_real(1)}));
    // Pixel words keep the colours as decoded pictures do: bytes red, green, blue, alpha.
    python(R"(
import sys
import numpy as np
d, c1, c2 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rgb(c):
    return np.array([c & 255, (c >> 8) & 255, (c >> 16) & 255], dtype=np.float64)
a, b = rgb(c1), rgb(c2)
W, H = 7, 5
out = bytearray()
solid = np.zeros((H, W, 4), dtype=np.uint8)
solid[:, :, :3] = a
solid[:, :, 3] = 255
out += solid.tobytes()
for axis in (0, 1):
    t = (np.arange(W)[None, :] / W) if axis == 0 else (np.arange(H)[:, None] / H)
    t = np.broadcast_to(t, (H, W))[:, :, None]
    g = np.zeros((H, W, 4), dtype=np.uint8)
    g[:, :, :3] = np.floor(a * (1 - t) + b * t + 0.5)
    g[:, :, 3] = 255
    out += g.tobytes()
open(d + '/colours.rgba', 'wb').write(out)
)",
           {game_dir, std::to_string(c1), std::to_string(c2)});
    const std::vector<uint32_t> want = picture_fixture::rgba_words(read_file_bytes(game_dir + "/colours.rgba"));
    // Three pictures of 7 x 5 = 35 pixels lie one after another; the size is checked before the
    // loop cuts ranges out of them.
    ASSERT_EQ(want.size(), 3u * 35u);
    int k = 0;
    // This order must match the order in which the script writes its pictures: solid, across,
    // down. `k` picks the block of 35 words, so the third picture starts at word 70.
    for (int32_t i : {colour, across, down}) {
        SCOPED_TRACE(i);
        const Background& b = *background_get(i);
        ASSERT_NE(b.bitmap, nullptr);
        EXPECT_EQ(pixels(b), std::vector<uint32_t>(want.begin() + 35 * k, want.begin() + 35 * (k + 1)));
        // None of the three calls passed a preload argument, so it has to be on by default.
        EXPECT_TRUE(b.preload);
        ++k;
    }
}

// The new alpha is the smaller of the old alpha and the other picture's grey, which is the sum of
// red, green and blue divided by 3, rounded down. A pixel of 255, 0, 0 gives 85: an alpha of 200
// drops to 85, while one of 40 stays. The logo is 64 x 100, so only its top left 48 x 48 part
// takes part.
TEST_F(Backgrounds, AlphaFromAnotherBackgroundEqualsNumpy)
{
    const int32_t icon = int32_t(add("icon.png")), logo = int32_t(add("logo.gif"));
    call("background_set_alpha_from_background", {script_real(icon), script_real(logo)});
    // Written as raw bytes, so that numpy compares the result itself and not a picture that went
    // through an encoder.
    write_file_bytes(game_dir + "/got.rgba", background_get(icon)->bitmap->pixels(), 48 * 48 * 4);
    const std::string out = python(R"(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
own = np.frombuffer(open(d + '/icon.png.rgba', 'rb').read(), dtype=np.uint8).reshape(48, 48, 4).copy()
other = np.frombuffer(open(d + '/logo.gif.rgba', 'rb').read(), dtype=np.uint8).reshape(100, 64, 4)
grey = other[:48, :48, :3].astype(np.int64).sum(axis=2) // 3
own[:, :, 3] = np.minimum(own[:, :, 3], grey)
got = np.frombuffer(open(d + '/got.rgba', 'rb').read(), dtype=np.uint8).reshape(48, 48, 4)
print(int((got != own).sum()))
)",
                                   {game_dir});
    // The script prints the number of differing bytes, colour channels included, so this also
    // shows that red, green and blue were left alone.
    EXPECT_EQ(out, "0\n");
    // A background without pixels of its own logs and changes nothing.
    const int32_t blank = int32_t(call("background_create_colour", {script_real(0), script_real(0), script_real(0)}));
    // Creating a picture of 0 x 0 logs a line of its own; it is dropped so that the check below
    // sees only the alpha call.
    debug_take();
    call("background_set_alpha_from_background", {script_real(icon), script_real(blank)});
    EXPECT_NE(debug_take().find("need pixels"), std::string::npos);
}

TEST_F(Backgrounds, SaveWritesAPngThatPngcheckAccepts)
{
    const int32_t icon = int32_t(add("icon.png"));
    call("background_save", {script_real(icon), script_text("out/bg.png")});
    EXPECT_EQ(picture_fixture::last_error_take(), "");
    std::vector<uint32_t> saved;
    // The relative name is looked up under the save folder, including the subfolder `out`, which
    // the test does not create itself.
    EXPECT_EQ(picture_fixture::saved_png_read(gfx_save_folder() + "out/bg.png", saved), "RGBA 48 48\n");
    // PNG is lossless, so the pixels read back must equal the source exactly, alpha included.
    EXPECT_EQ(saved, expected("icon.png"));
}

TEST_F(Backgrounds, EdgeCases)
{
    const int32_t icon = int32_t(add("icon.png"));
    // The store now holds two slots, 0 and 1. Deleting the second leaves an index that was once
    // valid, which the rows below compare with 99, an index that was never used.
    const int32_t gone = int32_t(add("logo.gif"));
    EXPECT_EQ(call("background_delete", {script_real(gone)}), 1);
    // `error` and `debug` are texts to look for in the two separate outputs; an empty one means
    // that the output must stay empty. A case that reports through the wrong channel therefore
    // fails.
    struct Row {
        const char* what;
        const char* builtin;
        std::vector<double> args;
        double result;
        const char* error;
        const char* debug;
    };
    // The rows run in order on the same store, and `icon` must survive them because the code after
    // the table still uses it. Index 2 in the first assign row is the current count, one past the
    // last slot, so it shows that assigning cannot append.
    const Row rows[] = {
        {"width of a deleted background", "background_get_width", {double(gone)}, -1, "", ""},
        {"smooth of a deleted background", "background_get_smooth", {double(gone)}, -1, "", ""},
        {"a deleted background does not exist", "background_exists", {double(gone)}, 0, "", ""},
        {"deleting again", "background_delete", {double(gone)}, 0, "does not exist", ""},
        {"duplicating a missing one", "background_duplicate", {99}, -1, "does not exist", ""},
        {"replacing a missing one", "background_replace", {99}, 0, "does not exist", ""},
        {"assigning onto the count", "background_assign", {2, double(icon)}, -12345, "cannot be copied", ""},
        {"assigning from a deleted one", "background_assign", {double(icon), double(gone)}, -12345, "cannot be copied", ""},
        {"retired, one argument", "background_retired_1", {0}, -1, "", "no longer supported"},
        {"retired, two arguments", "background_retired_2", {0, 0}, -1, "", "no longer supported"},
        {"prefetch of a missing one", "background_prefetch", {99}, 0, "", "background 99 does not exist"},
        {"flush of a missing one", "background_flush", {99}, 0, "", "background 99 does not exist"},
        {"prefetch", "background_prefetch", {double(icon)}, 0, "", ""},
        {"flush", "background_flush", {double(icon)}, 0, "", ""},
        {"prefetch of a number, not an array", "background_prefetch_multi", {3}, -1, "", "one row"},
        {"saving a missing one", "background_save", {99}, -12345, "does not exist", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<ScriptValue> args;
        for (double d : row.args) args.push_back(script_real(d));
        // A row can hold only numbers, so the text arguments are added here: a valid file for the
        // replacement, which leaves the missing index as the sole reason to fail.
        if (std::string(row.builtin) == "background_replace") {
            args.push_back(script_text("icon.png"));
            args.push_back(script_real(0));
            args.push_back(script_real(0));
        }
        if (std::string(row.builtin) == "background_save") args.push_back(script_text("x.png"));
        EXPECT_EQ(builtin_call(row.builtin, args).real, row.result);
        // Both outputs are emptied after each row, whether or not it expects text, so nothing
        // leaks into the following row.
        const std::string error = picture_fixture::last_error_take();
        if (*row.error) EXPECT_NE(error.find(row.error), std::string::npos) << error;
        else EXPECT_EQ(error, "");
        const std::string line = debug_take();
        if (*row.debug) EXPECT_NE(line.find(row.debug), std::string::npos) << line;
        else EXPECT_EQ(line, "");
    }
    // A fourth argument of false: the texture is made but not prepared.
    const int32_t lazy =
        int32_t(call("background_create_colour", {script_real(4), script_real(4), script_real(0), script_real(0)}));
    EXPECT_FALSE(background_get(lazy)->preload);
    // Switching preload off must not skip making the texture; the slot is there all the same.
    EXPECT_GE(background_get(lazy)->texture_slot, 0);
    // A gradient leaves exactly one new slot and answers it.
    const int32_t before = background_count();
    // The answer equals the old count, so the picture was appended and not put into a slot freed
    // earlier.
    EXPECT_EQ(call("background_create_gradient", {script_real(4), script_real(4), script_real(0), script_real(255),
                                                   script_real(2)}),
              before);
    EXPECT_EQ(background_count(), before + 1);
    // A blank picture wider than the texture size limit is not clamped; one made from an image is, with a line.
    const int limit = gfx_get_texture_size_limit();
    // Only the width goes past the limit, by 16 pixels; the height of 2 keeps the picture small
    // whatever the limit is.
    background_create_blank(*background_get(lazy), limit + 16, 2, 0xFF, false);
    EXPECT_EQ(background_get(lazy)->width, limit + 16);
    EXPECT_EQ(debug_take(), "");
    // Must hold every source pixel, two full rows of the unclamped width, since the load is told
    // that width.
    std::vector<uint32_t> wide(size_t(limit + 16) * 2, 0xFF0000FFu);
    ASSERT_TRUE(background_load_pixels(*background_get(lazy), wide.data(), limit + 16, 2, false, false, false, true));
    EXPECT_EQ(background_get(lazy)->width, limit);
    EXPECT_NE(debug_take().find("texture size limit"), std::string::npos);
    // Without an HTTP client, web addresses are refused: no slot is reserved.
    const AssetWebHooks web = g_asset_web;
    // The hooks are global, so they are emptied only for these calls and put back below. The
    // checks in between are `EXPECT`s, which carry on after a failure; an `ASSERT` here would
    // leave the hooks empty for later tests.
    g_asset_web = AssetWebHooks{};
    const int32_t count = background_count();
    EXPECT_EQ(add("http://example.invalid/a.png"), -1);
    EXPECT_EQ(add("https://example.invalid/a.png"), -1);
    EXPECT_EQ(call("background_replace", {script_real(icon), script_text("https://example.invalid/a.png"), script_real(0),
                                          script_real(0)}),
              0);
    EXPECT_NE(debug_take().find("web addresses"), std::string::npos);
    // An unchanged count shows that the refused adds did not leave an empty slot behind.
    EXPECT_EQ(background_count(), count);
    g_asset_web = web;
    // Assigning into a deleted slot refills it; a copy made by duplicate owns its own pixels.
    EXPECT_TRUE(background_store_assign(gone, icon));
    // The target of an assignment may be a deleted slot, while a deleted source was refused in the
    // table above.
    EXPECT_EQ(pixels(*background_get(gone)), expected("icon.png"));
    const int32_t copy = int32_t(call("background_duplicate", {script_real(icon)}));
    EXPECT_EQ(pixels(*background_get(copy)), expected("icon.png"));
    // Separate texture slots mean that the copy does not draw from the original's texture.
    EXPECT_NE(background_get(copy)->texture_slot, background_get(icon)->texture_slot);
    // Multi prefetch: a two-row array logs one line and answers -1; a text element logs its position only.
    ScriptValue two{};
    value_set_released(&two);
    value_make_real_array(&two, 2, double(icon), double(copy));
    // Index `ARRAY_ROW_STRIDE` is the first element of the second row, so this one write turns the
    // array into one of two rows.
    value_set_real(value_array_element_for_write(&two, ARRAY_ROW_STRIDE), 1);
    EXPECT_EQ(builtin_call("background_prefetch_multi", {two}).real, -1);
    EXPECT_NE(debug_take().find("one row"), std::string::npos);
    ScriptValue mixed{};
    value_set_released(&mixed);
    value_make_real_array(&mixed, 3, double(icon), 0.0, 99.0);
    // The array now holds a valid index, a text and a missing index, one of each kind the loop
    // over the elements has to deal with.
    value_set_string(value_array_element_for_write(&mixed, 1), "x");
    // Bad elements do not make the whole call fail: it answers 0, and the line about background 99
    // at position 2 shows that the text at position 1 did not end the loop.
    EXPECT_EQ(builtin_call("background_flush_multi", {mixed}).real, 0);
    const std::string lines = debug_take();
    EXPECT_NE(lines.find("element 1 is not"), std::string::npos) << lines;
    EXPECT_NE(lines.find("background 99 does not exist"), std::string::npos) << lines;
}

TEST_F(Backgrounds, BadInputLeavesNothingBehind)
{
    const int32_t icon = int32_t(add("icon.png"));
    // A copy of the pixels, so it still shows the old picture if a failed replacement changed the
    // bitmap.
    const std::vector<uint32_t> before = pixels(*background_get(icon));
    const int32_t slot = background_get(icon)->texture_slot;
    const int32_t count = background_count();
    // Files that are missing or not pictures: add answers -1 without a slot, replace answers 0 and keeps the old
    // picture and texture.
    for (const char* file : {"missing.png", "junk.png", "../outside.png"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(add(file), -1);
        EXPECT_EQ(background_count(), count);
        EXPECT_EQ(call("background_replace", {script_real(icon), script_text(file), script_real(0), script_real(0)}), 0);
        EXPECT_EQ(pixels(*background_get(icon)), before);
        // The same slot as before shows that the old texture was not given up before the new file
        // turned out to be unusable.
        EXPECT_EQ(background_get(icon)->texture_slot, slot);
        // Failed loads may log; the lines are dropped so that the size checks further down find
        // only their own.
        debug_take();
    }
    EXPECT_EQ(call("background_add", {script_real(3), script_real(0), script_real(0)}), -1);  // a number as the name
    // Sizes that cannot be pictures leave the new background empty, with a line.
    struct Size {
        int32_t w, h;
    };
    // Covers a zero in either direction, a negative side, an area of 4,900,000,000 pixels, which
    // does not fit in 32 bits, and 40000 x 1, where the area is small and only the length of one
    // side can be the reason.
    for (Size s : {Size{0, 4}, Size{4, 0}, Size{-1, 4}, Size{70000, 70000}, Size{40000, 1}}) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        for (const char* builtin : {"background_create_colour", "background_create_gradient"}) {
            std::vector<ScriptValue> args = {script_real(s.w), script_real(s.h), script_real(0xFF)};
            // The gradient takes a second colour and a direction after the three arguments that
            // both built-ins share.
            if (std::string(builtin) == "background_create_gradient") {
                args.push_back(script_real(0));
                args.push_back(script_real(0));
            }
            const int32_t i = int32_t(call(builtin, args));
            // Unlike a failed `background_add`, creating with a bad size still answers a valid
            // index; the slot exists but has no bitmap, no size and no texture.
            ASSERT_GE(i, 0);
            const Background& b = *background_get(i);
            EXPECT_EQ(b.bitmap, nullptr);
            EXPECT_EQ(b.width, 0);
            EXPECT_EQ(b.texture_slot, -1);
            EXPECT_EQ(background_texture(b), -1);
            // Taken once per call, so each of the two built-ins has to log the line itself for
            // every size.
            EXPECT_NE(debug_take().find("not a usable picture size"), std::string::npos);
        }
    }
}

}  // namespace
