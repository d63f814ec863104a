// data/room.cpp: the room record (template or live room), its background and view slots, and the ROOM chunk record reader.
#include "data/room.h"

#include <algorithm>
#include <string>

#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/general_info.h"
#include "data/layer_manager.h"
#include "data/load_error.h"
#include "data/room_layers.h"
#include "data/room_store.h"
#include "data/room_tiles.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/world_services.h"
#include "vm/code_object.h"

// Turns room records of the data image into Room structures, and resets, edits and tears them
// down. room_init prepares a fresh structure; room_load_record resets it and then reads the plain
// fields, physics, backgrounds, views, instances, tiles and layers in that order, stopping at the
// first part that does not fit the file. Offsets are checked against the image before the records
// behind them are read. Physics worlds, cameras, background sizes and live instances are reached
// through the hooks defined here, and a hook that is not set is skipped. The adding and clearing
// functions change the record lists of a room that is already set up.
RoomLiveHooks g_room_live_hooks;
RoomCameraHooks g_room_camera_hooks;
// While this is null, stretched backgrounds keep their default scale.
bool (*g_room_background_size)(int32_t index, int32_t& width, int32_t& height) = nullptr;
RoomPhysicsHooks g_room_physics_hooks;

namespace {

// Reads an i32 at image offset `at`; false when it does not fit the image.
bool image_i32(const ImageRegion& r, uint64_t at, int32_t& out)
{
    // The offset is 64 bits wide, so a sum such as a record offset plus 88 cannot wrap around
    // before the check. On failure `out` is left untouched.
    if (!image_has(r.image_size, at, 4)) return false;
    out = image_load_i32(r.image + at);
    return true;
}

// Takes the four bytes as the bit pattern of a float; a plain conversion from the integer would
// change the value.
bool image_f32(const ImageRegion& r, uint64_t at, float& out)
{
    int32_t bits;
    if (!image_i32(r, at, bits)) return false;
    static_assert(sizeof(float) == 4);
    std::memcpy(&out, &bits, 4);
    return true;
}

// Reads the counted offset list at image offset `list_at` into `out` (every entry checked to
// hold a record of `record_size` bytes, 0 entries kept as 0).
bool image_offset_list(const ImageRegion& r, uint32_t list_at, uint32_t record_size, std::vector<uint32_t>& out,
                       const char* what, const std::string& room)
{
    // The room reader passes one vector for all its lists, so entries of the previous list must go
    // first.
    out.clear();
    int32_t count;
    // The count is tested for being negative before it is turned into an unsigned size. The
    // entries start 4 bytes after the count: for a list at 1000, entry 2 is read at 1012.
    if (!image_i32(r, list_at, count) || count < 0 || !image_has(r.image_size, uint64_t(list_at) + 4, uint64_t(count) * 4))
        return load_error_set("room \"%s\": the %s list at offset %u does not fit the file", room.c_str(), what, list_at);
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t at = image_load_u32(r.image + list_at + 4 + 4 * uint32_t(i));
        // Zero entries skip the check and are still added, because the position in the list is the
        // slot number for backgrounds and views.
        if (at != 0 && !image_has(r.image_size, at, record_size))
            return load_error_set("room \"%s\": %s record %d at offset %u lies outside the file", room.c_str(), what, i,
                                  at);
        out.push_back(at);
    }
    return true;
}

// A code object for a CODE index kept in the code table (null for -1 or a game without code).
bool room_code(int32_t code_index, CodeObject*& out, const std::string& room)
{
    // Cleared first, so a failing caller is not left with an old pointer. The code object is
    // looked up in the code table by slot, and the room only keeps the pointer.
    out = nullptr;
    std::string why;
    int32_t slot = code_table_add(code_index, 0, why);
    if (slot < 0) return load_error_set("room \"%s\": code %d cannot be used: %s", room.c_str(), code_index, why.c_str());
    out = code_get(slot);
    return true;
}

}  // namespace

Room* room_init(Room* room)
{
    *room = Room{};
    room->self = room;
    // These must be set before the reset, which carries both fields over from the old view instead
    // of giving them a default.
    for (RoomView& v : room->views) {
        v.spare = -1;
        v.camera_id = -1;
    }
    room_reset(room);
    return room;
}

// With the new systems the rate is global and the room is ignored, even a null one. Otherwise the
// room's own speed counts, and 30 stands in when there is no room.
double room_frame_rate(const Room* room)
{
    if (g_format.new_systems) return g_world_services.frame_rate();
    return room ? double(room->speed) : 30.0;
}

// Brings a room back to an empty 640 by 480 room at speed 30, releasing its layers, instances,
// physics world and tiles. The name and `self` stay, so the same structure can be loaded again.
void room_reset(Room* room)
{
    room->has_tile_records = false;
    room->tile_records.clear();
    room->has_instance_records = false;
    room->instance_records.clear();
    room->has_record = false;
    room->has_caption = false;
    room->caption.clear();
    room->width = 640;
    room->height = 480;
    room->speed = 30;
    room->persistent = 0;
    room->colour = 0xC0C0C0;
    room->show_colour = 1;
    room->has_creation_label = false;
    room->physics_enabled = 0;
    for (RoomBackground& b : room->backgrounds) b = RoomBackground{};
    for (RoomView& v : room->views) {
        // Both values are saved because the assignment below wipes the whole view. The camera id
        // survives only without the new systems; with them it returns to -1, and loading a view
        // record may set a new one.
        int32_t spare = v.spare, camera = v.camera_id;
        v = RoomView{};
        v.spare = spare;
        v.camera_id = g_format.new_systems ? -1 : camera;
    }
    // Layers go back to the pools first: unbinding their elements still reaches the instances.
    room_layers_clear(room);
    if (g_room_live_hooks.release_instances) g_room_live_hooks.release_instances(room);
    // The world goes after the instances, with the bodies and joints still in it.
    if (room->physics_world && g_room_physics_hooks.free) g_room_physics_hooks.free(room->physics_world);
    // Cleared even when no hook freed the world, so a second reset, such as the one at the start
    // of a load, does not hand the same pointer to the hook again.
    room->physics_world = nullptr;
    room->record_instance_ids.clear();
    room_tiles_clear(room);
    // The instance collision tree comes with the collision system.
}

// When the live hook is set it takes over the whole destruction, and the record part below is then
// not run from here.
void room_destroy(Room* room)
{
    if (g_room_live_hooks.destroy) {
        g_room_live_hooks.destroy(room);
        return;
    }
    room_destroy_record(room);
}

// The reset runs first because it still works on the layers, instances and tiles; the layer
// storage is freed after it. The Room structure itself is not deleted, and the creation code
// pointer is only dropped.
void room_destroy_record(Room* room)
{
    room->caption.clear();
    room->has_creation_label = false;
    room_reset(room);
    room_layers_free(room);
    room->name.clear();
    room->self = nullptr;
    room->owns_record = 0;
    room->creation_code = nullptr;
}

// Fills a room from the record at image offset `at`. The room is reset before anything is checked,
// so false leaves it empty or partly filled, never with its former contents.
bool room_load_record(Room* room, const ImageRegion& r, uint32_t at)
{
    room_reset(room);
    // The last four bytes of the full record size are left out of this check; the layer offset at
    // +88 gets its own check further down, for the record versions that carry it.
    if (!image_has(r.image_size, at, ROOM_RECORD_SIZE - 4))
        return load_error_set("a room record at offset %u lies outside the file", at);
    const uint8_t* rec = r.image + at;
    room->has_record = true;
    const char* name = nullptr;
    if (!image_text(r.image, r.image_size, image_load_u32(rec + 0), name))
        return load_error_set("the room record at offset %u has a name outside the file", at);
    // Stored this early because the error messages below quote the room's name.
    room->name = name ? name : "";
    const char* caption = nullptr;
    if (!image_text(r.image, r.image_size, image_load_u32(rec + 4), caption))
        return load_error_set("room \"%s\": its caption lies outside the file", room->name.c_str());
    // Tells a room without a caption from one whose caption is the empty text, since both store an
    // empty string.
    room->has_caption = caption != nullptr;
    room->caption = caption ? caption : "";
    room->width = image_load_i32(rec + 8);
    room->height = image_load_i32(rec + 12);
    room->speed = image_load_i32(rec + 16);
    room->persistent = image_load_i32(rec + 20) != 0;
    room->colour = image_load_u32(rec + 24);
    room->show_colour = image_load_i32(rec + 28) != 0;
    const bool has_code = g_format.code_present || g_format.code_precompiled;
    if (has_code) {
        // Set for each room of a game with code, even when the index is -1 and the room has no
        // creation code.
        room->has_creation_label = true;
        int32_t code_index = image_load_i32(rec + 32);
        if (code_index != -1 && !room_code(code_index, room->creation_code, room->name)) return false;
    }
    // Flags and version are 16-bit halves of one word, low byte first: bytes 36 and 37 holding 01
    // and 02 give 0x0201.
    uint32_t flags = uint32_t(rec[36]) | uint32_t(rec[37]) << 8;
    room->record_version = int16_t(uint16_t(rec[38]) | uint16_t(rec[39]) << 8);
    room->views_enabled = (flags & ROOM_FLAG_VIEWS) != 0;
    room->clear_view_areas = (flags & ROOM_FLAG_CLEAR_VIEW_AREAS) != 0;
    // This flag is inverted: the record says to keep the display, the field says to clear it.
    room->clear_display = (flags & ROOM_FLAG_KEEP_DISPLAY) == 0;
    if (g_format.version >= 6) {
        float gx, gy, scale;
        image_f32(r, uint64_t(at) + 76, gx);
        image_f32(r, uint64_t(at) + 80, gy);
        image_f32(r, uint64_t(at) + 84, scale);
        room->physics_enabled = image_load_i32(rec + 56) != 0;
        // Rounded toward zero; out-of-range gravity saturates instead of overflowing.
        auto to_int = [](float f) -> int32_t {
            // Only a NaN differs from itself. It has to be caught here, because converting it, or
            // a value outside the int32 range, is undefined in C++.
            if (!(f == f)) return 0;
            // As a float this limit rounds up to 2147483648, the first value that no longer fits,
            // so the comparison must include equality.
            if (f >= 2147483647.0f) return INT32_MAX;
            if (f <= -2147483648.0f) return INT32_MIN;
            return int32_t(f);
        };
        // The fraction is dropped, so a gravity of 9.8 becomes 9 and -9.8 becomes -9, and the
        // physics world below is created with these whole numbers.
        room->gravity_x = to_int(gx);
        room->gravity_y = to_int(gy);
        room->pixels_to_metres = scale;
        if (room->physics_enabled && g_room_physics_hooks.create) {
            // The room's speed was read above, which this choice relies on when the new systems
            // are off.
            const int32_t speed = g_format.new_systems ? int32_t(g_frame_rate) : room->speed;
            room->physics_world =
                g_room_physics_hooks.create(scale, speed, float(room->gravity_x), float(room->gravity_y));
        }
    }

    std::vector<uint32_t> list;
    if (!image_offset_list(r, image_load_u32(rec + 40), ROOM_BACKGROUND_RECORD_SIZE, list, "background", room->name))
        return false;
    // Entries beyond the slot count have been checked against the file but are otherwise ignored.
    // A zero entry leaves its slot with the defaults from the reset.
    for (size_t i = 0; i < list.size() && i < ROOM_SLOT_COUNT; ++i) {
        if (list[i] == 0) continue;
        const uint8_t* b = r.image + list[i];
        RoomBackground& bg = room->backgrounds[i];
        bg.visible = image_load_i32(b + 0) != 0;
        bg.foreground = image_load_i32(b + 4) != 0;
        bg.index = image_load_i32(b + 8);
        bg.x = float(image_load_i32(b + 12));
        bg.y = float(image_load_i32(b + 16));
        bg.tile_horizontal = image_load_i32(b + 20) != 0;
        bg.tile_vertical = image_load_i32(b + 24) != 0;
        bg.speed_horizontal = float(image_load_i32(b + 28));
        bg.speed_vertical = float(image_load_i32(b + 32));
        // Tint and opacity are not read from the record, so a background starts with white, which
        // leaves its colours unchanged, and fully opaque.
        bg.blend = 0xFFFFFF;
        bg.alpha = 1.0f;
        // A stretched background that exists covers the room: each scale is the room's size over
        // the background's, on the axes where that size is above 0 (the others stay 1).
        int32_t width = 0, height = 0;
        // The size is asked for only when the stretch flag is set. A 256 pixel wide background in
        // a 1024 pixel wide room gets a horizontal scale of 4.
        if (image_load_i32(b + 36) != 0 && g_room_background_size && g_room_background_size(bg.index, width, height)) {
            if (width > 0) bg.scale_x = float(room->width) / float(width);
            if (height > 0) bg.scale_y = float(room->height) / float(height);
        }
    }
    if (!image_offset_list(r, image_load_u32(rec + 44), ROOM_VIEW_RECORD_SIZE, list, "view", room->name)) return false;
    for (size_t i = 0; i < list.size() && i < ROOM_SLOT_COUNT; ++i) {
        if (list[i] == 0) continue;
        const uint8_t* v = r.image + list[i];
        RoomView& view = room->views[i];
        view.visible = image_load_i32(v + 0) != 0;
        view.view_x = float(image_load_i32(v + 4));
        view.view_y = float(image_load_i32(v + 8));
        view.view_width = float(image_load_i32(v + 12));
        view.view_height = float(image_load_i32(v + 16));
        view.port_x = image_load_i32(v + 20);
        view.port_y = image_load_i32(v + 24);
        view.port_width = image_load_i32(v + 28);
        view.port_height = image_load_i32(v + 32);
        view.border_horizontal = image_load_i32(v + 36);
        view.border_vertical = image_load_i32(v + 40);
        view.speed_horizontal = image_load_i32(v + 44);
        view.speed_vertical = image_load_i32(v + 48);
        view.followed_object = image_load_i32(v + 52);
        view.angle = 0.0f;
        // The camera is made last because the hook builds it from the view, whose fields must be
        // filled by then.
        if (g_format.new_systems && g_room_camera_hooks.create_from_view)
            view.camera_id = g_room_camera_hooks.create_from_view(view);
    }

    uint32_t instances_at = image_load_u32(rec + 48);
    // A zero offset means the room has no instance list at all; it would otherwise be followed to
    // the start of the image.
    if (instances_at != 0) {
        if (!image_offset_list(r, instances_at, ROOM_INSTANCE_RECORD_SIZE, list, "instance", room->name)) return false;
        if (!list.empty()) {
            // Set only when the list has entries. The tile flag below differs: it is set for an
            // empty list too.
            room->has_instance_records = true;
            for (uint32_t o : list) {
                RoomInstanceRecord ir;
                if (o == 0) {
                    // An empty slot places no instance.
                    room->instance_records.push_back(ir);
                    continue;
                }
                const uint8_t* p = r.image + o;
                ir.x = image_load_i32(p + 0);
                ir.y = image_load_i32(p + 4);
                ir.object_index = image_load_i32(p + 8);
                ir.id = image_load_i32(p + 12);
                int32_t creation = image_load_i32(p + 16);
                // The scales, speed and angle are stored as floats, so their bytes are copied
                // unchanged; memcpy also works when the record is not aligned for a float.
                std::memcpy(&ir.scale_x, p + 20, 4);
                std::memcpy(&ir.scale_y, p + 24, 4);
                std::memcpy(&ir.image_speed, p + 28, 4);
                ir.image_index = image_load_i32(p + 32);
                ir.colour = image_load_u32(p + 36);
                std::memcpy(&ir.angle, p + 40, 4);
                int32_t pre_create = image_load_i32(p + 44);
                // Either code failing ends the whole load, before this record is added; instances
                // read earlier stay in the list.
                if (!room_code(creation, ir.creation_code, room->name)) return false;
                if (!room_code(pre_create, ir.pre_create_code, room->name)) return false;
                room->instance_records.push_back(ir);
            }
        }
    }
    uint32_t tiles_at = image_load_u32(rec + 52);
    if (tiles_at != 0) {
        if (!image_offset_list(r, tiles_at, ROOM_TILE_RECORD_SIZE, list, "tile", room->name)) return false;
        room->has_tile_records = true;
        for (uint32_t o : list) {
            // A fresh record for each entry, so a zero offset adds a tile with default values and
            // the list keeps its length.
            RoomTileRecord t;
            if (o != 0) {
                const uint8_t* p = r.image + o;
                t.x = image_load_i32(p + 0);
                t.y = image_load_i32(p + 4);
                t.background = image_load_i32(p + 8);
                t.left = image_load_i32(p + 12);
                t.top = image_load_i32(p + 16);
                t.width = image_load_i32(p + 20);
                t.height = image_load_i32(p + 24);
                t.depth = image_load_i32(p + 28);
                t.id = image_load_i32(p + 32);
                std::memcpy(&t.scale_x, p + 36, 4);
                std::memcpy(&t.scale_y, p + 40, 4);
                t.colour = image_load_u32(p + 44);
            }
            room->tile_records.push_back(t);
        }
    }
    // Record version 2 and later carry a layer list at +88.
    if (room->record_version >= 2) {
        int32_t layers_at;
        if (!image_i32(r, uint64_t(at) + 88, layers_at))
            return load_error_set("room \"%s\": its record is too short for its layer list", room->name.c_str());
        if (!room_layers_load(room, r, uint32_t(layers_at))) return false;
    }
    return true;
}

void room_set_name(Room* room, const char* name)
{
    if (!room) return;
    // Assigning can move the text to another buffer, which would leave a pointer taken from the
    // old name dangling. Null gives the empty name.
    room->name = name ? name : "";
    // The store's name list points into its rooms' names: a renamed template's entry follows.
    for (size_t i = 0; i < g_rooms.size() && i < g_room_names.size(); ++i)
        if (g_rooms[i] == room) g_room_names[i] = room->name.c_str();
}

// Marks the room as having instance and tile lists although both are empty. Version 1 stays below
// 2, the version from which the reader expects a layer list.
void room_new_record(Room* room)
{
    room->has_record = true;
    room->record_version = 1;
    room->speed = 30;
    room->has_instance_records = true;
    room->instance_records.clear();
    room->has_tile_records = true;
    room->tile_records.clear();
}

// Adds a record to the room's list and answers its new id; no live instance is made here.
// Positions lose their fraction toward zero, so 10.7 becomes 10 and -10.7 becomes -10.
int32_t room_add_instance(Room* room, float x, float y, int32_t object_index)
{
    RoomInstanceRecord ir;
    auto to_int = [](float f) -> int32_t {
        if (!(f == f)) return 0;
        if (f >= 2147483647.0f) return INT32_MAX;
        if (f <= -2147483648.0f) return INT32_MIN;
        return int32_t(f);
    };
    ir.x = to_int(x);
    ir.y = to_int(y);
    ir.object_index = object_index;
    // The counter holds the last id given out, so it is raised before use: at 100000 the new
    // instance gets 100001.
    ir.id = ++g_instance_id_counter;
    room->instance_records.push_back(ir);
    room->has_instance_records = true;
    return ir.id;
}

// Adds a tile record and answers its id, which comes from a counter separate from the instance
// ids, so a tile and an instance may share a number.
int32_t room_add_tile(Room* room, int32_t background, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t x, int32_t y, int32_t depth, float scale_x, float scale_y, uint32_t colour)
{
    RoomTileRecord t;
    t.background = background;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.x = x;
    t.y = y;
    t.depth = depth;
    t.scale_x = scale_x;
    t.scale_y = scale_y;
    t.colour = colour;
    t.id = ++g_tile_id_counter;
    room->tile_records.push_back(t);
    room->has_tile_records = true;
    return t.id;
}

// The flag stays true after the clearing: the room then has a tile list that is empty, which
// differs from having none.
void room_clear_tiles(Room* room)
{
    room->tile_records.clear();
    room->has_tile_records = true;
}

void room_clear_instances(Room* room)
{
    // A record read from a room with layers has an element on its instance layer, waiting for the
    // instance the room makes on entry; without the record, no instance would ever come for it.
    for (const RoomInstanceRecord& ir : room->instance_records)
        if (InstanceElement* e = instance_map_find(room, ir.id); e && e->layer)
            layer_instance_element_destroy(room, e->layer, ir.id);
    // Emptied only after the loop, which needs the ids in these records to find the layer
    // elements.
    room->instance_records.clear();
    room->has_instance_records = true;
}

// Tells whether a pointer lies in the loaded data file, counting both its start and its end
// pointer as inside. While no file base is set, the answer is false for every pointer.
bool data_file_contains(const void* pointer)
{
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return g_data_file_base != nullptr && p >= g_data_file_base && p <= g_data_file_end;
}
