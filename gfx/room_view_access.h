// gfx/room_view_access.h: one accessor over the camera-related fields of the current room's eight
// views, as the view built-ins read and write them.
//
// The accessor reads and writes the current room's view records directly; the target surface is
// the view's own (-1: the screen), which the room draw renders the view into.
#pragma once
#include <cstdint>

struct ScriptValue;

enum RoomViewField : int32_t {
    ROOM_VIEW_CAMERA,
    ROOM_VIEW_VISIBLE,
    ROOM_VIEW_PORT_X,
    ROOM_VIEW_PORT_Y,
    ROOM_VIEW_PORT_WIDTH,
    ROOM_VIEW_PORT_HEIGHT,
    ROOM_VIEW_SURFACE,
};

/// Reads a field of view `view` (0 to 7; the callers map other indices to 0) into `result`;
/// nothing when there is no current room.
void room_view_get(RoomViewField field, int32_t view, ScriptValue* result);
/// Writes a field; the value is rounded to an integer first; the port fields mark the views changed.
void room_view_set(RoomViewField field, int32_t view, double value);
/// Set by a port change; the room draw clears it after taking the new ports.
extern bool g_room_views_changed;
