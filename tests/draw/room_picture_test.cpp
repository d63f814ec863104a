// tests/draw/room_picture_test.cpp: a whole older-style room drawn headless through the room draw (tiled
// background, tiles and sprite instances merged by depth, a view drawn into a surface that a GUI handler
// draws back, the application surface letterboxed into a window of another aspect), read back and compared
// with PIL's composition of the same source pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "assets/background.h"
#include "assets/sprite_store.h"
#include "assets/surface_draw.h"
#include "data/event_code.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "draw/camera_cache.h"
#include "draw/room_contents.h"
#include "draw/room_draw.h"
#include "gfx/device_steps.h"
#include "gfx/pixel_read.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/view_ports.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/world_services.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tests/support/hook_table_scope.h"

namespace {

/// ImageMagick's 48 x 48 RGBA icon, shipped by Debian.
const char* const ICON = "/usr/share/icons/hicolor/48x48/apps/display-im6.q16.png";

// The source pictures, made by PIL from the icon. Sprite alpha is cut to 0 or 255 so that blending
// gives exact colours whatever the alpha factors are.
const char* const SOURCES = R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1]).convert('RGBA')
out = sys.argv[2]
def cut(im):
    r, g, b, a = im.split()
    return Image.merge('RGBA', (r, g, b, a.point(lambda v: 255 if v >= 128 else 0)))
def opaque(im):
    bg = Image.new('RGBA', im.size, (40, 90, 20, 255))
    return Image.alpha_composite(bg, im)
opaque(icon.resize((16, 16), Image.NEAREST)).save(out + '/back.png')
opaque(icon.transpose(Image.FLIP_TOP_BOTTOM).crop((8, 8, 40, 24))).save(out + '/tiles.png')
cut(icon.resize((24, 24), Image.NEAREST)).save(out + '/big.png')
cut(icon.transpose(Image.TRANSPOSE).resize((16, 16), Image.NEAREST)).save(out + '/small.png')
for n in ('back', 'tiles', 'big', 'small'):
    open(out + '/' + n + '.rgba', 'wb').write(Image.open(out + '/' + n + '.png').tobytes())
)";

// The expected frame: the room composed in depth order, view 0 through the letterbox, view 1's
// surface drawn back by the GUI handler. Every pixel outside the rotated sprite's box must match
// exactly; ImageMagick's absolute-error count bounds the whole picture.
const char* const COMPOSE = R"(
import math, subprocess, sys
from PIL import Image
d = sys.argv[1]
ld = lambda n: Image.open(d + '/' + n + '.png').convert('RGBA')
back, tiles, big, small = ld('back'), ld('tiles'), ld('big'), ld('small')
room = Image.new('RGBA', (96, 64), (0, 0, 0, 255))
for y in range(3 - 16, 64, 16):
    for x in range(5 - 16, 96, 16):
        room.paste(back, (x, y))
def put(im, x, y):
    layer = Image.new('RGBA', room.size, (0, 0, 0, 0))
    layer.paste(im, (x, y))
    room.alpha_composite(layer)
def rotated(im, x, y, ox, oy, degrees):
    # Each room pixel centre maps back into the sprite (counter-clockwise on screen, y down).
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    layer = Image.new('RGBA', room.size, (0, 0, 0, 0))
    for py in range(room.size[1]):
        for px in range(room.size[0]):
            dx, dy = px + 0.5 - x, py + 0.5 - y
            u, v = c * dx - s * dy + ox, s * dx + c * dy + oy
            if 0 <= u < im.size[0] and 0 <= v < im.size[1]:
                layer.putpixel((px, py), im.getpixel((int(u), int(v))))
    room.alpha_composite(layer)
# Highest depth first: big 100, tile 50, rotated small 10, small 0, tile -50, big -100.
put(big, 10, 4)
put(tiles.crop((0, 0, 16, 16)), 20, 6)
rotated(small, 70, 40, 8, 8, 30)
put(small, 30 - 8, 18 - 8)
put(tiles.crop((16, 0, 32, 16)), 40, 10)
put(big, 34, 2)
frame = Image.new('RGBA', (64, 48), (0x40, 0x30, 0x20, 255))
frame.paste(room.crop((0, 0, 64, 32)), (0, 8))
frame.paste(room.crop((56, 30, 88, 46)), (32, 24))
frame.save(d + '/expected.png')
got = Image.frombytes('RGBA', (64, 48), open(d + '/frame.rgba', 'rb').read())
got.save(d + '/frame.png')
# The rotated sprite lies within 12 pixels of (70, 40); in the frame that is view 1's picture, moved
# by (32 - 56, 24 - 30).
box = (70 - 12 - 24, 40 - 12 - 6, 70 + 12 - 24, 40 + 12 - 6)
bad = [(x, y) for y in range(48) for x in range(64)
       if got.getpixel((x, y)) != frame.getpixel((x, y))
       and not (box[0] <= x < box[2] and box[1] <= y < box[3])]
ae = subprocess.run(['compare', '-metric', 'AE', d + '/frame.png', d + '/expected.png', 'null:'],
                    capture_output=True, text=True).stderr.strip()
print(len(bad), bad[:5], ae)
)";

Instance* g_gui_instance = nullptr;
int32_t g_view_surface = -1;

class RoomPicture : public GfxFixture {
protected:
    Room room;
    WorldServices saved_services = g_world_services;
    HookTableScope<RoomDrawHooks> draw_hooks_scope{g_room_draw_hooks};
    ObjectDefinition plain, gui;
    std::vector<Instance*> instances;
    Background back, tiles;
    static inline Background* s_back = nullptr;
    static inline Background* s_tiles = nullptr;

    void SetUp() override
    {
        GfxFixture::SetUp();
        room_init(&room);
        event_map_init(plain.events, 8);
        event_map_init(gui.events, 8);
        g_format.new_systems = false;
        g_app_surface = AppSurfaceState();
        camera_cache_clear();
    }
    void TearDown() override
    {
        for (Instance* i : instances) {
            i->object = nullptr;
            instance_delete(i);
        }
        room.active = RoomInstanceList{};
        room.tiles.clear();
        room_destroy(&room);
        g_world_services = saved_services;
        g_room_background_lookup_test_seam = background_get;
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        sprite_store_delete_all();
        texture_slots_free_all();
        g_app_surface = AppSurfaceState();
        GfxFixture::TearDown();
    }
    Instance* add(ObjectDefinition* object, float x, float y, float depth, int32_t sprite, float angle = 0)
    {
        Instance* i = instance_init(x, y, 100001 + int32_t(instances.size()), 0, false);
        i->object = object;
        i->depth = depth;
        i->sprite_index = sprite;
        i->angle = angle;
        i->flags |= INSTANCE_VISIBLE;
        Instance** at = &room.active.head;
        Instance* prev = nullptr;
        while (*at && (*at)->depth <= depth) {
            prev = *at;
            at = &(*at)->room_next;
        }
        i->room_next = *at;
        i->room_prev = prev;
        if (*at) (*at)->room_prev = i;
        else room.active.tail = i;
        *at = i;
        ++room.active.count;
        instances.push_back(i);
        return i;
    }
};

std::vector<uint32_t> words_of(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    std::vector<uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

TEST_F(RoomPicture, OlderRoomThroughViewsSurfaceAndLetterboxEqualsPilComposition)
{
    const std::string dir = make_temp_dir("room_picture");
    std::string out;
    ASSERT_TRUE(python_run_code(SOURCES, {ICON, dir}, out)) << out;

    const std::vector<uint32_t> back_px = words_of(dir + "/back.rgba"), tiles_px = words_of(dir + "/tiles.rgba");
    back.width = back.height = 16;
    back.texture_slot = texture_create(16, 16, back_px.data(), back_px.size() * 4);
    tiles.width = 32;
    tiles.height = 16;
    tiles.texture_slot = texture_create(32, 16, tiles_px.data(), tiles_px.size() * 4);
    s_back = &back;
    s_tiles = &tiles;
    g_room_background_lookup_test_seam = [](int32_t index) -> Background* {
        return index == 0 ? s_back : index == 1 ? s_tiles : nullptr;
    };
    const std::vector<uint32_t> big_px = words_of(dir + "/big.rgba"), small_px = words_of(dir + "/small.rgba");
    const int32_t big = sprite_add_from_pixels(big_px.data(), 24, 24, 1, false, false, true, 0, 0);
    const int32_t small = sprite_add_from_pixels(small_px.data(), 16, 16, 1, false, false, true, 8, 8);
    ASSERT_GE(big, 0);
    ASSERT_GE(small, 0);

    room.width = 96;
    room.height = 64;
    room.backgrounds[0].visible = 1;
    room.backgrounds[0].index = 0;
    room.backgrounds[0].x = 5;
    room.backgrounds[0].y = 3;
    add(&plain, 10, 4, 100, big);
    add(&plain, 70, 40, 10, small, 30);
    add(&plain, 30, 18, 0, small);
    add(&plain, 34, 2, -100, big);
    for (const auto& [x, y, left, depth] : {std::tuple{20, 6, 0, 50}, std::tuple{40, 10, 16, -50}}) {
        RuntimeTile t;
        t.x = float(x);
        t.y = float(y);
        t.background = 1;
        t.left = left;
        t.width = t.height = 16;
        t.depth = float(depth);
        room.tiles.push_back(t);
    }
    // View 0 shows the room's top-left 64 x 32 on the application surface; view 1 draws a 32 x 16
    // corner into its own surface, which the GUI handler draws back at (32, 16).
    room.views_enabled = 1;
    room.clear_display = 0;  // the window keeps its own colour around the letterbox
    RoomView& v0 = room.views[0];
    v0.visible = 1;
    v0.view_x = v0.view_y = 0;
    v0.view_width = 64;
    v0.view_height = 32;
    v0.port_x = v0.port_y = 0;
    v0.port_width = 64;
    v0.port_height = 32;
    g_view_surface = surface_create(32, 16, -1);
    ASSERT_GE(g_view_surface, 0);
    RoomView& v1 = room.views[1];
    v1.visible = 1;
    v1.view_x = 56;
    v1.view_y = 30;
    v1.view_width = 32;
    v1.view_height = 16;
    v1.port_x = v1.port_y = 0;
    v1.port_width = 32;
    v1.port_height = 16;
    v1.surface_id = g_view_surface;
    event_map_insert(gui.events, event_key(EVENT_DRAW, DRAW_GUI), new EventCode(0));
    g_gui_instance = add(&gui, 0, 0, 0, -1);
    // Mechanism test: the GUI event is a fake drawing routine standing in for the world's event lists.
    g_room_draw_hooks.any_handler = nullptr;  // the GUI event is run by hand, without the world's event lists
    g_world_services.event_perform = [](Instance* i, ScriptObject*, int32_t, int32_t number) {
        if (i == g_gui_instance && number == DRAW_GUI) surface_draw(g_view_surface, 32, 16);
        return true;
    };
    // The application surface is 2:1 in a 4:3 window: letterboxed 8 rows down, keeping its aspect.
    g_gfx.keep_aspect = true;
    g_app_surface.width = 64;
    g_app_surface.height = 32;
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF203040u, 1.0f, 0, CLEAR_COLOUR);

    room_draw(&room);
    gfx_end_frame();
    g_gfx.keep_aspect = false;
    // The finished frame, from the frame texture that the window shows.
    uint32_t* px = gfx_read_texture_region(g_frame_texture, 0, 0, W, H);
    ASSERT_NE(px, nullptr);
    const bool written = write_file_bytes(dir + "/frame.rgba", px, size_t(W) * size_t(H) * 4);
    std::free(px);
    ASSERT_TRUE(written);
    ASSERT_TRUE(python_run_code(COMPOSE, {dir}, out)) << out;
    // Exact outside the rotated sprite, and few differing pixels in all.
    int exact_misses = -1, ae = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d", &exact_misses), 1) << out;
    const size_t bracket = out.rfind(']');
    ASSERT_NE(bracket, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + bracket + 1, "%d", &ae), 1) << out;
    EXPECT_EQ(exact_misses, 0) << out;
    EXPECT_LE(ae, 12) << out;
}

}  // namespace
