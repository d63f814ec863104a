// world/rooms/room_tile_builtins.cpp: the built-ins over the runtime tiles of the current room: getters and setters by
// tile id, the id lists, adding and deleting tiles, and the operations on every tile of one depth.
#include "world/rooms/room_tile_builtins.h"

#include <vector>

#include "assets/background.h"
#include "data/room.h"
#include "data/room_tiles.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/rooms/room_change.h"

namespace {

// Gives scripts access to the runtime tiles of the current room, which they name by tile id. A
// call fetches g_current_room_ptr afresh, has room_find_tile turn the id into a position in
// room->tiles, and reads or writes the tile in place. The templates get, set, ids and group hold
// the shared lookup and the handling of a missing room or tile, so that a built-in mostly supplies
// a small lambda. The depth operations hand the room and the depth to the room functions. At
// startup room_tile_builtins_register must tie these functions to their script names before
// scripts can call them.
#define TILE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, [[maybe_unused]] int32_t argc, const ScriptValue* args)

// The tile of the current room named by argument 0; null, with the shared error, when there is none.
RuntimeTile* tile_arg(const ScriptValue* args)
{
    Room* room = g_current_room_ptr;
    const int32_t index = room ? room_find_tile(room, arg_int(args, 0)) : -1;
    if (index < 0) {
        runtime_error("The tile does not exist", false);
        return nullptr;
    }
    // The pointer aims into the room's tile array, so it is meant for use within the one call;
    // adding or deleting a tile can move the tiles it points to.
    return &room->tiles[size_t(index)];
}

// The 0 is stored before the lookup, so a script that asks for a missing tile gets the error and a
// result of 0. The value from f is turned into a double, which lets one template serve whole and
// fractional fields.
template <class F>
void get(ScriptValue* result, const ScriptValue* args, F f)
{
    value_set_real(result, 0);
    if (const RuntimeTile* t = tile_arg(args)) value_set_real(result, double(f(*t)));
}

// The lambdas read the remaining arguments themselves, so these are only looked at once the tile
// has been found. The result is not touched.
template <class F>
void set(const ScriptValue* args, F f)
{
    if (RuntimeTile* t = tile_arg(args)) f(*t);
}

// The ids of the current room's tiles that `keep` accepts, in array order, as a one-row array; the result is left
// as it was when the room has no tile.
template <class F>
void ids(ScriptValue* result, F keep)
{
    Room* room = g_current_room_ptr;
    // This exit is for a missing room or one without tiles. A room that has tiles but none that
    // keep accepts goes on and asks for an array of length 0.
    if (!room || room->tiles.empty()) return;
    std::vector<double> list;
    for (const RuntimeTile& t : room->tiles)
        if (keep(t)) list.push_back(t.id);
    value_make_real_array_from(result, int32_t(list.size()), list.data());
}

TILE_BUILTIN(builtin_room_tile_get_x) { get(result, args, [](const RuntimeTile& t) { return t.x; }); }
TILE_BUILTIN(builtin_room_tile_get_y) { get(result, args, [](const RuntimeTile& t) { return t.y; }); }
TILE_BUILTIN(builtin_room_tile_get_left) { get(result, args, [](const RuntimeTile& t) { return t.left; }); }
TILE_BUILTIN(builtin_room_tile_get_top) { get(result, args, [](const RuntimeTile& t) { return t.top; }); }
TILE_BUILTIN(builtin_room_tile_get_width) { get(result, args, [](const RuntimeTile& t) { return t.width; }); }
TILE_BUILTIN(builtin_room_tile_get_height) { get(result, args, [](const RuntimeTile& t) { return t.height; }); }
TILE_BUILTIN(builtin_room_tile_get_depth) { get(result, args, [](const RuntimeTile& t) { return t.depth; }); }
TILE_BUILTIN(builtin_room_tile_get_visible) { get(result, args, [](const RuntimeTile& t) { return t.visible ? 1 : 0; }); }
TILE_BUILTIN(builtin_room_tile_get_xscale) { get(result, args, [](const RuntimeTile& t) { return t.scale_x; }); }
TILE_BUILTIN(builtin_room_tile_get_yscale) { get(result, args, [](const RuntimeTile& t) { return t.scale_y; }); }
// The blend goes through a signed 32-bit value: 0xFFFFFF reads as 16777215, while a value with its
// top bit set reads as negative.
TILE_BUILTIN(builtin_room_tile_get_blend) { get(result, args, [](const RuntimeTile& t) { return int32_t(t.blend); }); }
TILE_BUILTIN(builtin_room_tile_get_alpha) { get(result, args, [](const RuntimeTile& t) { return t.alpha; }); }
TILE_BUILTIN(builtin_room_tile_get_background) { get(result, args, [](const RuntimeTile& t) { return t.background; }); }

TILE_BUILTIN(builtin_room_tile_set_visible)
{
    (void)result;
    set(args, [&](RuntimeTile& t) { t.visible = arg_bool(args, 1) ? 1 : 0; });
}
TILE_BUILTIN(builtin_room_tile_set_background)
{
    (void)result;
    set(args, [&](RuntimeTile& t) { t.background = arg_int(args, 1); });
}
TILE_BUILTIN(builtin_room_tile_set_region)
{
    (void)result;
    set(args, [&](RuntimeTile& t) {
        // The four values are replaced together, so a script that only wants to move the region
        // has to pass the present width and height again.
        t.left = arg_int(args, 1);
        t.top = arg_int(args, 2);
        t.width = arg_int(args, 3);
        t.height = arg_int(args, 4);
    });
}
TILE_BUILTIN(builtin_room_tile_set_position)
{
    (void)result;
    set(args, [&](RuntimeTile& t) {
        t.x = arg_float(args, 1);
        t.y = arg_float(args, 2);
    });
}
// Changes the depth of one tile by its id; builtin_room_tile_layer_depth is the counterpart for a
// whole depth.
TILE_BUILTIN(builtin_room_tile_set_depth)
{
    (void)result;
    set(args, [&](RuntimeTile& t) { t.depth = arg_float(args, 1); });
}
TILE_BUILTIN(builtin_room_tile_set_scale)
{
    (void)result;
    set(args, [&](RuntimeTile& t) {
        t.scale_x = arg_float(args, 1);
        t.scale_y = arg_float(args, 2);
    });
}
// The signed argument keeps its bits: -1 is stored as 0xFFFFFFFF and the getter returns it as -1
// again.
TILE_BUILTIN(builtin_room_tile_set_blend)
{
    (void)result;
    set(args, [&](RuntimeTile& t) { t.blend = uint32_t(arg_int(args, 1)); });
}
TILE_BUILTIN(builtin_room_tile_set_alpha)
{
    (void)result;
    set(args, [&](RuntimeTile& t) { t.alpha = arg_float(args, 1); });
}

TILE_BUILTIN(builtin_room_tile_count)
{
    (void)args;
    // Having no current room counts as having no tiles and raises no error.
    value_set_real(result, g_current_room_ptr ? double(g_current_room_ptr->tiles.size()) : 0.0);
}

TILE_BUILTIN(builtin_room_tile_get_id)
{
    const int32_t at = arg_int(args, 0);
    const Room* room = g_current_room_ptr;
    // The argument is a position, not an id. With three tiles, 0 to 2 give ids, while 3 and -1
    // give -1. The sign is tested before the cast, which would turn a negative position into a
    // huge one.
    value_set_real(result, room && at >= 0 && size_t(at) < room->tiles.size() ? room->tiles[size_t(at)].id : -1);
}

TILE_BUILTIN(builtin_room_tile_get_ids)
{
    (void)args;
    // On this error the result is left as the caller passed it, since nothing has been stored yet.
    if (argc != 0) return runtime_error("room_tile_get_ids takes no arguments", false);
    ids(result, [](const RuntimeTile&) { return true; });
}

TILE_BUILTIN(builtin_room_tile_get_ids_at_depth)
{
    const float depth = arg_float(args, 0);
    // The comparison is exact. It works for fractions because both the tile's depth and the
    // argument are floats: a tile set to depth 0.1 is found again with 0.1.
    ids(result, [depth](const RuntimeTile& t) { return t.depth == depth; });
}

TILE_BUILTIN(builtin_room_tile_add)
{
    // Stored first, so that both early exits below return -1 in place of an id.
    value_set_real(result, -1);
    Room* room = g_current_room_ptr;
    const int32_t background = arg_int(args, 0);
    // The background is checked before the room, so a bad one raises its error even when there is
    // no current room.
    if (!background_exists(background)) return runtime_error("The background of the new tile does not exist", false);
    if (!room) return;
    RuntimeTile t;
    t.background = background;
    t.left = arg_int(args, 1);
    t.top = arg_int(args, 2);
    t.width = arg_int(args, 3);
    t.height = arg_int(args, 4);
    t.x = arg_float(args, 5);
    t.y = arg_float(args, 6);
    t.depth = arg_float(args, 7);
    // The arguments do not cover scale, blend, alpha or visibility, so these get fixed starting
    // values that a script can change later through the setters.
    t.scale_x = t.scale_y = 1.0f;
    t.blend = 0xFFFFFF;
    t.alpha = 1.0f;
    t.visible = 1;
    const int32_t index = room_tile_append(room, t);
    // The local tile is never given an id here, so the id is read from the tile stored in the
    // room.
    value_set_real(result, room->tiles[size_t(index)].id);
}

TILE_BUILTIN(builtin_room_tile_exists)
{
    Room* room = g_current_room_ptr;
    // Uses room_find_tile directly and not tile_arg, because asking about a missing tile must
    // answer 0 without raising the error.
    value_set_real(result, room && room_find_tile(room, arg_int(args, 0)) >= 0 ? 1 : 0);
}

TILE_BUILTIN(builtin_room_tile_delete)
{
    (void)result;
    Room* room = g_current_room_ptr;
    // Looks up the position itself because room_tile_delete takes an index, which tile_arg does
    // not give.
    const int32_t index = room ? room_find_tile(room, arg_int(args, 0)) : -1;
    if (index < 0) return runtime_error("The tile does not exist", false);
    room_tile_delete(room, index);
}

// The depth-group operations act on the current room; without one there is nothing to change.
template <class F>
void group(F f)
{
    // Without a room f never runs, so the depth and the other arguments are not read either.
    if (Room* room = g_current_room_ptr) f(room);
}

TILE_BUILTIN(builtin_room_tile_layer_hide)
{
    (void)result;
    group([&](Room* r) { room_tiles_hide(r, arg_float(args, 0)); });
}
TILE_BUILTIN(builtin_room_tile_layer_show)
{
    (void)result;
    group([&](Room* r) { room_tiles_show(r, arg_float(args, 0)); });
}
TILE_BUILTIN(builtin_room_tile_layer_delete)
{
    (void)result;
    group([&](Room* r) { room_tiles_delete_depth(r, arg_float(args, 0)); });
}
TILE_BUILTIN(builtin_room_tile_layer_shift)
{
    (void)result;
    group([&](Room* r) { room_tiles_shift(r, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2)); });
}
TILE_BUILTIN(builtin_room_tile_layer_find)
{
    value_set_real(result, -1);
    group([&](Room* r) {
        const int32_t index = room_find_tile_at(r, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2));
        // The search gives a position in the array, which is turned into an id because the other
        // built-ins take ids. With no room or no match the -1 from above stays.
        if (index >= 0) value_set_real(result, r->tiles[size_t(index)].id);
    });
}
TILE_BUILTIN(builtin_room_tile_layer_delete_at)
{
    (void)result;
    group([&](Room* r) { room_tiles_delete_at(r, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2)); });
}
TILE_BUILTIN(builtin_room_tile_layer_depth)
{
    (void)result;
    group([&](Room* r) { room_tiles_set_depth(r, arg_float(args, 0), arg_float(args, 1)); });
}

}  // namespace

void room_tile_builtins_register()
{
    // The last number is the argument count and includes the tile id: set_region has 5, the id and
    // four region values. The add call has 8: background, four region values, x, y and depth. A
    // line put in the middle would shift the table index of those after it.
    builtin_register("room_tile_get_x", builtin_room_tile_get_x, 1);
    builtin_register("room_tile_get_y", builtin_room_tile_get_y, 1);
    builtin_register("room_tile_get_left", builtin_room_tile_get_left, 1);
    builtin_register("room_tile_get_top", builtin_room_tile_get_top, 1);
    builtin_register("room_tile_get_width", builtin_room_tile_get_width, 1);
    builtin_register("room_tile_get_height", builtin_room_tile_get_height, 1);
    builtin_register("room_tile_get_depth", builtin_room_tile_get_depth, 1);
    builtin_register("room_tile_get_visible", builtin_room_tile_get_visible, 1);
    builtin_register("room_tile_get_xscale", builtin_room_tile_get_xscale, 1);
    builtin_register("room_tile_get_yscale", builtin_room_tile_get_yscale, 1);
    builtin_register("room_tile_get_blend", builtin_room_tile_get_blend, 1);
    builtin_register("room_tile_get_alpha", builtin_room_tile_get_alpha, 1);
    builtin_register("room_tile_get_background", builtin_room_tile_get_background, 1);
    builtin_register("room_tile_set_visible", builtin_room_tile_set_visible, 2);
    builtin_register("room_tile_set_background", builtin_room_tile_set_background, 2);
    builtin_register("room_tile_set_region", builtin_room_tile_set_region, 5);
    builtin_register("room_tile_set_position", builtin_room_tile_set_position, 3);
    builtin_register("room_tile_set_depth", builtin_room_tile_set_depth, 2);
    builtin_register("room_tile_set_scale", builtin_room_tile_set_scale, 3);
    builtin_register("room_tile_set_blend", builtin_room_tile_set_blend, 2);
    builtin_register("room_tile_set_alpha", builtin_room_tile_set_alpha, 2);
    builtin_register("room_tile_count", builtin_room_tile_count, 0);
    builtin_register("room_tile_get_id", builtin_room_tile_get_id, 1);
    builtin_register("room_tile_get_ids", builtin_room_tile_get_ids, 0);
    builtin_register("room_tile_get_ids_at_depth", builtin_room_tile_get_ids_at_depth, 1);
    builtin_register("room_tile_add", builtin_room_tile_add, 8);
    builtin_register("room_tile_exists", builtin_room_tile_exists, 1);
    builtin_register("room_tile_delete", builtin_room_tile_delete, 1);
    builtin_register("room_tile_layer_hide", builtin_room_tile_layer_hide, 1);
    builtin_register("room_tile_layer_show", builtin_room_tile_layer_show, 1);
    builtin_register("room_tile_layer_delete", builtin_room_tile_layer_delete, 1);
    builtin_register("room_tile_layer_shift", builtin_room_tile_layer_shift, 3);
    builtin_register("room_tile_layer_find", builtin_room_tile_layer_find, 3);
    builtin_register("room_tile_layer_delete_at", builtin_room_tile_layer_delete_at, 3);
    builtin_register("room_tile_layer_depth", builtin_room_tile_layer_depth, 2);
}
