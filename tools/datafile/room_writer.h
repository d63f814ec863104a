// tools/datafile/room_writer.h: writes the ROOM chunk (rooms with views, backgrounds, instances and tiles) and reads rooms and objects from a game description.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/datafile/audio_writer.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/description_media.h"
#include "tools/datafile/path_writer.h"
#include "tools/datafile/font_writer.h"
#include "tools/datafile/extension_writer.h"
#include "tools/datafile/objects_writer.h"
#include "tools/datafile/room_layer_writer.h"
#include "tools/datafile/pictures_writer.h"
#include "tools/datafile/shader_writer.h"

namespace datafile {

struct RoomBackgroundDesc {
    bool present = true;  // false: offset 0 in the list
    bool visible = false, foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tile_horizontal = true, tile_vertical = true;
    int32_t speed_horizontal = 0, speed_vertical = 0;
    bool stretch = false;
};

struct RoomViewDesc {
    bool present = true;
    bool visible = false;
    int32_t view_x = 0, view_y = 0, view_width = 640, view_height = 480;
    int32_t port_x = 0, port_y = 0, port_width = 640, port_height = 480;
    int32_t border_horizontal = 32, border_vertical = 32;
    int32_t speed_horizontal = -1, speed_vertical = -1;
    int32_t followed_object = -1;
};

struct RoomInstanceDesc {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;  // 0: the next id above the header's last instance id
    int32_t creation_code = -1;
    float scale_x = 1.0f, scale_y = 1.0f;
    float image_speed = 1.0f;
    int32_t image_index = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float angle = 0.0f;
    int32_t pre_create_code = -1;
};

struct RoomTileDesc {
    int32_t x = 0, y = 0;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 16, height = 16;
    int32_t depth = 1000000;
    int32_t id = 0;  // 0: the next id above the header's last tile id
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct RoomDesc {
    bool empty = false;  // an empty slot (offset 0)
    std::string name;
    std::string caption;  // empty: offset 0
    int32_t width = 640, height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool show_colour = true;
    int32_t creation_code = -1;
    uint16_t flags = 0x2;  // bit 0 views, bit 1 clear view areas, bit 2 keep the display
    int16_t version = 1;   // 2 or more: a layer list at +88 (the layers below)
    uint32_t word_88 = 0;  // version 1: the word at +88 (the reader must ignore it)
    bool physics = false;
    float gravity_x = 0.0f, gravity_y = 10.0f, pixels_to_metres = 0.1f;
    std::vector<RoomBackgroundDesc> backgrounds = std::vector<RoomBackgroundDesc>(8);
    std::vector<RoomViewDesc> views = std::vector<RoomViewDesc>(8);
    bool write_instance_list = true;  // false: instance-list offset 0
    std::vector<RoomInstanceDesc> instances;
    bool write_tile_list = true;
    std::vector<RoomTileDesc> tiles;
    std::vector<RoomLayerDesc> layers;  // written with version 2 or more
};

// The ROOM chunk body for chunk data that starts at image offset `base` (texts are stored in
// the chunk). Instance and tile ids of 0 are given by `next_instance_id` / `next_tile_id`.
std::vector<uint8_t> rooms_chunk(const std::vector<RoomDesc>& rooms, uint32_t base, int32_t first_instance_id = 100001,
                                 int32_t first_tile_id = 10000001);

using InnerBuild = std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>;
// Builds the data file of `desc` with a ROOM chunk added as a raw chunk. `inner` builds the
// rest (default: build); pass a builder of further raw chunks (such as build_with_assets) to
// combine them.
std::vector<uint8_t> build_with_rooms(GameDesc desc, const std::vector<RoomDesc>& rooms, Manifest* manifest = nullptr,
                                      const InnerBuild& inner = {});

// A game description with rooms and objects: the statements below are read here, everything
// else by parse_description.
//   object <name> [depth=N] [persistent=0|1] [visible=0|1] [solid=0|1] [parent=<object>] [sprite=N]
//   event <type> <number> <code>          (type: create destroy alarm step collision keyboard
//                                          mouse other draw keypress keyrelease cleanup gesture precreate, or a number)
//   room <name> [width=N] [height=N] [speed=N] [persistent=0|1] [colour=N] [code=<code>]
//               [caption=TEXT] [version=1|2] [views=0|1]
//   instance <x> <y> <object> [id=N] [code=<code>] [precode=<code>] [xscale=F] [yscale=F] [angle=F]
//   tile <x> <y> <background> <left> <top> <width> <height> <depth>
//   background <slot> [visible=0|1] [index=N] [x=N] [y=N] [hspeed=N] [vspeed=N]
//   view <slot> [visible=0|1] [x=N] [y=N] [w=N] [h=N] [port_x=N] [port_y=N] [port_w=N] [port_h=N]
//   sprite <name> <file.png> [frames=N] [origin_x=N] [origin_y=N]
//                                         (the PNG is a row of N frames of equal width, put on a
//                                          texture page of its own; the path is relative to `folder`)
//   tileset, audio_group, sound, skeleton_sprite (description_media.h)
//   layer <name> kind=tilemap tileset=<tileset> width=N height=N   (a tilemap of N x N cells)
//   cells <layer> <word>...               (the tilemap's cell words, appended row by row)
//   font <name> [face=TEXT] [size=F] [first=N] [last=N]
//                                         (a font without glyphs or texture, in index order)
//   shader <name> [vertex=TEXT|vertex_file=FILE] [fragment=TEXT|fragment_file=FILE]
//                                         (a shader entry with these GLSL sources, inline or read
//                                          from files beside the description; none by default)
//   extension <package> <library> [init=<name>] [final=<name>] [kind=N]
//                                         (one file of an extension package; the package is made by
//                                          its first file)
//   extension_function <name> [external=<entry>] [id=N] [result=real|text] [args=real,text,...]
//                                         (a function of the last extension file; ids count from 0)
// Codes, objects and sprites are named (an object's sprite= takes a sprite name or an index); the
// header's room order defaults to every room in order.
struct WorldDesc {
    GameDesc game;
    AssetsDesc assets;
    std::vector<RoomDesc> rooms;
    PicturesDesc pictures;
    DescribedAudio audio;
    std::vector<PathDesc> paths;
    std::vector<FontDesc> fonts;
    std::vector<ShaderDesc> shaders;
    std::vector<ExtensionPackageDesc> extensions;
};
WorldDesc parse_world_description(const std::string& text, const std::string& folder = ".");
std::vector<uint8_t> build_world(const WorldDesc& world, Manifest* manifest = nullptr);

}  // namespace datafile
