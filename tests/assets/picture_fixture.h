// tests/assets/picture_fixture.h: written games with picture chunks loaded in-process, pages made by PIL from a
// Debian icon, and the helpers the picture tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_hooks.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/pictures_writer.h"

namespace picture_fixture {

/// ImageMagick's 48 x 48 RGBA icon, shipped by Debian.
inline const char* const ICON = "/usr/share/icons/hicolor/48x48/apps/display-im6.q16.png";

/// A file image with picture chunks, loaded through both chunk passes.
struct PictureGame {
    datafile::GameDesc desc;
    datafile::PicturesDesc pictures;
    datafile::Manifest manifest;
    datafile::PicturesManifest picture_manifest;
    std::vector<uint8_t> bytes;

    PictureGame()
    {
        desc.header->format_version = 17;
        desc.header->systems = 2;
    }
    void build() { bytes = datafile::build_with_pictures(desc, pictures, &manifest, &picture_manifest); }
    /// Writes the file and runs both passes; false with the load error set.
    bool load()
    {
        build();
        return load_bytes(bytes);
    }
    static bool load_bytes(std::vector<uint8_t>& image)
    {
        asset_hooks_install();
        g_link_resolver_test_seam = link_resolver_default();
        return load_fixture::load(image);
    }
    uint32_t field(const std::string& name) const
    {
        auto it = manifest.fields.find(name);
        if (it == manifest.fields.end()) ADD_FAILURE() << "no field " << name;
        return it == manifest.fields.end() ? 0 : it->second;
    }
};

/// Frees every store a load filled and puts the error state back.
inline void stores_reset()
{
    asset_stores_free();
    g_error_abort_pending = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
}

/// The text of the last error shown (empty when none), then forgets it.
inline std::string last_error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

inline std::vector<uint32_t> rgba_words(const std::vector<unsigned char>& bytes)
{
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

/// Runs a python program (Debian's python3 with PIL and numpy); fails the test when it fails.
inline std::string python(const std::string& code, const std::vector<std::string>& args = {})
{
    std::string out;
    EXPECT_TRUE(python_run_code(code, args, out)) << out;
    return out;
}

/// Checks a saved PNG with pngcheck and reads it back through PIL: answers PIL's "MODE W H" line
/// and puts the pixels, as RGBA words, in `rgba`.
inline std::string saved_png_read(const std::string& path, std::vector<uint32_t>& rgba)
{
    std::string out;
    EXPECT_TRUE(run_command("pngcheck '" + path + "'", out)) << out;
    const std::string mode = python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.mode, im.size[0], im.size[1])
open(sys.argv[1] + '.rgba', 'wb').write(im.convert('RGBA').tobytes())
)",
                                    {path});
    rgba = rgba_words(read_file_bytes(path + ".rgba"));
    return mode;
}

/// A 96 x 96 page of four views of the Debian icon (as is, transposed, flipped, rotated by 90 degrees)
/// written as a PNG into `dir`; `rgba` gets PIL's pixels of it.
inline std::vector<uint8_t> icon_page(const std::string& dir, std::vector<uint32_t>& rgba)
{
    python(R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1]).convert('RGBA')
page = Image.new('RGBA', (96, 96), (0, 0, 0, 0))
page.paste(icon, (0, 0))
page.paste(icon.transpose(Image.TRANSPOSE), (48, 0))
page.paste(icon.transpose(Image.FLIP_TOP_BOTTOM), (0, 48))
page.paste(icon.transpose(Image.ROTATE_90), (48, 48))
page.save(sys.argv[2] + '/page.png')
open(sys.argv[2] + '/page.rgba', 'wb').write(page.tobytes())
)",
           {ICON, dir});
    rgba = rgba_words(read_file_bytes(dir + "/page.rgba"));
    return read_file_bytes(dir + "/page.png");
}

/// Fills a sprite's owned form from `frames` pictures of w x h (R, G, B, A bytes per pixel, one after another), keeping
/// their alpha as it is (no colour key), transparent and precise, with alpha masks.
inline void sprite_from_frames(Sprite& s, const std::vector<uint32_t>& pixels, int w, int h, int frames, int ox = 0,
                               int oy = 0)
{
    ASSERT_TRUE(sprite_set_from_pixels(s, pixels.data(), w, h, frames, 1, true, false, false, ox, oy, true));
    s.transparent = true;
    sprite_compute_bounds(s);
    sprite_build_alpha_masks(s);
}

/// Script values for built-in arguments.
inline ScriptValue script_real(double d)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

inline ScriptValue script_text(const char* s)
{
    ScriptValue v{};
    value_set_released(&v);
    value_set_string(&v, s);
    return v;
}

/// Calls a registered built-in by name (its arguments are released); the result starts as -12345.
inline ScriptValue builtin_call(const char* name, std::vector<ScriptValue> args)
{
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    BuiltinFunction f = nullptr;
    builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    value_set_real(&result, -12345);
    g_current_function_name = name;
    if (f) f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_release(&a);
    return result;
}

}  // namespace picture_fixture
