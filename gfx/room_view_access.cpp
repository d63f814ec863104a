// gfx/room_view_access.cpp: the accessor over the current room's views.
#include "gfx/room_view_access.h"

#include <cmath>

#include "data/room.h"
#include "gfx/camera.h"
#include "runtime/convert.h"
#include "runtime/value.h"
#include "runtime/world_services.h"

// Reads and writes one field of one view of the current room, chosen by field code. Both accessors
// find the record through the same lookup, which asks for the current room again on each call, and
// both return without effect when it finds no view. The writer raises this flag for the four port
// fields only; camera, visibility and surface writes leave it alone.
bool g_room_views_changed = false;

namespace {

RoomView* current_view(int32_t view)
{
    Room* room = g_world_services.current_room();
    if (!room || view < 0 || view >= ROOM_SLOT_COUNT) return nullptr;
    return &room->views[view];
}

}  // namespace

void room_view_get(RoomViewField field, int32_t view, ScriptValue* result)
{
    const RoomView* v = current_view(view);
    // With no view the result keeps whatever the caller had in it.
    if (!v) return;
    double value = -1;
    switch (field) {
    case ROOM_VIEW_CAMERA: value = v->camera_id; break;
    case ROOM_VIEW_VISIBLE: value = v->visible ? 1 : 0; break;
    case ROOM_VIEW_PORT_X: value = v->port_x; break;
    case ROOM_VIEW_PORT_Y: value = v->port_y; break;
    case ROOM_VIEW_PORT_WIDTH: value = v->port_width; break;
    case ROOM_VIEW_PORT_HEIGHT: value = v->port_height; break;
    case ROOM_VIEW_SURFACE: value = v->surface_id; break;
    }
    value_set_real(result, value);
}

void room_view_set(RoomViewField field, int32_t view, double value)
{
    RoomView* v = current_view(view);
    if (!v) return;
    // Rounding comes before the truncating conversion, so 2.7 is stored as 3, and 0.5 becomes 1
    // and counts as visible.
    const int32_t n = real_to_int32_trunc(std::round(value));
    switch (field) {
    case ROOM_VIEW_CAMERA: v->camera_id = n; break;
    case ROOM_VIEW_VISIBLE: v->visible = n >= 1 ? 1 : 0; break;
    case ROOM_VIEW_PORT_X: v->port_x = n; g_room_views_changed = true; break;
    case ROOM_VIEW_PORT_Y: v->port_y = n; g_room_views_changed = true; break;
    case ROOM_VIEW_PORT_WIDTH: v->port_width = n; g_room_views_changed = true; break;
    case ROOM_VIEW_PORT_HEIGHT: v->port_height = n; g_room_views_changed = true; break;
    case ROOM_VIEW_SURFACE: v->surface_id = n; break;
    }
}
