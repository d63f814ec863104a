// data/room_store.cpp: the store of room templates, the ROOM chunk reader and room copies.
#include "data/room_store.h"

#include <cstdio>
#include <cstring>

#include "data/general_info.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/room_script_builtins.h"
#include "runtime/format_flags.h"

std::vector<Room*> g_rooms;
std::vector<const char*> g_room_names;

namespace {

// Names of rooms added or duplicated at run time.
constexpr const char* ROOM_ADDED_NAME_FORMAT = "__newroom%d";

void room_free(Room* room)
{
    if (!room) return;
    room_destroy(room);
    delete room;
}

void names_refresh()
{
    g_room_names.resize(g_rooms.size());
    for (size_t i = 0; i < g_rooms.size(); ++i) g_room_names[i] = g_rooms[i] ? g_rooms[i]->name.c_str() : nullptr;
}

std::string added_name(int32_t index)
{
    char name[128];
    std::snprintf(name, sizeof name, ROOM_ADDED_NAME_FORMAT, index);
    return name;
}

bool index_valid(int32_t index) { return index >= 0 && index < room_count() && g_rooms[size_t(index)] != nullptr; }

}  // namespace

void room_store_clear()
{
    for (Room* r : g_rooms) room_free(r);
    g_rooms.clear();
    g_room_names.clear();
}

bool room_load_chunk(const ImageRegion& r)
{
    room_store_clear();
    uint32_t count;
    if (!region_u32(r, 0, count)) return load_error_set("ROOM chunk too short for its count");
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("ROOM chunk lists %u rooms but holds room for %u", count, (r.length - 4) / 4);
    g_rooms.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = image_load_u32(r.data() + 4 + 4 * i);
        if (at == 0) continue;
        Room* room = room_init(new Room);
        g_rooms[i] = room;
        if (!room_load_record(room, r, at)) {
            names_refresh();
            return false;
        }
    }
    names_refresh();
    if (g_format.new_systems && g_room_camera_hooks.chunk_read) g_room_camera_hooks.chunk_read();
    load_log_debug("Rooms: %u", count);
    return true;
}

Room* room_get(int32_t index) { return index >= 0 && index < room_count() ? g_rooms[size_t(index)] : nullptr; }

bool room_exists(int32_t index) { return index_valid(index); }

const char* room_name(int32_t index)
{
    const Room* room = room_get(index);
    return room ? room->name.c_str() : "";
}

int32_t room_find(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < room_count(); ++i)
        if (g_rooms[size_t(i)] && g_rooms[size_t(i)]->name == name) return i;
    return -1;
}

int32_t room_filled_count()
{
    int32_t n = 0;
    for (Room* r : g_rooms) n += r != nullptr;
    return n;
}

int32_t room_add()
{
    int32_t index = room_count();
    Room* room = room_init(new Room);
    room_new_record(room);
    room->name = added_name(index);
    g_rooms.push_back(room);
    names_refresh();
    return index;
}

int32_t room_duplicate(int32_t source)
{
    if (!index_valid(source)) return -1;
    int32_t index = room_count();
    Room* room = room_init(new Room);
    room->owns_record = 1;
    g_rooms.push_back(room);
    room_copy(room, g_rooms[size_t(source)], false, false);
    room->name = added_name(index);
    names_refresh();
    return index;
}

bool room_assign(int32_t destination, int32_t source)
{
    if (!index_valid(destination) || !index_valid(source)) return false;
    Room* from = g_rooms[size_t(source)];
    Room* room = room_init(new Room);
    // The copy stays a template: its instances are made when the room is entered, so
    // instantiating here would make live instances whose ids clash with the entered room's.
    room_copy(room, from, false, false);
    // The destination keeps its own name: scripts still find it by that name.
    Room* old = g_rooms[size_t(destination)];
    room->name = old->name;
    g_rooms[size_t(destination)] = room;
    room_free(old);
    names_refresh();
    return true;
}

int32_t instance_id_counter_get() { return g_instance_id_counter; }
int32_t tile_id_counter_get() { return g_tile_id_counter; }

int32_t room_order_first() { return g_room_order.empty() ? -1 : g_room_order.front(); }
int32_t room_order_last() { return g_room_order.empty() ? -1 : g_room_order.back(); }

void room_copy(Room* dst, const Room* src, bool reset, bool instantiate)
{
    if (reset) room_reset(dst);
    if (!src) return;
    dst->has_caption = src->has_caption;
    dst->caption = src->caption;
    dst->has_creation_label = src->has_creation_label;
    dst->width = src->width;
    dst->height = src->height;
    dst->speed = src->speed;
    dst->persistent = src->persistent;
    dst->colour = src->colour;
    dst->show_colour = src->show_colour;
    dst->creation_code = src->creation_code;
    dst->physics_enabled = src->physics_enabled;
    dst->gravity_x = src->gravity_x;
    dst->gravity_y = src->gravity_y;
    dst->pixels_to_metres = src->pixels_to_metres;
    if (dst->physics_world && g_room_physics_hooks.free) g_room_physics_hooks.free(dst->physics_world);
    dst->physics_world = nullptr;
    if (src->physics_world && g_room_physics_hooks.copy) dst->physics_world = g_room_physics_hooks.copy(src->physics_world);
    for (int i = 0; i < ROOM_SLOT_COUNT; ++i) dst->backgrounds[i] = src->backgrounds[i];
    dst->views_enabled = src->views_enabled;
    dst->clear_view_areas = src->clear_view_areas;
    dst->clear_display = src->clear_display;
    for (int i = 0; i < ROOM_SLOT_COUNT; ++i) {
        int32_t spare = dst->views[i].spare;
        dst->views[i] = src->views[i];
        dst->views[i].spare = spare;
        // Every copy looks through its own copies of the source's cameras. A live room's end with
        // the room; a template's (a duplicated or assigned room) last as the file's cameras do.
        if (g_format.new_systems && g_room_camera_hooks.clone && src->views[i].camera_id >= 0) {
            const int32_t id = g_room_camera_hooks.clone(src->views[i].camera_id);
            dst->views[i].camera_id = id;
            if (!instantiate && id >= 0 && g_room_builtin_hooks.camera_keep) g_room_builtin_hooks.camera_keep(id);
        }
    }
    // Layers before the instances, whose elements the copied layers may already hold. Physics
    // worlds are copied by their subsystem once it exists.
    room_layers_copy(dst, src);

    // The records: every room keeps its own copy, so a later edit of the source (an instance
    // or tile added to a template) never leaves this room referring to a released list.
    dst->has_record = src->has_record;
    dst->record_version = src->record_version;
    dst->has_instance_records = src->has_instance_records || dst->owns_record;
    dst->instance_records = src->instance_records;
    dst->has_tile_records = src->has_tile_records || dst->owns_record;
    dst->tile_records = src->tile_records;

    if (instantiate && src->has_record) {
        if (g_room_live_hooks.instantiate) g_room_live_hooks.instantiate(dst, src);
    } else if (!dst->owns_record) {
        dst->tiles = src->tiles;
    }
    // Live instances of the source are copied by the instance copy of the instance state
    // operations once it exists; templates never hold live instances.
}

void room_store_free()
{
    room_store_clear();
}

bool rooms_post_load() { return true; }
