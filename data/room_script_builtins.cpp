// data/room_script_builtins.cpp: the script built-ins over room templates, scripts and asset names.
//
// Room edits change the template in the room store; the live room is untouched, and the change
// shows when the room is next entered.
#include "data/room_script_builtins.h"

#include <algorithm>
#include <cstdio>

#include "data/room.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "runtime/builtin_args.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "vm/interp.h"

// Lets scripts edit and query room templates, look up and run scripts, and find assets by name.
// The built-ins read their arguments from args, reach a room or view through arg_room and
// arg_view, and put any answer in result. A setter aimed at a missing room or slot does nothing,
// while camera queries and additions to a missing room answer -1. The hook table defined here has
// to be filled before tiles are added, because add_tile asks it whether the background exists.
RoomBuiltinHooks g_room_builtin_hooks;

namespace {

/// Arguments a script run through script_execute receives at most.
constexpr int32_t EXECUTE_ARGUMENTS_MAX = 15;

// Argument 0 names the room; the result can be null, so callers test it before use.
Room* arg_room(const ScriptValue* args) { return room_get(arg_int(args, 0)); }

/// A slot argument read as unsigned: null for 8 or more (negative slots included).
template <typename Slot>
Slot* slot_of(Slot (&slots)[ROOM_SLOT_COUNT], const ScriptValue* args, int32_t i)
{
    // A slot of -1 becomes 4294967295 as unsigned, so one comparison rejects both ends of the
    // range.
    const uint32_t slot = uint32_t(arg_int(args, i));
    return slot < uint32_t(ROOM_SLOT_COUNT) ? &slots[slot] : nullptr;
}

// Argument 1 is the view slot. A missing room and a bad slot both give null, so callers need a
// single test.
RoomView* arg_view(const ScriptValue* args)
{
    Room* r = arg_room(args);
    return r ? slot_of(r->views, args, 1) : nullptr;
}

// Shared by both tile built-ins, which differ only in scale and colour. The background is checked
// before the room: a missing background raises an error and gives -1, while a missing room gives
// -1 without an error.
void add_tile(ScriptValue* result, const ScriptValue* args, float scale_x, float scale_y, uint32_t colour)
{
    const int32_t background = arg_int(args, 1);
    // An unset hook counts as a background that does not exist.
    if (!g_room_builtin_hooks.background_exists || !g_room_builtin_hooks.background_exists(background)) {
        char text[96];
        std::snprintf(text, sizeof text, "room_add_tile: background %d does not exist", background);
        runtime_error(text, false);
        value_set_real(result, -1);
        return;
    }
    Room* r = arg_room(args);
    const int32_t id = r ? room_add_tile(r, background, arg_int(args, 2), arg_int(args, 3), arg_int(args, 4),
                                         arg_int(args, 5), arg_int(args, 6), arg_int(args, 7), arg_int(args, 8),
                                         scale_x, scale_y, colour)
                         : -1;
    value_set_real(result, id);
}

}  // namespace

ROOM_SCRIPT_BUILTIN(builtin_script_exists)
{
    (void)self, (void)other, (void)argc;
    value_set_real(result, script_exists(arg_int(args, 0)) ? 1 : 0);
}

ROOM_SCRIPT_BUILTIN(builtin_script_get_name)
{
    (void)self, (void)other, (void)argc;
    value_set_string(result, script_name(arg_int(args, 0)));
}

ROOM_SCRIPT_BUILTIN(builtin_script_get_text)
{
    (void)self, (void)other, (void)argc;
    const int32_t index = arg_int(args, 0);
    // script_exists is asked first, so script_get and script_text run only for an index that
    // exists.
    value_set_string(result, script_exists(index) ? script_text(script_get(index)) : nullptr);
}

// Runs either a function object or a script index, passing on the arguments after the first. The
// script path works on local copies of the arguments and a local result, which are cleared at the
// end. With no arguments, or an unknown script, it raises an error and leaves result untouched.
ROOM_SCRIPT_BUILTIN(builtin_script_execute)
{
    if (argc < 1) {
        runtime_error("script_execute: no script was given", false);
        return;
    }
    if (g_gc_enabled) {
        // A function object gets the remaining arguments directly, without the limit that applies
        // to script indices below.
        if (FunctionObject* f = value_function_object(&args[0])) {
            function_object_call(self, result, f, argc - 1, args + 1);
            return;
        }
    }
    const int32_t index = arg_int(args, 0);
    if (!script_exists(index)) {
        char text[96];
        std::snprintf(text, sizeof text, "script_execute: script %d does not exist", index);
        runtime_error(text, false);
        return;
    }
    // n counts the script itself as well. With argc 20, n is 16, so args[1] to args[15] go to
    // local_args[0] to local_args[14] and the rest are dropped.
    const int32_t n = std::min(argc, EXECUTE_ARGUMENTS_MAX + 1);
    ScriptValue local_args[EXECUTE_ARGUMENTS_MAX + 1];
    // The array starts uninitialised, so each slot is put in a defined state first; the loop at
    // the end clears them all, including those that received no argument.
    for (ScriptValue& v : local_args) value_set_released(&v);
    for (int32_t i = 1; i < n; ++i) value_copy(&local_args[i - 1], &args[i]);
    ScriptValue local_result;
    value_set_released(&local_result);

    // The global argument count is saved and put back, so a script that calls script_execute finds
    // its own count again afterwards.
    const int32_t saved_argc = g_script_argc;
    g_script_argc = n - 1;
    script_call(index, self, other, n - 1, &local_result, local_args);
    g_script_argc = saved_argc;
    // An error flagged by now is raised again from here with the stored text, or with an empty
    // text when none is stored. The copying and clearing below still follow if runtime_error
    // returns.
    if (g_error_happened) {
        const char* text = g_script_error_text && g_script_error_text->text ? g_script_error_text->text : "";
        runtime_error(text, false);
    }
    // result is replaced only after the call, and its old value is cleared before the new one is
    // copied in. The local result can then be cleared too.
    value_clear(result);
    value_copy(result, &local_result);
    value_clear(&local_result);
    for (ScriptValue& v : local_args) value_clear(&v);
}

ROOM_SCRIPT_BUILTIN(builtin_room_get_name)
{
    (void)self, (void)other, (void)argc;
    value_set_string(result, room_name(arg_int(args, 0)));
}

ROOM_SCRIPT_BUILTIN(builtin_room_exists)
{
    (void)self, (void)other, (void)argc;
    value_set_real(result, room_exists(arg_int(args, 0)) ? 1 : 0);
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_width)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) r->width = arg_int(args, 1);
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_height)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) r->height = arg_int(args, 1);
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_caption)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) {
        r->caption = arg_string(args, 1);
        // The flag is separate from the text, so setting an empty caption still counts as having
        // one.
        r->has_caption = true;
    }
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_persistent)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) r->persistent = arg_bool(args, 1) ? 1 : 0;
}

// The room keeps no label text of its own: the label only marks, with the creation code, that
// the room has creation code. Setting it sets that mark; the code object stays as it is.
ROOM_SCRIPT_BUILTIN(builtin_room_set_code)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) {
        (void)arg_string(args, 1);
        r->has_creation_label = true;
    }
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_background_colour)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) {
        r->colour = arg_uint(args, 1);
        r->show_colour = arg_bool(args, 2) ? 1 : 0;
    }
}

// Overwrites the slot's settings from arguments 2 to 11; a bad room or slot changes nothing.
ROOM_SCRIPT_BUILTIN(builtin_room_set_background)
{
    (void)result, (void)self, (void)other, (void)argc;
    Room* r = arg_room(args);
    RoomBackground* b = r ? slot_of(r->backgrounds, args, 1) : nullptr;
    if (!b) return;
    b->visible = arg_bool(args, 2) ? 1 : 0;
    b->foreground = arg_bool(args, 3) ? 1 : 0;
    b->index = arg_int(args, 4);
    b->x = arg_float(args, 5);
    b->y = arg_float(args, 6);
    b->tile_horizontal = arg_bool(args, 7) ? 1 : 0;
    b->tile_vertical = arg_bool(args, 8) ? 1 : 0;
    // No argument gives a scale, so a scale set on this slot earlier goes back to 1.
    b->scale_x = b->scale_y = 1.0f;
    b->speed_horizontal = arg_float(args, 9);
    b->speed_vertical = arg_float(args, 10);
    b->alpha = arg_float(args, 11);
}

// Sets the visible flag, view rectangle, port, borders, speeds and followed object together, from
// arguments 2 to 15. The view's camera id is not changed.
ROOM_SCRIPT_BUILTIN(builtin_room_set_view)
{
    (void)result, (void)self, (void)other, (void)argc;
    RoomView* v = arg_view(args);
    if (!v) return;
    v->visible = arg_bool(args, 2) ? 1 : 0;
    v->view_x = arg_float(args, 3);
    v->view_y = arg_float(args, 4);
    v->view_width = arg_float(args, 5);
    v->view_height = arg_float(args, 6);
    v->port_x = arg_int(args, 7);
    v->port_y = arg_int(args, 8);
    v->port_width = arg_int(args, 9);
    v->port_height = arg_int(args, 10);
    v->border_horizontal = arg_int(args, 11);
    v->border_vertical = arg_int(args, 12);
    v->speed_horizontal = arg_int(args, 13);
    v->speed_vertical = arg_int(args, 14);
    v->followed_object = arg_int(args, 15);
}

// Changes only the visible flag and the port rectangle, with the port in arguments 3 to 6 rather
// than 7 to 10 as in room_set_view. The view rectangle, borders and followed object keep their
// values.
ROOM_SCRIPT_BUILTIN(builtin_room_set_viewport)
{
    (void)result, (void)self, (void)other, (void)argc;
    RoomView* v = arg_view(args);
    if (!v) return;
    v->visible = arg_bool(args, 2) ? 1 : 0;
    v->port_x = arg_int(args, 3);
    v->port_y = arg_int(args, 4);
    v->port_width = arg_int(args, 5);
    v->port_height = arg_int(args, 6);
}

ROOM_SCRIPT_BUILTIN(builtin_room_get_viewport)
{
    (void)self, (void)other, (void)argc;
    // The zeros stay when the room or view is missing, so scripts get five numbers either way:
    // visible, x, y, width, height.
    double out[5] = {0, 0, 0, 0, 0};
    if (const RoomView* v = arg_view(args))
        out[0] = v->visible, out[1] = v->port_x, out[2] = v->port_y, out[3] = v->port_width, out[4] = v->port_height;
    value_clear(result);
    value_make_real_array_from(result, 5, out);
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_view_enabled)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) r->views_enabled = arg_bool(args, 1) ? 1 : 0;
}

ROOM_SCRIPT_BUILTIN(builtin_room_add)
{
    (void)self, (void)other, (void)argc, (void)args;
    value_set_real(result, room_add());
}

ROOM_SCRIPT_BUILTIN(builtin_room_duplicate)
{
    (void)self, (void)other, (void)argc;
    value_set_real(result, room_duplicate(arg_int(args, 0)));
}

ROOM_SCRIPT_BUILTIN(builtin_room_assign)
{
    (void)result, (void)self, (void)other, (void)argc;
    // The destination comes first in the arguments, but the error text names the source first.
    const int32_t destination = arg_int(args, 0), source = arg_int(args, 1);
    if (!room_assign(destination, source)) {
        char text[96];
        std::snprintf(text, sizeof text, "room_assign: cannot assign room %d to room %d", source, destination);
        runtime_error(text, false);
    }
}

ROOM_SCRIPT_BUILTIN(builtin_room_add_instance)
{
    (void)self, (void)other, (void)argc;
    Room* r = arg_room(args);
    // A missing room gives -1 without an error; otherwise the answer is what room_add_instance
    // returns.
    value_set_real(result, r ? room_add_instance(r, arg_float(args, 1), arg_float(args, 2), arg_int(args, 3)) : -1);
}

// The room's instance records go, as its tile records go with room_clear_tiles: the room is
// entered empty (a room already live keeps its instances until it is made again).
ROOM_SCRIPT_BUILTIN(builtin_room_clear_instances)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) room_clear_instances(r);
}

ROOM_SCRIPT_BUILTIN(builtin_room_add_tile)
{
    (void)self, (void)other, (void)argc;
    // A plain tile has scale 1 and a colour word with all bits set: white, with the alpha byte at
    // its highest.
    add_tile(result, args, 1.0f, 1.0f, 0xFFFFFFFFu);
}

ROOM_SCRIPT_BUILTIN(builtin_room_add_tile_ext)
{
    (void)self, (void)other, (void)argc;
    // Clamping comes before the conversion to unsigned, which is undefined for values such as -1.
    // An alpha of 1.7 counts as 1.
    const float alpha = std::clamp(arg_float(args, 11), 0.0f, 1.0f);
    // The low 24 bits are always white, as the script passes no colour; an alpha of 0 gives
    // 0x00FFFFFF.
    const uint32_t colour = (uint32_t(alpha * TILE_ALPHA_FACTOR) << 24) | 0xFFFFFFu;
    add_tile(result, args, arg_float(args, 9), arg_float(args, 10), colour);
}

ROOM_SCRIPT_BUILTIN(builtin_room_clear_tiles)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (Room* r = arg_room(args)) room_clear_tiles(r);
}

ROOM_SCRIPT_BUILTIN(builtin_room_get_camera)
{
    (void)self, (void)other, (void)argc;
    const RoomView* v = arg_view(args);
    // -1 stands for a missing room or a view slot out of range.
    value_set_real(result, v ? v->camera_id : -1);
}

ROOM_SCRIPT_BUILTIN(builtin_room_set_camera)
{
    (void)result, (void)self, (void)other, (void)argc;
    if (RoomView* v = arg_view(args)) v->camera_id = arg_int(args, 2);
}

ROOM_SCRIPT_BUILTIN(builtin_asset_get_index)
{
    (void)self, (void)other, (void)argc;
    value_clear(result);
    asset_index_by_name(arg_string(args, 0), result);
}

// Asks the asset stores one after another and returns the kind of the first that knows the name;
// ASSET_KIND_NONE answers a null or unknown name.
int32_t asset_kind_by_name(const char* name)
{
    // The order decides when stores share a name: one used by both a sprite and a script is
    // reported as a sprite. Two sound stores are searched, and both report the same kind.
    static constexpr struct {
        AssetLookup store;
        AssetKind kind;
    } ORDER[] = {
        {ASSET_LOOKUP_OBJECT, ASSET_KIND_OBJECT},       {ASSET_LOOKUP_SPRITE, ASSET_KIND_SPRITE},
        {ASSET_LOOKUP_LEGACY_SOUND, ASSET_KIND_SOUND},  {ASSET_LOOKUP_SOUND, ASSET_KIND_SOUND},
        {ASSET_LOOKUP_BACKGROUND, ASSET_KIND_BACKGROUND}, {ASSET_LOOKUP_PATH, ASSET_KIND_PATH},
        {ASSET_LOOKUP_FONT, ASSET_KIND_FONT},           {ASSET_LOOKUP_TIMELINE, ASSET_KIND_TIMELINE},
        {ASSET_LOOKUP_SCRIPT, ASSET_KIND_SCRIPT},       {ASSET_LOOKUP_ROOM, ASSET_KIND_ROOM},
        {ASSET_LOOKUP_SHADER, ASSET_KIND_SHADER},
    };
    if (!name) return ASSET_KIND_NONE;
    for (const auto& o : ORDER) {
        const AssetFindFunction find = g_constant_hooks.asset_find[o.store];
        // Index 0 is a valid find, so only negative results count as not found. A store without a
        // find function is skipped.
        if (find && find(name) >= 0) return o.kind;
    }
    return ASSET_KIND_NONE;
}

ROOM_SCRIPT_BUILTIN(builtin_asset_get_type)
{
    (void)self, (void)other, (void)argc;
    value_set_real(result, asset_kind_by_name(arg_string(args, 0)));
}
