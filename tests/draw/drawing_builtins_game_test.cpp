// tests/draw/drawing_builtins_game_test.cpp: the drawing built-ins called from the byte code of a
// writer-made game. An instance's draw event draws a three-frame sprite through the sprite forms
// (whole, scaled, part, stretched, as a background, frame -1 at image index 2.7), a filled and an
// outlined rectangle, a primitive strip and a rotated sprite; the room drawn headless equals a PIL
// composition of the sprite's PNG, exactly outside the rotated sprite and within a pixel-count
// bound inside it. A second game reports what the text, colour and frame-setting rows answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_hooks.h"
#include "data/room_store.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "runtime/builtin_variables.h"
#include "draw/room_contents.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"

namespace {

using written_game::call;

constexpr int ROOM_W = 64, ROOM_H = 48;

// The sprite: three 8 x 8 opaque frames side by side, each pixel distinct within its frame and the
// frames told apart by their blue.
const char* const SPRITE_PNG = R"(
import sys
from PIL import Image
im = Image.new('RGBA', (24, 8))
for f in range(3):
    for y in range(8):
        for x in range(8):
            im.putpixel((f * 8 + x, y), (x * 30 + 10, y * 30 + 10, 60 + f * 80, 255))
im.save(sys.argv[1])
)";

// The draw event, with the rectangle's pixels inclusive of both corners (shapes move their
// coordinates off the pixel centres) and the strip covering the pixels whose centres it holds.
std::string paint_code()
{
    std::string s;
    s += call("draw_sprite", {0, 0, 2, 2});
    s += call("draw_sprite", {0, 1, 12, 2});
    s += call("draw_sprite_ext", {0, 0, 22, 2, 2, 1, 0, 0xFFFFFF, 1});
    s += call("draw_sprite_part", {0, 1, 2, 2, 4, 4, 40, 2});
    s += call("draw_background", {0, 48, 2});  // the newer systems draw a sprite here
    s += "push.d 2.7\nconv.d.v\npop.v.v self.image_index\n";
    s += call("draw_sprite", {0, -1, 56, 2});
    s += call("draw_sprite_stretched", {0, 1, 2, 12, 16, 16});
    s += call("draw_set_colour", {0x0000FF});
    s += call("draw_rectangle", {20, 12, 29, 17, 0});
    s += call("draw_rectangle", {32, 12, 41, 17, 1});
    s += call("draw_rectangle", {54, 12, 61, 17, 0.25});  // an outline flag of 0.25 reads as filled
    s += call("draw_set_colour", {0x00FF00});
    s += call("draw_primitive_begin", {5});
    for (const auto& [x, y] : {std::pair{44, 12}, {52, 12}, {44, 20}, {52, 20}}) s += call("draw_vertex", {double(x), double(y)});
    s += call("draw_primitive_end", {});
    s += call("draw_set_colour", {0xFFFFFF});
    s += call("draw_sprite_ext", {0, 0, 30, 34, 1, 1, 30, 0xFFFFFF, 1});
    return s;
}

const char* const FUNCTIONS[] = {"draw_sprite", "draw_sprite_ext", "draw_sprite_part", "draw_background",
                                 "draw_sprite_stretched", "draw_set_colour", "draw_rectangle",
                                 "draw_primitive_begin", "draw_vertex", "draw_primitive_end", "string_width",
                                 "string_height", "colour_make_rgb", "colour_get_green", "colour_get_hue",
                                 "colour_get_saturation", "colour_get_value", "colour_make_hsv",
                                 "display_set_timing_method", "display_get_timing_method",
                                 "frame_sleep_margin_set", "frame_sleep_margin_get", "test_report",
                                 "test_game_end"};

std::string game(const std::string& folder, const std::string& draw_body, const std::string& create_body,
                 int systems = 2)
{
    std::string out = "header name=DrawingGame systems=" + std::to_string(systems) + " width=64 height=48 rooms=0\n";
    for (const char* f : FUNCTIONS) out += std::string("function ") + f + "\n";
    out += "asm\n.builtin image_index " + std::to_string(builtin_variable_find("image_index")) + "\n";
    out += ".code paint\n" + draw_body + "exit.i\n";
    out += ".code start\n" + create_body + "exit.i\nend\n";
    out += "sprite spr " + folder + "/spr.png frames=3\n";
    out += "object painter\nevent create 0 start\nevent draw 0 paint\n";
    out += "room r width=64 height=48 version=2\ninstance 0 0 painter\n";
    return out;
}

class DrawingBuiltinsGame : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        builtin_variables_register_all();
        g_no_dialogs = true;
        asset_hooks_install();
        dir = make_temp_dir("drawing_builtins_game");
        std::string out;
        ASSERT_TRUE(python_run_code(SPRITE_PNG, {dir + "/spr.png"}, out)) << out;
    }
    void TearDown() override
    {
        room_leave(true);
        written_game::unload();
        surface_free_all();
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    // Loads the game and enters its room (running the create events).
    bool enter(const std::string& draw_body, const std::string& create_body = "", int systems = 2)
    {
        if (!written_game::load(game(dir, draw_body, create_body, systems))) {
            ADD_FAILURE() << load_error_text();
            return false;
        }
        hooks_install();
        g_rooms_in_play.assign(1, nullptr);
        room_enter(0, false);
        return g_current_room_ptr != nullptr;
    }
    // The room drawn into a cleared surface, as RGBA bytes.
    std::vector<uint8_t> draw_room()
    {
        const int32_t s = surface_create(ROOM_W, ROOM_H, -1);
        EXPECT_TRUE(surface_set_target(0, s));
        gfx_clear(0, 1.0f, 0, CLEAR_COLOUR);
        const int rect[4] = {0, 0, ROOM_W, ROOM_H};
        room_draw_layers(g_current_room_ptr, rect);
        gfx_batch_flush();
        surface_reset_target();
        std::unique_ptr<Image> img(surface_read_region(s, 0, 0, ROOM_W, ROOM_H));
        surface_free(s, false);
        std::vector<uint8_t> out(size_t(ROOM_W * ROOM_H * 4));
        if (img) std::memcpy(out.data(), img->pixels(), out.size());
        return out;
    }
    std::string dir;
};

// PIL's picture of the draw event: every axis-aligned form pasted from the PNG's frames (nearest
// scaling), the shapes as boxes, and the rotated sprite by mapping each pixel centre back into
// frame 0 (counter-clockwise on screen, y down). Prints the picture's bytes in hex, then the box
// around the rotated sprite.
const char* const PIL_PICTURE = R"(
import sys, math
from PIL import Image
spr = Image.open(sys.argv[1]).convert('RGBA')
fr = [spr.crop((f * 8, 0, f * 8 + 8, 8)) for f in range(3)]
out = Image.new('RGBA', (64, 48), (0, 0, 0, 0))
out.paste(fr[0], (2, 2))
out.paste(fr[1], (12, 2))
out.paste(fr[0].resize((16, 8), Image.NEAREST), (22, 2))
out.paste(fr[1].crop((2, 2, 6, 6)), (40, 2))
out.paste(fr[0], (48, 2))
out.paste(fr[2], (56, 2))
out.paste(fr[1].resize((16, 16), Image.NEAREST), (2, 12))
out.paste((255, 0, 0, 255), (20, 12, 30, 18))
out.paste((255, 0, 0, 255), (32, 12, 42, 18))
out.paste((0, 0, 0, 0), (33, 13, 41, 17))
out.paste((255, 0, 0, 255), (54, 12, 62, 18))
out.paste((0, 255, 0, 255), (44, 12, 52, 20))
a = math.radians(30)
c, s = math.cos(a), math.sin(a)
for py in range(24, 48):
    for px in range(24, 44):
        dx, dy = px + 0.5 - 30, py + 0.5 - 34
        u, v = dx * c - dy * s, dx * s + dy * c
        if 0 <= u < 8 and 0 <= v < 8:
            out.putpixel((px, py), fr[0].getpixel((int(u), int(v))))
sys.stdout.write(out.tobytes().hex())
)";

TEST_F(DrawingBuiltinsGame, ADrawEventsPictureEqualsPil)
{
    ASSERT_TRUE(enter(paint_code()));
    const std::vector<uint8_t> got = draw_room();
    std::string hex;
    ASSERT_TRUE(python_run_code(PIL_PICTURE, {dir + "/spr.png"}, hex)) << hex;
    ASSERT_EQ(hex.size(), got.size() * 2);
    int outside = 0, inside = 0, first = -1;
    for (int p = 0; p < ROOM_W * ROOM_H; ++p) {
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && std::stoi(hex.substr(size_t(p * 4 + k) * 2, 2), nullptr, 16) == got[size_t(p * 4 + k)];
        if (same) continue;
        const int x = p % ROOM_W, y = p / ROOM_W;
        if (x >= 24 && x < 44 && y >= 24) {
            ++inside;
        } else {
            ++outside;
            if (first < 0) first = p;
        }
    }
    EXPECT_EQ(outside, 0) << "first differing pixel at " << first % ROOM_W << "," << first / ROOM_W;
    // The rotated sprite covers about 64 pixels; its edges may round either way.
    EXPECT_LE(inside, 12);
}

// What the colour, frame-setting and text rows answer from byte code, with and without the newer
// systems: colours against python3 colorsys (hue, saturation and value scaled to 0..255, a made
// colour's channels rounded), timing method 2 refused, a sleep margin of -1 read back unsigned, the
// real 12 measured as its text, and '#' a line break only without the newer systems.
TEST_F(DrawingBuiltinsGame, ColourFrameAndTextRowsAnswerFromByteCode)
{
    auto text = [](const char* name, const char* t) {
        return std::string("push.s \"") + t + "\"\nconv.s.v\ncall.i " + name + " 1\ncall.i test_report 1\ndiscard.v\n";
    };
    std::string body;
    body += call("colour_make_rgb", {300, 0, 0}, true);
    body += call("colour_get_green", {-1}, true);
    for (const char* f : {"colour_get_hue", "colour_get_saturation", "colour_get_value"})
        body += call(f, {0x3264C8}, true);
    body += call("colour_make_hsv", {20, 200, 150}, true);
    body += call("display_get_timing_method", {}, true);
    body += call("display_set_timing_method", {2});
    body += call("display_get_timing_method", {}, true);
    body += call("frame_sleep_margin_set", {-1});
    body += call("frame_sleep_margin_get", {}, true);
    body += call("string_width", {12}, true);
    body += text("string_width", "12");
    body += text("string_height", "A#B");
    body += text("string_height", "A");
    body += call("test_game_end", {});
    std::string colours;
    ASSERT_TRUE(python_run_code(R"(
import colorsys
h, s, v = colorsys.rgb_to_hsv(200 / 255, 100 / 255, 50 / 255)
print('%.17g %.17g %.17g' % (h * 255, s * 255, v * 255))
r, g, b = (round(c * 255) for c in colorsys.hsv_to_rgb(20 / 255, 200 / 255, 150 / 255))
print(r | g << 8 | b << 16)
)",
                                {}, colours))
        << colours;
    std::vector<double> want;
    for (const char* p = colours.c_str(); *p;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        want.push_back(v);
        p = end;
    }
    ASSERT_EQ(want.size(), 4u);
    for (int systems : {1, 2}) {
        SCOPED_TRACE(systems == 1 ? "older systems" : "newer systems");
        ASSERT_TRUE(enter("", body, systems));
        const std::vector<std::string>& r = written_game::reports();
        ASSERT_EQ(r.size(), 13u);
        EXPECT_EQ(r[0], "300");
        EXPECT_EQ(r[1], "255");
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(r[size_t(2 + k)]), want[size_t(k)], 1e-9) << k;
        EXPECT_EQ(std::stod(r[5]), want[3]);
        EXPECT_EQ(r[7], r[6]) << "timing method 2 is not a method";
        EXPECT_EQ(r[8], "4294967295");
        EXPECT_EQ(r[9], r[10]) << "the real 12 measures as its text";
        EXPECT_GT(std::stod(r[12]), 0);
        EXPECT_EQ(std::stod(r[11]), std::stod(r[12]) * (systems == 1 ? 2 : 1)) << "'#' breaks lines only in older games";
        room_leave(true);
        written_game::unload();
        picture_fixture::stores_reset();
    }
}

}  // namespace
