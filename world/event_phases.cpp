// world/event_phases.cpp: the per-frame event phases: step passes, alarms, timelines, position events and asynchronous events.
#include "world/event_phases.h"

#include <cmath>
#include <vector>

#include "data/room.h"
#include "runtime/instance.h"
#include "world/event_dispatch.h"
#include "world/room_change.h"

uint64_t g_event_pass_stamp = 0;

namespace {

bool skipped(const Instance* i, uint64_t stamp)
{
    return (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0 || i->creation_stamp > stamp;
}

// The common walk: every object with the event, each of its own instances in creation order.
// The list is re-read by index, so instances added meanwhile are seen (and skipped by stamp).
template <typename F>
void walk(int32_t type, int32_t number, uint64_t stamp, F&& visit)
{
    const std::vector<int32_t>& objects = event_list_objects(type, number);
    for (size_t k = 0; k < objects.size(); ++k) {
        ObjectInstances* lists = object_instances(objects[k]);
        if (!lists) continue;
        for (size_t n = 0; n < lists->own.size(); ++n) {
            Instance* i = lists->own[n];
            if (skipped(i, stamp)) continue;
            visit(i);
            // An instance removed from the list by the event shifts the rest down by one.
            if (n < lists->own.size() && lists->own[n] != i) --n;
        }
    }
}

// The instance's box, or its point when it has neither sprite nor mask.
void instance_extent(const Instance* i, float& left, float& top, float& right, float& bottom)
{
    if (i->sprite_index >= 0 || i->mask_index >= 0) {
        left = float(i->bbox_left);
        top = float(i->bbox_top);
        right = float(i->bbox_right);
        bottom = float(i->bbox_bottom);
    } else {
        left = right = i->x;
        top = bottom = i->y;
    }
}

}  // namespace

uint64_t event_pass_begin() { return g_event_pass_stamp++; }

void event_step_pass(int32_t number)
{
    uint64_t stamp = event_pass_begin();
    walk(EVENT_STEP, number, stamp, [&](Instance* i) { world_event_perform(i, i, EVENT_STEP, number); });
}

void alarms_step()
{
    uint64_t stamp = event_pass_begin();
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        walk(EVENT_ALARM, a, stamp, [&](Instance* i) {
            if (i->alarms[a] < 0) return;
            if (--i->alarms[a] == 0) world_event_perform(i, i, EVENT_ALARM, a);
        });
}

void timelines_step()
{
    // Timeline moments need the timeline store; until it exists no instance can run a timeline,
    // so there is nothing to step.
    event_pass_begin();
}

void other_events_step()
{
    Room* room = g_current_room_ptr;
    if (!room) return;
    const float w = float(room->width), h = float(room->height);
    // Outside room: once per exit.
    uint64_t stamp = event_pass_begin();
    walk(EVENT_OTHER, OTHER_OUTSIDE_ROOM, stamp, [&](Instance* i) {
        float l, t, r, b;
        instance_extent(i, l, t, r, b);
        bool inside = r >= 0 && l <= w && b >= 0 && t <= h;
        if (inside) {
            i->flags &= ~uint32_t(INSTANCE_OUTSIDE_ROOM);
        } else if ((i->flags & INSTANCE_OUTSIDE_ROOM) == 0) {
            world_event_perform(i, i, EVENT_OTHER, OTHER_OUTSIDE_ROOM);
            i->flags |= INSTANCE_OUTSIDE_ROOM;
        }
    });
    // Boundary: every step while not wholly inside.
    stamp = event_pass_begin();
    walk(EVENT_OTHER, OTHER_BOUNDARY, stamp, [&](Instance* i) {
        float l, t, r, b;
        instance_extent(i, l, t, r, b);
        if (!(l >= 0 && r <= w && t >= 0 && b <= h)) world_event_perform(i, i, EVENT_OTHER, OTHER_BOUNDARY);
    });
    if (!room->views_enabled) return;
    // Views: their bounding rectangles (a turned view by its four corners).
    struct Rect {
        bool used = false;
        float l = 0, t = 0, r = 0, b = 0;
    } rects[ROOM_SLOT_COUNT];
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        Rect& rc = rects[v];
        rc.used = true;
        float cx = view.view_x + view.view_width / 2, cy = view.view_y + view.view_height / 2;
        float a = view.angle * float(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
        rc.l = rc.t = INFINITY;
        rc.r = rc.b = -INFINITY;
        for (int k = 0; k < 4; ++k) {
            float dx = ((k & 1) ? 0.5f : -0.5f) * view.view_width, dy = ((k & 2) ? 0.5f : -0.5f) * view.view_height;
            float x = cx + dx * c + dy * s, y = cy - dx * s + dy * c;
            rc.l = std::min(rc.l, std::floor(x));
            rc.t = std::min(rc.t, std::floor(y));
            rc.r = std::max(rc.r, std::ceil(x));
            rc.b = std::max(rc.b, std::ceil(y));
        }
    }
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        if (!rects[v].used) continue;
        const Rect rc = rects[v];
        stamp = event_pass_begin();
        walk(EVENT_OTHER, 40 + v, stamp, [&](Instance* i) {
            float l, t, r, b;
            instance_extent(i, l, t, r, b);
            if (r < rc.l || l > rc.r || b < rc.t || t > rc.b) world_event_perform(i, i, EVENT_OTHER, 40 + v);
        });
    }
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        if (!rects[v].used) continue;
        const Rect rc = rects[v];
        stamp = event_pass_begin();
        walk(EVENT_OTHER, 50 + v, stamp, [&](Instance* i) {
            if (i->sprite_index < 0 && i->mask_index < 0) return;
            float l, t, r, b;
            instance_extent(i, l, t, r, b);
            if (r < rc.l || l > rc.r || b < rc.t || t > rc.b) return;
            if (l > rc.l && r < rc.r && t > rc.t && b < rc.b) return;
            world_event_perform(i, i, EVENT_OTHER, 50 + v);
        });
    }
}

void async_event_fire(int32_t number)
{
    bool allowed = (number >= 60 && number <= 64) || number == 66 || number == 67 || (number >= 69 && number <= 75);
    if (!allowed) return;
    uint64_t stamp = event_pass_begin();
    walk(EVENT_OTHER, number, stamp,
         [&](Instance* i) { world_event_run(i, i, i->object_index, EVENT_OTHER, number); });
}
