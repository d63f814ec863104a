// world/save/room_saved_state.cpp: a live room written to and read from a saved game, and the older
// room stream.
#include "world/save/room_saved_state.h"

#include <cmath>
#include <string>

#include "assets/background.h"
#include "data/room.h"
#include "data/layer_manager.h"
#include "io/binary_stream.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "vm/code_object.h"
#include "world/save/instance_saved_state.h"
#include "world/rooms/room_instances.h"
#include "world/rooms/room_layers.h"
#include "world/save/save_stream.h"

namespace {

// Bytes of the smallest tile and instance records (for checking counts against the bytes left).
constexpr int32_t TILE_BYTES = 14 * 4;
// Comes to 180 bytes, or 45 words: 33 fixed ones, the presence word and the layer id among them,
// and 12 for the alarms. The extra state and the variables are left out because a record may lack
// both.
constexpr int32_t INSTANCE_MIN_BYTES = 44 * 4 + 4;

// Without the layer hooks (installed with the layered room model) the writer says "no layers" and
// the reader accepts only that.
void background_write(const RoomBackground& b, SaveWriter& out)
{
    // Thirteen elements for each background, with no count before them, as a room has a fixed
    // number of slots; background_read must keep the same order.
    out.s32(b.visible);
    out.s32(b.foreground);
    out.s32(b.index);
    out.f32(b.x);
    out.f32(b.y);
    out.s32(b.tile_horizontal);
    out.s32(b.tile_vertical);
    out.f32(b.speed_horizontal);
    out.f32(b.speed_vertical);
    out.f32(b.scale_x);
    out.f32(b.scale_y);
    // The colour passes through a signed element and is cast back on reading, which keeps all 32
    // bits: 0xFFFFFFFF travels as -1 and returns unchanged.
    out.s32(int32_t(b.blend));
    out.f32(b.alpha);
}

void background_read(RoomBackground& b, SaveReader& in)
{
    // Flags are compared with 0, so any other number reads as true.
    b.visible = in.s32() != 0;
    b.foreground = in.s32() != 0;
    b.index = in.s32();
    b.x = in.f32();
    b.y = in.f32();
    b.tile_horizontal = in.s32() != 0;
    b.tile_vertical = in.s32() != 0;
    b.speed_horizontal = in.f32();
    b.speed_vertical = in.f32();
    b.scale_x = in.f32();
    b.scale_y = in.f32();
    b.blend = uint32_t(in.s32());
    b.alpha = in.f32();
}

void view_write(const RoomView& v, SaveWriter& out)
{
    out.s32(v.visible);
    // The view rectangle is stored in whole numbers, cut towards zero: 10.7 becomes 10 and -10.7
    // becomes -10, so a fraction does not survive a save.
    for (float f : {v.view_x, v.view_y, v.view_width, v.view_height}) out.s32(int32_t(std::trunc(f)));
    for (int32_t i : {v.port_x, v.port_y, v.port_width, v.port_height}) out.s32(i);
    out.f32(v.angle);
    for (int32_t i : {v.border_horizontal, v.border_vertical, v.speed_horizontal, v.speed_vertical, v.followed_object,
                      v.spare, v.camera_id})
        out.s32(i);
}

void view_read(RoomView& v, SaveReader& in)
{
    v.visible = in.s32() != 0;
    // These four are integers in the stream although the fields are reals, matching view_write.
    for (float* f : {&v.view_x, &v.view_y, &v.view_width, &v.view_height}) *f = float(in.s32());
    for (int32_t* i : {&v.port_x, &v.port_y, &v.port_width, &v.port_height}) *i = in.s32();
    v.angle = in.f32();
    for (int32_t* i : {&v.border_horizontal, &v.border_vertical, &v.speed_horizontal, &v.speed_vertical,
                       &v.followed_object, &v.spare, &v.camera_id})
        *i = in.s32();
}

void tile_write(const RuntimeTile& t, SaveWriter& out)
{
    // Writes the fourteen 4-byte elements that TILE_BYTES stands for; a field added here must be
    // added to that constant and to tile_read.
    out.f32(t.x);
    out.f32(t.y);
    out.s32(t.background);
    for (int32_t i : {t.left, t.top, t.width, t.height}) out.s32(i);
    out.f32(t.depth);
    out.s32(t.id);
    out.f32(t.scale_x);
    out.f32(t.scale_y);
    out.s32(int32_t(t.blend));
    out.f32(t.alpha);
    out.s32(t.visible);
}

void tile_read(RuntimeTile& t, SaveReader& in)
{
    // After a failure these reads give zeros, so the caller has to look at the reader's state and
    // not at the tile.
    t.x = in.f32();
    t.y = in.f32();
    t.background = in.s32();
    for (int32_t* i : {&t.left, &t.top, &t.width, &t.height}) *i = in.s32();
    t.depth = in.f32();
    t.id = in.s32();
    t.scale_x = in.f32();
    t.scale_y = in.f32();
    t.blend = uint32_t(in.s32());
    t.alpha = in.f32();
    t.visible = in.s32() != 0;
}

void instances_write(const RoomInstanceList& list, SaveWriter& out)
{
    // The reader takes exactly this many records, so the list's count must agree with the chain
    // walked below.
    out.s32(list.count);
    for (Instance* i = list.head; i; i = i->room_next) instance_save(i, out);
}

// Reads one instance list; `active` inserts by depth, otherwise appends.
void instances_read(Room* room, SaveReader& in, bool link, bool active)
{
    // Each record needs at least 180 bytes, so a count of 100 with fewer than 18000 bytes left
    // fails here, before any instance is made.
    const int32_t n = in.count("instance", INSTANCE_MIN_BYTES);
    for (int32_t k = 0; k < n && in.ok(); ++k) {
        // Checking only: the record is still read in full, so that the next one starts at the
        // right place.
        if (!room) {
            instance_load(nullptr, in, false);
            continue;
        }
        // Made with zeros for position, id and object; instance_load supplies the real ones. It
        // must run before the insertions below, which need the saved depth and id.
        Instance* i = instance_init(0, 0, 0, 0, false);
        instance_load(i, in, link);
        if (active)
            room_instance_insert_sorted(room, i);
        else
            room_instance_list_append(room->deactivated, i);
        // This is the caller's flag, so a deactivated instance also enters the id map and rejoins
        // a layer, although instance_load kept it out of its object's lists.
        if (link) {
            instance_id_map_init(g_instance_id_map);
            instance_id_map_insert(g_instance_id_map, i->id, i);
            // Saved layers hold no instance elements: the instance rejoins the layer of its saved
            // id (or its depth's).
            room_instance_layer_attach(room, i);
        }
    }
}

}  // namespace

// The order of the calls is the format, and room_state_read follows it step by step. Layers go
// before the instances because a loaded instance is attached to a layer as soon as it is read.
void room_state_write(Room* room, SaveWriter& out)
{
    if (room->physics_enabled)
        error_show("Saving a room with a physics world: the physics state is not saved", true);
    // A room without a caption writes an empty text to keep the element's place; it comes back as
    // a room with an empty caption.
    out.str(room->has_caption ? room->caption.c_str() : "");
    out.s32(room->width);
    out.s32(room->height);
    out.s32(room->speed);
    out.s32(room->persistent ? 1 : 0);
    out.u32(room->colour);
    out.s32(room->show_colour ? 1 : 0);
    // Only the name is stored, or an empty text when the room has no creation code.
    out.str(room->creation_code ? room->creation_code->name : "");
    for (const RoomBackground& b : room->backgrounds) background_write(b, out);
    out.s32(room->views_enabled ? 1 : 0);
    for (const RoomView& v : room->views) view_write(v, out);
    out.s32(int32_t(room->tiles.size()));
    for (const RuntimeTile& t : room->tiles) tile_write(t, out);
    room_layers_state_write(room, out);
    instances_write(room->active, out);
    instances_write(room->deactivated, out);
}

void room_state_read(Room* room, SaveReader& in, bool link)
{
    // The settings are read into locals first, so that a check with a null room performs the same
    // reads as a load.
    RoomBackground backgrounds[ROOM_SLOT_COUNT];
    RoomView views[ROOM_SLOT_COUNT];
    const std::string caption = in.str();
    // Declarators separated by commas are initialised from left to right, so the four reads keep
    // the stream's order. As arguments of one function call they would have no fixed order.
    const int32_t width = in.s32(), height = in.s32(), speed = in.s32(), persistent = in.s32();
    const uint32_t colour = in.u32();
    const int32_t show_colour = in.s32();
    // Read to get past the creation code's name; the room's own creation code is not touched.
    const std::string label = in.str();
    for (RoomBackground& b : backgrounds) background_read(b, in);
    const int32_t views_enabled = in.s32();
    for (RoomView& v : views) view_read(v, in);
    if (room) {
        room->has_caption = true;
        room->caption = caption;
        room->width = width;
        room->height = height;
        room->speed = speed;
        room->persistent = persistent != 0;
        room->colour = colour;
        room->show_colour = show_colour != 0;
        for (int s = 0; s < ROOM_SLOT_COUNT; ++s) {
            room->backgrounds[s] = backgrounds[s];
            room->views[s] = views[s];
        }
        room->views_enabled = views_enabled != 0;
    }
    // A failed count comes back as 0, and a good one is limited by the bytes left at 56 a tile, so
    // the reserve below cannot be driven up by a false number.
    const int32_t tiles = in.count("tile", TILE_BYTES);
    if (room) {
        room->tiles.clear();
        room->tiles.reserve(size_t(tiles));
    }
    for (int32_t k = 0; k < tiles && in.ok(); ++k) {
        RuntimeTile t;
        tile_read(t, in);
        if (room) room->tiles.push_back(t);
    }
    // The layers have to be in place before the instance lists, whose instances look for their
    // layer when linked.
    room_layers_state_read(room, in);
    // The active list comes first in the stream, then the deactivated one; only the flag tells the
    // two apart, as the records look the same.
    instances_read(room, in, link, true);
    instances_read(room, in, link, false);
}

// Reads the older room stream.
bool room_read_old_stream(Room* room, BinaryStream& s)
{
    // The room is reset and then filled directly while the stream is read, so a false result can
    // leave it partly filled.
    room_reset(room);
    auto left = [&s](int64_t n) { return s.position >= 0 && s.size - s.position >= n; };
    // Once `ok` is false it stays false, and each further read returns 0 without touching the
    // stream. That lets the fields below be read in a row with a test only where it matters.
    auto i32 = [&](bool& ok) {
        if (!left(4)) ok = false;
        return ok ? stream_read_int32(s) : 0;
    };
    // Texts here carry a length in front and no closing zero, unlike those of saved games. A
    // negative length or one beyond the bytes left fails before anything is copied.
    auto text = [&](bool& ok, std::string& out) {
        const int32_t n = i32(ok);
        if (!ok || n < 0 || !left(n)) {
            ok = false;
            return;
        }
        out.assign(reinterpret_cast<const char*>(stream_data(s) + s.position), size_t(n));
        s.position += n;
    };
    bool ok = true;
    if (i32(ok) != 541 || !ok) return false;
    text(ok, room->caption);
    room->has_caption = true;
    room->width = i32(ok);
    room->height = i32(ok);
    room->speed = i32(ok);
    room->persistent = i32(ok) != 0;
    room->colour = uint32_t(i32(ok));
    room->show_colour = i32(ok) != 0;
    std::string label;
    text(ok, label);
    room->physics_enabled = 0;
    // A stream listing more than the room's eight backgrounds or views: the extras are read and
    // dropped.
    const int32_t backgrounds = i32(ok);
    for (int32_t k = 0; ok && k < backgrounds; ++k) {
        RoomBackground scratch;
        // A slot beyond the room's own goes to a scratch record: its elements must still be read
        // to reach what follows.
        RoomBackground& b = k < ROOM_SLOT_COUNT ? room->backgrounds[k] : scratch;
        b.visible = i32(ok) != 0;
        b.foreground = i32(ok) != 0;
        b.index = i32(ok);
        b.x = float(i32(ok));
        b.y = float(i32(ok));
        b.tile_horizontal = i32(ok) != 0;
        b.tile_vertical = i32(ok) != 0;
        b.speed_horizontal = float(i32(ok));
        b.speed_vertical = float(i32(ok));
        // A stretched background that exists is scaled to the room, on each axis where its size
        // is above 0; otherwise the scales stay 1.
        const bool stretch = i32(ok) != 0;
        b.scale_x = b.scale_y = 1.0f;
        if (const Background* picture = stretch ? background_get(b.index) : nullptr) {
            // A picture 320 wide in a room 640 wide gets a scale of 2. The room's size comes
            // earlier in the stream, so it is known by now.
            if (picture->width > 0) b.scale_x = float(room->width) / float(picture->width);
            if (picture->height > 0) b.scale_y = float(room->height) / float(picture->height);
        }
        // This stream has no blend or alpha for a background, so both get fixed values.
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
    }
    room->views_enabled = i32(ok) != 0;
    const int32_t views = i32(ok);
    // Extra views are dropped the same way, and a negative count runs no turn at all.
    for (int32_t k = 0; ok && k < views; ++k) {
        RoomView scratch;
        RoomView& v = k < ROOM_SLOT_COUNT ? room->views[k] : scratch;
        v.visible = i32(ok) != 0;
        for (float* f : {&v.view_x, &v.view_y, &v.view_width, &v.view_height}) *f = float(i32(ok));
        for (int32_t* p : {&v.port_x, &v.port_y, &v.port_width, &v.port_height, &v.border_horizontal,
                           &v.border_vertical, &v.speed_horizontal, &v.speed_vertical, &v.followed_object})
            *p = i32(ok);
        // The angle is not in this stream either.
        v.angle = 0.0f;
    }
    const int32_t instances = i32(ok);
    for (int32_t k = 0; ok && k < instances; ++k) {
        const float x = float(i32(ok)), y = float(i32(ok));
        const int32_t object = i32(ok), id = i32(ok);
        std::string code;
        text(ok, code);
        // Tested before the instance is made, so a record cut short creates none. The code text is
        // read only to step over it.
        if (!ok) break;
        Instance* i = instance_init(x, y, id, object, false);
        room_instance_insert_sorted(room, i);
    }
    const int32_t tiles = i32(ok);
    // Space is reserved only if the bytes for all the tiles are there, nine integers or 36 bytes
    // each: 100 tiles need 3600. A larger count skips the reserve, and the loop ends at the first
    // short read. The 64-bit product cannot overflow.
    if (ok && tiles > 0 && left(int64_t(tiles) * 9 * 4)) room->tiles.reserve(size_t(tiles));
    for (int32_t k = 0; ok && k < tiles; ++k) {
        RuntimeTile t;
        t.x = float(i32(ok));
        t.y = float(i32(ok));
        t.background = i32(ok);
        for (int32_t* p : {&t.left, &t.top, &t.width, &t.height}) *p = i32(ok);
        t.depth = float(i32(ok));
        t.id = i32(ok);
        // A tile cut off by the end of the stream is not kept.
        if (ok) room->tiles.push_back(t);
    }
    return ok;
}
